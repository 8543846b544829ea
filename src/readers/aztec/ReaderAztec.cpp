/*
 * Turns each bull's-eye candidate that gets a symbol matrix into one result, decoded or not, and
 * merges the results into the caller's list. Read prepares the settings member, which the locator
 * and the read attempts work from, and ReadSymbols drives the rest. Each candidate has its own
 * matrix, which goes through the stages of ReadCandidate and then holds the text, confidence and
 * corners that ReadSymbols copies out. Sorting has to come before MoveAztecResults, which favours
 * whichever of two overlapping results it meets first.
 */
#include "readers/aztec/ReaderAztec.h"

#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace Solvaren {

namespace {

// Must not exceed kDecodedAbove: the comparison there is strict, so at exactly 30 an undecoded
// result hides nothing.
constexpr int kUndecodedConfidence = 30;
// A result above this confidence was decoded; only decoded results suppress later ones.
constexpr int kDecodedAbove = 30;
// A decoded result below this keeps the confidence it was constructed with.
constexpr int kMinimumKeptConfidence = 30;
constexpr std::int64_t kSuppressionDistance = 19;

// The sums are 64-bit because four int coordinates can overflow an int. The division drops the
// fraction: x values 10, 50, 51 and 11 add up to 122 and give 30.
IntPoint CentreOf(const BarcodeResult& result) {
    const std::int64_t x =
        std::int64_t{result.GetPoint1().x} + result.GetPoint2().x + result.GetPoint3().x + result.GetPoint4().x;
    const std::int64_t y =
        std::int64_t{result.GetPoint1().y} + result.GetPoint2().y + result.GetPoint3().y + result.GetPoint4().y;
    return IntPoint(static_cast<int>(x / 4), static_cast<int>(y / 4));
}

} // namespace

std::unique_ptr<AztecMatrix> MakeAztecMatrix(int kind) {
    switch (kind) {
    case 1:
        return std::make_unique<AztecMatrixCompact>();
    case 2:
        return std::make_unique<AztecMatrixFull>();
    case 3:
        return std::make_unique<AztecMatrixRune>();
    default:
        return nullptr;
    }
}

ReaderAztec::ReaderAztec() : ReaderAztec(MakeAztecMatrix) {}

ReaderAztec::ReaderAztec(MatrixFactory factory)
    : locator(std::make_unique<AztecLocator>()), m_factory(std::move(factory)) {}

// The four-zero test must come before the clamping, which can itself produce four zeros from an
// area left of and above the image. In an image 100 wide, left -5 becomes 0 and right 200 becomes
// 99.
IntRect ReaderAztec::ClampArea(IntRect area, const tagBITMAP& image) {
    const int right = image.bmWidth - 1;
    const int bottom = image.bmHeight - 1;
    if (area.left == 0 && area.top == 0 && area.right == 0 && area.bottom == 0) {
        return IntRect{0, 0, right, bottom};
    }
    area.left = std::min(std::max(area.left, 0), right);
    area.right = std::min(std::max(area.right, 0), right);
    area.top = std::min(std::max(area.top, 0), bottom);
    area.bottom = std::min(std::max(area.bottom, 0), bottom);
    return area;
}

int ReaderAztec::Read(const ReaderSettings& given, const tagBITMAP& image, BarcodeResultList* results) {
    settings = given;
    if (settings.InkColor == 0) {
        settings.InkColor = 1;
    }
    settings.Area = ClampArea(settings.Area, image);
    return ReadSymbols(settings, image, results);
}

// Works from the settings member, not the argument, so the member must be filled in first, as Read
// does.
bool ReaderAztec::LocateCandidates(const ReaderSettings&, const tagBITMAP& image) {
    locator->Locate(settings, image);
    return !locator->GetCandidates().empty();
}

int ReaderAztec::ReadSymbols(const ReaderSettings& given, const tagBITMAP& image, BarcodeResultList* results) {
    BarcodeResultList local;
    LocateCandidates(given, image);
    for (const auto& candidate : locator->GetCandidates()) {
        std::unique_ptr<AztecMatrix> matrix;
        // An empty factory or a kind outside 1 to 3 leaves the matrix null, and the candidate
        // yields no result at all.
        if (m_factory && candidate->kind >= 1 && candidate->kind <= 3) {
            matrix = m_factory(candidate->kind);
        }
        if (matrix == nullptr) {
            continue;
        }
        const bool read = ReadCandidate(*matrix, image, *candidate) != kStageUnread;
        auto result = std::make_unique<BarcodeResult>();
        // An unread candidate is still added when reporting is off, but with type 0 and an empty
        // name.
        if (read || settings.ReportUndecodedBarcodes) {
            result->SetName("Aztec");
            result->SetType(kTypeAztec);
        } else {
            result->SetName("");
            result->SetType(0);
        }
        // The corners are those left by the last attempt, so they are taken only after
        // ReadCandidate has run, whether or not it succeeded.
        result->SetPoints(matrix->corners[0], matrix->corners[1], matrix->corners[2], matrix->corners[3]);
        result->SetSkew(matrix->ComputeAngle());
        result->SetCheckCharacterCount(0);
        result->SetChecksumValid(true);
        if (read) {
            if (matrix->confidence >= kMinimumKeptConfidence) {
                result->SetConfidence(matrix->confidence);
            }
            result->SetValue(matrix->text.data(), static_cast<std::int64_t>(matrix->text.size()));
        } else {
            result->SetConfidence(kUndecodedConfidence);
            result->SetValue(nullptr, 0);
        }
        local.push_back(std::move(result));
    }
    local.SortBestFirst();
    // Without a caller's list the local results are simply destroyed on return.
    if (results != nullptr) {
        MoveAztecResults(local, *results);
    }
    return 0;
}

// Tries ever more costly changes to the sampling position and stops at the first accepted read. It
// changes the candidate's centre and module size on the way, so the later stages put back what
// they need.
int ReaderAztec::ReadCandidate(AztecMatrix& matrix, const tagBITMAP& image, AztecCandidate& candidate) {
    const bool rune = candidate.kind == 3;
    // A rune's reads always succeed; its mode-message confidence decides the first stages.
    const auto accepted = [&matrix, rune](bool read) { return read && (!rune || matrix.confidence > 29); };
    const DoublePoint centre = candidate.center;
    // The shift is one unit for modules larger than 3.5 and half a unit for smaller ones, where a
    // full step would be a large part of a module.
    const double d = candidate.moduleSize > 3.5 ? 1.0 : 0.5;
    if (!rune && !WorthSampling(candidate, image)) {
        // The outline the last attempt would have left.
        candidate.RestoreInitialModuleSize();
        matrix.SetupLayers(candidate.layers);
        matrix.ComputeCorners(candidate);
        return kStageUnread;
    }

    if (accepted(matrix.ReadWeighted(settings, image, candidate))) {
        return kStageWeighted;
    }
    // Keeps the plain outcome of the last shifted read, before the rune confidence test.
    bool lastShifted = false;
    for (const DoublePoint shift : {DoublePoint{-d, -d}, DoublePoint{d, -d}, DoublePoint{-d, d}, DoublePoint{d, d}}) {
        candidate.center = centre + shift;
        lastShifted = matrix.ReadWeighted(settings, image, candidate);
        if (accepted(lastShifted)) {
            return kStageShifted;
        }
    }
    // The centre is still the last shifted one, (+d, +d). A rune that was read there but with too
    // little confidence skips this stage and goes on to the measured one.
    if (!(rune && lastShifted) && accepted(matrix.ReadAlongGrid(settings, image, candidate))) {
        return kStageGrid;
    }

    // The corners must be recomputed from the unshifted centre before the transitions are
    // measured.
    candidate.center = centre;
    matrix.ComputeCorners(candidate);
    matrix.MeasureTransitions(settings, image, candidate);
    // The confidence test no longer applies, so a rune that reads with a confidence of 29 or less
    // is accepted here.
    if (matrix.ReadWeighted(settings, image, candidate) || matrix.ReadAlongGrid(settings, image, candidate)) {
        return kStageMeasured;
    }

    candidate.center = centre;
    candidate.RestoreInitialModuleSize();
    matrix.ComputeCorners(candidate);
    return matrix.ReadWeighted(settings, image, candidate) || matrix.ReadAlongGrid(settings, image, candidate)
               ? kStageRestored
               : kStageUnread;
}

// Works on the upright box around the outline, so the order of the corners and the symbol's
// rotation don't matter.
bool AztecSymbolFitsImage(const std::array<DoublePoint, 4>& outline, const tagBITMAP& image) {
    double left = outline[0].x;
    double right = left;
    double top = outline[0].y;
    double bottom = top;
    for (const DoublePoint& p : outline) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // With half a side outside, half the codewords read as light: more than any correction accepts.
    const auto halfInside = [](double low, double high, int size) {
        // From -10 to 30 in a size of 100, 30 of 40 lie inside and pass; from -30 to 20, only 20
        // of 50 do and fail. A span wholly outside gives a negative overlap and fails too.
        return std::min(high, static_cast<double>(size)) - std::max(low, 0.0) >= (high - low) / 2;
    };
    return halfInside(left, right, image.bmWidth) && halfInside(top, bottom, image.bmHeight);
}

bool ReaderAztec::WorthSampling(const AztecCandidate& candidate, const tagBITMAP& image) {
    // A mode message corrected with no check codeword spare is no evidence of a symbol.
    if (candidate.modeConfidence <= 0) {
        return false;
    }
    const AztecLayerRow* row = FindAztecLayerRow(candidate.kind, candidate.layers);
    // With no known size there is no outline to test, so the read attempts decide.
    if (row == nullptr) {
        return true;
    }
    // Any matrix of the claimed size gives its outline at the bull's eye's module sizes.
    AztecMatrixCompact claimed;
    claimed.rows = row->height;
    claimed.columns = row->width;
    claimed.ComputeCorners(candidate);
    return AztecSymbolFitsImage(claimed.cornerPoints, image);
}

// Each accepted result joins the list that the next one is compared with, so repeats within the
// local list are dropped as well as repeats of earlier results.
void MoveAztecResults(BarcodeResultList& local, BarcodeResultList& results) {
    while (!local.empty()) {
        const IntPoint centre = CentreOf(*local.front());
        const bool repeated = std::any_of(results.begin(), results.end(), [&centre](const auto& earlier) {
            const IntPoint other = CentreOf(*earlier);
            // Both limits are inclusive: centres (100, 100) and (119, 81) count as the same
            // symbol, (100, 100) and (120, 100) do not.
            return std::llabs(std::int64_t{other.x} - centre.x) <= kSuppressionDistance &&
                   std::llabs(std::int64_t{other.y} - centre.y) <= kSuppressionDistance &&
                   earlier->GetConfidence() > kDecodedAbove;
        });
        if (repeated) {
            local.pop_front();
        } else {
            // Splicing moves the node with its ownership. Either branch takes one element off the
            // local list, so the loop ends.
            results.splice(results.end(), local, local.begin());
        }
    }
}

} // namespace Solvaren

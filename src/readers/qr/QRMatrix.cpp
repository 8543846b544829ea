/*
 * Turns three located finders into a decoded QR symbol. ReadMatrixFromBitmap estimates the version
 * from the finder distances and module sizes, checks it against the version information and then
 * lets TryEveryStrategy sample the image in different ways until one decodes. Each attempt goes
 * through Decode, which lays out the grid, runs the sampler, reads the format and codewords and
 * hands over to error correction and segment decoding. DecodeRecorded repeats that last half from
 * stored inputs without an image. The attempts share version, corners and modules, and a failed
 * one can change them, so each restores what it relies on.
 */
#include "readers/qr/QRMatrix.h"

#include "core/AngleConstants.h"
#include "core/BarcodeTypes.h"
#include "core/BresenhamLine.h"
#include "core/SaturatingCast.h"
#include "readers/qr/ModuleGrid.h"
#include "readers/qr/QRLayoutTables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

namespace Solvaren {

namespace {

// Modules along a side: its pixels over the mean module size of the three finders, rounded; nothing when the
// mean is 0 or the quotient leaves the int range.
std::optional<int> ModulesAlong(IntPoint from, IntPoint to, double sizeSum) {
    std::vector<IntPoint> pixels;
    BresenhamLine::GetLinePoints(from, to, &pixels);
    const double modules = static_cast<double>(pixels.size()) / (sizeSum / 3) + 0.5;
    // Written as a negated test so that a quotient that is not a number, which fails both
    // comparisons, is rejected as well.
    if (!(modules > std::numeric_limits<int>::min() && modules < std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return TruncToInt(modules);
}

// A size in modules to a version: (size - 21) / 4 + 1, one more when the remainder is above 1.
int VersionOfSize(int size) {
    // Size 29 gives 8 / 4 + 1 = 3, size 30 leaves remainder 1 and stays at 3, and size 31 leaves 2
    // and becomes 4. Below 21 the remainder is not positive, so nothing is added: 17 gives 0.
    const std::int64_t excess = std::int64_t{size} - 21;
    return static_cast<int>(excess / 4 + 1 + (excess % 4 > 1 ? 1 : 0));
}

// One byte a cell is enough: strategies 1, 4 and 5 vote at most once each and strategy 2 at most
// three times, so count ends at 6 or less.
struct Votes {
    std::array<uint8_t, QRMatrix::kMaximumSize * QRMatrix::kMaximumSize> votes{};
    int count = 0;
};

} // namespace

// The fourth corner has no finder, so it completes the parallelogram: (10, 10), (110, 10) and (10,
// 110) give (110, 110). Under perspective this is an approximation. The order is clockwise from
// the top-left.
std::array<IntPoint, 4> QRMatrix::SymbolCorners(const QRPositionLocator& topLeft, const QRPositionLocator& topRight,
                                                const QRPositionLocator& bottomLeft) {
    const IntPoint a = topLeft.corners[0];
    const IntPoint b = topRight.corners[1];
    const IntPoint c = bottomLeft.corners[3];
    return {a, b, b + c - a, c};
}

void QRMatrix::ComputeSymbolCorners() {
    corners = SymbolCorners(locators[0], locators[1], locators[2]);
}

// The direction of the top edge in whole degrees, counter-clockwise as seen in the image. A
// top-right corner 100 pixels right of the top-left and 50 above it gives 26; 50 below it gives
// 333.
int QRMatrix::ComputeSkew() const {
    const std::int64_t dx = std::int64_t{corners[0].x} - corners[1].x;
    const std::int64_t dy = std::int64_t{corners[0].y} - corners[1].y;
    if (dx == 0) {
        // atan2 gives 90 degrees a hair short here.
        return dy < 0 ? 270 : 89;
    }
    double a = -std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 180 / kPiTo11Places;
    if (dy <= 0) {
        a += 180;
    }
    while (a < 0) {
        a += 180;
    }
    return TruncToInt(a);
}

// The order matters: the sampler fills the grid that has just been laid out, ReadFormat may
// transpose that grid and supplies the mask, and the codewords are read after both.
bool QRMatrix::Decode(const std::function<void()>& sampler) {
    if (!ResetLayout(version)) {
        return false;
    }
    color = locators[0].color;
    skew = ComputeSkew();
    sampler();
    int level = 0;
    int maskNumber = 0;
    if (!ReadFormat(&level, &maskNumber)) {
        // The version is given up here, so whoever tries again must set it first, as
        // TryEveryStrategy does before each attempt.
        if (version <= 7) {
            version = -1;
        }
        return false;
    }
    ReadLaidOutCodewords();
    // Recorded before correction, so inputs that fail to correct are kept for DecodeRecorded too.
    if (recordCorrectionInputs) {
        RecordCorrectionInput();
    }
    return CorrectAndDecode();
}

bool QRMatrix::CorrectAndDecode() {
    confidence = CorrectErrors();
    if (confidence <= 30) {
        return false;
    }
    if (DecodeSegments()) {
        return true;
    }
    // Corrected codewords that hold no readable segments count as a failure, so confidence drops
    // to the highest value that still means one.
    confidence = 30;
    return false;
}

bool QRMatrix::DecodeRecorded(QRPositionLocator topLeft, QRPositionLocator topRight, QRPositionLocator bottomLeft,
                              const std::vector<QRCorrectionInput>& inputs) {
    BeginTriple(topLeft, topRight, bottomLeft);
    sampled = true;
    for (const QRCorrectionInput& input : inputs) {
        if (beforeAttempt && !beforeAttempt(input.strategy, input.repeat)) {
            continue;
        }
        // The stored input takes the place of layout, sampling and format reading, so the attempt
        // goes straight on to correction.
        RestoreCorrectionInput(input);
        if (CorrectAndDecode()) {
            return true;
        }
    }
    // Every strategy ends where it started.
    ComputeSymbolCorners();
    return false;
}

bool QRMatrix::EstimateVersions(const QRPositionLocator& topLeft, const QRPositionLocator& topRight,
                                const QRPositionLocator& bottomLeft, int* alongTop, int* alongLeft) {
    // The size along both edges, from the finders' module sizes.
    const IntPoint a = topLeft.corners[0];
    const std::optional<int> j =
        ModulesAlong(a, topRight.corners[1], topLeft.moduleWidth + topRight.moduleWidth + bottomLeft.moduleWidth);
    const std::optional<int> k =
        ModulesAlong(a, bottomLeft.corners[3], topLeft.moduleHeight + topRight.moduleHeight + bottomLeft.moduleHeight);
    // A QR symbol is square, so sides too far apart mean that the three finders do not belong
    // together. The outputs are then left unset.
    if (!j || !k || std::llabs(std::int64_t{*j} - *k) > kLargestSideDifference) {
        return false;
    }
    *alongTop = VersionOfSize(*j);
    *alongLeft = VersionOfSize(*k);
    return true;
}

// Resets what an earlier triple may have left, so that a failure here cannot show its results. The
// locators are stored first because the corners are computed from them.
void QRMatrix::BeginTriple(const QRPositionLocator& topLeft, const QRPositionLocator& topRight,
                           const QRPositionLocator& bottomLeft) {
    locators = {topLeft, topRight, bottomLeft};
    eciDesignator = 0;
    gs1 = false;
    applicationIndicator = 0;
    appendIndex = -1;
    appendParity = -1;
    version = -1;
    valueLength = 0;
    confidence = 0;
    sampled = false;
    correctionFailed = false;
    ComputeSymbolCorners();
}

bool QRMatrix::ReadMatrixFromBitmap(const tagBITMAP& image, QRPositionLocator topLeft, QRPositionLocator topRight,
                                    QRPositionLocator bottomLeft) {
    BeginTriple(topLeft, topRight, bottomLeft);
    // Cleared here and not in BeginTriple, because DecodeRecorded calls that too and replays
    // inputs without recording any.
    correctionInputs.clear();

    int vJ = 0;
    int vK = 0;
    if (!EstimateVersions(topLeft, topRight, bottomLeft, &vJ, &vK)) {
        return false;
    }
    const int estimate = static_cast<int>((std::int64_t{vJ} + vK) / 2);
    version = estimate;
    if (estimate > kLargestVersionEstimate) {
        return false;
    }
    // Version information exists from version 7 on, so both sides have to suggest it before the
    // cells are read.
    if (vJ > 6 && vK > 6) {
        // The version cells only hold the bits read here; an estimate above 40 still reads the largest layout's.
        ResetLayout(std::min(std::max(vJ, vK), 40));
        const int m = ReadVersionInformation(image);
        if (m < 0) {
            // The failed reading left -1 in version, so the estimate is put back.
            version = estimate;
        } else if (std::abs(estimate - m) / static_cast<double>(m) < 0.2) {
            // A version less than 20 percent off the estimate is taken: estimate 9 against 10 read
            // passes, 12 against 10 does not.
            version = m;
        } else {
            // Further off, the copies are read separately and the one nearer the estimate wins,
            // the top-right one on a tie.
            const int n = ReadVersionInfoTopRight(image);
            const int o = ReadVersionInfoBottomLeft(image);
            version = std::abs(std::int64_t{estimate} - n) <= std::abs(std::int64_t{estimate} - o) ? n : o;
        }
    }
    // Without a version there is no size to sample.
    const int savedVersion = version;
    if (savedVersion < 1 || savedVersion > 40) {
        return false;
    }
    sampled = true;
    return TryEveryStrategy(image, savedVersion);
}

bool QRMatrix::TryEveryStrategy(const tagBITMAP& image, int savedVersion) {
    // The template searches are kept while the strategies run on this image, and no longer.
    struct KeptSearches {
        QRMatrix& matrix;
        explicit KeptSearches(QRMatrix& owner) : matrix(owner) {
            matrix.m_searches.clear();
            matrix.m_cornerSteps.clear();
            matrix.m_keepSearches = true;
        }
        // Clears the kept searches on every return from the strategies, successful or not.
        ~KeptSearches() {
            matrix.m_keepSearches = false;
            matrix.m_searches.clear();
            matrix.m_cornerSteps.clear();
        }
        KeptSearches(const KeptSearches&) = delete;
        KeptSearches& operator=(const KeptSearches&) = delete;
    } keptSearches(*this);
    // savedCorners stays as computed from the finders, while pts takes the refined corners of the
    // last strategy 2 attempt that ran.
    const std::array<IntPoint, 4> savedCorners = corners;
    std::array<IntPoint, 4> pts = corners;
    auto votes = std::make_unique<Votes>();

    const auto vote = [this, &votes] {
        // Runs inside the samplers, before ReadFormat can transpose the grid, so all votes count
        // cells in the sampled orientation. Every attempt starts from savedVersion, which keeps
        // the size the same as well.
        for (int r = 0; r < rows; ++r) {
            const QRModule* line = modules[static_cast<std::size_t>(r)];
            for (int c = 0; c < columns; ++c) {
                votes->votes[static_cast<std::size_t>(r * kMaximumSize + c)] += line[static_cast<std::size_t>(c)].value;
            }
        }
        ++votes->count;
    };
    const auto copyGrid = [this](const ModuleGrid& grid) {
        // Copies the part that both grids cover; an empty or short grid leaves the other cells as
        // they were.
        for (int r = 0; r < rows && static_cast<std::size_t>(r) < grid.size(); ++r) {
            const auto& line = grid[static_cast<std::size_t>(r)];
            QRModule* cells = modules[static_cast<std::size_t>(r)];
            for (int c = 0; c < columns && static_cast<std::size_t>(c) < line.size(); ++c) {
                cells[static_cast<std::size_t>(c)].SetValue(line[static_cast<std::size_t>(c)]);
            }
        }
    };
    // These two samplers read nothing but the image, their points, the size and the locators, which stay as they
    // are while the strategies run: a strategy that gives one the points of an earlier one takes its grid.
    struct SampledGrid {
        std::array<IntPoint, 4> points;
        int size = 0;
        ModuleGrid grid;
    };
    std::vector<SampledGrid> locatorGrids;
    std::vector<SampledGrid> edgeRunGrids;
    const auto sampledOnce = [this](std::vector<SampledGrid>& grids, const std::array<IntPoint, 4>& points,
                                    const auto& sample) -> const ModuleGrid& {
        // The returned reference lasts until the next grid is added to the same list, which may
        // move the elements; callers copy the grid at once.
        for (const SampledGrid& kept : grids) {
            if (kept.points == points && kept.size == rows) {
                return kept.grid;
            }
        }
        grids.push_back({points, rows, sample()});
        return grids.back().grid;
    };
    const auto fromLocators = [&](IntPoint p0, IntPoint p1, IntPoint p3) -> const ModuleGrid& {
        // This sampler uses three points, so the last one is repeated to fill the four-point key.
        return sampledOnce(locatorGrids, {p0, p1, p3, p3}, [&] {
            return SampleGridFromLocators(image, p0, p1, p3, rows, locators[0], locators[1], locators[2]);
        });
    };
    const auto fromEdgeRuns = [&](IntPoint p0, IntPoint p1, IntPoint p2, IntPoint p3) -> const ModuleGrid& {
        return sampledOnce(edgeRunGrids, {p0, p1, p2, p3},
                           [&] { return SampleGridFromEdgeRuns(image, p0, p1, p2, p3, rows, kTypeQrCode); });
    };
    const auto hasVersion = [this] { return version >= 1 && version <= 40; };
    // Runs one strategy, unless beforeAttempt refuses it. A refused strategy does not run its
    // sampler, so its changes to corners, pts and the votes do not happen either.
    const auto attempt = [&](int strategy, int repeat, const std::function<void()>& sampler) {
        if (beforeAttempt && !beforeAttempt(strategy, repeat)) {
            return false;
        }
        version = savedVersion;
        m_attemptStrategy = strategy;
        m_attemptRepeat = repeat;
        return Decode([&] {
            if (hasVersion()) {
                sampler();
            }
        });
    };

    if (attempt(1, 0, [&] {
            SampleByRows(image, false);
            vote();
        })) {
        return true;
    }
    for (const int offset : {1, 5, 10}) {
        if (attempt(2, offset, [&] {
                searchOffset = offset;
                // Each offset starts again from the finders' corners, since refinement and a
                // mirrored format reading both change them.
                corners = savedCorners;
                RefineCorners(image);
                if (offset == 1) {
                    RefineCorners(image);
                }
                // Kept for strategies 7 to 9 and 11; a later offset replaces the corners of an
                // earlier one.
                pts = corners;
                FindAlignmentPatterns(image);
                SampleByAlignmentGrid(image);
                vote();
            })) {
            return true;
        }
    }
    // The same alignment search without corner refinement, for the case where refinement led the
    // corners astray. It casts no votes.
    for (const int offset : {1, 5, 10}) {
        if (attempt(3, offset, [&] {
                searchOffset = offset;
                corners = savedCorners;
                FindAlignmentPatterns(image);
                SampleByAlignmentGrid(image);
            })) {
            return true;
        }
    }
    if (attempt(4, 0, [&] {
            corners = savedCorners;
            SampleByArea(image);
            vote();
        })) {
        return true;
    }

    // A symbol sheared or stretched beyond the row sampler's reach is tried once more with C and D moved towards
    // B's side until the corner at A is square.
    const auto angleAtA = [this] {
        IntPoint ab;
        ab.SetDirectionBetween(corners[0], corners[1]);
        IntPoint ac;
        ac.SetDirectionBetween(corners[0], corners[3]);
        return ab.AngleBetween(ac);
    };
    const double angle = angleAtA();
    const double ratio = PointDistance(corners[0], corners[1]) / PointDistance(corners[0], corners[3]);
    // A top edge of 230 pixels against a left edge of 200 gives a ratio of 1.15 and qualifies; 210
    // against 200 gives 1.05 and does not unless the angle does.
    if (angle > 91 || ratio > 1.07) {
        corners = savedCorners;
        const auto inside = [&image](int x) { return x > 0 && x < image.bmWidth; };
        if (angle > 90 && inside(corners[3].x) && inside(corners[2].x)) {
            // Moves both bottom corners together, one pixel at a time, so the bottom edge keeps
            // its length and slope. With A at (100, 100), B at (300, 100) and D at (80, 300) it
            // takes about 20 steps. It stops early at the image border and after 100 steps at the
            // latest.
            for (int step = 0; step < 100; ++step) {
                const int shift = corners[3].x < corners[1].x ? 1 : -1;
                corners[3].x += shift;
                corners[2].x += shift;
                if (angleAtA() <= 90 || !inside(corners[3].x) || !inside(corners[2].x)) {
                    break;
                }
            }
        }
        const std::array<IntPoint, 4> adjusted = corners;
        if (attempt(5, 0, [&] {
                corners = adjusted;
                SampleByRows(image, true);
                // Put back before Decode goes on, because ReadFormat may swap two corners and
                // later strategies should not start from the moved ones.
                corners = savedCorners;
                vote();
            })) {
            return true;
        }
        corners = savedCorners;
    }

    // Combines the earlier samplings: a cell that two of five grids saw dark is dark at thresholds
    // 1 and 2 and light from 3 on. Without votes the loop does not run.
    for (int threshold = 1; threshold <= votes->count; ++threshold) {
        if (attempt(6, threshold, [&] {
                for (int r = 0; r < rows; ++r) {
                    QRModule* line = modules[static_cast<std::size_t>(r)];
                    for (int c = 0; c < columns; ++c) {
                        line[static_cast<std::size_t>(c)].SetValue(
                            votes->votes[static_cast<std::size_t>(r * kMaximumSize + c)] >= threshold);
                    }
                }
            })) {
            return true;
        }
    }

    // The edge-run sampler's grid is transposed: the mirrored format reading turns it back.
    if (attempt(7, 0, [&] {
            corners[2] = pts[2];
            copyGrid(fromEdgeRuns(corners[0], corners[1], corners[2], corners[3]));
        })) {
        return true;
    }
    if (attempt(8, 0, [&] {
            // Names savedCorners for the other three because a mirrored reading in strategy 7
            // swaps two of the current corners. If the points are the same after all, the kept
            // grid is used again.
            corners[2] = pts[2];
            copyGrid(fromEdgeRuns(savedCorners[0], savedCorners[1], corners[2], savedCorners[3]));
        })) {
        return true;
    }

    // The module size in pixels.
    const int sizeOfSaved = QRVersionRecords[static_cast<std::size_t>(savedVersion - 1)][1];
    const int n = TruncToInt(PointDistance(corners[0], corners[1]) / sizeOfSaved);
    // Slides the refined outline down and right by up to three modules: 232 pixels over 29 modules
    // make n = 8 and shifts 0 to 23. A module size below one pixel gives no shifts.
    for (int shift = 0; shift < 3 * n; ++shift) {
        const IntPoint by(shift, shift);
        if (attempt(9, shift, [&] {
                copyGrid(SampleGridPerspective(image, pts[0] + by, pts[1] + by, pts[2] + by, pts[3] + by, rows));
            })) {
            return true;
        }
    }
    if (attempt(10, 0, [&] {
            // Samples when the top edge runs nearly vertically in the image, its ends less than a
            // module apart in x. Otherwise Decode goes on with the grid as ResetLayout left it.
            if (std::llabs(std::int64_t{corners[0].x} - corners[1].x) < n) {
                copyGrid(fromLocators(corners[0], corners[1], corners[3]));
            }
        })) {
        return true;
    }
    if (attempt(11, 0, [&] { copyGrid(fromLocators(pts[0], pts[1], pts[3])); })) {
        return true;
    }
    if (attempt(12, 0, [&] { copyGrid(fromLocators(savedCorners[0], savedCorners[1], savedCorners[3])); })) {
        return true;
    }
    if (attempt(13, 0, [&] {
            // Stretches the outline by two pixels at the bottom, and at the bottom-right corner by
            // two to the right as well.
            copyGrid(SampleGridPerspective(image, savedCorners[0], savedCorners[1], savedCorners[2] + IntPoint(2, 2),
                                           savedCorners[3] + IntPoint(0, 2), rows));
        })) {
        return true;
    }
    // After a failure the caller finds the finders' corners again; a success keeps those its
    // strategy ended with.
    corners = savedCorners;
    return false;
}

} // namespace Solvaren

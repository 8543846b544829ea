#include "readers/datamatrix/DataMatrixSampling.h"

#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/datamatrix/DataMatrixCorrection.h"
#include "readers/datamatrix/DataMatrixLocation.h"
#include "readers/datamatrix/DataMatrixPlacement.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"
#include "readers/datamatrix/ReaderDataMatrix.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

bool IsRemeasuredRow(int rows, int i) {
    return (rows > 31 && i == rows / 2 + 1) || (rows >= 64 && rows <= 119 && (i - 1) % (rows / 4) == 0) ||
           (rows >= 120 && (i - 1) % (rows / 6) == 0);
}

int SampleDataMatrixGrid(ReaderDataMatrix& reader, const tagBITMAP& image, DataMatrixCandidate& candidate,
                         DataMatrixSampleResult* sample) {
    const int status = SampleDataMatrixGridWith(reader, image, candidate, candidate.placementMap, sample);
    candidate.placementMap = {};
    return status;
}

int SampleDataMatrixGridWith(ReaderDataMatrix& reader, const tagBITMAP& image, const DataMatrixCandidate& candidate,
                             std::span<const int32_t> placementMap, DataMatrixSampleResult* sample) {
    const int rows = candidate.rows;
    const int columns = candidate.columns;
    if (rows != static_cast<int>(reader.rowPositions.size()) ||
        columns != static_cast<int>(reader.columnPositions.size()) || candidate.symbolTableRow == nullptr || rows < 3 ||
        columns < 3 ||
        placementMap.size() < static_cast<std::size_t>(rows - 2) * static_cast<std::size_t>(columns - 2)) {
        return -1;
    }
    const DataMatrixSymbolTableRow& size = *candidate.symbolTableRow;
    reader.checkCodewords = size[kCheckCodewords];
    std::vector<uint8_t> codewords;
    try {
        codewords.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) / 8 + 1, 0);
    } catch (const std::bad_alloc&) {
        return 9000;
    }
    const auto& [c0, c1, c2, c3] = candidate.corners;
    const DataMatrixModuleMap map{c0, c1 - c0, c2 - c1, PointDistance(c1, c0), PointDistance(c2, c1)};
    const IntPoint B = c3 - c0;
    const double Lbottom = PointDistance(c2, c3);
    const int width = image.bmWidth;
    const int height = image.bmHeight;
    std::vector<double>& cp = reader.columnPositions;
    const std::vector<double>& rp = reader.rowPositions;
    auto rowCentre = [&](int k) {
        return map.Lright - (rp[static_cast<std::size_t>(k)] + rp[static_cast<std::size_t>(k) + 1]) / 2;
    };
    auto columnCentre = [](const std::vector<double>& positions, int j) {
        return (positions[static_cast<std::size_t>(j)] + positions[static_cast<std::size_t>(j) + 1]) / 2;
    };

    // The rows that trace the column positions anew, each with its trace. The traces do not depend on the
    // positions, so the L can be tested on the last positions before any data module is sampled.
    std::vector<std::pair<int, std::vector<double>>> retraced;
    for (int i = 1; i <= rows - 2; ++i) {
        if (IsRemeasuredRow(rows, i)) {
            IntPoint start;
            PointAlongVector(&start, c0, B, (i - 0.5) * candidate.moduleHeight);
            IntPoint along = map.A;
            std::vector<double> traced;
            reader.edgeTraces.Trace(image, start, along, &traced, Lbottom, candidate.moduleWidth);
            if (static_cast<int>(traced.size()) == columns) {
                retraced.emplace_back(i, std::move(traced));
            }
        }
    }
    // The reader keeps the last positions traced.
    const std::vector<double>& lastColumns = retraced.empty() ? cp : retraced.back().second;
    auto keepLastColumns = [&] {
        if (!retraced.empty()) {
            cp = retraced.back().second;
        }
    };

    // At least half the modules of the L must be dark.
    int dark = 0;
    auto countInk = [&](const IntPoint& p) {
        dark += BitmapContainsPoint(image, p) && BitmapIsInkAt(image, p) ? 1 : 0;
    };
    for (int k = 1; k <= rows - 1; ++k) {
        countInk(map.At(columnCentre(lastColumns, 0), rowCentre(k - 1)));
    }
    for (int j = 1; j <= columns - 2; ++j) {
        countInk(map.At(columnCentre(lastColumns, j), rowCentre(0)));
    }
    if (2 * dark < columns + rows - 3) {
        keepLastColumns();
        return -1;
    }

    // The column halves of the module centres, taken again whenever the column positions change, with their least
    // and greatest coordinates (NaN when one is NaN).
    std::vector<DataMatrixModuleMap::Part> alongColumn(static_cast<std::size_t>(columns));
    DataMatrixModuleMap::Part alongLeast{};
    DataMatrixModuleMap::Part alongGreatest{};
    auto measureColumns = [&](const std::vector<double>& positions) {
        for (int j = 1; j <= columns - 2; ++j) {
            const DataMatrixModuleMap::Part part = map.Along(columnCentre(positions, j));
            alongColumn[static_cast<std::size_t>(j)] = part;
            if (j == 1) {
                alongLeast = part;
                alongGreatest = part;
                continue;
            }
            // A NaN, once taken, stays.
            const auto least = [](double& bound, double v) {
                if (v < bound || std::isnan(v)) {
                    bound = v;
                }
            };
            const auto greatest = [](double& bound, double v) {
                if (v > bound || std::isnan(v)) {
                    bound = v;
                }
            };
            least(alongLeast.x, part.x);
            least(alongLeast.y, part.y);
            greatest(alongGreatest.x, part.x);
            greatest(alongGreatest.y, part.y);
        }
    };
    measureColumns(cp);
    // A pixel known to lie inside the image: its byte turned so that ink reads as a set bit.
    const uint8_t inkFlip = (image.bmType & kBitmapPolarity) != 0 ? 0xFF : 0;
    const std::ptrdiff_t stride = image.bmWidthBytes;
    const uint8_t* const bits = image.bmBits;
    auto inkInside = [&](const IntPoint& p) {
        const uint8_t byte = bits[p.y * stride + (p.x >> 3)] ^ inkFlip;
        return ((byte << (p.x & 7)) & 0x80) != 0;
    };
    const double xEnd = static_cast<double>(width) - 1.0;
    const double yEnd = static_cast<double>(height) - 1.0;
    uint8_t* const sampled = codewords.data();
    auto next = retraced.begin();
    for (int i = 1; i <= rows - 2; ++i) {
        if (next != retraced.end() && next->first == i) {
            measureColumns(next->second);
            ++next;
        }
        const DataMatrixModuleMap::Part down = map.Down(rowCentre(rows - 1 - i));
        const int32_t* rowCells =
            placementMap.data() + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(columns - 2);
        // Rounding keeps order, so when the least and greatest sums of the row fall inside, every sum does.
        IntPoint unused;
        if (DataMatrixModuleMap::JoinBefore(alongLeast, down, xEnd, yEnd, &unused) &&
            DataMatrixModuleMap::JoinBefore(alongGreatest, down, xEnd, yEnd, &unused)) {
            for (int j = 1; j <= columns - 2; ++j) {
                const auto cell = static_cast<uint32_t>(rowCells[j - 1]);
                const DataMatrixModuleMap::Part along = alongColumn[static_cast<std::size_t>(j)];
                const IntPoint p(static_cast<int>(along.x + down.x), static_cast<int>(along.y + down.y));
                if (cell != 0 && inkInside(p)) {
                    sampled[cell >> 8] |= static_cast<uint8_t>(cell);
                }
            }
            continue;
        }
        for (int j = 1; j <= columns - 2; ++j) {
            // Cells are codeword * 256 + bit mask, 0 for none.
            const auto cell = static_cast<uint32_t>(rowCells[j - 1]);
            if (cell == 0) {
                continue;
            }
            // The outermost pixel rows and columns read light.
            IntPoint p;
            if (DataMatrixModuleMap::JoinBefore(alongColumn[static_cast<std::size_t>(j)], down, xEnd, yEnd, &p) &&
                inkInside(p)) {
                sampled[cell >> 8] |= static_cast<uint8_t>(cell);
            }
        }
    }

    keepLastColumns();
    const int total =
        size[kRegionRows] * size[kRegionsVertically] * size[kRegionColumns] * size[kRegionsHorizontally] / 8;
    return DecodeDataMatrixCodewordsOnce(reader, candidate, sample, codewords.data(), total);
}

const std::vector<int32_t>* ReaderDataMatrix::PlacedModules(DataMatrixCandidate& candidate) {
    for (const DataMatrixCandidate& placed : placedSizes) {
        if (placed.rows == candidate.rows && placed.columns == candidate.columns) {
            candidate.symbolTableRow = placed.symbolTableRow;
            return &placed.placementMap;
        }
    }
    DataMatrixCandidate placed;
    const bool ok = PlaceDataMatrixModules(&placed, candidate.rows, candidate.columns);
    if (placed.symbolTableRow != nullptr) {
        candidate.symbolTableRow = placed.symbolTableRow;
    }
    if (!ok) {
        return nullptr;
    }
    placed.rows = candidate.rows;
    placed.columns = candidate.columns;
    return &placedSizes.emplace_back(std::move(placed)).placementMap;
}

bool ReaderDataMatrix::PlaceCandidateModules(DataMatrixCandidate& candidate) {
    const std::vector<int32_t>* map = PlacedModules(candidate);
    if (map == nullptr) {
        return false;
    }
    candidate.placementMap = *map;
    return true;
}

int ReaderDataMatrix::SampleAndDecode(const tagBITMAP& image, DataMatrixCandidate& candidate) {
    if (timingHypotheses.empty()) {
        return -1;
    }
    int status = -1;
    for (const DataMatrixTimingHypothesis& hypothesis : timingHypotheses) {
        candidate.moduleWidth = hypothesis.moduleWidth;
        candidate.moduleHeight = hypothesis.moduleHeight;
        candidate.columns = static_cast<int32_t>(hypothesis.columnPositions.size());
        candidate.rows = static_cast<int32_t>(hypothesis.rowPositions.size());
        columnPositions = hypothesis.columnPositions;
        rowPositions = hypothesis.rowPositions;
        candidate.placementMap = {};
        const std::vector<int32_t>* map = PlacedModules(candidate);
        if (map == nullptr) {
            status = -1;
            continue;
        }
        DataMatrixSampleResult sample;
        status = SampleDataMatrixGridWith(*this, image, candidate, *map, &sample);
        if (status == 0) {
            // Only a decoded sample reports its corners.
            IntPoint widened[4];
            ExpandCandidateCorners(candidate, widened);
            std::copy(std::begin(widened), std::end(widened), sample.corners.begin());
            AddResult(sample);
            return 0;
        }
    }
    return status;
}

namespace {

// Enough for some thousand failed candidates of the largest size.
constexpr std::size_t kFailedCandidatesBytes = std::size_t{4} << 20;

template <typename T> void AppendBytes(std::string& key, const T* values, std::size_t count) {
    key.append(reinterpret_cast<const char*>(values), count * sizeof(T));
}

} // namespace

std::string ReaderDataMatrix::FailedCandidateKey(const DataMatrixCandidate& candidate) const {
    std::string key;
    AppendBytes(key, candidate.corners.data(), candidate.corners.size());
    const int32_t sizes[3] = {candidate.rows, candidate.columns, edgeRunLength};
    AppendBytes(key, sizes, 3);
    const double modules[2] = {candidate.moduleWidth, candidate.moduleHeight};
    AppendBytes(key, modules, 2);
    for (const DataMatrixTimingHypothesis& hypothesis : timingHypotheses) {
        // The counts keep the lists apart.
        const std::size_t counts[2] = {hypothesis.columnPositions.size(), hypothesis.rowPositions.size()};
        AppendBytes(key, counts, 2);
        AppendBytes(key, hypothesis.columnPositions.data(), hypothesis.columnPositions.size());
        AppendBytes(key, hypothesis.rowPositions.data(), hypothesis.rowPositions.size());
        const double hypothesisModules[2] = {hypothesis.moduleWidth, hypothesis.moduleHeight};
        AppendBytes(key, hypothesisModules, 2);
    }
    return key;
}

int ReaderDataMatrix::DecodeCandidate(const tagBITMAP& image, DataMatrixCandidate& candidate) {
    if (IsAlreadyRead(candidate)) {
        return -1;
    }
    std::string key = FailedCandidateKey(candidate);
    if (const auto known = failedCandidates.find(key); known != failedCandidates.end()) {
        candidate = known->second;
        return AddUndecodedResult(candidate);
    }
    const int status = DecodeCandidateAfresh(image, candidate);
    if (status != 0 && failedCandidateBytes + key.size() <= kFailedCandidatesBytes) {
        failedCandidateBytes += key.size();
        failedCandidates.emplace(std::move(key), candidate);
    }
    return status == 0 ? 0 : AddUndecodedResult(candidate);
}

int ReaderDataMatrix::DecodeCandidateAfresh(const tagBITMAP& image, DataMatrixCandidate& candidate) {
    auto& corners = candidate.corners;
    const std::array<IntPoint, 4> saved = corners;
    const IntPoint top = saved[1] - saved[0];
    const IntPoint right = saved[1] - saved[2];
    if (SampleAndDecode(image, candidate) == 0) {
        return 0;
    }
    // corners[1] nudged by one pixel along each side.
    const std::pair<IntPoint, int> nudges[4] = {{right, 1}, {right, -1}, {top, 1}, {top, -1}};
    for (const auto& [direction, distance] : nudges) {
        corners[1] = saved[1].OffsetAlong(direction, distance);
        if (SampleAndDecode(image, candidate) == 0) {
            return 0;
        }
    }
    // All four corners on the edges' fitted lines.
    corners[1] = saved[1];
    std::array<IntPoint, 4> refined;
    for (int k = 0; k < 4; ++k) {
        refined[static_cast<std::size_t>(k)] = RefineCandidateCorner(candidate, k, image);
    }
    corners = refined;
    if (SampleAndDecode(image, candidate) == 0) {
        return 0;
    }
    // The whole symbol shifted, with corners[1] shifted again around that.
    for (const IntPoint& shift : DataMatrixShiftOffsets) {
        for (const std::size_t k : {std::size_t{0}, std::size_t{2}, std::size_t{3}}) {
            corners[k] = saved[k] + shift;
        }
        for (std::size_t n = 0; n < 9; ++n) {
            corners[1] = saved[1] + shift + DataMatrixShiftOffsets[n];
            if (SampleAndDecode(image, candidate) == 0) {
                return 0;
            }
        }
    }
    return -1;
}

#include "readers/datamatrix/DataMatrixSampling.h"

#include "core/BitmapView.h"
#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/datamatrix/DataMatrixCorrection.h"
#include "readers/datamatrix/DataMatrixLocation.h"
#include "readers/datamatrix/DataMatrixPlacement.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"
#include "readers/datamatrix/ReaderDataMatrix.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

int NextRemeasuredRow(int rows, int after) {
    // The middle row of symbols of more than 31 rows; from row 1 on, every quarter of those of 64 to 119 rows and
    // every sixth of larger ones.
    int next = rows > 31 && rows / 2 + 1 > after ? rows / 2 + 1 : rows - 1;
    const int step = rows >= 120 ? rows / 6 : rows >= 64 ? rows / 4 : 0;
    if (step > 0) {
        const int k = after < 1 ? 0 : (after - 1) / step + 1;
        next = std::min(next, 1 + k * step);
    }
    return std::min(next, rows - 1);
}

namespace {

// Module centres along the top side (column j) and down the right side (row k from the bottom).
double ColumnCentre(const std::vector<double>& positions, int j) {
    return (positions[static_cast<std::size_t>(j)] + positions[static_cast<std::size_t>(j) + 1]) / 2;
}
double RowCentre(const DataMatrixModuleMap& map, const std::vector<double>& positions, int k) {
    return map.Lright - (positions[static_cast<std::size_t>(k)] + positions[static_cast<std::size_t>(k) + 1]) / 2;
}

// Whether the positions fit the candidate's size and the map its modules.
bool FitsGrid(const ReaderDataMatrix& reader, const DataMatrixCandidate& candidate,
              std::span<const int32_t> placementMap) {
    const int rows = candidate.rows;
    const int columns = candidate.columns;
    return rows == static_cast<int>(reader.rowPositions.size()) &&
           columns == static_cast<int>(reader.columnPositions.size()) && candidate.symbolTableRow != nullptr &&
           rows >= 3 && columns >= 3 &&
           placementMap.size() >= static_cast<std::size_t>(rows - 2) * static_cast<std::size_t>(columns - 2);
}

// Offsets and corners stay below this, so that sums of them never round by as much as the margin below.
constexpr double kOffsetLimit = 1 << 20;

// The floor of a + d into *floor, and whether it is whole, when c + a + d (summed left to right) has the floor
// c + *floor for every integer c below kOffsetLimit: the sum lies far enough from a whole number for no rounding
// to cross it, or every part is a multiple of 1 / 1024 and nothing rounds.
// That is FloorOfSum below; FloorOfSmallSum takes parts already known to lie below the limit.
[[gnu::always_inline]] inline bool FloorOfSmallSum(double a, double d, int32_t* floor, bool* whole) {
    const double r = a + d;
    if (!(std::fabs(r) < kOffsetLimit)) {
        return false;
    }
    // Exact below the limit.
    int32_t f = static_cast<int32_t>(r);
    f -= static_cast<double>(f) > r ? 1 : 0;
    const double fraction = r - f;
    *floor = f;
    *whole = fraction == 0;
    constexpr double kMargin = 1e-6;
    if (fraction > kMargin && fraction < 1 - kMargin) {
        return true;
    }
    const auto fine = [](double v) { return v * 1024 == std::trunc(v * 1024); };
    return fine(a) && fine(d);
}
[[gnu::always_inline]] inline bool FloorOfSum(double a, double d, int32_t* floor, bool* whole) {
    return std::fabs(a) < kOffsetLimit && std::fabs(d) < kOffsetLimit && FloorOfSmallSum(a, d, floor, whole);
}

// The grid's data offsets in the order of the modules (DataMatrixGridMemo::ModulesByCodeword) into its byCodeword,
// none when there is no order.
void TakeOffsetsByCodeword(DataMatrixGridOffsets& grid, const std::vector<uint32_t>& modules) {
    grid.byCodeword.resize(modules.size());
    for (std::size_t i = 0; i < modules.size(); ++i) {
        grid.byCodeword[i] = grid.data[modules[i]];
    }
}

// Each codeword's eight pixels at base + the offsets in codeword order, ORed into its byte. The pixels are taken
// from the image's bytes as they lie and the polarity turned once per codeword. Apart from the caller's many live
// values, so that the loop keeps its own in registers.
[[gnu::noinline]] void ReadCodewords(const tagBITMAP& image, const int64_t base, const std::vector<int64_t>& ordered,
                                     uint8_t* codewords) {
    const auto* bits = static_cast<const uint8_t*>(image.bmBits);
    const int64_t bytes = int64_t{image.bmWidthBytes} * image.bmHeight;
    const unsigned flip = (image.bmType & kBitmapPolarity) != 0 ? 0xFFu : 0u;
    const std::size_t count = ordered.size() / 8;
    const int64_t* o = ordered.data();
    for (std::size_t c = 0; c < count; ++c, o += 8) {
        // The pixel's bit moved to bit 7, then to bit 7 - k.
        const auto bit = [&](int k) {
            const int64_t offset = base + o[k];
            return ((static_cast<unsigned>(LoadRowByte(bits, offset >> 3, bytes)) << (offset & 7)) & 0x80u) >> k;
        };
        const unsigned value = (bit(0) | bit(1)) | (bit(2) | bit(3)) | ((bit(4) | bit(5)) | (bit(6) | bit(7)));
        codewords[c] |= static_cast<uint8_t>(value ^ flip);
    }
}

// The shifts of c0 read at once: up to two pixels each way, 25 of them.
constexpr int kShiftReach = 2;
constexpr int kShiftSide = 2 * kShiftReach + 1;
constexpr int kShifts = kShiftSide * kShiftSide;
// 25 times the codewords of the largest symbol, 2178, fit; the grid memo holds a few dozen grids.
constexpr std::size_t kShiftedBytes = std::size_t{64} << 10;

// Byte j of entry v is 0x80 when bit j of v is set, else 0.
constexpr std::array<uint64_t, 256> kBitsToBytes = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        for (unsigned j = 0; j < 8; ++j) {
            table[v] |= ((v >> j) & 1u) != 0 ? uint64_t{0x80} << (8 * j) : 0;
        }
    }
    return table;
}();

// The codewords (polarity not applied) of the grid at c0 = centre + (dx, dy) for every shift of up to kShiftReach
// pixels each way, into grid.shifted. A module's pixels over the shifts are five runs of five, one a row, each taken
// from a word of the row and gathered into a 25-bit pattern, bit ((dy + 2) 5 + 2 - dx); byte s of four words then
// gathers bit s of the eight patterns of a codeword. The caller has checked that the reach of every module lies
// inside the image above its last row, and that rows hold eight bytes or more, so that each word lies in the bits.
void ReadShiftedCodewords(const tagBITMAP& image, IntPoint centre, DataMatrixGridOffsets& grid) {
    const auto* bits = static_cast<const uint8_t*>(image.bmBits);
    const int64_t bytes = int64_t{image.bmWidthBytes} * image.bmHeight;
    const int64_t stride = image.bmWidthBytes;
    // Rows are whole bytes apart, so a module's five runs start at the same bit of their bytes.
    const int64_t corner = centre.x - kShiftReach + 8 * stride * (int64_t{centre.y} - kShiftReach);
    const std::size_t count = grid.byCodeword.size() / 8;
    grid.shifted.resize(kShifts * count);
    uint8_t* const out = grid.shifted.data();
    const int64_t* o = grid.byCodeword.data();
    for (std::size_t c = 0; c < count; ++c, o += 8) {
        uint64_t words[4] = {0, 0, 0, 0};
        for (int k = 0; k < 8; ++k) {
            const int64_t first = corner + o[k];
            const int64_t byte = first >> 3;
            const auto drop = static_cast<unsigned>(59 - (first & 7));
            const auto run = [&](int row) {
                return static_cast<uint32_t>((LoadRowWord(bits, byte + row * stride, bytes) >> drop) & 0x1Fu)
                       << (5 * row);
            };
            const uint32_t pattern = (run(0) | run(1)) | (run(2) | run(3)) | run(4);
            words[0] |= kBitsToBytes[pattern & 0xFFu] >> k;
            words[1] |= kBitsToBytes[(pattern >> 8) & 0xFFu] >> k;
            words[2] |= kBitsToBytes[(pattern >> 16) & 0xFFu] >> k;
            words[3] |= kBitsToBytes[pattern >> 24] >> k;
        }
        // Eight shifts a word, each loop of a fixed count: a loop bounded by the shift count as well stayed rolled,
        // with the count reloaded at every byte.
        static_assert(kShifts == 3 * 8 + 1);
        uint8_t* at = out + c;
        const auto spread = [&at, count](uint64_t word) {
            for (int j = 0; j < 8; ++j, at += count) {
                *at = static_cast<uint8_t>(word >> (8 * j));
            }
        };
        spread(words[0]);
        spread(words[1]);
        spread(words[2]);
        *at = static_cast<uint8_t>(words[3]);
    }
    grid.shiftedBits = image.bmBits;
    grid.shiftedCentre = centre;
}

// The codewords of the grid at c0 from the shifts around its first c0, or null: at the first sampling, beyond the
// reach, or where the reach of some module leaves the image or meets its last row, or rows are shorter than a word.
const uint8_t* ShiftedCodewords(const tagBITMAP& image, DataMatrixGridOffsets& grid, IntPoint c0) {
    if (!grid.sampled) {
        grid.sampled = true;
        grid.firstC0 = c0;
        return nullptr;
    }
    const auto within = [](IntPoint p, IntPoint centre) {
        return std::abs(int64_t{p.x} - centre.x) <= kShiftReach && std::abs(int64_t{p.y} - centre.y) <= kShiftReach;
    };
    const std::size_t count = grid.byCodeword.size() / 8;
    if (grid.shiftedBits == nullptr) {
        const IntPoint centre = grid.firstC0;
        if (!within(c0, centre) || kShifts * count > kShiftedBytes ||
            !(int64_t{centre.x} + grid.least.x - kShiftReach >= 0 &&
              int64_t{centre.x} + grid.greatest.x + kShiftReach < image.bmWidth &&
              int64_t{centre.y} + grid.least.y - kShiftReach >= 0 &&
              int64_t{centre.y} + grid.greatest.y + kShiftReach < int64_t{image.bmHeight} - 1 &&
              image.bmWidthBytes >= 8)) {
            return nullptr;
        }
        ReadShiftedCodewords(image, centre, grid);
    }
    if (grid.shiftedBits != image.bmBits || !within(c0, grid.shiftedCentre)) {
        return nullptr;
    }
    const int dx = c0.x - grid.shiftedCentre.x;
    const int dy = c0.y - grid.shiftedCentre.y;
    return grid.shifted.data() + static_cast<std::size_t>((dy + kShiftReach) * kShiftSide + kShiftReach - dx) * count;
}

// The L test and the data modules of SampleDataMatrixModules through the grid's offsets: its status, or 1 (nothing
// sampled) when some data module falls outside the pixels 1 .. width - 2 and 1 .. height - 2.
int SampleThroughOffsets(const tagBITMAP& image, DataMatrixGridMemo& memo, DataMatrixGridOffsets& grid, IntPoint c0,
                         std::span<const int32_t> placementMap, int rows, int columns, uint8_t* codewords) {
    const int width = image.bmWidth;
    const int height = image.bmHeight;
    const std::ptrdiff_t stride = image.bmWidthBytes;
    // Pixels are read at bit offsets x + 8 stride y, x from 0 to width - 1.
    const UncheckedInk ink(image);
    // The outermost pixel rows and columns read light: a grid that reaches them is left to the long way.
    if (!(c0.x + grid.least.x >= 1 && c0.x + grid.greatest.x <= width - 2 && c0.y + grid.least.y >= 1 &&
          c0.y + grid.greatest.y <= height - 2)) {
        return 1;
    }
    const int64_t base = c0.x + 8 * stride * c0.y;
    int dark = 0;
    if (c0.x + grid.finderLeast.x >= 0 && c0.x + grid.finderGreatest.x < width && c0.y + grid.finderLeast.y >= 0 &&
        c0.y + grid.finderGreatest.y < height) {
        for (const int64_t offset : grid.finderBits) {
            dark += ink.AtBitOffset(base + offset) ? 1 : 0;
        }
    } else {
        for (std::size_t m = 0; m < grid.finder.size(); ++m) {
            int x = c0.x + grid.finder[m].x;
            int y = c0.y + grid.finder[m].y;
            // Truncation takes a sum that is not whole up towards 0, the floor down.
            x += x < 0 && (grid.finderWhole[m] & 1) == 0 ? 1 : 0;
            y += y < 0 && (grid.finderWhole[m] & 2) == 0 ? 1 : 0;
            dark += x >= 0 && x < width && y >= 0 && y < height && ink.AtBitOffset(x + 8 * stride * y) ? 1 : 0;
        }
    }
    if (2 * dark < columns + rows - 3) {
        return -1;
    }
    if (!grid.byCodewordTaken) {
        TakeOffsetsByCodeword(grid, memo.ModulesByCodeword(placementMap, grid.data.size()));
        grid.byCodewordTaken = true;
    }
    if (!grid.byCodeword.empty()) {
        if (const uint8_t* shifted = ShiftedCodewords(image, grid, c0); shifted != nullptr) {
            const auto flip = static_cast<uint8_t>((image.bmType & kBitmapPolarity) != 0 ? 0xFFu : 0u);
            const std::size_t count = grid.byCodeword.size() / 8;
            // Eight codewords a word: bytes of two buffers the compiler must take as overlapping stay one at a time.
            const uint64_t flips = flip * 0x0101010101010101u;
            std::size_t c = 0;
            for (; c + 8 <= count; c += 8) {
                uint64_t into = 0;
                uint64_t from = 0;
                std::memcpy(&into, codewords + c, 8);
                std::memcpy(&from, shifted + c, 8);
                into |= from ^ flips;
                std::memcpy(codewords + c, &into, 8);
            }
            for (; c < count; ++c) {
                codewords[c] |= static_cast<uint8_t>(shifted[c] ^ flip);
            }
            return 0;
        }
        ReadCodewords(image, base, grid.byCodeword, codewords);
        return 0;
    }
    const int32_t* const cells = placementMap.data();
    const int64_t* const offsets = grid.data.data();
    const std::size_t count = grid.data.size();
    for (std::size_t m = 0; m < count; ++m) {
        // Cells are codeword * 256 + bit mask, 0 for none (which ORs nothing into codeword 0). Without a branch on
        // the pixel, which a symbol's data makes unpredictable.
        const auto cell = static_cast<uint32_t>(cells[m]);
        const auto inked = static_cast<uint32_t>(ink.AtBitOffset(base + offsets[m]));
        codewords[cell >> 8] |= static_cast<uint8_t>(cell & (0u - inked));
    }
    return 0;
}

} // namespace

DataMatrixGridOffsets MakeDataMatrixGridOffsets(const DataMatrixModuleMap& map,
                                                const std::vector<double>& columnPositions,
                                                const std::vector<double>& rowPositions, std::ptrdiff_t stride) {
    DataMatrixGridOffsets grid;
    MakeDataMatrixGridOffsetsInto(map, columnPositions, rowPositions, stride, grid);
    return grid;
}

void MakeDataMatrixGridOffsetsInto(const DataMatrixModuleMap& map, const std::vector<double>& columnPositions,
                                   const std::vector<double>& rowPositions, std::ptrdiff_t stride,
                                   DataMatrixGridOffsets& grid) {
    grid.A = map.A;
    grid.R = map.R;
    grid.Ltop = map.Ltop;
    grid.Lright = map.Lright;
    grid.columnPositions.assign(columnPositions.begin(), columnPositions.end());
    grid.rowPositions.assign(rowPositions.begin(), rowPositions.end());
    grid.stride = stride;
    grid.usable = false;
    grid.data.clear();
    grid.least = IntPoint();
    grid.greatest = IntPoint();
    grid.finder.clear();
    grid.finderWhole.clear();
    grid.finderBits.clear();
    grid.finderLeast = IntPoint();
    grid.finderGreatest = IntPoint();
    grid.byCodeword.clear();
    grid.byCodewordTaken = false;
    grid.sampled = false;
    grid.firstC0 = IntPoint();
    grid.shifted.clear();
    grid.shiftedBits = nullptr;
    grid.shiftedCentre = IntPoint();
    const int rows = static_cast<int>(rowPositions.size());
    const int columns = static_cast<int>(columnPositions.size());
    if (rows < 3 || columns < 3) {
        return;
    }
    // The parts DataMatrixModuleMap adds to c0, as it computes them.
    const DataMatrixModuleMap relative{IntPoint(0, 0), map.A, map.R, map.Ltop, map.Lright};
    bool usable = true;
    auto offset = [&](DataMatrixModuleMap::Part along, DataMatrixModuleMap::Part down, uint8_t* whole) {
        IntPoint p;
        bool wholeX = false;
        bool wholeY = false;
        usable = usable && FloorOfSum(along.x, down.x, &p.x, &wholeX) && FloorOfSum(along.y, down.y, &p.y, &wholeY);
        if (whole != nullptr) {
            *whole = static_cast<uint8_t>((wholeX ? 1 : 0) | (wholeY ? 2 : 0));
        }
        return p;
    };
    std::vector<DataMatrixModuleMap::Part> along(static_cast<std::size_t>(columns - 1));
    for (int j = 0; j <= columns - 2; ++j) {
        along[static_cast<std::size_t>(j)] = relative.Along(ColumnCentre(columnPositions, j));
    }
    const DataMatrixModuleMap::Part bottom = relative.Down(RowCentre(map, rowPositions, 0));
    for (int k = 1; k <= rows - 1; ++k) {
        grid.finderWhole.push_back(0);
        grid.finder.push_back(
            offset(along[0], relative.Down(RowCentre(map, rowPositions, k - 1)), &grid.finderWhole.back()));
    }
    for (int j = 1; j <= columns - 2; ++j) {
        grid.finderWhole.push_back(0);
        grid.finder.push_back(offset(along[static_cast<std::size_t>(j)], bottom, &grid.finderWhole.back()));
    }
    grid.finderLeast = grid.finder.front();
    grid.finderGreatest = grid.finder.front();
    for (const IntPoint& p : grid.finder) {
        grid.finderLeast = IntPoint(std::min(grid.finderLeast.x, p.x), std::min(grid.finderLeast.y, p.y));
        grid.finderGreatest = IntPoint(std::max(grid.finderGreatest.x, p.x), std::max(grid.finderGreatest.y, p.y));
        grid.finderBits.push_back(p.x + 8 * stride * p.y);
    }
    // The data modules. Every column and every row meets every other, so the parts' own bounds, which FloorOfSum
    // tests at each module, are tested once per column and once per row; a grid that fails is not sampled, so its
    // data are left partial.
    const auto smallPart = [](DataMatrixModuleMap::Part part) {
        return std::fabs(part.x) < kOffsetLimit && std::fabs(part.y) < kOffsetLimit;
    };
    for (int j = 1; j <= columns - 2; ++j) {
        usable = usable && smallPart(along[static_cast<std::size_t>(j)]);
    }
    grid.data.resize(static_cast<std::size_t>(rows - 2) * static_cast<std::size_t>(columns - 2));
    int64_t* data = grid.data.data();
    IntPoint least(std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    IntPoint greatest(std::numeric_limits<int>::min(), std::numeric_limits<int>::min());
    for (int i = 1; i <= rows - 2 && usable; ++i) {
        const DataMatrixModuleMap::Part down = relative.Down(RowCentre(map, rowPositions, rows - 1 - i));
        usable = smallPart(down);
        for (int j = 1; j <= columns - 2 && usable; ++j) {
            const DataMatrixModuleMap::Part part = along[static_cast<std::size_t>(j)];
            IntPoint p;
            bool whole = false;
            usable = FloorOfSmallSum(part.x, down.x, &p.x, &whole) && FloorOfSmallSum(part.y, down.y, &p.y, &whole);
            least = IntPoint(std::min(least.x, p.x), std::min(least.y, p.y));
            greatest = IntPoint(std::max(greatest.x, p.x), std::max(greatest.y, p.y));
            *data++ = p.x + 8 * stride * p.y;
        }
    }
    grid.least = least;
    grid.greatest = greatest;
    grid.usable = usable;
}

DataMatrixGridOffsets& DataMatrixGridMemo::Find(const DataMatrixModuleMap& map,
                                                const std::vector<double>& columnPositions,
                                                const std::vector<double>& rowPositions, std::ptrdiff_t stride) {
    // The nine corners[1] of the shifted attempts times a few timing hypotheses.
    constexpr std::size_t kGrids = 48;
    const auto sameBits = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    for (DataMatrixGridOffsets& grid : m_grids) {
        if (grid.A == map.A && grid.R == map.R && grid.stride == stride &&
            std::bit_cast<uint64_t>(grid.Ltop) == std::bit_cast<uint64_t>(map.Ltop) &&
            std::bit_cast<uint64_t>(grid.Lright) == std::bit_cast<uint64_t>(map.Lright) &&
            sameBits(grid.columnPositions, columnPositions) && sameBits(grid.rowPositions, rowPositions)) {
            return grid;
        }
    }
    if (m_grids.size() < kGrids) {
        return m_grids.emplace_back(MakeDataMatrixGridOffsets(map, columnPositions, rowPositions, stride));
    }
    // The oldest slot is refilled in its own storage.
    DataMatrixGridOffsets& slot = m_grids[m_next];
    m_next = (m_next + 1) % kGrids;
    MakeDataMatrixGridOffsetsInto(map, columnPositions, rowPositions, stride, slot);
    return slot;
}

const std::vector<uint32_t>& DataMatrixGridMemo::ModulesByCodeword(std::span<const int32_t> placementMap,
                                                                   std::size_t count) {
    // A read meets a few sizes, each of a few thousand modules at most.
    constexpr std::size_t kOrders = 8;
    const std::span<const int32_t> cells = placementMap.first(std::min(count, placementMap.size()));
    for (const CodewordOrder& known : m_orders) {
        if (known.count == count && std::equal(cells.begin(), cells.end(), known.cells.begin(), known.cells.end())) {
            return known.modules;
        }
    }
    CodewordOrder order{std::vector<int32_t>(cells.begin(), cells.end()), count, {}};
    if (placementMap.size() >= count) {
        uint32_t codewords = 0;
        for (const int32_t cell : cells) {
            codewords = std::max(codewords, static_cast<uint32_t>(cell) >> 8);
        }
        std::vector<uint32_t> modules(8 * (static_cast<std::size_t>(codewords) + 1));
        std::vector<uint8_t> seen(static_cast<std::size_t>(codewords) + 1, 0);
        bool whole = true;
        for (std::size_t m = 0; m < count; ++m) {
            const auto cell = static_cast<uint32_t>(cells[m]);
            if (cell == 0) {
                continue;
            }
            const auto mask = static_cast<uint8_t>(cell);
            const uint32_t codeword = cell >> 8;
            // One bit a module, each once (bit_width rather than a bit count, which x86-64 lacks as one instruction).
            whole = mask != 0 && (mask & (mask - 1)) == 0 && (seen[codeword] & mask) == 0;
            if (!whole) {
                break;
            }
            seen[codeword] |= mask;
            const auto bit = static_cast<std::size_t>(8 - std::bit_width(static_cast<unsigned>(mask)));
            modules[8 * static_cast<std::size_t>(codeword) + bit] = static_cast<uint32_t>(m);
        }
        // Cell 0 names no module, so codeword 0 counts only when some cell names it.
        if (whole && std::all_of(seen.begin(), seen.end(), [](uint8_t bits) { return bits == 0xFF; })) {
            order.modules = std::move(modules);
        }
    }
    if (m_orders.size() < kOrders) {
        return m_orders.emplace_back(std::move(order)).modules;
    }
    CodewordOrder& slot = m_orders[m_nextOrder];
    m_nextOrder = (m_nextOrder + 1) % kOrders;
    slot = std::move(order);
    return slot.modules;
}

void DataMatrixGridMemo::Clear() {
    m_grids.clear();
    m_next = 0;
    m_orders.clear();
    m_nextOrder = 0;
}

int SampleDataMatrixModules(ReaderDataMatrix& reader, const tagBITMAP& image, const DataMatrixCandidate& candidate,
                            std::span<const int32_t> placementMap, uint8_t* codewords, bool offsets) {
    if (!FitsGrid(reader, candidate, placementMap)) {
        return -1;
    }
    const int rows = candidate.rows;
    const int columns = candidate.columns;
    const auto& [c0, c1, c2, c3] = candidate.corners;
    const DataMatrixModuleMap map{c0, c1 - c0, c2 - c1, PointDistance(c1, c0), PointDistance(c2, c1)};
    const IntPoint B = c3 - c0;
    const int width = image.bmWidth;
    const int height = image.bmHeight;
    std::vector<double>& cp = reader.columnPositions;
    const std::vector<double>& rp = reader.rowPositions;
    auto rowCentre = [&](int k) { return RowCentre(map, rp, k); };

    // The rows that trace the column positions anew, each with its trace. The traces do not depend on the
    // positions, so the L can be tested on the last positions before any data module is sampled.
    std::vector<std::pair<int, std::vector<double>>> retraced;
    // Symbols of 31 rows or fewer re-measure no row.
    for (int i = NextRemeasuredRow(rows, 0); i <= rows - 2; i = NextRemeasuredRow(rows, i)) {
        IntPoint start;
        PointAlongVector(&start, c0, B, (i - 0.5) * candidate.moduleHeight);
        IntPoint along = map.A;
        std::vector<double> traced;
        reader.edgeTraces.Trace(image, start, along, &traced, PointDistance(c2, c3), candidate.moduleWidth);
        if (static_cast<int>(traced.size()) == columns) {
            retraced.emplace_back(i, std::move(traced));
        }
    }

    const auto small = [](int v) { return v > -kOffsetLimit && v < kOffsetLimit; };
    if (offsets && retraced.empty() && small(c0.x) && small(c0.y)) {
        DataMatrixGridOffsets& grid = reader.gridOffsets.Find(map, cp, rp, image.bmWidthBytes);
        if (grid.usable) {
            if (const int status =
                    SampleThroughOffsets(image, reader.gridOffsets, grid, c0, placementMap, rows, columns, codewords);
                status != 1) {
                return status;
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
        countInk(map.At(ColumnCentre(lastColumns, 0), rowCentre(k - 1)));
    }
    for (int j = 1; j <= columns - 2; ++j) {
        countInk(map.At(ColumnCentre(lastColumns, j), rowCentre(0)));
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
            const DataMatrixModuleMap::Part part = map.Along(ColumnCentre(positions, j));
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
    // A pixel known to lie inside the image.
    const UncheckedInk inkInside(image);
    const double xEnd = static_cast<double>(width) - 1.0;
    const double yEnd = static_cast<double>(height) - 1.0;
    uint8_t* const sampled = codewords;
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
    return 0;
}

int SampleDataMatrixGridWith(ReaderDataMatrix& reader, const tagBITMAP& image, const DataMatrixCandidate& candidate,
                             std::span<const int32_t> placementMap, DataMatrixSampleResult* sample, bool offsets) {
    if (!FitsGrid(reader, candidate, placementMap)) {
        return -1;
    }
    const DataMatrixSymbolTableRow& size = *candidate.symbolTableRow;
    reader.checkCodewords = size[kCheckCodewords];
    std::vector<uint8_t>& codewords = reader.sampledCodewords;
    codewords.assign(static_cast<std::size_t>(candidate.rows) * static_cast<std::size_t>(candidate.columns) / 8 + 1, 0);
    if (SampleDataMatrixModules(reader, image, candidate, placementMap, codewords.data(), offsets) != 0) {
        return -1;
    }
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

int ReaderDataMatrix::SampleAndDecode(const tagBITMAP& image, DataMatrixCandidate& candidate, bool offsets) {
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
        status = SampleDataMatrixGridWith(*this, image, candidate, *map, &sample, offsets);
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
    // Each grid before the shifts is sampled once, so it is sampled the long way rather than through offsets that
    // would be made for it alone; the shifts move each of nine grids as a whole and share their offsets.
    if (SampleAndDecode(image, candidate, false) == 0) {
        return 0;
    }
    // corners[1] nudged by one pixel along each side.
    const std::pair<IntPoint, int> nudges[4] = {{right, 1}, {right, -1}, {top, 1}, {top, -1}};
    for (const auto& [direction, distance] : nudges) {
        corners[1] = saved[1].OffsetAlong(direction, distance);
        if (SampleAndDecode(image, candidate, false) == 0) {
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
    if (SampleAndDecode(image, candidate, false) == 0) {
        return 0;
    }
    // The whole symbol shifted, with corners[1] shifted again around that.
    for (const IntPoint& shift : DataMatrixShiftOffsets) {
        for (const std::size_t k : {std::size_t{0}, std::size_t{2}, std::size_t{3}}) {
            corners[k] = saved[k] + shift;
        }
        for (std::size_t n = 0; n < 9; ++n) {
            corners[1] = saved[1] + shift + DataMatrixShiftOffsets[n];
            if (SampleAndDecode(image, candidate, true) == 0) {
                return 0;
            }
        }
    }
    return -1;
}

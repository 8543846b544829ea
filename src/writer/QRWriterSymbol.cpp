/*
 * Builds a QR symbol for each of the eight masks, scores them and hands back the one with the
 * lowest penalty. For a candidate, QRPlaceFunctionPatterns lays the fixed patterns and records
 * them in a second matrix, and QRPlaceMessage then fills the modules that matrix leaves unmarked,
 * so the two have to run in this order. Scoring copies the finished matrix into a ModuleGrid and
 * adds four penalty terms read from it. Matrices are indexed by column first, while the painting
 * calls take the row first.
 */
#include "writer/QRWriterSymbol.h"

#include "readers/qr/QRInformationCells.h"
#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRModeTables.h"
#include "writer/QRWriterSegments.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace Solvaren {

namespace {

int Size(const QRModuleMatrix& matrix) {
    return static_cast<int>(matrix.size());
}

bool At(const QRModuleMatrix& matrix, int column, int row) {
    const auto& line = matrix[static_cast<std::size_t>(column)];
    return row < static_cast<int>(line.size()) && line[static_cast<std::size_t>(row)];
}

// The matrix as one byte per module, read as At reads it: the rules below look at every module of each of the
// eight masks many times over, and a byte costs far less to reach than a bit of a nested vector<bool>.
class ModuleGrid {
public:
    explicit ModuleGrid(const QRModuleMatrix& matrix)
        : m_size(static_cast<int>(matrix.size())), m_dark(static_cast<std::size_t>(m_size) * static_cast<std::size_t>(m_size)) {
        for (int column = 0; column < m_size; ++column) {
            for (int row = 0; row < m_size; ++row)
                m_dark[Index(column, row)] = At(matrix, column, row) ? 1 : 0;
        }
    }

    int Size() const { return m_size; }
    bool operator()(int column, int row) const { return m_dark[Index(column, row)] != 0; }

private:
    std::size_t Index(int column, int row) const {
        return static_cast<std::size_t>(column) * static_cast<std::size_t>(m_size) + static_cast<std::size_t>(row);
    }

    // Stays ahead of m_dark, whose initialiser takes its length from it.
    int m_size;
    std::vector<uint8_t> m_dark;
};

// True when the n modules from p read the pattern, '1' dark.
template <typename Module> bool Reads(const Module& module, int p, const char* pattern) {
    // Neither this loop nor the grid checks the end of the line, so p plus the length of the
    // pattern may not exceed the size.
    for (int k = 0; pattern[k] != '\0'; ++k) {
        if (module(p + k) != (pattern[k] == '1'))
            return false;
    }
    return true;
}

// Walks one line and charges a run at its last module: five alike cost 3 and each further one adds
// 1, so a run of seven costs 5.
template <typename Module> int RunsAlong(const Module& module, int size) {
    int penalty = 0;
    int run = 0;
    for (int k = 0; k < size; ++k) {
        run = k > 0 && module(k) == module(k - 1) ? run + 1 : 1;
        const bool ends = k + 1 == size || module(k + 1) != module(k);
        if (ends && run >= 5)
            penalty += 3 + (run - 5);
    }
    return penalty;
}

constexpr const char* kFinderDarkFirst = "10111010000";
constexpr const char* kFinderLightFirst = "00001011101";

int PenaltyRuns(const ModuleGrid& grid) {
    const int size = grid.Size();
    int penalty = 0;
    for (int n = 0; n < size; ++n) {
        penalty += RunsAlong([&](int k) { return grid(k, n); }, size);
        penalty += RunsAlong([&](int k) { return grid(n, k); }, size);
    }
    return penalty;
}

// The squares overlap, so a 3 x 3 area of one colour holds four of them and costs 12.
int PenaltyBlocks(const ModuleGrid& grid) {
    const int size = grid.Size();
    int penalty = 0;
    for (int column = 0; column + 1 < size; ++column) {
        for (int row = 0; row + 1 < size; ++row) {
            const bool dark = grid(column, row);
            if (grid(column + 1, row) == dark && grid(column, row + 1) == dark && grid(column + 1, row + 1) == dark)
                penalty += 3;
        }
    }
    return penalty;
}

int PenaltyFinderLike(const ModuleGrid& grid) {
    const int size = grid.Size();
    int penalty = 0;
    for (int n = 0; n < size; ++n) {
        const auto row = [&](int k) { return grid(k, n); };
        const auto column = [&](int k) { return grid(n, k); };
        // Rows take every 11-module window; columns stop one short of the bottom row.
        for (int p = 0; p <= size - 11; ++p) {
            penalty += Reads(row, p, kFinderDarkFirst) ? 40 : 0;
            penalty += Reads(row, p, kFinderLightFirst) ? 40 : 0;
            if (p <= size - 12) {
                penalty += Reads(column, p, kFinderDarkFirst) ? 40 : 0;
                penalty += Reads(column, p, kFinderLightFirst) ? 40 : 0;
            }
            if (p <= size - 16) {
                // A core with light on both sides is charged on top of its two halves: a column
                // reading 000010111010000 pays 40 here, 40 for kFinderLightFirst at p and 40 for
                // kFinderDarkFirst at p + 4. The row string has one light module fewer in front,
                // so it starts at p + 1 and both cores begin at p + 4.
                penalty += Reads(row, p + 1, "00010111010000") ? 40 : 0;
                penalty += Reads(column, p, "000010111010000") ? 40 : 0;
            }
        }
    }
    return penalty;
}

int PenaltyBalance(const ModuleGrid& grid) {
    const int size = grid.Size();
    if (size == 0)
        return 0;
    int dark = 0;
    for (int column = 0; column < size; ++column) {
        for (int row = 0; row < size; ++row)
            dark += grid(column, row) ? 1 : 0;
    }
    const double percent = 100.0 * dark / (static_cast<double>(size) * size);
    // floor moves a share below one half away from 50: 53.7 % dark gives 3 and costs 6, while 46.3
    // % gives -4 and costs 8.
    return 2 * std::abs(static_cast<int>(std::floor(percent - 50.0)));
}

} // namespace

int QRPenaltyRuns(const QRModuleMatrix& matrix) {
    return PenaltyRuns(ModuleGrid(matrix));
}

int QRPenaltyBlocks(const QRModuleMatrix& matrix) {
    return PenaltyBlocks(ModuleGrid(matrix));
}

int QRPenaltyFinderLike(const QRModuleMatrix& matrix) {
    return PenaltyFinderLike(ModuleGrid(matrix));
}

int QRPenaltyBalance(const QRModuleMatrix& matrix) {
    return PenaltyBalance(ModuleGrid(matrix));
}

int QRScoreMask(const QRModuleMatrix& matrix) {
    const ModuleGrid grid(matrix);
    return PenaltyRuns(grid) + PenaltyBlocks(grid) + PenaltyFinderLike(grid) + PenaltyBalance(grid);
}

QRModuleMatrix QRLightMatrix(int size) {
    // A negative size becomes an empty matrix instead of wrapping to a huge unsigned length.
    const auto n = static_cast<std::size_t>(std::max(size, 0));
    return QRModuleMatrix(n, std::vector<bool>(n, false));
}

namespace {

// Sets one function module.
class FunctionPainter {
public:
    FunctionPainter(QRModuleMatrix& modules, QRModuleMatrix& function) : m_modules(modules), m_function(function) {}

    // Takes the row before the column, while the matrices are indexed the other way round. A light
    // module is marked too, since the mark and not the colour keeps the message off it.
    void Set(int row, int column, bool dark) {
        const auto c = static_cast<std::size_t>(column);
        const auto r = static_cast<std::size_t>(row);
        m_modules[c][r] = dark;
        m_function[c][r] = true;
    }

    // Concentric squares around a centre: dark where the ring distance is in darkRings (bit d for distance d).
    void Rings(int centreRow, int centreColumn, int radius, unsigned darkRings, int size) {
        for (int i = -radius; i <= radius; ++i) {
            for (int j = -radius; j <= radius; ++j) {
                const int row = centreRow + i;
                const int column = centreColumn + j;
                // The separator ring of a finder reaches one module beyond the symbol, to row -1
                // for centre 3 and radius 4; that part is dropped.
                if (row < 0 || column < 0 || row >= size || column >= size)
                    continue;
                // The larger offset names the square ring: offsets -2 and 1 lie on ring 2, and
                // 0b01011 >> 2 ends in 0, so a finder is light there.
                const int ring = std::max(std::abs(i), std::abs(j));
                Set(row, column, ((darkRings >> ring) & 1u) != 0);
            }
        }
    }

private:
    QRModuleMatrix& m_modules;
    QRModuleMatrix& m_function;
};

// Finder rings 0, 1 and 3 are dark (the 3 x 3 centre and the outer ring); ring 4 is the separator.
constexpr unsigned kFinderRings = 0b01011;
// Alignment rings 0 and 2 are dark.
constexpr unsigned kAlignmentRings = 0b101;

} // namespace

bool QRPlaceFunctionPatterns(int version, int level, int mask, QRModuleMatrix& modules, QRModuleMatrix& function) {
    if (version < 1 || version > 40 || level < 0 || level > 3 || mask < 0 || mask > 7)
        return false;
    const auto& record = QRVersionRecords[static_cast<std::size_t>(version - 1)];
    const int size = record[1];
    modules = QRLightMatrix(size);
    function = QRLightMatrix(size);
    FunctionPainter paint(modules, function);
    paint.Rings(3, 3, 4, kFinderRings, size);
    paint.Rings(3, size - 4, 4, kFinderRings, size);
    paint.Rings(size - 4, 3, 4, kFinderRings, size);
    // Level 2 has slot 3, so with mask 5 the entry is 3 * 8 + 5 = 29. Its 15 bits are written
    // twice, lowest bit first.
    const int format = QRFormatTable[static_cast<std::size_t>(kQRLevelSlot[level] * 8 + mask)];
    for (int k = 0; k < 15; ++k) {
        const bool dark = ((format >> k) & 1) != 0;
        const QRCell a = QRFormatCellA(k);
        const QRCell b = QRFormatCellB(k, size, size);
        paint.Set(a.row, a.column, dark);
        paint.Set(b.row, b.column, dark);
    }
    for (int k = 8; k <= size - 9; ++k) {
        paint.Set(6, k, k % 2 == 0);
        paint.Set(k, 6, k % 2 == 0);
    }
    paint.Set(size - 8, 8, true);
    const auto& alignment = QRAlignmentTable[static_cast<std::size_t>(version - 1)];
    std::vector<int> centres;
    // Centres begin at entry 2 and end at the first negative one. With no centres, as in version
    // 1, the loops below do not run, so last is not computed from an empty list.
    for (std::size_t k = 2; k < alignment.size() && alignment[k] >= 0; ++k)
        centres.push_back(alignment[k]);
    for (std::size_t a = 0; a < centres.size(); ++a) {
        for (std::size_t b = 0; b < centres.size(); ++b) {
            const std::size_t last = centres.size() - 1;
            // The three corners that hold finders.
            if ((a == 0 && b == 0) || (a == 0 && b == last) || (a == last && b == 0))
                continue;
            // A pattern centred on row or column 6 crosses the timing strip. Its centre lies at an
            // even position, so both want the same colours there and the later write changes
            // nothing.
            paint.Rings(centres[a], centres[b], 2, kAlignmentRings, size);
        }
    }
    if (version >= 7) {
        const std::uint32_t bits = QRVersionTable[static_cast<std::size_t>(version - 7)];
        for (int k = 0; k < 18; ++k) {
            const bool dark = ((bits >> k) & 1u) != 0;
            const QRCell a = QRVersionCellA(k, size);
            const QRCell b = QRVersionCellB(k, size);
            paint.Set(a.row, a.column, dark);
            paint.Set(b.row, b.column, dark);
        }
    }
    return true;
}

void QRPlaceMessage(const std::vector<uint8_t>& message, int mask, const QRModuleMatrix& function,
                    QRModuleMatrix& modules) {
    const int size = Size(function);
    const std::size_t bits = message.size() * 8;
    std::size_t next = 0;
    // Two-module columns from the right edge, upwards first; column 6 holds the vertical timing pattern.
    bool upwards = true;
    for (int right = size - 1; right >= 1 && next < bits; right -= 2) {
        // Moving to 5 makes the remaining pairs 5/4, 3/2 and 1/0, so column 0 is still reached and
        // no pair straddles the timing column.
        if (right == 6)
            right = 5;
        for (int step = 0; step < size && next < bits; ++step) {
            const int row = upwards ? size - 1 - step : step;
            for (int column = right; column >= right - 1 && next < bits; --column) {
                const auto c = static_cast<std::size_t>(column);
                const auto r = static_cast<std::size_t>(row);
                if (function[c][r])
                    continue;
                // Message bit 10 is bit 5 of byte 1: 10 / 8 = 1 and 7 - 10 % 8 = 5. Comparing it
                // with the mask condition acts as an exclusive or.
                const bool bit = ((message[next / 8] >> (7 - next % 8)) & 1) != 0;
                modules[c][r] = bit != QRMaskCondition(mask, row, column);
                ++next;
            }
        }
        upwards = !upwards;
    }
}

QRModuleMatrix QRBuildCandidate(const std::vector<uint8_t>& message, int version, int level, int mask) {
    QRModuleMatrix modules;
    QRModuleMatrix function;
    // Comes before the message because it gives both matrices their size and marks the modules the
    // message must leave alone. The format bits depend on the mask, so the patterns are laid anew
    // for each candidate.
    if (!QRPlaceFunctionPatterns(version, level, mask, modules, function))
        return {};
    QRPlaceMessage(message, mask, function, modules);
    return modules;
}

int QRChooseMask(const std::array<int, 8>& penalties) {
    // Penalties 300, 300, 500, 300 followed by higher ones start with mask 0 and end with mask 3,
    // as the later tests accept a tie.
    int best = penalties[0] <= penalties[1] ? 0 : 1;
    for (int mask = 2; mask < 8; ++mask) {
        if (penalties[static_cast<std::size_t>(mask)] <= penalties[static_cast<std::size_t>(best)])
            best = mask;
    }
    return best;
}

QRModuleMatrix QRBuildSymbol(const std::vector<uint8_t>& message, int version, int level, int* mask) {
    std::array<QRModuleMatrix, 8> candidates;
    std::array<int, 8> penalties{};
    for (int m = 0; m < 8; ++m) {
        candidates[static_cast<std::size_t>(m)] = QRBuildCandidate(message, version, level, m);
        penalties[static_cast<std::size_t>(m)] = QRScoreMask(candidates[static_cast<std::size_t>(m)]);
    }
    // With a version or level out of range the eight candidates are empty and score 0, so the ties
    // run on to mask 7. The empty matrix is the sign of failure, not *mask.
    const int chosen = QRChooseMask(penalties);
    if (mask != nullptr)
        *mask = chosen;
    // An element of a local array would be copied here without the explicit move.
    return std::move(candidates[static_cast<std::size_t>(chosen)]);
}

} // namespace Solvaren

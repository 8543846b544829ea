/*
 * Lays out the fixed parts of a QR symbol in the module grid and reads the format and version
 * information back. SetVersion fixes the size, resizes the grid and places the finder, timing and
 * alignment patterns, then the format and version cells, whose addresses go into four pointer
 * arrays. The format reader collects its bits through those pointers once a sampler has filled the
 * grid, while the version reader samples the image itself beside a finder. Both match their bits
 * to the nearest table entry. The pointers refer to the current grid, so a layout has to come
 * before a reading.
 */
#include "core/BresenhamLine.h"
#include "core/SaturatingCast.h"
#include "readers/qr/QRInformationCells.h"
#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRMatrix.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <utility>

namespace Solvaren {

namespace {

// The format information's mask (ISO/IEC 18004 7.9.1).
constexpr int kQRFormatMask = 0x5412;

// The entry nearest to the bits and its distance, when no other entry lies as near; index -1 otherwise.
template <class Table> std::pair<int, int> NearestUnique(const Table& table, unsigned bits) {
    int best = -1;
    // Larger than the distance between any two 32-bit values, so the first entry is taken whatever
    // it is.
    int bestDistance = 64;
    bool tie = false;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int d = std::popcount(static_cast<unsigned>(table[i]) ^ bits);
        if (d < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = d;
            // A nearer entry ends a tie among farther ones: distances 3, 3 and 1 set the flag at
            // the second entry, clear it at the third and give index 2.
            tie = false;
        } else if (d == bestDistance) {
            tie = true;
        }
    }
    return {tie ? -1 : best, bestDistance};
}

} // namespace

// Accepts up to three wrong bits. The standard's format words differ in at least 7 places, so a
// word with three errors is 3 away from its own entry and at least 4 from the others. When the
// nearest entry is farther off or not unique, the raw bits go out with distance 15.
bool QRMatrix::DecodeFormatBits(int bits, int* code, int* distance) {
    const auto bits15 = static_cast<unsigned>(bits) & 0x7FFF;
    for (const std::uint16_t entry : QRFormatTable) {
        if (entry == bits15) {
            *code = bits;
            *distance = 0;
            return true;
        }
    }
    const auto [index, d] = NearestUnique(QRFormatTable, bits15);
    if (index >= 0 && d < 4) {
        *code = QRFormatTable[static_cast<std::size_t>(index)];
        *distance = d;
        return true;
    }
    *code = bits;
    *distance = 15;
    return false;
}

// Entry 0 stands for version 7, the first that carries version information, so index 5 gives
// version 12. A tie or more than three differing bits give -1.
int QRMatrix::DecodeVersionBits(int bits) {
    const auto bits18 = static_cast<unsigned>(bits) & 0x3FFFF;
    const auto [index, d] = NearestUnique(QRVersionTable, bits18);
    // An exact match has distance 0, which no other code shares.
    return index >= 0 && d <= 3 ? 7 + index : -1;
}

bool QRMatrix::ReadFormatCopy(const std::array<QRModule*, 15>& cells, int* level, int* maskOut, bool reversed,
                              int* distance) {
    int bits = 0;
    for (int k = 0; k < 15; ++k) {
        const QRModule* cell = cells[static_cast<std::size_t>(k)];
        // A cell that was not laid out counts as dark.
        const bool set = cell == nullptr || cell->value != 0;
        if (set) {
            // In a mirrored symbol the bits run the other way: cell 0 of copy A at row 0, column 8
            // then holds what belongs at row 8, column 0, which is cell 14.
            bits |= 1 << (reversed ? 14 - k : k);
        }
    }
    int code = 0;
    if (!DecodeFormatBits(bits, &code, distance)) {
        return false;
    }
    // After unmasking, bits 14 and 13 are the level and bits 12 to 10 the mask number; the lower
    // ten are check bits. A code equal to the mask itself gives level 0 and mask 0.
    const int c = code ^ kQRFormatMask;
    *level = eccLevel = (c >> 13) & 3;
    *maskOut = mask = (c >> 10) & 7;
    return true;
}

bool QRMatrix::ReadFormatCopyA(int* level, int* maskOut, bool reversed, int* distance) {
    return ReadFormatCopy(formatCellsA, level, maskOut, reversed, distance);
}

bool QRMatrix::ReadFormatCopyB(int* level, int* maskOut, bool reversed, int* distance) {
    return ReadFormatCopy(formatCellsB, level, maskOut, reversed, distance);
}

// Reads both copies in both directions and takes the reading with the fewest corrected bits.
// Readings 0 and 1 are copies A and B as they stand, 2 and 3 the same copies reversed. The
// comparison is strict, so on equal distances the earlier one wins: distances 1, 2, 1 and 3 choose
// reading 0 and leave the grid unturned.
bool QRMatrix::ReadFormat(int* level, int* maskOut) {
    struct Reading {
        bool ok = false;
        int level = 0;
        int mask = 0;
        int distance = 15;
    };
    std::array<Reading, 4> readings;
    for (std::size_t n = 0; n < readings.size(); ++n) {
        Reading& r = readings[n];
        const bool reversed = n >= 2;
        r.ok = n % 2 == 0 ? ReadFormatCopyA(&r.level, &r.mask, reversed, &r.distance)
                          : ReadFormatCopyB(&r.level, &r.mask, reversed, &r.distance);
        if (!r.ok) {
            r.distance = 15;
        }
    }
    int chosen = -1;
    for (std::size_t n = 0; n < readings.size(); ++n) {
        if (readings[n].ok &&
            (chosen < 0 || readings[n].distance < readings[static_cast<std::size_t>(chosen)].distance)) {
            chosen = static_cast<int>(n);
        }
    }
    if (chosen < 0) {
        return false;
    }
    // A reversed reading means the symbol was sampled mirrored. Swapping the top-right and
    // bottom-left corners keeps the corners in step with the transposed grid; the other two lie on
    // the diagonal and stay.
    if (chosen >= 2) {
        std::swap(corners[1], corners[3]);
        TransposeModules();
    }
    // Each successful copy above overwrote eccLevel and mask, so the chosen reading has to be
    // written back over the last one.
    const Reading& r = readings[static_cast<std::size_t>(chosen)];
    *level = eccLevel = r.level;
    *maskOut = mask = r.mask;
    return true;
}

bool QRMatrix::TransposeModules() {
    if (rows != columns || rows < 1 || rows > kMaximumSize) {
        return false;
    }
    for (int i = 0; i < rows; ++i) {
        // Starts right of the diagonal so that each pair is swapped once; a second swap would undo
        // the first.
        for (int j = i + 1; j < columns; ++j) {
            std::swap(modules[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                      modules[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)]);
        }
    }
    return true;
}

// Samples one 6 x 3 version block. It steps along the finder edge that faces the block, one module
// centre at a time, and from each centre walks away from the finder towards the top-left one. The
// result also goes into the version member, -1 on failure, so a caller that needs its earlier
// estimate must keep a copy.
int QRMatrix::ReadVersionBlock(const tagBITMAP& image, const QRPositionLocator& finder, IntPoint edgeEnd,
                               IntPoint towards, double across, double along, std::array<QRModule*, 18>& cells) {
    std::vector<IntPoint> edge;
    BresenhamLine::GetLinePoints(finder.corners[0], edgeEnd, &edge);
    IntPoint direction;
    direction.SetDirectionBetween(finder.corners[0], towards);
    const int count = TruncToInt(8 * along);
    // A module size far below a pixel (or not a number) leaves no point to read: the copy is unreadable.
    if (count < 0) {
        version = -1;
        return -1;
    }
    int bits = 0;
    std::vector<IntPoint> points;
    for (int i = 0; i < 6; ++i) {
        // The centre of module i along the edge, rounded and held within it: with 4 pixels a
        // module these are pixels 2, 6, 10, 14, 18 and 22.
        const int at = std::clamp(TruncToInt((i + 0.5) * across + 0.5), 0, static_cast<int>(edge.size()) - 1);
        BresenhamLine::GetPointsAlong(edge[static_cast<std::size_t>(at)], direction, count, &points);
        for (int j = 0; j < 3; ++j) {
            // Both copies are placed together: a missing top-right cell means there is no version block.
            const int bit = 3 * i + j;
            // The separator takes the first module beside the finder, so the three bits lie 3.5,
            // 2.5 and 1.5 modules out: with 4 pixels a module, j = 0, 1 and 2 read points 14, 10
            // and 6.
            const int q = TruncToInt((3 - j + 0.5) * along + 0.5);
            if (versionCellsA[static_cast<std::size_t>(bit)] == nullptr || q < 0 ||
                q >= static_cast<int>(points.size())) {
                version = -1;
                return -1;
            }
            const bool ink = BitmapIsInkAt(image, points[static_cast<std::size_t>(q)]);
            cells[static_cast<std::size_t>(bit)]->value = ink ? 1 : 0;
            bits |= (ink ? 1 : 0) << bit;
        }
    }
    version = DecodeVersionBits(bits);
    return version >= 7 ? version : -1;
}

// The block lies left of this finder, so the walk starts on its left edge: module heights space
// the six steps and module widths the three samples. The bottom-left copy is the same with the two
// exchanged.
int QRMatrix::ReadVersionInfoTopRight(const tagBITMAP& image) {
    const QRPositionLocator& tr = locators[1];
    return ReadVersionBlock(image, tr, tr.corners[3], locators[0].corners[0], tr.moduleHeight, tr.moduleWidth,
                            versionCellsA);
}

int QRMatrix::ReadVersionInfoBottomLeft(const tagBITMAP& image) {
    const QRPositionLocator& bl = locators[2];
    if (versionCellsB[0] == nullptr) {
        version = -1;
        return -1;
    }
    return ReadVersionBlock(image, bl, bl.corners[1], locators[0].corners[0], bl.moduleWidth, bl.moduleHeight,
                            versionCellsB);
}

// The second copy is read when the first cannot be decoded, and the version member then holds the
// second result.
int QRMatrix::ReadVersionInformation(const tagBITMAP& image) {
    const int topRight = ReadVersionInfoTopRight(image);
    return topRight >= 7 ? topRight : ReadVersionInfoBottomLeft(image);
}

void QRMatrix::ClearAreaPointers() {
    formatCellsA.fill(nullptr);
    formatCellsB.fill(nullptr);
    versionCellsA.fill(nullptr);
    versionCellsB.fill(nullptr);
}

bool QRMatrix::SetVersion(int newVersion, int newEccLevel) {
    // Bad arguments are turned away before anything changes, so the previous layout stays usable.
    if (newVersion < 1 || newVersion > 40 ||
        !((newEccLevel >= 0 && newEccLevel <= 3) || newEccLevel == kUnknownLevel)) {
        return false;
    }
    version = newVersion;
    eccLevel = newEccLevel;
    rows = columns = QRVersionRecords[static_cast<std::size_t>(version - 1)][1];
    // The pointers refer to cells of the old grid and are dropped before it is resized. Below
    // version 7 the version pointers stay null, which the version readers take as having no block.
    ClearAreaPointers();
    modules.Resize(rows);
    PlaceFunctionPatterns();
    PlaceFormatAndVersionAreas();
    return true;
}

bool QRMatrix::PlaceFunctionPatterns() {
    if (version < 1 || version > 40) {
        return false;
    }
    PlaceFinderPattern(0, 0);
    PlaceFinderPattern(0, columns - 7);
    PlaceFinderPattern(rows - 7, 0);
    if (rows > 14) {
        // The timing strip takes in the separators at both ends: in a 21-module symbol it covers 7
        // to 13, and both ends are odd and therefore light, as the separators are.
        for (int c = 7; c <= columns - 8; ++c) {
            modules[6][static_cast<std::size_t>(c)].Set(c % 2 == 0 ? 1 : 0, -1, 255, kQRFunction);
        }
        for (int r = 7; r <= rows - 8; ++r) {
            modules[static_cast<std::size_t>(r)][6].Set(r % 2 == 0 ? 1 : 0, -1, 255, kQRFunction);
        }
    }
    PlaceAlignmentPatterns();
    return true;
}

bool QRMatrix::PlaceFinderPattern(int row, int column) {
    if (row < 0 || column < 0 || row >= rows || column >= columns) {
        return false;
    }
    // The finder and the light separator around it, as far as they lie inside the symbol: for the three finder
    // places these are exactly the strips between each finder and the rest of the symbol.
    for (int i = -1; i <= 7; ++i) {
        for (int j = -1; j <= 7; ++j) {
            const int r = row + i;
            const int c = column + j;
            if (r < 0 || c < 0 || r >= rows || c >= columns) {
                continue;
            }
            const bool inside = i >= 0 && i <= 6 && j >= 0 && j <= 6;
            const bool dark =
                inside && (i == 0 || i == 6 || j == 0 || j == 6 || (i >= 2 && i <= 4 && j >= 2 && j <= 4));
            modules[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].Set(dark ? 1 : 0, -1, 255, kQRFunction);
        }
    }
    return true;
}

bool QRMatrix::PlaceAlignmentPatterns() {
    if (version < 1 || version > 40) {
        return false;
    }
    const auto& entry = QRAlignmentTable[static_cast<std::size_t>(version - 1)];
    int placed = 0;
    // Centres start at index 2 and end at the first negative value or the end of the entry; every
    // pair of them is a possible pattern.
    for (std::size_t a = 2; a < entry.size() && entry[a] >= 0; ++a) {
        for (std::size_t b = 2; b < entry.size() && entry[b] >= 0; ++b) {
            // With centres 6, 22 and 38 in a 45-module symbol, the pairs (6, 6), (6, 38) and (38,
            // 6) fall on finders, which leaves six patterns.
            const int pr = entry[a];
            const int pc = entry[b];
            // Patterns that would overlap a finder are left out.
            const bool free = pc < 10 ? (pr > 9 && pr < rows - 9) : (pc < columns - 9 || pr > 9);
            if (!free) {
                continue;
            }
            for (int i = -2; i <= 2; ++i) {
                for (int j = -2; j <= 2; ++j) {
                    const bool dark = std::abs(i) == 2 || std::abs(j) == 2 || (i == 0 && j == 0);
                    modules[static_cast<std::size_t>(pr + i)][static_cast<std::size_t>(pc + j)].Set(dark ? 1 : 0, -1,
                                                                                                    255, kQRFunction);
                }
            }
            ++placed;
        }
    }
    // Entry 1 holds the expected number of patterns; a mismatch is reported, but what was placed
    // stays.
    return placed == entry[1];
}

bool QRMatrix::PlaceFormatAndVersionAreas() {
    if (rows < 21 || rows > kMaximumSize || columns < 21 || columns > kMaximumSize) {
        return false;
    }
    const auto at = [this](QRCell cell) -> QRModule& {
        return modules[static_cast<std::size_t>(cell.row)][static_cast<std::size_t>(cell.column)];
    };
    for (int k = 0; k < 15; ++k) {
        QRModule& a = at(QRFormatCellA(k));
        // The second argument tells the copies apart, 0 for A and 1 for B, and the third is the
        // bit number. The value stays 0 until a sampler fills it.
        a.Set(0, 0, static_cast<uint8_t>(k), kQRFormat);
        formatCellsA[static_cast<std::size_t>(k)] = &a;
        QRModule& b = at(QRFormatCellB(k, rows, columns));
        b.Set(0, 1, static_cast<uint8_t>(k), kQRFormat);
        formatCellsB[static_cast<std::size_t>(k)] = &b;
    }
    // The fixed dark module belongs to neither copy: the column part of copy B starts one row
    // below it, at k = 8.
    at({rows - 8, 8}).Set(1, -1, 255, kQRFunction);
    if (version >= 7) {
        for (int k = 0; k < 18; ++k) {
            // The two blocks mirror each other across the diagonal: in a 45-module symbol bit 4
            // lies at row 1, column 35 and at row 35, column 1.
            QRModule& a = at(QRVersionCellA(k, columns));
            a.Set(0, 0, static_cast<uint8_t>(k), kQRVersion);
            versionCellsA[static_cast<std::size_t>(k)] = &a;
            QRModule& b = at(QRVersionCellB(k, rows));
            b.Set(0, 1, static_cast<uint8_t>(k), kQRVersion);
            versionCellsB[static_cast<std::size_t>(k)] = &b;
        }
    }
    return true;
}

} // namespace Solvaren

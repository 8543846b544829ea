#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace Solvaren {

// Minimum run lengths in pixels that the cell readers try in turn: a colour change along a line counts only after
// that many pixels of the new colour.
inline constexpr std::array<int, 2> MinRunLengths = {1, 2};

// Element kinds of a row.
inline constexpr int kMicroPDF417DataColumn = 0;
inline constexpr int kMicroPDF417LeftRap = 1;
inline constexpr int kMicroPDF417RightRap = 2;
inline constexpr int kMicroPDF417CentreRap = 3;

// The elements of one row from left to right for 1, 2, 3 and 4 data columns.
extern const std::array<std::vector<int>, 4> MicroPDF417ColumnLayouts;

struct MicroPDF417Layout {
    std::vector<int> elementKinds;
    int leftRapIndex = -1;
    int centreRapIndex = -1;
    int rightRapIndex = -1;
    int dataColumnIndex[4] = {-1, -1, -1, -1};
    int dataColumnCount = 0;
};

void BuildMicroPDF417LayoutTable(std::vector<MicroPDF417Layout>& out);
// One entry per sequence of MicroPDF417ColumnLayouts, in the same order.
extern const std::vector<MicroPDF417Layout> MicroPDF417LayoutTable;

// One record of the variant table; column kind 34 serves both 3 and 4 data columns, -1 marks no centre column and
// no 4-column count.
struct MicroPDF417VariantRecord {
    int leftFirst;
    int centreFirst;
    int rightFirst;
    int columnKind;
    int rows;
    int clusterOffset;
    int dataCodewords;
    int dataCodewords4;
};
extern const std::array<MicroPDF417VariantRecord, 24> MicroPDF417VariantTable;

// A symbol variant. Last addresses are first + rows - 1 and may exceed 52 (addresses wrap after 52).
struct MicroPDF417Variant {
    int leftFirst = 0;
    int leftLast = 0;
    int centreFirst = 0;
    int centreLast = 0;
    int rightFirst = 0;
    int rightLast = 0;
    int dataColumns = 0;
    int rows = 0;
    int clusterOffset = 0;
    int dataCodewords = 0;

    void Init(const MicroPDF417VariantRecord& record);
    // The row addresses one row showed in its left, centre and right RAP cells, -1 for each not seen.
    bool MatchesRowAddresses(int left, int centre, int right) const;
};

// Keyed by (data columns, rows).
using MicroPDF417VariantKey = std::pair<int, int>;
void BuildMicroPDF417VariantMap(std::map<MicroPDF417VariantKey, MicroPDF417Variant>& out);
extern const std::map<MicroPDF417VariantKey, MicroPDF417Variant> MicroPDF417VariantMap;

// A RAP lookup: a key of five hexadecimal digits 2..6 (sums of adjacent element widths, the first sum most
// significant) to the pattern number 1..104 (53..104 are the centre patterns of addresses 1..52).
class MicroPDF417RapMap {
public:
    static constexpr int kSize = 5 * 5 * 5 * 5 * 5;
    // The pattern number, or 0 when the key names no pattern.
    int Find(int32_t key) const noexcept;

    std::array<uint8_t, kSize> values{};
};
inline constexpr int kMicroPDF417RapPatternCount = 104;
// [0]: keys in the pattern's own order; [1]: the same patterns with the digits reversed, for patterns measured from
// their far end.
extern const std::array<MicroPDF417RapMap, 2> MicroPDF417RapMaps;

struct MicroPDF417EdgePair {
    int32_t key;
    int32_t value;
};
inline constexpr int kMicroPDF417EdgeTableSize = 2787;
// The symbol characters of the three clusters by their six edge-to-edge distances, sorted by key.
extern const std::array<MicroPDF417EdgePair, kMicroPDF417EdgeTableSize> MicroPDF417EdgeTable;
// The codeword with that edge key, or 929.
int32_t FindMicroPDF417CodewordByEdges(int32_t key) noexcept;

} // namespace Solvaren

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct BarList;
struct ScanPath;

// The widths and width limits that one parallel scan line of ReadSingleBarcode left behind. Owns its buffers.
struct ScanLineResult {
    int16_t LineElementCount = 0;
    // 1 when the line was walked against the reading order.
    int16_t LineSide = 0;
    std::vector<uint16_t> LineWidths;
    std::vector<std::vector<uint16_t>> LineWidthVectors;
    int16_t LineMaxSpace = 0;
    int16_t LineMaxBar = 0;
    // The narrow peak, then the class thresholds that exist, else 0.
    std::array<int16_t, 4> LineSpaceLevels{};
    std::array<int16_t, 4> LineBarLevels{};
};

// The scan lines tried for one barcode; lives for one ReadSingleBarcode call, used by one thread.
struct ScanLineResults {
    // Entries in use.
    uint16_t Count = 0;
    uint32_t WorkValue = 0;
    std::vector<ScanLineResult> Entries;

    // An empty record with lines + 1 entries made in advance.
    void Setup(uint16_t lines);
    // Gives back every entry's buffers and the entries.
    void Release();
};

// The class digits of a group's averaged widths and how each average lies against its class width: 1 below,
// 3 above, 6 equal (the hint codes of the width decoder).
struct GroupWidthText {
    uint16_t GroupElementCount = 0;
    std::string ClassDigits;
    std::string DeviationCodes;
};

// The lines of one group: equal element count and side. Points into a ScanLineResults that outlives it.
using ScanLineGroup = std::vector<const ScanLineResult*>;

// Records the line's widths and levels in the next entry; side 1 when the line ran against the reading order.
// A full record takes nothing more.
void AppendScanLineResult(const ScanPath& path, const BarList& bars, ScanLineResults& results, int side,
                          std::size_t capacity);

// Groups the recorded lines by element count and side around the most frequent count, votes each group's
// widths among its median levels and classifies its average widths. Returns 0.
int GroupScanLineResults(ScanPath& path, const ScanLineResults& results, std::vector<BarList>& lists,
                         std::vector<GroupWidthText>& texts);

// Class digits and deviation codes of the group's average widths, by the bar and the space module.
void ClassifyGroupWidths(const ScanLineGroup& group, GroupWidthText& text);

// One vector per line of the group, each with the first line's element count of widths.
void CollectGroupWidths(std::vector<std::vector<uint16_t>>& out, const ScanPath& path, const ScanLineGroup& group);
// One vector with the list's counted widths.
void CollectBarListWidths(std::vector<std::vector<uint16_t>>& out, const ScanPath& path, const BarList& bars);

// Gives back the group outputs and empties both vectors.
void ClearGroupResults(std::vector<BarList>& lists, std::vector<GroupWidthText>& texts);

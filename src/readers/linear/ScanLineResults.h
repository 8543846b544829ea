#pragma once

#include <array>
#include <cstdint>
#include <vector>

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

    // Gives back every entry's buffers and the entries.
    void Release();
};

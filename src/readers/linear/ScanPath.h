#pragma once

#include "core/IntPoint.h"
#include "readers/linear/BarList.h"
#include "readers/linear/DirectionChain.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct ScanParameters;
struct tagBITMAP;

// The state of one barcode search of the trace reader: where the scan runs, what it found, how the elements
// are classified and the texts built from them. Owned by the reading loop (renewed after each barcode); owns
// its BarLists and buffers. Used by one thread.
struct ScanPath {
    // Indices into DirectionChains.
    static constexpr std::size_t kForwardChain = 0;
    static constexpr std::size_t kReverseChain = 1;
    static constexpr std::size_t kFirstSideChain = 2;
    static constexpr std::size_t kSecondSideChain = 3;

    // Image byte and bit mask of the scan start pixel; null when the start lies outside the image.
    uint8_t* ScanByte = nullptr;
    uint8_t ScanBit = 0;
    // First and last point of the element sequence on the current scan line.
    IntPoint BarsStart;
    IntPoint BarsEnd;
    // The first edge point DetCoord found.
    IntPoint EdgeStart;
    // Where the next scan line starts; kept across the paths of one ReadBarCode run.
    IntPoint ScanPosition;
    // Anchors of the parallel scan lines; Flags bit 0 chooses which one the line stepping moves.
    IntPoint EdgeFrom;
    IntPoint EdgeTo;
    IntPoint SavedEdgeFrom;
    IntPoint SavedEdgeTo;
    int16_t LineStep = 0;
    // P1..P4 of the barcode as found; the second set is the one written when BarBitValue is 1.
    std::array<IntPoint, 4> Corners{};
    std::array<IntPoint, 4> AltCorners{};
    // Extent across the bars over which parallel lines are spread.
    uint16_t LineSpan = 0;
    // max(|dx|, |dy|) between BarsStart and BarsEnd, saturated.
    uint16_t BarsLength = 0;
    // |P1P2| x |P1P4| of the normalised corners.
    double CornerProduct = 0;
    double AltCornerProduct = 0;
    uint16_t ElementEstimate = 0;
    // Type bit of what was read; 0 when nothing was decoded.
    uint64_t TypeBit = 0;
    std::array<char, 40> Name{};
    // Bit 0: the elements of the current line run in reading order.
    uint16_t Flags = 0;
    // 0..3: which side of the bars the edge tracing followed.
    uint16_t EdgeSide = 0;
    // Raw bit value of a bar pixel in every walk.
    uint16_t BarBitValue = 0;
    // Bar pattern of a Patch code.
    std::vector<char> PatchText;
    uint16_t BarTypeCount = 0;
    uint16_t BarClassCount = 0;
    uint16_t SpaceClassCount = 0;
    uint16_t MaxSpaceWidth = 0;
    uint16_t MaxBarWidth = 0;
    // Upper width limits of classes 1, 2 and 3 (0xFFFF: no limit).
    std::array<uint16_t, 3> BarThresholds{};
    std::array<uint16_t, 3> SpaceThresholds{};
    // Percent applied to the confidence of decoded results.
    uint16_t ConfidenceFactor = 100;
    // Across the bars, its reverse, and along the bars on the first and the second side.
    std::array<DirectionChain, 4> DirectionChains{};
    float BarCount = 0;
    float SpaceCount = 0;
    float BarWidthSum = 0;
    float SpaceWidthSum = 0;
    // Longest acceptable space and bar (DetBarTypes), and the floors under them set by the detector that
    // found the bars.
    uint16_t SpaceWidthLimit = 0;
    uint16_t BarWidthLimit = 0;
    uint16_t SpaceLimitFloor = 0;
    uint16_t BarLimitFloor = 0;
    // 1: add 180 degrees to AngleDegrees once a barcode is decoded.
    int16_t Reverse180 = 0;
    // Scan direction 0..3, the index of the directional detector.
    uint32_t Direction = 0;
    double AngleDegrees = 0;
    double AngleRadians = 0;
    std::vector<std::unique_ptr<BarList>> BarLists;
    // The current width text: the element capacity plus its terminator.
    std::vector<char> WidthText;

    ScanPath() = default;
    ScanPath(const ScanPath&) = delete;
    ScanPath& operator=(const ScanPath&) = delete;
    ScanPath(ScanPath&&) = default;
    ScanPath& operator=(ScanPath&&) = default;
    // Every field, so that a comparison of two states misses none; ScanByte and the BarLists compare by address.
    bool operator==(const ScanPath&) const = default;

    // Every field 0, null or empty; ConfidenceFactor 100.
    void Init();
    // Gives back the buffers and the BarLists.
    void Release();
    // Buffers, the scan start at the area's top-left corner, fresh values and BarListCount BarLists reset to
    // the element capacity. The start cursor is made only for a non-empty area whose corner lies inside the image.
    void PrepareScan(const tagBITMAP& image, const ScanParameters& params);

    // The Code 128 edge-to-edge reading of one bar list into this path's text buffer: the thresholds do not enter
    // it, so the texts one classification builds from its list take it once.
    struct EdgeToEdgeReading {
        bool read = false;
        bool decoded = false;
        std::string text;
    };
    // The width text of the list: the Code 128 edge-to-edge reading when the mask asks for Code 128 and the
    // list holds per-line widths, else one class digit per element from the thresholds. With a reading, the
    // edge-to-edge reading is taken from it once it holds one (the list and the buffer's size unchanged since).
    void BuildWidthText(const BarList& bars, uint64_t typeMask, EdgeToEdgeReading* reading = nullptr);
    // Rotates the corner set into the reading order and writes it to both sets, with CornerProduct.
    void NormaliseCorners();
    // The reverse chain from the forward chain.
    void MirrorDirectionCodes();
    // The width text of start pattern 103 + startIndex, symbolCount - 2 values read from every second byte of
    // symbols from offset, and the stop. An empty text when a start or a value is no Code 128 symbol, the
    // bytes run short or the text would not fit.
    void BuildCode128Text(int startIndex, int symbolCount, std::span<const uint8_t> symbols, int offset);
    // The bars of the width text as a Patch pattern ('0' narrow, '1' wide), cut after four bars; returns the
    // number of wide bars.
    int PatchBarPattern();
    long WidthTextLength() const noexcept;
    // Copies the text (cut to the buffer) unless it is the buffer itself.
    void SetWidthText(const char* text);
    // The corner set the walks write: AltCorners when BarBitValue is 1.
    std::array<IntPoint, 4>& ActiveCorners() noexcept { return BarBitValue != 0 ? AltCorners : Corners; }
    const std::array<IntPoint, 4>& ActiveCorners() const noexcept { return BarBitValue != 0 ? AltCorners : Corners; }
};

#pragma once

#include <cstddef>
#include <cstdint>

struct ReaderSettings;
struct tagBITMAP;

// Constants and the clipped search area of one ReadBarCode call; made on the caller's stack and handed to
// every step of the trace reader. Not shared between threads.
struct ScanParameters {
    // Search area in pixels, bounds inclusive (ClipToImage).
    int64_t Left = 0;
    int64_t Top = 0;
    int64_t Right = 0;
    int64_t Bottom = 0;
    // Largest run-width difference in pixels between matching scan lines of the directional detectors.
    uint16_t WidthTolerance = 2;
    uint16_t ScanDistance = 5;
    // Agreeing lines the directional detectors need before they call SetSkewAngle.
    uint16_t MinSkewLines = 4;
    // BarList records per ScanPath.
    uint16_t BarListCount = 10;
    // ReadSingleBarcode spaces its parallel lines LineSpan / (LineStepDivisor + 1) apart.
    uint16_t LineStepDivisor = 30;
    // Elements per BarList and bytes of a ScanPath's WidthText (plus its terminator); half of it for PatchText.
    int64_t BarListCapacity = 1000;
    // Elements DetBarTypes collects before a too-long run may end the bars.
    uint16_t MinElementCount = 12;
    // 1: bars are the pixels whose raw bit is 1; 2: those whose bit is 0. Set from the view by ClipToImage.
    uint16_t ColourCode = 2;
    // Pixels by which the detectors' second scan line may start before the first.
    int32_t LowestOffset = -15;
    // Distance between the parallel lines of one detector candidate: always 2 x ScanDistance.
    int32_t ScanStep = 10;

    ScanParameters() noexcept { SetScanDistance(5); }

    // Only the low 16 bits of distance count; 0 stores 1, above 10 stores 10. Returns 0.
    int SetScanDistance(int64_t distance) noexcept;
    // 9001 for a null out, else 0 with ScanDistance stored.
    int GetScanDistance(uint64_t* out) const noexcept;

    // Copies the settings' area and clips it into the image less a one-pixel border (an all-zero area is the
    // whole image less that border), and takes the bar colour from the view's polarity. False when no pixel
    // is left: an image narrower or lower than 3 pixels, or an area that ends before it starts.
    bool ClipToImage(const tagBITMAP& image, const ReaderSettings& settings) noexcept;

    // BarListCapacity as an element count: element counts are 16-bit, so it is kept within 0..65535.
    std::size_t ElementCapacity() const noexcept;
};

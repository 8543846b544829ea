#include "readers/linear/BarList.h"

#include "readers/linear/ScanParameters.h"

#include <algorithm>

void BarList::Init() {
    *this = BarList();
}

void BarList::Reset(const ScanParameters& params) {
    const std::size_t capacity = params.ElementCapacity();
    Capacity = static_cast<int64_t>(capacity);
    Widths.assign(capacity, 0);
    MinSpace = 0xFFFF;
    MaxSpace = 0;
    MinBar = 0xFFFF;
    MaxBar = 0;
    LineState.Value = 0;
    Length = 0;
    Extent = 0;
    Cursor = 0;
    Reversed = 0;
    ElementCount = 0;
    Start = IntPoint();
    End = IntPoint();
    LineNumber = 0;
    MaxLength = 0;
    LastColour = 0;
    Valid = 0;
    SpaceWidthHistogram.clear();
    BarWidthHistogram.clear();
}

void BarList::Clear() {
    Widths.clear();
    EdgeVectors.clear();
    SpaceWidthHistogram.clear();
    BarWidthHistogram.clear();
}

void BarList::Destroy() {
    Clear();
    std::vector<uint16_t>().swap(Widths);
    std::vector<std::vector<uint16_t>>().swap(EdgeVectors);
    std::vector<uint16_t>().swap(SpaceWidthHistogram);
    std::vector<uint16_t>().swap(BarWidthHistogram);
    std::string().swap(HintText);
}

void BarList::UpdateExtremes() {
    MinBar = MinSpace = 0xFFFF;
    MaxBar = MaxSpace = 0;
    const std::size_t count = CountedElements();
    for (std::size_t i = 0; i < count; ++i) {
        const uint16_t w = Widths[i];
        if (i % 2 == 0) {
            MinBar = std::min(MinBar, w);
            MaxBar = std::max(MaxBar, w);
        } else {
            MinSpace = std::min(MinSpace, w);
            MaxSpace = std::max(MaxSpace, w);
        }
    }
}

std::size_t BarList::CountedElements() const noexcept {
    return std::min<std::size_t>(ElementCount, Widths.size());
}

void BarList::BuildWidthHistograms() {
    BarWidthHistogram.assign(std::size_t{MaxBar} + 1, 0);
    SpaceWidthHistogram.assign(std::size_t{MaxSpace} + 1, 0);
    const std::size_t count = CountedElements();
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<uint16_t>& h = i % 2 == 0 ? BarWidthHistogram : SpaceWidthHistogram;
        const uint16_t w = Widths[i];
        if (w < h.size() && h[w] < 0xFFFF) {
            ++h[w];
        }
    }
}

void BarList::CopyFrom(const BarList& source) {
    if (&source == this) {
        return;
    }
    *this = BarList();
    Start = source.Start;
    End = source.End;
    HintText = source.HintText;
    LineState = source.LineState;
    Length = source.Length;
    Extent = source.Extent;
    Cursor = source.Cursor;
    StartColour = source.StartColour;
    ElementCount = source.ElementCount;
    Capacity = source.Capacity;
    MinSpace = source.MinSpace;
    MaxSpace = source.MaxSpace;
    MinBar = source.MinBar;
    MaxBar = source.MaxBar;
    Mark = source.Mark;
    Reversed = source.Reversed;
    Widths = source.Widths;
    Busy = source.Busy;
    LineNumber = source.LineNumber;
    MaxLength = source.MaxLength;
    LastColour = source.LastColour;
    Valid = source.Valid;
    BuildWidthHistograms();
}

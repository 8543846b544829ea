/*
 * Keeps the element widths of one scan line together with their extremes and histograms. Bars and
 * spaces share one vector and are told apart by index parity alone. The derived values are not
 * kept up to date by themselves: after the widths change, UpdateExtremes has to run before
 * BuildWidthHistograms, which sizes its bins from the extremes.
 */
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
    // With the minimum at the top of the range and the maximum at 0, the first width measured
    // replaces both. DetBarTypes also recognises a colour without elements by these values.
    MinSpace = 0xFFFF;
    MaxSpace = 0;
    MinBar = 0xFFFF;
    MaxBar = 0;
    // Only Value is cleared here. First, Second, StartColour, Mark, Busy, HintText and the edge
    // vectors keep what they held.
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
    // Clearing a vector keeps its capacity, so each one is then swapped with an empty temporary
    // that frees the storage.
    std::vector<uint16_t>().swap(Widths);
    std::vector<std::vector<uint16_t>>().swap(EdgeVectors);
    std::vector<uint16_t>().swap(SpaceWidthHistogram);
    std::vector<uint16_t>().swap(BarWidthHistogram);
    std::string().swap(HintText);
}

void BarList::UpdateExtremes() {
    // Bars at the even places, spaces at the odd, each in a pass of its own; the extremes are kept in locals, as the
    // 16-bit fields could alias the widths and be stored back at every width.
    const std::size_t count = CountedElements();
    const auto extremes = [this, count](std::size_t first, uint16_t& least, uint16_t& most) {
        uint16_t low = 0xFFFF;
        uint16_t high = 0;
        for (std::size_t i = first; i < count; i += 2) {
            // Widths 3, 2, 6, 1 give bars 3 to 6 and spaces 1 to 2.
            low = std::min(low, Widths[i]);
            high = std::max(high, Widths[i]);
        }
        least = low;
        most = high;
    };
    extremes(0, MinBar, MaxBar);
    extremes(1, MinSpace, MaxSpace);
}

std::size_t BarList::CountedElements() const noexcept {
    // ElementCount may exceed the vector, for example after Clear, which leaves the count alone;
    // the cut keeps the loops inside it.
    return std::min<std::size_t>(ElementCount, Widths.size());
}

void BarList::BuildWidthHistograms() {
    // The extra bin makes the largest width a valid index: MaxBar 6 gives bins 0 to 6.
    BarWidthHistogram.assign(std::size_t{MaxBar} + 1, 0);
    SpaceWidthHistogram.assign(std::size_t{MaxSpace} + 1, 0);
    // Bars at the even places, spaces at the odd: each histogram filled in a pass of its own.
    const std::size_t count = CountedElements();
    const auto fill = [this, count](std::size_t first, std::vector<uint16_t>& histogram) {
        uint16_t* const bins = histogram.data();
        const std::size_t size = histogram.size();
        for (std::size_t i = first; i < count; i += 2) {
            const uint16_t w = Widths[i];
            // A width beyond the bins, possible when the extremes are older than the widths, is
            // skipped, and a full bin stays at 0xFFFF instead of wrapping to 0.
            if (w < size && bins[w] < 0xFFFF) {
                ++bins[w];
            }
        }
    };
    fill(0, BarWidthHistogram);
    fill(1, SpaceWidthHistogram);
}

void BarList::CopyFrom(const BarList& source) {
    // The reset below would wipe the source if it were this same list.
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
    // This comes last because it reads the copied widths, count and extremes.
    BuildWidthHistograms();
}

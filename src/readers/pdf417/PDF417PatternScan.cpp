#include "readers/pdf417/PDF417PatternScan.h"

#include "readers/pdf417/PDF417CodewordTables.h"
#include "readers/pdf417/PDF417LineCuts.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <cstddef>

namespace Solvaren {
namespace {

// How the scan reads lines of one direction: a unit step, the width of one step, and the reading directions of
// patterns found along and against it.
struct LineKind {
    IntPoint step;
    int32_t widthPerPixel;
    int32_t forwardDirection;
    int32_t backwardDirection;
};

constexpr LineKind kHorizontal{{1, 0}, 1, 0, 180};
constexpr LineKind kVertical{{0, 1}, 1, 90, 270};
constexpr LineKind kDownRight{{1, 1}, 2, 45, 225};
constexpr LineKind kUpRight{{1, -1}, 2, 315, 135};

PDF417PatternCandidate CandidateOf(int32_t kind, IntPoint start, IntPoint end, int64_t sum, int32_t direction) {
    const int32_t modules = kind == kPDF417StartValue ? 17 : 18;
    return {start, end, static_cast<double>(sum) / modules, kind, direction};
}

// The candidates of a cut line, read as runs that begin with an ink run (of width 0 when the line starts on
// background): every other window of eight runs from the first on, then against the line from its last ink run on,
// as a symbol turned half a circle shows its patterns in reverse order. Most windows fail on their first width.
void FindPatternsOnLine(const CutRuns& line, const LineKind& kind, std::vector<PDF417PatternCandidate>& out) {
    // Runs are counted from the line's first ink run; a line that starts on background has the empty ink run -1.
    const int64_t pad = line.firstInk ? 0 : 1;
    const int64_t runs = static_cast<int64_t>(line.bounds.size()) - 1;
    if (runs + pad < 8) {
        return;
    }
    const int32_t* b = line.bounds.data();
    const auto pointAt = [&](int64_t i) {
        return IntPoint(static_cast<int>(line.start.x + line.direction.x * i),
                        static_cast<int>(line.start.y + line.direction.y * i));
    };
    const int64_t unit = kind.widthPerPixel;
    // The first-width and pair tests hold for the widths in pixels exactly when they hold for them in units.
    std::array<int64_t, 8> widths{};
    // The empty run's window never passes that test.
    for (int64_t i = pad; i + 8 <= runs; i += 2) {
        const int64_t sum = b[i + 8] - b[i];
        if (!PDF417FirstRunMayOpenPattern(b[i + 1] - b[i], sum) ||
            !PDF417PairMayOpenPattern(b[i + 2] - b[i + 1], b[i + 3] - b[i + 2], sum)) {
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k) {
            widths[k] = (b[i + static_cast<int64_t>(k) + 1] - b[i + static_cast<int64_t>(k)]) * unit;
        }
        const int32_t found = ClassifyPDF417Widths(widths);
        if (found != 0) {
            out.push_back(CandidateOf(found, pointAt(b[i]), pointAt(b[i + 8]), sum * unit, kind.forwardDirection));
        }
    }
    // Runs f, f - 1, .., f - 7 against the line, f an ink run; the last of them may be the empty one.
    const auto bound = [&](int64_t k) -> int64_t { return k < 0 ? 0 : b[k]; };
    for (int64_t f = (runs - 1 + pad) % 2 == 0 ? runs - 1 : runs - 2; f - 7 >= -pad; f -= 2) {
        const int64_t low = bound(f - 7);
        const int64_t sum = b[f + 1] - low;
        if (!PDF417FirstRunMayOpenPattern(b[f + 1] - b[f], sum) ||
            !PDF417PairMayOpenPattern(b[f] - b[f - 1], b[f - 1] - b[f - 2], sum)) {
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k) {
            widths[k] = (bound(f - static_cast<int64_t>(k) + 1) - bound(f - static_cast<int64_t>(k))) * unit;
        }
        const int32_t found = ClassifyPDF417Widths(widths);
        if (found != 0) {
            out.push_back(CandidateOf(found, pointAt(b[f + 1]), pointAt(low), sum * unit, kind.backwardDirection));
        }
    }
}

int64_t AreaRight(const ReaderSettings& area, const tagBITMAP& image) noexcept {
    return std::min<int64_t>(area.Area.right, image.bmWidth);
}
int64_t AreaBottom(const ReaderSettings& area, const tagBITMAP& image) noexcept {
    return std::min<int64_t>(area.Area.bottom, image.bmHeight);
}

// The scan lines' area: the settings' area clipped to the image.
IntRect ScanArea(const ReaderSettings& area, const tagBITMAP& image) noexcept {
    return {std::max(area.Area.left, 0), std::max(area.Area.top, 0), static_cast<int>(AreaRight(area, image)),
            static_cast<int>(AreaBottom(area, image))};
}

// Whether the line from start to the area's edge (right, bottom, or top going up) holds pixels, all in the image:
// the cut then reads exactly those.
bool IsScannable(IntPoint start, const IntPoint& step, const ReaderSettings& area, const tagBITMAP& image) noexcept {
    int64_t pixels = INT64_MAX;
    if (step.x > 0) {
        pixels = std::min(pixels, AreaRight(area, image) - start.x);
    }
    if (step.y > 0) {
        pixels = std::min(pixels, AreaBottom(area, image) - start.y);
    }
    if (step.y < 0) {
        pixels = std::min(pixels, int64_t{start.y} - std::max(area.Area.top, 0));
    }
    if (pixels <= 0 || !BitmapContainsPoint(image, start)) {
        return false;
    }
    const IntPoint last(static_cast<int>(start.x + step.x * (pixels - 1)),
                        static_cast<int>(start.y + step.y * (pixels - 1)));
    return BitmapContainsPoint(image, last);
}

} // namespace

int64_t PDF417RowRunEnd(const tagBITMAP& image, int y, int64_t x, int64_t limit, bool ink) noexcept {
    assert(static_cast<uint64_t>(y) < static_cast<uint64_t>(image.bmHeight) && "row run read outside the image");
    if (x >= limit) {
        return limit;
    }
    const uint8_t* row = image.bmBits + static_cast<int64_t>(y) * image.bmWidthBytes;
    // Bits that equal ink XOR the polarity have the run's colour.
    const bool runBit = ink != ((image.bmType & kBitmapPolarity) != 0);
    return x + CountEqualBits(row, image.bmWidth, x, runBit, limit - x, false);
}

int64_t PDF417LineRunEnd(const tagBITMAP& image, IntPoint start, IntPoint step, int64_t pixels, int64_t i,
                         bool ink) noexcept {
    const UncheckedInk inkAt(image);
    // Pixels as bit offsets into the rows: one addition a step.
    const int64_t rowBits = 8 * static_cast<int64_t>(image.bmWidthBytes);
    int64_t at = (start.y + step.y * i) * rowBits + start.x + step.x * i;
    const int64_t atStep = step.y * rowBits + step.x;
    while (i < pixels && inkAt.AtBitOffset(at) == ink) {
        ++i;
        at += atStep;
    }
    return i;
}

int32_t ClassifyPDF417StartStop(const PDF417Run* runs) {
    std::array<int64_t, 8> widths{};
    for (std::size_t i = 0; i < 8; ++i) {
        widths[i] = runs[i].width;
    }
    return ClassifyPDF417Widths(widths);
}

int32_t ClassifyPDF417Widths(const std::array<int64_t, 8>& w) {
    const int64_t sum = w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7];
    // Most windows fail one of these, before any of the four full tests.
    if (!PDF417FirstRunMayOpenPattern(w[0], sum) || !PDF417PairMayOpenPattern(w[1], w[2], sum)) {
        return 0;
    }
    // Seven module counts, of the sums of neighbouring widths or of the widths from the second on (the first is left
    // untested).
    const auto matches = [&](const std::array<int, 7>& modules, bool edges) {
        for (std::size_t i = 0; i < 7; ++i) {
            if (!PDF417IsModules(edges ? w[i] + w[i + 1] : w[i + 1], modules[i], sum)) {
                return false;
            }
        }
        return true;
    };
    if (matches({9, 2, 2, 2, 2, 2, 4}, true) || matches({1, 1, 1, 1, 1, 1, 3}, false)) {
        return kPDF417StartValue;
    }
    if (matches({8, 2, 4, 4, 2, 2, 3}, true) || matches({1, 1, 3, 1, 1, 1, 2}, false)) {
        return kPDF417StopValue;
    }
    return 0;
}

double PDF417PatternModuleWidth(const PDF417Run* runs, int32_t count, int32_t modules) {
    if (count <= 0) {
        return 0;
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        sum += runs[i].width;
    }
    return static_cast<double>(sum) / modules;
}

void ScanPDF417StartStopPatterns(const ReaderSettings& area, const tagBITMAP& image,
                                 std::vector<PDF417PatternCandidate>& out, int32_t startOffset, int32_t lineStep,
                                 int32_t angle) {
    // A step that does not advance would never finish the area.
    if (lineStep <= 0) {
        return;
    }
    const int64_t left = std::max(area.Area.left, 0);
    const int64_t top = std::max(area.Area.top, 0);
    const int64_t right = AreaRight(area, image);
    const int64_t bottom = AreaBottom(area, image);
    // Lines before the image's first row or column hold no pixel; the loops begin at the first line that may.
    auto first = [&](int64_t begin) {
        return begin >= 0 ? begin : begin + (-begin + lineStep - 1) / lineStep * lineStep;
    };
    std::vector<IntPoint> starts;
    auto rows = [&] {
        for (int64_t y = first(top + startOffset); y < bottom; y += lineStep) {
            starts.emplace_back(static_cast<int>(left), static_cast<int>(y));
        }
    };
    auto columns = [&](int64_t y) {
        for (int64_t x = first(left + startOffset); x < right; x += lineStep) {
            starts.emplace_back(static_cast<int>(x), static_cast<int>(y));
        }
    };
    const LineKind* kind = nullptr;
    switch (angle) {
    case 0:
        kind = &kHorizontal;
        rows();
        break;
    case 45:
        kind = &kDownRight;
        rows();
        columns(top);
        break;
    case 90:
        kind = &kVertical;
        columns(top);
        break;
    case 315:
        kind = &kUpRight;
        rows();
        columns(bottom - 1);
        break;
    default:
        return;
    }
    std::erase_if(starts, [&](const IntPoint& start) { return !IsScannable(start, kind->step, area, image); });
    // Lines of one kind side by side are cut together, each as it would be alone.
    StripCutter strip;
    std::vector<int32_t> room;
    CutLinesInOrder(image, kind->step, ScanArea(area, image), starts, strip, room,
                    [&](const CutRuns& line) { FindPatternsOnLine(line, *kind, out); });
}

} // namespace Solvaren

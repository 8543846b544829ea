#include "readers/pdf417/PDF417PatternScan.h"

#include "readers/pdf417/PDF417CodewordTables.h"

#include <algorithm>

namespace Solvaren {
namespace {

// Counts x as n modules of a 17-module window of width sum: x * 17 / sum in [n - 0.5, n + 0.5).
bool IsModules(int64_t x, int n, int64_t sum) noexcept {
    return 34 * x >= (2 * n - 1) * sum && 34 * x < (2 * n + 1) * sum;
}

// The pixels of one scan line: a start, a unit step, a pixel count and the width of one step.
struct ScanLine {
    IntPoint start;
    IntPoint step;
    int64_t pixels;
    int32_t widthPerPixel;
    int32_t forwardDirection;
    int32_t backwardDirection;
};

IntPoint PixelAt(const ScanLine& line, int64_t i) noexcept {
    return {static_cast<int>(line.start.x + line.step.x * i), static_cast<int>(line.start.y + line.step.y * i)};
}

int64_t RowRunEnd(const tagBITMAP& image, const ScanLine& line, int64_t i, int64_t limit, bool ink) noexcept {
    return PDF417RowRunEnd(image, line.start.y, line.start.x + i, line.start.x + limit, ink) - line.start.x;
}

int64_t RunEnd(const tagBITMAP& image, const ScanLine& line, int64_t i, bool ink) noexcept {
    if (line.step == IntPoint(1, 0)) {
        return RowRunEnd(image, line, i, line.pixels, ink);
    }
    return PDF417LineRunEnd(image, line.start, line.step, line.pixels, i, ink);
}

// The runs of the line, an ink run first (of width 0 when the line starts on background); each run's end is the
// first pixel after it.
std::vector<PDF417Run> RecordRuns(const tagBITMAP& image, const ScanLine& line) {
    std::vector<PDF417Run> runs;
    int64_t i = 0;
    bool ink = true;
    do {
        const int64_t end = RunEnd(image, line, i, ink);
        runs.push_back(
            {PixelAt(line, i), static_cast<int32_t>((end - i) * line.widthPerPixel), PixelAt(line, end), ink ? 1 : 0});
        i = end;
        ink = !ink;
    } while (i < line.pixels);
    return runs;
}

PDF417PatternCandidate CandidateOf(const PDF417Run* window, int32_t kind, IntPoint start, IntPoint end,
                                   int32_t direction) {
    const int32_t modules = kind == kPDF417StartValue ? 17 : 18;
    return {start, end, PDF417PatternModuleWidth(window, 8, modules), kind, direction};
}

void ScanLineRuns(const tagBITMAP& image, const ScanLine& line, std::vector<PDF417PatternCandidate>& out) {
    if (line.pixels <= 0 || !BitmapContainsPoint(image, line.start) ||
        !BitmapContainsPoint(image, PixelAt(line, line.pixels - 1))) {
        return;
    }
    std::vector<PDF417Run> runs = RecordRuns(image, line);
    const auto count = static_cast<int64_t>(runs.size());
    std::vector<PDF417PatternCandidate> found;
    // Every other window of eight runs from first on, whose width sum slides along with it; most windows fail on
    // their first width alone.
    auto windows = [&](int64_t first, auto take) {
        if (count - first < 8) {
            return;
        }
        int64_t sum = 0;
        for (int64_t k = first; k < first + 8; ++k) {
            sum += runs[k].width;
        }
        for (int64_t i = first;; i += 2) {
            if (PDF417FirstRunMayOpenPattern(runs[i].width, sum)) {
                const int32_t kind = ClassifyPDF417StartStop(&runs[i]);
                if (kind != 0) {
                    take(i, kind);
                }
            }
            if (i + 9 >= count) {
                break;
            }
            sum += int64_t{runs[i + 8].width} + runs[i + 9].width - runs[i].width - runs[i + 1].width;
        }
    };
    windows(0, [&](int64_t i, int32_t kind) {
        found.push_back(CandidateOf(&runs[i], kind, runs[i].start, runs[i + 7].end, line.forwardDirection));
    });
    // Against the scan direction: a symbol turned half a circle shows its patterns in reverse order.
    std::reverse(runs.begin(), runs.end());
    windows(runs.front().ink != 0 ? 0 : 1, [&](int64_t i, int32_t kind) {
        found.push_back(CandidateOf(&runs[i], kind, runs[i].end, runs[i + 7].start, line.backwardDirection));
    });
    out.insert(out.end(), found.begin(), found.end());
}

int64_t AreaRight(const ReaderSettings& area, const tagBITMAP& image) noexcept {
    return std::min<int64_t>(area.Area.right, image.bmWidth);
}
int64_t AreaBottom(const ReaderSettings& area, const tagBITMAP& image) noexcept {
    return std::min<int64_t>(area.Area.bottom, image.bmHeight);
}

} // namespace

int64_t PDF417RowRunEnd(const tagBITMAP& image, int y, int64_t x, int64_t limit, bool ink) noexcept {
    const uint8_t* row = image.bmBits + static_cast<int64_t>(y) * image.bmWidthBytes;
    const bool polarity = (image.bmType & kBitmapPolarity) != 0;
    // Bits that equal this value have the run's colour.
    const bool runBit = ink != polarity;
    while (x < limit) {
        uint8_t other = runBit ? static_cast<uint8_t>(~row[x >> 3]) : row[x >> 3];
        other &= static_cast<uint8_t>(0xFF >> (x & 7));
        if (other == 0) {
            x += 8 - (x & 7);
            continue;
        }
        return std::min(limit, x - (x & 7) + BitTables::kFirstSetBit[other]);
    }
    return limit;
}

int64_t PDF417LineRunEnd(const tagBITMAP& image, IntPoint start, IntPoint step, int64_t pixels, int64_t i,
                         bool ink) noexcept {
    // Bits that equal this value have the run's colour.
    const bool runBit = ink != ((image.bmType & kBitmapPolarity) != 0);
    const auto stride = static_cast<int64_t>(image.bmWidthBytes);
    int64_t x = start.x + step.x * i;
    int64_t row = (start.y + step.y * i) * stride;
    const int64_t rowStep = step.y * stride;
    while (i < pixels && ((image.bmBits[row + (x >> 3)] & (0x80 >> (x & 7))) != 0) == runBit) {
        ++i;
        x += step.x;
        row += rowStep;
    }
    return i;
}

int32_t ClassifyPDF417StartStop(const PDF417Run* runs) {
    int64_t w[8];
    int64_t sum = 0;
    for (int i = 0; i < 8; ++i) {
        w[i] = runs[i].width;
        sum += w[i];
    }
    if (!PDF417FirstRunMayOpenPattern(w[0], sum)) {
        return 0;
    }
    auto edges = [&](std::initializer_list<int> modules) {
        int i = 0;
        for (int n : modules) {
            if (!IsModules(w[i] + w[i + 1], n, sum)) {
                return false;
            }
            ++i;
        }
        return true;
    };
    // Widths from the second on; the first is left untested.
    auto widths = [&](std::initializer_list<int> modules) {
        int i = 1;
        for (int n : modules) {
            if (!IsModules(w[i], n, sum)) {
                return false;
            }
            ++i;
        }
        return true;
    };
    if (edges({9, 2, 2, 2, 2, 2, 4}) || widths({1, 1, 1, 1, 1, 1, 3})) {
        return kPDF417StartValue;
    }
    if (edges({8, 2, 4, 4, 2, 2, 3}) || widths({1, 1, 3, 1, 1, 1, 2})) {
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

void ScanPDF417LineHorizontal(IntPoint start, const ReaderSettings& area, const tagBITMAP& image,
                              std::vector<PDF417PatternCandidate>& out) {
    ScanLineRuns(image, {start, {1, 0}, AreaRight(area, image) - start.x, 1, 0, 180}, out);
}

void ScanPDF417LineVertical(IntPoint start, const ReaderSettings& area, const tagBITMAP& image,
                            std::vector<PDF417PatternCandidate>& out) {
    ScanLineRuns(image, {start, {0, 1}, AreaBottom(area, image) - start.y, 1, 90, 270}, out);
}

void ScanPDF417LineDownRight(IntPoint start, const ReaderSettings& area, const tagBITMAP& image,
                             std::vector<PDF417PatternCandidate>& out) {
    const int64_t pixels = std::min(AreaBottom(area, image) - start.y, AreaRight(area, image) - start.x);
    ScanLineRuns(image, {start, {1, 1}, pixels, 2, 45, 225}, out);
}

void ScanPDF417LineUpRight(IntPoint start, const ReaderSettings& area, const tagBITMAP& image,
                           std::vector<PDF417PatternCandidate>& out) {
    const int64_t pixels = std::min(int64_t{start.y} - std::max(area.Area.top, 0), AreaRight(area, image) - start.x);
    ScanLineRuns(image, {start, {1, -1}, pixels, 2, 315, 135}, out);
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
    auto rows = [&](auto scan) {
        for (int64_t y = first(top + startOffset); y < bottom; y += lineStep) {
            scan(IntPoint(static_cast<int>(left), static_cast<int>(y)));
        }
    };
    auto columns = [&](int64_t y, auto scan) {
        for (int64_t x = first(left + startOffset); x < right; x += lineStep) {
            scan(IntPoint(static_cast<int>(x), static_cast<int>(y)));
        }
    };
    auto horizontal = [&](IntPoint p) { ScanPDF417LineHorizontal(p, area, image, out); };
    auto vertical = [&](IntPoint p) { ScanPDF417LineVertical(p, area, image, out); };
    auto downRight = [&](IntPoint p) { ScanPDF417LineDownRight(p, area, image, out); };
    auto upRight = [&](IntPoint p) { ScanPDF417LineUpRight(p, area, image, out); };
    switch (angle) {
    case 0:
        rows(horizontal);
        break;
    case 45:
        rows(downRight);
        columns(top, downRight);
        break;
    case 90:
        columns(top, vertical);
        break;
    case 315:
        rows(upRight);
        columns(bottom - 1, upRight);
        break;
    default:
        break;
    }
}

} // namespace Solvaren

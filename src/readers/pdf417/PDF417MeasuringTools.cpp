/*
 * Finds where PDF417 start and stop patterns lie and how they are tilted, working directly on
 * image pixels. The two edge matchers share MatchPatternEdges, which stretches a module template
 * to the measured width and slides it along successive lines, from outside the pattern inwards,
 * until one agrees well enough at the top and one at the bottom. The column direction and the stop
 * pattern along a row are found by trial codeword reads instead. Nothing is kept between calls,
 * and line lengths are checked against the image before buffers are allocated.
 */
#include "readers/pdf417/PDF417MeasuringTools.h"

#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/pdf417/PDF417CodewordTables.h"
#include "readers/pdf417/PDF417Codewords.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace Solvaren {
namespace {

// The longest line that fits an image: no walk inside it takes more steps.
int64_t LongestLine(const tagBITMAP& image) noexcept {
    return int64_t{image.bmWidth} + image.bmHeight;
}

// A line that matched: the position of the template's first ink pixel, its distance from the
// line's start, and the percentage of agreeing pixels. An offset of -1 means that no line matched.
struct EdgeMatch {
    IntPoint point;
    int offset = -1;
    int score = 0;
};

// The first of count lines from first, stepping by step along the columns, whose best template offset scores above
// 66.
EdgeMatch MatchRows(const tagBITMAP& image, IntPoint first, int count, int step, IntPoint rowDirection,
                    IntPoint columnDirection, const std::vector<uint8_t>& pattern, int firstInk, int lineLength) {
    for (int n = 0; n < count; ++n) {
        const IntPoint line = PDF417MovedAlong(first, columnDirection, static_cast<double>(n) * step);
        int score = 0;
        const int offset = MatchTemplateAlongLine(image, line, lineLength, rowDirection, pattern.data(),
                                                  static_cast<int>(pattern.size()), &score);
        // The first line good enough ends the search, even if a later one would score higher,
        // because the outermost match marks the pattern's edge. Scores are rounded down, so
        // exactly two thirds agreeing gives 66 and is refused.
        if (offset >= 0 && score > 66) {
            return {PDF417MovedAlong(line, rowDirection, offset + firstInk), offset + firstInk, score};
        }
    }
    return {};
}

int MatchPatternEdges(const tagBITMAP& image, IntPoint start, IntPoint rowDirection, IntPoint columnDirection,
                      int* score, double height, double margin, double moduleWidth, IntPoint* top, IntPoint* bottom,
                      const uint8_t* modules, int moduleCount, bool startPattern) {
    *score = 0;
    // The slack lets the pattern begin up to about seven modules after the line's start. For 17
    // modules of 2.5 pixels, 43 template pixels and 18 of slack make a line of 61.
    const int pixels = TruncToInt(std::ceil(moduleCount * moduleWidth));
    const int slack = TruncToInt(std::ceil(7 * moduleWidth));
    const int64_t lineLength = int64_t{pixels} + slack;
    // A template that cannot fit the image is refused before anything is allocated.
    if (pixels <= 0 || slack < 0 || lineLength > LongestLine(image)) {
        // Only score has been written at this point; top and bottom keep the caller's values.
        return -1;
    }
    const std::vector<uint8_t> pattern =
        StretchPDF417Template({modules, static_cast<std::size_t>(moduleCount)}, pixels);
    // The stretched template always ends in 0, so the loop finds an ink pixel. Its index is added
    // to the match offset, so that the reported point lies on the pattern's ink and not on any
    // background the template begins with.
    int firstInk = 0;
    for (int i = 0; i < pixels; ++i) {
        if (pattern[i] == 0) {
            firstInk = i;
            break;
        }
    }
    // No more rows than the image spans: further ones lie outside it.
    const int64_t rowLimit = LongestLine(image);
    // A third of the height for the start pattern, a quarter for the stop pattern.
    const int topRowsWanted = startPattern ? TruncToInt(height / 3) : TruncToInt(height * 0.25);
    const int topRows = static_cast<int>(std::min<int64_t>(topRowsWanted, rowLimit));
    const int bottomRows = static_cast<int>(std::min<int64_t>(TruncToInt(height * 0.25), rowLimit));

    IntPoint topLine = start;
    // Starts as far above the pattern as the margin allows and halves the distance until the point
    // is inside the image: a margin of 10 tries 9, 4, 2 and 1. If none fits, the search begins at
    // start itself.
    for (int m = TruncToInt(margin - 0.5); m > 0; m /= 2) {
        const IntPoint p = PDF417MovedAlong(start, columnDirection, -m);
        if (BitmapContainsPoint(image, p)) {
            topLine = p;
            break;
        }
    }
    EdgeMatch topMatch = MatchRows(image, topLine, topRows, 1, rowDirection, columnDirection, pattern, firstInk,
                                   static_cast<int>(lineLength));
    if (topMatch.offset < 0) {
        topMatch.point = start;
    }

    IntPoint bottomLine = PDF417MovedAlong(start, columnDirection, height + 0.5);
    // The same below the expected bottom, trying 10, 5, 2 and 1 for a margin of 10; the rows are
    // then searched upwards. If none fits, the first lines may lie outside the image, where
    // MatchTemplateAlongLine refuses them and the search moves on.
    for (int m = TruncToInt(margin + 0.5); m > 0; m /= 2) {
        const IntPoint p = PDF417MovedAlong(start, columnDirection, m + height);
        if (BitmapContainsPoint(image, p)) {
            bottomLine = p;
            break;
        }
    }
    EdgeMatch bottomMatch = MatchRows(image, bottomLine, bottomRows, -1, rowDirection, columnDirection, pattern,
                                      firstInk, static_cast<int>(lineLength));
    if (bottomMatch.offset < 0) {
        bottomMatch.point = PDF417MovedAlong(start, columnDirection, height + 0.5);
    }

    *top = topMatch.point;
    *bottom = bottomMatch.point;
    *score = (topMatch.score + bottomMatch.score) / 2;
    // One failed side fails the whole match, although top and bottom then hold estimates and score
    // is half of the side that did match.
    if (topMatch.offset < 0 || bottomMatch.offset < 0) {
        return -1;
    }
    // Both offsets are non-negative here, so the shift halves and rounds down: 5 and 8 give 6.
    return (topMatch.offset + bottomMatch.offset) >> 1;
}

} // namespace

std::vector<uint8_t> StretchPDF417Template(std::span<const uint8_t> modules, int pixels) {
    std::vector<uint8_t> stretched(static_cast<std::size_t>(std::max(pixels, 0)));
    for (int i = 0; i < pixels; ++i) {
        // Multiplying before dividing spreads the rounding over the whole template: 3 modules on 7
        // pixels get 3, 2 and 2 pixels. modules must not be empty when pixels is positive.
        stretched[i] = modules[modules.size() * i / pixels];
    }
    if (!stretched.empty()) {
        stretched.back() = 0;
    }
    return stretched;
}

bool IsInkLine(const tagBITMAP& image, IntPoint a, IntPoint b) {
    // A point saturated far outside (an intersection of near-parallel lines) would mean a walk of billions of pixels.
    if (!BitmapContainsPoint(image, a) || !BitmapContainsPoint(image, b) || a == b) {
        return false;
    }
    const IntPoint difference = b - a;
    const int steps = std::max(std::abs(difference.x), std::abs(difference.y));
    DdaWalk walk(a, difference);
    int gap = 0;
    for (int i = 0; i < steps; ++i) {
        walk.Step();
        if (BitmapIsInkAt(image, walk.Current())) {
            gap = 0;
        } else if (++gap > 3) {
            return false;
        }
    }
    return true;
}

// A codeword is 17 modules wide; the limits allow one module either way, plus half a pixel. A
// module of 3 pixels gives 47 to 54.
void PDF417CodewordLengthLimits(double moduleWidth, int* minLength, int* maxLength) {
    *minLength = TruncToInt(16 * moduleWidth - 0.5);
    *maxLength = TruncToInt(18 * moduleWidth + 0.5);
}

bool FindPDF417ColumnDirection(const tagBITMAP& image, IntPoint start, IntPoint end, IntPoint* columnDirection) {
    IntPoint scan;
    scan.SetDirectionBetween(start, end);
    if (!scan.IsNonZero()) {
        return false;
    }
    // Turns of about 90, 63, 45, 27, 14, 7 and 4 degrees to both sides, the steepest (longest baseline) first.
    IntPoint trial{0, 64};
    // After the first right-angle turn, x stays 16 while y halves from 32 to 1; the next halving
    // gives 0 and ends the loop.
    while (trial.y > 0) {
        for (int sign : {1, -1}) {
            const IntPoint turn{trial.x, trial.y * sign};
            IntPoint along;
            CombineDirections(&along, scan, turn);
            IntPoint p = start;
            int32_t confidence = 0;
            const int32_t entry = ReadPDF417CodewordForward(image, p, along, 999, &confidence, 0, nullptr);
            // The start pattern, read along a tilted line from the same start, ends at p. If ink
            // joins p to end, both lie on the same edge across the rows, and the line between them
            // is the column direction.
            if (PDF417EntryValue(entry) == kPDF417StartValue && IsInkLine(image, end, p)) {
                columnDirection->SetDirectionBetween(end, p);
                // Turns to the other side put p on the opposite side of end; negating makes both
                // sides give the same sense.
                if (sign < 0) {
                    columnDirection->Negate();
                }
                return true;
            }
        }
        trial = {16, trial.y / 2};
    }
    return false;
}

// On success found is 0 for a stop pattern, with position half a module into its first bar, or 1
// for a quiet zone, with position half a module before it. On failure neither is changed.
bool FindStopPatternAlongRow(const tagBITMAP& image, IntPoint* position, IntPoint direction, int* found,
                             double moduleWidth) {
    int minLength = 0;
    int maxLength = 0;
    PDF417CodewordLengthLimits(moduleWidth, &minLength, &maxLength);
    const int steps = direction.StepsForDistance(6.5 * moduleWidth);
    const IntPoint start = *position;
    auto inside = [&](const IntPoint& p) { return p.x > 0 && p.x < image.bmWidth && p.y > 0 && p.y < image.bmHeight; };
    // A zero direction would never leave the start.
    if (!direction.IsNonZero() || !inside(start)) {
        return false;
    }
    // Run lengths that mark the stop pattern's first bar (6.5 modules less a pixel) and a quiet zone (twice that).
    const int64_t barRun = int64_t{steps} - 1;
    const int64_t quietRun = 2 * barRun;
    DdaWalk walk(start, direction);
    const UncheckedInk inkAt(image);
    IntPoint runStart = start;
    bool runInk = BitmapIsInkAt(image, start);
    int64_t runLength = 1;
    while (true) {
        // Equality tests each run just once, as it reaches the length: with steps = 20, ink at its
        // 19th pixel and background at its 38th. A bar whose read fails does not end the walk.
        if (runInk && runLength == barRun) {
            // A bar at least 6.5 modules wide, as the stop pattern's first bar.
            IntPoint p = runStart;
            int32_t confidence = 0;
            const int32_t entry =
                ReadPDF417CodewordForward(image, p, direction, maxLength, &confidence, minLength, nullptr);
            if (PDF417EntryValue(entry) == kPDF417StopValue) {
                *position = PDF417MovedAlong(runStart, direction, 0.5 * moduleWidth);
                *found = 0;
                return true;
            }
        } else if (!runInk && runLength == quietRun) {
            *position = PDF417MovedAlong(runStart, direction, -0.5 * moduleWidth);
            *found = 1;
            return true;
        }
        walk.Step();
        // The walk ends a step after leaving the image, so its point stays within the int range.
        const IntPoint p = walk.CurrentInRange();
        // The same bounds as inside, with row 0 and column 0 counted as outside; they must hold
        // before the unchecked ink read below.
        if (p.x < 1 || p.x >= image.bmWidth || p.y < 1 || p.y >= image.bmHeight) {
            return false;
        }
        const bool ink = inkAt(p);
        if (ink == runInk) {
            ++runLength;
        } else {
            runInk = ink;
            runStart = p;
            runLength = 1;
        }
    }
}

int MatchTemplateAlongLine(const tagBITMAP& image, IntPoint start, int length, IntPoint direction,
                           const uint8_t* templatePixels, int templateLength, int* score) {
    *score = 0;
    // Lengths are checked before the line buffer is allocated: no line in the image is longer than its sides.
    if (!BitmapContainsPoint(image, start) || templateLength <= 0 || length < templateLength ||
        length > LongestLine(image)) {
        return -1;
    }
    std::vector<uint8_t> line(static_cast<std::size_t>(length));
    // A line that leaves the image comes back short and is refused whole, so the comparison never
    // runs over unread pixels.
    if (BitmapReadLine(image, start, direction, length, line.data()) < length) {
        return -1;
    }
    int bestOffset = -1;
    int bestCount = -1;
    for (int k = 0; k < length - templateLength; ++k) {
        int count = 0;
        for (int i = 0; i < templateLength; ++i) {
            count += templatePixels[i] == line[k + i];
        }
        // On equal counts the offset nearest the line's start stays. If 30 of 43 template pixels
        // agree, the score is 69.
        if (count > bestCount) {
            bestCount = count;
            bestOffset = k;
        }
    }
    if (bestOffset < 0) {
        return -1;
    }
    *score = bestCount * 100 / templateLength;
    return bestOffset;
}

// start must lie a little before the pattern, within the slack: LocatePDF417FromStopPattern places
// it four modules ahead of the expected left edge.
int MatchStartPatternEdges(const tagBITMAP& image, IntPoint start, IntPoint rowDirection, IntPoint columnDirection,
                           int* score, double height, double margin, double moduleWidth, IntPoint* top,
                           IntPoint* bottom) {
    return MatchPatternEdges(image, start, rowDirection, columnDirection, score, height, margin, moduleWidth, top,
                             bottom, PDF417StartTemplate.data(), static_cast<int>(PDF417StartTemplate.size()), true);
}

// Differs from the start pattern in its template and in searching a quarter of the height from the
// top, not a third. PatternMeasure::Measure starts it one module before the pattern.
int MatchStopPatternEdges(const tagBITMAP& image, IntPoint start, IntPoint rowDirection, IntPoint columnDirection,
                          int* score, double height, double margin, double moduleWidth, IntPoint* top,
                          IntPoint* bottom) {
    return MatchPatternEdges(image, start, rowDirection, columnDirection, score, height, margin, moduleWidth, top,
                             bottom, PDF417StopTemplate.data(), static_cast<int>(PDF417StopTemplate.size()), false);
}

} // namespace Solvaren

/*
 * Pairs leading and trailing edge lines, has the decoder read each pair, then stretches the edges
 * of the results for as long as the image keeps their bar pattern. ParseEdges runs the steps in a
 * fixed order: link, decode, freeze widths, validate, extend, outline. Extension lays profiles
 * across the edge, and RunProfile turns the pixels under such a line into run lengths in a buffer
 * the caller owns. A line's extended flag outlives the call and keeps the line out of later
 * pairing and stretching.
 */
#include "core/SaturatingCast.h"
#include "readers/bandscan/BarImageable.h"
#include "readers/bandscan/BarReader.h"
#include "readers/bandscan/CodeAbstract.h"
#include "readers/bandscan/ExtentTracker.h"
#include "readers/bandscan/RunTasks.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace dravel {

using Solvaren::ClampToInt;
using Solvaren::TruncToInt;

// Counts both lines as in use until the destructor gives the counts back, so the lines must
// outlive the task. Indexes other than 10, 26 and 29 leave the buffer empty, and Run then passes
// null to DecodeEdgePair.
BarReader::ParseEdgeEdgeTask::ParseEdgeEdgeTask(CodeAbstract& owner, EdgeLine* leadingLine, EdgeLine* trailingLine,
                                                int bufferLength)
    : decoder(owner), leading(leadingLine), trailing(trailingLine) {
    leading->AddRef();
    trailing->AddRef();
    const int index = decoder.GetSymbologyIndex();
    if (index == 10 || index == 26 || index == 29) {
        buffer.assign(static_cast<std::size_t>(std::max(bufferLength, 0)), 0);
    }
}

BarReader::ParseEdgeEdgeTask::~ParseEdgeEdgeTask() {
    leading->Release();
    trailing->Release();
}

int BarReader::ParseEdgeEdgeTask::Run() {
    decoder.DecodeEdgePair(buffer.empty() ? nullptr : buffer.data(), leading, trailing);
    return 0;
}

// Without leading lines, or without trailing lines on an index other than 10, it returns before
// results are validated or extended.
void BarReader::ParseEdges(CodeAbstract& decoder, int pass, int* buffer, int bufferLength) {
    const int index = decoder.GetSymbologyIndex();
    if (decoder.LeadingEdges().empty() || (index != 10 && decoder.TrailingEdges().empty())) {
        return;
    }
    decoder.LinkEdgeLines(pass);
    // A partner pairs only while it is in the trailing list, that is, when it passed this pass's edge reading:
    // a linked line that failed it keeps no character value worth pairing.
    const std::vector<EdgeLine*>& trailingEdges = decoder.TrailingEdges();
    std::vector<std::unique_ptr<ParseEdgeEdgeTask>> tasks;
    for (EdgeLine* leading : decoder.LeadingEdges()) {
        if (leading->IsExtended()) {
            continue;
        }
        for (EdgeLine* trailing : leading->GetLinks()) {
            if (trailing->IsExtended() ||
                std::find(trailingEdges.begin(), trailingEdges.end(), trailing) == trailingEdges.end()) {
                continue;
            }
            if (index == 18 || index == 19) {
                tasks.push_back(std::make_unique<ParseEdgeEdgeTask>(decoder, leading, trailing, bufferLength));
            }
        }
    }
    RunTasks(tasks);
    // Widths are frozen only after the pairs are decoded; from here Width() gives ExtendEdgeLine a
    // fixed value for its profile length and stop limits.
    for (EdgeLine* line : decoder.LeadingEdges()) {
        line->FreezeWidth();
    }
    for (EdgeLine* line : decoder.TrailingEdges()) {
        line->FreezeWidth();
    }
    decoder.ValidateResults();
    for (const auto& record : decoder.Results()) {
        if (record == nullptr) {
            continue;
        }
        // An edge shared by two records is stretched once, since the second call returns on its
        // extended flag. The outline comes after both calls so that it uses the stretched
        // segments.
        ExtendEdgeLine(record->GetStartEdge(), buffer, bufferLength);
        ExtendEdgeLine(record->GetEndEdge(), buffer, bufferLength);
        record->ComputeOutline();
    }
}

void BarReader::ExtendEdgeLine(EdgeLine* line, int* buffer, int capacity) {
    if (line == nullptr || line->IsExtended() || line->GetSegment() == nullptr) {
        return;
    }
    const double s = line->GetSlope();
    const double b = line->GetIntercept();
    const int w = line->Width();
    // Projects the run width onto the normal of the fitted line, so that profiles cross a slanted
    // edge at a right angle. With w = 100 and s = 0.5, g is 80 and f is 40; a leading line at
    // angle 90 is then sampled from (x - 80, y + 40) to (x + 80, y - 40).
    const int g = TruncToInt(w / (1 + s * s));
    const double f = w * s / (1 + s * s);
    const int fi = TruncToInt(f);
    int h = g;
    int k = fi;
    bool alongX = false;
    switch (line->GetAngle()) {
    case 45:
    case 90:
    case 135:
        k = -fi;
        break;
    case 180:
        h = -fi;
        k = g;
        alongX = true;
        break;
    case 225:
    case 270:
    case 315:
        h = -g;
        k = fi;
        break;
    case 360:
        h = fi;
        k = -g;
        alongX = true;
        break;
    default:
        break;
    }
    // Negating both parts swaps the profile's end points, so a trailing line is sampled in the
    // opposite direction.
    if (!line->IsLeadingEdge()) {
        h = -h;
        k = -k;
    }
    const int t = line->GetThreshold();
    const auto profileAt = [&](long long j) {
        const long long across = Solvaren::TruncToInt64(b + static_cast<double>(j) * s);
        const long long x = alongX ? j : across;
        const long long y = alongX ? across : j;
        return RunProfileDropIsolated(ClampToInt(x - h), ClampToInt(y - k), ClampToInt(x + h), ClampToInt(y + k),
                                      buffer, capacity, t, t);
    };
    const LineSegment& segment = *line->GetSegment();
    const int m = TruncToInt(alongX ? segment.GetStartX() : segment.GetStartY());
    const int e = TruncToInt(alongX ? segment.GetEndX() : segment.GetEndY());
    const int compared = std::max(line->GetElementCount() - 3, 0);
    std::vector<double> averages(static_cast<std::size_t>(compared), 0.0);
    int n = 0;
    // This pass stays within the fitted segment and gathers the reference pattern that the walks
    // beyond its ends are compared with.
    for (long long j = m; j <= e; ++j) {
        const int count = profileAt(j);
        if (line->MatchesRunPattern(-1, averages, count, buffer, g)) {
            ++n;
        }
    }
    if (n > 0) {
        for (double& average : averages) {
            average /= n;
        }
    }
    const auto pointAt = [&](long long r) {
        const double across = b + static_cast<double>(r) * s;
        return alongX ? RealPoint{static_cast<double>(r), across} : RealPoint{across, static_cast<double>(r)};
    };
    // Follows the pattern from one end for as long as the profiles keep its shape.
    const auto reach = [&](int from, bool forward) {
        ExtentTracker tracker;
        tracker.Start(from, forward);
        const long long step = forward ? 1 : -1;
        int shortRun = 0;
        for (long long j = from; j > INT_MIN && j < INT_MAX; j += step) {
            const int count = profileAt(j);
            if (line->MatchesRunPattern(n, averages, count, buffer, g)) {
                tracker.Accept(static_cast<int>(j));
            } else if ((j - tracker.Reach()) * step > g / 6) {
                // A mismatch stops the walk only when it lies more than a sixth of g past the
                // reach so far, which bridges small damage: with g = 80, 13 steps are tolerated
                // and the 14th stops.
                break;
            }
            // Profiles with too few runs to compare get a tighter limit: with g = 80, the third in
            // a row ends the walk.
            shortRun = count < line->GetElementCount() - 3 ? shortRun + 1 : 0;
            if (shortRun > g / 30) {
                break;
            }
        }
        return tracker.Reach();
    };
    // Ends move only outward, and a new end is computed from slope and intercept, so the added
    // part stays on the fitted line.
    LineSegment extended = segment;
    const int before = reach(m, false);
    if (before < m) {
        const RealPoint p = pointAt(before);
        extended.SetStartX(p.x);
        extended.SetStartY(p.y);
    }
    const int after = reach(e, true);
    if (after > e) {
        const RealPoint p = pointAt(after);
        extended.SetEndX(p.x);
        extended.SetEndY(p.y);
    }
    line->ReplaceSegment(extended);
    // Set even when neither end moved, so that the walks are not repeated.
    line->SetExtended(true);
}

// Stores the run lengths from the first point to the second, closes them with a 0 and returns
// their number. runs[0] belongs to value 0 and stays 0 when the first pixel has another value. A
// return of 0 means that the profile did not fit the buffer.
int BarReader::RunProfile(int x0, int y0, int x1, int y1, int* runs, int capacity, int startThreshold, int endThreshold,
                          bool dropIsolated) const {
    if (capacity < 2) {
        return 0;
    }
    const long long dx = std::llabs(static_cast<long long>(x1) - x0);
    const long long dy = std::llabs(static_cast<long long>(y1) - y0);
    const bool majorX = dy < dx;
    const long long small = std::min(dx, dy);
    const long long big = std::max(dx, dy);
    const long long sx = x1 >= x0 ? 1 : -1;
    const long long sy = y1 >= y0 ? 1 : -1;
    const long long span = static_cast<long long>(x1) - x0 + y1 - y0;
    long long error = big / 2;
    long long x = x0;
    long long y = y0;
    runs[0] = 0;
    int last = 0;
    // The value of each run, so that a folded run hands the colour back to the one before it.
    std::vector<int> values{0};
    long long lastX = x;
    long long lastY = y;
    bool overflow = false;
    const auto thresholdAt = [&](long long px, long long py) {
        // The threshold slides from start to end: between (0, 0) and (4, 0) with thresholds 100
        // and 50, x = 1 gets 50 + 50 * 3 / 4 = 87. A span of 0, as from (0, 0) to (5, -5), would
        // divide by zero, so the start threshold is kept.
        if (startThreshold == endThreshold || span == 0) {
            return startThreshold;
        }
        return ClampToInt(endThreshold +
                          (static_cast<long long>(startThreshold) - endThreshold) * (x1 + y1 - px - py) / span);
    };
    const auto visit = [&](long long px, long long py) {
        const int t = thresholdAt(px, py);
        const bool inside = px >= 0 && py >= 0 && px < width && py < height;
        const int value = inside ? view->IntensityForThreshold(static_cast<int>(px), static_cast<int>(py), t) : 1;
        if (value == values.back()) {
            ++runs[last];
        } else if (dropIsolated && runs[last] == 1 && last != 0 &&
                   IsIsolated(ClampToInt(lastX), ClampToInt(lastY), t)) {
            // Folds a lone pixel into the run before it: lengths 5 and 1, followed by a pixel of
            // the first value, become 7. The 2 added are the lone pixel and the current one.
            values.pop_back();
            --last;
            runs[last] += 2;
        } else if (last + 2 >= capacity) {
            // A new run needs index last + 1 and the closing 0 needs last + 2, so capacity 4 holds
            // at most three runs.
            overflow = true;
        } else {
            ++last;
            runs[last] = 1;
            values.push_back(value);
        }
        lastX = px;
        lastY = py;
    };
    visit(x, y);
    while (!overflow && (majorX ? x != x1 : y != y1)) {
        if (majorX) {
            x += sx;
        } else {
            y += sy;
        }
        // Before the minor coordinate changes, the pixel at its old value is visited too, so each
        // move alters one coordinate. From (0, 0) to (4, 2) this visits 4 + 2 + 1 = 7 pixels
        // instead of 5.
        if (error - small < 0) {
            visit(x, y);
            if (overflow) {
                break;
            }
            if (majorX) {
                y += sy;
            } else {
                x += sx;
            }
            error += big - small;
        } else {
            error -= small;
        }
        visit(x, y);
    }
    if (overflow) {
        runs[0] = 0;
        return 0;
    }
    runs[last + 1] = 0;
    return last + 1;
}

bool BarReader::IsIsolated(int x, int y, int threshold) const {
    // Border pixels lack some of the eight neighbours and never count as isolated, which also
    // keeps the reads below inside the image.
    if (x < 1 || y < 1 || x >= width - 1 || y >= height - 1) {
        return false;
    }
    const int own = view->IntensityForThreshold(x, y, threshold);
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            if ((ox != 0 || oy != 0) && view->IntensityForThreshold(x + ox, y + oy, threshold) == own) {
                return false;
            }
        }
    }
    return true;
}

} // namespace dravel

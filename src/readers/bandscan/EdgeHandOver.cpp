#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/bandscan/BarImageable.h"
#include "readers/bandscan/BarReader.h"
#include "readers/bandscan/BitonalLines.h"
#include "readers/bandscan/Chomper.h"
#include "readers/bandscan/CodeAbstract.h"
#include "readers/bandscan/CodeRSS14.h"
#include "readers/bandscan/CodeRSSExpanded.h"
#include "readers/bandscan/CodeRSSLimited.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace dravel {

using Solvaren::ClampToInt;
using Solvaren::RoundToInt;

namespace {

bool AlongRows(const EdgeLine& line) {
    return line.GetAngle() == 90 || line.GetAngle() == 270;
}

bool TakesPart(const EdgeLine& line, int angle, int threshold) {
    return line.GetAngle() == angle && line.GetThreshold() == threshold && line.PointCount() > 0;
}

int ScanCoordinate(const Rect& r, bool alongRows) {
    return alongRows ? r.y : r.x;
}

// The 1-bit image a view shows pixel for pixel (0 dark, 255 light, and 255 outside the image) when the view is of the
// reader's size and the image can be read from its bytes; else null.
const tagBITMAP* WholeBitonal(const BitonalSource& source, const BarImageable& view, int width, int height) {
    const bool whole = source.image != nullptr && HasWholeRows(*source.image) && view.Width() == width &&
                       view.Height() == height && source.image->bmWidth == width && source.image->bmHeight == height;
    return whole ? source.image : nullptr;
}

// The dark pixels (ink, or background in the inverted view) among count pixels from (x, y) along the row or down the
// column; pixels outside the image are light. A row is counted 64 pixels a word.
long long DarkPixels(const tagBITMAP& image, bool inverted, long long x, long long y, long long count, bool alongRow) {
    const long long along = alongRow ? x : y;
    const long long across = alongRow ? y : x;
    if (across < 0 || across >= (alongRow ? image.bmHeight : image.bmWidth)) {
        return 0;
    }
    const long long first = std::max(along, 0LL);
    const long long end = std::min(along + count, static_cast<long long>(alongRow ? image.bmWidth : image.bmHeight));
    long long dark = 0;
    if (alongRow) {
        const uint64_t flip = ((image.bmType & kBitmapPolarity) != 0) != inverted ? ~uint64_t{0} : 0;
        for (long long at = first; at < end; at += 64) {
            uint64_t word = BitmapRowBits(image, static_cast<int>(y), at) ^ flip;
            if (end - at < 64) {
                word &= ~(~uint64_t{0} >> (end - at));
            }
            dark += std::popcount(word);
        }
        return dark;
    }
    const UncheckedInk ink(image);
    for (long long at = first; at < end; ++at) {
        dark += ink(x, at) != inverted ? 1 : 0;
    }
    return dark;
}

} // namespace

void BarReader::HandOverEdgeLines(CodeAbstract& decoder, bool leading, int angle, int threshold) {
    BandMap closed = leading ? decoder.GetClosedLeading() : decoder.GetClosedTrailing();
    BandMap open = leading ? decoder.GetOpenLeading() : decoder.GetOpenTrailing();
    if (closed.empty()) {
        return;
    }
    const int last = static_cast<int>(closed.size()) - 1;
    for (int band = 0; band < last; ++band) {
        for (EdgeLine* line : closed[band]) {
            if (TakesPart(*line, angle, threshold)) {
                AdoptEdgeLine(decoder, leading, line);
            }
        }
        // Copied: lines carried over go to the next band's list.
        const std::vector<EdgeLine*> growing = open[band];
        for (EdgeLine* line : growing) {
            if (!TakesPart(*line, angle, threshold)) {
                continue;
            }
            if (decoder.JoinAcrossBands(closed, band, angle, threshold, line->GetPatternCode(), line->Width(), *line)) {
                AdoptEdgeLine(decoder, leading, line);
            } else if (decoder.JoinAcrossBands(open, band, angle, threshold, line->GetPatternCode(), line->Width(),
                                               *line)) {
                line->AddRef();
                open[band + 1].push_back(line);
            } else {
                AdoptEdgeLine(decoder, leading, line);
            }
        }
    }
    for (BandMap* map : {&closed, &open}) {
        for (EdgeLine* line : (*map)[last]) {
            if (TakesPart(*line, angle, threshold)) {
                AdoptEdgeLine(decoder, leading, line);
            }
        }
    }
}

void BarReader::AdoptEdgeLine(CodeAbstract& decoder, bool leading, EdgeLine* line) {
    std::vector<std::unique_ptr<EdgeLine>> pieces = SplitEdgeLine(*line);
    if (pieces.empty()) {
        if (line->Fit()) {
            line->AddRef();
            if (leading) {
                decoder.AddLeadingEdgeLine(line);
            } else {
                decoder.AddTrailingEdgeLine(line);
            }
        }
        return;
    }
    for (auto& piece : pieces) {
        if (!piece->Fit()) {
            continue;
        }
        if (leading) {
            decoder.AddLeadingEdgeLine(std::move(piece));
        } else {
            decoder.AddTrailingEdgeLine(std::move(piece));
        }
    }
}

std::vector<std::unique_ptr<EdgeLine>> BarReader::SplitEdgeLine(EdgeLine& line) {
    std::vector<std::unique_ptr<EdgeLine>> pieces;
    const std::vector<Rect>& points = line.GetPoints();
    const bool alongRows = AlongRows(line);
    const int quarter = line.Width() / 4;
    const auto makePiece = [&](std::size_t from, std::size_t to) {
        auto piece =
            std::make_unique<EdgeLine>(line.GetAngle(), line.GetPatternCode(), points[from], line.IsLeadingEdge(),
                                       line.GetElementCount(), line.GetSpacing(), line.GetThreshold());
        for (std::size_t k = from; k < to; ++k) {
            piece->AddPoint(points[k], true);
        }
        pieces.push_back(std::move(piece));
    };
    bool haveAverage = false;
    long long average = 0;
    std::size_t pos = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Rect& p = points[i - 1];
        const Rect& n = points[i];
        const long long from = ScanCoordinate(p, alongRows);
        const long long to = ScanCoordinate(n, alongRows);
        const long long gap = std::llabs(to - from);
        if (gap <= quarter || gap == 1) {
            continue;
        }
        if (!haveAverage) {
            long long sum = 0;
            for (const Rect& r : points) {
                sum += InkPercent(line, r.x, r.y, alongRows ? r.width : r.height, alongRows);
            }
            average = sum / static_cast<long long>(points.size());
            haveAverage = true;
        }
        const long long direction = to > from ? 1 : -1;
        const int length = alongRows ? static_cast<int>((static_cast<long long>(n.width) + p.width) / 2)
                                     : static_cast<int>((static_cast<long long>(n.height) + p.height) / 2);
        long long sum = 0;
        long long samples = 0;
        for (long long o = from + direction; o != to; o += direction) {
            if (alongRows) {
                const long long x = p.x + (static_cast<long long>(n.x) - p.x) * (o - p.y) / (to - from);
                sum += InkPercent(line, ClampToInt(x), ClampToInt(o), length, true);
            } else {
                const long long y = p.y + (static_cast<long long>(n.y) - p.y) * (o - p.x) / (to - from);
                sum += InkPercent(line, ClampToInt(o), ClampToInt(y), length, false);
            }
            ++samples;
        }
        const long long gapAverage = sum / samples;
        if (gapAverage < 2 * average / 3) {
            makePiece(pos, i);
            pos = i;
        }
    }
    if (!pieces.empty()) {
        makePiece(pos, points.size());
    }
    return pieces;
}

int BarReader::InkPercent(const EdgeLine& line, int x, int y, int length, bool alongRow) const {
    if (length <= 0) {
        return 0;
    }
    // Each pixel adds its intensity, 0 or 255 in a 1-bit view.
    const BitonalSource source = view->Bitonal();
    if (const tagBITMAP* image = WholeBitonal(source, *view, width, height)) {
        const long long sum = 255 * (length - DarkPixels(*image, source.inverted, x, y, length, alongRow));
        return ClampToInt((length - sum) * 100 / length);
    }
    const int t = line.GetThreshold();
    long long sum = 0;
    for (int k = 0; k < length; ++k) {
        const long long px = alongRow ? static_cast<long long>(x) + k : x;
        const long long py = alongRow ? y : static_cast<long long>(y) + k;
        sum += view->IntensityForThreshold(ClampToInt(px), ClampToInt(py), t);
    }
    return ClampToInt((length - sum) * 100 / length);
}

namespace {

// Keeps the lines that pass the check, each holding a new reference; the old list's references are released.
template <class Check> void KeepPassing(std::vector<EdgeLine*>& list, Check check) {
    std::vector<EdgeLine*> kept;
    for (EdgeLine* line : list) {
        if (check(*line)) {
            line->AddRef();
            kept.push_back(line);
        }
    }
    for (EdgeLine* line : list) {
        line->Release();
    }
    list = std::move(kept);
}

struct MovedSegment {
    RealPoint start;
    RealPoint end;
    RealPoint startFoot;
    RealPoint endFoot;
};

// The segment's ends moved by the line's width along the scan axis, into the symbol for a leading line, and
// the feet of the moved ends on the segment's line.
bool MoveAcross(const EdgeLine& line, bool leading, MovedSegment& moved) {
    const LineSegment* segment = line.GetSegment();
    if (segment == nullptr) {
        return false;
    }
    const double s = leading ? line.Width() : -line.Width();
    double dx = 0;
    double dy = 0;
    switch (line.GetAngle()) {
    case 90:
        dx = s;
        break;
    case 270:
        dx = -s;
        break;
    case 180:
        dy = s;
        break;
    case 360:
        dy = -s;
        break;
    default:
        return false;
    }
    moved.start = {segment->GetStartX() + dx, segment->GetStartY() + dy};
    moved.end = {segment->GetEndX() + dx, segment->GetEndY() + dy};
    moved.startFoot = segment->ProjectPoint(moved.start);
    moved.endFoot = segment->ProjectPoint(moved.end);
    return true;
}

// The segment moved across by the same offsets as its moved ends lie from their feet.
std::pair<RealPoint, RealPoint> OtherSide(const EdgeLine& line, const MovedSegment& moved) {
    const RealPoint& s = line.GetSegment()->GetStart();
    const RealPoint& e = line.GetSegment()->GetEnd();
    return {{s.x + (moved.start.x - moved.startFoot.x), s.y + (moved.start.y - moved.startFoot.y)},
            {e.x + (moved.end.x - moved.endFoot.x), e.y + (moved.end.y - moved.endFoot.y)}};
}

} // namespace

void BarReader::CheckDataBarEdges(CodeAbstract& decoder) {
    KeepPassing(decoder.LeadingEdges(), [&](EdgeLine& line) { return CheckDataBarEdge(decoder, line, true); });
    KeepPassing(decoder.TrailingEdges(), [&](EdgeLine& line) { return CheckDataBarEdge(decoder, line, false); });
}

void BarReader::CheckLimitedEdges(CodeAbstract& decoder) {
    KeepPassing(decoder.LeadingEdges(), [&](EdgeLine& line) { return CheckLimitedEdge(decoder, line, true); });
    KeepPassing(decoder.TrailingEdges(), [&](EdgeLine& line) { return CheckLimitedEdge(decoder, line, false); });
}

bool BarReader::CheckDataBarEdge(CodeAbstract& decoder, EdgeLine& line, bool leading) {
    MovedSegment moved;
    if (!MoveAcross(line, leading, moved)) {
        return false;
    }
    const int r1 = ReadDataBarCharacter(decoder, moved.startFoot, moved.endFoot, leading, true, line);
    if (r1 == -1) {
        return false;
    }
    const auto [q1, q2] = OtherSide(line, moved);
    const int r2 = ReadDataBarCharacter(decoder, q1, q2, leading, false, line);
    if (r2 == -1) {
        return false;
    }
    int g = r1 % 100 + r2 % 100;
    if (g > 78) {
        g -= 79;
    }
    line.SetCharacterValue((r1 / 100) * 159700 + (r2 / 100) * 100 + g);
    return true;
}

bool BarReader::CheckLimitedEdge(CodeAbstract& decoder, EdgeLine& line, bool leading) {
    MovedSegment moved;
    if (!MoveAcross(line, leading, moved)) {
        return false;
    }
    const int r = ReadLimitedCharacter(decoder, moved.startFoot, moved.endFoot, leading, line);
    if (r == -1) {
        return false;
    }
    line.SetCharacterValue(r);
    return true;
}

template <class ReadAt>
int BarReader::VoteAlongLine(RealPoint start, RealPoint end, int angle, bool leading, bool firstSide, bool needVotes,
                             ReadAt readAt) const {
    const bool alongRows = angle == 90 || angle == 270;
    int dir = (angle == 90 || angle == 180) ? (leading ? -1 : 1) : (leading ? 1 : -1);
    if (!firstSide) {
        dir = -dir;
    }
    const int from = Solvaren::TruncToInt(alongRows ? start.y : start.x);
    const int to = Solvaren::TruncToInt(alongRows ? end.y : end.x);
    Chomper votes;
    const long long n = std::llabs(static_cast<long long>(to) - from);
    if (n == 0) {
        return -1;
    }
    // The line through the two points, across the scan axis as a function of the position along it.
    const double slope = alongRows ? (end.x - start.x) / (end.y - start.y) : (end.y - start.y) / (end.x - start.x);
    const double intercept = alongRows ? start.x - slope * start.y : start.y - slope * start.x;
    const long long step = to > from ? 1 : -1;
    for (long long m = from; m != to; m += step) {
        const int across = RoundToInt(static_cast<double>(m) * slope + intercept);
        const int position = static_cast<int>(m);
        const int value = alongRows ? readAt(across, dir, position, 0) : readAt(position, 0, across, dir);
        if (value != -1) {
            votes.Add(value);
        }
    }
    const int result = votes.Resolve();
    if (result < 0 || (needVotes && (votes.GetBestCount() < 3 || votes.GetBestCount() < n / 10))) {
        return -1;
    }
    return result;
}

int BarReader::ReadDataBarCharacter(CodeAbstract&, RealPoint start, RealPoint end, bool leading, bool firstSide,
                                    const EdgeLine& line) {
    return VoteAlongLine(start, end, line.GetAngle(), leading, firstSide, true, [&](int x, int dx, int y, int dy) {
        return ReadDataBarCharacterAt(x, dx, y, dy, leading, firstSide, line);
    });
}

int BarReader::ReadLimitedCharacter(CodeAbstract&, RealPoint start, RealPoint end, bool leading, const EdgeLine& line) {
    return VoteAlongLine(start, end, line.GetAngle(), leading, true, true, [&](int x, int dx, int y, int dy) {
        return ReadLimitedCharacterAt(x, dx, y, dy, leading, line);
    });
}

namespace {

// The walk of MeasureRuns, a run at a time: runs(x, y, back, dark, cap) counts the pixels from (x, y) on, stepping
// back against (dx, dy) when back is set, whose darkness is dark, at most cap of them.
template <class Runs>
bool MeasureRunsWith(Runs runs, int width, int height, int x, int dx, int y, int dy, bool firstDark, int elements,
                     long long maxWalk, long long minWalk, int w, int* widths, bool fillBackward) {
    // A walk that cannot touch the image is not read.
    const long long reach = 2LL * w + 2;
    if (dx != 0) {
        if (y < 0 || y >= height || x < -reach || x > width - 1 + reach) {
            return false;
        }
    } else if (x < 0 || x >= width || y < -reach || y > height - 1 + reach) {
        return false;
    }
    long long px = x;
    long long py = y;
    const long long limit = w / 8;
    if ((runs(px, py, false, true, 1) == 1) != firstDark) {
        // Forward onto the first pixel of the first colour, at most limit + 1 steps.
        const long long steps = runs(px, py, false, !firstDark, limit + 2);
        if (steps > limit + 1) {
            return false;
        }
        px += steps * dx;
        py += steps * dy;
    } else {
        // Back to the start of the run, at most limit steps.
        const long long steps = runs(px - dx, py - dy, true, firstDark, limit + 1);
        if (steps > limit) {
            return false;
        }
        px -= steps * dx;
        py -= steps * dy;
    }
    bool colour = firstDark;
    long long walked = 0;
    for (int index = 0; index < elements; ++index) {
        // One pixel past maxWalk is enough to fail.
        const long long length = runs(px, py, false, colour, maxWalk - walked + 1);
        walked += length;
        if (walked > maxWalk) {
            return false;
        }
        widths[fillBackward ? elements - 1 - index : index] = static_cast<int>(length);
        px += length * dx;
        py += length * dy;
        colour = !colour;
    }
    return walked >= minWalk;
}

// The darkness of the pixels a walk can reach along a row or a column of a 1-bit view's image, a bit a pixel in
// walk order, so that a run is counted a word at a time. Outside the image every pixel is light, as the views show
// it. Rows are cut from the row's words, columns gathered a pixel at a time.
class WalkBits {
public:
    static constexpr long long kMaxPixels = 1024;

    // The count pixels from (x, y) on in steps (dx, dy), one of them 0 and the other +-1; false when there are more
    // than kMaxPixels.
    bool Cut(const tagBITMAP& image, bool inverted, long long x, long long y, int dx, int dy, long long count) {
        if (count <= 0 || count > kMaxPixels) {
            return false;
        }
        m_x = x;
        m_y = y;
        m_dx = dx;
        m_dy = dy;
        // A dark pixel is ink, or background in the inverted view; ink is a set bit unless the polarity is set.
        const bool setIsLight = ((image.bmType & kBitmapPolarity) != 0) != inverted;
        const uint64_t flip = setIsLight ? ~uint64_t{0} : 0;
        const long long words = (count + 63) / 64;
        if (dy == 0) {
            // A row above or below the image is light throughout.
            if (y < 0 || y >= image.bmHeight) {
                std::fill_n(m_bits, words, uint64_t{0});
                return true;
            }
            for (long long k = 0; k < words; ++k) {
                // Walking west, the word is cut ending at the walk's pixel and mirrored.
                const long long first = dx > 0 ? x + 64 * k : x - 64 * k - 63;
                const uint64_t dark =
                    (BitmapRowBits(image, static_cast<int>(y), first) ^ flip) & InsideMask(first, image.bmWidth);
                m_bits[k] = dx > 0 ? dark : BitMirror(dark);
            }
            return true;
        }
        const UncheckedInk ink(image);
        const unsigned darkBit = inverted ? 0 : 1;
        for (long long k = 0; k < words; ++k) {
            uint64_t word = 0;
            for (long long b = 0; b < 64; ++b) {
                const long long py = y + (64 * k + b) * dy;
                const bool dark = ink.Inside(x, py) && ink.Bit(x, py) == darkBit;
                word |= uint64_t{dark} << (63 - b);
            }
            m_bits[k] = word;
        }
        return true;
    }

    // The MeasureRunsWith count over the cut pixels, which must hold every pixel counted.
    long long operator()(long long x, long long y, bool back, bool dark, long long cap) const {
        long long at = m_dy == 0 ? (x - m_x) * m_dx : (y - m_y) * m_dy;
        long long count = 0;
        while (count < cap) {
            assert(at >= 0 && at < 64 * static_cast<long long>(std::size(m_bits)) && "walk outside its cut");
            // Walking back the pixels before at sit below its bit; forward, after it above.
            const uint64_t word = dark ? ~m_bits[at >> 6] : m_bits[at >> 6];
            const int bit = static_cast<int>(at & 63);
            const int held = back ? bit + 1 : 64 - bit;
            const int same = back ? std::countr_zero(word >> (63 - bit)) : std::countl_zero(word << bit);
            if (same < held) {
                count += same;
                break;
            }
            count += held;
            at += back ? -held : held;
        }
        return std::min(count, cap);
    }

private:
    // The bits of pixels first .. first + 63 that lie inside 0 .. width - 1.
    static uint64_t InsideMask(long long first, long long width) {
        const long long from = std::max(0LL, -first);
        const long long to = std::min(63LL, width - 1 - first);
        if (from > to) {
            return 0;
        }
        return (~uint64_t{0} >> from) & (~uint64_t{0} << (63 - to));
    }

    uint64_t m_bits[kMaxPixels / 64] = {};
    long long m_x = 0;
    long long m_y = 0;
    int m_dx = 0;
    int m_dy = 0;
};

} // namespace

bool BarReader::MeasureRuns(int x, int dx, int y, int dy, bool firstDark, int elements, long long maxWalk,
                            long long minWalk, int w, int threshold, int* widths, bool fillBackward) const {
    // A view of 1-bit pixels (0 or 255, and 255 outside the image) is read from its image's bytes: the walks
    // beside every edge line cost most of a DataBar read when each pixel is a call through the view.
    const BitonalSource source = view->Bitonal();
    const bool unitStep = (dy == 0 && (dx == 1 || dx == -1)) || (dx == 0 && (dy == 1 || dy == -1));
    if (WholeBitonal(source, *view, width, height) != nullptr && unitStep && w >= 0 && threshold > 0 &&
        threshold <= 255) {
        // The walk reaches limit + 1 pixels either side of (x, y) to find the first run, and maxWalk + 1 pixels on.
        const long long before = w / 8 + 1;
        WalkBits bits;
        if (maxWalk >= 0 && bits.Cut(*source.image, source.inverted, x - before * dx, y - before * dy, dx, dy,
                                     2 * before + maxWalk + 1)) {
            return MeasureRunsWith(bits, width, height, x, dx, y, dy, firstDark, elements, maxWalk, minWalk, w, widths,
                                   fillBackward);
        }
    }
    const auto runs = [this, threshold, dx, dy](long long ax, long long ay, bool back, bool dark, long long cap) {
        const long long sx = back ? -dx : dx;
        const long long sy = back ? -dy : dy;
        long long count = 0;
        while (count < cap &&
               (view->Intensity(ClampToInt(ax + count * sx), ClampToInt(ay + count * sy)) < threshold) == dark) {
            ++count;
        }
        return count;
    };
    return MeasureRunsWith(runs, width, height, x, dx, y, dy, firstDark, elements, maxWalk, minWalk, w, widths,
                           fillBackward);
}

int BarReader::ReadDataBarCharacterAt(int x, int dx, int y, int dy, bool leading, bool firstSide,
                                      const EdgeLine& line) const {
    const int w = line.Width();
    int widths[8] = {};
    if (!MeasureRuns(x, dx, y, dy, leading, 8, 13LL * w / 10, 7LL * w / 10, w, line.GetThreshold(), widths, true)) {
        return -1;
    }
    const int variant = leading ? (firstSide ? 1 : 2) : (firstSide ? 3 : 4);
    return CodeRSS14::DecodeCharacter(firstSide ? 16 : 15, variant, widths);
}

int BarReader::ReadLimitedCharacterAt(int x, int dx, int y, int dy, bool leading, const EdgeLine& line) const {
    const int w = line.Width();
    int widths[14] = {};
    if (!MeasureRuns(x, dx, y, dy, leading, 14, 7LL * w / 4, 6LL * w / 5, w, line.GetThreshold(), widths, leading)) {
        return -1;
    }
    return CodeRSSLimited::DecodeCharacter(26, leading, widths);
}

int BarReader::ReadExpandedSide(EdgeLine& line, bool leading, bool firstSide) const {
    MovedSegment moved;
    if (!MoveAcross(line, leading, moved)) {
        return -1;
    }
    if (firstSide) {
        return ReadExpandedCharacter(moved.startFoot, moved.endFoot, leading, true, line);
    }
    const auto [q1, q2] = OtherSide(line, moved);
    return ReadExpandedCharacter(q1, q2, leading, false, line);
}

int BarReader::ReadExpandedCharacter(RealPoint start, RealPoint end, bool leading, bool firstSide,
                                     const EdgeLine& line) const {
    // Neighbouring positions mostly measure the same widths: those are decoded once.
    int last[8] = {};
    int lastValue = -1;
    bool held = false;
    // Any winning reading counts: the finder sequence and its check value vouch for the characters.
    return VoteAlongLine(start, end, line.GetAngle(), leading, firstSide, false, [&](int x, int dx, int y, int dy) {
        int widths[8] = {};
        if (!MeasureExpandedAt(x, dx, y, dy, leading, line, widths)) {
            return -1;
        }
        if (!held || !std::equal(widths, widths + 8, last)) {
            std::copy(widths, widths + 8, last);
            lastValue = CodeRSSExpanded::DecodeCharacter(widths);
            held = true;
        }
        return lastValue;
    });
}

bool BarReader::MeasureExpandedAt(int x, int dx, int y, int dy, bool leading, const EdgeLine& line,
                                  int widths[8]) const {
    const int w = line.Width();
    return MeasureRuns(x, dx, y, dy, leading, 8, 2LL * w, 0, w, line.GetThreshold(), widths, true);
}

int BarReader::ReadExpandedCharacterAt(int x, int dx, int y, int dy, bool leading, const EdgeLine& line) const {
    int widths[8] = {};
    return MeasureExpandedAt(x, dx, y, dy, leading, line, widths) ? CodeRSSExpanded::DecodeCharacter(widths) : -1;
}

} // namespace dravel

#include "readers/pdf417/MicroPDF417RapFinder.h"

#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/pdf417/MicroPDF417Elements.h"
#include "readers/pdf417/MicroPDF417LineWalks.h"
#include "readers/pdf417/MicroPDF417Tables.h"
#include "readers/pdf417/PDF417PatternScan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Solvaren {
namespace {

// A step along a diagonal line covers 2 in |dx| + |dy|; lengths there are scaled to pixels.
constexpr double kDiagonal = 0.7071067811865475;
constexpr std::size_t kHitRoom = 20000;
constexpr std::size_t kRunRoom = 256;
constexpr std::size_t kTrackRoom = 128;

IntRect ClipToImage(const IntRect& area, const tagBITMAP& image) {
    return {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, image.bmWidth),
            std::min(area.bottom, image.bmHeight)};
}

bool InsideArea(const IntRect& area, const IntPoint& p) {
    return p.x >= area.left && p.x < area.right && p.y >= area.top && p.y < area.bottom;
}

// Whether a pixel of the line is still within its limit: x < right moving right, y < bottom moving down, y > top
// moving up.
bool WithinLimit(const IntRect& area, const IntPoint& direction, const IntPoint& p) {
    return (direction.x <= 0 || p.x < area.right) && (direction.y <= 0 || p.y < area.bottom) &&
           (direction.y >= 0 || p.y > area.top);
}

// Cuts the line into runs of equal colour; the last run ends at the first position past the limit. The area is
// inside the image and start inside the area, so every pixel read is in the image.
void CutLine(const tagBITMAP& image, const IntPoint& start, const IntPoint& direction, const IntRect& area,
             std::vector<MicroPDF417Run>& runs) {
    runs.clear();
    bool ink = BitmapIsInkAt(image, start);
    if (direction == IntPoint(1, 0)) {
        int64_t x = start.x;
        for (;;) {
            const int64_t end = PDF417RowRunEnd(image, start.y, x, area.right, ink);
            runs.push_back({static_cast<int>(x), start.y, static_cast<int>(end), start.y, ink});
            if (end >= area.right) {
                return;
            }
            x = end;
            ink = !ink;
        }
    }
    MicroPDF417Run run{start.x, start.y, 0, 0, ink};
    IntPoint p = start;
    for (;;) {
        const IntPoint next(p.x + direction.x, p.y + direction.y);
        if (!WithinLimit(area, direction, next)) {
            run.endX = next.x;
            run.endY = next.y;
            runs.push_back(run);
            return;
        }
        if (BitmapIsInkAt(image, next) != ink) {
            run.endX = next.x;
            run.endY = next.y;
            runs.push_back(run);
            ink = !ink;
            run = {next.x, next.y, 0, 0, ink};
        }
        p = next;
    }
}

int64_t RunLength(const MicroPDF417Run& run) {
    return IntPoint(run.startX, run.startY).ManhattanDistance(IntPoint(run.endX, run.endY));
}

// Tries a RAP at every run from the first ink run on: read along the line at ink runs, against it at background
// runs.
void FindRapsOnLine(const std::vector<MicroPDF417Run>& runs, bool diagonal, std::vector<MicroPDF417RapHit>* forward,
                    std::vector<MicroPDF417RapHit>* backward) {
    const std::size_t count = runs.size();
    if (count < 10) {
        return;
    }
    const double factor = diagonal ? kDiagonal : 1.0;
    bool alongLine = true;
    for (std::size_t i = runs[0].ink ? 0 : 1; i + 7 <= count; ++i, alongLine = !alongLine) {
        MicroPDF417Cell cell;
        if (!DecodeMicroPDF417Rap(kMicroPDF417LeftRap, &runs[i], alongLine, &cell)) {
            continue;
        }
        const IntPoint first(runs[i].startX, runs[i].startY);
        const IntPoint last(runs[i + 5].endX, runs[i + 5].endY);
        MicroPDF417RapHit hit;
        hit.moduleWidth = static_cast<double>(first.ManhattanDistance(last)) / 10.0 * factor;
        const double follower = static_cast<double>(RunLength(alongLine ? runs[i + 6] : runs[i - 1])) * factor;
        hit.wideFollower = !(follower > 0.5 * hit.moduleWidth && follower < 1.5 * hit.moduleWidth);
        hit.start = alongLine ? first : last;
        hit.end = alongLine ? last : first;
        hit.rowAddress = cell.value;
        (alongLine ? forward : backward)->push_back(hit);
    }
}

void ScanLine(IntPoint start, const IntRect& area, const tagBITMAP& image, const IntPoint& direction,
              std::vector<MicroPDF417RapHit>* forward, std::vector<MicroPDF417RapHit>* backward) {
    const IntRect clipped = ClipToImage(area, image);
    if (!InsideArea(clipped, start)) {
        return;
    }
    std::vector<MicroPDF417Run> runs;
    runs.reserve(kRunRoom);
    CutLine(image, start, direction, clipped, runs);
    FindRapsOnLine(runs, direction.x != 0 && direction.y != 0, forward, backward);
}

bool IsTrackingAngle(int angle) {
    return angle >= 0 && angle < 360 && angle % 45 == 0;
}

// The index of the scan line through (x, y) at the tracking angle, counted from the angle's first line.
int64_t LineIndex(int angle, int64_t x, int64_t y, const IntRect& area) {
    switch (angle) {
    case 0:
        return y - area.top;
    case 45:
        return int64_t{area.right} + y - x - area.top;
    case 90:
        return int64_t{area.right} - x;
    case 135:
        return int64_t{area.right} + area.bottom - x - y;
    case 180:
        return int64_t{area.bottom} - y;
    case 225:
        return x + area.bottom - area.left - y;
    case 270:
        return x - area.left;
    default:
        return x + y - area.left - area.top;
    }
}

// The line index n steps across the lines from p.
int64_t LineIndexAcross(int angle, const IntPoint& p, const IntPoint& across, int64_t n, const IntRect& area) {
    return LineIndex(angle, p.x + n * across.x, p.y + n * across.y, area);
}

bool OnSameLine(int angle, const IntPoint& a, const IntPoint& b) {
    if (angle % 180 == 0) {
        return a.y == b.y;
    }
    if (angle % 180 == 90) {
        return a.x == b.x;
    }
    return std::llabs(int64_t{b.x} - a.x) == std::llabs(int64_t{b.y} - a.y);
}

bool NextRowAddress(int last, int address) {
    return address == last || address == last + 1 || (last == 52 && address == 1);
}

// The tests are independent; the cheap ones come first, as most pairs of hit and column fail on the address.
bool HitFitsColumn(const MicroPDF417RapHit& hit, const MicroPDF417RapColumn& column, const IntPoint& scan,
                   bool diagonal) {
    if (!NextRowAddress(column.lastRowAddress, hit.rowAddress)) {
        return false;
    }
    const double w = column.averageModuleWidth;
    const double x = hit.moduleWidth;
    // Module widths near 2 pixels are only as exact as one pixel in a run.
    const double spread = std::abs(w - 2) < 0.05 ? 0.3 : 0.1;
    if (x < (1 - spread) * w || x > (1 + spread) * w) {
        return false;
    }
    if (hit.start.ManhattanDistance(column.last.start) > TruncToInt64(4 * hit.moduleWidth)) {
        return false;
    }
    if (column.direction.IsNonZero()) {
        IntPoint onColumn;
        LineIntersection(&onColumn, hit.start, scan, column.last.start, column.direction);
        const double distance = static_cast<double>(std::llabs(int64_t{hit.start.x} - onColumn.x) +
                                                    std::llabs(int64_t{hit.start.y} - onColumn.y)) *
                                (diagonal ? kDiagonal : 1.0);
        if (!(distance < w)) {
            return false;
        }
    }
    return true;
}

struct ActiveTrack {
    std::size_t column;
    // 0: closed.
    int64_t lineLimit;
    std::vector<std::size_t> hitIndexes;
    // The column's, kept here so that most hits are turned away without reading the column.
    int lastRowAddress;
};

std::size_t SharedCount(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
    std::size_t shared = 0;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] < b[j]) {
            ++i;
        } else if (b[j] < a[i]) {
            ++j;
        } else {
            ++shared;
            ++i;
            ++j;
        }
    }
    return shared;
}

// A hit taken by two tracks: where they share three hits or more they follow one column, and the shorter closes.
void SettleSharedHit(std::vector<ActiveTrack>& tracks, std::vector<std::size_t> matched,
                     std::vector<MicroPDF417RapColumn>& columns) {
    while (matched.size() >= 2) {
        ActiveTrack& a = tracks[matched[0]];
        ActiveTrack& b = tracks[matched[1]];
        if (SharedCount(a.hitIndexes, b.hitIndexes) < 3) {
            matched.erase(matched.begin());
            continue;
        }
        const std::size_t loser = a.hitIndexes.size() <= b.hitIndexes.size() ? 0 : 1;
        ActiveTrack& closed = tracks[matched[loser]];
        closed.lineLimit = 0;
        columns[closed.column].Clear();
        matched.erase(matched.begin() + static_cast<std::ptrdiff_t>(loser));
    }
}

} // namespace

void MicroPDF417RapColumn::Clear() {
    hits = 0;
    oneModuleHits = 0;
    averageModuleWidth = 0;
    moduleWidthSum = 0;
    direction.Reset();
    lastRowAddress = 0;
    rowAddressChanges = 0;
}

void MicroPDF417RapColumn::AddHit(const MicroPDF417RapHit& hit) {
    if (hits == 0) {
        first = hit;
    }
    last = hit;
    ++hits;
    moduleWidthSum += hit.moduleWidth;
    averageModuleWidth = moduleWidthSum / hits;
    if (hit.rowAddress != lastRowAddress) {
        ++rowAddressChanges;
    }
    lastRowAddress = hit.rowAddress;
    if (!hit.wideFollower) {
        ++oneModuleHits;
    }
    direction.SetDirectionBetween(first.start, last.start);
}

void MicroPDF417RapColumn::Classify(bool* leadingPossible, bool* trailingPossible) const {
    *leadingPossible = true;
    *trailingPossible = true;
    if (hits < 11) {
        return;
    }
    const double ratio = static_cast<double>(oneModuleHits) / hits;
    if (ratio <= 0.5) {
        *trailingPossible = false;
    }
    if (ratio >= 0.7) {
        *leadingPossible = false;
    }
}

void ScanLineForRaps(IntPoint start, const IntRect& area, const tagBITMAP& image,
                     std::vector<MicroPDF417RapHit>* forward, std::vector<MicroPDF417RapHit>* backward) {
    ScanLine(start, area, image, {1, 0}, forward, backward);
}

void ScanLineForRapsUp(IntPoint start, const IntRect& area, const tagBITMAP& image,
                       std::vector<MicroPDF417RapHit>* forward, std::vector<MicroPDF417RapHit>* backward) {
    ScanLine(start, area, image, {0, -1}, forward, backward);
}

void ScanLineForRapsDownRight(IntPoint start, const IntRect& area, const tagBITMAP& image,
                              std::vector<MicroPDF417RapHit>* forward, std::vector<MicroPDF417RapHit>* backward) {
    ScanLine(start, area, image, {1, 1}, forward, backward);
}

void ScanLineForRapsUpRight(IntPoint start, const IntRect& area, const tagBITMAP& image,
                            std::vector<MicroPDF417RapHit>* forward, std::vector<MicroPDF417RapHit>* backward) {
    ScanLine(start, area, image, {1, -1}, forward, backward);
}

void ScanMicroPDF417Raps(int angle, const IntRect& area, const tagBITMAP& image, int step,
                         std::vector<MicroPDF417RapHit>* forward, std::vector<MicroPDF417RapHit>* backward) {
    for (std::vector<MicroPDF417RapHit>* hits : {forward, backward}) {
        hits->clear();
        if (hits->capacity() < kHitRoom) {
            hits->reserve(kHitRoom);
        }
    }
    if (step < 1) {
        return;
    }
    const IntRect a = ClipToImage(area, image);
    const auto rows = [&](auto scan) {
        for (int64_t y = a.top; y < a.bottom; y += step) {
            scan(IntPoint(a.left, static_cast<int>(y)), area, image, forward, backward);
        }
    };
    const auto columnsFromBottom = [&](auto scan) {
        for (int64_t x = a.left; x < a.right; x += step) {
            scan(IntPoint(static_cast<int>(x), a.bottom - 1), area, image, forward, backward);
        }
    };
    switch (angle) {
    case 0:
        rows(ScanLineForRaps);
        break;
    case 270:
        columnsFromBottom(ScanLineForRapsUp);
        break;
    case 45:
        for (int64_t x = int64_t{a.right} - 1; x >= a.left; x -= step) {
            ScanLineForRapsDownRight(IntPoint(static_cast<int>(x), a.top), area, image, forward, backward);
        }
        rows(ScanLineForRapsDownRight);
        break;
    case 315:
        rows(ScanLineForRapsUpRight);
        columnsFromBottom(ScanLineForRapsUpRight);
        break;
    default:
        break;
    }
    std::reverse(backward->begin(), backward->end());
}

bool TrackMicroPDF417RapColumns(int angle, const IntRect& area, const std::vector<MicroPDF417RapHit>& hits,
                                std::vector<MicroPDF417RapColumn>* out) {
    out->clear();
    if (hits.empty() || !IsTrackingAngle(angle)) {
        return false;
    }
    out->reserve(hits.size());
    std::vector<ActiveTrack> tracks;
    tracks.reserve(kTrackRoom);
    IntPoint scan;
    scan.SetFromAngle(static_cast<unsigned>(angle));
    IntPoint across;
    across.SetFromAngle(static_cast<unsigned>((angle + 90) % 360));
    const bool diagonal = angle % 90 != 0;
    for (std::size_t group = 0; group < hits.size();) {
        const int64_t line = LineIndex(angle, hits[group].start.x, hits[group].start.y, area);
        std::erase_if(tracks, [line](const ActiveTrack& track) { return track.lineLimit < line; });
        std::size_t groupEnd = group + 1;
        while (groupEnd < hits.size() && OnSameLine(angle, hits[groupEnd - 1].start, hits[groupEnd].start)) {
            ++groupEnd;
        }
        // Tracks begun on this line join after it, so hits of one line never join each other.
        std::vector<ActiveTrack> begun;
        for (std::size_t h = group; h < groupEnd; ++h) {
            const MicroPDF417RapHit& hit = hits[h];
            std::vector<std::size_t> matched;
            for (std::size_t t = 0; t < tracks.size(); ++t) {
                ActiveTrack& track = tracks[t];
                if (track.lineLimit == 0 || !NextRowAddress(track.lastRowAddress, hit.rowAddress)) {
                    continue;
                }
                MicroPDF417RapColumn& column = (*out)[track.column];
                if (!HitFitsColumn(hit, column, scan, diagonal)) {
                    continue;
                }
                column.AddHit(hit);
                track.lastRowAddress = column.lastRowAddress;
                track.lineLimit = LineIndexAcross(angle, column.last.start, across,
                                                  TruncToInt64(3 * column.averageModuleWidth), area);
                track.hitIndexes.push_back(h);
                matched.push_back(t);
            }
            if (matched.empty()) {
                MicroPDF417RapColumn column;
                column.AddHit(hit);
                out->push_back(column);
                begun.push_back({out->size() - 1,
                                 LineIndexAcross(angle, hit.start, across, TruncToInt64(3 * hit.moduleWidth), area),
                                 {},
                                 hit.rowAddress});
            }
            SettleSharedHit(tracks, std::move(matched), *out);
        }
        tracks.insert(tracks.end(), std::make_move_iterator(begun.begin()), std::make_move_iterator(begun.end()));
        group = groupEnd;
    }
    std::erase_if(*out, [](const MicroPDF417RapColumn& column) { return column.rowAddressChanges <= 2; });
    return !out->empty();
}

void BuildMicroPDF417RapLines(const tagBITMAP& image, int angle, bool reversed,
                              const std::vector<MicroPDF417RapColumn>& columns, std::vector<MicroPDF417RapLine>* out) {
    IntPoint reading;
    reading.SetFromAngle(static_cast<unsigned>(angle));
    IntPoint against;
    against.SetFromAngle(static_cast<unsigned>((angle + 180) % 360));
    if (!IsTrackingAngle(angle)) {
        reading.Reset();
        against.Reset();
    }
    for (const MicroPDF417RapColumn& column : columns) {
        bool leading = false;
        bool trailing = false;
        column.Classify(&leading, &trailing);
        const auto extend = [&](MicroPDF417RapLine line) {
            IntPoint direction = column.direction;
            BitmapSeekBackgroundRunChecked(image, line.start, direction, false, 1);
            direction = column.direction;
            BitmapSeekBackgroundRunChecked(image, line.end, direction, true, 1);
            out->push_back(line);
        };
        if (leading) {
            MicroPDF417RapLine line{column.first.start, column.last.start, column.averageModuleWidth, true,
                                    column.hits};
            if (reversed) {
                // From the pixel before the first bar onto the bar.
                BitmapSeekInkRunOrBorder(image, line.start, reading, 1);
                BitmapSeekInkRunOrBorder(image, line.end, reading, 1);
            }
            extend(line);
        }
        if (trailing) {
            MicroPDF417RapLine line{column.first.end, column.last.end, column.averageModuleWidth, false, column.hits};
            if (!reversed) {
                // From the pixel after the last space back onto it.
                BitmapSeekBackgroundRunOrBorder(image, line.start, against, 1);
                BitmapSeekBackgroundRunOrBorder(image, line.end, against, 1);
            }
            extend(line);
        }
    }
}

} // namespace Solvaren

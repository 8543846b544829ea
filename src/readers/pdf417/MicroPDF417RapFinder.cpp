#include "readers/pdf417/MicroPDF417RapFinder.h"

#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "core/VectorPaths.h"
#include "readers/pdf417/MicroPDF417Elements.h"
#include "readers/pdf417/MicroPDF417RapWindows.h"
#include "readers/pdf417/MicroPDF417Tables.h"
#include "readers/pdf417/PDF417LineCuts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <span>

namespace Solvaren {
namespace {

// A step along a diagonal line covers 2 in |dx| + |dy|; lengths there are scaled to pixels.
constexpr double kDiagonal = 0.7071067811865475;
constexpr std::size_t kTrackRoom = 128;
// Lines between two sweeps of the tracks past their limit. A sweep looks at every file, while a track left filed past
// its limit costs only a skip where a hit looks for candidates near it.
constexpr int64_t kSweepLines = 8;

IntRect ClipToImage(const IntRect& area, const tagBITMAP& image) {
    return {std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, image.bmWidth),
            std::min(area.bottom, image.bmHeight)};
}

bool InsideArea(const IntRect& area, const IntPoint& p) {
    return p.x >= area.left && p.x < area.right && p.y >= area.top && p.y < area.bottom;
}

} // namespace

// room holds where the runs meet, as Manhattan distances from the start.
void FindMicroPDF417RapsOnLine(const CutRuns& line, bool along, bool lastFirst, std::vector<int32_t>& room,
                               bool vectorPaths, MicroPDF417RapSink& sink) {
    const std::size_t count = line.bounds.size() - 1;
    const std::size_t first = (line.firstInk ? 0 : 1) + (along ? 0 : 1);
    if (count < 10 || first + 7 > count) {
        return;
    }
    const bool diagonal = line.direction.x != 0 && line.direction.y != 0;
    // A step covers |dx| + |dy| in Manhattan distance.
    const int64_t unit = diagonal ? 2 : 1;
    const auto edge = [&](std::size_t i) { return unit * line.bounds[i]; };
    const auto pointAt = [&](int64_t i) {
        return IntPoint(static_cast<int>(line.start.x + i * line.direction.x),
                        static_cast<int>(line.start.y + i * line.direction.y));
    };
    const double factor = diagonal ? kDiagonal : 1.0;
    const auto take = [&](std::size_t i, int address) {
        MicroPDF417RapHit hit;
        hit.moduleWidth = static_cast<double>(edge(i + 6) - edge(i)) / 10.0 * factor;
        const double follower = static_cast<double>(along ? edge(i + 7) - edge(i + 6) : edge(i) - edge(i - 1)) * factor;
        hit.wideFollower = !(follower > 0.5 * hit.moduleWidth && follower < 1.5 * hit.moduleWidth);
        const IntPoint firstPoint = pointAt(line.bounds[i]);
        const IntPoint lastPoint = pointAt(line.bounds[i + 6]);
        hit.start = along ? firstPoint : lastPoint;
        hit.end = along ? lastPoint : firstPoint;
        hit.rowAddress = address;
        sink.Take(hit);
    };
    // Window w starts at run first + 2 w.
    const std::size_t windows = (count - 7 - first) / 2 + 1;
    if (edge(count) >= kMicroPDF417RapWindowEdgeLimit) {
        for (std::size_t n = 0; n < windows; ++n) {
            const std::size_t i = first + 2 * (lastFirst ? windows - 1 - n : n);
            int64_t edges[7];
            for (std::size_t k = 0; k < 7; ++k) {
                edges[k] = edge(i + k);
            }
            const int address = MicroPDF417RapAddressOfEdges(edges, along);
            if (address != 0) {
                take(i, address);
            }
        }
        return;
    }
    // The edges of the windows' even and odd runs apart, so that neighbouring windows lie side by side, each with
    // the three more edges that the search may read past them, then the windows found and their addresses. Only
    // grows: a vector grown again after shrinking would clear its new part on every line.
    if (room.size() < 4 * windows + 11) {
        room.resize(4 * windows + 11);
    }
    int32_t* even = room.data();
    int32_t* odd = even + windows + 6;
    int32_t* foundWindows = odd + windows + 5;
    int32_t* foundAddresses = foundWindows + windows;
    // Below the edge limit every scaled edge fits an int32_t.
    SplitMicroPDF417RapEdges(line.bounds.data() + first, windows + 2, static_cast<int32_t>(unit), even, odd,
                             vectorPaths);
    even[windows + 2] = static_cast<int32_t>(edge(first + 2 * windows + 4));
    const std::size_t found =
        FindMicroPDF417RapWindows(even, odd, windows, 0, along, foundWindows, foundAddresses, vectorPaths);
    for (std::size_t n = 0; n < found; ++n) {
        const std::size_t k = lastFirst ? found - 1 - n : n;
        take(first + 2 * static_cast<std::size_t>(foundWindows[k]), foundAddresses[k]);
    }
}

namespace {

// The scan lines of an angle in scan order: their first points, all along one direction.
struct ScanLines {
    IntPoint direction;
    std::vector<IntPoint> starts;
};

ScanLines LinesOfScan(int angle, const IntRect& area, const tagBITMAP& image, int step) {
    ScanLines lines;
    const IntRect a = ClipToImage(area, image);
    const auto rows = [&](const IntPoint& direction) {
        lines.direction = direction;
        for (int64_t y = a.top; y < a.bottom; y += step) {
            lines.starts.emplace_back(a.left, static_cast<int>(y));
        }
    };
    const auto columnsFromBottom = [&](const IntPoint& direction) {
        lines.direction = direction;
        for (int64_t x = a.left; x < a.right; x += step) {
            lines.starts.emplace_back(static_cast<int>(x), a.bottom - 1);
        }
    };
    switch (angle) {
    case 0:
        rows({1, 0});
        break;
    case 270:
        columnsFromBottom({0, -1});
        break;
    case 45:
        for (int64_t x = int64_t{a.right} - 1; x >= a.left; x -= step) {
            lines.starts.emplace_back(static_cast<int>(x), a.top);
        }
        rows({1, 1});
        break;
    case 315:
        rows({1, -1});
        columnsFromBottom({1, -1});
        break;
    default:
        break;
    }
    return lines;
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

// TruncToInt64 with one test for the widths of real hits, which are finite and far inside the range: it is paid
// two or three times for every hit, and nearly every hit of a noisy page starts a track.
int64_t TruncWidthToInt64(double value) {
    constexpr double kWithinInt64 = 0x1p62;
    return std::fabs(value) < kWithinInt64 ? static_cast<int64_t>(value) : TruncToInt64(value);
}

bool NextRowAddress(int last, int address) {
    return address == last || address == last + 1 || (last == 52 && address == 1);
}

// Whether to - from is a positive multiple of the reduced, non-zero direction, which is then its own reduction: a
// straight column keeps its direction from hit to hit.
bool PointsAlong(const IntPoint& direction, const IntPoint& from, const IntPoint& to) {
    const Int128 dx = int64_t{to.x} - from.x;
    const Int128 dy = int64_t{to.y} - from.y;
    return direction.IsNonZero() && direction.x * dy == direction.y * dx && direction.x * dx + direction.y * dy > 0;
}

// The tests are independent; the cheap ones come first, as most pairs of hit and column fail on the address. reach
// is the hit's, TruncToInt64(4 * hit.moduleWidth). along tells whether the hit was found further along the column's
// straight line from its last hit.
bool HitFitsColumn(const MicroPDF417RapHit& hit, const MicroPDF417RapColumn& column, const IntPoint& scan,
                   bool diagonal, int64_t reach, bool* along) {
    *along = false;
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
    if (hit.start.ManhattanDistance(column.last.start) > reach) {
        return false;
    }
    if (column.direction.IsNonZero()) {
        // A hit further along a straight column lies on its line, where the scan line crosses it; the crossing
        // of lines that are not parallel rounds back to that point of the image.
        IntPoint onColumn = hit.start;
        *along = hit.start.x >= 0 && hit.start.y >= 0 &&
                 int64_t{scan.y} * column.direction.x != int64_t{scan.x} * column.direction.y &&
                 PointsAlong(column.direction, column.last.start, hit.start);
        if (!*along) {
            LineIntersection(&onColumn, hit.start, scan, column.last.start, column.direction);
        }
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
    MicroPDF417RapColumn column;
    // The hits it took together with another track, by their place in the tracker's order; the hits that one
    // track alone took are never shared, so they need no record.
    std::vector<std::size_t> sharedHits;
    // The order in which tracks were made: the order of their columns, and the order in which a hit meets them.
    uint64_t made = 0;
};

// A track as its file lists it: all that ending tracks and choosing the tracks a hit can join look at, kept
// together so that neither touches the tracks themselves.
struct FiledTrack {
    uint64_t made;
    std::size_t slot;
    // 0: closed.
    int64_t lineLimit;
    // Where the column's last hit starts along the scan lines.
    int64_t along;
};

// A track a hit may join, and where its file listed it when it was found.
struct Candidate {
    FiledTrack filed;
    std::size_t place;
};

// A column whose track has ended, with the place its track was made.
struct EndedColumn {
    uint64_t made;
    MicroPDF417RapColumn column;
};

// The active tracks, in slots that are reused once a track ends, filed by their column's last row address: a hit
// can only join an address equal to its own or one below it, and only a column whose last hit starts within its
// reach, so it meets a few tracks rather than all of them. Each file lists its tracks by where their last hit starts
// along the lines, so the reach is found by a binary search.
// A track's column no longer changes once the track ends, so it is kept then, or dropped when it has too few row
// address changes; on a noisy page nearly every hit starts a column of its own.
class ActiveTracks {
public:
    explicit ActiveTracks(bool verticalLines) : verticalLines_(verticalLines) { slots_.reserve(kTrackRoom); }

    ActiveTrack& operator[](std::size_t slot) { return slots_[slot]; }

    // The coordinate that grows along a scan line; the Manhattan distance of two points is at least its difference.
    int64_t Along(const IntPoint& p) const { return verticalLines_ ? p.y : p.x; }

    // Starts a line. Ends every track whose line limit lies below it; its slot is free for a later track. The files are
    // swept every few lines only: between sweeps, a track past its limit stays filed but is no candidate, and its
    // column no longer changes.
    void EndBefore(int64_t line) {
        line_ = line;
        lineMade_ = made_;
        if (line < nextSweep_) {
            return;
        }
        nextSweep_ = line + kSweepLines;
        for (std::size_t f = 0; f < files_.size(); ++f) {
            // A file whose floor is not below the line holds no track to end.
            if (fileFloors_[f] >= line) {
                continue;
            }
            int64_t floor = kNoFloor;
            std::erase_if(files_[f], [&](const FiledTrack& track) {
                if (track.lineLimit >= line) {
                    floor = std::min(floor, track.lineLimit);
                    return false;
                }
                End(track);
                return true;
            });
            fileFloors_[f] = floor;
        }
    }

    // Ends the tracks still active and gives every column kept, in the order made.
    void Finish(std::vector<MicroPDF417RapColumn>* out) {
        for (std::vector<FiledTrack>& filed : files_) {
            for (const FiledTrack& track : filed) {
                End(track);
            }
            filed.clear();
        }
        std::sort(ended_.begin(), ended_.end(),
                  [](const EndedColumn& a, const EndedColumn& b) { return a.made < b.made; });
        out->clear();
        for (const EndedColumn& ended : ended_) {
            out->push_back(ended.column);
        }
    }

    // The slots of the open tracks a hit of this row address can join, in the order they were made: those made
    // before the line whose last hit starts at most reach from along.
    void Candidates(int rowAddress, int64_t along, int64_t reach, std::vector<Candidate>* out) {
        out->clear();
        for (const int address : {rowAddress, rowAddress == 1 ? 52 : rowAddress - 1}) {
            const std::size_t f = FileOf(address);
            const std::vector<FiledTrack>& file = files_[f];
            std::size_t place = FirstAlongNear(file, along - reach, lastSearch_[f]);
            lastSearch_[f] = place;
            for (; place < file.size() && file[place].along - along <= reach; ++place) {
                if (file[place].lineLimit != 0 && file[place].lineLimit >= line_ && file[place].made < lineMade_) {
                    out->push_back({file[place], place});
                }
            }
        }
        if (out->size() > 1) {
            std::sort(out->begin(), out->end(),
                      [](const Candidate& a, const Candidate& b) { return a.filed.made < b.filed.made; });
        }
    }

    // Files the track again after its column took a hit, from the file of the row address it had before; filed is
    // its entry there. Within one file the entries between its old and new place shift by one, as an erase and
    // insert would leave them: a column down a page of equal rows keeps its address and place in a long file.
    void Refile(const Candidate& candidate, int formerRowAddress, int64_t lineLimit) {
        const FiledTrack& filed = candidate.filed;
        const ActiveTrack& track = slots_[filed.slot];
        std::vector<FiledTrack>& from = files_[FileOf(formerRowAddress)];
        // The candidate's place holds it unless a track refiled before it moved it.
        const auto at = candidate.place < from.size() && from[candidate.place].made == filed.made
                            ? from.begin() + static_cast<std::ptrdiff_t>(candidate.place)
                            : Find(from, filed);
        FiledTrack moved = *at;
        moved.lineLimit = lineLimit;
        moved.along = Along(track.column.last.start);
        std::vector<FiledTrack>& to = files_[FileOf(track.column.lastRowAddress)];
        Lower(FileOf(track.column.lastRowAddress), lineLimit);
        if (&to != &from) {
            from.erase(at);
            Insert(to, moved);
            return;
        }
        if (moved.along >= at->along) {
            if (at + 1 == from.end() || (at + 1)->along > moved.along) {
                // Most columns stay where they were along the lines.
                *at = moved;
                return;
            }
            // Entries after at lie at or beyond its old place: the new one is among them.
            const auto end = std::upper_bound(at + 1, from.end(), moved, AlongLess);
            std::move(at + 1, end, at);
            *(end - 1) = moved;
        } else {
            const auto place = std::upper_bound(from.begin(), at, moved, AlongLess);
            std::move_backward(place, at, at + 1);
            *place = moved;
        }
    }

    // Closes the track: it stays filed, takes no hit and ends with nothing kept.
    void Close(std::size_t slot) {
        ActiveTrack& track = slots_[slot];
        const std::size_t f = FileOf(track.column.lastRowAddress);
        Find(files_[f], {track.made, slot, 0, Along(track.column.last.start)})->lineLimit = 0;
        Lower(f, 0);
        track.column.Clear();
    }

    // A track of a new column of one hit, with no hit indexes yet. The column is made in its slot: on a noisy page
    // nearly every hit makes one.
    void Add(const MicroPDF417RapHit& hit, int64_t lineLimit) {
        std::size_t slot = slots_.size();
        if (free_.empty()) {
            slots_.emplace_back();
        } else {
            slot = free_.back();
            free_.pop_back();
        }
        ActiveTrack& track = slots_[slot];
        MicroPDF417RapColumn& column = track.column;
        column.Start(hit);
        track.sharedHits.clear();
        track.made = made_++;
        const std::size_t f = FileOf(column.lastRowAddress);
        std::vector<FiledTrack>& file = files_[f];
        const FiledTrack filed{track.made, slot, lineLimit, Along(column.last.start)};
        // Places along the lines are whole: after those at or before along is at the first from along + 1 on. The
        // tracks begun on a line are added in order along it, near where the line's hits searched the file.
        lastSearch_[f] = FirstAlongNear(file, filed.along + 1, lastSearch_[f]);
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(lastSearch_[f]), filed);
        Lower(f, lineLimit);
    }

private:
    // Row addresses are 1..52; anything else (none are made) shares file 0.
    static std::size_t FileOf(int address) {
        return static_cast<unsigned>(address) - 1u < 52u ? static_cast<std::size_t>(address) : 0;
    }

    // A lower bound whose steps are chosen without branching: the files are short and the hits fall anywhere in
    // them, so a branch on each comparison is mispredicted about half the time.
    static std::size_t FirstAlongFrom(const FiledTrack* entries, std::size_t count, int64_t along) {
        const FiledTrack* base = entries;
        while (count > 1) {
            const std::size_t half = count / 2;
            base += static_cast<std::size_t>(base[half - 1].along < along) * half;
            count -= half;
        }
        return static_cast<std::size_t>(base - entries) + (count == 1 && base->along < along);
    }

    // FirstAlongFrom over the whole file, searched outward from near: the hits of a line come in order along it,
    // so each search of a file ends close to where the one before ended.
    static std::size_t FirstAlongNear(const std::vector<FiledTrack>& file, int64_t along, std::size_t near) {
        const std::size_t n = file.size();
        near = std::min(near, n);
        // The first entry at or beyond along lies in [low, high].
        std::size_t low = 0;
        std::size_t high = n;
        if (near < n && file[near].along < along) {
            low = near + 1;
            for (std::size_t step = 1; near + step < n; step *= 2) {
                if (file[near + step].along >= along) {
                    high = near + step;
                    break;
                }
                low = near + step + 1;
            }
        } else {
            high = near;
            for (std::size_t step = 1; step <= near; step *= 2) {
                if (file[near - step].along < along) {
                    low = near - step + 1;
                    break;
                }
                high = near - step;
            }
        }
        return low + FirstAlongFrom(file.data() + low, high - low, along);
    }

    static bool AlongLess(const FiledTrack& a, const FiledTrack& b) { return a.along < b.along; }

    void Lower(std::size_t f, int64_t lineLimit) { fileFloors_[f] = std::min(fileFloors_[f], lineLimit); }

    static std::array<int64_t, 53> NoFloors() {
        std::array<int64_t, 53> floors{};
        floors.fill(kNoFloor);
        return floors;
    }

    static void Insert(std::vector<FiledTrack>& file, const FiledTrack& track) {
        file.insert(std::upper_bound(file.begin(), file.end(), track, AlongLess), track);
    }

    // The entry of a filed track, found among those of its place along the lines.
    static std::vector<FiledTrack>::iterator Find(std::vector<FiledTrack>& file, const FiledTrack& filed) {
        auto at = std::lower_bound(file.begin(), file.end(), filed, AlongLess);
        while (at->made != filed.made) {
            ++at;
        }
        return at;
    }

    void End(const FiledTrack& filed) {
        const ActiveTrack& track = slots_[filed.slot];
        if (track.column.rowAddressChanges > 2) {
            ended_.push_back({track.made, track.column});
        }
        free_.push_back(filed.slot);
    }

    bool verticalLines_;
    std::vector<ActiveTrack> slots_;
    std::vector<std::size_t> free_;
    std::array<std::vector<FiledTrack>, 53> files_;
    // Where each file's last search for candidates ended.
    std::array<std::size_t, 53> lastSearch_{};
    // At most the lowest line limit in each file, kNoFloor for none: a limit raised by a refile leaves it below.
    static constexpr int64_t kNoFloor = std::numeric_limits<int64_t>::max();
    std::array<int64_t, 53> fileFloors_ = NoFloors();
    std::vector<EndedColumn> ended_;
    uint64_t made_ = 0;
    // The first track made on the line of the hits taken now: tracks from it on are no candidates.
    uint64_t lineMade_ = 0;
    // The line of the hits taken now, and the first line on which the files are swept again.
    int64_t line_ = 0;
    int64_t nextSweep_ = std::numeric_limits<int64_t>::min();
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
void SettleSharedHit(ActiveTracks& tracks, std::vector<std::size_t>& matched) {
    while (matched.size() >= 2) {
        ActiveTrack& a = tracks[matched[0]];
        ActiveTrack& b = tracks[matched[1]];
        if (SharedCount(a.sharedHits, b.sharedHits) < 3) {
            matched.erase(matched.begin());
            continue;
        }
        const std::size_t loser = a.column.hits <= b.column.hits ? 0 : 1;
        tracks.Close(matched[loser]);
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
    AddHit(hit, false);
}

// Nearly every hit of a noisy page starts a column, so this skips what AddHit works out for a column it extends.
void MicroPDF417RapColumn::Start(const MicroPDF417RapHit& hit) {
    first = hit;
    last = hit;
    hits = 1;
    oneModuleHits = hit.wideFollower ? 0 : 1;
    // A sum from 0, as AddHit's: a width of -0 sums to +0.
    moduleWidthSum = 0.0 + hit.moduleWidth;
    averageModuleWidth = moduleWidthSum;
    direction.Reset();
    lastRowAddress = hit.rowAddress;
    rowAddressChanges = hit.rowAddress != 0 ? 1 : 0;
}

void MicroPDF417RapColumn::AddHit(const MicroPDF417RapHit& hit, bool alongDirection) {
    // The last hit lies along the direction from the first where the direction is their exact reduction, or was
    // kept because it did; a span that fits an int reduces exactly.
    const int64_t spanX = int64_t{last.start.x} - first.start.x;
    const int64_t spanY = int64_t{last.start.y} - first.start.y;
    const bool known = alongDirection && ClampToInt(spanX) == spanX && ClampToInt(spanY) == spanY;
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
    // A first hit gives no direction; most columns on a noisy page never take a second.
    if (hits == 1) {
        direction.Reset();
    } else if (!known && !PointsAlong(direction, first.start, last.start)) {
        direction.SetDirectionBetween(first.start, last.start);
    }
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

void MicroPDF417ScanRuns::Begin(int angle, const IntRect& area, int step) {
    m_angle = angle;
    m_area = area;
    m_step = step;
    m_over = false;
    m_complete = false;
    m_lines.clear();
    m_bounds.clear();
}

void MicroPDF417ScanRuns::Keep(const CutRuns& line) {
    if (m_over) {
        return;
    }
    const int64_t bytes = static_cast<int64_t>((m_bounds.size() + line.bounds.size()) * sizeof(int32_t) +
                                               (m_lines.size() + 1) * sizeof(KeptLine));
    if (bytes > m_budget) {
        m_over = true;
        std::vector<KeptLine>().swap(m_lines);
        std::vector<int32_t>().swap(m_bounds);
        return;
    }
    m_direction = line.direction;
    m_lines.push_back({line.start, line.firstInk, m_bounds.size(), line.bounds.size()});
    m_bounds.insert(m_bounds.end(), line.bounds.begin(), line.bounds.end());
}

CutRuns MicroPDF417ScanRuns::Line(std::size_t i) const {
    const KeptLine& line = m_lines[i];
    return {line.start, m_direction, line.firstInk, {m_bounds.data() + line.first, line.count}};
}

void ScanMicroPDF417RapsInto(int angle, const IntRect& area, const tagBITMAP& image, int step, bool against,
                             MicroPDF417RapSink& sink, bool vectorPaths, MicroPDF417ScanRuns* kept) {
    if (step < 1) {
        return;
    }
    std::vector<int32_t> edges;
    if (against && kept != nullptr && kept->Holds(angle, area, step)) {
        // The lines the scan along them cut, last to first.
        for (std::size_t i = kept->LineCount(); i-- > 0;) {
            FindMicroPDF417RapsOnLine(kept->Line(i), false, true, edges, vectorPaths, sink);
        }
        return;
    }
    MicroPDF417ScanRuns* keep = against ? nullptr : kept;
    if (keep != nullptr) {
        keep->Begin(angle, area, step);
    }
    ScanLines lines = LinesOfScan(angle, area, image, step);
    // Against the scan, the lines come last to first and the hits of each line from its end.
    if (against) {
        std::reverse(lines.starts.begin(), lines.starts.end());
    }
    const IntRect clipped = ClipToImage(area, image);
    std::erase_if(lines.starts, [&](const IntPoint& start) { return !InsideArea(clipped, start); });
    std::vector<int32_t> room;
    const auto find = [&](const CutRuns& runs) {
        if (keep != nullptr) {
            keep->Keep(runs);
        }
        FindMicroPDF417RapsOnLine(runs, !against, against, edges, vectorPaths, sink);
    };
    StripCutter strip;
    CutLinesInOrder(image, lines.direction, clipped, lines.starts, strip, room, find);
    if (keep != nullptr) {
        keep->End();
    }
}

struct MicroPDF417RapTracker::State {
    State(int trackingAngle, const IntRect& scanArea)
        : angle(trackingAngle), area(scanArea), lineOrigin(LineIndex(angle, 0, 0, area)),
          lineStepX(LineIndex(angle, 1, 0, area) - lineOrigin), lineStepY(LineIndex(angle, 0, 1, area) - lineOrigin),
          diagonal(angle % 90 != 0), tracks(trackingAngle % 180 == 90) {
        scan.SetFromAngle(static_cast<unsigned>(angle));
        across.SetFromAngle(static_cast<unsigned>((angle + 90) % 360));
    }

    // The line index n steps across the lines from p. LineIndex is x and y each times -1, 0 or 1 plus a constant,
    // so its values at (0, 0), (1, 0) and (0, 1) give it without a choice of angle per hit.
    int64_t LineIndexAcross(const IntPoint& p, int64_t n) const {
        return lineStepX * (p.x + n * across.x) + lineStepY * (p.y + n * across.y) + lineOrigin;
    }

    // Whether the hit starting at p lies on the line of the hit before: the same row or column, or a diagonal step
    // away.
    bool OnLastLine(const IntPoint& p) const {
        if (!diagonal) {
            return scan.x != 0 ? p.y == lastStart.y : p.x == lastStart.x;
        }
        return std::llabs(int64_t{p.x} - lastStart.x) == std::llabs(int64_t{p.y} - lastStart.y);
    }

    // The hits of one line join the tracks begun before the line, and tracks begun on the line join after it, so
    // hits of one line never join each other: a line's new tracks are filed at once, but are no candidates before
    // the next line.
    void Track(const MicroPDF417RapHit& hit) {
        if (!onLine) {
            tracks.EndBefore(LineIndexAcross(hit.start, 0));
            onLine = true;
        }
        lastStart = hit.start;
        const std::size_t h = hitCount++;
        const int64_t reach = TruncWidthToInt64(4 * hit.moduleWidth);
        tracks.Candidates(hit.rowAddress, tracks.Along(hit.start), reach, &candidates);
        matched.clear();
        for (const Candidate& candidate : candidates) {
            const FiledTrack& filed = candidate.filed;
            ActiveTrack& track = tracks[filed.slot];
            MicroPDF417RapColumn& column = track.column;
            bool along = false;
            if (!HitFitsColumn(hit, column, scan, diagonal, reach, &along)) {
                continue;
            }
            const int formerRowAddress = column.lastRowAddress;
            column.AddHit(hit, along);
            tracks.Refile(candidate, formerRowAddress,
                          LineIndexAcross(column.last.start, TruncWidthToInt64(3 * column.averageModuleWidth)));
            matched.push_back(filed.slot);
        }
        if (matched.empty()) {
            tracks.Add(hit, LineIndexAcross(hit.start, TruncWidthToInt64(3 * hit.moduleWidth)));
            return;
        }
        if (matched.size() >= 2) {
            // Only a hit that two tracks took can count for both.
            for (const std::size_t slot : matched) {
                tracks[slot].sharedHits.push_back(h);
            }
            SettleSharedHit(tracks, matched);
        }
    }

    int angle;
    IntRect area;
    int64_t lineOrigin;
    int64_t lineStepX;
    int64_t lineStepY;
    bool diagonal;
    IntPoint scan;
    IntPoint across;
    ActiveTracks tracks;
    // Whether a line's hits are being taken, and where the last of them starts.
    bool onLine = false;
    IntPoint lastStart;
    std::vector<Candidate> candidates;
    std::vector<std::size_t> matched;
    std::size_t hitCount = 0;
};

MicroPDF417RapTracker::MicroPDF417RapTracker(int angle, const IntRect& area) {
    if (IsTrackingAngle(angle)) {
        state_ = std::make_unique<State>(angle, area);
    }
}

MicroPDF417RapTracker::~MicroPDF417RapTracker() = default;

void MicroPDF417RapTracker::Take(const MicroPDF417RapHit& hit) {
    if (!state_) {
        return;
    }
    if (state_->onLine && !state_->OnLastLine(hit.start)) {
        state_->onLine = false;
    }
    state_->Track(hit);
}

bool MicroPDF417RapTracker::Finish(std::vector<MicroPDF417RapColumn>* out) {
    out->clear();
    if (!state_) {
        return false;
    }
    // Columns with two row address changes or fewer are dropped as their tracks end.
    state_->tracks.Finish(out);
    state_.reset();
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

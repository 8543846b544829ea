/*
 * Grows a region of like-coloured pixel runs row by row from a seed row of a bitmap and lists its
 * outline; two writers at the end dump points and 8-bit images to disk. TrackFrom builds the seed
 * row, then goes down and up from it: the runs of a row are collected, linked to the runs of the
 * row before and trimmed to the stretch tied to the seed's outer runs. A union-find over run ids
 * records which runs hang together. The walks read the links and kept flags this leaves, so
 * TrackFrom has to run first, and OutlinePoints turns their steps into pixels.
 */
#include "readers/qr/RunRegionTracker.h"

#include "core/BitmapWalk.h"
#include "core/RunProfile.h"
#include "readers/qr/QRFinderSearch.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace Solvaren {

namespace {

// A unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes the low 16 bits with the low byte first, whatever the host's byte order: 1078 (0x0436)
// becomes 36 04. The caller ensures that at + 1 lies inside the vector.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

} // namespace

// Both ends are inclusive and a shared column is required, so runs that touch only diagonally do
// not count: 3..5 overlaps 5..8 but not 6..8.
bool RunsOverlap(const TrackedRun& a, const TrackedRun& b) {
    if (b.lastX < a.firstX) {
        return false;
    }
    return a.lastX >= b.firstX;
}

// The id is the run's index in m_runs, m_parent and m_rank, so the three must grow together and no
// run may be removed singly. Runs are held by unique_ptr, which keeps the returned pointer valid
// while the list grows, until the next TrackFrom clears it.
TrackedRun* RunRegionTracker::NewRun(int firstX, int lastX, int y) {
    auto run = std::make_unique<TrackedRun>();
    run->firstX = firstX;
    run->lastX = lastX;
    run->y = y;
    run->id = static_cast<int>(m_runs.size());
    m_parent.push_back(run->id);
    m_rank.push_back(0);
    m_runs.push_back(std::move(run));
    return m_runs.back().get();
}

int RunRegionTracker::Root(int id) {
    return UnionFindRoot(m_parent, id);
}

// Union by rank: the tree of lower rank goes under the other, which keeps the paths to the root
// short. Rank grows only on a tie, so ranks 1 and 0 give 1, while 1 and 1 give 2.
void RunRegionTracker::Join(int a, int b) {
    int ra = Root(a);
    int rb = Root(b);
    if (ra == rb) {
        return;
    }
    if (m_rank[static_cast<std::size_t>(ra)] < m_rank[static_cast<std::size_t>(rb)]) {
        std::swap(ra, rb);
    }
    m_parent[static_cast<std::size_t>(rb)] = ra;
    if (m_rank[static_cast<std::size_t>(ra)] == m_rank[static_cast<std::size_t>(rb)]) {
        ++m_rank[static_cast<std::size_t>(ra)];
    }
}

// Every early return leaves the start row empty, and the walks then give an empty outline. The
// seed spans start.x to start.x + length inclusive before widening, and is refused when it ends up
// wider than reach.
void RunRegionTracker::TrackFrom(const tagBITMAP& image, const IntPoint& start, int length, int reach) {
    m_parent.clear();
    m_rank.clear();
    m_runs.clear();
    m_startRow.clear();
    m_colour = 0;
    m_reach = reach;
    if (length < 0 || reach < 0 || start.y < 0 || start.y >= image.bmHeight) {
        return;
    }
    IntPoint left = start;
    // The sum is taken in 64 bits so that a large length cannot overflow before it is clamped to
    // the last column.
    IntPoint right(static_cast<int>(std::min<std::int64_t>(std::int64_t{start.x} + length, image.bmWidth - 1)),
                   start.y);
    // The ends widen to the ends of the ink runs they lie on; a run that meets the image's edge ends there.
    if (!BitmapSeekRunStart(image, left, IntPoint(1, 0), true) && BitmapIsInkAt(image, left)) {
        left.x = 0;
    }
    if (!BitmapSeekRunStart(image, right, IntPoint(-1, 0), true) && BitmapIsInkAt(image, right)) {
        right.x = image.bmWidth - 1;
    }
    const std::int64_t width = std::int64_t{right.x} - left.x + 1;
    if (width <= 0 || width > reach) {
        return;
    }
    RunProfile profile(100);
    if (profile.ScanRow(image, left.x, start.y, static_cast<int>(width)) != 0 || profile.GetCount() == 0) {
        return;
    }
    // The leftmost run decides the colour that is tracked. Neighbouring runs of a profile differ
    // in colour, so steps of two pick out the runs of that same colour.
    m_colour = profile.GetRunPointer(0)->colour;
    for (int i = 0; i < profile.GetCount(); i += 2) {
        const PixelRun* run = profile.GetRunPointer(i);
        m_startRow.push_back(NewRun(run->first.x, run->last.x, start.y));
        m_startRow.back()->kept = true;
    }
    // Both end rows are exclusive, so the seed row counts towards reach: with start.y 10 and reach
    // 5 the rows 11 to 14 and 9 to 6 are tried, less where the image ends.
    TrackRows(image, start.y + 1,
              static_cast<int>(std::min<std::int64_t>(image.bmHeight, std::int64_t{start.y} + reach)), 1);
    TrackRows(image, start.y - 1, static_cast<int>(std::max<std::int64_t>(-1, std::int64_t{start.y} - reach)), -1);
}

// Expects a filled start row, from which both directions set out. Linking must precede trimming,
// because trimming asks the union-find which runs hang together. A row trimmed to nothing ends
// this direction.
void RunRegionTracker::TrackRows(const tagBITMAP& image, int from, int end, int step) {
    std::vector<TrackedRun*> previous = m_startRow;
    for (int y = from; step > 0 ? y < end : y > end; y += step) {
        std::vector<TrackedRun*> row;
        CollectRowRuns(image, y, previous, &row);
        LinkRows(previous, row);
        TrimRow(&row, m_startRow.front()->id, m_startRow.back()->id);
        if (row.empty()) {
            return;
        }
        // Runs that were trimmed away stay in m_runs, since ids are indexes; without this flag the
        // walk would follow links into them.
        for (TrackedRun* run : row) {
            run->kept = true;
        }
        previous = std::move(row);
    }
}

void RunRegionTracker::CollectRowRuns(const tagBITMAP& image, int y, const std::vector<TrackedRun*>& previousRow,
                                      std::vector<TrackedRun*>* row) {
    row->clear();
    if (previousRow.empty() || y < 0 || y >= image.bmHeight || image.bmWidth <= 0) {
        return;
    }
    // The window is the extent of the previous row's runs widened by reach on both sides: runs
    // from 40 to 60 with reach 30 give columns 10 to 90, cut at the image's edges.
    const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{previousRow.front()->firstX} - m_reach);
    const std::int64_t right =
        std::min<std::int64_t>(image.bmWidth - 1, std::int64_t{previousRow.back()->lastX} + m_reach);
    if (right < left) {
        return;
    }
    RunProfile profile(100);
    if (profile.ScanRow(image, static_cast<int>(left), y, static_cast<int>(right - left + 1)) != 0) {
        return;
    }
    for (int i = 0; i < profile.GetCount(); ++i) {
        const PixelRun* run = profile.GetRunPointer(i);
        if (run->colour == m_colour) {
            row->push_back(NewRun(run->first.x, run->last.x, y));
        }
    }
}

// A merge over two lists sorted by x. With 0..10 and 20..30 above and 5..25 below, the lower run
// links to both upper ones and so joins their regions. Links are stored on both sides because the
// walk may cross a pair of rows in either direction.
void RunRegionTracker::LinkRows(const std::vector<TrackedRun*>& previousRow, const std::vector<TrackedRun*>& row) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < previousRow.size() && j < row.size()) {
        TrackedRun& above = *previousRow[i];
        TrackedRun& below = *row[j];
        if (RunsOverlap(above, below)) {
            above.links.push_back(below.id);
            below.links.push_back(above.id);
            Join(above.id, below.id);
        }
        // The run that ends first can overlap nothing further on.
        if (above.lastX < below.lastX) {
            ++i;
        } else {
            ++j;
        }
    }
}

// Keeps the stretch from the first run joined to the one seed run to the last run joined to the
// other, including unrelated runs in between. Roots are looked up afresh here, as the joins of
// this row may have changed them. When one region has no run in the row, the other supplies both
// ends; when neither has, the row is emptied.
void RunRegionTracker::TrimRow(std::vector<TrackedRun*>* row, int firstId, int lastId) {
    const int firstRoot = Root(firstId);
    const int lastRoot = Root(lastId);
    const auto joinedTo = [this](int root) {
        return [this, root](const TrackedRun* run) { return Root(run->id) == root; };
    };
    auto first = std::find_if(row->begin(), row->end(), joinedTo(firstRoot));
    auto lastReverse = std::find_if(row->rbegin(), row->rend(), joinedTo(lastRoot));
    if (first == row->end()) {
        first = std::find_if(row->begin(), row->end(), joinedTo(lastRoot));
    }
    if (lastReverse == row->rend()) {
        lastReverse = std::find_if(row->rbegin(), row->rend(), joinedTo(firstRoot));
    }
    if (first == row->end() || lastReverse == row->rend()) {
        row->clear();
        return;
    }
    auto last = lastReverse.base(); // one past
    // The last seed run's region can lie wholly to the left of the first one's. With first at
    // index 3 and last at 2 (one past run 1), the swap and the two shifts give the range 1 to 4,
    // which is runs 1, 2 and 3.
    if (last <= first) {
        std::swap(first, last);
        --first;
        ++last;
    }
    *row = std::vector<TrackedRun*>(first, last);
}

// A depth-first walk that emits a run's entry side on arrival and its other side once its links
// are used up. For a run A with B below on its left and C below on its right, the forward walk
// gives A left, B left, B right, C left, C right, A right. Runs not connected to the origin
// through kept runs do not appear.
void RunRegionTracker::Walk(std::vector<OutlineStep>* out, bool reverse) {
    out->clear();
    if (m_startRow.empty()) {
        return;
    }
    // The two directions have separate marks, and a walk resets just its own.
    for (const auto& run : m_runs) {
        (reverse ? run->walkedReverse : run->walked) = false;
    }
    const auto marked = [reverse](TrackedRun& run) -> bool& { return reverse ? run.walkedReverse : run.walked; };
    // The links of a run that the walk may take, in its order.
    const auto next = [this, reverse](const TrackedRun& run) {
        std::vector<int> ids;
        for (const int id : run.links) {
            if (Run(id).kept) {
                ids.push_back(id);
            }
        }
        std::sort(ids.begin(), ids.end(), [this, reverse](int a, int b) {
            const int xa = Run(a).firstX;
            const int xb = Run(b).firstX;
            return reverse ? xa > xb : xa < xb;
        });
        return ids;
    };
    struct Frame {
        int id;
        std::vector<int> ids;
        std::size_t at;
    };
    TrackedRun& origin = reverse ? *m_startRow.back() : *m_startRow.front();
    const int entry = reverse ? 1 : 0;
    marked(origin) = true;
    out->push_back({origin.id, entry});
    // An explicit stack instead of recursion, so a region of many rows cannot exhaust the call
    // stack.
    std::vector<Frame> stack{{origin.id, next(origin), 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.at == top.ids.size()) {
            out->push_back({top.id, 1 - entry});
            stack.pop_back();
            continue;
        }
        // The position advances before the push below, which may reallocate the stack and
        // invalidate top.
        TrackedRun& run = *m_runs[static_cast<std::size_t>(top.ids[top.at++])];
        // Links run both ways and regions can enclose holes, so a run may be met again; the mark
        // keeps it to a single visit and ends the loop.
        if (marked(run)) {
            continue;
        }
        marked(run) = true;
        out->push_back({run.id, entry});
        std::vector<int> ids = next(run);
        stack.push_back({run.id, std::move(ids), 0});
    }
}

void RunRegionTracker::WalkOutline(std::vector<OutlineStep>* out) {
    Walk(out, false);
}

void RunRegionTracker::WalkOutlineReverse(std::vector<OutlineStep>* out) {
    Walk(out, true);
}

// The steps must come from the current track: ids out of range are skipped, but an older id still
// in range would name a different run.
std::vector<IntPoint> RunRegionTracker::OutlinePoints(const std::vector<OutlineStep>& steps) const {
    std::vector<IntPoint> points;
    for (const OutlineStep& step : steps) {
        if (step.id < 0 || static_cast<std::size_t>(step.id) >= m_runs.size()) {
            continue;
        }
        const TrackedRun& run = Run(step.id);
        points.emplace_back(step.side == 0 ? run.firstX : run.lastX, run.y);
    }
    return points;
}

// Appends, so repeated calls add to the same file. Flushing after each point hands it to the
// system at once, so points already written survive a crash of the process.
void WritePointListText(const std::vector<IntPoint>& points, const char* path) {
    const File file(path == nullptr ? nullptr : std::fopen(path, "a"));
    if (!file) {
        return;
    }
    for (const IntPoint& p : points) {
        std::fprintf(file.get(), "%d,%d\n", p.x, p.y);
        std::fflush(file.get());
    }
}

void WriteDebugBitmap8(const Bitmap8Record& image, const char* path) {
    if (image.rowLength < 0 || image.rowCount < 0 ||
        (image.bytes == nullptr && image.rowLength > 0 && image.rowCount > 0)) {
        return;
    }
    constexpr std::size_t kFileHeader = 14;
    constexpr std::size_t kInfoHeader = 40;
    constexpr std::size_t kPalette = 256 * 4;
    constexpr std::size_t kDataOffset = kFileHeader + kInfoHeader + kPalette;
    // Rows padded to 4 bytes, as every BMP reader expects them.
    const std::uint64_t padded = (static_cast<std::uint64_t>(image.rowLength) + 3) / 4 * 4;
    const std::uint64_t imageSize = padded * static_cast<std::uint64_t>(image.rowCount);
    // The file size field has 32 bits and covers the 1078 bytes before the pixels too. Checking
    // before fopen matters because mode wb would already have emptied an existing file.
    if (imageSize > std::numeric_limits<std::uint32_t>::max() - kDataOffset) {
        return;
    }
    const File file(path == nullptr ? nullptr : std::fopen(path, "wb"));
    if (!file) {
        return;
    }
    std::vector<std::uint8_t> head(kDataOffset, 0);
    head[0] = 'B';
    head[1] = 'M';
    Put32(head, 2, static_cast<std::uint32_t>(kDataOffset + imageSize));
    Put32(head, 10, kDataOffset);
    Put32(head, 14, kInfoHeader);
    Put32(head, 18, static_cast<std::uint32_t>(image.rowLength));
    // A negative height marks the rows as stored from the top, so they can be written in memory
    // order: 2 rows are stored as 0xFFFFFFFE.
    Put32(head, 22, static_cast<std::uint32_t>(-static_cast<std::int64_t>(image.rowCount))); // top-down
    Put16(head, 26, 1);
    Put16(head, 28, 8);
    Put32(head, 34, static_cast<std::uint32_t>(imageSize));
    Put32(head, 46, 256);
    for (std::size_t i = 0; i < 256; ++i) {
        // A grey of ten times the index modulo 256, so that neighbouring small values can be told
        // apart: 5 gives 50, 28 gives 24. The tests below override it in order: 66 has both bits
        // set and turns green, 3 turns red, 1 turns white.
        std::uint32_t rgb = (10 * i) % 256 * 0x010101;
        if ((i & 0x40) != 0) {
            rgb = 0x00FF00;
        } else if ((i & 0x02) != 0) {
            rgb = 0xFF0000;
        } else if (i == 1) {
            rgb = 0xFFFFFF;
        }
        // Blue, green, red, reserved.
        head[kFileHeader + kInfoHeader + 4 * i] = static_cast<std::uint8_t>(rgb);
        head[kFileHeader + kInfoHeader + 4 * i + 1] = static_cast<std::uint8_t>(rgb >> 8);
        head[kFileHeader + kInfoHeader + 4 * i + 2] = static_cast<std::uint8_t>(rgb >> 16);
    }
    std::fwrite(head.data(), 1, head.size(), file.get());
    const std::array<std::uint8_t, 3> padding{};
    const std::size_t length = static_cast<std::size_t>(image.rowLength);
    for (int r = 0; r < image.rowCount; ++r) {
        std::fwrite(image.bytes + static_cast<std::size_t>(r) * length, 1, length, file.get());
        std::fwrite(padding.data(), 1, static_cast<std::size_t>(padded) - length, file.get());
    }
}

} // namespace Solvaren

/*
 * Checks the tracking that links horizontal runs of ink across the rows of a bitmap, on small
 * images drawn as text with '#' for ink. A test builds a bitmap, starts the tracking at a point
 * and reads the result back by run id: which runs were kept, how they link, which region they
 * belong to, or the outline along their ends. Two helpers turn the kept runs into text, so that
 * expected results read like the picture. The last two tests need no tracker: they write debug
 * files, read the bytes back and compare them with the expected layout.
 */
#include "readers/qr/RunRegionTracker.h"

#include "core/BMPImage.h"
#include "support/BitmapGrid.h"
#include "support/ZintRunner.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::OutlineStep;
using Solvaren::RunRegionTracker;
using Solvaren::TrackedRun;

// The ids of the runs the tracking kept, row by row from the top row down; runs are made in x order.
std::vector<std::vector<int>> RowsKept(const RunRegionTracker& tracker) {
    // The map sorts by y, so rows come out top down even if the tracking made them in another
    // order. A row enters the map with its first kept run, so no list in the result is empty and
    // callers may use front() and back().
    std::map<int, std::vector<int>> byRow;
    for (std::size_t id = 0; id < tracker.RunCount(); ++id) {
        const TrackedRun& run = tracker.Run(static_cast<int>(id));
        // A trimmed run still has an id and counts in RunCount(), so the ids of a row can have
        // gaps.
        if (run.kept) {
            byRow[run.y].push_back(run.id);
        }
    }
    std::vector<std::vector<int>> rows;
    for (auto& [y, ids] : byRow) {
        rows.push_back(std::move(ids));
    }
    return rows;
}

// Each kept row as "y:first-last first-last ...".
std::vector<std::string> KeptRows(const RunRegionTracker& tracker) {
    std::vector<std::string> rows;
    for (const std::vector<int>& ids : RowsKept(tracker)) {
        std::string row = std::to_string(tracker.Run(ids.front()).y) + ":";
        for (const int id : ids) {
            const TrackedRun& run = tracker.Run(id);
            row += " " + std::to_string(run.firstX) + "-" + std::to_string(run.lastX);
        }
        rows.push_back(row);
    }
    return rows;
}

// Both ends of a run belong to it: 5-9 and 0-5 share pixel 5 and overlap, while 0-4 and 5-9 merely
// touch and do not.
TEST(RunRegionTracker, RunsOverlap) {
    struct Case {
        const char* name;
        std::pair<int, int> a, b;
        bool overlap;
    };
    const std::vector<Case> cases = {
        {"b ends before a", {5, 9}, {0, 4}, false},  {"b ends where a begins", {5, 9}, {0, 5}, true},
        {"b inside a", {0, 9}, {3, 4}, true},        {"b begins where a ends", {0, 4}, {4, 9}, true},
        {"b begins after a", {0, 4}, {5, 9}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TrackedRun a;
        a.firstX = row.a.first;
        a.lastX = row.a.second;
        TrackedRun b;
        b.firstX = row.b.first;
        b.lastX = row.b.second;
        EXPECT_EQ(Solvaren::RunsOverlap(a, b), row.overlap);
    }
}

// Runs linked across rows, each row trimmed to the runs from the first one joined to the start row's first run to
// the last one joined to its last run; tracking stops at the first row without any.
TEST(RunRegionTracker, TrackFrom) {
    struct Case {
        const char* name;
        std::vector<std::string> image;
        IntPoint start;
        // The start segment goes from start.x to start.x + length: in the U, 0 + 5 reaches the
        // right arm at x 5, so both arms count as joined ends. With reach 2 from row 2, rows 1 to
        // 3 are kept, one on either side of the start.
        int length, reach;
        std::vector<std::string> kept;
        bool joined; // the start row's first and last run end in one region
    };
    // In the comb, the blob at 10-11 has no link to the top edge and lies past the last joined
    // run, 8-8, so it goes. The run 6-6 in row 2 is just as unconnected but lies between joined
    // runs, so it stays.
    const std::vector<Case> cases = {
        {"ring from its top edge",
         {"..........", ".######...", ".#....#...", ".#....#...", ".######...", ".........."},
         {3, 1},
         0,
         20,
         {"1: 1-6", "2: 1-1 6-6", "3: 1-1 6-6", "4: 1-6"},
         true},
        {"ring from its middle: the ends widen to the sides",
         {"..........", ".######...", ".#....#...", ".#....#...", ".######...", ".........."},
         {1, 2},
         5,
         20,
         {"1: 1-6", "2: 1-1 6-6", "3: 1-1 6-6", "4: 1-6"},
         true},
        {"U: the arms join at the bottom",
         {"#....#", "#....#", "######", "......"},
         {0, 0},
         5,
         20,
         {"0: 0-0 5-5", "1: 0-0 5-5", "2: 0-5"},
         true},
        {"comb: a blob beyond the last tooth is trimmed, one between the teeth kept",
         {"#########....", "#.#.#...#.##.", "#.#.#.#.#.##.", "............."},
         {0, 0},
         0,
         10,
         {"0: 0-8", "1: 0-0 2-2 4-4 8-8", "2: 0-0 2-2 4-4 6-6 8-8"},
         true},
        {"reach limits the rows",
         {"##", "##", "##", "##", "##", "##"},
         {0, 2},
         0,
         2,
         {"1: 0-1", "2: 0-1", "3: 0-1"},
         true},
        {"segment wider than the reach", {"######", "######"}, {0, 0}, 0, 5, {}, false},
        {"two separate regions on the start row",
         {"##..##", "##..##", "......"},
         {0, 0},
         5,
         20,
         {"0: 0-1 4-5", "1: 0-1 4-5"},
         false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = Solvaren::Test::BitmapFromRows(row.image);
        RunRegionTracker tracker;
        tracker.TrackFrom(image.view, row.start, row.length, row.reach);
        EXPECT_EQ(KeptRows(tracker), row.kept);
        // The case that keeps nothing has no start row to look up, so the colour and region checks
        // are skipped for it.
        if (!row.kept.empty()) {
            // Ink of a view whose polarity is set: clear bits.
            EXPECT_EQ(tracker.TrackedColour(), 1);
            const std::vector<std::vector<int>> rows = RowsKept(tracker);
            const auto startRow = std::find_if(rows.begin(), rows.end(), [&](const std::vector<int>& ids) {
                return tracker.Run(ids.front()).y == row.start.y;
            });
            // Must stop the test here, since the next line dereferences the iterator.
            ASSERT_NE(startRow, rows.end());
            // Runs of one region share a root. The U's arms are separate runs on row 0 and get a
            // common root through row 2, whereas the two blocks never meet. Where the start row
            // has a single run, front and back are the same and the check holds trivially.
            EXPECT_EQ(tracker.Root(startRow->front()) == tracker.Root(startRow->back()), row.joined);
        }
    }
}

// Every link goes both ways, between runs of neighbouring rows that overlap.
TEST(RunRegionTracker, LinksAreMutual) {
    const OwnedBitmap image =
        Solvaren::Test::BitmapFromRows({"#########....", "#.#.#...#.##.", "#.#.#.#.#.##.", "#########...."});
    RunRegionTracker tracker;
    tracker.TrackFrom(image.view, {0, 0}, 0, 10);
    // Without any runs the loop below would pass without checking a thing.
    ASSERT_GT(tracker.RunCount(), 0u);
    for (std::size_t id = 0; id < tracker.RunCount(); ++id) {
        const TrackedRun& run = tracker.Run(static_cast<int>(id));
        // Links hold run ids, not pointers, and are checked for trimmed runs as well as kept ones.
        for (const int other : run.links) {
            const TrackedRun& linked = tracker.Run(other);
            EXPECT_EQ(std::abs(linked.y - run.y), 1);
            EXPECT_TRUE(Solvaren::RunsOverlap(run, linked));
            EXPECT_NE(std::find(linked.links.begin(), linked.links.end(), run.id), linked.links.end());
        }
    }
}

// A region without holes: down the left ends and up the right ends, or the other way round.
TEST(RunRegionTracker, OutlineWalks) {
    const OwnedBitmap image =
        Solvaren::Test::BitmapFromRows({"...##...", "..####..", ".######.", "..####..", "........"});
    RunRegionTracker tracker;
    tracker.TrackFrom(image.view, {3, 0}, 0, 10);
    // One vector serves both walks; the second comparison would fail if steps of the first were
    // left in it.
    std::vector<OutlineStep> steps;
    tracker.WalkOutline(&steps);
    // Four rows of one run each give eight points, a left and a right end per row. The reverse
    // walk must give the same points in exactly the opposite order.
    EXPECT_EQ(tracker.OutlinePoints(steps),
              (std::vector<IntPoint>{{3, 0}, {2, 1}, {1, 2}, {2, 3}, {5, 3}, {6, 2}, {5, 1}, {4, 0}}));
    tracker.WalkOutlineReverse(&steps);
    EXPECT_EQ(tracker.OutlinePoints(steps),
              (std::vector<IntPoint>{{4, 0}, {5, 1}, {6, 2}, {5, 3}, {2, 3}, {1, 2}, {2, 1}, {3, 0}}));
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    return Solvaren::Test::ReadFileBytes(path);
}

// Reads four bytes, lowest first, so 36 04 00 00 (hex) gives 1078. The top byte is cast before its
// shift because a value of 128 or more would not fit a signed int. The caller must make sure that
// at + 3 is inside the vector.
uint32_t Le32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Rows padded to 4 bytes: the header sizes follow the padded rows, the engine's loader takes the file, and each
// row's bytes sit at their padded offset; the palette follows its rule.
TEST(RunRegionTracker, WriteDebugBitmap8) {
    struct Case {
        const char* name;
        int length, count;
    };
    const std::vector<Case> cases = {{"5 x 3", 5, 3}, {"8 x 2", 8, 2}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> pixels(static_cast<std::size_t>(row.length * row.count));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // At most 16 pixels give values from 1 to 106, all different, so a byte written to the
            // wrong place shows up.
            pixels[i] = static_cast<uint8_t>(7 * i + 1);
        }
        const std::string path = Solvaren::Test::FixtureDir() + "/region-" + std::to_string(row.length) + ".bmp";
        // "wb": a second write replaces the first.
        for (int write = 0; write < 2; ++write) {
            Solvaren::WriteDebugBitmap8({pixels.data(), row.length, row.count}, path.c_str());
        }
        const std::vector<uint8_t> file = FileBytes(path);
        // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8. The files are thus 1078 + 24
        // and 1078 + 16 bytes long.
        const std::size_t padded = (static_cast<std::size_t>(row.length) + 3) / 4 * 4;
        // Ends the test on a wrong size, as the reads below index the file without checking
        // bounds.
        ASSERT_EQ(file.size(), 1078 + padded * static_cast<std::size_t>(row.count));
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(Le32(file, 2), file.size());
        EXPECT_EQ(Le32(file, 10), 1078u);
        EXPECT_EQ(Le32(file, 14), 40u);
        EXPECT_EQ(static_cast<int32_t>(Le32(file, 18)), row.length);
        // A negative height marks a BMP stored top row first, which is why row r is looked for at
        // r * padded below.
        EXPECT_EQ(static_cast<int32_t>(Le32(file, 22)), -row.count);
        // The bit count is a 16-bit field, so the mask drops the two bytes of the next field.
        EXPECT_EQ(Le32(file, 28) & 0xFFFF, 8u);
        EXPECT_EQ(Le32(file, 34), padded * static_cast<std::size_t>(row.count));
        EXPECT_EQ(Le32(file, 46), 256u);
        for (int r = 0; r < row.count; ++r) {
            for (int c = 0; c < row.length; ++c) {
                EXPECT_EQ(file[1078 + static_cast<std::size_t>(r) * padded + static_cast<std::size_t>(c)],
                          pixels[static_cast<std::size_t>(r * row.length + c)]);
            }
        }
        quorvane_image::BMPImage loaded;
        ASSERT_TRUE(loaded.LoadFromFile(path.c_str()));
        EXPECT_TRUE(loaded.IsValid());
        EXPECT_EQ(loaded.GetWidth(), row.length);
        EXPECT_EQ(std::abs(loaded.GetHeight()), row.count);
        EXPECT_EQ(loaded.GetBitCount(), 8);

        // Blue, green, red of entry i.
        const auto entry = [&file](std::size_t i) {
            // Palette entries take four bytes from offset 54, so 256 of them end at 1078, where
            // the pixels begin. The fourth byte is not compared.
            return std::vector<int>{file[54 + 4 * i], file[55 + 4 * i], file[56 + 4 * i]};
        };
        EXPECT_EQ(entry(0), (std::vector<int>{0, 0, 0}));
        // Entry 1 is a case of its own: the grey rule would make it 10. Entries 5 and 29 have
        // neither bit 1 nor bit 6 set and so fall through to grey.
        EXPECT_EQ(entry(1), (std::vector<int>{255, 255, 255}));
        EXPECT_EQ(entry(2), (std::vector<int>{0, 0, 255}));    // red: bit 1
        EXPECT_EQ(entry(0x40), (std::vector<int>{0, 255, 0})); // green: bit 6
        EXPECT_EQ(entry(0x43), (std::vector<int>{0, 255, 0})); // bit 6 before bit 1
        EXPECT_EQ(entry(5), (std::vector<int>{50, 50, 50}));   // grey 10 i
        EXPECT_EQ(entry(29), (std::vector<int>{34, 34, 34}));  // 290 mod 256
    }
    // A file that cannot be opened: nothing is written, nothing fails.
    const std::vector<uint8_t> pixels(4, 1);
    Solvaren::WriteDebugBitmap8({pixels.data(), 2, 2}, "/nonexistent/folder/region.bmp");
}

TEST(RunRegionTracker, WritePointListTextAppends) {
    const std::string path = Solvaren::Test::FixtureDir() + "/region-points.txt";
    // The writer appends, so lines left by an earlier run would break the comparison. A missing
    // file is fine, and the result of remove is ignored.
    std::remove(path.c_str());
    Solvaren::WritePointListText({{1, 2}, {-3, 40}}, path.c_str());
    Solvaren::WritePointListText({{5, 6}}, path.c_str());
    const std::vector<uint8_t> bytes = FileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "1,2\n-3,40\n5,6\n");
    // There is nothing to compare for a path that cannot be opened; the call just has to return.
    Solvaren::WritePointListText({{7, 8}}, "/nonexistent/folder/points.txt");
}

}} // namespace

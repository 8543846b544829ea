#include "readers/linear/grey/GrayscaleLocator.h"

#include "core/BitmapView.h"
#include "core/Status.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

// An 8-bit image, dark low, with its own rows.
struct GreyPixels {
    int width;
    int height;
    std::vector<std::uint8_t> bytes;

    GreyPixels(int w, int h, std::uint8_t level) : width(w), height(h), bytes(std::size_t(w) * std::size_t(h), level) {}
    void Set(int x, int y, std::uint8_t level) { bytes[std::size_t(y) * std::size_t(width) + std::size_t(x)] = level; }
    tagBITMAP View() { return tagBITMAP{kBitmapPolarity, width, height, width, 1, 8, bytes.data()}; }
};

GreyPixels Row(const std::vector<std::uint8_t>& levels) {
    GreyPixels image(static_cast<int>(levels.size()), 1, 0);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        image.Set(static_cast<int>(i), 0, levels[i]);
    }
    return image;
}

std::vector<int> Positions(const EdgeTrackList& list) {
    std::vector<int> xs;
    for (const auto& t : list) {
        xs.push_back(t->First().x);
    }
    return xs;
}

TEST(GrayscaleLocator, ScanLineTransitions) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> levels;
        std::vector<int> positions;
    };
    // A single-sample step from 64 to 80 first moves the [1 2 1] level by 16 = 256 / 16 (no fire), then by 32.
    const Case cases[] = {
        {"uniform line", std::vector<std::uint8_t>(20, 128), {}},
        {"gentle ramp below the threshold", {64, 65, 66, 67, 68, 69, 70, 71, 72}, {}},
        {"dark-to-light at the start fires first", {20, 200, 200, 200, 200, 200}, {2}},
        {"light-to-dark before any rise does not fire", {200, 200, 20, 20, 20, 20, 20}, {}},
        {"light-to-dark after a rise fires", {20, 200, 200, 200, 20, 20, 20, 20}, {2, 6}},
        {"step of 1/16 on the first sample waits for the next", {64, 80, 80, 80, 80}, {3}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        GreyPixels image = Row(row.levels);
        const tagBITMAP view = image.View();
        EdgeTrackList out;
        out.push_back(std::make_unique<EdgeTrack>(kRowPassTag, IntPoint(-5, -5)));
        GrayscaleLocator::ScanLine(view, IntPoint(0, 0), image.width, IntPoint(1, 0), out);
        EXPECT_EQ(Positions(out), row.positions);
        for (const auto& t : out) {
            EXPECT_TRUE(t->IsFromRows());
        }
    }
}

TEST(GrayscaleLocator, ScanLineReadsWhiteOnBlackThroughThePolarity) {
    // Bytes 235 then 20 with the polarity clear: dark-to-light in ink terms, so it fires.
    GreyPixels image = Row({235, 20, 20, 20, 20});
    tagBITMAP view = image.View();
    view.bmType = 0;
    EdgeTrackList out;
    GrayscaleLocator::ScanLine(view, IntPoint(0, 0), image.width, IntPoint(1, 0), out);
    EXPECT_EQ(Positions(out), std::vector<int>{2});
}

TEST(GrayscaleLocator, ScanLineReadsColumnsOfPaddedRows) {
    // The row levels of the transitions case, down column 2 of rows padded to 7 bytes (3 of them padding set
    // to a level that would fire).
    const std::vector<std::uint8_t> levels{20, 200, 200, 200, 20, 20, 20, 20};
    const int stride = 7;
    std::vector<std::uint8_t> bytes(levels.size() * stride, 255);
    for (std::size_t y = 0; y < levels.size(); ++y) {
        for (int x = 0; x < 4; ++x) {
            bytes[y * stride + static_cast<std::size_t>(x)] = x == 2 ? levels[y] : 0;
        }
    }
    const tagBITMAP view{kBitmapPolarity, 4, static_cast<int>(levels.size()), stride, 1, 8, bytes.data()};
    EdgeTrackList out;
    GrayscaleLocator::ScanLine(view, IntPoint(2, 0), view.bmHeight, IntPoint(0, 1), out);
    std::vector<int> ys;
    for (const auto& t : out) {
        EXPECT_TRUE(t->IsFromColumns());
        EXPECT_EQ(t->First().x, 2);
        ys.push_back(t->First().y);
    }
    EXPECT_EQ(ys, (std::vector<int>{2, 6}));
}

TEST(GrayscaleLocator, ScanLineTakesSpareTracksAsNew) {
    // Spare tracks come back from joins with points, bounds and a pass of their own; taken for a line they must
    // read as fresh one-point tracks of the line's pass, and only as many as the line needs are taken.
    GreyPixels image = Row({20, 200, 200, 200, 20, 20, 20, 20});
    const tagBITMAP view = image.View();
    EdgeTrackList spare;
    for (int k = 0; k < 3; ++k) {
        auto used = std::make_unique<EdgeTrack>(kColumnPassTag, IntPoint(90 + k, 40));
        used->points.push_back({95, 41});
        used->minX = 90;
        used->maxX = 95;
        spare.push_back(std::move(used));
    }
    EdgeTrackList out;
    GrayscaleLocator::ScanLine(view, IntPoint(0, 0), image.width, IntPoint(1, 0), out, &spare);
    EXPECT_EQ(spare.size(), 1u);
    ASSERT_EQ(Positions(out), (std::vector<int>{2, 6}));
    for (const auto& t : out) {
        EXPECT_TRUE(t->IsFromRows());
        ASSERT_EQ(t->points.size(), 1u);
        EXPECT_EQ(t->First().y, 0);
        EXPECT_EQ(t->minX, t->First().x);
        EXPECT_EQ(t->maxX, t->First().x);
    }
}

// Vertical edges at the given x, lines starting dark when startDark.
GreyPixels Stripes(int width, int height, const std::vector<int>& edges, bool startDark) {
    GreyPixels image(width, height, 0);
    for (int x = 0; x < width; ++x) {
        bool dark = startDark;
        for (int e : edges) {
            if (x >= e) {
                dark = !dark;
            }
        }
        for (int y = 0; y < height; ++y) {
            image.Set(x, y, dark ? 25 : 230);
        }
    }
    return image;
}

TEST(GrayscaleLocator, VerticalEdgesGiveOneTrackEach) {
    const std::vector<int> edges{10, 20, 30, 45};
    GreyPixels image = Stripes(60, 52, edges, true);
    const tagBITMAP view = image.View();
    ReaderSettings settings{};
    settings.ScanDistance = 5;
    const GrayscaleLocator locator;
    EdgeTrackList tracks;
    ASSERT_EQ(locator.ScanPass(settings, view, IntPoint(0, 1), IntPoint(1, 0), tracks), 0);
    ASSERT_EQ(tracks.size(), edges.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tracks[i]->points.size(), 10u) << "one point per scan line";
        EXPECT_EQ(tracks[i]->First().y, 0);
        EXPECT_EQ(tracks[i]->Last().y, 45);
        EXPECT_LE(std::abs(tracks[i]->minX - edges[i]), 2);
        EXPECT_EQ(tracks[i]->minX, tracks[i]->maxX);
    }

    GreyPixels light = Stripes(60, 52, {10}, false);
    const tagBITMAP lightView = light.View();
    EdgeTrackList none;
    ASSERT_EQ(locator.ScanPass(settings, lightView, IntPoint(0, 1), IntPoint(1, 0), none), 0);
    EXPECT_TRUE(none.empty()) << "a leading light-to-dark edge does not fire";
}

TEST(GrayscaleLocator, ScanPassClipsTheAreaAndCountsLines) {
    GreyPixels image = Stripes(40, 40, {10, 20}, true);
    const tagBITMAP view = image.View();
    const GrayscaleLocator locator;
    struct Case {
        const char* name;
        IntRect area;
        int distance;
        std::size_t points; // per track
        std::size_t tracks;
    };
    const Case cases[] = {
        {"whole image, every 5th line", {}, 5, 8, 2},
        {"distance below 1 counts as 1", {}, 0, 40, 2},
        {"area clipped to the image", {-10, 20, 100, 100}, 10, 2, 2},
        {"area outside the image", {50, 50, 80, 80}, 5, 0, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ReaderSettings settings{};
        settings.Area = row.area;
        settings.ScanDistance = row.distance;
        EdgeTrackList tracks;
        ASSERT_EQ(locator.ScanPass(settings, view, IntPoint(0, 1), IntPoint(1, 0), tracks), 0);
        ASSERT_EQ(tracks.size(), row.tracks);
        for (const auto& t : tracks) {
            EXPECT_EQ(t->points.size(), row.points);
        }
    }
}

TEST(GrayscaleLocator, ColumnPassFollowsHorizontalEdges) {
    GreyPixels image(30, 40, 25);
    for (int y = 12; y < 40; ++y) {
        for (int x = 0; x < 30; ++x) {
            image.Set(x, y, 230);
        }
    }
    const tagBITMAP view = image.View();
    ReaderSettings settings{};
    settings.ScanDistance = 3;
    EdgeTrackList tracks;
    ASSERT_EQ(GrayscaleLocator().ScanPass(settings, view, IntPoint(1, 0), IntPoint(0, 1), tracks), 0);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_TRUE(tracks[0]->IsFromColumns());
    EXPECT_EQ(tracks[0]->points.size(), 10u);
    EXPECT_EQ(tracks[0]->minX, 0);
    EXPECT_EQ(tracks[0]->maxX, 27);
}

TEST(GrayscaleLocator, DegenerateImagesGiveNothing) {
    struct Case {
        const char* name;
        int width;
        int height;
    };
    const Case cases[] = {{"1x1", 1, 1}, {"1x5000", 1, 5000}, {"5000x1", 5000, 1}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        GreyPixels image(row.width, row.height, 128);
        const tagBITMAP view = image.View();
        ReaderSettings settings{};
        const GrayscaleLocator locator;
        for (const IntPoint step : {IntPoint(0, 1), IntPoint(1, 0)}) {
            EdgeTrackList tracks;
            ASSERT_EQ(locator.ScanPass(settings, view, step, IntPoint(step.y, step.x), tracks), 0);
            EXPECT_TRUE(tracks.empty());
        }
    }
}

// Straight row-pass tracks 100 lines long at the given x, one point every 5 lines.
EdgeTrackList UprightTracks(const std::vector<int>& xs) {
    EdgeTrackList tracks;
    for (const int x : xs) {
        auto track = std::make_unique<EdgeTrack>(kRowPassTag, IntPoint(x, 0));
        for (int y = 5; y <= 100; y += 5) {
            track->points.emplace_back(x, y);
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

TEST(GrayscaleLocator, GroupChainsNeedsTenEdges) {
    struct Case {
        const char* name;
        int edges;
        std::size_t candidates;
    };
    const Case cases[] = {{"9 edges", 9, 0}, {"10 edges", 10, 1}, {"40 edges", 40, 1}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<int> xs;
        for (int i = 0; i < row.edges; ++i) {
            xs.push_back(10 + 4 * i);
        }
        const EdgeTrackList tracks = UprightTracks(xs);
        std::vector<EdgeTrack*> pointers;
        for (const auto& t : tracks) {
            pointers.push_back(t.get());
        }
        Solvaren::BarcodeResultList candidates;
        ASSERT_EQ(GrayscaleLocator::GroupChains(pointers, &candidates), 0);
        ASSERT_EQ(candidates.size(), row.candidates);
        if (row.candidates == 1) {
            const Solvaren::BarcodeResult& c = *candidates.front();
            EXPECT_EQ(c.GetPoint1(), IntPoint(10, 0));
            EXPECT_EQ(c.GetPoint3(), IntPoint(xs.back(), 100));
            EXPECT_EQ(c.GetConfidence(), 30);
        }
    }
}

// Light paper with an upright block of 4-pixel bars at x 20..99, y 20..79 and a lying block at x 120..179,
// y 100..179.
GreyPixels TwoBlocks() {
    GreyPixels image(200, 200, 230);
    for (int y = 20; y < 80; ++y) {
        for (int x = 20; x < 100; ++x) {
            image.Set(x, y, (x - 20) / 4 % 2 == 0 ? 25 : 230);
        }
    }
    for (int y = 100; y < 180; ++y) {
        for (int x = 120; x < 180; ++x) {
            image.Set(x, y, (y - 100) / 4 % 2 == 0 ? 25 : 230);
        }
    }
    return image;
}

TEST(GrayscaleLocator, LocateRunsThePassesOfTheOrientation) {
    struct Case {
        const char* name;
        int orientation;
        std::vector<bool> fromRows; // one entry per candidate, in list order
    };
    const Case cases[] = {
        {"0: rows then columns", 0, {true, false}}, {"1: rows only", 1, {true}}, {"2: columns only", 2, {false}},
        {"3: rows then columns", 3, {true, false}}, {"4: no pass", 4, {}},       {"-1: no pass", -1, {}},
    };
    GreyPixels image = TwoBlocks();
    const tagBITMAP view = image.View();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ReaderSettings settings{};
        settings.Orientation = row.orientation;
        settings.ScanDistance = 2;
        settings.TypeMask = 0x800; // nothing here decodes; the candidates stay as located
        Solvaren::BarcodeResultList candidates;
        GrayscaleLocator locator;
        ASSERT_EQ(locator.Locate(settings, view, nullptr, &candidates), 0);
        ASSERT_EQ(candidates.size(), row.fromRows.size());
        std::size_t i = 0;
        for (const auto& c : candidates) {
            SCOPED_TRACE(i);
            const IntPoint p1 = c->GetPoint1();
            if (row.fromRows[i]) {
                // Left-top first, inside the upright block.
                EXPECT_GE(p1.x, 18);
                EXPECT_LE(p1.x, 30);
                EXPECT_GE(p1.y, 18);
                EXPECT_LE(p1.y, 26);
            } else {
                // Right-top first, on the lying block.
                EXPECT_GE(p1.x, 170);
                EXPECT_LE(p1.x, 182);
                EXPECT_GE(p1.y, 98);
                EXPECT_LE(p1.y, 110);
            }
            EXPECT_EQ(c->GetConfidence(), 30);
            EXPECT_EQ(c->GetValueLength(), 0);
            ++i;
        }
    }
}

TEST(GrayscaleLocator, LocateRefusesOtherDepthsAndFindsNothingOnUniformGrey) {
    GreyPixels image(120, 80, 128);
    tagBITMAP view = image.View();
    ReaderSettings settings{};
    settings.ScanDistance = 1;
    Solvaren::BarcodeResultList candidates;
    GrayscaleLocator locator;
    EXPECT_EQ(locator.Locate(settings, view, nullptr, &candidates), 0);
    EXPECT_TRUE(candidates.empty());
    view.bmBitsPixel = 1;
    EXPECT_EQ(locator.Locate(settings, view, nullptr, &candidates), Solvaren::kStatusInvalidParameter);
    view.bmBitsPixel = 24;
    EXPECT_EQ(locator.Locate(settings, view, nullptr, &candidates), Solvaren::kStatusInvalidParameter);
    EXPECT_TRUE(candidates.empty());
}

}} // namespace

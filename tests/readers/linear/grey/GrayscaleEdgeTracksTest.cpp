#include "readers/linear/grey/GrayscaleEdgeTracks.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

std::unique_ptr<EdgeTrack> RowTrack(const std::vector<IntPoint>& points) {
    auto track = std::make_unique<EdgeTrack>(kRowPassTag, points.front());
    for (std::size_t i = 1; i < points.size(); ++i) {
        track->points.push_back(points[i]);
        track->minX = std::min(track->minX, points[i].x);
        track->maxX = std::max(track->maxX, points[i].x);
    }
    return track;
}

EdgeTrackList Points(const std::vector<IntPoint>& points) {
    EdgeTrackList list;
    for (const IntPoint& p : points) {
        list.push_back(std::make_unique<EdgeTrack>(kRowPassTag, p));
    }
    return list;
}

TEST(GrayscaleEdgeTracks, TransitionThresholdIsStrict) {
    struct Row {
        const char* name;
        bool rising;
        long level;
        long next;
        bool fires;
    };
    const Row rows[] = {
        {"rise of exactly 1/16", true, 256, 272, false},
        {"rise one level more", true, 256, 273, true},
        {"fall of exactly 1/16 of the lower", false, 272, 256, false},
        {"fall one level more", false, 273, 256, true},
        {"falling step while looking for a rise", true, 512, 100, false},
        {"rising step while looking for a fall", false, 100, 512, false},
        {"flat", true, 400, 400, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsGreyTransition(row.rising, row.level, row.next), row.fires);
    }
}

TEST(GrayscaleEdgeTracks, JoinCostWeighsCrossByTrackLength) {
    struct Row {
        const char* name;
        std::vector<IntPoint> track;
        IntPoint point;
        std::int64_t cost;
    };
    const Row rows[] = {
        {"one point: 8 D", {{10, 0}}, {12, 5}, 8 * 7},
        {"two points straight on", {{10, 0}, {10, 5}}, {10, 10}, 5},
        {"two points, one across: w 5", {{10, 0}, {10, 5}}, {11, 10}, 6 + 5 * 5},
        {"eight points: w 2", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}}, {1, 8}, 2 + 2 * 7},
        {"large coordinates do not overflow",
         {{40000, 0}, {40000 + 40000, 40000}},
         {80000, 80000},
         40000 + 5 * 40000LL * 40000LL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RowTrack(row.track)->JoinCost(row.point), row.cost);
    }
}

TEST(GrayscaleEdgeTracks, LineWithoutPointsRetiresEveryTrack) {
    EdgeTrackList active;
    active.push_back(RowTrack({{10, 0}, {10, 5}}));
    active.push_back(RowTrack({{30, 0}, {30, 5}}));
    EdgeTrackList line;
    JoinLineToTracks(line, active, 5);
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0]->First().x, 10);
    EXPECT_EQ(active[1]->First().x, 30);
    EXPECT_TRUE(line.empty());
}

TEST(GrayscaleEdgeTracks, JoiningKeepsAndRetires) {
    // Track A at x 10 continues on the line; track B at x 100 finds no partner.
    struct Row {
        const char* name;
        int bLastY; // last point of B; the line lies at y 20, scan distance 5
        bool bStays;
    };
    const Row rows[] = {
        {"one line back stays", 15, true},
        {"three lines back stays", 5, true},
        {"four lines back retires", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EdgeTrackList active;
        active.push_back(RowTrack({{10, 10}, {10, 15}}));
        active.push_back(RowTrack({{100, row.bLastY - 5}, {100, row.bLastY}}));
        EdgeTrackList line = Points({{11, 20}});
        JoinLineToTracks(line, active, 5);
        if (row.bStays) {
            ASSERT_EQ(line.size(), 2u);
            EXPECT_TRUE(active.empty());
            EXPECT_EQ(line[1]->First().x, 100);
        } else {
            ASSERT_EQ(line.size(), 1u);
            ASSERT_EQ(active.size(), 1u);
            EXPECT_EQ(active[0]->First().x, 100);
        }
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line[0]->points.size(), 3u);
        EXPECT_EQ(line[0]->First(), IntPoint(10, 10));
        EXPECT_EQ(line[0]->Last(), IntPoint(11, 20));
        EXPECT_EQ(line[0]->minX, 10);
        EXPECT_EQ(line[0]->maxX, 11);
    }
}

TEST(GrayscaleEdgeTracks, JoinsHandTheirLeftOverTracksToTheSpareList) {
    // Two tracks continue on the line and one finds no partner; the joined tracks keep their points in order and
    // stand in the line in the places of their points, and what is left over is one track per join.
    EdgeTrackList active;
    active.push_back(RowTrack({{10, 10}, {10, 15}}));
    active.push_back(RowTrack({{40, 10}, {42, 15}}));
    active.push_back(RowTrack({{200, 10}, {200, 15}}));
    EdgeTrackList line = Points({{9, 20}, {43, 20}});
    EdgeTrackList spare;
    JoinLineToTracks(line, active, 5, &spare);
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line[0]->points, (std::pmr::vector<IntPoint>{{10, 10}, {10, 15}, {9, 20}}));
    EXPECT_EQ(line[0]->minX, 9);
    EXPECT_EQ(line[0]->maxX, 10);
    EXPECT_EQ(line[1]->points, (std::pmr::vector<IntPoint>{{40, 10}, {42, 15}, {43, 20}}));
    EXPECT_EQ(line[1]->minX, 40);
    EXPECT_EQ(line[1]->maxX, 43);
    EXPECT_EQ(line[2]->First(), IntPoint(200, 10));
    EXPECT_TRUE(active.empty());
    ASSERT_EQ(spare.size(), 2u);
    for (const auto& left : spare) {
        ASSERT_NE(left, nullptr);
        EXPECT_NE(left.get(), line[0].get());
        EXPECT_NE(left.get(), line[1].get());
    }
}

TEST(GrayscaleEdgeTracks, LaterPointWinsOnEqualCost) {
    EdgeTrackList active;
    active.push_back(RowTrack({{10, 0}}));
    EdgeTrackList line = Points({{8, 5}, {12, 5}});
    JoinLineToTracks(line, active, 5);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0]->points.size(), 1u);
    ASSERT_EQ(line[1]->points.size(), 2u);
    EXPECT_EQ(line[1]->First(), IntPoint(10, 0));
}

TEST(GrayscaleEdgeTracks, KeptTracksFindTheirPlaceAlongALongLine) {
    // A line of 300 points 10 apart across, at 100 along, scan distance 1. Between each two points three tracks
    // that find no partner: those last seen one line back stay and go in order across among the line's tracks
    // (hundreds of insertions all over a long line); those last seen five lines back retire in their order.
    struct Row {
        const char* name;
        IntPoint tag;
    };
    const Row rows[] = {{"row pass", kRowPassTag}, {"column pass", kColumnPassTag}};
    constexpr int kPoints = 300;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool byRows = row.tag == kRowPassTag;
        // (across, along) to a point of the pass.
        auto at = [byRows](int across, int along) {
            return byRows ? IntPoint(across, along) : IntPoint(along, across);
        };
        auto track = [&](int across, int lastAlong) {
            auto t = std::make_unique<EdgeTrack>(row.tag, at(across, lastAlong - 1));
            t->points.push_back(at(across, lastAlong));
            t->minX = std::min(t->points[0].x, t->points[1].x);
            t->maxX = std::max(t->points[0].x, t->points[1].x);
            return t;
        };
        EdgeTrackList line;
        for (int k = 0; k < kPoints; ++k) {
            line.push_back(std::make_unique<EdgeTrack>(row.tag, at(10 * k, 100)));
        }
        EdgeTrackList active;
        std::vector<int> retiring;
        // Three slots between each two points, taken in a stride so that the insertions land all over the line
        // and a kept track often stops at one kept before it.
        constexpr int kSlots = 3 * kPoints;
        for (int n = 0; n < kSlots; ++n) {
            const int slot = (n * 7) % kSlots;
            const int across = 10 * (slot / 3) + 3 + 2 * (slot % 3);
            const bool stays = slot % 5 != 0;
            active.push_back(track(across, stays ? 99 : 95));
            if (!stays) {
                retiring.push_back(across);
            }
        }
        JoinLineToTracks(line, active, 1);
        auto across = [byRows](const EdgeTrack& t) { return byRows ? t.Last().x : t.Last().y; };
        ASSERT_EQ(line.size(), static_cast<std::size_t>(kPoints + kSlots) - retiring.size());
        for (std::size_t k = 1; k < line.size(); ++k) {
            EXPECT_LT(across(*line[k - 1]), across(*line[k])) << "at " << k;
        }
        ASSERT_EQ(active.size(), retiring.size());
        for (std::size_t k = 0; k < active.size(); ++k) {
            EXPECT_EQ(across(*active[k]), retiring[k]);
        }
    }
}

// The joins of the plain form, for comparison: every pair of equal tags in the window with a positive cost, in
// order, then passes of mutual best pairs (the later pair on equal costs) while pairs remain. The index of the
// active track each line point takes, -1 for none.
std::vector<int> PlainJoins(const EdgeTrackList& line, const EdgeTrackList& active, int d) {
    struct Pair {
        std::size_t track;
        std::size_t point;
        std::int64_t cost;
        bool live;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < active.size(); ++i) {
        const EdgeTrack& a = *active[i];
        for (std::size_t j = 0; j < line.size(); ++j) {
            const IntPoint& p = line[j]->First();
            if (!a.SameDirection(*line[j])) {
                continue;
            }
            const bool inWindow = a.IsFromRows() ? p.x >= a.minX - 2 * d && p.x <= a.maxX + 2 * d
                                                 : p.y >= a.Last().y - 2 * d && p.y <= a.Last().y + 2 * d;
            const std::int64_t cost = a.JoinCost(p);
            if (inWindow && cost > 0) {
                pairs.push_back({i, j, cost, true});
            }
        }
    }
    auto bestOf = [&pairs](auto member, std::size_t value) {
        long best = -1;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            if (pairs[k].live && pairs[k].*member == value &&
                (best < 0 || pairs[k].cost <= pairs[static_cast<std::size_t>(best)].cost)) {
                best = static_cast<long>(k);
            }
        }
        return best;
    };
    std::vector<int> taken(line.size(), -1);
    std::vector<bool> gone(active.size(), false);
    bool joined = true;
    while (joined) {
        joined = false;
        for (std::size_t i = 0; i < active.size(); ++i) {
            const long best = gone[i] ? -1 : bestOf(&Pair::track, i);
            if (best < 0) {
                continue;
            }
            const std::size_t point = pairs[static_cast<std::size_t>(best)].point;
            if (bestOf(&Pair::point, point) != best) {
                continue;
            }
            taken[point] = static_cast<int>(i);
            gone[i] = true;
            for (Pair& pair : pairs) {
                pair.live = pair.live && pair.track != i && pair.point != point;
            }
            joined = true;
        }
    }
    return taken;
}

TEST(GrayscaleEdgeTracks, JoinsMatchThePlainFormOnRandomLines) {
    // Random tracks ending one to three lines back, wandering across by up to `walk` per line, and a line of
    // points in scan order: the joins must be those of the plain form, which looks at every pair. Small ranges
    // across give many equal costs and many tracks competing for one point.
    struct Row {
        const char* name;
        IntPoint tag;
        int scanDistance;
        int walk;
        int across; // range of the coordinates across
        int tracks;
        int points;
        int nearest = 1; // the fewest lines back a track ends; 0 lets some end on the line itself
    };
    const Row rows[] = {
        {"rows, scan distance 1", kRowPassTag, 1, 2, 400, 120, 150},
        {"rows, scan distance 5", kRowPassTag, 5, 3, 400, 120, 150},
        {"rows, wide wandering tracks", kRowPassTag, 2, 15, 300, 100, 120},
        {"rows, crowded", kRowPassTag, 3, 4, 60, 80, 50},
        {"rows, many more tracks than points", kRowPassTag, 1, 8, 200, 160, 30},
        {"rows, tracks ending on the line", kRowPassTag, 2, 4, 200, 80, 60, 0},
        {"columns, scan distance 1", kColumnPassTag, 1, 2, 400, 120, 150},
        {"columns, scan distance 4", kColumnPassTag, 4, 6, 300, 100, 120},
        {"columns, crowded", kColumnPassTag, 2, 3, 50, 80, 50},
        {"columns, many more tracks than points", kColumnPassTag, 3, 10, 150, 160, 30},
        {"columns, tracks ending on the line", kColumnPassTag, 1, 3, 200, 80, 60, 0},
    };
    constexpr int kAlong = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool byRows = row.tag == kRowPassTag;
        auto at = [byRows](int across, int along) {
            return byRows ? IntPoint(across, along) : IntPoint(along, across);
        };
        const int d = row.scanDistance;
        std::mt19937 random(static_cast<unsigned>(row.across * 31 + row.walk * 7 + d));
        auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(trial);
            EdgeTrackList active;
            std::vector<std::vector<IntPoint>> before;
            while (static_cast<int>(active.size()) < row.tracks) {
                const int count = uniform(1, 9);
                int across = uniform(0, row.across);
                int along = kAlong - d * (uniform(row.nearest, 3) + count - 1);
                auto track = std::make_unique<EdgeTrack>(row.tag, at(across, along));
                for (int k = 1; k < count; ++k) {
                    across += uniform(-row.walk, row.walk);
                    along += d;
                    const IntPoint p = at(across, along);
                    track->points.push_back(p);
                    track->minX = std::min(track->minX, p.x);
                    track->maxX = std::max(track->maxX, p.x);
                }
                // Tracks are told apart by their points.
                const std::vector<IntPoint> points(track->points.begin(), track->points.end());
                if (std::find(before.begin(), before.end(), points) == before.end()) {
                    before.push_back(points);
                    active.push_back(std::move(track));
                }
            }
            std::vector<int> acrossOfPoints;
            for (int k = 0; k < row.points; ++k) {
                acrossOfPoints.push_back(uniform(-5, row.across + 5));
            }
            std::sort(acrossOfPoints.begin(), acrossOfPoints.end());
            acrossOfPoints.erase(std::unique(acrossOfPoints.begin(), acrossOfPoints.end()), acrossOfPoints.end());
            EdgeTrackList line;
            std::vector<IntPoint> points;
            for (const int across : acrossOfPoints) {
                points.push_back(at(across, kAlong));
                line.push_back(std::make_unique<EdgeTrack>(row.tag, points.back()));
            }
            const std::vector<int> expected = PlainJoins(line, active, d);

            JoinLineToTracks(line, active, d);
            // A line point that took a track ends a track of more points; which one it took shows in those points.
            std::vector<int> taken(points.size(), -1);
            for (const auto& track : line) {
                // A track ending on the line may stay as it was: only one point longer than before is a join.
                const auto which = std::find(before.begin(), before.end(),
                                             std::vector<IntPoint>(track->points.begin(), track->points.end() - 1));
                if (track->points.size() < 2 || (byRows ? track->Last().y : track->Last().x) != kAlong ||
                    which == before.end()) {
                    continue;
                }
                const auto point = std::find(points.begin(), points.end(), track->Last());
                ASSERT_NE(point, points.end());
                taken[static_cast<std::size_t>(point - points.begin())] = static_cast<int>(which - before.begin());
            }
            EXPECT_EQ(taken, expected);
        }
    }
}

TEST(GrayscaleEdgeTracks, RowDistanceAndNeighbours) {
    const auto a = RowTrack({{10, 0}, {10, 10}, {10, 20}, {10, 30}});
    const auto b = RowTrack({{16, 0}, {16, 10}, {16, 20}, {16, 30}});
    const auto below = RowTrack({{16, 100}, {16, 110}, {16, 120}, {16, 130}});
    EXPECT_EQ(EdgeTrack::RowDistance(*a, *b), 12);
    EXPECT_EQ(EdgeTrack::RowDistance(*b, *a), -1);
    EXPECT_EQ(TrackDistance(*a, *b), 12);
    EXPECT_EQ(EdgeTrack::NeighbourCost(*a, *b), 24);
    EXPECT_EQ(EdgeTrack::NeighbourCost(*b, *a), 0);
    EXPECT_EQ(EdgeTrack::NeighbourCost(*a, *below), 0) << "along-ranges do not overlap";
}

}} // namespace

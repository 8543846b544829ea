/*
 * Checks how edge tracks from row and column passes are gathered into groups: a group's sums and
 * searches, the costed links between neighbouring groups, the joining of groups, and the corner
 * frames finally emitted as candidates. The fixtures own the tracks and the groups refer to them
 * by raw pointer, so a fixture has to outlive its groups. Taking one group into another empties
 * the source, which is why table-driven cases build their tracks and groups afresh. Where
 * block-skipping code is tested, a plain exhaustive version computes the expected result.
 */
#include "readers/linear/grey/GrayscaleEdgeGroups.h"

#include "core/BarcodeResult.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

// Two-point tracks from first + i * step to last + i * step, merged into one group.
struct TrackSet {
    // Declared ahead of the group so that it is destroyed after it; the group holds pointers to
    // these tracks.
    EdgeTrackList tracks;
    std::unique_ptr<EdgeGroup> group;

    // Needs a count of at least 1, because the group starts from tracks[0] unconditionally.
    TrackSet(int count, IntPoint tag, IntPoint first, IntPoint last, IntPoint step) {
        for (int i = 0; i < count; ++i) {
            const IntPoint a(first.x + i * step.x, first.y + i * step.y);
            const IntPoint b(last.x + i * step.x, last.y + i * step.y);
            auto track = std::make_unique<EdgeTrack>(tag, a);
            track->points.push_back(b);
            // Pushing a point straight into the vector leaves the bounds alone, so they are set by
            // hand from both ends. Taking min and max also covers tracks that slant left, where
            // the last x is the smaller.
            track->minX = std::min(a.x, b.x);
            track->maxX = std::max(a.x, b.x);
            tracks.push_back(std::move(track));
        }
        group = std::make_unique<EdgeGroup>(tracks[0].get());
        for (std::size_t i = 1; i < tracks.size(); ++i) {
            // Append works between groups, so each further track is wrapped in a group of its own
            // first. That wrapper is empty afterwards and can go out of scope without affecting
            // the track.
            EdgeGroup single(tracks[i].get());
            group->Append(single);
            EXPECT_EQ(single.Size(), 0u);
        }
    }
    // Row tracks of x0 + i * step from top to bottom, slanting by dx.
    TrackSet(int count, int x0, int step, int dx, int top, int bottom)
        : TrackSet(count, kRowPassTag, IntPoint(x0, top), IntPoint(x0 + dx, bottom), IntPoint(step, 0)) {}
};

TEST(GrayscaleEdgeGroups, LargeGroupsKeepExactSumsAndScore) {
    // 20,000 tracks with y 40,000 to 80,000: the sum of (first y + last y) is 2.4e9, beyond 32 bits.
    TrackSet a(20000, 0, 1, 2, 40000, 80000);
    // Starts at x 30000, clear of the big group, which ends at 20001. Its slant of 4 instead of 2
    // makes the two lengths differ by exactly 1.
    TrackSet b(10, 30000, 1, 4, 40000, 80000);
    EdgeGroup& ga = *a.group;
    EdgeGroup& gb = *b.group;
    ASSERT_EQ(ga.Size(), 20000u);
    EXPECT_EQ(ga.MeanDx(), 2);
    EXPECT_EQ(ga.MeanDy(), 40000);
    EXPECT_EQ(ga.MeanSumY(), 120000);
    // Track i contributes i + (i + 2) = 2i + 2. Over i = 0 to 19999 the mean of 2i is 19999, hence
    // 19999 + 2.
    EXPECT_EQ(ga.MeanSumX(), 19999 + 2);
    // The expected lengths fit the long side plus half the short side: 40000 + 2 / 2 = 40001 here
    // and 40000 + 4 / 2 = 40002 for the other group.
    EXPECT_EQ(ga.Length(), 40001);
    EXPECT_EQ(ga.minX, 0);
    EXPECT_EQ(ga.maxX, 20001);
    EXPECT_EQ(ga.minY, 40000);
    EXPECT_EQ(ga.maxY, 80000);
    EXPECT_EQ(gb.Length(), 40002);

    // p and q of the big group; with 64-bit arithmetic the score is p plus the length difference 1.
    const std::int64_t p = (2 + 40000) / 2;
    // Integer division truncates: 39998 / 4 gives 9999, while p is 40002 / 2 = 20001, so the
    // expected score is 20002.
    const std::int64_t q = (40000 - 2) / 4;
    EXPECT_EQ(GroupJoinScore(ga, gb, p, q), p + 1);
    EXPECT_EQ(GroupJoinScore(gb, ga, p, q), 0) << "the larger group never joins the smaller";
    // A group passed as both arguments also scores 0, so it cannot be chosen as its own partner.
    EXPECT_EQ(GroupJoinScore(ga, ga, p, q), 0);
}

TEST(GrayscaleEdgeGroups, InsertAtPlacesTracksBeforeTheIndex) {
    TrackSet a(3, 0, 10, 0, 0, 50);
    TrackSet b(2, 100, 10, 0, 0, 50);
    // The index alone decides the place: 100 and 110 land between 0 and 10 although that breaks
    // the order across. Keeping tracks sorted is therefore up to the caller. The inserted tracks
    // keep their own order, and the bounds grow to take them in.
    a.group->InsertAt(1, *b.group);
    ASSERT_EQ(a.group->Size(), 5u);
    const auto& tracks = a.group->Tracks();
    EXPECT_EQ(tracks[0]->First().x, 0);
    EXPECT_EQ(tracks[1]->First().x, 100);
    EXPECT_EQ(tracks[2]->First().x, 110);
    EXPECT_EQ(tracks[3]->First().x, 10);
    EXPECT_EQ(a.group->maxX, 110);
    EXPECT_EQ(b.group->Size(), 0u);
}

// Upright edges: row tracks straight down from top to bottom at each x, one point every `step` lines.
struct UprightEdges {
    EdgeTrackList tracks;

    // Points run from top in steps while they do not pass bottom, so 0 to 100 by 5 gives 21
    // points. If the height is not a multiple of the step, the last point falls short of bottom.
    // The x bounds need no update because x stays constant along a track.
    UprightEdges(const std::vector<int>& xs, int top, int bottom, int step = 5) {
        for (const int x : xs) {
            auto track = std::make_unique<EdgeTrack>(kRowPassTag, IntPoint(x, top));
            for (int y = top + step; y <= bottom; y += step) {
                track->points.emplace_back(x, y);
            }
            tracks.push_back(std::move(track));
        }
    }
    // The pointers do not own the tracks and are valid only while this fixture lives.
    std::vector<EdgeTrack*> Pointers() const {
        std::vector<EdgeTrack*> out;
        for (const auto& t : tracks) {
            out.push_back(t.get());
        }
        return out;
    }
};

std::vector<int> Spaced(int first, int count, int step) {
    std::vector<int> xs;
    for (int i = 0; i < count; ++i) {
        xs.push_back(first + i * step);
    }
    return xs;
}

// Lists the tracks in group order, not sorted, so tests can use it to check where a join placed
// them.
std::vector<int> FirstXs(const EdgeGroup& group) {
    std::vector<int> xs;
    for (const EdgeTrack* t : group.Tracks()) {
        xs.push_back(t->First().x);
    }
    return xs;
}

TEST(GrayscaleEdgeGroups, TrackSearchesMatchAWalkAfterInsertions) {
    // Tracks wandering across, a few of them column tracks, mostly in order with some inserted anywhere: the
    // searches that step over blocks must find what a walk over every track finds.
    std::mt19937 rng(7);
    EdgeTrackList tracks;
    for (int i = 0; i < 400; ++i) {
        // About one track in fifty is a column track. A search has to stop at a change of
        // direction even when the bound alone would let it go on, so these tracks break up the
        // runs.
        const bool rows = rng() % 50 != 0;
        const int x = 2 * i + static_cast<int>(rng() % 40);
        const int w = static_cast<int>(rng() % 30);
        const IntPoint a(x, 10);
        const IntPoint b = rows ? IntPoint(x + w, 90) : IntPoint(90, x + w);
        // Both kinds cover x to x + w across their direction: a row track in its x values, a
        // column track in its y values. The same bounds can therefore be tried on either kind.
        auto track = std::make_unique<EdgeTrack>(rows ? kRowPassTag : kColumnPassTag, rows ? a : IntPoint(10, x));
        track->points.push_back(b);
        tracks.push_back(std::move(track));
    }
    EdgeGroup group(tracks[0].get());
    // Bound once, before the insertions, and read after them. This relies on TrackSpans returning
    // a reference to the group's live list; a copy would still describe a single track.
    const auto& spans = group.TrackSpans();
    auto directionOf = [&](std::size_t i) { return group.Tracks()[i]->IsFromRows() ? 0 : 1; };
    // Searches also run between insertions, so that some blocks are read before and some after they moved.
    auto search = [&](int boundStep, std::size_t fromStep) {
        for (int direction = 0; direction < 2; ++direction) {
            for (int bound = -10; bound < 900; bound += boundStep) {
                // Includes from == Size(), where nothing is left to step over and both searches
                // must return Size() itself.
                for (std::size_t from = 0; from <= group.Size(); from += fromStep) {
                    SCOPED_TRACE(testing::Message() << group.Size() << " " << direction << " " << bound << " " << from);
                    std::size_t before = from;
                    // The walk steps over tracks of the wanted direction that start at or beyond
                    // the bound. It stops at the first that starts before it, at a track of the
                    // other direction, or at the end.
                    while (before < group.Size() && directionOf(before) == direction && spans[before].lo >= bound) {
                        ++before;
                    }
                    // A fatal assertion returns only from this lambda, so the insertions and later
                    // searches of the test still run after a failure.
                    ASSERT_EQ(group.NextStartingBefore(from, direction, bound), before);
                    std::size_t ending = from;
                    // The counterpart for the far end: tracks that end before the bound are
                    // passed, and one whose hi equals the bound stops the walk.
                    while (ending < group.Size() && directionOf(ending) == direction && spans[ending].hi < bound) {
                        ++ending;
                    }
                    ASSERT_EQ(group.NextEndingFrom(from, direction, bound), ending);
                }
            }
        }
    };
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        EdgeGroup single(tracks[i].get());
        // Places most tracks up to seven from the end, 0 meaning a plain append. The min keeps
        // Size() - back from wrapping below zero while the group is still small.
        const std::size_t back = std::min<std::size_t>(rng() % 8, group.Size());
        if (rng() % 20 == 0) {
            // The modulus is Size() + 1 so that the position just past the last track can be drawn
            // too.
            group.InsertAt(rng() % (group.Size() + 1), single);
        } else if (back == 0) {
            group.Append(single);
        } else {
            group.InsertAt(group.Size() - back, single);
        }
        // Runs at group sizes 38, 75, 112 and so on. The coarse steps of 97 and 29 keep these
        // repeated searches cheap; the finer sweep follows once all tracks are in.
        if (i % 37 == 0) {
            search(97, 29);
        }
    }
    for (int direction = 0; direction < 2; ++direction) {
        // Spans lie between 0 and 866 (2 x 399 + 39 + 29), so bounds from -10 to 893 include some
        // below every start and some above every end.
        for (int bound = -10; bound < 900; bound += 7) {
            for (std::size_t from = 0; from <= group.Size(); from += 13) {
                SCOPED_TRACE(testing::Message() << direction << " " << bound << " " << from);
                std::size_t before = from;
                while (before < group.Size() && directionOf(before) == direction && spans[before].lo >= bound) {
                    ++before;
                }
                EXPECT_EQ(group.NextStartingBefore(from, direction, bound), before);
                std::size_t ending = from;
                while (ending < group.Size() && directionOf(ending) == direction && spans[ending].hi < bound) {
                    ++ending;
                }
                EXPECT_EQ(group.NextEndingFrom(from, direction, bound), ending);
            }
        }
    }
}

TEST(GrayscaleEdgeGroups, NeighbourCostNeedsOverlapAlongTheEdges) {
    struct Case {
        const char* name;
        int topB;
        int bottomB;
        int xB;
        bool linked;
        std::size_t links; // either way round
    };
    const Case cases[] = {
        {"side by side", 0, 100, 4, true, 1},
        {"along-ranges apart", 105, 200, 4, false, 0},
        {"b left of a: linked the other way", 0, 100, -4, false, 1},
        {"too far across for the length", 0, 100, 60, false, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        UprightEdges a({0}, 0, 100);
        UprightEdges b({row.xB}, row.topB, row.bottomB);
        EdgeGroup ga(a.tracks[0].get());
        EdgeGroup gb(b.tracks[0].get());
        if (row.linked) {
            // Twice the gap of 4 across, no offset along: 2 x 8.
            EXPECT_EQ(GroupNeighbourCost(ga, gb), 16);
        } else {
            EXPECT_EQ(GroupNeighbourCost(ga, gb), -1);
        }
        // The cost is directional but the link builder tries a pair both ways round. With b at x
        // -4 the cost from a to b is -1, yet one link appears, running from b to a.
        const GroupLinkList links = BuildGroupLinks({&ga, &gb});
        ASSERT_EQ(links.size(), row.links);
        if (row.links == 1) {
            EXPECT_EQ(links[0].from, row.linked ? &ga : &gb);
        }
    }
}

TEST(GrayscaleEdgeGroups, BuildGroupLinksKeepsTheCheaperOfManyLinks) {
    // Tracks 4 apart, 100 long: each reaches the next five (cost 16, 32, ... 80), the sixth is too far.
    UprightEdges edges(Spaced(0, 8, 4), 0, 100);
    EdgeGroupSet set;
    for (EdgeTrack* t : edges.Pointers()) {
        set.Add(t);
    }
    const GroupLinkList links = BuildGroupLinks(set.list);
    // At most 6 links per group: all stay. 5 + 5 + 5 + 4 + 3 + 2 + 1.
    ASSERT_EQ(links.size(), 25u);
    // Links come out grouped by their earlier group in the list, so the first five all leave the
    // first track, nearest neighbour first.
    EXPECT_EQ(links[0].from, set.list[0]);
    EXPECT_EQ(links[0].to, set.list[1]);
    EXPECT_EQ(links[0].cost, 16);
    EXPECT_EQ(links[4].to, set.list[5]);
    EXPECT_EQ(links[4].cost, 80);

    // A group with 7 neighbours keeps those of cost at most a quarter of their sum.
    UprightEdges wide({0, 2, 4, 6, 8, 10, 12, 14}, 0, 200);
    EdgeGroupSet wideSet;
    for (EdgeTrack* t : wide.Pointers()) {
        wideSet.Add(t);
    }
    const GroupLinkList wideLinks = BuildGroupLinks(wideSet.list);
    // From the first track: costs 8, 16, ... 56, sum 224, threshold 56: all 7 stay (at most, inclusive).
    std::size_t fromFirst = 0;
    for (const GroupLink& link : wideLinks) {
        fromFirst += link.from == wideSet.list[0] ? 1 : 0;
    }
    EXPECT_EQ(fromFirst, 7u);
}

// Wandering tracks as noise gives them: each line's point a step or two across from the last, over random spans.
EdgeTrackList WanderingTracks(IntPoint tag, int count, int extent, int lineStep, unsigned seed) {
    std::mt19937 random(seed);
    EdgeTrackList tracks;
    for (int k = 0; k < count; ++k) {
        // Reducing raw generator values by a modulus keeps the data the same everywhere, since the
        // standard fixes the output of mt19937 but not that of its distributions.
        const int first = static_cast<int>(random() % static_cast<unsigned>(extent));
        const int lines = 5 + static_cast<int>(random() % 60);
        int across = static_cast<int>(random() % static_cast<unsigned>(extent));
        const bool rows = tag == kRowPassTag;
        auto at = [rows](int along, int off) { return rows ? IntPoint(off, along) : IntPoint(along, off); };
        auto track = std::make_unique<EdgeTrack>(tag, at(first, across));
        for (int i = 1; i < lines; ++i) {
            // Moves across by -2 to 2 per line, so a track may also stay put, or drift below 0 or
            // past the extent.
            across += static_cast<int>(random() % 5) - 2;
            track->points.push_back(at(first + i * lineStep, across));
            track->minX = std::min(track->minX, track->points.back().x);
            track->maxX = std::max(track->maxX, track->points.back().x);
        }
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// Every pair of groups looked at, in list order: the links as the grouping defines them.
GroupLinkList LinksOfEveryPair(const std::vector<EdgeGroup*>& groups) {
    GroupLinkList links;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        GroupLinkList found;
        std::int64_t sum = 0;
        // Only later groups are examined, so a pair is handled once. The link count and sum behind
        // the threshold likewise leave out links already found from earlier groups.
        for (std::size_t j = i + 1; j < groups.size(); ++j) {
            std::int64_t cost = GroupNeighbourCost(*groups[i], *groups[j]);
            if (cost > 0) {
                found.push_back({groups[i], groups[j], cost});
            } else if ((cost = GroupNeighbourCost(*groups[j], *groups[i])) > 0) {
                // The reverse direction is tried only when the forward one gives no positive cost,
                // so a pair yields at most one link.
                found.push_back({groups[j], groups[i], cost});
            } else {
                continue;
            }
            sum += cost;
        }
        // Up to 6 links all stay; from 7 the limit is a quarter of the sum, from 13 an eighth.
        // With six links of cost 8 and one of 40 the sum is 88 and the limit 22, so the 40 is
        // dropped. Links in both directions count towards the sum.
        const std::int64_t threshold =
            found.size() >= 13 ? sum >> 3 : (found.size() >= 7 ? sum >> 2 : std::numeric_limits<std::int64_t>::max());
        for (const GroupLink& link : found) {
            // Links leaving the group are written first and may equal the threshold; links
            // entering it follow and must be strictly below. The test compares position by
            // position, so this order matters as much as the selection.
            if (link.from == groups[i] && link.cost <= threshold) {
                links.push_back(link);
            }
        }
        for (const GroupLink& link : found) {
            if (link.to == groups[i] && link.cost < threshold) {
                links.push_back(link);
            }
        }
    }
    return links;
}

TEST(GrayscaleEdgeGroups, BuildGroupLinksFindsTheLinksOfEveryPair) {
    struct Case {
        const char* name;
        IntPoint tag;
        int count;
        int extent;
        int lineStep;
    };
    const Case cases[] = {
        {"dense row tracks", kRowPassTag, 400, 120, 1},
        {"dense column tracks", kColumnPassTag, 400, 120, 1},
        {"sparse row tracks, scan distance 5", kRowPassTag, 300, 600, 5},
        {"sparse column tracks, scan distance 3", kColumnPassTag, 300, 600, 3},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const EdgeTrackList tracks = WanderingTracks(row.tag, row.count, row.extent, row.lineStep, 7);
        EdgeGroupSet set;
        for (const auto& track : tracks) {
            set.Add(track.get());
        }
        // Long groups beside short ones: a few of the groups take their neighbours' tracks first.
        for (std::size_t i = 0; i + 1 < set.list.size(); i += 37) {
            // The group that gave up its track stays in the list with size 0, which is why the
            // empty ones are filtered out below. Of 400 groups, 11 take a neighbour's track and
            // 389 remain.
            set.list[i]->Append(*set.list[i + 1]);
        }
        std::vector<EdgeGroup*> groups;
        for (EdgeGroup* g : set.list) {
            if (g->Size() > 0) {
                groups.push_back(g);
            }
        }
        const GroupLinkList expected = LinksOfEveryPair(groups);
        const GroupLinkList links = BuildGroupLinks(groups);
        // Guards against a comparison that passes because hardly any links were generated.
        ASSERT_GT(expected.size(), 100u);
        ASSERT_EQ(links.size(), expected.size());
        for (std::size_t k = 0; k < links.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(links[k].from, expected[k].from);
            EXPECT_EQ(links[k].to, expected[k].to);
            EXPECT_EQ(links[k].cost, expected[k].cost);
        }
    }
}

TEST(GrayscaleEdgeGroups, FindBestLinkTakesTheLaterOnEqualCosts) {
    UprightEdges edges({0, 10, 20}, 0, 50);
    EdgeGroup a(edges.tracks[0].get());
    EdgeGroup b(edges.tracks[1].get());
    EdgeGroup c(edges.tracks[2].get());
    const GroupLinkList links{{&a, &b, 7}, {&b, &c, 7}, {&a, &c, 9}};
    // Either end of a link counts: b is the target of link 0 and the source of link 1, both cost
    // 7, and the later index wins. For a, link 0 at 7 beats link 2 at 9. Without links the index
    // is -1.
    EXPECT_EQ(FindBestLink(links, &b), 1);
    EXPECT_EQ(FindBestLink(links, &a), 0);
    EXPECT_EQ(FindBestLink(links, &c), 1);
    const GroupLinkList none;
    EXPECT_EQ(FindBestLink(none, &a), -1);
    EXPECT_TRUE(HasLink(links, &a, &b));
    EXPECT_FALSE(HasLink(links, &b, &a));
}

TEST(GrayscaleEdgeGroups, MergeLinkedGroupsRewiresTheLinks) {
    UprightEdges edges(Spaced(0, 8, 10), 0, 50);
    std::vector<std::unique_ptr<EdgeGroup>> g;
    for (EdgeTrack* t : edges.Pointers()) {
        g.push_back(std::make_unique<EdgeGroup>(t));
    }
    EdgeGroup *p = g[0].get(), *a = g[1].get(), *b = g[2].get(), *x = g[3].get(), *y = g[4].get(), *z = g[5].get(),
              *q = g[6].get(), *r = g[7].get();
    // The nine links cover the different ways a link can touch the merged pair. Those that survive
    // sit at its outer ends: P -> A enters the front and B -> Y leaves the back.
    GroupLinkList links{{a, b, 1}, {a, x, 5}, {p, a, 3}, {p, x, 4}, {b, y, 2},
                        {q, b, 6}, {a, z, 7}, {r, b, 8}, {r, y, 9}};
    MergeLinkedGroups(links, a, b);
    // A -> X goes with the shortcut P -> X; A -> Z goes alone; Q -> B goes; R -> B goes with R -> Y; B -> Y
    // becomes A -> Y.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].from, p);
    EXPECT_EQ(links[0].to, a);
    EXPECT_EQ(links[1].from, a);
    EXPECT_EQ(links[1].to, y);
    EXPECT_EQ(links[1].cost, 2);
    EXPECT_EQ(FirstXs(*a), (std::vector<int>{10, 20}));
    EXPECT_EQ(b->Size(), 0u);

    // The remaining link runs from a to y but is named here as y, a: removal ignores direction,
    // unlike HasLink.
    RemoveLinksBetween(links, y, a);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].to, a);
}

TEST(GrayscaleEdgeGroups, GroupTracksJoinsSideBySideEdges) {
    struct Case {
        const char* name;
        std::vector<int> xs;
        int bottom;
        std::vector<std::size_t> sizes; // of the groups, in list order
    };
    const Case cases[] = {
        {"4-point tracks start no group", Spaced(0, 12, 4), 15, {}},
        {"5-point tracks do", Spaced(0, 12, 4), 20, {12}},
        {"two barcodes apart", {0, 4, 8, 12, 16, 20, 200, 204, 208, 212, 216}, 100, {6, 5}},
        {"a lone edge", {0}, 100, {1}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        UprightEdges edges(row.xs, 0, row.bottom);
        EdgeGroupSet set;
        GroupTracks(edges.Pointers(), set);
        std::vector<std::size_t> sizes;
        for (const EdgeGroup* group : set.list) {
            sizes.push_back(group->Size());
        }
        // Comparing the whole list also shows that groups emptied along the way do not remain in
        // it: twelve joined edges leave exactly one entry.
        EXPECT_EQ(sizes, row.sizes);
        if (!set.list.empty()) {
            const std::vector<int> xs = FirstXs(*set.list[0]);
            EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end())) << "tracks ordered across";
        }
    }
}

TEST(GrayscaleEdgeGroups, JoinGroupsPlacesTheOtherBeforeAfterOrInside) {
    struct Case {
        const char* name;
        std::vector<int> other;
        std::int64_t limit;
        bool joined;
        std::vector<int> order;
    };
    // The expected limits follow from twice the gap, which must be strictly below the limit. After
    // the base the gap is 28 - 20 = 8, so 17 joins and 16 does not; before it the gap is 0 - (-28)
    // = 28, so 57 joins and 56 does not.
    const std::vector<int> base = Spaced(0, 6, 4); // 0 .. 20
    const Case cases[] = {
        {"after, gap below the limit", {28, 32, 36, 40}, 17, true, {0, 4, 8, 12, 16, 20, 28, 32, 36, 40}},
        {"after, gap at the limit", {28, 32, 36, 40}, 16, false, base},
        {"before", {-40, -36, -32, -28}, 57, true, {-40, -36, -32, -28, 0, 4, 8, 12, 16, 20}},
        {"before, too far", {-40, -36, -32, -28}, 56, false, base},
        {"inside, any gap", {10}, 1, true, {0, 4, 8, 10, 12, 16, 20}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        UprightEdges a(base, 0, 100);
        UprightEdges b(row.other, 0, 100);
        EdgeGroupSet set;
        for (EdgeTrack* t : a.Pointers()) {
            set.Add(t);
        }
        for (std::size_t i = 1; i < set.list.size(); ++i) {
            set.list[0]->Append(*set.list[i]);
        }
        EdgeGroup& ga = *set.list[0];
        EdgeGroupSet other;
        for (EdgeTrack* t : b.Pointers()) {
            other.Add(t);
        }
        for (std::size_t i = 1; i < other.list.size(); ++i) {
            other.list[0]->Append(*other.list[i]);
        }
        EdgeGroup& gb = *other.list[0];
        EXPECT_EQ(JoinGroups(ga, gb, row.limit), row.joined);
        EXPECT_EQ(FirstXs(ga), row.order);
        // A refused join must leave both groups untouched, while a successful one empties the
        // second.
        EXPECT_EQ(gb.Size(), row.joined ? 0u : row.other.size());
    }
}

// Groups of the tracks, one per run of consecutive tracks as the sizes give them.
std::vector<EdgeGroup*> GroupsOf(EdgeGroupSet& set, const std::vector<EdgeTrack*>& tracks,
                                 const std::vector<std::size_t>& sizes) {
    std::size_t at = 0;
    std::vector<EdgeGroup*> groups;
    for (const std::size_t size : sizes) {
        EdgeGroup* group = set.Add(tracks[at]);
        for (std::size_t i = 1; i < size; ++i) {
            EdgeGroup single(tracks[at + i]);
            group->Append(single);
        }
        at += size;
        groups.push_back(group);
    }
    // Fixes the list to exactly these groups in the order of the sizes, which the tests rely on
    // when they index it.
    set.list = groups;
    return groups;
}

TEST(GrayscaleEdgeGroups, MergeCompatibleGroupsJoinsTheHalvesOfOneSymbol) {
    // Twelve edges 100 long split into two groups by a wider space; a group of a shorter symbol far away.
    UprightEdges edges({0, 4, 8, 12, 16, 20, 30, 34, 38, 42, 46, 50, 400, 404, 408, 412, 416, 420}, 0, 100);
    EdgeGroupSet set;
    GroupsOf(set, edges.Pointers(), {6, 6, 6});
    // The list is changed in place. The halves are only 10 apart (20 to 30) and become one entry
    // of 12, while the third group, 350 further on, stays separate.
    MergeCompatibleGroups(set.list);
    ASSERT_EQ(set.list.size(), 2u);
    EXPECT_EQ(set.list[0]->Size(), 12u);
    EXPECT_EQ(set.list[1]->Size(), 6u);
}

TEST(GrayscaleEdgeGroups, AttachSmallGroupsNeedsFourFifthsOfTheSmallLength) {
    struct Case {
        const char* name;
        int top;
        int bottom;
        bool attached;
    };
    // A 3-edge group just right of an 8-edge group 100 long; b is the overlap along the edges.
    const Case cases[] = {
        {"overlap 90 of 100", 10, 110, true},
        {"overlap 80 of 100", 20, 120, true},
        {"overlap 75 of 100", 25, 125, false},
        {"overlap 30 of 100", 70, 170, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        UprightEdges big(Spaced(0, 8, 4), 0, 100);
        // The big group ends at x 28, so the small one continues its spacing of 4, and only the
        // offset along the edges varies. With top 20 the overlap is 100 - 20 = 80, exactly four
        // fifths of 100, and still attaches.
        UprightEdges small({32, 36, 40}, row.top, row.bottom);
        std::vector<EdgeTrack*> tracks = big.Pointers();
        for (EdgeTrack* t : small.Pointers()) {
            tracks.push_back(t);
        }
        EdgeGroupSet set;
        GroupsOf(set, tracks, {8, 3});
        AttachSmallGroups(set.list);
        ASSERT_EQ(set.list.size(), row.attached ? 1u : 2u);
        EXPECT_EQ(set.list[0]->Size(), row.attached ? 11u : 8u);
    }
}

TEST(GrayscaleEdgeGroups, EmitCandidatesFramesGroups) {
    struct Case {
        const char* name;
        int count;
        IntPoint tag;
        IntPoint first;
        IntPoint last;
        IntPoint step;
        std::vector<IntPoint> corners; // empty: no candidate
    };
    // For slanted edges the frame's ends are tipped to lie about square to them. With dx 6 over dy
    // 60 and a width of 90, the tilt is 90 x 6 / 60 = 9; half of it, cut to 4, moves y 20 to 24 on
    // one side and 16 on the other.
    const Case cases[] = {
        {"row, dx 0", 10, kRowPassTag, {0, 20}, {0, 80}, {10, 0}, {{0, 20}, {90, 20}, {90, 80}, {0, 80}}},
        {"row, dx > 0", 10, kRowPassTag, {0, 20}, {6, 80}, {10, 0}, {{0, 24}, {90, 16}, {96, 76}, {6, 84}}},
        {"row, dx < 0", 10, kRowPassTag, {6, 20}, {0, 80}, {10, 0}, {{6, 16}, {96, 24}, {90, 84}, {0, 76}}},
        {"row, 9 tracks", 9, kRowPassTag, {0, 20}, {0, 80}, {10, 0}, {}},
        {"column, dy 0", 10, kColumnPassTag, {20, 0}, {80, 0}, {0, 10}, {{80, 0}, {80, 90}, {20, 90}, {20, 0}}},
        {"column, dy > 0", 10, kColumnPassTag, {20, 0}, {80, 6}, {0, 10}, {{84, 6}, {76, 96}, {16, 90}, {24, 0}}},
        // The mirror image of the row above (y to 96 - y): the frame reaches the rising edges' right ends.
        {"column, dy < 0", 10, kColumnPassTag, {20, 6}, {80, 0}, {0, 10}, {{76, 0}, {84, 90}, {24, 96}, {16, 6}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Ten tracks are enough for a candidate and nine are not, which the 9-track row pins down.
        TrackSet set(row.count, row.tag, row.first, row.last, row.step);
        Solvaren::BarcodeResultList candidates;
        EmitCandidates({set.group.get()}, candidates);
        if (row.corners.empty()) {
            EXPECT_TRUE(candidates.empty());
            continue;
        }
        ASSERT_EQ(candidates.size(), 1u);
        const Solvaren::BarcodeResult& c = *candidates.front();
        EXPECT_EQ(c.GetConfidence(), 30);
        EXPECT_EQ(c.GetSkewConst(), 0);
        EXPECT_EQ(c.GetCheckCharacterCount(), 0);
        // Corner order depends on the pass: the side from point 1 to point 2 runs across the
        // tracks in both. For row tracks it joins their first points, for column tracks their
        // last, so the column frame starts at (80, 0) rather than (20, 0).
        EXPECT_EQ(c.GetPoint1(), row.corners[0]);
        EXPECT_EQ(c.GetPoint2(), row.corners[1]);
        EXPECT_EQ(c.GetPoint3(), row.corners[2]);
        EXPECT_EQ(c.GetPoint4(), row.corners[3]);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace

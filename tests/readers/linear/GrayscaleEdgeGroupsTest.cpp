/*
 * Checks how groups of edge tracks are merged, measured, scored against each other and turned into
 * barcode candidates. TrackSet builds evenly spaced two-point tracks and merges them into one
 * group, which the tests then query or hand to GroupJoinScore, InsertAt or EmitCandidates. Merging
 * moves tracks: the group that gives them up is empty afterwards, while the track objects stay
 * owned by the TrackSet.
 */
#include "readers/linear/GrayscaleEdgeGroups.h"

#include "core/BarcodeResult.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Two-point tracks from first + i * step to last + i * step, merged into one group.
struct TrackSet {
    // The group refers to the tracks held here, so this list has to live as long as the group.
    // Declared first, it is destroyed last.
    EdgeTrackList tracks;
    std::unique_ptr<EdgeGroup> group;

    TrackSet(int count, IntPoint tag, IntPoint first, IntPoint last, IntPoint step) {
        for (int i = 0; i < count; ++i) {
            const IntPoint a(first.x + i * step.x, first.y + i * step.y);
            const IntPoint b(last.x + i * step.x, last.y + i * step.y);
            auto track = std::make_unique<EdgeTrack>(tag, a);
            track->points.push_back(b);
            // The second point is pushed straight onto the list, so the horizontal range is set by
            // hand. With a slant to the left b.x is the smaller one, hence min and max.
            track->minX = std::min(a.x, b.x);
            track->maxX = std::max(a.x, b.x);
            tracks.push_back(std::move(track));
        }
        group = std::make_unique<EdgeGroup>(tracks[0].get());
        for (std::size_t i = 1; i < tracks.size(); ++i) {
            // Each further track first becomes a group of its own, because Append takes a group;
            // it must leave that group empty.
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
    TrackSet b(10, 30000, 1, 4, 40000, 80000);
    EdgeGroup& ga = *a.group;
    EdgeGroup& gb = *b.group;
    ASSERT_EQ(ga.Size(), 20000u);
    EXPECT_EQ(ga.MeanDx(), 2);
    EXPECT_EQ(ga.MeanDy(), 40000);
    EXPECT_EQ(ga.MeanSumY(), 120000);
    // The first x values average 9999.5 and the last ones lie 2 further, so the mean of their sum
    // is 9999.5 + 10001.5 = 20001, with no fraction lost.
    EXPECT_EQ(ga.MeanSumX(), 19999 + 2);
    // Equals the longer extent plus half the shorter one: 40000 + 2 / 2 here and 40000 + 4 / 2 for
    // the other group, which is where the length difference of 1 comes from.
    EXPECT_EQ(ga.Length(), 40001);
    EXPECT_EQ(ga.minX, 0);
    EXPECT_EQ(ga.maxX, 20001);
    EXPECT_EQ(ga.minY, 40000);
    EXPECT_EQ(ga.maxY, 80000);
    EXPECT_EQ(gb.Length(), 40002);

    // p and q of the big group; with 64-bit arithmetic the score is p plus the length difference 1.
    const std::int64_t p = (2 + 40000) / 2;
    // p is 20001 and q is 9999 after integer division, so the expected score is 20002.
    const std::int64_t q = (40000 - 2) / 4;
    EXPECT_EQ(GroupJoinScore(ga, gb, p, q), p + 1);
    EXPECT_EQ(GroupJoinScore(gb, ga, p, q), 0) << "the larger group never joins the smaller";
    EXPECT_EQ(GroupJoinScore(ga, ga, p, q), 0);
}

TEST(GrayscaleEdgeGroups, InsertAtPlacesTracksBeforeTheIndex) {
    TrackSet a(3, 0, 10, 0, 0, 50);
    TrackSet b(2, 100, 10, 0, 0, 50);
    // The two tracks of b land between x = 0 and x = 10 in their own order, and the group's maxX
    // grows from 20 to 110.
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
    // Ten tracks give a candidate and nine do not. In the slanted row cases the corners move 4
    // pixels along y: tracks leaning 6 in 60 tilt a line across them by 9 over its 90 pixels, and
    // half of 9 is 4 in integers. Column groups begin with the far end of their first track, so
    // with dy 0 the first corner is (80, 0).
    const Case cases[] = {
        {"row, dx 0", 10, kRowPassTag, {0, 20}, {0, 80}, {10, 0}, {{0, 20}, {90, 20}, {90, 80}, {0, 80}}},
        {"row, dx > 0", 10, kRowPassTag, {0, 20}, {6, 80}, {10, 0}, {{0, 24}, {90, 16}, {96, 76}, {6, 84}}},
        {"row, dx < 0", 10, kRowPassTag, {6, 20}, {0, 80}, {10, 0}, {{6, 16}, {96, 24}, {90, 84}, {0, 76}}},
        {"row, 9 tracks", 9, kRowPassTag, {0, 20}, {0, 80}, {10, 0}, {}},
        {"column, dy 0", 10, kColumnPassTag, {20, 0}, {80, 0}, {0, 10}, {{80, 0}, {80, 90}, {20, 90}, {20, 0}}},
        {"column, dy > 0", 10, kColumnPassTag, {20, 0}, {80, 6}, {0, 10}, {{84, 6}, {76, 96}, {16, 90}, {24, 0}}},
        {"column, dy < 0", 10, kColumnPassTag, {20, 6}, {80, 0}, {0, 10}, {{76, 6}, {84, 84}, {24, 90}, {16, 12}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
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
        EXPECT_EQ(c.GetPoint1(), row.corners[0]);
        EXPECT_EQ(c.GetPoint2(), row.corners[1]);
        EXPECT_EQ(c.GetPoint3(), row.corners[2]);
        EXPECT_EQ(c.GetPoint4(), row.corners[3]);
    }
}

} // namespace

#include "readers/linear/GrayscaleEdgeGroups.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Row tracks of two points from (x0 + i * step, top) to (x0 + i * step + dx, bottom), merged into one group.
struct TrackSet {
    EdgeTrackList tracks;
    std::vector<std::unique_ptr<EdgeGroup>> singles;
    std::unique_ptr<EdgeGroup> group;

    TrackSet(int count, int x0, int step, int dx, int top, int bottom) {
        for (int i = 0; i < count; ++i) {
            auto track = std::make_unique<EdgeTrack>(kRowPassTag, IntPoint(x0 + i * step, top));
            track->points.emplace_back(x0 + i * step + dx, bottom);
            track->maxX = x0 + i * step + dx;
            tracks.push_back(std::move(track));
        }
        group = std::make_unique<EdgeGroup>(tracks[0].get());
        for (std::size_t i = 1; i < tracks.size(); ++i) {
            EdgeGroup single(tracks[i].get());
            group->Append(single);
            EXPECT_EQ(single.Size(), 0u);
        }
    }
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
    EXPECT_EQ(ga.MeanSumX(), 19999 + 2);
    EXPECT_EQ(ga.Length(), 40001);
    EXPECT_EQ(ga.minX, 0);
    EXPECT_EQ(ga.maxX, 20001);
    EXPECT_EQ(ga.minY, 40000);
    EXPECT_EQ(ga.maxY, 80000);
    EXPECT_EQ(gb.Length(), 40002);

    // p and q of the big group; with 64-bit arithmetic the score is p plus the length difference 1.
    const std::int64_t p = (2 + 40000) / 2;
    const std::int64_t q = (40000 - 2) / 4;
    EXPECT_EQ(GroupJoinScore(ga, gb, p, q), p + 1);
    EXPECT_EQ(GroupJoinScore(gb, ga, p, q), 0) << "the larger group never joins the smaller";
    EXPECT_EQ(GroupJoinScore(ga, ga, p, q), 0);
}

TEST(GrayscaleEdgeGroups, InsertAtPlacesTracksBeforeTheIndex) {
    TrackSet a(3, 0, 10, 0, 0, 50);
    TrackSet b(2, 100, 10, 0, 0, 50);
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

} // namespace

/*
 * Checks a hash map from 64-bit keys to pointers in which one key may hold several values. Each
 * fixture test gets at most one map through Make, and TearDown destroys it. Lookups carry their
 * place in a slot number from zelmapFind to zelmapFindNext, and walks do the same with a position
 * from zelmapFirst to zelmapNext; a null pointer ends both. The small tests pin sizes, growth,
 * duplicates and deleted slots one at a time, and the last one compares long random use with a
 * standard multimap.
 */
#include "runtime/ZelMap.h"

#include "runtime/TraceRecorder.h"
#include "runtime/os/ZelOs.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::TraceRecorder;

// Turns a number into a pointer that merely serves as a label; the tests compare it and never
// follow it. Stored numbers must not be 0, since a null result means "no more entries" in every
// loop here.
void* Value(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

// Owns a map for one test.
class ZelMap : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body but still run TearDown, which then
    // passes a null m_map to zelmapDestroy. The same happens in a test that makes no map.
    void SetUp() override { ASSERT_EQ(zelosInit(), 1); }
    void TearDown() override { zelmapDestroy(m_map); }

    // Call it at most once per test: m_map remembers a single map, and that is the one TearDown
    // destroys.
    zelmap* Make(int step) {
        m_map = zelmapCreate(step);
        return m_map;
    }

    // Every value stored under key, by zelmapFind and zelmapFindNext.
    static std::vector<uintptr_t> AllUnder(zelmap* map, uint64_t key) {
        std::vector<uintptr_t> values;
        int slot = -1;
        // The same slot variable must go through the whole search, because zelmapFindNext
        // continues from what the previous call left in it.
        for (void* v = zelmapFind(map, key, &slot); v != nullptr; v = zelmapFindNext(map, key, &slot)) {
            values.push_back(reinterpret_cast<uintptr_t>(v));
        }
        EXPECT_EQ(slot, -1);
        // Sorted so that callers compare which values are stored, not the order in which
        // duplicates are found.
        std::sort(values.begin(), values.end());
        return values;
    }

    zelmap* m_map = nullptr;
};

TEST_F(ZelMap, IndexSizeFollowsTheBitLengthOfTheCapacity) {
    struct Row {
        int capacity;
        int indexSize;
    };
    // The size changes where the capacity gains a bit: 63 needs six bits and gives 103, while 64
    // to 127 need seven and give 181. From 1 << 29 upward the answer is 0, meaning that no size
    // exists.
    const Row rows[] = {
        {0, 103},
        {1, 103},
        {63, 103},
        {64, 181},
        {127, 181},
        {128, 349},
        {4096, 10273},
        {1 << 28, 671088751},
        {(1 << 29) - 1, 671088751},
        {1 << 29, 0},
        {INT32_MAX, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capacity);
        EXPECT_EQ(zelmapIndexSize(row.capacity), row.indexSize);
    }
}

TEST_F(ZelMap, GrowsByItsStepWhenFull) {
    zelmap* map = Make(16);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Capacity, 16);
    for (uintptr_t i = 1; i <= 16; ++i) {
        ASSERT_EQ(zelmapInsert(map, i * 1000, Value(i)), 1);
    }
    // Sixteen entries fill the map exactly without growing it. The seventeenth adds one step, 16 +
    // 16 = 32, and since 32 is still below 64 the index size stays 103.
    EXPECT_EQ(map->Capacity, 16);
    ASSERT_EQ(zelmapInsert(map, 17000, Value(17)), 1);
    EXPECT_EQ(map->Capacity, 32);
    EXPECT_EQ(map->IndexSize, 103);
    EXPECT_EQ(zelmapCount(map), 17);
    // Entries stored before the growth must still be found after it.
    for (uintptr_t i = 1; i <= 17; ++i) {
        EXPECT_EQ(zelmapFind(map, i * 1000, nullptr), Value(i));
    }
}

TEST_F(ZelMap, RefusesCapacitiesWithoutAnIndexSize) {
    // This capacity has index size 0, so no map comes back and nothing has to be kept for
    // TearDown.
    EXPECT_EQ(zelmapCreate(1 << 29), nullptr);
    zelmap* map = Make(0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Capacity, 1) << "a step below 1 counts as 1";
}

TEST_F(ZelMap, EnlargeOnlyWhenFull) {
    zelmap* map = Make(4);
    ASSERT_EQ(zelmapInsert(map, 1, Value(1)), 1);
    TraceRecorder::Clear();
    // One entry of four is stored, so the call is refused: it returns 0, traces its complaint once
    // and leaves the capacity alone.
    EXPECT_EQ(zelmapEnlarge(map), 0);
    EXPECT_EQ(TraceRecorder::Count("zelmap:enlarge():internal error:map->len != map->size"), 1u);
    EXPECT_EQ(map->Capacity, 4);
}

TEST_F(ZelMap, DuplicateKeyRemovedByValueLeavesTheOtherCopy) {
    zelmap* map = Make(16);
    ASSERT_EQ(zelmapInsert(map, 7, Value(100)), 1);
    ASSERT_EQ(zelmapInsert(map, 7, Value(200)), 1);
    ASSERT_EQ(zelmapInsert(map, 7, Value(300)), 1);
    EXPECT_EQ(AllUnder(map, 7), (std::vector<uintptr_t>{100, 200, 300}));
    // Removal needs both key and value to match. A second removal of 100 finds nothing, and
    // neither does value 200 under key 8, although 200 is stored under key 7.
    EXPECT_EQ(zelmapRemove(map, 7, Value(100)), 1);
    EXPECT_EQ(zelmapRemove(map, 7, Value(100)), 0);
    EXPECT_EQ(zelmapRemove(map, 8, Value(200)), 0);
    EXPECT_EQ(AllUnder(map, 7), (std::vector<uintptr_t>{200, 300}));
    EXPECT_EQ(zelmapCount(map), 2);
}

// Every slot of the index marked deleted: a find must come back to its first slot and stop.
TEST_F(ZelMap, FindOverAnIndexOfDeletedSlotsEnds) {
    zelmap* map = Make(16);
    // Each key is removed before the next is inserted, so the map never holds more than one entry
    // and does not outgrow 16. That keeps the index at 103 slots, which the 103 keys mark one
    // after another.
    for (uint64_t key = 0; key < 103; ++key) {
        ASSERT_EQ(zelmapInsert(map, key, Value(key + 1)), 1);
        ASSERT_EQ(zelmapRemove(map, key, Value(key + 1)), 1);
    }
    ASSERT_EQ(map->IndexSize, 103);
    EXPECT_TRUE(std::all_of(map->Index.begin(), map->Index.end(), [](int s) { return s == zelmap::kDeletedSlot; }));
    // Starts at 0 so that the -1 expected below must have been written by the failed find.
    int slot = 0;
    EXPECT_EQ(zelmapFind(map, 5, &slot), nullptr);
    EXPECT_EQ(slot, -1);
    slot = 5;
    EXPECT_EQ(zelmapFindNext(map, 5, &slot), nullptr);
    EXPECT_EQ(zelmapRemove(map, 5, Value(6)), 0);
    // An insert must still succeed when the index has no slot left that was never used.
    ASSERT_EQ(zelmapInsert(map, 5, Value(6)), 1);
    EXPECT_EQ(zelmapFind(map, 5, nullptr), Value(6));
}

TEST_F(ZelMap, WalkSurvivesRemovalOfTheCurrentEntry) {
    zelmap* map = Make(8);
    std::map<uint64_t, uintptr_t> expected;
    for (uintptr_t i = 1; i <= 40; ++i) {
        expected[i * 7919] = i;
        ASSERT_EQ(zelmapInsert(map, i * 7919, Value(i)), 1);
    }
    std::map<uint64_t, uintptr_t> seen;
    uint64_t key = 0;
    int position = -1;
    for (void* v = zelmapFirst(map, &key, &position); v != nullptr; v = zelmapNext(map, &key, &position)) {
        // The keys are all different, so emplace fails only if the walk hands out an entry again.
        EXPECT_TRUE(seen.emplace(key, reinterpret_cast<uintptr_t>(v)).second) << "visited twice";
        // The entry just handed out is gone before zelmapNext runs, so the walk has to go on from
        // the position alone.
        ASSERT_EQ(zelmapRemove(map, key, v), 1);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(zelmapCount(map), 0);
    EXPECT_EQ(zelmapFirst(map, &key, &position), nullptr);
}

// Seeded random inserts, removals and lookups against a standard multimap.
TEST_F(ZelMap, AgreesWithAMultimapModel) {
    // A small step makes the map grow many times during the run.
    zelmap* map = Make(5);
    std::unordered_multimap<uint64_t, uintptr_t> model;
    // The fixed seed, and the use of % instead of a library distribution, make the drawn numbers
    // repeat from run to run.
    std::mt19937 random(20240519);
    uintptr_t nextValue = 1;
    auto randomKey = [&] {
        // Only 200 small numbers are possible, so duplicate keys are frequent. About one key in
        // eight is multiplied, wrapping at 64 bits, to spread it over the whole range.
        const uint64_t small = random() % 200;
        return random() % 8 == 0 ? small * 0x9E3779B97F4A7C15ULL : small; // some keys far apart
    };
    auto modelValues = [&](uint64_t key) {
        std::vector<uintptr_t> values;
        const auto [from, to] = model.equal_range(key);
        for (auto it = from; it != to; ++it) {
            values.push_back(it->second);
        }
        std::sort(values.begin(), values.end());
        return values;
    };
    for (int op = 0; op < 10000; ++op) {
        const unsigned choice = random() % 100;
        // Of 100 operations about 45 insert, 35 remove and 20 look up. Three quarters of the
        // removals aim at a stored entry, so the map gains roughly 19 entries per 100 operations.
        if (choice < 45) {
            const uint64_t key = randomKey();
            ASSERT_EQ(zelmapInsert(map, key, Value(nextValue)), 1);
            model.emplace(key, nextValue++);
        } else if (choice < 80) {
            if (!model.empty() && random() % 4 != 0) {
                auto it = model.begin();
                std::advance(it, static_cast<long>(random() % model.size()));
                ASSERT_EQ(zelmapRemove(map, it->first, Value(it->second)), 1);
                model.erase(it);
            } else {
                // Values are handed out in rising order and nextValue + 1 has not been used yet,
                // so this removal must fail even when the key is present.
                ASSERT_EQ(zelmapRemove(map, randomKey(), Value(nextValue + 1)), 0);
            }
        } else {
            const uint64_t key = randomKey();
            ASSERT_EQ(AllUnder(map, key), modelValues(key)) << "op " << op;
        }
        ASSERT_EQ(zelmapCount(map), static_cast<int>(model.size())) << "op " << op;
    }
    std::unordered_multimap<uint64_t, uintptr_t> walked;
    uint64_t key = 0;
    int position = -1;
    for (void* v = zelmapFirst(map, &key, &position); v != nullptr; v = zelmapNext(map, &key, &position)) {
        walked.emplace(key, reinterpret_cast<uintptr_t>(v));
    }
    // Equality of unordered multimaps ignores order, so the walk may visit entries in any sequence
    // but must miss none and repeat none.
    EXPECT_EQ(walked, model);
}

}} // namespace

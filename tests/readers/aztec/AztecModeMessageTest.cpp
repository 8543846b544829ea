/*
 * Tests how an Aztec candidate gets from the cells sampled around its core to a corrected mode
 * message and a known orientation. Corner cells are classed, four classes decide rotation and
 * mirroring, the ring is mirrored or turned to match, its bits become 4-bit codewords, and
 * Reed-Solomon correction sets a confidence. The tests take these steps one by one on candidates
 * filled in by hand, and the last one runs ReadModeMessage on a blank bitmap. CandidateOfKind,
 * WriteMessage and Encoded supply the candidate, the ring and the codewords.
 */
#include "readers/aztec/AztecModeMessage.h"

#include "core/ReaderSettings.h"
#include "core/ReedSolomon.h"
#include "readers/aztec/AztecCandidate.h"
#include "support/BitmapGrid.h"
#include "support/ReedSolomonEncoder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

// Both colours are nonzero, so a ring filled with 0 can be told from one that has been sampled.
constexpr int kInk = 1;
constexpr int kLight = 2;

TEST(AztecModeMessage, CornerClasses) {
    struct Row {
        int previous;
        int corner;
        int next;
        int expected;
    };
    // These are the eight possible colourings. The class counts the light cells plus one, except
    // when the corner differs from both of its neighbours: that pattern gets 0. Swapping the two
    // neighbours does not change the class.
    const std::vector<Row> rows{
        {kInk, kInk, kInk, 1},     {kInk, kInk, kLight, 2},     {kLight, kInk, kInk, 2},   {kInk, kLight, kLight, 3},
        {kLight, kLight, kInk, 3}, {kLight, kLight, kLight, 4}, {kLight, kInk, kLight, 0}, {kInk, kLight, kInk, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.previous << row.corner << row.next);
        EXPECT_EQ(ClassifyOrientationCorner(row.previous, row.corner, row.next, kInk), row.expected);
    }
}

// Every key of four classes 0..4: the accepted ones with their rotation and mirror flag, all others refused.
TEST(AztecModeMessage, OrientationKeys) {
    // Each digit is the class of one corner, in ring order. A leading class 0 is left out, as 0234
    // would be an octal literal in C++; 234 stands for 0, 2, 3, 4. The rotation is the position of
    // class 1 in an undamaged key: 1234 gives 0, 4123 gives 1, 3412 gives 2 and 2341 gives 3. The
    // other keys in a row have damaged corners and still lead to the same answer.
    const std::vector<std::pair<std::pair<int, bool>, std::vector<int>>> accepted{
        {{0, false},
         {234, 1204, 1214, 1224, 1234, 1244, 1304, 1314, 1324, 1334, 1344, 2034, 2234, 2434, 3232, 4230, 4232, 4233,
          4234}},
        {{1, false}, {423, 4023, 4120, 4121, 4122, 4123, 4124, 4130, 4131, 4132, 4133, 4134, 4203, 4223, 4243, 4423}},
        {{2, false},
         {412, 413, 2412, 2413, 3042, 3342, 3402, 3412, 3413, 3420, 3422, 3423, 3424, 3432, 3434, 3442, 3443, 4412,
          4413}},
        {{3, false}, {342,  2041, 2241, 2304, 2323, 2324, 2332, 2334, 2340, 2341,
                      2342, 2343, 2344, 2441, 3041, 3241, 3341, 3441, 4342, 4343}},
        // The last key of each mirrored row is the undamaged mirror image: the upright marks read backwards.
        {{0, true}, {432, 2430, 2432, 2433, 4032, 4432, 4433, 1432}},
        {{1, true}, {243, 2043, 2233, 2243, 2403, 2423, 2443, 2143}},
        {{2, true}, {3024, 3204, 3223, 3224, 3234, 3240, 3242, 3243, 3244, 3324, 3344, 3214}},
        {{3, true}, {324, 3322, 4302, 4320, 4322, 4323, 4324, 4332, 4334, 4321}},
    };
    std::map<int, std::pair<int, bool>> expected;
    for (const auto& [orientation, keys] : accepted) {
        for (const int key : keys) {
            // A key listed under two orientations would make the table contradict itself, so a
            // second insertion stops the test.
            ASSERT_TRUE(expected.emplace(key, orientation).second) << key;
        }
    }
    ASSERT_EQ(expected.size(), 112u);
    int seen = 0;
    for (int key = 0; key < 10000; ++key) {
        const int classes[4] = {key / 1000, key / 100 % 10, key / 10 % 10, key % 10};
        // Keys with a digit above 4 name no class. Five classes at four corners leave 5 x 5 x 5 x
        // 5 = 625 keys, the number checked after the loop.
        if (*std::max_element(classes, classes + 4) > 4) {
            continue;
        }
        ++seen;
        SCOPED_TRACE(key);
        // Both start with values that a refusal must overwrite, so a call that returns false
        // without touching them fails the checks for -1 and false.
        int rotation = 7;
        bool mirrored = true;
        const auto it = expected.find(key);
        EXPECT_EQ(DecideAztecOrientation(classes, &rotation, &mirrored), it != expected.end());
        if (it == expected.end()) {
            EXPECT_EQ(rotation, -1);
            EXPECT_FALSE(mirrored);
        } else {
            EXPECT_EQ(rotation, it->second.first);
            EXPECT_EQ(mirrored, it->second.second);
        }
    }
    EXPECT_EQ(seen, 625);
}

// Kind 2 gets the full-range sizes, and another kind the compact ones. The counts have to agree
// with each other: 2 data and 5 check codewords make 7, and 4 and 6 make 10.
AztecCandidate CandidateOfKind(int kind) {
    AztecCandidate candidate({}, {}, {}, {});
    candidate.kind = kind;
    candidate.coreSize = kind == 2 ? 15 : 11;
    candidate.modeCodewordCount = kind == 2 ? 10 : 7;
    candidate.modeCodewordBits = 4;
    candidate.modeDataCodewords = kind == 2 ? 4 : 2;
    candidate.modeCheckCodewords = kind == 2 ? 6 : 5;
    return candidate;
}

TEST(AztecModeMessage, MirrorAndTurnTheRing) {
    // A core of 11 cells has a ring of 4 x 10 = 40 cells, each corner counted once. Entries from
    // 40 on lie outside this ring, and the mirroring must leave entry 40 alone.
    AztecCandidate candidate = CandidateOfKind(1);
    for (int i = 0; i < 60; ++i) {
        candidate.ringCells[static_cast<std::size_t>(i)] = i;
    }
    candidate.MirrorRing();
    // Cells 0..10 reversed, and 11..39 reversed on their own: ring corners 0 and 1, 2 and 3 change places.
    for (int k = 0; k < 40; ++k) {
        // The remainder of a negative number is negative in C++, so 40 is added before the second
        // one: k = 39 gives -29 and then 11, while k = 10 gives 0.
        EXPECT_EQ(candidate.ringCells[static_cast<std::size_t>(k)], ((10 - k) % 40 + 40) % 40) << k;
    }
    EXPECT_EQ(candidate.ringCells[40], 40);
    for (int i = 0; i < 60; ++i) {
        candidate.ringCells[static_cast<std::size_t>(i)] = i;
    }
    // One turn moves the ring by one side of ten cells, so the old corner at 10 becomes cell 0 and
    // the first ten cells go to the end.
    candidate.RotateRing();
    for (int k = 0; k < 40; ++k) {
        EXPECT_EQ(candidate.ringCells[static_cast<std::size_t>(k)], (k + 10) % 40) << k;
    }
}

// The ring written from a message: bits k = 2 .. K - 3 of every side, most significant first.
void WriteMessage(AztecCandidate& candidate, const std::vector<int>& codewords) {
    const int k = candidate.coreSize;
    std::vector<bool> bits;
    for (const int word : codewords) {
        for (int b = 3; b >= 0; --b) {
            bits.push_back(((word >> b) & 1) != 0);
        }
    }
    std::size_t next = 0;
    candidate.ringCells.fill(kInk);
    for (int side = 0; side < 4; ++side) {
        // Compact sides have cells 2 to 8, seven bits each and 28 in all. Full-range sides have
        // cells 2 to 12 without the grid cell 7, ten bits each and 40 in all. The check after the
        // loops confirms that the message filled the ring exactly.
        for (int cell = 2; cell <= k - 3; ++cell) {
            if (candidate.kind == 2 && cell == 7) {
                continue;
            }
            candidate.ringCells[static_cast<std::size_t>(side * (k - 1) + cell)] = bits.at(next++) ? kInk : kLight;
        }
    }
    ASSERT_EQ(next, bits.size());
}

TEST(AztecModeMessage, RingBitsToCodewords) {
    struct Row {
        std::string name;
        int kind;
        std::vector<int> codewords;
    };
    const std::vector<Row> rows{
        {"compact, 28 bits", 1, {0, 3, 15, 9, 6, 12, 5}},
        {"full-range, 40 bits", 2, {1, 2, 4, 8, 15, 0, 7, 11, 13, 14}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AztecCandidate candidate = CandidateOfKind(row.kind);
        WriteMessage(candidate, row.codewords);
        ASSERT_TRUE(candidate.RingToModeCodewords());
        EXPECT_EQ(std::vector<int>(candidate.modeCodewords.begin(),
                                   candidate.modeCodewords.begin() + candidate.modeCodewordCount),
                  row.codewords);
        // The reference-grid cell in the middle of each full-range side carries no bit.
        for (int side = 0; side < 4; ++side) {
            // In a compact ring cell 7 of a side is a message bit. Making ring cell 17 light
            // clears bit 12 of the message, the top bit of the fourth codeword, so 9 becomes 1 and
            // the words differ. The full-range words must stay equal.
            candidate.ringCells[static_cast<std::size_t>(side * (candidate.coreSize - 1) + 7)] = kLight;
        }
        ASSERT_TRUE(candidate.RingToModeCodewords());
        EXPECT_EQ(std::vector<int>(candidate.modeCodewords.begin(),
                                   candidate.modeCodewords.begin() + candidate.modeCodewordCount) == row.codewords,
                  row.kind == 2);
    }
}

// The field has 16 elements, one for each value of a 4-bit codeword.
std::vector<int> Encoded(const std::vector<int>& data, int checks) {
    return Solvaren::Test::ReedSolomonEncode(Solvaren::ReedSolomon(16, 0x13), data, checks);
}

TEST(AztecModeMessage, CorrectionAndConfidence) {
    struct Row {
        std::string name;
        int kind;
        std::vector<int> codewords;
        int status;     // 0 or not
        int confidence; // -1: unchanged from 55
    };
    std::vector<int> compact = Encoded({1, 3}, 5);
    std::vector<int> oneError = compact;
    // This error hits a check codeword, the one in the full-range word a data codeword; both cost
    // the same per error.
    oneError[4] ^= 6;
    std::vector<int> full = Encoded({0, 15, 2, 9}, 6);
    std::vector<int> fullOneError = full;
    fullOneError[0] ^= 1;
    // With six check codewords one error leaves 100 - 200 / 6, cut to 66. The word with five zeros
    // is two changes away from the all-zero word, which five check codewords could repair, yet it
    // must be refused with the confidence left at 55. The all-zero word itself needs no correction
    // and passes with 100.
    const std::vector<Row> rows{
        {"compact clean", 1, compact, 0, 100},
        // Five check codewords: one corrected costs 2 x 100 / 5.
        {"compact, one error", 1, oneError, 0, 60},
        {"full-range clean", 2, full, 0, 100},
        {"full-range, one error", 2, fullOneError, 0, 66},
        {"five zeros and two others", 1, {0, 0, 0, 0, 0, 3, 9}, 1, -1},
        {"all zeros", 1, {0, 0, 0, 0, 0, 0, 0}, 0, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AztecCandidate candidate = CandidateOfKind(row.kind);
        std::copy(row.codewords.begin(), row.codewords.end(), candidate.modeCodewords.begin());
        candidate.modeConfidence = 55;
        const int status = candidate.CorrectModeMessage();
        EXPECT_EQ(status == 0, row.status == 0);
        EXPECT_EQ(candidate.modeConfidence, row.confidence < 0 ? 55 : row.confidence);
        // Both the clean and the damaged compact word must end as the same encoded word, check
        // codewords included. The all-zero row has a different result and is left out.
        if (status == 0 && row.kind == 1 && row.codewords != std::vector<int>(7, 0)) {
            EXPECT_EQ(std::vector<int>(candidate.modeCodewords.begin(), candidate.modeCodewords.begin() + 7), compact);
        }
    }
}

TEST(AztecModeMessage, OrientationReordersCornersAndLines) {
    struct Row {
        int rotation;
        bool mirrored;
        std::vector<int> order; // the old index of each new corner
        // The old index of each new side line: side j joins the new corners j and j + 1, which a mirror image
        // has in the opposite order, so that side was the old side before the corner's.
        std::vector<int> lineOrder;
        bool swapped;
    };
    // A turn by r puts old corner j + r at place j, counted modulo 4; a mirror image puts old
    // corner r - j there. Mirrored with r = 0, the new side 0 joins old corners 0 and 3, which is
    // old side 3. An odd r is a quarter turn or three, so module width and height change places.
    const std::vector<Row> rows{
        {0, false, {0, 1, 2, 3}, {0, 1, 2, 3}, false}, {1, false, {1, 2, 3, 0}, {1, 2, 3, 0}, true},
        {2, false, {2, 3, 0, 1}, {2, 3, 0, 1}, false}, {3, false, {3, 0, 1, 2}, {3, 0, 1, 2}, true},
        {0, true, {0, 3, 2, 1}, {3, 2, 1, 0}, false},  {1, true, {1, 0, 3, 2}, {0, 3, 2, 1}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.rotation << (row.mirrored ? " mirrored" : ""));
        AztecCandidate candidate({0, 0}, {1, 1}, {2, 2}, {3, 3});
        for (int i = 0; i < 4; ++i) {
            // The old index is written into the corner, the fitted corner and the slope of the
            // line, so each can be traced after the reordering.
            candidate.fittedCorners[static_cast<std::size_t>(i)] = DoublePoint{i + 0.5, 0};
            candidate.sideLines[static_cast<std::size_t>(i)].SetLine(i, 0, false);
        }
        candidate.moduleWidth = 5;
        candidate.moduleHeight = 6;
        ASSERT_TRUE(candidate.ApplyOrientation(row.rotation, row.mirrored));
        for (int j = 0; j < 4; ++j) {
            const int old = row.order[static_cast<std::size_t>(j)];
            EXPECT_EQ(candidate.outlineCorners[static_cast<std::size_t>(j)], IntPoint(old, old));
            EXPECT_EQ(candidate.fittedCorners[static_cast<std::size_t>(j)].x, old + 0.5);
            EXPECT_EQ(candidate.sideLines[static_cast<std::size_t>(j)].GetSlope(),
                      row.lineOrder[static_cast<std::size_t>(j)]);
        }
        EXPECT_EQ(candidate.moduleWidth, row.swapped ? 6 : 5);
        EXPECT_EQ(candidate.moduleHeight, row.swapped ? 5 : 6);
    }
    AztecCandidate candidate({}, {}, {}, {});
    EXPECT_FALSE(candidate.ApplyOrientation(4, false));
    EXPECT_FALSE(candidate.ApplyOrientation(-1, true));
}

// The ring lies two modules outside the fitted square: a square at the image edge puts it outside, and the
// reading stops before any cell is sampled.
TEST(AztecModeMessage, RingOutsideTheImageFailsAtOnce) {
    const OwnedBitmap bitmap = Solvaren::Test::BitmapFilled(100, 100, false);
    struct Row {
        std::string name;
        double left;
        bool sampled;
    };
    // With modules of 6 pixels the ring reaches 12 pixels beyond the square. From 5 that is -7,
    // outside the image. From 12.2 it is 0.2, still inside, but a further 0.1 module, 0.6 pixels,
    // brings it to -0.4.
    const std::vector<Row> rows{
        {"ring outside at offset 0", 5, false},
        // At 0 and -0.1 the ring is inside, at +0.1 it is not: the first offsets are still read.
        {"ring outside from offset 0.1", 12.2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AztecCandidate candidate = CandidateOfKind(1);
        const double side = 42;
        candidate.fittedCorners = {DoublePoint{row.left, 30}, DoublePoint{row.left + side, 30},
                                   DoublePoint{row.left + side, 30 + side}, DoublePoint{row.left, 30 + side}};
        candidate.sideLines[0].SetLine(0, 30, false);
        candidate.sideLines[2].SetLine(0, 30 + side, false);
        candidate.sideLines[3].SetLine(0, row.left, true);
        candidate.sideLines[1].SetLine(0, row.left + side, true);
        candidate.ringCells.fill(0);
        EXPECT_FALSE(candidate.ReadModeMessage(ReaderSettings(), bitmap.view));
        // Both readings fail on the blank image, so the ring cell is what tells an early stop from
        // a reading that sampled cells and found no message.
        EXPECT_EQ(candidate.ringCells[1] != 0, row.sampled);
        // The size is set even when the reading stops early: a side of 42 pixels over seven
        // modules gives 6.
        EXPECT_DOUBLE_EQ(candidate.moduleSize, 6);
    }
}

}} // namespace

/*
 * Pins how error-correction counts become a percent of capacity left, and how that percent becomes
 * a score from 50 to 100. Two tests pass the counts to the constructor; the last one sets them one
 * by one and expects the score of the matching table row.
 */
#include "core/EccConfidence.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

struct Row {
    std::string name;
    int corrected;
    int erasures;
    int check;
    int percent;
    int score;
};

TEST(EccConfidence, ScoresFromCounts) {
    // A plain error uses two check symbols and an erasure one, so percent is 100 - 100 x (2 x
    // corrected - erasures) / check. With 4 corrected, all erasures, 4 of 10 are used and 60 is
    // left. Impossible counts give -1, and the rows below 0 percent score 50. Doubling 2000000000
    // needs more than 32 bits.
    const std::vector<Row> rows = {
        {"clean", 0, 0, 10, 100, 100},
        {"5 errors of 10 use it all", 5, 0, 10, 0, 50},
        {"4 errors of 10", 4, 0, 10, 20, 58},
        {"3 errors of 10", 3, 0, 10, 40, 72},
        {"4 erasures among 4 corrected", 4, 4, 10, 60, 88},
        {"6 errors exceed the capacity", 6, 0, 10, -20, 50},
        {"no check symbols", 0, 0, 0, -1, 50},
        {"negative check symbols", 0, 0, -4, -1, 50},
        {"more corrected than check symbols", 11, 0, 10, -1, 50},
        {"fewer corrected than erasures", 2, 3, 10, -1, 50},
        {"negative corrected", -1, 0, 10, -1, 50},
        {"negative erasures", 0, -1, 10, -1, 50},
        {"huge counts do not overflow", 2000000000, 0, 2147483647, -86, 50},
        {"huge clean", 0, 0, 2147483647, 100, 100},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EccConfidence confidence(row.corrected, row.erasures, row.check);
        EXPECT_EQ(confidence.GetPercent(), row.percent);
        EXPECT_EQ(confidence.GetScore(), row.score);
    }
}

// With 100 check symbols and only erasures, the percent is 100 minus the erasures, so every band border
// can be reached.
TEST(EccConfidence, BandBordersMeetWithoutGaps) {
    const std::vector<std::pair<int, int>> borders = {{24, 59}, {25, 60}, {36, 69}, {37, 70}, {49, 79},
                                                      {50, 80}, {61, 89}, {62, 90}, {0, 50},  {100, 100}};
    for (const auto &[percent, score] : borders) {
        SCOPED_TRACE(percent);
        EccConfidence confidence(100 - percent, 100 - percent, 100);
        EXPECT_EQ(confidence.GetPercent(), percent);
        EXPECT_EQ(confidence.GetScore(), score);
    }
    // From one percent to the next the score may stay or rise by one, so a gap or a step back
    // fails at the percent where it occurs.
    int previous = 50;
    for (int percent = 0; percent <= 100; ++percent) {
        SCOPED_TRACE(percent);
        const int score = EccConfidence(100 - percent, 100 - percent, 100).GetScore();
        EXPECT_GE(score, previous);
        EXPECT_LE(score, previous + 1);
        previous = score;
    }
}

TEST(EccConfidence, SettersFeedTheScore) {
    EccConfidence confidence;
    EXPECT_EQ(confidence.GetScore(), 50);
    confidence.SetCheckSymbols(10);
    confidence.SetCorrectedSymbols(4);
    confidence.SetErasures(4);
    EXPECT_EQ(confidence.GetCheckSymbols(), 10);
    EXPECT_EQ(confidence.GetCorrectedSymbols(), 4);
    EXPECT_EQ(confidence.GetErasures(), 4);
    EXPECT_EQ(confidence.GetScore(), 88);
}

}} // namespace

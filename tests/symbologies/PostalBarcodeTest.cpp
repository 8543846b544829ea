/*
 * Checks what the four postal symbologies have in common, through pointers to their base class.
 * The first test takes objects that have decoded nothing and compares their identity, guards and
 * default results. The second decodes bar strings drawn by zint and shows when the second string
 * of the hinted decode is used. It calls the same object several times in a row, so a decode must
 * not depend on what the one before it left behind.
 */
#include "PostalTestHelpers.h"
#include "symbologies/AustralianPostBarcode.h"
#include "symbologies/IntelligentMailBarcode.h"
#include "symbologies/RoyalMailBarcode.h"
#include "symbologies/UPU4State.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using namespace Solvaren;
using Solvaren::Test::ZintBarStates;

TEST(PostalBarcode, Identity) {
    struct Row {
        std::unique_ptr<PostalBarcode> symbology;
        uint64_t type;
        const char* name;
        const char* start;
        const char* stop;
        int stopLength;
    };
    // A plain array, because a std::vector filled from a braced list would have to copy the rows,
    // and the unique_ptr in them cannot be copied.
    Row rows[] = {
        {std::make_unique<AustralianPostBarcode>(), 0x10000000, "Australian Post 4 State", "AT", "AT", 2},
        {std::make_unique<RoyalMailBarcode>(), 0x8000000, "Royal Post 4 State", "A", "F", 1},
        {std::make_unique<IntelligentMailBarcode>(), 0x4000000, "IntelligentMail", "", "", 0},
        {std::make_unique<UPU4State>(), 0x80000000, "UPU 4-State", "", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Bound as const, so the calls below also prove that asking for these properties needs no
        // mutable object.
        const PostalBarcode& s = *row.symbology;
        EXPECT_EQ(s.GetTypeBit(), row.type);
        EXPECT_STREQ(s.GetDisplayName(), row.name);
        EXPECT_EQ(s.GetStartPattern(), row.start);
        EXPECT_EQ(s.GetStopPattern(), row.stop);
        EXPECT_EQ(s.GetStopPatternLength(), row.stopLength);
        EXPECT_EQ(s.EncodeText("12345678"), "");
        EXPECT_EQ(s.GetCharacterCount(), 0);
        EXPECT_EQ(s.GetCheckCharacterCount(), 0);
        EXPECT_EQ(s.GetStateCount(), 4);
        EXPECT_DOUBLE_EQ(s.GetShortBarRatio(), 1.0 / 3.0);
        // The state lookups find nothing here and must write -1 themselves; starting from 5 makes
        // an untouched value visible.
        int16_t value = 5;
        EXPECT_EQ(s.LookupStatePattern("FADT", {}, 4, &value), 0);
        EXPECT_EQ(value, -1);
        // Set back to 5, since the -1 left by the lookup above would let the next check pass
        // without a write.
        value = 5;
        char states[] = "FADT";
        char hints[] = "6666";
        EXPECT_EQ(s.LookupStatePatternTolerant(states, {}, 4, hints, &value), 0);
        EXPECT_EQ(value, -1);
        EXPECT_EQ(s.GetConfidence(), 0);
        EXPECT_FALSE(s.IsChecksumValid());
        EXPECT_STREQ(s.GetText(), "");
        // The length counts the terminator, so an empty text has length 1.
        EXPECT_EQ(s.GetTextLength(), 1);
    }
    EXPECT_EQ(AustralianPostBarcode().GetFirstPostalConstant(), 1);
    EXPECT_EQ(AustralianPostBarcode().GetSecondPostalConstant(), 2);
    EXPECT_EQ(RoyalMailBarcode().GetFirstPostalConstant(), 1);
    EXPECT_EQ(RoyalMailBarcode().GetSecondPostalConstant(), 1);
    EXPECT_EQ(IntelligentMailBarcode().GetFirstPostalConstant(), 1);
    EXPECT_EQ(UPU4State().GetMessage(), "");
    EXPECT_EQ(UPU4State().GetSecondPostalConstant(), 1);
}

// The hinted decode reads its first string, and its second when the first gives 0.
TEST(PostalBarcode, SecondStringWhenTheFirstFails) {
    struct Row {
        const char* name;
        std::unique_ptr<PostalBarcode> symbology;
        std::string good;
        // Not always the text given to zint: the Australian symbol for 12345678 reads back with 11
        // in front.
        std::string text;
    };
    Row rows[] = {
        {"Australia Post", std::make_unique<AustralianPostBarcode>(), ZintBarStates({"-b", "63", "-d", "12345678"}),
         "1112345678"},
        {"Royal Mail", std::make_unique<RoyalMailBarcode>(), ZintBarStates({"-b", "70", "-d", "SN34RD1A"}), "SN34RD1A"},
        {"Intelligent Mail", std::make_unique<IntelligentMailBarcode>(),
         ZintBarStates({"-b", "85", "-d", "01234567094987654321"}), "01234567094987654321"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Four bars are too few for any of these symbologies, so this string makes a decode return
        // 0.
        std::string bad = "FADT";
        std::string good = row.good;
        EXPECT_EQ(row.symbology->DecodeWidthStringWithHints(bad.data(), good.data()), 100);
        EXPECT_STREQ(row.symbology->GetText(), row.text.c_str());
        EXPECT_EQ(row.symbology->DecodeWidthStringWithHints(good.data(), bad.data()), 100);
        // The object has just decoded twice with success, so a 0 here also shows that no earlier
        // result is returned again. A null second string counts as having no second string.
        EXPECT_EQ(row.symbology->DecodeWidthStringWithHints(bad.data(), bad.data()), 0);
        EXPECT_EQ(row.symbology->DecodeWidthStringWithHints(bad.data(), nullptr), 0);
        EXPECT_EQ(row.symbology->DecodeWidthString(nullptr), 0);
    }
}

}} // namespace

/*
 * Tests the way from extracted codewords to text: they are laid out by position with the gaps as
 * erasures, corrected by the check codewords, and decoded. A symbol can be tried with all its
 * codewords, or in steps that erase the least trusted ones first. Input comes from the library's
 * own encoder, from zint's dump, or from two vote grids pooled into one. PDF417 codewords run from
 * 0 to 928, so the tests use 929 for a position without a value.
 */
#include "readers/pdf417/MicroPDF417Decode.h"

#include "core/EccConfidence.h"
#include "readers/pdf417/MicroPDF417Symbol.h"
#include "readers/pdf417/PDF417ErrorCorrection.h"
#include "support/MicroPDF417Rows.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

// A symbol of a made-up variant: one data column of total rows, total - check of them data.
MicroPDF417Symbol SymbolWithCheckCodewords(int total, int check) {
    MicroPDF417Symbol symbol;
    symbol.variant.dataColumns = 1;
    symbol.variant.rows = total;
    symbol.variant.dataCodewords = total - check;
    return symbol;
}

// The data codewords followed by their check codewords.
std::vector<int> Encoded(std::vector<int> data, int check) {
    // Taken before the resize, which appends room for the check codewords; the encoder needs to
    // know where the data ends.
    const int dataCount = static_cast<int>(data.size());
    data.resize(data.size() + static_cast<std::size_t>(check));
    EXPECT_TRUE(EncodePDF417ErrorCorrection(data, dataCount, check));
    return data;
}

// Gives each codeword full confidence and its own index as position, so no erasures arise.
std::vector<MicroPDF417ExtractedCodeword> AllRead(const std::vector<int>& codewords) {
    std::vector<MicroPDF417ExtractedCodeword> read;
    for (std::size_t i = 0; i < codewords.size(); ++i) {
        read.push_back({codewords[i], 100, static_cast<int>(i)});
    }
    return read;
}

TEST(MicroPDF417Decode, ErasuresCorrectable) {
    struct Case {
        int check, erasures;
        bool correctable;
    };
    // Tries both sides of the limit, which stays below the check count: 7 erasures pass with 10
    // checks and 8 do not, 4 pass with 7 and 5 do not, 2 pass with 4 and 3 do not.
    const std::vector<Case> cases = {{10, 5, true}, {10, 7, true}, {10, 8, false}, {4, 2, true},
                                     {4, 3, false}, {7, 0, true},  {7, 4, true},   {7, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("E = " + std::to_string(c.check) + ", " + std::to_string(c.erasures) + " missing");
        EXPECT_EQ(SymbolWithCheckCodewords(20, c.check).ErasuresCorrectable(c.erasures), c.correctable);
    }
}

TEST(MicroPDF417Decode, ProgressiveErasureSteps) {
    struct Case {
        int check;
        std::vector<int> steps;
    };
    // A step is the number of codewords to treat as missing, in multiples of the first: 16 checks
    // try 4, 8 and 12, while 6 checks try none. The last step stays below the check count, since
    // erasing that many would leave nothing to verify the correction with.
    const std::vector<Case> cases = {{6, {}}, {7, {2}}, {9, {3}}, {10, {2, 4, 6}}, {12, {3, 6}}, {16, {4, 8, 12}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("E = " + std::to_string(c.check));
        EXPECT_EQ(MicroPDF417ProgressiveErasureSteps(c.check), c.steps);
    }
}

TEST(MicroPDF417Decode, BuildCodewordsAndErasures) {
    struct Case {
        const char* name;
        std::vector<MicroPDF417ExtractedCodeword> read;
        int keep;
        std::vector<int> codewords;
        std::vector<int> erasures;
    };
    // keep is how many codewords to place, the most trusted first; positions left over among the
    // five hold 929 and are listed as erasures. Codewords at 100 stay even beyond keep, except
    // when all are at 100: then nothing ranks them and position decides.
    const std::vector<Case> cases = {
        {"all 100, keep below the count: the first keep by position",
         {{10, 100, 0}, {11, 100, 1}, {12, 100, 2}, {13, 100, 3}},
         2,
         {10, 11, 929, 929, 929},
         {2, 3, 4}},
        {"the ones at 100 stay, whatever keep",
         {{10, 90, 0}, {11, 100, 1}, {12, 100, 2}, {13, 50, 3}},
         1,
         {929, 11, 12, 929, 929},
         {0, 3, 4}},
        {"keep above the 100s takes the next most trusted",
         {{10, 90, 0}, {11, 100, 1}, {12, 100, 2}, {13, 95, 3}},
         3,
         {929, 11, 12, 13, 929},
         {0, 4}},
        {"keep past the count places all", {{10, 100, 4}}, 9, {929, 929, 929, 929, 10}, {0, 1, 2, 3}},
        {"positions outside the symbol are not placed",
         {{10, 100, 7}, {11, 100, -1}},
         5,
         {929, 929, 929, 929, 929},
         {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> codewords;
        // The stale entry shows that the list is replaced and not added to.
        std::vector<int> erasures = {99};
        BuildCodewordsAndErasures(c.read, 5, c.keep, &codewords, &erasures);
        EXPECT_EQ(codewords, c.codewords);
        EXPECT_EQ(erasures, c.erasures);
    }
}

// The result is an index, and the first of equal candidates wins. An empty list gives 0 too, so 0
// does not prove that there is a candidate.
TEST(MicroPDF417Decode, BestCandidate) {
    EXPECT_EQ(BestMicroPDF417Candidate({}), 0u);
    EXPECT_EQ(BestMicroPDF417Candidate({{"a", 80}, {"b", 80}}), 0u);
    EXPECT_EQ(BestMicroPDF417Candidate({{"a", 70}, {"b", 80}, {"c", 80}}), 1u);
}

TEST(MicroPDF417Decode, CorrectAndDecode) {
    struct Case {
        const char* name;
        std::vector<int> data;
        std::vector<int> erased;
        bool decoded;
        std::string text;
    };
    // Text compaction: "AB" is 0 x 30 + 1, "AA" is 0; 900 pads.
    const std::vector<Case> cases = {
        {"text", {900, 1, 900, 900}, {}, true, "AB"},
        {"a byte latch keeps every byte, zero bytes included",
         {901, 0, 1, 65, 66, 900, 900},
         {},
         true,
         std::string("\0\1AB", 4)},
        {"erased codewords that are truly 0", {900, 0, 0, 900}, {1, 2}, true, "AAAA"},
        {"a reader initialisation codeword fails as in PDF417", {921, 900, 1, 900}, {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> codewords = Encoded(c.data, 7);
        // Overwritten after encoding, so the check codewords still belong to the true values.
        // Correction has to restore a real 0 at positions 1 and 2, which then decodes as "AA"
        // twice.
        for (int position : c.erased) {
            codewords[static_cast<std::size_t>(position)] = 929;
        }
        // Old contents show that a failure resets both outputs, the text to empty and the
        // confidence to 0.
        std::string text = "old";
        int confidence = -1;
        EXPECT_EQ(CorrectAndDecodeMicroPDF417(codewords, c.erased, 7, &text, &confidence, true), c.decoded);
        EXPECT_EQ(text, c.text);
        const int erased = static_cast<int>(c.erased.size());
        // The first argument counts the corrected codewords, the second those of them that were
        // erasures; here they are the same ones.
        EXPECT_EQ(confidence, c.decoded ? EccConfidence(erased, erased, 7).GetScore() : 0);
    }
}

// The codewords that zint's --dump shows, read back through the fixture tables, decode to zint's data.
TEST(MicroPDF417Decode, ZintCodewordsDecodeFromTheFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool decoded;
        std::string text;
        MicroPDF417VariantKey variant;
    };
    // Besides plain data, this covers symbols with control codewords: ECI 26 stands for UTF-8, so
    // the two bytes come back unchanged, and structured append must add nothing to the text.
    // Reader initialisation is refused, as in the test above.
    const std::vector<Case> cases = {
        {"digits", {"-d", "123456789012"}, true, "123456789012", {3, 6}},
        {"binary", {"--binary", "--esc", "-d", "\\x00\\x01AB"}, true, std::string("\0\1AB", 4), {0, 0}},
        {"ECI 26", {"--eci=26", "-d", "\xC3\xA9"}, true, "\xC3\xA9", {0, 0}},
        {"structured append", {"--structapp=1,2", "-d", "Micro part"}, true, "Micro part", {0, 0}},
        {"reader initialisation", {"--init", "-d", "INIT"}, false, "", {0, 0}},
        {"text", {"-d", "MicroPDF417"}, true, "MicroPDF417", {1, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-b", "84"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::vector<Solvaren::Test::MicroPDF417DumpRow> dump = Solvaren::Test::ReadMicroPDF417Dump(args);
        // Collected row by row and left to right, the order of positions in the symbol, which
        // AllRead then numbers from 0.
        std::vector<int> codewords;
        for (const Solvaren::Test::MicroPDF417DumpRow& row : dump) {
            for (const Solvaren::Test::MicroPDF417DumpElement* element : row.Codewords()) {
                codewords.push_back(element->value);
            }
        }
        const MicroPDF417VariantKey key{dump.front().dataColumns, static_cast<int>(dump.size())};
        // A {0, 0} in the table leaves the size that zint picked unchecked.
        if (c.variant != MicroPDF417VariantKey{0, 0}) {
            EXPECT_EQ(key, c.variant);
        }
        MicroPDF417Symbol symbol;
        ASSERT_TRUE(FindMicroPDF417Variant(key, &symbol.variant));
        std::string text;
        int confidence = 0;
        EXPECT_EQ(symbol.DecodeWithAllCodewords(AllRead(codewords), &text, &confidence), c.decoded);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(confidence, c.decoded ? 100 : 0);
    }
}

TEST(MicroPDF417Decode, ProgressiveErasuresRescueLowConfidenceErrors) {
    // (1, 11): 4 data and 7 check codewords. Four wrong codewords are one more than 7 checks correct.
    MicroPDF417Symbol symbol;
    ASSERT_TRUE(FindMicroPDF417Variant({1, 11}, &symbol.variant));
    ASSERT_EQ(symbol.CheckCodewords(), 7);
    std::vector<MicroPDF417ExtractedCodeword> read = AllRead(Encoded({900, 1, 900, 900}, 7));
    // Position 1 is a data codeword, the other three are check codewords. Adding 5 modulo 929
    // changes the value yet keeps it a legal codeword, so the low confidence is the one sign of
    // the error.
    for (int position : {1, 4, 6, 9}) {
        read[static_cast<std::size_t>(position)].value = (read[static_cast<std::size_t>(position)].value + 5) % 929;
        read[static_cast<std::size_t>(position)].confidence = 50;
    }
    std::string text;
    int confidence = 0;
    EXPECT_FALSE(symbol.DecodeWithAllCodewords(read, &text, &confidence));
    // Erasing the two least trusted leaves two errors and two erasures.
    ASSERT_TRUE(symbol.DecodeWithProgressiveErasures(read, &text, &confidence));
    EXPECT_EQ(text, "AB");
    // Four codewords corrected, two of them erased. An erasure uses up one check and an unknown
    // error two, so this takes 2 + 2 * 2 = 6 of the 7.
    EXPECT_EQ(confidence, EccConfidence(4, 2, 7).GetScore());
    // With more missing than the checks can erase, nothing is tried.
    read.resize(5);
    // Five of eleven codewords are left; six are missing, and seven checks allow four.
    EXPECT_FALSE(symbol.DecodeWithProgressiveErasures(read, &text, &confidence));
}

TEST(MicroPDF417Decode, NotScannedDoesNotDecode) {
    MicroPDF417Symbol symbol;
    ASSERT_TRUE(FindMicroPDF417Variant({1, 11}, &symbol.variant));
    symbol.dataColumns = 1;
    symbol.rapOffset = 8;
    // The variant is known but the grid was never sized. Decode must return false here and not let
    // the grid's range error out.
    EXPECT_FALSE(symbol.Decode());
    EXPECT_TRUE(symbol.decodedText.empty());
}

// Two sightings of one (3, 10) symbol, each holding half of its codewords: neither decodes alone, the pooled
// grid does.
TEST(MicroPDF417Decode, MergedGridsDecode) {
    const std::vector<Solvaren::Test::MicroPDF417DumpRow> dump =
        Solvaren::Test::ReadMicroPDF417Dump(Solvaren::Test::MicroPDF417Args(3, 19));
    ASSERT_EQ(dump.size(), 10u);
    MicroPDF417Symbol first;
    MicroPDF417Symbol second;
    for (MicroPDF417Symbol* symbol : {&first, &second}) {
        ASSERT_TRUE(FindMicroPDF417Variant({3, 10}, &symbol->variant));
        // Both grids need the same column count, or the merge would throw.
        symbol->grid.Resize(3);
    }
    for (std::size_t r = 0; r < dump.size(); ++r) {
        const std::vector<const Solvaren::Test::MicroPDF417DumpElement*> codewords = dump[r].Codewords();
        for (std::size_t k = 0; k < codewords.size(); ++k) {
            // The first five rows go to one sighting and the last five to the other, 15 of the 30
            // codewords each.
            MicroPDF417Symbol& holder = r < 5 ? first : second;
            // Votes are filed under the row's left RAP address, not its index in the symbol, which
            // is why the extraction below runs from leftFirst to leftLast. Columns count from 1.
            holder.grid.AddVote(first.variant.leftFirst + static_cast<int>(r), static_cast<int>(k) + 1,
                                Solvaren::Test::MicroPDF417CodewordValue(codewords[k]->cluster, codewords[k]->value));
        }
    }
    std::string text;
    int confidence = 0;
    EXPECT_FALSE(first.DecodeWithProgressiveErasures(
        ExtractCodewords(first.grid, first.variant.leftFirst, first.variant.leftLast), &text, &confidence));
    // Pools the second grid into the first symbol, which also receives the text and the
    // confidence.
    ASSERT_TRUE(first.DecodeMerged(second.grid));
    EXPECT_EQ(first.decodedText, "ABCDEFGHIJKLMNOPQRS");
    // Only the progressive attempts run on a merge: the first erases the last 4 of 16 checks' worth.
    EXPECT_EQ(first.confidence, EccConfidence(4, 4, 16).GetScore());
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren

/*
 * Tests the Reed-Solomon correction of Data Matrix codewords, from a single block up to whole
 * symbols in every table size used here. LayoutOf works out which codeword positions belong to
 * which block, Encode fills a symbol with valid check codewords through those positions, and
 * Damage puts a known number of errors into one block. Correction works in place, so tests that
 * need the same codewords again take a copy first. The 144 x 144 symbol has two orders for its
 * check codewords, called placement 0 and 1, and is tested in both.
 */
#include "readers/datamatrix/DataMatrixCorrection.h"

#include "readers/datamatrix/DataMatrixPlacement.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"
#include "readers/datamatrix/ReaderDataMatrix.h"
#include "support/BitmapGrid.h"
#include "support/DataMatrixZint.h"
#include "support/PeerReaders.h"
#include "support/ReedSolomonEncoder.h"
#include "support/ZintRunner.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Bytes = std::vector<uint8_t>;

// One symbol size as the tests need it: the candidate handed to the reader, and the codeword
// counts, where k is the number of check codewords per block.
struct Layout {
    DataMatrixCandidate candidate;
    int data = 0;
    int total = 0;
    int blocks = 0;
    int k = 0;
    // The positions of each block's codewords in the symbol, data first.
    std::vector<std::vector<int>> blockPositions;
};

// The size is an index into the symbol table, 24 being 144 x 144. The placement changes the
// positions of the check codewords only for a symbol of ten blocks.
Layout LayoutOf(int size, int placement) {
    const DataMatrixSymbolTableRow& row = DataMatrixSymbolTable[static_cast<std::size_t>(size)];
    Layout layout;
    layout.candidate.rows = row[kSymbolRows];
    layout.candidate.columns = row[kSymbolColumns];
    EXPECT_TRUE(PlaceDataMatrixModules(&layout.candidate, row[kSymbolRows], row[kSymbolColumns]));
    // Eight modules make one codeword, and the integer division drops spare ones: the 10 x 10 data
    // region of a 12 x 12 symbol gives 100 / 8 = 12. For 144 x 144 it is 22 * 6 * 22 * 6 / 8 =
    // 2178.
    layout.total = row[kRegionRows] * row[kRegionsVertically] * row[kRegionColumns] * row[kRegionsHorizontally] / 8;
    layout.data = layout.total - row[kCheckCodewords];
    layout.blocks = row[kBlocks];
    layout.k = row[kCheckCodewords] / layout.blocks;
    for (int b = 0; b < layout.blocks; ++b) {
        std::vector<int> positions;
        // Data codewords are dealt to the blocks in turn. Blocks may therefore differ in length:
        // 1558 data codewords over ten blocks give blocks 0..7 156 each and blocks 8 and 9 155
        // each.
        for (int p = b; p < layout.data; p += layout.blocks) {
            positions.push_back(p);
        }
        // The 144 x 144 symbol's second placement has the checks of blocks 8 and 9 first in each group of ten.
        const int s = placement == 1 && layout.blocks == 10 ? (b < 8 ? b + 2 : b - 8) : b;
        // Check codewords are interleaved after all the data. In the second placement block 8 has
        // s = 0 and starts at 1558, while block 0 has s = 2 and starts at 1560; in the first
        // placement block 0 starts at 1558.
        for (int m = 0; m < layout.k; ++m) {
            positions.push_back(layout.data + s + layout.blocks * m);
        }
        layout.blockPositions.push_back(positions);
    }
    return layout;
}

// Data codewords of the letter A, each block's check codewords encoded over GF(256) / 0x12D.
Bytes Encode(const Layout& layout) {
    const Solvaren::ReedSolomon field(256, 0x12D);
    // ASCII encodation stores a character as its code plus one, so the letter A, 65, becomes 66.
    Bytes codewords(static_cast<std::size_t>(layout.total), 66);
    for (const auto& positions : layout.blockPositions) {
        // Worked out per block, because the blocks of the largest symbol do not all hold the same
        // amount of data.
        const std::size_t dataCount = positions.size() - static_cast<std::size_t>(layout.k);
        const std::vector<int> data(dataCount, 66);
        const std::vector<int> checks = Solvaren::Test::ReedSolomonCheckSymbols(field, data, layout.k);
        for (std::size_t m = 0; m < checks.size(); ++m) {
            // Writing through the position list keeps the interleaving in LayoutOf alone.
            codewords[static_cast<std::size_t>(positions[dataCount + m])] = static_cast<uint8_t>(checks[m]);
        }
    }
    return codewords;
}

// Flips count codewords of the block, at distinct positions from the seed.
void Damage(Bytes& codewords, const std::vector<int>& positions, int count, std::mt19937& random) {
    // Shuffles a copy, so the caller's list keeps its data-first order, which other code here
    // relies on. Taking the first count entries makes the positions distinct, and count must not
    // exceed the block length.
    std::vector<int> chosen = positions;
    std::shuffle(chosen.begin(), chosen.end(), random);
    for (int i = 0; i < count; ++i) {
        // The XOR value lies in 1..255 and is never 0, so each chosen codeword really changes and
        // the number of errors is exact.
        codewords[static_cast<std::size_t>(chosen[static_cast<std::size_t>(i)])] ^=
            static_cast<uint8_t>(1 + random() % 255);
    }
}

// A table size together with a check codeword order; Name labels the failure trace.
struct Case {
    int size;
    int placement;
    std::string Name() const { return "size " + std::to_string(size) + " placement " + std::to_string(placement); }
};

// Sizes 1 to 30 in the first placement, plus size 24 again in the second, the one size for which
// the order differs.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (int size = 1; size <= 30; ++size) {
        cases.push_back({size, 0});
    }
    cases.push_back({24, 1});
    return cases;
}

// k check codewords repair up to k / 2 errors in a block. Each block is damaged to that limit at
// the same time: the largest symbol has 62 checks per block, so 31 errors in each of ten blocks,
// 310 in all.
TEST(DataMatrixCorrection, HalfTheChecksPerBlockAreRepaired) {
    // A fixed seed makes the damage repeatable from run to run with the same standard library.
    std::mt19937 random(16022);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name());
        const Layout layout = LayoutOf(c.size, c.placement);
        const Bytes clean = Encode(layout);
        Bytes damaged = clean;
        for (const auto& positions : layout.blockPositions) {
            Damage(damaged, positions, layout.k / 2, random);
        }
        ReaderDataMatrix reader(nullptr);
        EXPECT_EQ(CorrectDataMatrixBlocks(reader, damaged.data(), layout.total, layout.candidate, c.placement), 0);
        EXPECT_EQ(reader.correctedErrors, layout.blocks * (layout.k / 2));
        EXPECT_EQ(damaged, clean);
        // Decoded through the data: the letters A of every data codeword.
        Bytes sampled = clean;
        // Here just the last block is damaged, since the repair of all blocks has been shown
        // above.
        Damage(sampled, layout.blockPositions.back(), layout.k / 2, random);
        DataMatrixSampleResult sample;
        EXPECT_EQ(DecodeDataMatrixCodewords(reader, layout.candidate, &sample, sampled.data(), layout.total), 0);
        EXPECT_EQ(sample.value, Bytes(static_cast<std::size_t>(layout.data), 'A'));
    }
}

// One error past the limit in a single block must fail the whole symbol, though the other blocks
// are intact. Beyond the limit a Reed-Solomon decoder can now and then land on a different valid
// word, so a changed seed or a changed order of random calls could alter the outcome.
TEST(DataMatrixCorrection, OneBlockBeyondRepairFailsTheSymbol) {
    std::mt19937 random(16023);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name());
        const Layout layout = LayoutOf(c.size, c.placement);
        Bytes damaged = Encode(layout);
        Damage(damaged, layout.blockPositions.back(), layout.k / 2 + 1, random);
        ReaderDataMatrix reader(nullptr);
        EXPECT_NE(CorrectDataMatrixBlocks(reader, damaged.data(), layout.total, layout.candidate, c.placement), 0);
        DataMatrixSampleResult sample;
        // Uses the buffer the failed correction has just worked on; whatever that call left in it
        // must still not decode.
        EXPECT_NE(DecodeDataMatrixCodewords(reader, layout.candidate, &sample, damaged.data(), layout.total), 0);
    }
}

// Covers the far end of the position lists, which is a check codeword. In the largest symbol's
// first placement the last block ends at 1558 + 9 + 10 * 61 = 2177, the final codeword of the
// symbol.
TEST(DataMatrixCorrection, ErrorInEachBlocksLastCodeword) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name());
        const Layout layout = LayoutOf(c.size, c.placement);
        const Bytes clean = Encode(layout);
        Bytes damaged = clean;
        for (const auto& positions : layout.blockPositions) {
            damaged[static_cast<std::size_t>(positions.back())] ^= 0x5A;
        }
        ReaderDataMatrix reader(nullptr);
        EXPECT_EQ(CorrectDataMatrixBlocks(reader, damaged.data(), layout.total, layout.candidate, c.placement), 0);
        // One error per block, so the count equals the number of blocks, which also shows that it
        // is summed over them.
        EXPECT_EQ(reader.correctedErrors, layout.blocks);
        EXPECT_EQ(damaged, clean);
    }
}

// The 144 x 144 symbol's check codewords satisfy the code in their own order only; the decoding tries both.
TEST(DataMatrixCorrection, LargestSymbolInEitherPlacement) {
    for (const int placement : {0, 1}) {
        SCOPED_TRACE(placement);
        const Layout layout = LayoutOf(24, placement);
        Bytes codewords = Encode(layout);
        ReaderDataMatrix reader(nullptr);
        // A separate copy, because the attempt in the wrong order may alter its buffer and the
        // decoding below needs the codewords intact.
        Bytes other = codewords;
        EXPECT_NE(CorrectDataMatrixBlocks(reader, other.data(), layout.total, layout.candidate, 1 - placement), 0);
        DataMatrixSampleResult sample;
        EXPECT_EQ(DecodeDataMatrixCodewords(reader, layout.candidate, &sample, codewords.data(), layout.total), 0);
        // One character for each of the 1558 data codewords.
        EXPECT_EQ(sample.value.size(), 1558u);
    }
}

// The 144 x 144 symbols of the two writers, read from their files module by module: dmtxwrite's check codewords
// satisfy the code in the first order only, zint's in the second only (also under a long C40 text), and each
// decodes through the decoding that tries both.
TEST(DataMatrixCorrection, LargestSymbolFilesSatisfyTheirOwnOrder) {
    // The numbers 1 to 500 with spaces take 1392 digits and 499 spaces, 1891 characters. That is
    // more than the 1558 data codewords, so the text fits only in a denser encoding than one
    // codeword per character.
    std::string numbers;
    for (int i = 1; i <= 500; ++i) {
        numbers += (i > 1 ? " " : "") + std::to_string(i);
    }
    struct Row {
        const char* name;
        std::string path;
        int placement;
        std::string value;
        // The first codewords expected, which prove the module sampling before any correction
        // runs. For "A24" they are 65 + 1, 50 + 1 and 52 + 1 with single digits, or 66, then 130 +
        // 24 = 154 for the pair, then the pad codeword 129.
        Bytes leading;
    };
    // dmtxwrite writes the digits one codeword each, zint as a pair.
    const std::vector<Row> rows = {
        {"dmtxwrite",
         Solvaren::Test::DmtxWriteBmp("A24", {"-s", "144x144", "-d", "4", "-m", "16"}, "dmcorr-dmtx-144"),
         0,
         "A24",
         {66, 51, 53}},
        {"zint",
         Solvaren::Test::ZintBmp({"-b", "71", "--vers=24", "--quietzones", "--scale=2", "-d", "A24"},
                                 "dmcorr-zint-144"),
         1,
         "A24",
         {66, 154, 129}},
        // "1" in ASCII, then 230 latches C40.
        {"zint C40",
         Solvaren::Test::ZintBmp({"-b", "71", "--vers=24", "--quietzones", "--scale=2", "-d", numbers},
                                 "dmcorr-zint-144-c40"),
         1,
         numbers,
         {50, 230}},
    };
    // Either placement would do, as only the total and the candidate are used here and neither
    // depends on it.
    const Layout layout = LayoutOf(24, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(row.path);
        auto image = Solvaren::Test::DibImageView(std::vector<uint8_t>(file.begin() + 14, file.end()));
        const IntRect box = Solvaren::Test::InkBoundingBox(image.view);
        // Both draw 4 px modules.
        ASSERT_EQ(box.right - box.left + 1, 576);
        // 144 modules of 4 px make 576. The box bounds are inclusive, hence the added one, and any
        // other size would throw off the sampling below.
        ASSERT_EQ(box.bottom - box.top + 1, 576);
        // Samples each module near its centre, 2 px into its 4: column 0 is read at offset 2 and
        // column 143 at 574.
        const Bytes codewords = Solvaren::Test::DataMatrixCodewordsOfModules(
            144, 144, [&](int r, int c) { return BitmapIsInk(image.view, box.left + 4 * c + 2, box.top + 4 * r + 2); });
        ASSERT_EQ(codewords.size(), static_cast<std::size_t>(layout.total));
        EXPECT_EQ(Bytes(codewords.begin(), codewords.begin() + static_cast<long>(row.leading.size())), row.leading);
        ReaderDataMatrix reader(nullptr);
        for (const int placement : {0, 1}) {
            SCOPED_TRACE(placement);
            // Both orders start from the same codewords, so what one attempt changes cannot reach
            // the next.
            Bytes copy = codewords;
            const int status = CorrectDataMatrixBlocks(reader, copy.data(), layout.total, layout.candidate, placement);
            if (placement == row.placement) {
                EXPECT_EQ(status, 0);
                // The file is undamaged, so in its own order each block must satisfy the code
                // without a single repair.
                EXPECT_EQ(reader.correctedErrors, 0);
            } else {
                EXPECT_NE(status, 0);
            }
        }
        Bytes copy = codewords;
        DataMatrixSampleResult sample;
        EXPECT_EQ(DecodeDataMatrixCodewords(reader, layout.candidate, &sample, copy.data(), layout.total), 0);
        EXPECT_EQ(std::string(sample.value.begin(), sample.value.end()), row.value);
    }
}

// Calls the correction of one block directly, with a clean word, two refused lengths and the
// largest number of errors that can be repaired.
TEST(DataMatrixCorrection, CleanBlockAndLimits) {
    Solvaren::ReedSolomon8Bit codec(256, 0x12D);
    const Solvaren::ReedSolomon field(256, 0x12D);
    // Five data and seven check codewords, a block of 12.
    const std::vector<int> word = Solvaren::Test::ReedSolomonEncode(field, {66, 67, 68, 69, 70}, 7);
    Bytes block(word.begin(), word.end());
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int corrected = -1;
    EXPECT_EQ(CorrectReedSolomonBlock(codec, block.data(), 12, 7, &corrected), 0);
    EXPECT_EQ(corrected, 0);
    EXPECT_EQ(CorrectReedSolomonBlock(codec, block.data(), 6, 7, &corrected), -1) << "more checks than codewords";
    // A Reed-Solomon block over GF(256) has at most 255 symbols, so 256 is the first length to
    // refuse.
    Bytes longBlock(256, 0);
    EXPECT_EQ(CorrectReedSolomonBlock(codec, longBlock.data(), 256, 7, &corrected), -1) << "longer than 255";
    // 8 x 18: one block of 5 data and 7 check codewords corrects 3 errors.
    block[0] ^= 1;
    // With position 0 already hit, the errors fall on the first data codeword, the first check
    // codeword and the last one. Three is the limit, 7 / 2 in integers.
    block[5] ^= 2;
    block[11] ^= 3;
    EXPECT_EQ(CorrectReedSolomonBlock(codec, block.data(), 12, 7, &corrected), 0);
    EXPECT_EQ(corrected, 3);
    EXPECT_EQ(block, Bytes(word.begin(), word.end()));
}

// A decoding answered from the reader's failures must give the status a fresh one gives; a success is never
// remembered, and the same bytes under another size are decoded afresh.
TEST(DataMatrixCorrection, RememberedFailureAnswersAsAFreshDecoding) {
    std::mt19937 random(6702);
    struct Row {
        const char* name;
        int size;
        int damaged; // codewords flipped in the last block
    };
    // Failures and successes of several sizes alternate. The limit per block is 2 errors for 10 x
    // 10, 21 for 52 x 52 and 31 for 144 x 144, so 4, 22 and 40 lie beyond it.
    const std::vector<Row> table{
        {"10 x 10 beyond repair", 1, 4},     {"10 x 10 clean", 1, 0},
        {"52 x 52 beyond repair", 14, 22},   {"52 x 52 repaired", 14, 3},
        {"144 x 144 beyond repair", 24, 40}, {"144 x 144 clean", 24, 0},
    };
    // Shared by all rows, so failures remembered from earlier ones are present when later ones are
    // decoded.
    ReaderDataMatrix remembering(nullptr);
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const Layout layout = LayoutOf(row.size, 0);
        Bytes received = Encode(layout);
        Damage(received, layout.blockPositions.back(), row.damaged, random);
        // A new reader has no failures to answer from, so its status and value serve as the
        // reference.
        ReaderDataMatrix fresh(nullptr);
        Bytes copy = received;
        DataMatrixSampleResult expected;
        const int status = DecodeDataMatrixCodewords(fresh, layout.candidate, &expected, copy.data(), layout.total);
        // The first round decodes and may record a failure; the second offers the same bytes
        // again, and a failing row must then be answered from that record.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            // The decoding corrects in place, so each round has to start from the received bytes
            // again.
            copy = received;
            DataMatrixSampleResult sample;
            EXPECT_EQ(DecodeDataMatrixCodewordsOnce(remembering, layout.candidate, &sample, copy.data(), layout.total),
                      status);
            if (status == 0) {
                EXPECT_EQ(sample.value, expected.value);
                EXPECT_EQ(remembering.correctedErrors, fresh.correctedErrors);
            } else if (round == 1) {
                // A real attempt may change the buffer, so an untouched one is the sign of a
                // remembered answer.
                EXPECT_EQ(copy, received) << "answered without a correction";
            }
        }
    }
    // The bytes of a failed 10 x 10 read as the first 18 codewords of a 12 x 12 symbol that holds them.
    const Layout small = LayoutOf(1, 0);
    const Layout larger = LayoutOf(2, 0);
    Bytes received = Encode(larger);
    // Keeps as many codewords as the smaller symbol holds. They are valid as the start of the
    // larger symbol but not as a complete small one.
    Bytes truncated(received.begin(), received.begin() + small.total);
    DataMatrixSampleResult sample;
    Bytes copy = truncated;
    const int smallStatus =
        DecodeDataMatrixCodewordsOnce(remembering, small.candidate, &sample, copy.data(), small.total);
    // The last check means something only if the short read failed and could be remembered, so the
    // test stops here otherwise.
    ASSERT_NE(smallStatus, 0);
    // The larger symbol starts with the very bytes that have just failed, yet it must be decoded
    // on its own and succeed.
    EXPECT_EQ(DecodeDataMatrixCodewordsOnce(remembering, larger.candidate, &sample, received.data(), larger.total), 0);
}

}} // namespace

/*
 * Checks the constant QR tables twice, first entry by entry against reference fixtures, then
 * against the arithmetic that ties their numbers together. The second test recomputes the format
 * and version codes by polynomial division and balances the codeword counts of the version
 * records. The two tests share no state.
 */
#include "readers/qr/QRLayoutTables.h"

#include "support/FixtureTable.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::QRAlignmentTable;
using Solvaren::QRFormatTable;
using Solvaren::QRVersionRecords;
using Solvaren::QRVersionTable;
using Solvaren::Test::ReadFixtureTable;

// The remainder of value << (degree) divided by the generator, over GF(2).
unsigned BchRemainder(unsigned value, unsigned generator, int degree) {
    // The generator's top bit must be bit number degree, so that each XOR clears the bit under
    // test. For version 7, 7 << 12 is 0x7000, and XOR with 0x1F25 << 2 = 0x7C94 leaves the
    // remainder 0xC94.
    unsigned r = value << degree;
    for (int bit = 31; bit >= degree; --bit) {
        if ((r >> bit) & 1) {
            r ^= generator << (bit - degree);
        }
    }
    return r;
}

TEST(QRLayoutTables, MatchTheReferenceTables) {
    const auto expectTable = [](const std::string& file, const auto& table) {
        const auto rows = ReadFixtureTable(file);
        // The size checks guard the indexing below. A failed ASSERT leaves only this lambda, so
        // the other table is still compared.
        ASSERT_EQ(rows.size(), table.size()) << file;
        for (std::size_t v = 0; v < rows.size(); ++v) {
            ASSERT_EQ(rows[v].size(), table[v].size()) << file;
            for (std::size_t c = 0; c < rows[v].size(); ++c) {
                EXPECT_EQ(table[v][c], std::stoi(rows[v][c])) << file << " version " << v + 1 << " column " << c;
            }
        }
    };
    expectTable("qr-version-table.tsv", QRVersionRecords);
    expectTable("qr-alignment-positions.tsv", QRAlignmentTable);
    const auto formats = ReadFixtureTable("qr-format-codes.tsv");
    ASSERT_EQ(formats.size(), 32u);
    for (const auto& row : formats) {
        const int index = std::stoi(row[0]);
        // Two level bits, written in binary, sit above three mask bits: level 01 with mask 5 gives
        // 1 * 8 + 5 = 13.
        EXPECT_EQ(index, std::stoi(row[2], nullptr, 2) * 8 + std::stoi(row[3]));
        EXPECT_EQ(QRFormatTable[static_cast<std::size_t>(index)], std::stoul(row[4], nullptr, 16)) << index;
    }
    const auto codes = ReadFixtureTable("qr-version-codes.tsv");
    ASSERT_EQ(codes.size(), 34u);
    for (const auto& row : codes) {
        const int version = std::stoi(row[0]);
        // Entry 0 belongs to version 7, the first that carries version information.
        EXPECT_EQ(QRVersionTable[static_cast<std::size_t>(version - 7)], std::stoul(row[1], nullptr, 16)) << version;
    }
}

// The codes follow from their BCH rules, and the standard's examples hold.
TEST(QRLayoutTables, CodesFollowTheirRules) {
    for (unsigned data = 0; data < 32; ++data) {
        EXPECT_EQ(QRFormatTable[data], ((data << 10) | BchRemainder(data, 0x537, 10)) ^ 0x5412) << data;
    }
    for (unsigned version = 7; version <= 40; ++version) {
        EXPECT_EQ(QRVersionTable[version - 7], (version << 12) | BchRemainder(version, 0x1F25, 12)) << version;
    }
    EXPECT_EQ(QRFormatTable[0], 0x5412);
    EXPECT_EQ(QRVersionTable[0], 0x7C94u);

    const std::array<int, 12> v1{1, 21, 26, 0, 0, 10, 1, 10, 16, 1, 0, 4};
    EXPECT_TRUE(std::equal(v1.begin(), v1.end(), QRVersionRecords[0].begin()));
    const std::array<int, 8> v1L{1, 7, 1, 7, 19, 1, 0, 2};
    // Four leading fields precede four groups of eight, ordered by level bits, so level 01 (L)
    // starts at 4 + 8 = 12.
    EXPECT_TRUE(std::equal(v1L.begin(), v1L.end(), QRVersionRecords[0].begin() + 12));
    const std::array<int, 8> v5H{2, 88, 4, 22, 11, 2, 2, 11};
    EXPECT_TRUE(std::equal(v5H.begin(), v5H.end(), QRVersionRecords[4].begin() + 20));
    const std::array<int, 8> v40L{1, 750, 25, 30, 118, 19, 6, 15};
    EXPECT_TRUE(std::equal(v40L.begin(), v40L.end(), QRVersionRecords[39].begin() + 12));
    EXPECT_EQ(QRVersionRecords[39][1], 177);
    EXPECT_EQ(QRVersionRecords[39][2], 3706);
    EXPECT_EQ(QRAlignmentTable[1], (std::array<int, 9>{2, 1, 6, 18, -1, -1, -1, -1, -1}));
    // The second field counts patterns: three coordinates give 3 * 3 positions, less the three
    // under finders, so 6.
    EXPECT_EQ(QRAlignmentTable[6], (std::array<int, 9>{7, 6, 6, 22, 38, -1, -1, -1, -1}));
    EXPECT_EQ(QRAlignmentTable[39], (std::array<int, 9>{40, 46, 6, 30, 58, 86, 114, 142, 170}));
    // Every version: the size is 4 v + 17, and each level's blocks hold all codewords.
    for (std::size_t v = 0; v < 40; ++v) {
        const auto& r = QRVersionRecords[v];
        EXPECT_EQ(r[1], 4 * static_cast<int>(v + 1) + 17);
        for (std::size_t level = 0; level < 4; ++level) {
            const int* e = r.data() + 4 + 8 * level;
            EXPECT_EQ(e[1], e[2] * e[3]) << "version " << v + 1 << " level " << level;
            EXPECT_EQ(e[5] + e[6], e[2]);
            // The e[6] longer blocks hold one more data codeword. Version 40 L: 19 * 118 + 6 * 119
            // + 750 = 3706.
            EXPECT_EQ(e[5] * e[4] + e[6] * (e[4] + 1) + e[1], r[2]) << "version " << v + 1 << " level " << level;
        }
    }
}

}} // namespace

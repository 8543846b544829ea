/*
 * Tests how QRMatrix lays out a symbol and reads its format and version information, with symbols
 * drawn by zint as the reference. ResetLayout comes first wherever cells are used, because it sets
 * up the grid and the pointers through which the tests write and read the information bits. The
 * decoders are then fed exact codes, codes with flipped bits, whole zint symbols and rendered
 * images. The image tests also need the three finder locators filled in before a version block can
 * be read.
 */
#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRMatrix.h"
#include "readers/qr/ReaderQR.h"
#include "support/BitmapGrid.h"
#include "support/SanitizerBuild.h"
#include "support/ZintDump.h"
#include "support/ZintSymbolFinders.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::QRMatrix;

using Solvaren::Test::DumpModuleIsDark;

// Every function-pattern cell of the layout has the colour zint gives it; the information areas hold 15 format
// bits per copy and, from version 7, 18 version bits per copy; the whole set is symmetric under transposition.
TEST(QRLayout, FunctionPatternsMatchZint) {
    // The short list keeps sanitizer runs quick and still covers the smallest symbol, the first
    // one with version information and the largest.
    const std::vector<int> versions = Solvaren::Test::kSanitizerBuild ? std::vector<int>{1, 7, 40} : [] {
        std::vector<int> all;
        for (int v = 1; v <= 40; ++v) {
            all.push_back(v);
        }
        return all;
    }();
    // One matrix serves all versions, so ResetLayout must leave nothing behind from the version
    // before.
    auto matrix = std::make_unique<QRMatrix>();
    for (const int version : versions) {
        SCOPED_TRACE("version " + std::to_string(version));
        const std::vector<std::string> dump =
            Solvaren::Test::ZintDumpRows({"-b", "58", "--vers=" + std::to_string(version), "-d", "X"});
        ASSERT_TRUE(matrix->ResetLayout(version));
        const int size = 4 * version + 17;
        ASSERT_EQ(matrix->rows, size);
        ASSERT_EQ(static_cast<int>(dump.size()), size);
        int format = 0, information = 0;
        for (int r = 0; r < size; ++r) {
            for (int c = 0; c < size; ++c) {
                const Solvaren::QRModule& cell =
                    matrix->modules[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
                // Only function patterns are fixed by the version. Format and data cells depend on
                // the level, mask and content zint chose, so their colours are not compared.
                if (cell.kind == Solvaren::kQRFunction) {
                    EXPECT_EQ(cell.value == 1, DumpModuleIsDark(dump, r, c)) << "(" << r << ", " << c << ")";
                }
                format += cell.kind == Solvaren::kQRFormat;
                information += cell.kind == Solvaren::kQRVersion;
                const auto reserved = [](const Solvaren::QRModule& m) { return m.kind >= Solvaren::kQRFunction; };
                // This compares reserved against unreserved, not the exact kinds: the dark module
                // at (size - 8, 8) is a function cell, while its mirror at (8, size - 8) is a
                // format cell. The >= relies on the format and version kinds being numbered above
                // kQRFunction.
                EXPECT_EQ(reserved(cell),
                          reserved(matrix->modules[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)]));
            }
        }
        EXPECT_EQ(format, 30);
        EXPECT_EQ(information, version >= 7 ? 36 : 0);
        for (std::size_t k = 0; k < 15; ++k) {
            ASSERT_NE(matrix->formatCellsA[k], nullptr);
            // Entry k of the pointer table must lead to the cell that holds bit k, since the tests
            // below write and read codes in that order; index tells the two copies apart.
            EXPECT_EQ(matrix->formatCellsA[k]->bit, k);
            EXPECT_EQ(matrix->formatCellsA[k]->index, 0);
            ASSERT_NE(matrix->formatCellsB[k], nullptr);
            EXPECT_EQ(matrix->formatCellsB[k]->index, 1);
        }
        // Below version 7 the pointer must be null, so code that follows versionCellsA has to
        // check the version first.
        EXPECT_EQ(matrix->versionCellsA[17] != nullptr, version >= 7);
        // Version 1 has no alignment patterns, and the call must report success there too.
        EXPECT_TRUE(matrix->PlaceAlignmentPatterns());
    }
}

TEST(QRLayout, SetVersionRefusesWhatNoSymbolHas) {
    auto matrix = std::make_unique<QRMatrix>();
    struct Row {
        int version;
        int level;
        bool accepted;
    };
    // Level bits run from 0 to 3, and 100 is accepted as well, as the last row shows. The first
    // two rows are therefore refused for their version and the next two for their level. The
    // refused rows come first, so each must leave the matrix's starting version in place.
    for (const Row& row : {Row{0, 100, false}, Row{41, 100, false}, Row{1, 4, false}, Row{1, -1, false},
                           Row{1, 3, true}, Row{40, 0, true}, Row{7, 100, true}}) {
        SCOPED_TRACE(std::to_string(row.version) + " " + std::to_string(row.level));
        QRMatrix& m = *matrix;
        const int before = m.version;
        EXPECT_EQ(m.SetVersion(row.version, row.level), row.accepted);
        EXPECT_EQ(m.version, row.accepted ? row.version : before);
    }
    // The dark module beside the bottom-left finder.
    ASSERT_TRUE(matrix->ResetLayout(2));
    // Version 2 has 4 * 2 + 17 = 25 modules a side, which puts the dark module at row 17, column
    // 8.
    EXPECT_EQ(matrix->modules[25 - 8][8].kind, Solvaren::kQRFunction);
    EXPECT_EQ(matrix->modules[25 - 8][8].value, 1);
    // The last valid index is 24, so a pattern placed at 25 lies outside the grid and is refused.
    EXPECT_FALSE(matrix->PlaceFinderPattern(25, 0));
}

// The 15 or 18 bits of a word reversed.
int Reversed(int bits, int width) {
    int out = 0;
    for (int k = 0; k < width; ++k) {
        // Bit k moves to width - 1 - k, so 0x7 at width 15 becomes 0x7000.
        out |= ((bits >> k) & 1) << (width - 1 - k);
    }
    return out;
}

TEST(QRFormat, DecodesCodesWithUpToThreeErrors) {
    auto matrix = std::make_unique<QRMatrix>();
    ASSERT_TRUE(matrix->ResetLayout(1));
    int code = 0, distance = 0;
    ASSERT_TRUE(QRMatrix::DecodeFormatBits(0x7DAA, &code, &distance));
    EXPECT_EQ(code, 0x7DAA);
    EXPECT_EQ(distance, 0);
    // 0x7DAA XOR 0x5412 = 0x29B8: level bits 01 (L), mask 2.
    for (std::size_t k = 0; k < 15; ++k) {
        // The pointers lead into the grid itself, so this writes the code into the modules that
        // ReadFormatCopyA reads next.
        matrix->formatCellsA[k]->value = (0x7DAA >> k) & 1;
    }
    int level = -1, mask = -1;
    ASSERT_TRUE(matrix->ReadFormatCopyA(&level, &mask, false, &distance));
    // The level comes back as the raw level bits, so 1 means L. A successful read also stores both
    // values in the matrix, as the last two checks confirm.
    EXPECT_EQ(level, 1);
    EXPECT_EQ(mask, 2);
    EXPECT_EQ(distance, 0);
    EXPECT_EQ(matrix->eccLevel, 1);
    EXPECT_EQ(matrix->mask, 2);

    for (const std::uint16_t entry : Solvaren::QRFormatTable) {
        // With a < b < c the three flips hit different bits, giving 455 patterns per code. Format
        // codes differ from each other in at least 7 bits, so a word 3 away from one is at least 4
        // away from the rest and the answer is unique.
        for (int a = 0; a < 15; ++a) {
            for (int b = a + 1; b < 15; ++b) {
                for (int c = b + 1; c < 15; ++c) {
                    const int bits = entry ^ (1 << a) ^ (1 << b) ^ (1 << c);
                    ASSERT_TRUE(QRMatrix::DecodeFormatBits(bits, &code, &distance)) << std::hex << bits;
                    ASSERT_EQ(code, entry);
                    ASSERT_EQ(distance, 3);
                }
            }
        }
    }
    // Far from every code: refused, with the bits kept.
    int farthest = -1;
    // Each code has 1 + 15 + 105 + 455 = 576 words within distance 3, so the 32 codes cover 18432
    // of the 32768 words and a word farther away must exist. The loop ends at the first refusal,
    // which leaves code and distance as that call set them for the checks below.
    for (int bits = 0; bits < 0x8000 && farthest < 0; ++bits) {
        if (!QRMatrix::DecodeFormatBits(bits, &code, &distance)) {
            farthest = bits;
        }
    }
    ASSERT_GE(farthest, 0);
    EXPECT_EQ(code, farthest);
    EXPECT_EQ(distance, 15);
}

TEST(QRFormat, VersionCodesWithThreeErrorsDecodeAndWithFourDoNot) {
    for (std::size_t n = 0; n < Solvaren::QRVersionTable.size(); ++n) {
        const int entry = static_cast<int>(Solvaren::QRVersionTable[n]);
        const int version = 7 + static_cast<int>(n);
        ASSERT_EQ(QRMatrix::DecodeVersionBits(entry), version);
        for (int a = 0; a < 18; ++a) {
            for (int b = a + 1; b < 18; ++b) {
                for (int c = b + 1; c < 18; ++c) {
                    const int three = entry ^ (1 << a) ^ (1 << b) ^ (1 << c);
                    ASSERT_EQ(QRMatrix::DecodeVersionBits(three), version) << std::hex << three;
                    for (int d = c + 1; d < 18; ++d) {
                        // Version codes lie at least 8 bits apart, so a word with four errors is
                        // still 4 or more away from every code. It must be refused, not matched to
                        // a neighbour.
                        ASSERT_EQ(QRMatrix::DecodeVersionBits(three ^ (1 << d)), -1);
                    }
                }
            }
        }
    }
}

// Copy A with four errors, copy B with three: copy B decides. The four flips leave copy A at distance 4 or more
// from every code, and neither copy read reversed comes nearer than 3.
TEST(QRFormat, TheCopyWithFewerErrorsDecides) {
    auto matrix = std::make_unique<QRMatrix>();
    ASSERT_TRUE(matrix->ResetLayout(2));
    const int entry = Solvaren::QRFormatTable[13]; // level bits 01 (L), mask 5
    const int three = entry ^ 0x7;                 // bits 0 to 2
    const auto nearest = [](int bits) {
        int best = 15;
        for (const std::uint16_t e : Solvaren::QRFormatTable) {
            // XOR leaves a 1 wherever the two words differ, so the popcount is their distance; 15
            // is the largest it can be.
            best = std::min(best, std::popcount(static_cast<unsigned>(e ^ bits)));
        }
        return best;
    };
    // ReadFormat also considers reversed readings, so one that came nearer than 3 could win over
    // copy B and spoil the test.
    ASSERT_GE(nearest(Reversed(three, 15)), 3);
    int four = -1;
    for (int bits = 0; bits < 0x8000 && four < 0; ++bits) {
        // Four flips alone are not enough: codes can be 7 apart, so a word 4 away from its own
        // code may be only 3 away from another. Such words are skipped, as copy A would then tie
        // with copy B.
        if (std::popcount(static_cast<unsigned>(bits)) == 4 && nearest(entry ^ bits) >= 4 &&
            nearest(Reversed(entry ^ bits, 15)) >= 3) {
            four = entry ^ bits;
        }
    }
    ASSERT_GE(four, 0);
    for (std::size_t k = 0; k < 15; ++k) {
        matrix->formatCellsA[k]->value = (four >> k) & 1;
        matrix->formatCellsB[k]->value = (three >> k) & 1;
    }
    int level = -1, mask = -1;
    ASSERT_TRUE(matrix->ReadFormat(&level, &mask));
    EXPECT_EQ(level, 1);
    EXPECT_EQ(mask, 5);
}

// zint symbols of every version, level and mask: the format information reads at distance 0 from the upright
// dump through copy A, the version information gives the version, and the transposed dump reads through the
// reversed copy A, which exchanges corners B and C and transposes the grid back.
TEST(QRFormat, ReadsZintSymbols) {
    std::vector<int> versions{1, 7, 40};
    if (!Solvaren::Test::kSanitizerBuild) {
        versions.clear();
        for (int v = 1; v <= 40; ++v) {
            versions.push_back(v);
        }
    }
    // --secure 1 .. 4 are levels L, M, Q, H: level bits 01, 00, 11, 10.
    const std::array<int, 4> levelBits{1, 0, 3, 2};
    auto matrix = std::make_unique<QRMatrix>();
    for (const int version : versions) {
        for (int secure = 1; secure <= 4; ++secure) {
            for (int mask = 0; mask < 8; ++mask) {
                SCOPED_TRACE("version " + std::to_string(version) + ", level " + std::to_string(secure) + ", mask " +
                             std::to_string(mask));
                const std::vector<std::string> dump = Solvaren::Test::ZintDumpRows(
                    {"-b", "58", "--vers=" + std::to_string(version), "--secure=" + std::to_string(secure),
                     "--mask=" + std::to_string(mask), "-d", "X"});
                for (const bool transposed : {false, true}) {
                    // The layout is rebuilt for each pass because ReadFormat on a transposed
                    // symbol changes the grid and the corners.
                    ASSERT_TRUE(matrix->ResetLayout(version));
                    const int size = matrix->rows;
                    for (int r = 0; r < size; ++r) {
                        for (int c = 0; c < size; ++c) {
                            matrix->modules[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].SetValue(
                                transposed ? DumpModuleIsDark(dump, c, r) : DumpModuleIsDark(dump, r, c));
                        }
                    }
                    int level = -1, readMask = -1, distance = -1;
                    // Transposing the symbol maps copy A onto its own cells in the opposite bit
                    // order, so the transposed flag doubles as the request to read it reversed.
                    ASSERT_TRUE(matrix->ReadFormatCopyA(&level, &readMask, transposed, &distance));
                    EXPECT_EQ(distance, 0);
                    // Four different points make an exchange visible: after a transposed read,
                    // corners[1] must hold the (0, 1) that started in corners[3].
                    matrix->corners = {IntPoint(0, 0), IntPoint(1, 0), IntPoint(1, 1), IntPoint(0, 1)};
                    ASSERT_TRUE(matrix->ReadFormat(&level, &readMask));
                    EXPECT_EQ(level, levelBits[static_cast<std::size_t>(secure - 1)]);
                    EXPECT_EQ(readMask, mask);
                    EXPECT_EQ(matrix->corners[1], transposed ? IntPoint(0, 1) : IntPoint(1, 0));
                    EXPECT_EQ(matrix->modules[0][size - 1].value, DumpModuleIsDark(dump, 0, size - 1) ? 1 : 0);
                    if (version >= 7 && !transposed) {
                        int a = 0, b = 0;
                        for (std::size_t k = 0; k < 18; ++k) {
                            // Bit k comes from entry k, as with the format cells. The two copies
                            // are gathered separately so that each has to decode by itself.
                            a |= matrix->versionCellsA[k]->value << k;
                            b |= matrix->versionCellsB[k]->value << k;
                        }
                        EXPECT_EQ(QRMatrix::DecodeVersionBits(a), version);
                        EXPECT_EQ(QRMatrix::DecodeVersionBits(b), version);
                    }
                }
            }
        }
    }
}

// The version blocks read from zint images through the triple the finder search gives; with the top-right block
// painted white the bottom-left copy gives the version.
TEST(QRVersionInformation, ReadsZintImages) {
    for (const int version : {7, 10, 40}) {
        for (const int scale : {2, 4}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", scale " + std::to_string(scale));
            auto image =
                Solvaren::Test::ZintImageView({"-b", "58", "--vers=" + std::to_string(version), "--quietzones",
                                               "--scale=" + std::to_string(scale), "-d", "HELLO"},
                                              "qr-version-" + std::to_string(version) + "-" + std::to_string(scale));
            auto finders = Solvaren::Test::ZintSymbolFinders(image.view, version, scale);
            ASSERT_EQ(finders.size(), 3u);
            ASSERT_TRUE(ReaderQR::CheckLocatorTriple(finders[0], finders[1], finders[2]));
            auto matrix = std::make_unique<QRMatrix>();
            // The version blocks are found in the image from the finders, so the locators must be
            // set before the read.
            matrix->locators = {finders[0], finders[1], finders[2]};
            ASSERT_TRUE(matrix->ResetLayout(version));
            EXPECT_EQ(matrix->ReadVersionInformation(image.view), version);
            // ResetLayout does not set this field: the last test still finds -1 after
            // ResetLayout(7). The value therefore comes from the read.
            EXPECT_EQ(matrix->version, version);

            // Modules of 2 x scale pixels after a quiet zone of 4 modules: rows 0 .. 5, columns n - 11 .. n - 9.
            const int module = 2 * scale;
            const int size = 4 * version + 17;
            // The far edges are inclusive, hence the - 1. For version 7 at scale 2 a module is 4
            // pixels and the size is 45, so x runs from 152 to 163 and y from 16 to 39.
            Solvaren::Test::FillInk(image.view, (4 + size - 11) * module, 4 * module, (4 + size - 8) * module - 1,
                                    10 * module - 1, false);
            // A white block has no dark bits, while even the code of version 7, 0x7C94, has 8, far
            // beyond the three errors that are corrected.
            EXPECT_EQ(matrix->ReadVersionInfoTopRight(image.view), -1);
            EXPECT_EQ(matrix->ReadVersionInformation(image.view), version);
        }
    }
}

// Module sizes that leave the block no readable point: the copy reads -1 and nothing outside its points.
TEST(QRVersionInformation, TinyOrUndefinedModuleSizesReadNothing) {
    OwnedBitmap image = Solvaren::Test::BitmapFilled(100, 100, false);
    // NaN compares false with every number, so a check of the form size < limit does not stop it;
    // it needs its own case beside the tiny sizes.
    for (const double size : {0.2, 0.1, 1e-9, std::nan("")}) {
        SCOPED_TRACE(size);
        auto matrix = std::make_unique<QRMatrix>();
        ASSERT_TRUE(matrix->ResetLayout(7));
        for (Solvaren::QRPositionLocator& locator : matrix->locators) {
            locator.corners = {IntPoint(50, 50), IntPoint(52, 50), IntPoint(52, 52), IntPoint(50, 52)};
            locator.moduleWidth = locator.moduleHeight = size;
        }
        // Moving one corner keeps the three locators from being identical.
        matrix->locators[0].corners[0] = IntPoint(10, 10);
        EXPECT_EQ(matrix->ReadVersionInfoTopRight(image.view), -1);
        EXPECT_EQ(matrix->ReadVersionInfoBottomLeft(image.view), -1);
        // The matrix is new for each size, so -1 here shows that neither failed read stored a
        // version.
        EXPECT_EQ(matrix->version, -1);
    }
}

}} // namespace

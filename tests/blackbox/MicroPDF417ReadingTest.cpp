/*
 * Draws MicroPDF417 symbols with Zint, runs them through the complete reader and compares the
 * records that come back with what was encoded. The usual path is an argument list, ZintDib to
 * make a bitmap in memory, sometimes a rotation, crop or repaint of that bitmap, then ReadDib and
 * checks on the outcome. The grey test goes another way: it passes raw pixels to
 * ReadBarcodesFromPixels and has to free the result block itself. Where a test opens the first
 * record it asserts the record count beforehand, because front() on an empty vector is undefined.
 */
#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "readers/pdf417/MicroPDF417Tables.h"
#include "runtime/KestovaEntries.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/GreyRender.h"
#include "support/MicroPDF417Rows.h"
#include "support/PostalRender.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::Describe;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;
using Solvaren::Test::ReadOutcome;
using Solvaren::Test::ZintDib;

constexpr uint64_t kMicro = Solvaren::kTypeMicroPdf417;

// 84 is Zint's number for MicroPDF417. The caller's arguments go after the fixed ones, so a test
// can close its list with -d and the content.
std::vector<std::string> Zint(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-b", "84", "--quietzones"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Every variant at scales 1 and 1.5 in every quarter turn (upright only under the sanitizers): one result with the
// data, confidence 100, the turn as skew and the cells rows, columns, rows, columns, check codewords.
TEST(MicroPDF417Reading, EveryVariantScaleAndTurn) {
    const std::vector<int> turns =
        Solvaren::Test::kSanitizerBuild ? std::vector<int>{0} : std::vector<int>{0, 90, 180, 270};
    // The ASSERT checks inside these loops leave the whole test, so the first symbol that fails to
    // read also ends the sweep for the variants after it.
    for (const Solvaren::Test::MicroPDF417VariantCase& variantCase : Solvaren::Test::MicroPDF417VariantSweep()) {
        const Solvaren::MicroPDF417Variant& variant =
            Solvaren::MicroPDF417VariantMap.at({variantCase.columns, variantCase.rows});
        // The content is the last argument of the generated list. It is fetched with a column
        // count of 1 for every variant, which works only as long as the content depends on the
        // character count alone.
        const std::string data = Solvaren::Test::MicroPDF417Args(1, variantCase.characters).back();
        for (const char* scale : {"1", "1.5"}) {
            for (int turn : turns) {
                const std::vector<std::string> args = Solvaren::Test::MicroPDF417Args(
                    variantCase.columns, variantCase.characters,
                    {std::string("--scale=") + scale, "--rotate=" + std::to_string(turn)});
                // Size, scale and turn all go into the name, so each combination has an image name
                // of its own and the trace tells which one failed.
                const std::string name = "micropdf417-read-" + std::to_string(variantCase.columns) + "x" +
                                         std::to_string(variantCase.rows) + "-" + scale + "-" + std::to_string(turn);
                SCOPED_TRACE(name);
                const ReadOutcome outcome = ReadDib(ZintDib(args, name), Parameters(kMicro));
                ASSERT_EQ(outcome.status, 0);
                ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
                const auto& r = outcome.records.front();
                EXPECT_EQ(r.name, "MicroPDF417");
                EXPECT_EQ(r.type, kMicro);
                EXPECT_EQ(r.value, data);
                EXPECT_EQ(r.confidence, 100);
                EXPECT_EQ(r.skew, turn);
                const int64_t rows = variantCase.rows;
                const int64_t columns = variantCase.columns;
                // The check codewords are what remains of the grid after the data codewords. A
                // variant of 6 rows and 3 columns has 18 codewords; with 6 of them for data the
                // last cell is 12.
                EXPECT_EQ(r.cells, (std::array<int64_t, 5>{rows, columns, rows, columns,
                                                           columns * rows - variant.dataCodewords}));
            }
        }
    }
}

TEST(MicroPDF417Reading, DataOfEveryKind) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string value;
        std::array<int64_t, 5> cells;
    };
    // An empty cells entry is all zeros and means that the grid is not checked for that row. The
    // binary value needs its explicit length of 4, since a plain C string would end at the leading
    // NUL. Structured append is expected to return the text of the part alone, without its
    // position or the total.
    const std::vector<Row> rows = {
        {"digits", {"-d", "123456789012"}, "123456789012", {6, 3, 6, 3, 12}},
        {"binary", {"--binary", "--esc", "-d", "\\x00\\x01AB"}, std::string("\0\1AB", 4), {}},
        {"ECI 26", {"--eci=26", "-d", "\xC3\xA9"}, "\xC3\xA9", {}},
        {"structured append", {"--structapp=1,2", "-d", "Micro part"}, "Micro part", {}},
        {"text", {"-d", "MicroPDF417"}, "MicroPDF417", {17, 1, 17, 1, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The scale goes in front of the row's own arguments, which keeps -d and its content at
        // the end of the list.
        std::vector<std::string> args = {"--scale=1.5"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const ReadOutcome outcome =
            ReadDib(ZintDib(Zint(args), std::string("micropdf417-data-") + row.name), Parameters(kMicro));
        ASSERT_EQ(outcome.status, 0);
        ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
        EXPECT_EQ(outcome.records.front().value, row.value);
        EXPECT_EQ(outcome.records.front().confidence, 100);
        // A real symbol has at least one row, so a row count of 0 can serve as the mark for cells
        // left unchecked.
        if (row.cells[0] != 0) {
            EXPECT_EQ(outcome.records.front().cells, row.cells);
        }
    }
}

// A reader initialisation symbol is not decoded: nothing, or with undecoded results asked for, one located result.
TEST(MicroPDF417Reading, ReaderInitialisationIsReportedUndecoded) {
    const std::vector<uint8_t> dib = ZintDib(Zint({"--scale=1.5", "--init", "-d", "INIT"}), "micropdf417-init");
    // The same bitmap is read twice, so a difference between the two outcomes can come only from
    // ReportUndecodedBarcodes. Finding nothing still counts as success, hence status 0 with no
    // records.
    const ReadOutcome plain = ReadDib(dib, Parameters(kMicro));
    EXPECT_EQ(plain.status, 0);
    EXPECT_TRUE(plain.records.empty()) << Describe(plain);
    ReaderParameters parameters = Parameters(kMicro);
    parameters.ReportUndecodedBarcodes = true;
    const ReadOutcome undecoded = ReadDib(dib, parameters);
    ASSERT_EQ(undecoded.records.size(), 1u) << Describe(undecoded);
    const auto& r = undecoded.records.front();
    // An undecoded result is recognised by its empty name and type 0. Its value is one NUL byte,
    // not an empty string, so a comparison with "" would fail here.
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.type, 0u);
    EXPECT_EQ(r.confidence, 30);
    EXPECT_EQ(r.value, std::string(1, '\0'));
}

// Orientation 1 scans rows only: the symbol lying on its side is not read. Turned by 45 degrees it reads at
// orientation 3.
TEST(MicroPDF417Reading, OrientationsAndTurns) {
    struct Row {
        int turn;
        int orientation;
        std::size_t found;
    };
    // Turn, orientation, expected number of results. The upside-down symbol still reads at
    // orientation 1 because its rows stay horizontal; at 90 degrees the same setting finds
    // nothing, while orientation 0 does find it.
    const std::vector<Row> rows = {{0, 1, 1}, {180, 1, 1}, {90, 1, 0}, {270, 1, 0}, {90, 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE("turn " + std::to_string(row.turn) + ", orientation " + std::to_string(row.orientation));
        const std::vector<uint8_t> dib =
            ZintDib(Zint({"--scale=1.5", "--rotate=" + std::to_string(row.turn), "-d", "MicroPDF417"}),
                    "micropdf417-orientation-" + std::to_string(row.turn));
        const ReadOutcome outcome = ReadDib(dib, Parameters(kMicro, row.orientation));
        EXPECT_EQ(outcome.records.size(), row.found) << Describe(outcome);
    }
    // The 45 degree case starts from scale 2 instead of 1.5, so the modules have more pixels
    // before the bitmap is resampled at an angle.
    const std::vector<uint8_t> turned =
        Solvaren::Test::RotateDibByDegrees(ZintDib(Zint({"--scale=2", "-d", "MicroPDF417"}), "micropdf417-scale2"), 45);
    const ReadOutcome outcome = ReadDib(turned, Parameters(kMicro, 3));
    ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    EXPECT_EQ(outcome.records.front().value, "MicroPDF417");
}

TEST(MicroPDF417Reading, EachTypeBitReadsItsOwnSymbology) {
    const std::vector<uint8_t> micro = ZintDib(Zint({"--scale=1.5", "-d", "MicroPDF417"}), "micropdf417-text");
    const std::vector<uint8_t> pdf =
        ZintDib({"-b", "55", "--quietzones", "--scale=1.5", "-d", "PDF417"}, "pdf417-only");
    // Each symbol is offered to the reader with only the other symbology's bit set, and must be
    // passed over rather than reported under the wrong type.
    EXPECT_TRUE(ReadDib(pdf, Parameters(kMicro, 3)).records.empty());
    EXPECT_TRUE(ReadDib(micro, Parameters(Solvaren::kTypePdf417, 3)).records.empty());
    // With both bits set the count must be exactly 1: the symbol may not be lost, nor reported
    // once for each requested type.
    EXPECT_EQ(ReadDib(micro, Parameters(kMicro | Solvaren::kTypePdf417, 3)).records.size(), 1u);
}

// Light bars on dark read with ink colour 2, not 1; rendered grey (4 px modules, blur and noise) the symbol is read
// through the image model's binarising.
TEST(MicroPDF417Reading, PolarityAndGrey) {
    const std::vector<uint8_t> reversed =
        ZintDib(Zint({"--scale=1.5", "--reverse", "-d", "MicroPDF417"}), "micropdf417-reverse");
    for (int inkColor : {1, 2}) {
        SCOPED_TRACE("ink colour " + std::to_string(inkColor));
        ReaderParameters parameters = Parameters(kMicro);
        parameters.InkColor = inkColor;
        const ReadOutcome outcome = ReadDib(reversed, parameters);
        ASSERT_EQ(outcome.records.size(), inkColor == 2 ? 1u : 0u) << Describe(outcome);
        // With ink colour 1 the list is expected to be empty, so there is no first record to look
        // at.
        if (inkColor == 2) {
            EXPECT_EQ(outcome.records.front().value, "MicroPDF417");
        }
    }
    // The binarising module stays loaded until the runtime is terminated, which no exit path does.
    struct RuntimeRelease {
        // Doing this in a destructor covers the early returns of the ASSERT checks below. The
        // object is declared ahead of the image, the pixels and the result block, so it is
        // destroyed after them and the runtime ends last.
        ~RuntimeRelease() { KestovaTerminate(); }
    } release;
    Solvaren::Test::GreyRenderOptions options;
    options.moduleSize = 4;
    options.sigma = 1.0;
    options.noise = 0.05;
    const Solvaren::Test::GreyImage grey =
        Solvaren::Test::RenderGreyZint({"-b", "84", "-d", "MicroPDF417"}, "micropdf417-grey", options);
    // A separate copy gives the call a writable buffer, as grey itself is const.
    std::vector<uint8_t> pixels = grey.pixels;
    ReaderParameters parameters = Parameters(kMicro);
    ReadResultBlock block{};
    ASSERT_EQ(
        ReadBarcodesFromPixels(&parameters, grey.height, grey.width, grey.stride, 8, pixels.data(), 0, nullptr, &block),
        0);
    ASSERT_EQ(block.resultCount, 1);
    // The value is copied out by its stated length before the block is freed, because the pointer
    // in the block must not be used after FreeReadResults. The comparison then works on the copy.
    const std::string value(reinterpret_cast<const char*>(block.results[0].value),
                            static_cast<std::size_t>(block.results[0].valueLength));
    FreeReadResults(&block);
    EXPECT_EQ(value, "MicroPDF417");
}

// Symbols cut at each image edge, and one whose data columns are painted over: the right value, or nothing, or
// with undecoded results asked for at most one located result.
TEST(MicroPDF417Reading, CutAndPaintedSymbols) {
    const std::vector<uint8_t> symbol =
        ZintDib(Zint({"--scale=1.5", "--cols=2", "-d", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}), "micropdf417-cut");
    const int width = Solvaren::Test::HeaderOf(symbol).biWidth;
    const int height = Solvaren::Test::HeaderOf(symbol).biHeight;
    struct Image {
        std::string name;
        std::vector<uint8_t> dib;
    };
    std::vector<Image> images;
    // Modules are 3 px wide here, behind a 3 px quiet zone. Cutting 6 px from the left therefore
    // removes the quiet zone and one module, while 30 px removes nine of the ten modules of the
    // left RAP.
    for (int depth : {6, 30}) {
        const std::string d = std::to_string(depth);
        images.push_back({"left " + d, Solvaren::Test::CropDib(symbol, depth, 0, width - depth, height)});
        images.push_back({"right " + d, Solvaren::Test::CropDib(symbol, 0, 0, width - depth, height)});
        images.push_back({"top " + d, Solvaren::Test::CropDib(symbol, 0, depth, width, height - depth)});
        images.push_back({"bottom " + d, Solvaren::Test::CropDib(symbol, 0, 0, width, height - depth)});
    }
    // The two data columns (after the 10-module left RAP) painted white.
    images.push_back({"data painted", Solvaren::Test::InkDib(width, height, [&](int x, int y) {
                          return !(x >= 3 + 30 && x < 3 + 30 + 102) && Solvaren::Test::DibIsDark(symbol, x, y);
                      })});
    for (const Image& image : images) {
        SCOPED_TRACE(image.name);
        for (bool undecoded : {false, true}) {
            ReaderParameters parameters = Parameters(kMicro, 3);
            parameters.ReportUndecodedBarcodes = undecoded;
            const ReadOutcome outcome = ReadDib(image.dib, parameters);
            EXPECT_EQ(outcome.status, 0);
            EXPECT_LE(outcome.records.size(), 1u) << Describe(outcome);
            for (const auto& r : outcome.records) {
                // A non-zero type marks a decoded result, and then only the full alphabet is
                // accepted: a damaged symbol may go unread but may not be misread. Type 0 is
                // allowed only in the pass that asked for undecoded results.
                if (r.type != 0) {
                    EXPECT_EQ(r.value, "ABCDEFGHIJKLMNOPQRSTUVWXYZ") << Describe(outcome);
                } else {
                    EXPECT_TRUE(undecoded) << Describe(outcome);
                    EXPECT_EQ(r.confidence, 30);
                    EXPECT_EQ(r.value, std::string(1, '\0'));
                }
            }
        }
    }
}

// Neither sighting of the damaged symbol decodes alone (see the detection tests): the first waits in the pending
// queue, the second decodes with its grid, and the one result is the merged one, which also replaces the first
// sighting's undecoded result when those are asked for.
TEST(MicroPDF417Reading, PendingSightingMergesWithTheNext) {
    const std::vector<uint8_t> dib = Solvaren::Test::MicroPDF417TwoSightingsDib();
    // The count has to be 1 in both passes. A second record in the undecoded pass would mean that
    // the first sighting's placeholder had survived next to the merged result.
    for (bool undecoded : {false, true}) {
        SCOPED_TRACE(undecoded);
        ReaderParameters parameters = Parameters(kMicro);
        parameters.ReportUndecodedBarcodes = undecoded;
        const ReadOutcome outcome = ReadDib(dib, parameters);
        ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
        EXPECT_EQ(outcome.records.front().name, "MicroPDF417");
        EXPECT_EQ(outcome.records.front().value, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHI");
        // Undamaged symbols in the tests above give 100; the merged reading of the damaged one is
        // expected at exactly 50.
        EXPECT_EQ(outcome.records.front().confidence, 50);
    }
}

}} // namespace

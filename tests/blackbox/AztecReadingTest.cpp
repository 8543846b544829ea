#include "BlackboxReads.h"
#include "core/BarcodeTypes.h"
#include "core/ReedSolomon.h"
#include "readers/aztec/AztecMatrix.h"
#include "support/BarWidthSamples.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/PeerReaders.h"
#include "support/PostalRender.h"
#include "support/ReedSolomonEncoder.h"
#include "support/SanitizerBuild.h"
#include "support/ZintDump.h"
#include "support/ZintRunner.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::Describe;
using Solvaren::Test::Parameters;
using Solvaren::Test::ReadDib;
using Solvaren::Test::ReadOutcome;
using Solvaren::Test::ReadRecord;
using Solvaren::Test::ZintDib;

constexpr uint64_t kAztec = Solvaren::kTypeAztec;

// zint puts no quiet zone around Aztec symbols: two modules of white on every side.
std::vector<std::string> Zint(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-b", "92", "--whitesp=2", "--vwhitesp=2", "--scale=2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

int AngleDistance(int64_t a, int64_t b) {
    const int64_t d = ((a - b) % 360 + 360) % 360;
    return static_cast<int>(d > 180 ? 360 - d : d);
}

// One result "Aztec" of the type with the value; the record for further checks.
ReadRecord ExpectOne(const std::vector<uint8_t>& dib, const std::string& value, int inkColor = 0) {
    ReaderParameters parameters = Parameters(kAztec);
    parameters.InkColor = inkColor;
    const ReadOutcome outcome = ReadDib(dib, parameters);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    if (outcome.records.empty()) {
        return {};
    }
    const ReadRecord& r = outcome.records.front();
    EXPECT_EQ(r.name, "Aztec");
    EXPECT_EQ(r.type, kAztec);
    EXPECT_EQ(r.value, value);
    return r;
}

std::vector<int> Versions() {
    if (Solvaren::Test::kSanitizerBuild) {
        return {1, 4, 5, 12, 23};
    }
    std::vector<int> all;
    for (int v = 1; v <= 36; ++v) {
        all.push_back(v);
    }
    return all;
}

// Symbol size in modules of zint's --vers: 1 to 4 compact, 5 to 36 full range with 1 to 32 layers.
int SymbolSize(int version) {
    if (version <= 4) {
        return 11 + 4 * version;
    }
    const int base = 15 + 4 * (version - 4);
    // A reference-grid line every 16 modules out from the centre, on both sides.
    return base + 2 * ((base / 2 - 1) / 15);
}

// Every size upright: confidence 100, skew 0 and the corners on the module grid's corners, in reading order.
TEST(AztecReading, EverySizeUpright) {
    for (const int v : Versions()) {
        const std::string text = "AZ" + std::to_string(v);
        SCOPED_TRACE(text);
        const std::vector<uint8_t> dib = ZintDib(Zint({"--vers=" + std::to_string(v), "-d", text}), "aztec-size");
        const ReadRecord r = ExpectOne(dib, text);
        EXPECT_EQ(r.confidence, 100);
        EXPECT_EQ(r.skew, 0);
        const int width = Solvaren::Test::DibWidth(dib);
        const int size = SymbolSize(v);
        ASSERT_EQ(width % (size + 4), 0) << width;
        const int module = width / (size + 4);
        const int near = 2 * module;
        const int far = (2 + size) * module;
        const IntPoint expected[4] = {{near, near}, {far, near}, {far, far}, {near, far}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_LE(std::abs(r.corners[static_cast<std::size_t>(i)].x - expected[i].x), 2) << i;
            EXPECT_LE(std::abs(r.corners[static_cast<std::size_t>(i)].y - expected[i].y), 2) << i;
        }
    }
}

// zint turns clockwise; the skew is the counter-clockwise angle of the reading direction. The mirror image reads
// with its top edge running right to left.
TEST(AztecReading, TurnedAndMirrored) {
    for (const int v : Versions()) {
        const std::string text = "AZ" + std::to_string(v);
        for (const int turn : {90, 180, 270}) {
            SCOPED_TRACE(text + " turned " + std::to_string(turn));
            const ReadRecord r =
                ExpectOne(ZintDib(Zint({"--vers=" + std::to_string(v), "--rotate=" + std::to_string(turn), "-d", text}),
                                  "aztec-turn"),
                          text);
            EXPECT_EQ(r.confidence, 100);
            EXPECT_LE(AngleDistance(r.skew, 360 - turn), 2) << r.skew;
        }
        SCOPED_TRACE(text + " mirrored");
        const ReadRecord r = ExpectOne(
            Solvaren::Test::FlipDibHorizontally(ZintDib(Zint({"--vers=" + std::to_string(v), "-d", text}), "aztec-m")),
            text);
        EXPECT_EQ(r.confidence, 100);
        EXPECT_LE(AngleDistance(r.skew, 180), 2) << r.skew;
    }
}

// Light modules on dark read with InkColor 2, and not with the default ink.
TEST(AztecReading, ReversedReadsWithInkColour2) {
    for (const int v : {1, 5, 12}) {
        const std::string text = "AZ" + std::to_string(v);
        SCOPED_TRACE(text);
        const std::vector<uint8_t> dib =
            ZintDib(Zint({"--reverse", "--vers=" + std::to_string(v), "-d", text}), "aztec-reverse");
        EXPECT_EQ(ExpectOne(dib, text, 2).confidence, 100);
        EXPECT_TRUE(ReadDib(dib, Parameters(kAztec)).records.empty());
    }
}

TEST(AztecReading, Runes) {
    for (const std::string value : {"0", "7", "100", "255"}) {
        SCOPED_TRACE(value);
        const std::string digits = std::string(3 - value.size(), '0') + value;
        const ReadRecord r = ExpectOne(
            ZintDib({"-b", "128", "--whitesp=2", "--vwhitesp=2", "--scale=2", "-d", value}, "aztec-rune"), digits);
        EXPECT_EQ(r.confidence, 100);
    }
}

std::string Numbers(int last) {
    std::string text;
    for (int i = 1; i <= last; ++i) {
        text += (i > 1 ? " " : "") + std::to_string(i);
    }
    return text;
}

struct DataRow {
    std::string name;
    std::vector<std::string> args;
    std::string value;
    // zxing-cpp 1.4 reads ones padding a 12-bit codeword as a binary shift.
    bool zxingReads = true;
};

std::vector<DataRow> DataRows() {
    const std::string mixed = "Aztec Code 2024: a/b, [x]! ~^_";
    return {
        {"every mode", Zint({"-d", mixed}), mixed},
        {"GS1", Zint({"--gs1", "-d", "[01]09501101530003[10]AB1[21]XY"}),
         "010950110153000310AB1\x1D"
         "21XY"},
        {"ECI 26: the FLG(2) digits dropped", Zint({"--eci=26", "-d", "Grüße"}),
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"Latin-1 bytes", Zint({"-d", "Grüße"}),
         "Gr\xFC\xDF"
         "e"},
        // The structured-append header (M/L U/L, the message ID between spaces, position and count as letters)
        // is no part of the message.
        {"structured append with a message ID", Zint({"--structapp=4,7,Z1.txt", "-d", "3456"}), "3456"},
        {"structured append without an ID", Zint({"--structapp=2,3", "-d", "AB 12"}), "AB 12"},
        {"structured append, GS1", Zint({"--gs1", "--structapp=1,2,X", "-d", "[01]09501101530003[10]AB1[21]XY"}),
         "010950110153000310AB1\x1D"
         "21XY"},
        {"binary", Zint({"--binary", "--esc", "-d", "\\x00\\xFFAB\\x80"}),
         std::string("\x00\xFF"
                     "AB\x80",
                     5)},
        // The last 12-bit codeword holds one bit of data and eleven padding ones.
        {"eleven padding ones", Zint({"--vers=27", "-d", "AAAAA"}), "AAAAA", false},
        {"10-bit codewords", Zint({"--vers=13", "-d", Numbers(120)}), Numbers(120)},
        {"12-bit codewords", Zint({"--vers=27", "-d", Numbers(120)}), Numbers(120)},
        {"151 x 151",
         {"-b", "92", "--whitesp=2", "--vwhitesp=2", "--scale=1", "--vers=36", "-d", Numbers(500)},
         Numbers(500)},
    };
}

TEST(AztecReading, DataOfEveryKind) {
    for (const DataRow& row : DataRows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExpectOne(ZintDib(row.args, "aztec-data"), row.value).confidence, 100);
    }
}

// One light data module turned dark in each of k codewords of a compact one-layer symbol (13 check codewords):
// the confidence follows the correction capacity used, and beyond it nothing decodes.
TEST(AztecReading, ErrorInjection) {
    const std::vector<std::string> args = Zint({"--vers=1", "-d", "AZ1"});
    const std::vector<uint8_t> dib = ZintDib(args, "aztec-errors");
    const std::vector<std::string> dump = Solvaren::Test::ZintDumpRows({"-b", "92", "--vers=1", "-d", "AZ1"});
    Solvaren::AztecMatrixCompact layout;
    ASSERT_TRUE(layout.SetupLayers(1));
    const int module = Solvaren::Test::DibWidth(dib) / 19;
    ASSERT_EQ(module * 19, Solvaren::Test::DibWidth(dib));
    // The first light module of each codeword.
    std::vector<std::pair<int, int>> flips(static_cast<std::size_t>(layout.codewords), {-1, -1});
    for (int i = 0; i < layout.rows; ++i) {
        for (int j = 0; j < layout.columns; ++j) {
            const Solvaren::AztecCell& cell = *layout.CellAt(i, j);
            if (cell.type == Solvaren::kAztecData && !Solvaren::Test::DumpModuleIsDark(dump, i, j) &&
                flips[cell.codeword].first < 0) {
                flips[cell.codeword] = {i, j};
            }
        }
    }
    const std::vector<int> confidences{100, 95, 91, 82, 70, 59, 52};
    for (int k = 0; k <= 7; ++k) {
        SCOPED_TRACE(k);
        const std::vector<uint8_t> damaged =
            Solvaren::Test::InkDib(Solvaren::Test::DibWidth(dib), Solvaren::Test::DibWidth(dib), [&](int x, int y) {
                for (int c = 0; c < k; ++c) {
                    const auto [row, column] = flips[static_cast<std::size_t>(c)];
                    if (x / module == column + 2 && y / module == row + 2) {
                        return true;
                    }
                }
                return Solvaren::Test::DibIsDark(dib, x, y);
            });
        if (k < 7) {
            EXPECT_EQ(ExpectOne(damaged, "AZ1").confidence, confidences[static_cast<std::size_t>(k)]);
        } else {
            EXPECT_TRUE(ReadDib(damaged, Parameters(kAztec)).records.empty());
        }
    }
}

// The data layers painted white: located but not decoded. Reported when asked for, framed by its corners.
TEST(AztecReading, UndecodedSymbol) {
    const std::vector<uint8_t> dib = ZintDib(Zint({"--vers=1", "-d", "AZ1"}), "aztec-undecoded");
    const int module = Solvaren::Test::DibWidth(dib) / 19;
    const std::vector<uint8_t> painted =
        Solvaren::Test::InkDib(Solvaren::Test::DibWidth(dib), Solvaren::Test::DibWidth(dib), [&](int x, int y) {
            const int dx = std::abs(x / module - 9);
            const int dy = std::abs(y / module - 9);
            return std::max(dx, dy) <= 5 && Solvaren::Test::DibIsDark(dib, x, y);
        });
    EXPECT_TRUE(ReadDib(painted, Parameters(kAztec)).records.empty());
    ReaderParameters parameters = Parameters(kAztec);
    parameters.ReportUndecodedBarcodes = true;
    const ReadOutcome outcome = ReadDib(painted, parameters);
    ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    const ReadRecord& r = outcome.records.front();
    EXPECT_EQ(r.name, "Aztec");
    EXPECT_EQ(r.type, kAztec);
    EXPECT_EQ(r.confidence, 30);
    EXPECT_EQ(r.value, "");
    const int near = 2 * module;
    const int far = 17 * module;
    const IntPoint expected[4] = {{near, near}, {far, near}, {far, far}, {near, far}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(r.corners[static_cast<std::size_t>(i)].x - expected[i].x), 2) << i;
        EXPECT_LE(std::abs(r.corners[static_cast<std::size_t>(i)].y - expected[i].y), 2) << i;
    }
}

// A compact symbol holding the data bits, painted from the matrix's own cell layout: the bits stuffed into
// codewords and padded with ones, the Reed-Solomon check codewords and the mode message added; two modules of
// quiet zone. For bit strings no encoder writes.
std::vector<uint8_t> CompactSymbolDib(const std::string& bits, int layers, int module) {
    Solvaren::AztecMatrixCompact layout;
    EXPECT_TRUE(layout.SetupLayers(layers));
    const int b = layout.bitsPerCodeword;
    std::vector<int> data;
    for (std::size_t i = 0; i < bits.size();) {
        int word = 0;
        int n = 0;
        while (n < b - 1 && i < bits.size()) {
            word = word << 1 | (bits[i++] == '1' ? 1 : 0);
            ++n;
        }
        for (; n < b - 1; ++n) {
            word = word << 1 | 1;
        }
        // A word may be neither all zeros nor all ones: after b - 1 equal bits the last is their complement.
        const int top = (1 << (b - 1)) - 1;
        if (word == 0) {
            word = 1;
        } else if (word == top) {
            word = word << 1;
        } else {
            word = word << 1 | (i < bits.size() ? (bits[i++] == '1' ? 1 : 0) : 1);
        }
        data.push_back(word);
    }
    const int checks = layout.codewords - static_cast<int>(data.size());
    EXPECT_GT(checks, 2);
    const std::vector<int> codewords =
        Solvaren::Test::ReedSolomonEncode(Solvaren::ReedSolomon(layout.fieldSize, layout.polynomial), data, checks);
    const int mode = (layers - 1) << 6 | (static_cast<int>(data.size()) - 1);
    const std::vector<int> message =
        Solvaren::Test::ReedSolomonEncode(Solvaren::ReedSolomon(16, 0x13), {mode >> 4, mode & 15}, 5);
    const int side = (layout.columns + 4) * module;
    return Solvaren::Test::InkDib(side, side, [&](int x, int y) {
        const Solvaren::AztecCell* cell = layout.CellAt(y / module - 2, x / module - 2);
        if (cell == nullptr) {
            return false;
        }
        switch (cell->type) {
        case Solvaren::kAztecData:
            return (codewords[cell->codeword] >> cell->bit & 1) != 0;
        case Solvaren::kAztecModeMessage:
            return (message[cell->codeword] >> cell->bit & 1) != 0;
        case Solvaren::kAztecUnassigned:
            return false;
        default:
            return cell->value == 1;
        }
    });
}

// A binary shift ends in the mode whose codeword it was: after U/S B/S, also from Digit or Lower, decoding goes on
// in Upper. Cross-checked with the zxing-cpp library.
TEST(AztecReading, BinaryShiftAfterUpperShift) {
    struct Row {
        std::string name;
        std::string bits;
        std::string value;
    };
    // Upper: D/L 11110, L/L 11100, B/S 11111, I 01010, T 10101; Digit: 3 0101, U/S 1111; Lower: a 00010, U/S 11100.
    const std::vector<Row> rows{
        {"from Digit", "11110 0101 0101 1111 11111 00010 01101000 01101001 01010 10101", "33hiIT"},
        {"from Lower", "11100 00010 11100 11111 00001 01101000 01010 10101", "ahIT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bits;
        for (const char c : row.bits) {
            if (c != ' ') {
                bits.push_back(c);
            }
        }
        const std::vector<uint8_t> dib = CompactSymbolDib(bits, 2, 3);
        EXPECT_EQ(ExpectOne(dib, row.value).confidence, 100);
        const std::string bmp = Solvaren::Test::FixtureDir() + "/aztec-shift.bmp";
        Solvaren::Test::WriteFileBytes(bmp, Solvaren::Test::BmpFileOf(dib));
        const std::vector<Solvaren::Test::ZxingSymbol> read = Solvaren::Test::ZxingRead(bmp, "Aztec");
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read.front().bytes, row.value);
    }
}

// The zxing-cpp library reads the same bytes (it reads neither runes nor light-on-dark symbols).
TEST(AztecReading, ZxingAgrees) {
    std::vector<DataRow> rows = DataRows();
    for (const int v : Versions()) {
        rows.push_back({"AZ" + std::to_string(v), Zint({"--vers=" + std::to_string(v), "-d", "AZ" + std::to_string(v)}),
                        "AZ" + std::to_string(v)});
    }
    for (const DataRow& row : rows) {
        if (!row.zxingReads) {
            continue;
        }
        SCOPED_TRACE(row.name);
        const std::string bmp = Solvaren::Test::ZintBmp(row.args, "aztec-peer");
        const std::vector<Solvaren::Test::ZxingSymbol> read = Solvaren::Test::ZxingRead(bmp, "Aztec");
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read.front().bytes, row.value);
    }
}

}} // namespace

#include "readers/qr/QRMatrix.h"

#include "QRAttemptWatch.h"
#include "core/BitmapView.h"
#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/ReaderQR.h"
#include "support/BitmapGrid.h"
#include "support/ZintSymbolFinders.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::QRMatrix;
using Solvaren::QRPositionLocator;

TEST(QRMatrix, SkewOfTheTopEdge) {
    struct Case {
        IntPoint a, b;
        int skew;
    };
    const std::vector<Case> cases = {
        {{0, 0}, {10, 0}, 0},
        {{0, 0}, {-10, 0}, 180},
        {{0, 0}, {0, 10}, 270},
        // atan2 gives a hair under 90 degrees here.
        {{0, 10}, {0, 0}, 89},
        {{0, 10}, {10, 0}, 45},
        {{0, 0}, {-10, -10}, 135},
        // 11-place pi makes 315 a hair short.
        {{0, 0}, {10, 10}, 314},
        {{0, 0}, {3, -4}, 53},
    };
    auto matrix = std::make_unique<QRMatrix>();
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.b.x) + ", " + std::to_string(row.b.y));
        matrix->corners = {row.a, row.b, IntPoint(), IntPoint()};
        EXPECT_EQ(matrix->ComputeSkew(), row.skew);
    }
}

QRPositionLocator Finder(int left, int top, int side, double module) {
    QRPositionLocator finder;
    finder.corners = {IntPoint(left, top), IntPoint(left + side, top), IntPoint(left + side, top + side),
                      IntPoint(left, top + side)};
    finder.center = IntPoint(left + side / 2, top + side / 2);
    finder.moduleWidth = finder.moduleHeight = module;
    finder.color = 1;
    return finder;
}

// Triples whose size cannot be estimated, or whose estimate is no version, are given up before any sampling.
TEST(QRMatrix, NoVersionNoStrategy) {
    const OwnedBitmap image = Solvaren::Test::BitmapFilled(2000, 2000, false);
    struct Case {
        const char* name;
        double module;
        int far; // the other two finders' distance from the first
        int version;
    };
    const std::vector<Case> cases = {
        {"module size 0", 0, 200, -1},
        {"module size NaN", std::nan(""), 200, -1},
        // 257 px at -8 px per module: -31 modules, version -12.
        {"negative module size", -8, 200, -12},
        // 1600 px at 8 px per module: 200 modules, version 46, and no version information in the image.
        {"estimate beyond version 40", 8, 1543, 46},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto matrix = std::make_unique<QRMatrix>();
        Solvaren::Test::AttemptWatch watch;
        watch.Attach(*matrix);
        const bool decoded = matrix->ReadMatrixFromBitmap(image.view, Finder(50, 50, 56, row.module),
                                                          Finder(50 + row.far, 50, 56, row.module),
                                                          Finder(50, 50 + row.far, 56, row.module));
        EXPECT_FALSE(decoded);
        EXPECT_EQ(matrix->version, row.version);
        int version = 0;
        EXPECT_FALSE(matrix->GetVersion(&version));
        EXPECT_EQ(watch.attempts, 0);
        EXPECT_EQ(matrix->confidence, 0);
    }

    // Sides of 21 and 33 modules differ by more than 10.
    auto matrix = std::make_unique<QRMatrix>();
    EXPECT_FALSE(matrix->ReadMatrixFromBitmap(image.view, Finder(50, 50, 56, 8), Finder(50 + 160, 50, 56, 8),
                                              Finder(50, 50 + 256, 56, 8)));
    EXPECT_EQ(matrix->version, -1);
}

struct ZintSymbol {
    Solvaren::Test::ImageView image;
    std::vector<QRPositionLocator> finders;
};

ZintSymbol Symbol(int version, int scale, const std::string& text, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {
        "-b", "58", "--vers=" + std::to_string(version), "--quietzones", "--scale=" + std::to_string(scale),
        "-d", text};
    args.insert(args.end(), extra.begin(), extra.end());
    ZintSymbol symbol{Solvaren::Test::ZintImageView(args, "qr-matrix-" + std::to_string(version) + "-" +
                                                              std::to_string(scale) + "-" +
                                                              std::to_string(extra.size())),
                      {}};
    symbol.finders = Solvaren::Test::ZintSymbolFinders(symbol.image.view, version, scale);
    return symbol;
}

// The modules from (9, 9) to 3 short of the far corner inverted: every strategy fails, the format still reads.
void InvertInterior(ZintSymbol& symbol, int version, int scale) {
    const int size = 4 * version + 17;
    const int from = (4 + 9) * 2 * scale;
    const int to = (4 + size - 3) * 2 * scale - 1;
    for (int y = from; y <= to; ++y) {
        for (int x = from; x <= to; ++x) {
            Solvaren::Test::FillInk(symbol.image.view, x, y, x, y, !BitmapIsInk(symbol.image.view, x, y));
        }
    }
}

// With the strategies before it left out, a clean upright symbol decodes at the edge-run sampler, whose transposed
// grid goes through the mirrored format reading.
TEST(QRMatrix, CleanSymbolDecodesAtTheEdgeRunSampler) {
    ZintSymbol symbol = Symbol(1, 4, "HELLO");
    ASSERT_EQ(symbol.finders.size(), 3u);
    ASSERT_TRUE(ReaderQR::CheckLocatorTriple(symbol.finders[0], symbol.finders[1], symbol.finders[2]));
    auto matrix = std::make_unique<QRMatrix>();
    Solvaren::Test::AttemptWatch watch(0x7E); // 1 to 6
    watch.Attach(*matrix);
    ASSERT_TRUE(
        matrix->ReadMatrixFromBitmap(symbol.image.view, symbol.finders[0], symbol.finders[1], symbol.finders[2]));
    EXPECT_EQ(watch.strategy, 7);
    EXPECT_EQ(matrix->version, 1);
    EXPECT_EQ(matrix->eccLevel, 2);
    EXPECT_EQ(matrix->confidence, 100);
    EXPECT_EQ(matrix->skew, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(matrix->value.data()), 5), "HELLO");
    EXPECT_EQ(matrix->valueLength, 5);
    ASSERT_EQ(matrix->segments.size(), 1u);
    EXPECT_EQ(matrix->segments[0].kind, 2);
    // B and C exchanged by the mirrored reading.
    const std::array<IntPoint, 4> corners{IntPoint(32, 32), IntPoint(32, 199), IntPoint(199, 199), IntPoint(199, 32)};
    EXPECT_EQ(matrix->corners, corners);
}

// The second run over a triple that failed at the correction corrects the attempts that the first run recorded
// instead of sampling them again; it must answer as a sampled second run with every check codeword does: the same
// read or none, at the same strategy, with the same value, confidence, corners, skew and segments. The symbols are
// level M, whose even count of check codewords lets the second run correct one codeword more; one module is turned
// over in each damaged codeword (pairs of columns read upwards from the bottom-right corner, four rows a codeword).
TEST(QRMatrix, RecordedSecondRunAnswersAsASampledOne) {
    struct Case {
        const char* name;
        int version;
        std::vector<std::pair<int, int>> flipped; // modules (row, column)
        std::uint32_t skipped;
        bool read; // by the second run
        int strategy;
    };
    // 1-M: 10 check codewords, 4 errors for the first run, 5 for the second.
    const std::vector<std::pair<int, int>> five = {{18, 19}, {14, 19}, {10, 19}, {10, 17}, {14, 17}};
    std::vector<std::pair<int, int>> six = five;
    six.emplace_back(18, 17);
    // 2-M: 16 check codewords, 7 errors for the first run, 8 for the second.
    const std::vector<std::pair<int, int>> eight = {{22, 23}, {18, 23}, {14, 23}, {10, 23},
                                                    {10, 21}, {14, 21}, {18, 21}, {22, 21}};
    const std::vector<Case> cases = {
        {"1-M, 5 errors: read at the row sampler", 1, five, 0, true, 1},
        {"1-M, 6 errors: read by neither run", 1, six, 0, false, 0},
        {"1-M, 5 errors, strategies 1 to 6 left out: the mirrored edge-run grid", 1, five, 0x7E, true, 7},
        {"2-M, 8 errors: read at the row sampler", 2, eight, 0, true, 1},
        {"2-M, 8 errors, strategy 1 left out: refined corners and the alignment grid", 2, eight, 1u << 1, true, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ZintSymbol symbol = Symbol(row.version, 3, "HELLO", {"--secure=2"});
        ASSERT_EQ(symbol.finders.size(), 3u);
        for (const auto& [r, c] : row.flipped) {
            const int x = (4 + c) * 6;
            const int y = (4 + r) * 6;
            Solvaren::Test::FillInk(symbol.image.view, x, y, x + 5, y + 5,
                                    !BitmapIsInk(symbol.image.view, x + 3, y + 3));
        }
        const QRPositionLocator& topLeft = symbol.finders[0];
        const QRPositionLocator& topRight = symbol.finders[1];
        const QRPositionLocator& bottomLeft = symbol.finders[2];

        // As the reader runs it: one matrix, first recording, then with every check codeword.
        auto sampled = std::make_unique<QRMatrix>();
        Solvaren::Test::AttemptWatch sampledWatch(row.skipped);
        sampledWatch.Attach(*sampled);
        sampled->recordCorrectionInputs = true;
        ASSERT_FALSE(sampled->ReadMatrixFromBitmap(symbol.image.view, topLeft, topRight, bottomLeft));
        ASSERT_TRUE(sampled->correctionFailed);
        const std::vector<Solvaren::QRCorrectionInput> inputs = std::move(sampled->correctionInputs);
        ASSERT_FALSE(inputs.empty());
        sampled->recordCorrectionInputs = false;
        sampled->allCheckCodewords = true;
        const bool sampledRead = sampled->ReadMatrixFromBitmap(symbol.image.view, topLeft, topRight, bottomLeft);

        auto recorded = std::make_unique<QRMatrix>();
        Solvaren::Test::AttemptWatch recordedWatch;
        recordedWatch.Attach(*recorded);
        recorded->allCheckCodewords = true;
        const bool recordedRead = recorded->DecodeRecorded(topLeft, topRight, bottomLeft, inputs);
        EXPECT_EQ(sampledRead, row.read);
        EXPECT_EQ(recordedRead, sampledRead);
        if (!row.read) {
            continue;
        }
        for (const auto& [matrix, watch] :
             {std::pair{sampled.get(), &sampledWatch}, std::pair{recorded.get(), &recordedWatch}}) {
            SCOPED_TRACE(matrix == sampled.get() ? "sampled" : "recorded");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(matrix->value.data()),
                                  static_cast<std::size_t>(matrix->valueLength)),
                      "HELLO");
            EXPECT_EQ(watch->strategy, row.strategy);
            EXPECT_EQ(watch->repeat, sampledWatch.repeat);
            EXPECT_EQ(matrix->confidence, sampled->confidence);
            EXPECT_EQ(matrix->corners, sampled->corners);
            EXPECT_EQ(matrix->skew, sampled->skew);
            ASSERT_EQ(matrix->segments.size(), sampled->segments.size());
            for (std::size_t k = 0; k < matrix->segments.size(); ++k) {
                EXPECT_EQ(matrix->segments[k].start, sampled->segments[k].start);
                EXPECT_EQ(matrix->segments[k].kind, sampled->segments[k].kind);
            }
        }
    }
}

// Version information that disagrees with the size estimate by a fifth or more: both copies are read again and
// the one nearer the estimate wins, the top-right one on equal distance.
TEST(QRMatrix, VersionInformationAgainstTheEstimate) {
    struct Case {
        const char* name;
        int topRight, bottomLeft; // version codes painted over the copies; 0 keeps zint's
        bool decoded;
        int version; // after the call
    };
    const std::vector<Case> cases = {
        {"both copies agree", 0, 0, true, 12},
        {"top-right copy says 9, bottom-left 12", 9, 0, true, 12},
        {"top-right copy says 11: within a fifth", 11, 0, false, 11},
        {"top-right 9, bottom-left 15: the top-right wins the tie", 9, 15, false, 9},
        {"top-right 9, bottom-left 14: the nearer wins", 9, 14, false, 14},
        {"both unreadable: the estimate stands", -1, -1, true, 12},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ZintSymbol symbol = Symbol(12, 4, "VERSION TWELVE");
        ASSERT_EQ(symbol.finders.size(), 3u);
        ASSERT_TRUE(ReaderQR::CheckLocatorTriple(symbol.finders[0], symbol.finders[1], symbol.finders[2]));
        const int size = 65;
        const auto paint = [&](int code, bool topRight) {
            for (int k = 0; k < 18; ++k) {
                // Unreadable: a block of all ink is no version code.
                const bool dark =
                    code < 0 || ((Solvaren::QRVersionTable[static_cast<std::size_t>(code - 7)] >> k) & 1) != 0;
                const int r = topRight ? k / 3 : size - 11 + k % 3;
                const int c = topRight ? size - 11 + k % 3 : k / 3;
                Solvaren::Test::FillInk(symbol.image.view, (4 + c) * 8, (4 + r) * 8, (4 + c) * 8 + 7, (4 + r) * 8 + 7,
                                        dark);
            }
        };
        if (row.topRight != 0) {
            paint(row.topRight, true);
        }
        if (row.bottomLeft != 0) {
            paint(row.bottomLeft, false);
        }
        auto matrix = std::make_unique<QRMatrix>();
        EXPECT_EQ(
            matrix->ReadMatrixFromBitmap(symbol.image.view, symbol.finders[0], symbol.finders[1], symbol.finders[2]),
            row.decoded);
        if (row.decoded) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(matrix->value.data()),
                                  static_cast<std::size_t>(matrix->valueLength)),
                      "VERSION TWELVE");
        }
        EXPECT_EQ(matrix->version, row.version);
    }
}

// What a read of a triple leaves: the answer, and the codewords every attempt took to the correction.
std::string ReadingOf(QRMatrix& matrix, const ZintSymbol& symbol) {
    matrix.recordCorrectionInputs = true;
    Solvaren::Test::AttemptWatch watch;
    watch.Attach(matrix);
    const bool decoded =
        matrix.ReadMatrixFromBitmap(symbol.image.view, symbol.finders[0], symbol.finders[1], symbol.finders[2]);
    Solvaren::Test::AttemptWatch::Detach(matrix);
    std::string out = std::to_string(decoded) + " v" + std::to_string(matrix.version) + " s" +
                      std::to_string(watch.Decoded(decoded)) + "/" + std::to_string(watch.DecodedRepeat(decoded)) +
                      " a" + std::to_string(watch.attempts) + " c" + std::to_string(matrix.confidence) + " " +
                      std::string(reinterpret_cast<const char*>(matrix.value.data()),
                                  static_cast<std::size_t>(std::max(matrix.valueLength, 0)));
    const auto points = [&out](const std::array<IntPoint, 4>& corners) {
        for (const IntPoint& p : corners) {
            out += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        }
    };
    points(matrix.corners);
    for (const Solvaren::QRCorrectionInput& input : matrix.correctionInputs) {
        out += "\n" + std::to_string(input.strategy) + "/" + std::to_string(input.repeat) + " v" +
               std::to_string(input.version) + " l" + std::to_string(input.eccLevel) + " m" +
               std::to_string(input.mask);
        points(input.corners);
        Solvaren::BitStream codewords = input.codewords;
        out += " |";
        uint8_t byte = 0;
        for (int k = 0; codewords.ReadByteAt(k, &byte); ++k) {
            out += " " + std::to_string(byte);
        }
        out += " |";
        for (const uint8_t check : input.checkCodewords) {
            out += " " + std::to_string(check);
        }
    }
    return out;
}

// A matrix reused after a larger symbol reads each triple as a fresh one does: no stage reads a module beyond the
// size of the version it lays out. The used matrix's grid is first filled with marks at the largest size.
TEST(QRMatrix, ReusedMatrixReadsAsAFreshOne) {
    struct Case {
        int version;
        bool damaged; // the modules from (9, 9) to 3 short of the far corner inverted: every strategy fails
    };
    const std::vector<Case> cases = {{1, false}, {1, true}, {7, false}, {7, true}, {40, false}, {40, true}};
    auto used = std::make_unique<QRMatrix>();
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.version) + (row.damaged ? " damaged" : " clean"));
        const int scale = 2;
        ZintSymbol symbol = Symbol(row.version, scale, "REUSED " + std::to_string(row.version));
        ASSERT_EQ(symbol.finders.size(), 3u);
        if (row.damaged) {
            InvertInterior(symbol, row.version, scale);
        }
        ASSERT_TRUE(used->ResetLayout(40));
        for (int r = 0; r < used->rows; ++r) {
            for (int c = 0; c < used->columns; ++c) {
                used->modules[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].Set(
                    (r * c) % 3 == 0 ? 1 : 0, r % 5, static_cast<uint8_t>(c % 8),
                    (r + c) % 2 == 0 ? Solvaren::kQRData : Solvaren::kQRCheck);
            }
        }
        auto fresh = std::make_unique<QRMatrix>();
        const std::string expected = ReadingOf(*fresh, symbol);
        EXPECT_EQ(expected.rfind("1", 0) == 0, !row.damaged) << expected;
        EXPECT_EQ(ReadingOf(*used, symbol), expected);
    }
}

// The template searches that a read keeps end with it: after every strategy failed on a damaged symbol, the same
// searches on the clean symbol (same corners, same transforms) find what a fresh matrix finds.
TEST(QRMatrix, TemplateSearchesEndWithTheRead) {
    const int scale = 2;
    ZintSymbol damaged = Symbol(7, scale, "SEARCHES");
    const ZintSymbol clean = Symbol(7, scale, "SEARCHES");
    ASSERT_EQ(clean.finders.size(), 3u);
    InvertInterior(damaged, 7, scale);
    auto used = std::make_unique<QRMatrix>();
    ASSERT_FALSE(used->ReadMatrixFromBitmap(damaged.image.view, clean.finders[0], clean.finders[1], clean.finders[2]));
    auto fresh = std::make_unique<QRMatrix>();
    for (QRMatrix* matrix : {used.get(), fresh.get()}) {
        ASSERT_TRUE(matrix->ResetLayout(7));
        matrix->corners = QRMatrix::SymbolCorners(clean.finders[0], clean.finders[1], clean.finders[2]);
        matrix->searchOffset = 1;
        ASSERT_TRUE(matrix->RefineCorners(clean.image.view));
        ASSERT_TRUE(matrix->FindAlignmentPatterns(clean.image.view));
    }
    EXPECT_EQ(used->corners, fresh->corners);
    EXPECT_EQ(used->alignmentPoints, fresh->alignmentPoints);
}

// Within a read, the corner refinements of the later search offsets take the steps an earlier one kept where the
// virtual grid is the same (at 10 pixels a module every offset shares it, at 6 offsets 1 and 5 do, at 4 none does):
// each attempt's corners are those a fresh matrix refines for its offset alone.
TEST(QRMatrix, KeptCornerStepsRefineAsAFreshMatrix) {
    for (const int scale : {5, 3, 2}) {
        SCOPED_TRACE(scale);
        ZintSymbol symbol = Symbol(7, scale, "CORNER STEPS");
        ASSERT_EQ(symbol.finders.size(), 3u);
        InvertInterior(symbol, 7, scale);
        auto used = std::make_unique<QRMatrix>();
        used->recordCorrectionInputs = true;
        ASSERT_FALSE(
            used->ReadMatrixFromBitmap(symbol.image.view, symbol.finders[0], symbol.finders[1], symbol.finders[2]));
        int refined = 0;
        for (const Solvaren::QRCorrectionInput& input : used->correctionInputs) {
            if (input.strategy != 2) {
                continue;
            }
            ++refined;
            auto fresh = std::make_unique<QRMatrix>();
            ASSERT_TRUE(fresh->ResetLayout(7));
            fresh->corners = QRMatrix::SymbolCorners(symbol.finders[0], symbol.finders[1], symbol.finders[2]);
            fresh->searchOffset = input.repeat;
            ASSERT_TRUE(fresh->RefineCorners(symbol.image.view));
            if (input.repeat == 1) {
                ASSERT_TRUE(fresh->RefineCorners(symbol.image.view));
            }
            EXPECT_EQ(fresh->corners, input.corners) << "offset " << input.repeat;
        }
        EXPECT_EQ(refined, 3);
    }
}

// zint 2.11's symbols of every segment kind, decoded at the matrix: the value bytes as they are, one entry per
// segment (value offset, kind), and what the header segments record.
TEST(QRMatrix, DataOfZintSymbols) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string value;
        std::vector<std::pair<int, int>> segments;
        int eci = 0;
        bool gs1 = false;
        std::array<int, 3> append{-1, 0, -1};
    };
    const std::vector<Case> cases = {
        {"HELLO", {"-d", "HELLO"}, "HELLO", {{0, 2}}},
        {"GS1",
         {"--gs1", "-d", "[01]09501101530003[10]AB%1[21]XY"},
         "010950110153000310AB%1\x1D"
         "21XY",
         {{0, 6}, {0, 1}, {18, 2}},
         0,
         true},
        {"ECI 26",
         {"--eci=26", "-d", "Grüße"},
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         {{0, 5}, {0, 3}},
         26},
        {"kanji", {"--eci=20", "-d", "漢字"}, "\x8A\xBF\x8E\x9A", {{0, 5}, {0, 4}}, 20},
        {"binary", {"--binary", "--esc", "-d", "A\\x00B\\xFF"}, std::string("A\0B\xFF", 4), {{0, 3}}},
        {"structured append 3 of 5",
         {"--structapp=3,5,90", "-d", "PART3"},
         "PART3",
         {{0, 8}, {0, 2}},
         0,
         false,
         {2, 4, 90}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"-b", "58", "--quietzones", "--scale=4"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        auto image = Solvaren::Test::ZintImageView(args, std::string("qr-data-") + std::to_string(&row - cases.data()));
        auto finders = Solvaren::Test::ZintSymbolFinders(image.view, 0, 4);
        ASSERT_EQ(finders.size(), 3u);
        ASSERT_TRUE(ReaderQR::CheckLocatorTriple(finders[0], finders[1], finders[2]));
        auto matrix = std::make_unique<QRMatrix>();
        ASSERT_TRUE(matrix->ReadMatrixFromBitmap(image.view, finders[0], finders[1], finders[2]));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(matrix->value.data()),
                              static_cast<std::size_t>(matrix->valueLength)),
                  row.value);
        std::vector<std::pair<int, int>> segments;
        for (const auto& segment : matrix->segments) {
            segments.emplace_back(segment.start, segment.kind);
        }
        EXPECT_EQ(segments, row.segments);
        EXPECT_EQ(matrix->eciDesignator, row.eci);
        EXPECT_EQ(matrix->gs1, row.gs1);
        EXPECT_EQ((std::array<int, 3>{matrix->appendIndex, matrix->appendTotal, matrix->appendParity}), row.append);
        EXPECT_EQ(matrix->confidence, 100);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace

/*
 * Encodes texts as QR symbols and reads them back to check that nothing is lost on the way. The
 * encode cases take the module grid from WriterQR and pass it through the reader's own stages with
 * ReadGrid, so no image is involved. The drawing cases compare canvas sizes and single pixels, and
 * the last group goes through the public write functions and lets the engine, zbarimg and libzxing
 * read the files. Settings owns the request for the encode and drawing cases. Statuses and used
 * fields are checked for refused requests too.
 */
#include "writer/WriterQR.h"

#include "WriterTesting.h"
#include "core/Status.h"
#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRMatrix.h"
#include "support/PeerReaders.h"
#include "support/SanitizerBuild.h"
#include "support/ZintRunner.h"
#include "writer/BarcodeCanvasPortable.h"
#include "writer/BarcodeWriter.h"
#include "writer/QRWriterSegments.h"
#include "writer/WriterApi.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// Takes the length from the string, not from a terminator, so NUL bytes inside the text survive.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// What the reader's stages make of a module grid: format, codeword assignment, correction and segments.
struct GridReading {
    bool format = false;
    // Stays 0 when the format can't be read, so a check for 100 also catches a failed format.
    int confidence = 0;
    bool segments = false;
    std::vector<uint8_t> value;
};

// Fills a reader matrix from the grid and runs the stages in the order they depend on each other:
// layout, format, codeword assignment, correction, segments. An unusable size or unreadable format
// returns early with an empty value.
GridReading ReadGrid(const QRModuleMatrix& modules) {
    // Shared by all calls to save allocating it for thousands of symbols, so results have to be
    // copied out before the next call, and two threads must not call this at once.
    static auto matrix = std::make_unique<QRMatrix>();
    GridReading reading;
    const int size = static_cast<int>(modules.size());
    // Inverts side = 17 + 4 * version: 21 gives version 1 and 177 gives version 40.
    if (!matrix->ResetLayout((size - 17) / 4))
        return reading;
    // The writer's grid is indexed column first and the reader's row first, hence the swapped
    // indexes. Copying them straight across would mirror the symbol along its diagonal.
    for (int r = 0; r < size; ++r) {
        for (int c = 0; c < size; ++c)
            matrix->modules[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].SetValue(
                modules[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)]);
    }
    matrix->corners = {IntPoint(0, 0), IntPoint(1, 0), IntPoint(1, 1), IntPoint(0, 1)};
    // The matrix still holds the last symbol's text length, which would otherwise leak into this
    // reading.
    matrix->valueLength = 0;
    int level = -1;
    int mask = -1;
    reading.format = matrix->ReadFormat(&level, &mask);
    if (!reading.format)
        return reading;
    matrix->AssignCodewords();
    matrix->ReadCodewords();
    reading.confidence = matrix->CorrectErrors();
    reading.segments = matrix->DecodeSegments();
    // Only the first valueLength entries belong to this symbol.
    reading.value.assign(matrix->value.begin(), matrix->value.begin() + matrix->valueLength);
    return reading;
}

// Owns one write request on the heap. The unique_ptr makes it movable but not copyable, and the
// writer's address stays the same when a helper returns it by value.
struct Settings {
    std::unique_ptr<BarcodeWriter> writer = std::make_unique<BarcodeWriter>();

    explicit Settings(const std::vector<uint8_t>& text) {
        writer->SetBarcodeType(0x2000000);
        writer->SetTextBytes(text.data(), static_cast<int64_t>(text.size()));
    }
    BarcodeWriter* operator->() { return writer.get(); }
    BarcodeWriter& operator*() { return *writer; }
};

// The encoded symbol read back below the image gives the text with full confidence.
void ExpectReadBack(const WriterQR& qr, const std::vector<uint8_t>& text) {
    const GridReading reading = ReadGrid(qr.Modules());
    EXPECT_TRUE(reading.format);
    EXPECT_EQ(reading.confidence, 100);
    EXPECT_TRUE(reading.segments);
    EXPECT_EQ(reading.value, text);
}

TEST(WriterQR, Levels) {
    struct Case {
        int64_t requested;
        int level;
    };
    // Levels 0 to 3 are taken as given; anything outside, such as -1, 4 or INT64_MIN, falls back
    // to 2.
    const std::vector<Case> cases = {{-1, 2}, {4, 2}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {-2, 2}, {INT64_MIN, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        Settings settings(Bytes("HELLO WORLD"));
        settings->ErrorCorrectionLevel = c.requested;
        // A marker value: finding 77 afterwards shows that Encode leaves this field alone.
        settings->ErrorCorrectionLevelUsed = 77;
        WriterQR qr;
        ASSERT_EQ(qr.Encode(*settings), 0);
        EXPECT_EQ(qr.Level(), c.level);
        EXPECT_EQ(settings->ErrorCorrectionLevelUsed, 77);
        ExpectReadBack(qr, Bytes("HELLO WORLD"));
    }
}

TEST(WriterQR, RequestedSizes) {
    struct Case {
        const char* name;
        int64_t rows;
        int64_t columns;
        std::string text;
        int status;
        int version;
    };
    const std::string version2(20, 'A'); // 4 + 13 + 110 = 127 bits, rounded 128: above 1-Q's 104
    // The expected version tells how far Encode got. It is 0 when the sides differ or the text is
    // empty, -1 when the square is no QR size, and 1 when 21 x 21 is valid but too small for the
    // text. For unequal sides the status names the smaller one: 21 x 25 blames the rows, 25 x 21
    // the columns. Two negative sides mean automatic. The low 32 bits of 2^62 are zero, so
    // narrowing it to 32 bits would turn it into 0.
    const std::vector<Case> cases = {
        {"21 x 25", 21, 25, "HELLO WORLD", kStatusRowsNotAllowed, 0},
        {"25 x 21", 25, 21, "HELLO WORLD", kStatusColumnsNotAllowed, 0},
        {"-1 x 21", -1, 21, "HELLO WORLD", kStatusRowsNotAllowed, 0},
        {"0 x 21", 0, 21, "HELLO WORLD", kStatusRowsNotAllowed, 0},
        {"22 x 22", 22, 22, "HELLO WORLD", kStatusDataTooLarge, -1},
        {"181 x 181", 181, 181, "HELLO WORLD", kStatusDataTooLarge, -1},
        {"2^62 square", int64_t{1} << 62, int64_t{1} << 62, "HELLO WORLD", kStatusDataTooLarge, -1},
        {"21 x 21, a version-2 text", 21, 21, version2, kStatusDataTooLarge, 1},
        {"25 x 25, a version-2 text", 25, 25, version2, 0, 2},
        {"automatic, a version-2 text", -1, -1, version2, 0, 2},
        {"177 x 177", 177, 177, "HELLO WORLD", 0, 40},
        {"21 x 21", 21, 21, "HELLO WORLD", 0, 1},
        {"-2^62 rows and columns", -(int64_t{1} << 62), -(int64_t{1} << 62), "HELLO WORLD", 0, 1},
        {"size check before the empty text", 21, 25, "", kStatusRowsNotAllowed, 0},
        {"empty text", -1, -1, "", kStatusNotEncodable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings(Bytes(c.text));
        settings->Rows = c.rows;
        settings->Columns = c.columns;
        WriterQR qr;
        EXPECT_EQ(qr.Encode(*settings), c.status);
        EXPECT_EQ(qr.Version(), c.version);
        if (c.status == 0)
            ExpectReadBack(qr, Bytes(c.text));
    }
}

TEST(WriterQR, VersionFromSize) {
    EXPECT_EQ(WriterQR::VersionFromSize(21), 1);
    EXPECT_EQ(WriterQR::VersionFromSize(25), 2);
    EXPECT_EQ(WriterQR::VersionFromSize(177), 40);
    // 17 and 181 fit 17 + 4 * version but would be versions 0 and 41. INT64_MIN would overflow in
    // a plain n - 17, so the range has to be settled before such arithmetic.
    for (const int64_t n : {int64_t{17}, int64_t{20}, int64_t{22}, int64_t{24}, int64_t{176}, int64_t{181}, int64_t{0},
                            int64_t{-21}, INT64_MAX, INT64_MIN})
        EXPECT_EQ(WriterQR::VersionFromSize(n), -1) << n;
}

// The most digits a symbol takes: the estimate rounds to the multiple of 8 above, which must stay below 40-L's
// 23,648 bits. Longer texts than any symbol holds are refused before segmentation.
TEST(WriterQR, LongestTexts) {
    struct Case {
        const char* name;
        std::vector<uint8_t> text;
        int status;
    };
    // 7,086 digits need 4 + 14 + 23,620 = 23,638 bits, rounded to 23,640, which fits. One digit
    // more needs 23,642, rounded to 23,648, which is no longer below the limit. For bytes, 2,952
    // need 4 + 16 + 23,616 = 23,636 bits and fit, while 2,953 need 23,644 and round up to the
    // limit.
    const std::vector<Case> cases = {
        {"7,086 digits", std::vector<uint8_t>(7086, '7'), 0},
        {"7,087 digits", std::vector<uint8_t>(7087, '7'), kStatusDataTooLarge},
        {"7,089 digits", std::vector<uint8_t>(7089, '7'), kStatusDataTooLarge},
        {"7,090 digits", std::vector<uint8_t>(7090, '7'), kStatusDataTooLarge},
        {"2,952 bytes", std::vector<uint8_t>(2952, 0xFF), 0},
        {"2,953 bytes", std::vector<uint8_t>(2953, 0xFF), kStatusDataTooLarge},
        {"7,089 bytes", std::vector<uint8_t>(7089, 0xFF), kStatusDataTooLarge},
        {"a million bytes", std::vector<uint8_t>(1000000, 'A'), kStatusDataTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings(c.text);
        // Level 0 leaves the most room for data, so these are the limits for any level.
        settings->ErrorCorrectionLevel = 0;
        WriterQR qr;
        EXPECT_EQ(qr.Encode(*settings), c.status);
        if (c.status == 0) {
            EXPECT_EQ(qr.Version(), 40);
            ExpectReadBack(qr, c.text);
        }
    }
}

TEST(WriterQR, TextsReadBack) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The kanji text holds the ends of both kanji mode ranges, 8140 to 9FFC and E040 to EBBF; the
    // last text holds pairs just outside or with an invalid second byte, which must go out as
    // bytes. Literals are split where a digit or a to f follows a hex escape, since the escape
    // would swallow it. The text with a NUL needs its explicit length 4.
    const std::vector<Case> cases = {
        {"numeric", "01234567890123456789"},
        {"alphanumeric", "HELLO WORLD $%*+-./:"},
        {"byte", "hello, world"},
        {"kanji", "\x8A\xBF\x8E\x9A\xE0\x40\xEB\xBF\x81\x40\x9F\xFC"},
        {"mixed", "ABC1234567890123\xC3\xA9"
                  "0123456 \x8A\xBF\x8E\x9A"
                  "7abcDEFGHIJKLMNOP"},
        {"kanji then a lone byte", "\x8A\xBF\x41"},
        {"NUL and 0xFF", std::string("A\0B\xFF", 4)},
        {"pairs outside Shift JIS", "\x92\x20\xF0\x40\xEB\xC0\x81\x7F"},
    };
    for (const Case& c : cases) {
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            Settings settings(Bytes(c.text));
            settings->ErrorCorrectionLevel = level;
            WriterQR qr;
            ASSERT_EQ(qr.Encode(*settings), 0);
            ExpectReadBack(qr, Bytes(c.text));
        }
    }
}

TEST(WriterQR, EveryVersionAndLevelBySize) {
    // The short list for slow builds keeps both ends and version 7, the first that carries version
    // information blocks.
    std::vector<int> versions{1, 7, 40};
    if (!Solvaren::Test::kSanitizerBuild) {
        versions.clear();
        for (int v = 1; v <= 40; ++v)
            versions.push_back(v);
    }
    for (const int version : versions) {
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE("version " + std::to_string(version) + ", level " + std::to_string(level));
            Settings settings(Bytes("HELLO"));
            settings->ErrorCorrectionLevel = level;
            // HELLO fits the smallest symbol at each level, so it is the requested side, not the
            // text, that sets the version.
            settings->Rows = settings->Columns = 17 + 4 * version;
            WriterQR qr;
            ASSERT_EQ(qr.Encode(*settings), 0);
            EXPECT_EQ(qr.Version(), version);
            EXPECT_EQ(static_cast<int>(qr.Modules().size()), 17 + 4 * version);
            ExpectReadBack(qr, Bytes("HELLO"));
        }
    }
}

// Every single byte and every byte pair: the sanitizer build takes a seeded sample of the pairs.
TEST(WriterQR, EveryByteAndPairReadsBack) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::vector<uint8_t> text{static_cast<uint8_t>(byte)};
        Settings settings(text);
        WriterQR qr;
        ASSERT_EQ(qr.Encode(*settings), 0);
        ExpectReadBack(qr, text);
    }
    std::mt19937 random(53);
    const int step = Solvaren::Test::kSanitizerBuild ? 97 : 1;
    // With step 1 the remainder is 0 and the loop visits all 65,536 pairs. With step 97 it starts
    // at a seeded offset and strides, taking about 676 of them. The high byte of the counter is
    // the first text byte.
    for (int pair = random() % step; pair < 65536; pair += step) {
        SCOPED_TRACE(pair);
        const std::vector<uint8_t> text{static_cast<uint8_t>(pair >> 8), static_cast<uint8_t>(pair & 0xFF)};
        Settings settings(text);
        WriterQR qr;
        ASSERT_EQ(qr.Encode(*settings), 0);
        const GridReading reading = ReadGrid(qr.Modules());
        // Fatal checks end the run at the first bad pair instead of reporting thousands.
        ASSERT_EQ(reading.confidence, 100);
        ASSERT_EQ(reading.value, text);
    }
}

Settings HelloWorldImage(int64_t width, int64_t height, int64_t barWidth) {
    Settings settings(Bytes("HELLO WORLD"));
    settings->Width = width;
    settings->Height = height;
    settings->MinimumBarWidth = barWidth;
    return settings;
}

TEST(WriterQR, FitCanvas) {
    struct Case {
        const char* name;
        bool autoSize;
        int64_t width;
        int64_t height;
        int64_t barWidth;
        int status;
        int imageWidth;
        int imageHeight;
        int64_t moduleWidth;
    };
    // Version 1: 21 modules and quiet zones of 50.
    const std::vector<Case> cases = {
        {"too wide", false, 600, 600, 30, kStatusTooWide, 0, 0, 2},
        {"widened", true, 600, 600, 30, 0, 730, 730, 30},
        {"widened, tall enough", true, 600, 900, 30, 0, 730, 900, 30},
        {"too tall", false, 800, 600, 30, kStatusTooTall, 0, 0, 2},
        {"heightened", true, 800, 600, 30, 0, 800, 730, 30},
        {"fits", false, 730, 730, 30, 0, 730, 730, 30},
        {"image side above the DIB range", true, 600, 600, 4000, kStatusInvalidImage, 0, 0, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings = HelloWorldImage(c.width, c.height, c.barWidth);
        settings->AutoSize = c.autoSize;
        // Marker values that differ from any real result here, to tell an untouched field from a
        // written one.
        settings->RowsUsed = settings->ColumnsUsed = settings->SegmentsUsed = 9;
        BarcodeCanvasPortable canvas;
        WriterQR qr;
        EXPECT_EQ(qr.Write(*settings, &canvas), c.status);
        // The symbol size is reported on refusal too, so a caller can learn what room is needed.
        EXPECT_EQ(settings->SymbolWidth, 21 * c.barWidth + 100);
        EXPECT_EQ(settings->SymbolHeight, 21 * c.barWidth + 100);
        EXPECT_EQ(settings->ModuleWidth, c.moduleWidth);
        // The used fields are written only when drawing.
        const int64_t used = c.status == 0 ? 21 : 9;
        EXPECT_EQ(settings->RowsUsed, used);
        EXPECT_EQ(settings->ColumnsUsed, used);
        EXPECT_EQ(settings->SegmentsUsed, c.status == 0 ? 1 : 9);
        if (c.status == 0) {
            EXPECT_EQ(canvas.GetWidth(), c.imageWidth);
            EXPECT_EQ(canvas.GetHeight(), c.imageHeight);
        }
    }
}

// Each module is an m x m square from the origin; the rest of the image stays white.
TEST(WriterQR, DrawModules) {
    struct Case {
        const char* name;
        int64_t width;
        int64_t height;
        int64_t horizontal;
        int64_t vertical;
        int64_t barWidth;
        int x0;
        int y0;
    };
    // The origin is half the free room, rounded down: (600 - 63) / 2 gives 268, and (101 - 84) / 2
    // gives 8. Quiet zones don't shift it, so 60 and 10 still give 79 on both axes.
    const std::vector<Case> cases = {
        {"defaults", 600, 600, 50, 50, 3, 268, 268},
        {"odd room", 101, 90, 0, 0, 4, 8, 3},
        {"wide quiet zones", 200, 200, 60, 10, 2, 79, 79},
        {"negative quiet zones", 100, 100, -20, -30, 2, 29, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings = HelloWorldImage(c.width, c.height, c.barWidth);
        settings->HorizontalWhiteSpace = c.horizontal;
        settings->VerticalWhiteSpace = c.vertical;
        BarcodeCanvasPortable canvas;
        WriterQR qr;
        ASSERT_EQ(qr.Write(*settings, &canvas), 0);
        const DibBuffer dib = canvas.ExportImage();
        ASSERT_TRUE(dib);
        const Solvaren::Test::WrittenImage image = Solvaren::Test::CopyImage(*dib);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        const int m = static_cast<int>(c.barWidth);
        const QRModuleMatrix& modules = qr.Modules();
        int wrong = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                // Integer division rounds toward zero, so without the sign test the pixels just
                // left of or above the symbol would count as column or row 0.
                const int column = x - c.x0 < 0 ? -1 : (x - c.x0) / m;
                const int row = y - c.y0 < 0 ? -1 : (y - c.y0) / m;
                const bool inside = column >= 0 && row >= 0 && column < 21 && row < 21;
                const bool dark = inside && modules[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)];
                // Mismatches are counted and checked once, since a shifted symbol would otherwise
                // print a failure for thousands of pixels.
                wrong += image.IsInk(x, y) != dark ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The file written from the request, with the module counts the write reports.
struct WrittenFile {
    std::string path;
    int64_t rowsUsed = 0;
    int64_t columnsUsed = 0;
};

// Writes through the public entry; size -1 leaves the version to the writer. The name is part of
// the path, so a repeated name overwrites the earlier file and it has to be read before the next
// write.
WrittenFile WriteQRFile(const std::string& text, int64_t level, int64_t size, const std::string& name) {
    WriterParameters p = Solvaren::Test::Request(0x2000000, text);
    p.ErrorCorrectionLevel = level;
    p.Rows = p.Columns = size;
    WrittenFile file;
    file.path = Test::FixtureDir() + "/writer-qr-" + name + ".bmp";
    WriteResultBlock block{};
    // A fatal assertion can't be used in a function that returns a value, so a failed write is
    // noted and the caller goes on.
    EXPECT_EQ(WriteBarcodeToFile(&p, file.path.c_str(), &block), 0);
    file.rowsUsed = block.RowsUsed;
    file.columnsUsed = block.ColumnsUsed;
    return file;
}

std::string ZxingBytes(const std::string& path) {
    const std::vector<Test::ZxingSymbol> symbols = Test::ZxingRead(path, "QRCode");
    // With no symbol or several, the count becomes the result, so the caller's comparison fails
    // and shows it, as in "(0 symbols)".
    return symbols.size() == 1 ? symbols[0].bytes : "(" + std::to_string(symbols.size()) + " symbols)";
}

// Images at the defaults: the engine, zbarimg and the libzxing peer all read the bytes back.
TEST(WriterQR, ImagesReadBack) {
    struct Case {
        const char* name;
        std::string text;
        int64_t level;
    };
    const std::vector<Case> cases = {
        {"hello", "HELLO WORLD", 2},
        {"windows-1252", "\x92 test", -1},
        {"kanji", "\x8A\xBF\x8E\x9A", -1},
        {"nul-ff", std::string("A\0B\xFF", 4), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WrittenFile file = WriteQRFile(c.text, c.level, -1, c.name);
        EXPECT_EQ(file.rowsUsed, 21);
        EXPECT_EQ(file.columnsUsed, 21);
        const Solvaren::Test::Reading reading = Solvaren::Test::ReadFile(file.path, 0x2000000);
        // Comparing the whole list also demands that exactly one barcode is found.
        EXPECT_EQ(reading.lines, std::vector<std::string>{"QR Code\t" + c.text});
        // The binary setting keeps zbarimg from converting the bytes to another character set,
        // which would change values such as 0xFF.
        EXPECT_EQ(Solvaren::Test::ZbarRaw(file.path, {"-Sbinary"}), c.text);
        EXPECT_EQ(ZxingBytes(file.path), c.text);
    }
}

// Through the entry: texts at and above the most any symbol holds give 9104 and no image.
TEST(WriterQR, LongestTextsThroughTheEntry) {
    for (const std::size_t length : {std::size_t{7089}, std::size_t{7090}}) {
        // Digits and 0xFF bytes cover the densest and the least dense segments. Even 7,089 digits
        // are refused, because their 23,648 bits are not below the limit.
        for (const char fill : {'7', '\xFF'}) {
            SCOPED_TRACE(std::to_string(length) + " of " + std::to_string(static_cast<uint8_t>(fill)));
            const std::string text(length, fill);
            WriterParameters p = Solvaren::Test::Request(0x2000000, text);
            p.ErrorCorrectionLevel = 0;
            WriteResultBlock block{};
            PackedDib* dib = nullptr;
            EXPECT_EQ(WriteBarcode(&p, &dib, &block), kStatusDataTooLarge);
            EXPECT_EQ(dib, nullptr);
        }
    }
}

// Random bytes filling each version and level read back exactly in libzxing.
TEST(WriterQR, RandomBytesEveryVersionInZxing) {
    std::vector<int> versions{1, 7, 40};
    if (!Solvaren::Test::kSanitizerBuild) {
        versions.clear();
        for (int v = 1; v <= 40; ++v)
            versions.push_back(v);
    }
    // One generator runs through all versions and levels, so the shorter version list gives
    // version 7 other texts than the full list does.
    std::mt19937 random(4053);
    for (const int version : versions) {
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE("version " + std::to_string(version) + ", level " + std::to_string(level));
            std::string text;
            // Leaves four bytes for the segment header and rounding. At version 1, level 2, 104
            // bits give 13 - 4 = 9 bytes: 20 + 72 = 92 bits, rounded to 96, still below 104.
            for (int k = 0; k < QRDataCapacityBits(version, level) / 8 - 4; ++k)
                text += static_cast<char>(random());
            // Segments other than one byte run cost more: shorten until the version takes the text.
            for (;;) {
                int bits = 0;
                for (const QRSegment& segment :
                     QRSegmentText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size())))
                    bits += QREstimateSegmentBits(segment);
                const int needed = QRChooseVersion(bits, level); // 0: no version holds it
                if (needed != 0 && needed <= version)
                    break;
                text.pop_back();
            }
            // The side is fixed, so a text shortened enough for a smaller version is still written
            // at this one.
            const WrittenFile file = WriteQRFile(text, level, 17 + 4 * version, "sweep");
            EXPECT_EQ(file.rowsUsed, 17 + 4 * version);
            EXPECT_EQ(ZxingBytes(file.path), text);
        }
    }
}

}} // namespace
} // namespace Solvaren

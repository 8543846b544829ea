/*
 * Tests the reading flow from its decisions up to complete reads of generated symbols. The first
 * tests drive RunReadFlow with stub readers and images supplied by callbacks, so status mapping,
 * missing images and the choice of a grey pass can be checked without decoding anything. Later
 * tests render symbols with zint and send them through the public reading calls, whose result
 * block is turned into text or values before it is freed. These cover refused input, reads from
 * several threads compared with a single-threaded run, and symbols that need the grey or the
 * additional pass.
 */
#include "core/ReadFlow.h"

#include "core/BitmapView.h"
#include "core/ImageFactory.h"
#include "core/ReadingApi.h"
#include "core/Status.h"
#include "readers/linear/Reader1D.h"
#include "runtime/KestovaEntries.h"
#include "support/DibTools.h"
#include "support/GreyRender.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

// The pass depends on several conditions at once, and the rows vary them around the one accepted
// case: 1-bit input, the flag switched off, or a result count at the limit each refuse it. Type
// 0x800 alone refuses it too, while 0x1800, which adds 0x1000, gets it. The counts 99 and 100 sit
// on either side of the maximum in the default parameters.
TEST(ReadFlowGrayPass, IsDecidedByInputTypesAndCount) {
    struct Row {
        const char* name;
        bool grayInput;
        uint64_t types;
        bool asked;
        int64_t validResults;
        bool expected;
    };
    const std::vector<Row> rows = {
        {"a 1-bit input never gets it", false, 0, true, 0, false},
        {"8 bits, CODE128 only: none", true, 0x800, true, 0, false},
        {"8 bits, default set: one", true, 0, true, 0, true},
        {"8 bits, EAN13 among others: one", true, 0x1800, true, 0, true},
        {"8 bits, not asked for: none", true, 0, false, 0, false},
        {"8 bits, maximum already found: none", true, 0, true, 100, false},
        {"8 bits, one below the maximum: one", true, 0, true, 99, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReaderParameters parameters = DefaultReaderParameters;
        parameters.BarcodeTypes = row.types;
        parameters.GrayscaleReadingPass = row.asked;
        EXPECT_EQ(GrayPassWanted(parameters, row.grayInput, row.validResults), row.expected);
    }
}

// The engine's table with every reader answering the same status and counting its calls.
ReaderTable AnsweringTable(int status, int& calls) {
    ReaderTable table;
    for (const ReaderEntry& entry : DefaultReaderTable()) {
        // Name, type bits and gating are copied from the real table, so readers are selected under
        // the real conditions and only their work is replaced. The status is captured by value but
        // calls by reference, so the counter must outlive the table.
        table.push_back(
            {entry.name, entry.typeBits, entry.gated,
             [status, &calls](ReaderCall&, const ReaderSettings&, const tagBITMAP&, BarcodeResultList& results) {
                 ++calls;
                 // The result is added before the status is returned, even when that status is a
                 // failure. The failing rows can therefore show that the flow drops results a
                 // reader had already delivered.
                 auto result = std::make_unique<BarcodeResult>();
                 result->SetType(0x800);
                 result->SetPoints({1, 1}, {9, 1}, {9, 5}, {1, 5});
                 results.push_back(std::move(result));
                 return status;
             }});
    }
    return table;
}

ReadFlowInput BlankInput(bool grayInput) {
    ReadFlowInput input;
    input.bitonal = [] { return ImageFactory::CreateBlankBitonal(20, 40, false); };
    // The grey callback yields a null image, so a flow that goes on to a grey pass fails visibly
    // instead of passing unnoticed.
    input.gray = [] { return std::unique_ptr<ImageGray8Bpp>(); };
    input.grayInput = grayInput;
    return input;
}

TEST(ReadFlow, MapsReaderStatusesAndExportsNothingOnFailure) {
    struct Row {
        const char* name;
        int readerStatus;
        int expected;
    };
    const std::vector<Row> rows = {
        {"success exports", 0, 0},
        {"time limit passes through", kStatusTimeLimit, kStatusTimeLimit},
        {"out of memory passes through", kStatusOutOfMemory, kStatusOutOfMemory},
        {"an unlisted status becomes 9014", 9013, kStatusInternalError},
        {"a writer status becomes 9400", kStatusNotCompressible, kStatusWriterLimit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int calls = 0;
        ReaderParameters parameters = DefaultReaderParameters;
        // Under this single type just one of the stub readers is selected, which is why one call
        // and, on success, one result are expected.
        parameters.BarcodeTypes = 0x800;
        ReadResultArray out;
        EXPECT_EQ(RunReadFlow(parameters, BlankInput(false), AnsweringTable(row.readerStatus, calls), &out),
                  row.expected);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(out.count, row.expected == 0 ? 1 : 0);
    }
}

TEST(ReadFlow, MissingImagesGive9003) {
    int calls = 0;
    ReaderParameters parameters = DefaultReaderParameters;
    ReadResultArray out;
    ReadFlowInput noImage = BlankInput(false);
    noImage.bitonal = [] { return std::unique_ptr<ImageBitonal>(); };
    // The missing image is noticed before a reader runs, so the counter stays at 0 and can be used
    // again below without a reset.
    EXPECT_EQ(RunReadFlow(parameters, noImage, AnsweringTable(0, calls), &out), kStatusInvalidImage);
    EXPECT_EQ(calls, 0);

    // A grey pass whose image cannot be built fails the call after the first pass ran.
    parameters.GrayscaleReadingPass = true;
    // Here the first pass has already stored a result when the grey image turns out to be null.
    // The whole call fails, and that result is not handed out: one call, but a count of 0.
    EXPECT_EQ(RunReadFlow(parameters, BlankInput(true), AnsweringTable(0, calls), &out), kStatusInvalidImage);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out.count, 0);

    // CODE128 alone asks for no grey pass.
    calls = 0;
    parameters.BarcodeTypes = 0x800;
    EXPECT_EQ(RunReadFlow(parameters, BlankInput(true), AnsweringTable(0, calls), &out), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(out.count, 1);
}

TEST(ReadFlow, ZintImagesThroughTheReadingApi) {
    const auto dib = Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", "HELLO123"}, "flow_hello");
    const auto* packed = reinterpret_cast<const PackedDib*>(dib.data());
    ReadResultBlock block{};
    EXPECT_EQ(ReadBarcodesChecked(&DefaultReaderParameters, packed, dib.size(), &block), 0);
    EXPECT_EQ(block.resultCount, 1);
    FreeReadResults(&block);

    // One byte less than the complete DIB is enough for refusal, since the last pixel row would
    // then reach past the given length. The failure is also recorded as an entry in the block's
    // error list.
    EXPECT_EQ(ReadBarcodesChecked(&DefaultReaderParameters, packed, dib.size() - 1, &block), kStatusInvalidImage);
    EXPECT_EQ(block.errorCount, 1);

    // Shorter than a header: refused without reading past the bytes (asan).
    for (const size_t length : {size_t{0}, size_t{1}, size_t{10}, size_t{39}}) {
        SCOPED_TRACE(length);
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[length]); // exactly length bytes, never null
        // The last length, 39, is one byte short of the 40-byte info header. Copying into a buffer
        // of just that size puts the end of the allocation where the data ends, so a read of one
        // byte too many can be detected.
        std::copy(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(length), exact.get());
        EXPECT_EQ(ReadBarcodesChecked(&DefaultReaderParameters, reinterpret_cast<const PackedDib*>(exact.get()), length,
                                      &block),
                  kStatusInvalidImage);
    }

    ReaderParameters wide = DefaultReaderParameters;
    // Right may equal the image width but not exceed it. The two calls test both sides of that
    // limit: width + 1 is refused, width is accepted.
    wide.Right = packed->header.biWidth + 1;
    wide.Bottom = 1;
    EXPECT_EQ(ReadBarcodesChecked(&wide, packed, dib.size(), &block), kStatusAreaOutsideImage);
    wide.Right = packed->header.biWidth;
    EXPECT_EQ(ReadBarcodesChecked(&wide, packed, dib.size(), &block), 0);
    FreeReadResults(&block);
}

// Everything a call returns, as text, so that two calls can be compared.
std::string Describe(int status, const ReadResultBlock& block) {
    std::ostringstream text;
    text << "status " << status << " results " << block.resultCount << "\n";
    for (int64_t i = 0; i < block.resultCount; ++i) {
        const ReadResultRecord& r = block.results[i];
        // The value is built from its stored length, so bytes after an embedded NUL are compared
        // as well, and a null name is written as empty text. Points 1 and 3 stand for the
        // position, so a shifted result also changes the text.
        text << (r.name ? r.name : "") << " " << r.type << " "
             << std::string(reinterpret_cast<const char*>(r.value), static_cast<size_t>(r.valueLength)) << " "
             << r.confidence << " " << r.point1x << "," << r.point1y << " " << r.point3x << "," << r.point3y << "\n";
    }
    for (int64_t i = 0; i < block.errorCount; ++i) {
        text << block.errors[i].code << " " << block.errors[i].detail << "\n";
    }
    return text.str();
}

std::string ReadOnce(const std::vector<uint8_t>& dib, uint64_t types) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = types;
    ReadResultBlock block{};
    const int status = ReadBarcodes(&parameters, reinterpret_cast<const PackedDib*>(dib.data()), &block);
    // The text has to be made before FreeReadResults, because the records and the values they
    // point to belong to the block. The call takes no length, so the DIB passed in must be
    // complete.
    std::string text = Describe(status, block);
    FreeReadResults(&block);
    return text;
}

// Reader1D::Read on an 8-bit view (EAN-13, UPC-A and Code 128), described like ReadOnce: decoded results only.
std::string ReadGreyOnce(const tagBITMAP& view) {
    ReaderSettings settings;
    settings.TypeMask = 0x800 | 0x1000 | 0x4000;
    Reader1D reader(nullptr);
    BarcodeResultList out;
    const int status = reader.Read(settings, view, &out);
    std::ostringstream text;
    // The count belongs in the first line but is known only after the loop, so the result lines
    // are gathered separately. The first line has the same form as in Describe, which lets the
    // caller search both kinds of text for the same words.
    std::ostringstream lines;
    int decoded = 0;
    for (const auto& r : out) {
        if (r->GetValueLength() <= 0) {
            continue;
        }
        ++decoded;
        lines << r->GetName() << " " << r->GetType() << " " << Solvaren::Test::ResultValue(*r) << " "
              << r->GetConfidence() << " " << r->GetPoint1().x << "," << r->GetPoint1().y << " " << r->GetPoint3().x
              << "," << r->GetPoint3().y << "\n";
    }
    text << "status " << status << " results " << decoded << "\n" << lines.str();
    return text.str();
}

TEST(ReadFlow, EightThreadsMatchOneThread) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        uint64_t types = 0; // 0: the default set
        int bits = 1;       // 8 or 24: the zint image at that depth, binarised by the module on every read
    };
    // The postal readers draw blob, cluster and pair ids from counters shared by every thread.
    constexpr uint64_t kPostal = 0x29c100000;
    constexpr uint64_t kQRCode = 0x2000000;
    constexpr uint64_t kDataMatrix = 0x400000;
    constexpr uint64_t kAztec = 0x20000000;
    const std::vector<Row> rows = {
        {"threads_code128", {"-b", "20", "--quietzones", "-d", "THREAD0"}},
        {"threads_code39", {"-b", "8", "--quietzones", "-d", "CODE39-1"}},
        {"threads_ean13", {"-b", "13", "--quietzones", "-d", "5901234123457"}},
        {"threads_qr", {"-b", "58", "--quietzones", "--scale=4", "-d", "QR-three"}, kQRCode},
        {"threads_datamatrix", {"-b", "71", "--quietzones", "-d", "DataMatrix4"}},
        {"threads_datamatrix_typed", {"-b", "71", "--quietzones", "--scale=4", "-d", "DM-typed"}, kDataMatrix},
        {"threads_datamatrix_rect",
         {"-b", "71", "--quietzones", "--scale=4", "--vers=27", "-d", "DM-rect"},
         kDataMatrix},
        {"threads_datamatrix_8bit", {"-b", "71", "--quietzones", "--scale=4", "-d", "DM-grey"}, kDataMatrix, 8},
        {"threads_pdf417", {"-b", "55", "--quietzones", "-d", "PDF417-five"}},
        {"threads_code128_scaled", {"-b", "20", "--quietzones", "--scale=2", "-d", "scaled6"}},
        {"threads_aztec", {"-b", "92", "--quietzones", "-d", "Aztec7"}},
        {"threads_aztec_typed", {"-b", "92", "--whitesp=2", "--vwhitesp=2", "--scale=2", "-d", "Aztec7"}, kAztec},
        {"threads_rm4scc", {"-b", "70", "--scale=2", "-d", "THREAD8"}, kPostal},
        {"threads_imail", {"-b", "85", "--scale=2", "--rotate=90", "-d", "01234567094987654321"}, kPostal},
        {"threads_planet", {"-b", "82", "--scale=2", "-d", "12345678901"}, kPostal},
        {"threads_code128_8bit", {"-b", "20", "--quietzones", "-d", "EIGHT-8"}, 0, 8},
        {"threads_code128_24bit", {"-b", "20", "--quietzones", "-d", "RGB-24"}, 0, 24},
        {"threads_imail_8bit", {"-b", "85", "--scale=2", "-d", "01234567094987654321"}, kPostal, 8},
        {"threads_ean13_24bit", {"-b", "13", "--quietzones", "-d", "5901234123457"}, 0, 24},
    };
    // 8-bit views go through the linear reader's grey-level locator.
    const std::vector<Row> greyRows = {
        {"threads_grey_ean13", {"-b", "13", "-d", "590123412345"}},
        {"threads_grey_code128", {"-b", "20", "-d", "Grey-128 test"}},
        {"threads_grey_code128_lying", {"-b", "20", "--rotate=90", "-d", "1234567890"}},
    };
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::string> names;
    std::vector<std::function<std::string()>> reads;
    for (const Row& row : rows) {
        images.push_back(Solvaren::Test::ZintDib(row.args, row.name));
        // The depth is changed after rendering, so these rows carry the same kind of symbol as the
        // 1-bit ones but take the path that first has to binarise the image.
        if (row.bits != 1) {
            images.back() = Solvaren::Test::DibAtDepth(images.back(), row.bits);
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        names.push_back(rows[i].name);
        // Only i is copied into the closure; images and rows are held by reference. Both vectors
        // must stay alive and unchanged until the last thread has been joined.
        reads.push_back([&images, &rows, i] { return ReadOnce(images[i], rows[i].types); });
    }
    std::vector<Solvaren::Test::GreyImage> greyImages;
    for (const Row& row : greyRows) {
        Solvaren::Test::GreyRenderOptions options;
        options.moduleSize = 3;
        options.sigma = 1.2;
        greyImages.push_back(Solvaren::Test::RenderGreyZint(row.args, row.name, options));
    }
    std::vector<tagBITMAP> greyViews;
    for (Solvaren::Test::GreyImage& image : greyImages) {
        // A tagBITMAP holds a bare pixel pointer and does not keep its image alive. The views are
        // therefore taken in a second loop, when greyImages has reached its final size and no
        // longer moves its elements.
        greyViews.push_back(image.View());
    }
    for (size_t i = 0; i < greyRows.size(); ++i) {
        names.push_back(greyRows[i].name);
        reads.push_back([&greyViews, i] { return ReadGreyOnce(greyViews[i]); });
    }
    std::vector<std::string> expected;
    for (size_t i = 0; i < reads.size(); ++i) {
        // This run on the main thread, before another thread exists, sets the reference that the
        // parallel reads are compared with.
        expected.push_back(reads[i]());
        // Rows with explicit types, another depth or a grey view must yield exactly one result;
        // otherwise two equally empty answers would count as agreement. The newline in the search
        // text keeps a count such as 10 from matching. The remaining rows are only compared with
        // their own reference.
        if (i >= rows.size() || rows[i].types != 0 || rows[i].bits != 1) {
            EXPECT_NE(expected.back().find("results 1\n"), std::string::npos) << expected.back();
        }
    }
    // Each thread reads a different image in each round, so every image is read by several threads at once.
    std::vector<std::string> mismatch(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 8; ++t) {
        // The loop variable t changes while threads are starting, so it is copied; everything else
        // is shared by reference. A thread stops after its first mismatch, which keeps that
        // message from being overwritten.
        threads.emplace_back([&, t] {
            for (size_t round = 0; round < 10 && mismatch[t].empty(); ++round) {
                // Thread t begins at read t and moves on by one each round: thread 3 runs reads 3,
                // 4, 5 and so on. Within the same round the eight indices differ, and neighbouring
                // threads come to the same read one round apart.
                const size_t index = (t + round) % reads.size();
                const std::string seen = reads[index]();
                if (seen != expected[index]) {
                    mismatch[t] = names[index] + ":\n" + seen + "expected:\n" + expected[index];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (size_t t = 0; t < 8; ++t) {
        EXPECT_EQ(mismatch[t], "") << "thread " << t;
    }
}

// What one reading of an 8-bit grey render finds: the value and confidence of each result.
std::vector<std::string> ReadGreyRender(const Solvaren::Test::GreyImage& image, uint64_t types, bool greyPass,
                                        int ink = 1) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = types;
    parameters.GrayscaleReadingPass = greyPass;
    parameters.InkColor = ink;
    // Reading from a copy leaves the caller's render unchanged, so the same image can be read
    // again with other settings.
    std::vector<uint8_t> pixels = image.pixels;
    ReadResultBlock block{};
    const int status = ReadBarcodesFromPixels(&parameters, image.height, image.width, image.stride, 8, pixels.data(), 0,
                                              nullptr, &block);
    std::vector<std::string> found;
    if (status != 0) {
        // A failed call becomes an entry in the list, so its status shows up in the printed output
        // of the assertion instead of looking like an image without symbols.
        found.push_back("status " + std::to_string(status));
    }
    for (int64_t i = 0; i < block.resultCount; ++i) {
        const ReadResultRecord& r = block.results[i];
        std::string value(reinterpret_cast<const char*>(r.value), static_cast<size_t>(r.valueLength));
        if (!value.empty() && value.back() == '\0') {
            value.pop_back(); // the counted final NUL
        }
        found.push_back(value + " " + std::to_string(r.confidence));
    }
    FreeReadResults(&block);
    return found;
}

bool Holds(const std::vector<std::string>& found, const std::string& value) {
    // Entries have the form value, space, confidence. Requiring the space after the value rejects
    // longer values that merely begin alike: 1234567890 does not match an entry for 12345678901,
    // whatever the confidence.
    return std::any_of(found.begin(), found.end(),
                       [&](const std::string& line) { return line.rfind(value + " ", 0) == 0; });
}

TEST(ReadFlowEndToEnd, GreyRendersReadWithTheGreyPass) {
    struct Row {
        const char* name;
        std::vector<std::string> zint;
        uint64_t types;
        std::string value;
        int moduleSize;
        double sigma;
    };
    // The EAN-13 rows give zint twelve digits and expect thirteen, because the check digit is
    // added on encoding: 590123412345 has the weighted sum 17 + 3 * 22 = 83, so a 7 follows.
    const Row rows[] = {
        {"ean13 sigma 0.8", {"-b", "13", "-d", "590123412345"}, 0x1000, "5901234123457", 3, 0.8},
        {"ean13 sigma 1.4", {"-b", "13", "-d", "400638133393"}, 0x1000, "4006381333931", 3, 1.4},
        {"ean13 sigma 2.0", {"-b", "13", "-d", "978020137962"}, 0x1000, "9780201379624", 4, 2.0},
        {"code128 sigma 0.8", {"-b", "20", "-d", "Grey-128 test"}, 0x800, "Grey-128 test", 3, 0.8},
        {"code128 sigma 1.4", {"-b", "20", "-d", "1234567890"}, 0x800, "1234567890", 3, 1.4},
        {"code128 sigma 2.0", {"-b", "20", "-d", "BLUR-20"}, 0x800, "BLUR-20", 4, 2.0},
    };
    int onlyWithTheGreyPass = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Solvaren::Test::GreyRenderOptions options;
        options.moduleSize = row.moduleSize;
        options.sigma = row.sigma;
        const Solvaren::Test::GreyImage image =
            Solvaren::Test::RenderGreyZint(row.zint, std::string("e2e_grey_") + row.name, options);
        const std::vector<std::string> with = ReadGreyRender(image, row.types, true);
        EXPECT_TRUE(Holds(with, row.value)) << ::testing::PrintToString(with);
        const std::vector<std::string> without = ReadGreyRender(image, row.types, false);
        if (!Holds(without, row.value)) {
            ++onlyWithTheGreyPass;
            // A value found only with the grey pass must appear with confidence 50 and exactly
            // once, so a duplicate entry from that pass would fail here.
            EXPECT_EQ(std::count(with.begin(), with.end(), row.value + " 50"), 1) << ::testing::PrintToString(with);
        }
        // White on black reads with ink colour 2.
        const std::vector<std::string> twin = ReadGreyRender(image.Twin(), row.types, true, 2);
        EXPECT_TRUE(Holds(twin, row.value)) << ::testing::PrintToString(twin);
    }
    // If each row could be read without the grey pass, the checks above would say nothing about
    // it, so at least one row has to depend on it.
    EXPECT_GE(onlyWithTheGreyPass, 1);
}

// A 1-bit zint DIB's pixels in top-down order: true where the pixel is the darker palette colour.
struct DarkGrid {
    int width = 0;
    int height = 0;
    std::vector<bool> dark;
    bool At(int x, int y) const { return dark[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// Where pixel (x, y), counted from the top, lies in a 1-bit DIB whose rows start at pixelStart.
size_t OneBitPixelOffset(size_t pixelStart, int width, int height, int x, int y, bool bottomUp) {
    // Rows are padded to whole 32-bit words: a width of 33 takes 8 bytes. In a bottom-up image of
    // height 10 the top row is stored last, as row 9, so pixel (9, 0) lies 9 * 8 + 1 = 73 bytes
    // after pixelStart. The caller picks the bit within that byte, the highest bit being the
    // leftmost pixel.
    const size_t stride = static_cast<size_t>((width + 31) / 32) * 4;
    const size_t row = static_cast<size_t>(bottomUp ? height - 1 - y : y);
    return pixelStart + row * stride + static_cast<size_t>(x / 8);
}

TEST(ReadFlowEndToEnd, GappedBarsReadOnlyWithTheAdditionalPass) {
    // The zoom module stays loaded for reuse; unload it when done so that no module outlives the test.
    struct UnloadModules {
        // A destructor also runs when a failed ASSERT leaves the test early, which a call at the
        // end of the body would not.
        ~UnloadModules() { KestovaTerminate(); }
    } unloadModules;
    std::vector<uint8_t> dib =
        Solvaren::Test::ZintDib({"-b", "20", "--scale=4", "--quietzones", "-d", "GAPS-128"}, "e2e_additional_gaps");
    const DibInfoHeader header = Solvaren::Test::HeaderOf(dib);
    ASSERT_EQ(header.biBitCount, 1);
    const int width = header.biWidth;
    const bool bottomUp = header.biHeight > 0;
    const int height = bottomUp ? header.biHeight : -header.biHeight;
    ASSERT_EQ(header.biSize, 40u);
    // The palette follows the 40-byte header with four bytes per colour. A biClrUsed of 0 means
    // the full palette, two colours at this depth, so the pixels then start at byte 48. The check
    // on biSize above is what makes the fixed 40 valid.
    const size_t pixelStart = 40 + 4 * static_cast<size_t>(header.biClrUsed != 0 ? header.biClrUsed : 2);
    // The pixel chosen here is the right end of the row stored last, which is the top row of a
    // bottom-up image. If its byte lies inside the buffer, the writes in the loop below stay
    // inside too.
    ASSERT_GE(dib.size(),
              OneBitPixelOffset(pixelStart, width, height, width - 1, bottomUp ? 0 : height - 1, bottomUp) + 1);
    const auto luminance = [&](int index) {
        const size_t entry = 40 + static_cast<size_t>(index) * 4;
        return dib[entry] + dib[entry + 1] + dib[entry + 2];
    };
    // Either palette entry may be the dark one, so the sums of their three colour bytes decide
    // which bit value means ink.
    const int darkBit = luminance(0) < luminance(1) ? 0 : 1;

    // One-pixel background gaps in every other pixel column: every bar becomes a comb of one-pixel lines.
    DarkGrid bars{width, height, std::vector<bool>(static_cast<size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t& byte = dib[OneBitPixelOffset(pixelStart, width, height, x, y, bottomUp)];
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
            const bool dark = ((byte & mask) != 0) == (darkBit == 1);
            // The grid records the pixel before the gap is cut, so it keeps the solid bars and can
            // serve later as the measure for the reported corners.
            bars.dark[static_cast<size_t>(y) * width + x] = dark;
            // Only dark pixels in odd columns change: a bar over columns 40 to 47 keeps 40, 42, 44
            // and 46. The bit is cleared or set depending on which value stands for ink.
            if (dark && x % 2 == 1) {
                byte = static_cast<uint8_t>(darkBit == 1 ? byte & ~mask : byte | mask);
            }
        }
    }
    // The symbol's bars in the full-size image: the top row's dark extent, down as far as the start bar reaches.
    int top = 0;
    while (top < height &&
           std::none_of(bars.dark.begin() + static_cast<std::ptrdiff_t>(top) * width,
                        bars.dark.begin() + static_cast<std::ptrdiff_t>(top + 1) * width, [](bool d) { return d; })) {
        ++top;
    }
    // The two searches along this row have no bounds of their own and end only because the row
    // holds a dark pixel. Without this check a blank image would send them past the grid.
    ASSERT_LT(top, height);
    int left = 0;
    while (!bars.At(left, top)) {
        ++left;
    }
    int right = width - 1;
    while (!bars.At(right, top)) {
        --right;
    }
    int bottom = top;
    // Follows the column of the leftmost bar and stops at its first light pixel, so anything drawn
    // further down does not count towards the height of the bars.
    while (bottom + 1 < height && bars.At(left, bottom + 1)) {
        ++bottom;
    }
    // Written after the gaps are cut and before the reads, so the file shows the image the reader
    // receives even if an assertion below fails.
    Solvaren::Test::WriteFileBytes(Solvaren::Test::FixtureDir() + "/e2e_additional_gaps_combed.bmp",
                                   Solvaren::Test::BmpFileOf(dib));

    struct Found {
        std::vector<std::string> values;
        std::vector<std::vector<IntPoint>> corners;
    };
    // Both reads use the same bytes and differ only in the additional pass, so a difference
    // between them comes from that flag. A failure status goes into values without a matching
    // entry in corners, so the two lists line up only after a successful call.
    const auto read = [&](bool additional) {
        ReaderParameters parameters = DefaultReaderParameters;
        parameters.BarcodeTypes = 0x800;
        parameters.AdditionalReadingPass = additional;
        ReadResultBlock block{};
        const int status =
            ReadBarcodesChecked(&parameters, reinterpret_cast<const PackedDib*>(dib.data()), dib.size(), &block);
        Found found;
        if (status != 0) {
            found.values.push_back("status " + std::to_string(status));
        }
        for (int64_t i = 0; i < block.resultCount; ++i) {
            const ReadResultRecord& r = block.results[i];
            std::string value(reinterpret_cast<const char*>(r.value), static_cast<size_t>(r.valueLength));
            if (!value.empty() && value.back() == '\0') {
                value.pop_back();
            }
            found.values.push_back(value);
            found.corners.push_back({{static_cast<int>(r.point1x), static_cast<int>(r.point1y)},
                                     {static_cast<int>(r.point2x), static_cast<int>(r.point2y)},
                                     {static_cast<int>(r.point3x), static_cast<int>(r.point3y)},
                                     {static_cast<int>(r.point4x), static_cast<int>(r.point4y)}});
        }
        FreeReadResults(&block);
        return found;
    };

    const Found without = read(false);
    EXPECT_EQ(std::count(without.values.begin(), without.values.end(), "GAPS-128"), 0)
        << ::testing::PrintToString(without.values);

    const Found with = read(true);
    // This has to be an ASSERT: exactly one entry, equal to the expected value, also means that
    // corners[0] exists for the lines below.
    ASSERT_EQ(with.values, std::vector<std::string>{"GAPS-128"});
    // Found at half size, reported in the full-size image: the corners lie around the bars, spanning most of
    // their width (undoubled corners would span half of it and sit in the upper half).
    const std::vector<IntPoint>& corners = with.corners[0];
    std::string cornerText;
    for (const IntPoint& corner : corners) {
        cornerText += "(" + std::to_string(corner.x) + ", " + std::to_string(corner.y) + ") ";
    }
    SCOPED_TRACE(cornerText);
    const int slack = 8;
    int minX = corners[0].x;
    int maxX = corners[0].x;
    int64_t sumY = 0;
    for (const IntPoint& corner : corners) {
        EXPECT_GE(corner.x, left - slack);
        EXPECT_LE(corner.x, right + slack);
        EXPECT_GE(corner.y, top - slack);
        EXPECT_LE(corner.y, bottom + slack);
        // Extremes and the sum of y do not depend on which corner comes first or on the direction
        // they run in, so the checks hold for any reading orientation.
        minX = std::min(minX, corner.x);
        maxX = std::max(maxX, corner.x);
        sumY += corner.y;
    }
    // For bars from 80 to 480 the corners must span at least 300 pixels; coordinates left at half
    // size would span about 200.
    EXPECT_GE(maxX - minX, (right - left) * 3 / 4) << "bars " << left << ".." << right;
    // The mean y may differ from the middle of the bars by a quarter of their height: for rows 20
    // to 220 it must lie between 70 and 170, while half-size coordinates would average about 60.
    EXPECT_NEAR(static_cast<double>(sumY) / 4, (top + bottom) / 2.0, (bottom - top) / 4.0)
        << "bars " << top << ".." << bottom;
}

}} // namespace
} // namespace Solvaren

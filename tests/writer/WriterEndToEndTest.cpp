/*
 * Drives the barcode writer from request parameters to finished images and judges the result from
 * outside. Some tests write symbols to files and compare what zbarimg and the engine's reader give
 * back. Others draw past the image edges or pass extreme sizes, odd bytes and very long texts, and
 * the last compares images made by concurrent threads with those made by one. The extreme cases
 * share one table of types and one check that status, DIB and error count agree. Stray writes
 * while drawing show up under the sanitizers, not in the compared values.
 */
#include "WriterTesting.h"
#include "core/Dib.h"
#include "core/ReadingApi.h"
#include "core/Status.h"
#include "support/SanitizerBuild.h"
#include "support/WriterTypes.h"
#include "support/ZintRunner.h"
#include "writer/WriterApi.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::ReadFile;
using Solvaren::Test::Reading;
using Solvaren::Test::Request;
using Solvaren::Test::Write;
using Solvaren::Test::WriteFile;
using Solvaren::Test::WrittenImage;

// Written at the defaults, read back by zbarimg and by the engine.
TEST(WriterRoundTrip, LinearTypesAtTheDefaults) {
    // Two expected readings are kept because the readers report the same symbol differently. The
    // UPC-A text 01234567890 comes back from zbarimg as 13 digits, 0012345678905, and from the
    // engine as 12, 012345678905; both end in the check digit 5. Codabar keeps its start and stop
    // letters in zbarimg, A1234B, while the engine gives 1234.
    struct Row {
        const char* name;
        uint64_t type;
        std::string text;
        std::string zbar; // empty: zbarimg does not read the symbology
        std::string engine;
    };
    // The input carries no check digit for the EAN and UPC types. For 590123412345 the digits
    // weighted 1 and 3 sum to 17 + 66 = 83, so 7 is added to reach 90. UPC-E is read back
    // expanded: 123456 ends in 6 and becomes 12345 followed by 00006, which with the leading 0 and
    // the check digit 5 makes 012345000065.
    const Row rows[] = {
        {"CODE128", 0x800, "HELLO-123", "HELLO-123", "Code 128\tHELLO-123"},
        {"EAN128", 0x40000, "0109501101530003", "0109501101530003", "EAN 128\t0109501101530003"},
        {"EAN13", 0x1000, "590123412345", "5901234123457", "EAN 13\t5901234123457"},
        {"EAN8", 0x2000, "5901234", "59012344", "EAN 8\t59012344"},
        {"UPCA", 0x4000, "01234567890", "0012345678905", "UPC Version A Code\t012345678905"},
        {"UPCE", 0x8000, "123456", "0012345000065", "UPC Version E Code\t012345000065"},
        {"CODE39", 0x100, "CODE 39", "CODE 39", "Code 39\tCODE 39"},
        {"CODE93", 0x400, "CODE93", "CODE93", "Code 93\tCODE93"},
        {"INTERLEAVED2OF5", 0x2, "123456", "123456", "Code 2/5 Interleaved\t123456"},
        {"CODABAR", 0x200, "A1234B", "A1234B", "Codabar 2 / ABC-Codabar\t1234"},
        {"INDUSTRY2OF5", 0x1, "1234567", "", "Code 2/5 Industry\t1234567"},
        {"CODE39EXTENDED", 0x800000, "Code 39", "", "Code 39 Extended\tCode 39"},
        {"CODE93EXTENDED", 0x1000000, "Code 93", "", "Code 93 Extended\tCode 93"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = WriteFile(Request(row.type, row.text), row.name);
        if (!row.zbar.empty()) {
            EXPECT_EQ(Solvaren::Test::ZbarRaw(path, {"-q"}), row.zbar);
        }
        // Comparing the whole list, not just its first entry, also catches a symbol that is
        // reported twice.
        const Reading reading = ReadFile(path, row.type);
        EXPECT_EQ(reading.status, 0);
        EXPECT_EQ(reading.lines, std::vector<std::string>{row.engine});
    }
}

// Patch codes read at bar width 8 with quiet zones of 100.
TEST(WriterRoundTrip, PatchCodes) {
    const char* values[] = {"1100", "1001", "1010", "0110", "0011", "0101"};
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        // The text is the patch number as one digit, and values[n - 1] is what the engine reports
        // for it: "1" reads as 1100 and "6" as 0101.
        const std::string text(1, static_cast<char>('0' + n));
        WriterParameters p = Request(0x80000, text);
        p.MinimumBarWidth = 8;
        p.HorizontalWhiteSpace = 100;
        p.VerticalWhiteSpace = 100;
        const std::string path = WriteFile(p, "patch" + text);
        const Reading reading = ReadFile(path, 0x80000);
        EXPECT_EQ(reading.lines, std::vector<std::string>{std::string("Patchcode\t") + values[n - 1]});
    }
}

// Text and bars drawn across the image edges stay inside it (checked by the sanitizers).
TEST(WriterFaults, DrawingAcrossTheEdges) {
    struct Row {
        const char* name;
        std::string text;
        int64_t horizontalWhiteSpace;
        int expectedHeight;
    };
    // Height 1 and no vertical quiet zone: 16 + 100 rows, while glyphs reach 5 (digits) or 10 (descenders)
    // rows further down.
    const Row rows[] = {
        {"capitals and digits", "HELLO-123", 50, 116},
        {"descenders", "gpy", 50, 116},
        {"negative quiet zone", "HELLO-123", -100, 116},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriterParameters p = Request(0x800, row.text);
        p.Height = 1;
        p.VerticalWhiteSpace = 0;
        p.HorizontalWhiteSpace = row.horizontalWhiteSpace;
        const WrittenImage image = Write(p);
        ASSERT_EQ(image.status, 0);
        EXPECT_EQ(image.height, row.expectedHeight);
    }
    // An offset of 1,000 either way takes the caption far from the bars. That is not an error for
    // the caller: the write still has to end with status 0.
    WriterParameters offset = Request(0x1000, "590123412345");
    offset.TextOffset = 1000;
    EXPECT_EQ(Write(offset).status, 0);
    offset.TextOffset = -1000;
    EXPECT_EQ(Write(offset).status, 0);
}

// Every case ends with a listed status; status 0 only with a DIB the engine's check accepts.
void ExpectSound(const WriterParameters& parameters) {
    // 9105 and 9107 are absent because the callers here leave the error correction level and the
    // Macro fields alone.
    static const std::set<int> listed = {0, 9001, 9003, 9005, 9007, 9008, 9009, 9101, 9102, 9104, 9400};
    WriteResultBlock block{};
    // Starts null so that the failure branch below can tell that no image was handed out.
    PackedDib* dib = nullptr;
    const int status = WriteBarcode(&parameters, &dib, &block);
    EXPECT_TRUE(listed.count(status) == 1) << status;
    if (status == 0) {
        // A failed ASSERT leaves this function before the null pointer is dereferenced; the
        // caller's loop still goes on to its next case.
        ASSERT_NE(dib, nullptr);
        DibLayout layout;
        EXPECT_EQ(DibCheck(dib->header, std::nullopt, &layout), 0);
        // A negative height marks a top-down DIB, whose first row in memory is the top row of the
        // image.
        EXPECT_LT(dib->header.biHeight, 0);
        // The caller owns the DIB, and the loops below make a great many of them.
        FreeDib(&dib);
    } else {
        EXPECT_EQ(dib, nullptr);
        EXPECT_EQ(block.ErrorCount, 1);
    }
}

// Every writable type, a type without a writer and an unknown one, with a text each can take.
using TypeText = Solvaren::Test::WriterTypeText;
// A lambda called in place joins the linear types and the rest, so the finished table can be
// const. The thread test pairs it by index with its expected images. The unknown type has just bit
// 63 set, the highest a uint64_t holds.
const std::vector<TypeText> kTypes = [] {
    std::vector<TypeText> all(std::begin(Solvaren::Test::kLinearWriterTypes),
                              std::end(Solvaren::Test::kLinearWriterTypes));
    all.insert(all.end(), {
                              {"PDF417", 0x200000, "PDF"},
                              {"DATAMATRIX", 0x400000, "DM"},
                              {"QRCODE", 0x2000000, "QR"},
                              {"CODE32 (no writer)", 0x80, "12345678"},
                              {"unknown", 0x8000000000000000u, "1"},
                          });
    return all;
}();

TEST(WriterHostile, SizesAndOffsets) {
    // 2^62 fits an int64_t but its double does not, so adding two such quiet zones overflows.
    // Twice -2^62 is exactly the smallest int64_t, and anything further down overflows too.
    constexpr int64_t kHuge = int64_t{1} << 62;
    struct Change {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing; kHuge is
        // constexpr, so its value can be used without a capture.
        void (*apply)(WriterParameters&);
    };
    // 65536 is one above the largest image side, and 2^31 is one above the largest int, so it
    // would turn negative if cut to 32 bits. The last two entries mix huge bars with negative
    // quiet zones, where sums partly cancel: 2^62 - 2 x 2^62 = -2^62. A check of the total alone
    // would not show how large its parts are.
    const Change changes[] = {
        {"width 65536", [](WriterParameters& p) { p.Width = 65536; }},
        {"height 65536", [](WriterParameters& p) { p.Height = 65536; }},
        {"width 2^31", [](WriterParameters& p) { p.Width = int64_t{1} << 31; }},
        {"height 2^31", [](WriterParameters& p) { p.Height = int64_t{1} << 31; }},
        {"width 2^62", [](WriterParameters& p) { p.Width = kHuge; }},
        {"height 2^62", [](WriterParameters& p) { p.Height = kHuge; }},
        {"bar width 2^62", [](WriterParameters& p) { p.MinimumBarWidth = kHuge; }},
        {"bar width -2^62", [](WriterParameters& p) { p.MinimumBarWidth = -kHuge; }},
        {"bar height 2^62", [](WriterParameters& p) { p.MinimumBarHeight = kHuge; }},
        {"bar height -2^62", [](WriterParameters& p) { p.MinimumBarHeight = -kHuge; }},
        {"quiet zone 2^62", [](WriterParameters& p) { p.HorizontalWhiteSpace = kHuge; }},
        {"quiet zone -2^62", [](WriterParameters& p) { p.HorizontalWhiteSpace = -kHuge; }},
        {"vertical quiet zone 2^62", [](WriterParameters& p) { p.VerticalWhiteSpace = kHuge; }},
        {"vertical quiet zone -2^62", [](WriterParameters& p) { p.VerticalWhiteSpace = -kHuge; }},
        {"text gap 2^62", [](WriterParameters& p) { p.HorizontalTextGap = kHuge; }},
        {"text gap -2^62", [](WriterParameters& p) { p.HorizontalTextGap = -kHuge; }},
        {"vertical text gap 2^62", [](WriterParameters& p) { p.VerticalTextGap = kHuge; }},
        {"vertical text gap -2^62", [](WriterParameters& p) { p.VerticalTextGap = -kHuge; }},
        {"text offset 2^62", [](WriterParameters& p) { p.TextOffset = kHuge; }},
        {"text offset -2^62", [](WriterParameters& p) { p.TextOffset = -kHuge; }},
        {"notch 2^62", [](WriterParameters& p) { p.TextNotchPercent = kHuge; }},
        {"notch -2^62", [](WriterParameters& p) { p.TextNotchPercent = -kHuge; }},
        {"ShowText -1", [](WriterParameters& p) { p.ShowText = -1; }},
        {"ShowText 7", [](WriterParameters& p) { p.ShowText = 7; }},
        {"everything huge",
         [](WriterParameters& p) {
             p.MinimumBarHeight = kHuge;
             p.HorizontalWhiteSpace = -kHuge;
             p.VerticalWhiteSpace = -kHuge;
             p.MinimumBarWidth = kHuge;
         }},
        {"negative zones and huge bars",
         [](WriterParameters& p) {
             p.MinimumBarHeight = kHuge;
             p.VerticalWhiteSpace = -kHuge;
             p.HorizontalWhiteSpace = -kHuge;
         }},
    };
    for (const TypeText& type : kTypes) {
        for (const Change& change : changes) {
            for (const bool autoSize : {true, false}) {
                SCOPED_TRACE(std::string(type.name) + ", " + change.name + (autoSize ? "" : ", no AutoSize"));
                // A fresh request for each case keeps the changes from piling up. AutoSize can be
                // set first because no change touches it.
                WriterParameters p = Request(type.type, type.text);
                p.AutoSize = autoSize;
                change.apply(p);
                ExpectSound(p);
            }
        }
    }
}

TEST(WriterHostile, EverySingleByte) {
    for (const TypeText& type : kTypes) {
        SCOPED_TRACE(type.name);
        // The sanitizer build takes every eleventh byte; the plain one all of them.
        const int step = Solvaren::Test::kSanitizerBuild ? 11 : 1;
        // Steps of 11 run from 0 to 253, which makes 24 values for each type.
        for (int byte = 0; byte < 256; byte += step) {
            SCOPED_TRACE(byte);
            // The count constructor makes a text of length 1 even for byte 0, which is a different
            // case from the empty text.
            const std::string text(1, static_cast<char>(byte));
            ExpectSound(Request(type.type, text));
        }
    }
}

TEST(WriterHostile, AMillionBytes) {
    for (const TypeText& type : kTypes) {
        SCOPED_TRACE(type.name);
        // Digits are valid for most types and take the longest way; the sanitizer build stops there.
        const std::string fills = Solvaren::Test::kSanitizerBuild ? "1" : "1A\xFF";
        // The plain build adds a letter, which digit-only symbologies cannot hold, and a byte
        // outside ASCII.
        for (const char fill : fills) {
            const std::string text(1000000, fill);
            ExpectSound(Request(type.type, text));
        }
    }
}

// Eight threads writing at once make the images one thread makes: each font has its own FreeType library.
TEST(WriterThreads, EightThreadsGiveTheSingleThreadImages) {
    // Filled before the first thread starts and only read afterwards, so the threads can share it
    // without a lock.
    std::vector<std::vector<uint8_t>> expected;
    for (const TypeText& type : kTypes) {
        expected.push_back(Write(Request(type.type, type.text)).dib);
    }
    // One counter for each thread: no two threads write the same element, and the comparison waits
    // until all have been joined.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the thread is already running.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t i = 0; i < std::size(kTypes); ++i) {
                    if (Write(Request(kTypes[i].type, kTypes[i].text)).dib != expected[i]) {
                        ++mismatches[t];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}} // namespace

/*
 * Pins down how binarising and zooming drive an imaging module through its parameter block, and
 * what callers get back when a request fails. Most tests construct a recording runtime, which
 * answers in the module's place and keeps the events and a copy of each block for inspection by
 * offset. A successful run attaches, makes requests 1, 2 and 4 and detaches; a failed request 1
 * goes straight to detach, while a failed request 2 is still followed by request 4. The closing
 * tests use the imaging runtime itself and count its thread records and loaded instances.
 */
#include "core/ZoomBinarizeRequest.h"

#include "core/ImageBitonal.h"
#include "core/ImageFactory.h"
#include "core/ImageGray8Bpp.h"
#include "core/ReadingApi.h"
#include "core/Status.h"
#include "engine_modules/zelx5420Ssm.h"
#include "engine_modules/zelx8820Ssm.h"
#include "runtime/KestovaEntries.h"
#include "runtime/KestovaRegistry.h"
#include "runtime/ZelParamBlock.h"
#include "runtime/ZelStatus.h"
#include "runtime/ZelSupport.h"
#include "support/DibTools.h"
#include "support/RecordingLogSink.h"
#include "support/RecordingModuleRuntime.h"
#include "support/ZintRunner.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::ImageBitonal;
using Solvaren::ImageGray8Bpp;
using Solvaren::Test::BinariseLike;
using Solvaren::Test::RecordingModuleRuntime;

// Offsets in the block need not suit the type read there: 0x4B4 holds a pointer but is not a
// multiple of 8. Copying the bytes avoids a misaligned read. The offset is not checked against the
// block's size.
template <typename T> T At(const std::vector<uint8_t>& block, std::size_t offset) {
    T value{};
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

// Clears a field of a recorded block after it has been checked, so that the rest can be checked for zeros.
template <typename T> T Take(std::vector<uint8_t>& block, std::size_t offset) {
    const T value = At<T>(block, offset);
    std::fill_n(block.data() + offset, sizeof(T), uint8_t{0});
    return value;
}

// Reports the offset of the first byte that is not zero, which points to the field concerned. The
// int makes the byte print as a number, not a character.
bool AllZero(const std::vector<uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0) {
            ADD_FAILURE() << "byte at 0x" << std::hex << i << " is 0x" << int{bytes[i]};
            return false;
        }
    }
    return true;
}

DibInfoHeader Header(int width, int height, int bits, uint32_t compression = 0, uint32_t colors = 0) {
    return Solvaren::Test::InfoHeader(width, height, bits, compression, colors);
}

// The module list the block named while its request ran.
void ExpectModuleList(const RecordingModuleRuntime& runtime, const char* name, const unsigned char* data,
                      std::size_t size) {
    // The marker ends in two NUL characters, so its length is given: 14 visible characters plus 2
    // make 16. Without the length the string would stop at the first NUL and the comparison would
    // fail.
    for (const auto& list : runtime.Lists()) {
        EXPECT_EQ(list.marker, std::string("\\..\\ZelSsmList\0\0", 16));
        EXPECT_EQ(list.count, 1u);
        EXPECT_EQ(list.name, name);
        EXPECT_EQ(list.data, data);
        EXPECT_EQ(list.size, size);
        EXPECT_EQ(list.next, nullptr);
    }
}

// Takes the known fields out of a copy of the first block and then demands that the rest is zero,
// so a field filled by mistake fails as surely as a wrong one. A new field in the block needs a
// Take here before that last check. The input pointers must be the caller's own, which shows that
// the module is given the caller's pixels and not a copy.
TEST(BinarizeRequest, BlockHoldsTheImageTheOptionsAndTheWindows) {
    struct Row {
        const char* name;
        DibHeaderWithMasks header;
        bool palette;
        int depth;
        uint32_t colorCount;   // in the block's header
        uint32_t tableEntries; // filled colour-table entries
    };
    DibHeaderWithMasks oneBit{Header(20, 3, 1), {}};
    DibHeaderWithMasks eightBit{Header(5, 3, 8, 0, 256), {}};
    DibHeaderWithMasks rgb{Header(5, 3, 24), {}};
    // With compression 3 the colour table carries the three channel masks, yet the colour count
    // stays 0; hence 0 colours but 3 table entries in its row.
    DibHeaderWithMasks fields{Header(5, 3, 16, 3), {0xF800, 0x07E0, 0x001F}};
    const Row rows[] = {
        {"1 bit, colour count 0, to grey", oneBit, true, 8, 2, 2},
        {"1 bit, colour count 0, without palette: black and white", oneBit, false, 8, 2, 2},
        {"8 bits to bitonal", eightBit, true, 1, 256, 256},
        {"24 bits to bitonal", rgb, false, 1, 0, 0},
        {"16 bits, bit fields", fields, false, 1, 0, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingModuleRuntime runtime(BinariseLike());
        std::vector<RgbQuad> palette(256);
        for (std::size_t i = 0; i < palette.size(); ++i) {
            palette[i] = {static_cast<uint8_t>(i), 1, 2, 0};
        }
        const DibInfoHeader& h = row.header.header;
        // Rows are padded to 4 bytes: 20 pixels of 1 bit take 4 bytes, 5 of 8 bits take 8, and 5
        // of 24 bits take 16. Each image has 3 rows.
        const auto stride = static_cast<std::size_t>(DibStride(h.biBitCount, h.biWidth));
        std::vector<uint8_t> pixels(stride * 3, 0x5A);
        DibBuffer out;
        ASSERT_EQ(BinarizeDib(&row.header.header, row.palette ? palette.data() : nullptr, pixels.data(), row.depth,
                              &out, nullptr),
                  kBinarizeDone);
        EXPECT_EQ(runtime.Events(),
                  (std::vector<std::string>{"attach", "request 1", "request 2", "request 4", "detach"}));
        ASSERT_EQ(runtime.Blocks().size(), 3u);
        std::vector<uint8_t> block = runtime.Blocks()[0];
        EXPECT_EQ(Take<uint32_t>(block, 0x08), 2968u);
        EXPECT_EQ(Take<uint8_t>(block, 0x0C), 20);
        EXPECT_EQ(Take<uint8_t>(block, 0x0D), 2);
        EXPECT_EQ(Take<int32_t>(block, 0x14), 54010);
        DibInfoHeader described = Take<DibInfoHeader>(block, 0x18);
        EXPECT_EQ(described.biClrUsed, row.colorCount);
        // The colour count is the one header field that may differ from the caller's: 2 for the
        // 1-bit rows that came with 0. Putting the caller's count back lets the whole header be
        // compared in one go.
        described.biClrUsed = h.biClrUsed;
        EXPECT_EQ(std::memcmp(&described, &h, sizeof h), 0);
        for (uint32_t i = 0; i < row.tableEntries; ++i) {
            // Entries are compared as little-endian words. Palette entry 5 is the bytes 5, 1, 2, 0
            // and so 0x00020105; without a palette the 1-bit entries are 0 and 0x00FFFFFF, black
            // and white; with bit fields they are the masks.
            const uint32_t expected = h.biCompression == 3 ? row.header.masks[i]
                                      : row.palette        ? (i | 1u << 8 | 2u << 16)
                                                           : i * 0xFFFFFFu;
            EXPECT_EQ(Take<uint32_t>(block, 0x40 + 4 * i), expected) << "entry " << i;
        }
        // Two start slots and two end slots, the end lying one past the last byte: for the 24-bit
        // image 16 * 3 = 48 bytes after the start.
        EXPECT_EQ(Take<uint8_t*>(block, 0x4B4), pixels.data());
        EXPECT_EQ(Take<uint8_t*>(block, 0x4BC), pixels.data());
        EXPECT_EQ(Take<uint8_t*>(block, 0x4C4), pixels.data() + pixels.size());
        EXPECT_EQ(Take<uint8_t*>(block, 0x4CC), pixels.data() + pixels.size());
        EXPECT_EQ(Take<uint32_t>(block, 0x524), 0x1000u);
        EXPECT_NE(Take<void*>(block, 0x5D8), nullptr);
        ExpectModuleList(runtime, "zelx5420", Solvaren::Modules::kZelx5420Ssm, Solvaren::Modules::kZelx5420SsmSize);
        EXPECT_EQ(Take<uint32_t>(block, 0x9B0), 3u);
        EXPECT_EQ(Take<uint32_t>(block, 0x9B4), static_cast<uint32_t>(row.depth));
        EXPECT_TRUE(AllZero(block)); // no callback, no output window yet, nothing else

        // Request 2 gets the output window: exactly the rows of the result.
        const std::vector<uint8_t>& execute = runtime.Blocks()[1];
        const auto* rowsAt = At<uint8_t*>(execute, 0x4E8);
        const std::size_t rowBytes = static_cast<std::size_t>(DibStride(row.depth, h.biWidth)) * 3;
        const auto* dib = reinterpret_cast<const uint8_t*>(out.get());
        EXPECT_EQ(rowsAt, dib + 40 + 4 * out->header.biClrUsed);
        EXPECT_EQ(At<uint8_t*>(execute, 0x4F0), rowsAt);
        EXPECT_EQ(At<uint8_t*>(execute, 0x4F8), rowsAt);
        EXPECT_EQ(At<uint8_t*>(execute, 0x500), rowsAt + rowBytes);
        EXPECT_EQ(out->header.biBitCount, row.depth);
        EXPECT_EQ(out->header.biSizeImage, rowBytes);
    }
}

// Both calls are refused before the runtime is touched, and together they log a single line. The
// out buffer holds a DIB beforehand to show that a refusal clears it, so a caller cannot take an
// old result for a new one.
TEST(BinarizeRequest, LogsAndRefusesWithoutHeaderOrOutPointer) {
    RecordingModuleRuntime runtime;
    Solvaren::Test::RecordingLogSink log;
    const DibInfoHeader header = Header(4, 4, 8);
    EXPECT_EQ(Binarize(BinarizeOptions{}, &header, nullptr, nullptr, nullptr, &log), kBinarizeNoHeader);
    DibBuffer out = AllocateDib(8);
    EXPECT_EQ(Binarize(BinarizeOptions{}, nullptr, nullptr, nullptr, &out, &log), kBinarizeNoHeader);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(runtime.Events().empty());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, "Binarize:Bitmap header information is NULL");
    EXPECT_TRUE(log.Lines()[0].wide);
    EXPECT_EQ(log.Lines()[0].level, 2);
}

// The log reports both failures in the same form; the return value is what separates a refusal
// such as -1201 from a module that was not found, -2101. The last event is detach in each row, so
// a failure does not leave the thread attached.
TEST(BinarizeRequest, LogLinesOfASuccessAndOfARefusal) {
    const DibInfoHeader header = Header(4, 4, 8, 0, 256);
    std::vector<uint8_t> pixels(16, 0);
    struct Row {
        const char* name;
        RecordingModuleRuntime::Answer answer;
        int result;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"done",
         BinariseLike(),
         kBinarizeDone,
         {"Binarizing Image", "Binarize Mode 3", "Binarize:operation completed correctly"}},
        {"refused",
         Solvaren::Test::RefuseInitialisation(-1201),
         kBinarizeRefused,
         {"Binarizing Image", "Binarize Mode 3", "Binarize:Zel error -1201"}},
        {"module not found",
         Solvaren::Test::RefuseInitialisation(-2101),
         kBinarizeFailed,
         {"Binarizing Image", "Binarize Mode 3", "Binarize:Zel error -2101"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingModuleRuntime runtime(row.answer);
        Solvaren::Test::RecordingLogSink log;
        DibBuffer out;
        EXPECT_EQ(BinarizeDib(&header, nullptr, pixels.data(), 1, &out, &log), row.result);
        std::vector<std::string> lines;
        for (const auto& line : log.Lines()) {
            lines.push_back(line.text);
            EXPECT_EQ(line.level, 2);
        }
        EXPECT_EQ(lines, row.lines);
        EXPECT_EQ(runtime.Events().back(), "detach");
    }
}

// A 24-bit image as the reading API takes it.
std::vector<uint8_t> RgbDib(int width, int height) {
    const DibInfoHeader h = Header(width, height, 24);
    // For 9 by 4 pixels a row is 27 bytes padded to 28, so the DIB has 40 + 4 * 28 = 152 bytes.
    // There is no colour table here, hence the pixels follow the header directly.
    std::vector<uint8_t> dib(40 + static_cast<std::size_t>(DibStride(24, width)) * static_cast<std::size_t>(height),
                             0xC0);
    std::memcpy(dib.data(), &h, sizeof h);
    return dib;
}

// The meaning of a status depends on the request that returned it: -1201 from request 1 becomes
// 9022, but from request 2 it becomes 9014. A module that refused request 1 is not asked to run or
// terminate. Once request 1 has succeeded, request 4 follows even after request 2 failed, and a
// failure of request 4 discards the result. The image stays empty each time.
TEST(BinarizeRequest, RefusalsAndFailuresAtTheImage) {
    struct Row {
        const char* name;
        RecordingModuleRuntime::Answer answer;
        int status;
        std::vector<std::string> events;
    };
    const std::vector<std::string> refused = {"attach", "request 1", "detach"};
    const std::vector<std::string> all = {"attach", "request 1", "request 2", "request 4", "detach"};
    const auto failAt = [](int failing, int status) {
        return [failing, status, like = BinariseLike()](ZelParamBlock& block, int request) {
            if (request == failing) {
                block.Status = status;
                return 2;
            }
            return like(block, request);
        };
    };
    const Row rows[] = {
        {"request 1 refused with -1201", Solvaren::Test::RefuseInitialisation(-1201), 9022, refused},
        {"request 1 refused with -2101", Solvaren::Test::RefuseInitialisation(-2101), 9014, refused},
        {"request 1 refused with -7003", Solvaren::Test::RefuseInitialisation(-7003), 9000, refused},
        {"request 2 failed with -1201", failAt(2, -1201), 9014, all},
        {"request 4 failed", failAt(4, -1301), 9014, all},
    };
    const std::vector<uint8_t> dib = RgbDib(9, 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool grey : {false, true}) {
            SCOPED_TRACE(grey ? "grey image" : "bitonal image");
            RecordingModuleRuntime runtime(row.answer);
            const auto* packed = reinterpret_cast<const PackedDib*>(dib.data());
            int status = 0;
            if (grey) {
                ImageGray8Bpp image;
                status = image.CreateFromPackedDib(packed, dib.size());
                EXPECT_TRUE(image.IsEmpty());
            } else {
                ImageBitonal image;
                status = image.CreateFromPackedDib(packed, dib.size());
                EXPECT_TRUE(image.IsEmpty());
            }
            EXPECT_EQ(status, row.status);
            EXPECT_EQ(runtime.Events(), row.events);
        }
    }
}

// Edits the header that the module leaves in its result. A header that contradicts itself or the
// input ends as 9014, while a consistent one of an unwanted depth ends as 9022. The checked
// reading call reports 9003 for the whole table.
TEST(BinarizeRequest, HostileResultHeadersAreRefused) {
    using Edit = std::function<void(DibInfoHeader&)>;
    struct Row {
        const char* name;
        Edit edit;
        int bitonalStatus;
        int greyStatus;
    };
    const Row rows[] = {
        {"header size 124", [](DibInfoHeader& h) { h.biSize = 124; }, 9014, 9014},
        {"depth 4",
         [](DibInfoHeader& h) {
             h.biBitCount = 4;
             h.biClrUsed = 16;
             h.biSizeImage = 0;
         },
         9022, 9022},
        {"width + 1", [](DibInfoHeader& h) { ++h.biWidth; }, 9014, 9014},
        {"width - 1", [](DibInfoHeader& h) { --h.biWidth; }, 9014, 9014},
        {"negative height", [](DibInfoHeader& h) { h.biHeight = -h.biHeight; }, 9014, 9014},
        {"300 colours", [](DibInfoHeader& h) { h.biClrUsed = 300; }, 9014, 9014},
        {"image size past the rows", [](DibInfoHeader& h) { h.biSizeImage += 1; }, 9014, 9014},
        {"compressed", [](DibInfoHeader& h) { h.biCompression = 1; }, 9014, 9014},
        {"two planes", [](DibInfoHeader& h) { h.biPlanes = 2; }, 9014, 9014},
    };
    // At 9 pixels the row with width + 1 is the subtle one: 10 pixels still need 4 bytes a row at
    // 1 bit and 12 at 8 bits, just as 9 do. The rows would fit, and only comparing the width with
    // the input's shows the difference.
    const std::vector<uint8_t> dib = RgbDib(9, 4);
    const auto* packed = reinterpret_cast<const PackedDib*>(dib.data());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            RecordingModuleRuntime runtime(BinariseLike(row.edit));
            ImageBitonal bitonal;
            EXPECT_EQ(bitonal.CreateFromPackedDib(packed, dib.size()), row.bitonalStatus);
            EXPECT_EQ(runtime.Events().back(), "detach");
            // Once initialised, the module is always terminated.
            EXPECT_NE(std::find(runtime.Events().begin(), runtime.Events().end(), "request 4"), runtime.Events().end());
        }
        {
            RecordingModuleRuntime runtime(BinariseLike(row.edit));
            ImageGray8Bpp grey;
            EXPECT_EQ(grey.CreateFromPackedDib(packed, dib.size()), row.greyStatus);
        }
        {
            RecordingModuleRuntime runtime(BinariseLike(row.edit));
            ReadResultBlock block{};
            EXPECT_EQ(ReadBarcodesChecked(&DefaultReaderParameters, packed, dib.size(), &block), 9003);
            FreeReadResults(&block);
        }
    }
    // A well-formed header of the other depth: each image class takes only the depth it asked for.
    {
        RecordingModuleRuntime runtime(BinariseLike([](DibInfoHeader& h) {
            h.biBitCount = 8;
            h.biClrUsed = 256;
            h.biSizeImage = 0;
        }));
        ImageBitonal bitonal;
        EXPECT_EQ(bitonal.CreateFromPackedDib(packed, dib.size()), 9022);
    }
    {
        RecordingModuleRuntime runtime(BinariseLike([](DibInfoHeader& h) {
            h.biBitCount = 1;
            h.biClrUsed = 2;
            h.biSizeImage = 0;
        }));
        ImageGray8Bpp grey;
        EXPECT_EQ(grey.CreateFromPackedDib(packed, dib.size()), 9022);
    }
}

TEST(BinarizeRequest, TheImageTakesTheResultUnchanged) {
    // Rows of 0x0F: a 1-bit result whose left half is dark. No palette normalisation on this path.
    RecordingModuleRuntime runtime(BinariseLike({}, 0x0F));
    const std::vector<uint8_t> dib = RgbDib(8, 2);
    ImageBitonal image;
    ASSERT_EQ(image.CreateFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size()), 0);
    EXPECT_EQ(image.BitsPerPixel(), 1);
    EXPECT_EQ(image.Pixels()[0], 0x0F);
    EXPECT_EQ(image.Palette()[1].red, 255);
}

std::unique_ptr<ImageBitonal> Bitonal(int width, int height) {
    // The factory takes the height first, the reverse of this helper.
    return Solvaren::ImageFactory::CreateBlankBitonal(height, width, false);
}

TEST(ZoomRequest, BlockHoldsTheImageTheNewSizeAndTheWindows) {
    struct Row {
        const char* name;
        bool first;
        bool second;
        uint32_t options;
    };
    const Row rows[] = {
        {"first", true, false, 0x80},
        {"second", false, true, 0x200},
        {"both", true, true, 0x280},
        {"neither", false, false, 0},
    };
    // At factor 0.5 the 101 by 51 pixels become 50.5 by 25.5, cut down to 50 by 25. Even sizes
    // would not show whether the zoom rounds up.
    const auto image = Bitonal(101, 51);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingModuleRuntime runtime;
        const auto zoomed = image->ZoomImage(row.first, row.second, 0.5);
        ASSERT_NE(zoomed, nullptr);
        EXPECT_EQ(zoomed->Width(), 50);
        EXPECT_EQ(zoomed->Height(), 25);
        EXPECT_EQ(runtime.Events(),
                  (std::vector<std::string>{"attach", "request 1", "request 2", "request 4", "detach"}));
        std::vector<uint8_t> block = runtime.Blocks()[0];
        EXPECT_EQ(Take<uint32_t>(block, 0x08), 2968u);
        EXPECT_EQ(Take<uint8_t>(block, 0x0C), 20);
        EXPECT_EQ(Take<uint8_t>(block, 0x0D), 2);
        EXPECT_EQ(Take<int32_t>(block, 0x14), 88010);
        DibInfoHeader described = Take<DibInfoHeader>(block, 0x18);
        EXPECT_EQ(std::memcmp(&described, image->Header(), sizeof described), 0);
        EXPECT_EQ(std::memcmp(block.data() + 0x40, image->Palette(), 8), 0); // both entries
        Take<uint64_t>(block, 0x40);
        const uint8_t* pixels = image->Pixels();
        // 101 pixels of 1 bit take 13 bytes, padded to 16, for 51 rows.
        const std::size_t inputBytes = 16 * 51;
        EXPECT_EQ(Take<const uint8_t*>(block, 0x4B4), pixels);
        EXPECT_EQ(Take<const uint8_t*>(block, 0x4BC), pixels);
        EXPECT_EQ(Take<const uint8_t*>(block, 0x4C4), pixels + inputBytes);
        // This end and the output's end at 0x500 lie one byte past the rows, unlike the end at
        // 0x4C4. The output's 50 pixels pad to 8 bytes for 25 rows, so its window is 201 bytes
        // while biSizeImage stays 200.
        EXPECT_EQ(Take<const uint8_t*>(block, 0x4CC), pixels + inputBytes + 1);
        const auto* rowsAt = Take<uint8_t*>(block, 0x4E8);
        EXPECT_NE(rowsAt, nullptr);
        EXPECT_EQ(Take<uint8_t*>(block, 0x4F0), rowsAt);
        EXPECT_EQ(Take<uint8_t*>(block, 0x4F8), rowsAt);
        EXPECT_EQ(Take<uint8_t*>(block, 0x500), rowsAt + 8 * 25 + 1);
        EXPECT_NE(Take<void*>(block, 0x51C), nullptr);
        EXPECT_EQ(Take<uint32_t>(block, 0x524), 0x1100u);
        EXPECT_NE(Take<void*>(block, 0x5D8), nullptr);
        ExpectModuleList(runtime, "zelx8820", Solvaren::Modules::kZelx8820Ssm, Solvaren::Modules::kZelx8820SsmSize);
        // The two switches are bits that add up: 0x80 | 0x200 = 0x280 for both. This part of the
        // block is laid out per module: the output header taken from 0x9AC spans 0x9B0 and 0x9B4,
        // where the binarise block has two numbers of its own.
        EXPECT_EQ(Take<uint32_t>(block, 0x990), row.options);
        EXPECT_EQ(Take<int32_t>(block, 0x998), 50);
        EXPECT_EQ(Take<int32_t>(block, 0x99C), 25);
        const DibInfoHeader output = Take<DibInfoHeader>(block, 0x9AC);
        EXPECT_EQ(output.biSize, 40u);
        EXPECT_EQ(output.biWidth, 50);
        EXPECT_EQ(output.biHeight, 25);
        EXPECT_EQ(output.biBitCount, 1);
        EXPECT_EQ(output.biSizeImage, 200u);
        EXPECT_EQ(output.biClrUsed, 2u);
        EXPECT_EQ(output.biClrImportant, 2u);
        EXPECT_TRUE(AllZero(block));
    }
}

TEST(ZoomRequest, OneColourPaletteStillGetsTwoEntries) {
    // A 1-bit DIB with one palette entry: the output DIB holds two entries and its rows after them.
    DibInfoHeader h = Header(16, 2, 1, 0, 1);
    std::vector<uint8_t> rows(8, 0xFF);
    const RgbQuad palette[1] = {{255, 255, 255, 0}};
    ImageBitonal image;
    ASSERT_EQ(image.CreateFromDib(&h, palette, rows.data()), 0);
    RecordingModuleRuntime runtime([](ZelParamBlock& block, int request) {
        // Writes every byte of the window the module was offered. If the buffer had been sized for
        // one palette entry while the rows start after two, this would run past its end.
        if (request == 2) {
            std::memset(block.OutputStart, 0xF0, static_cast<std::size_t>(block.OutputEnd - block.OutputStart));
        }
        return 1;
    });
    const auto zoomed = image.ZoomImage(true, false, 2.0);
    ASSERT_NE(zoomed, nullptr);
    EXPECT_EQ(zoomed->Width(), 32);
    EXPECT_EQ(zoomed->Height(), 4);
}

// The module may report its rows at a position other than the start of the output window, in
// OutputFront, and the zoom follows it only while all rows fit behind it. Here 64 by 8 pixels are
// 8 * 8 = 64 bytes in a window of 65, so start + 1 is the last position with room; start + 2 would
// need 66. Null, a position before the buffer and one far beyond it fall back to the start.
TEST(ZoomRequest, RowsComeFromTheOutputStartWhenThePositionLeavesTheBuffer) {
    struct Row {
        const char* name;
        std::function<uint8_t*(uint8_t* start)> position;
        uint8_t expected;
    };
    const Row rows[] = {
        {"left at the start", [](uint8_t* start) { return start; }, 0xAA},
        {"one byte on (still room for every row)", [](uint8_t* start) { return start + 1; }, 0x55},
        {"two bytes on", [](uint8_t* start) { return start + 2; }, 0xAA},
        {"before the buffer", [](uint8_t* start) { return start - 1; }, 0xAA},
        {"null", [](uint8_t*) { return static_cast<uint8_t*>(nullptr); }, 0xAA},
        {"far away", [](uint8_t* start) { return start + (1 << 30); }, 0xAA},
    };
    const auto image = Bitonal(64, 8);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingModuleRuntime runtime([&row](ZelParamBlock& block, int request) {
            if (request == 2) {
                uint8_t* start = block.OutputStart;
                const auto size = static_cast<std::size_t>(block.OutputEnd - start);
                // The bytes alternate, so the first byte of the image tells the start, 0xAA, from
                // one byte on, 0x55.
                for (std::size_t i = 0; i < size; ++i) {
                    start[i] = i % 2 == 0 ? 0xAA : 0x55;
                }
                block.OutputFront = row.position(start);
            }
            return 1;
        });
        const auto zoomed = image->ZoomImage(true, false, 1.0);
        ASSERT_NE(zoomed, nullptr);
        EXPECT_EQ(zoomed->Pixels()[0], row.expected);
    }
}

// Whichever of the three requests fails, the caller gets null, even when request 2 had already
// succeeded. As with binarising, request 4 is skipped only when request 1 failed.
TEST(ZoomRequest, FailuresGiveNoImageAndDetach) {
    struct Row {
        const char* name;
        int failing;
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {"request 1", 1, {"attach", "request 1", "detach"}},
        {"request 2", 2, {"attach", "request 1", "request 2", "request 4", "detach"}},
        {"request 4", 4, {"attach", "request 1", "request 2", "request 4", "detach"}},
    };
    const auto image = Bitonal(16, 4);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingModuleRuntime runtime([&row](ZelParamBlock& block, int request) {
            if (request == row.failing) {
                block.Status = -1201;
                return 2;
            }
            return 1;
        });
        EXPECT_EQ(image->ZoomImage(true, false, 0.5), nullptr);
        EXPECT_EQ(runtime.Events(), row.events);
    }
    RecordingModuleRuntime runtime;
    // Zero, negative and huge factors are turned away before the thread attaches, so no event is
    // recorded. At 1e300 the new size would not fit an int.
    EXPECT_EQ(image->ZoomImage(true, false, 0.0), nullptr);
    EXPECT_EQ(image->ZoomImage(true, false, -1.0), nullptr);
    EXPECT_EQ(image->ZoomImage(true, false, 1e300), nullptr);
    EXPECT_TRUE(runtime.Events().empty());
    // The grey image makes no request.
    RecordingModuleRuntime binarise(BinariseLike());
    const auto grey = Solvaren::ImageFactory::CreateGrayFromImage(*image);
    ASSERT_NE(grey, nullptr);
    // Counted after the conversion to grey, which may itself have made requests; only what the
    // zoom adds matters.
    const std::size_t before = binarise.Events().size();
    EXPECT_EQ(grey->ZoomImage(true, false, 0.5), nullptr);
    EXPECT_EQ(binarise.Events().size(), before);
}

// Two threads' requests 1 at once, told apart by the image width: the memory thread's meets an allocation failure in
// the runtime and ends as a module that could not be found; the other's is refused by the module, and returns only
// after that failure was noted, so that the failure falls inside both requests' runs. Installed for its lifetime.
class OverlappingFailures final : public Solvaren::ModuleRuntime {
public:
    // Installing returns the runtime that was in place, which the destructor puts back. Threads
    // that make requests may start only after construction and must be joined before destruction,
    // since the latches they wait on live in this object.
    explicit OverlappingFailures(int memoryWidth)
        : m_memoryWidth(memoryWidth), m_previous(Solvaren::InstallModuleRuntime(this)) {}
    ~OverlappingFailures() override { Solvaren::InstallModuleRuntime(m_previous); }
    OverlappingFailures(const OverlappingFailures&) = delete;
    OverlappingFailures& operator=(const OverlappingFailures&) = delete;

    void ThreadAttach() noexcept override {}
    void ThreadDetach() noexcept override {}
    int Request(ZelParamBlock* block, int request) noexcept override {
        if (request != kZelRequestInitialize) {
            return kZelResultDone;
        }
        // Holds each thread until both are inside request 1. A single caller would wait here for
        // good, so this runtime needs two threads that both get as far as request 1.
        m_bothInside.arrive_and_wait();
        if (block->ImageHeader.biWidth == m_memoryWidth) {
            // The order matters: the failure is noted before the latch lets the other thread go,
            // so the refused request is still running when the note is made. A note shared by the
            // whole process instead of kept per thread would then be blamed on both.
            zelNoteOutOfMemory();
            block->Status = kZelStatusModuleNotFound;
            m_noted.count_down();
        } else {
            m_noted.wait();
            block->Status = -1201;
        }
        return kZelResultFailed;
    }

private:
    const int m_memoryWidth;
    Solvaren::ModuleRuntime* m_previous;
    // A latch cannot be reset, so one object serves a single pair of requests; the test below
    // makes a new one for each row.
    std::latch m_bothInside{2};
    std::latch m_noted{1};
};

// The same clash is played through for both operations. The thread with the noted failure must see
// memory exhaustion: status 9000 from binarising, std::bad_alloc from zooming. The other must see
// the plain refusal, 9022 or no image, as if it had run alone.
TEST(ZoomBinarizeRequest, AnotherThreadsAllocationFailureIsNotThisRequests) {
    constexpr int kMemoryWidth = 9;
    constexpr int kRefusedWidth = 10;
    struct Row {
        const char* name;
        std::function<std::string(int width)> run;
        std::string memory;
        std::string refused;
    };
    const Row rows[] = {
        {"binarise",
         [](int width) {
             const std::vector<uint8_t> dib = RgbDib(width, 4);
             ImageBitonal image;
             return std::to_string(
                 image.CreateFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size()));
         },
         "9000", "9022"},
        {"zoom",
         [](int width) -> std::string {
             const auto image = Bitonal(width, 4);
             try {
                 return image->ZoomImage(true, false, 0.5) == nullptr ? "no image" : "an image";
             } catch (const std::bad_alloc&) {
                 return "out of memory";
             }
         },
         "out of memory", "no image"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OverlappingFailures runtime(kMemoryWidth);
        std::string memory;
        std::string refused;
        std::thread memoryThread([&] { memory = row.run(kMemoryWidth); });
        std::thread refusedThread([&] { refused = row.run(kRefusedWidth); });
        memoryThread.join();
        refusedThread.join();
        EXPECT_EQ(memory, row.memory);
        EXPECT_EQ(refused, row.refused);
    }
}

// The imaging runtime itself, reset before and after.
class RuntimeReset {
public:
    // Unloads what earlier tests left loaded, so that instance counts start from nothing; the
    // destructor does the same for the tests that follow.
    RuntimeReset() { KestovaTerminate(); }
    ~RuntimeReset() { KestovaTerminate(); }
    RuntimeReset(const RuntimeReset&) = delete;
    RuntimeReset& operator=(const RuntimeReset&) = delete;
};

TEST(BinarizeRequestChurn, PooledThreadsLeaveNoRecordAndAtMostOneInstanceEach) {
    // 200 threads, each binarising once, at most 8 at a time, as a pool of short-lived Java threads would.
    const RuntimeReset reset;
    const std::vector<uint8_t> dib =
        Solvaren::Test::DibAtDepth(Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", "CHURN"}, "churn"), 8);
    const auto* packed = reinterpret_cast<const PackedDib*>(dib.data());
    constexpr int kThreads = 200;
    constexpr int kAtOnce = 8;
    std::atomic<int> failures{0};
    // 200 threads in steps of 8 make 25 full batches, and each batch is joined before the next
    // begins, which bounds the threads alive at once. Keep kThreads a multiple of kAtOnce, or the
    // last batch starts more threads than kThreads.
    for (int first = 0; first < kThreads; first += kAtOnce) {
        std::vector<std::thread> batch;
        for (int t = first; t < first + kAtOnce; ++t) {
            batch.emplace_back([&] {
                ImageBitonal image;
                if (image.CreateFromPackedDib(packed, dib.size()) != 0 || image.BitsPerPixel() != 1) {
                    ++failures;
                }
            });
        }
        for (std::thread& thread : batch) {
            thread.join();
        }
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(zelRuntimeThreadRecords(), 0);
    // An idle instance can serve a later thread, so 8 threads at once need at most 8; one instance
    // left behind per thread would show up as 200. The lower bound of 1 shows that the module ran
    // in this runtime and stayed loaded.
    EXPECT_GE(zelRuntimeModuleInstances(), 1);
    EXPECT_LE(zelRuntimeModuleInstances(), kAtOnce);
}

TEST(BinarizeRequestChurn, TheRuntimeRunsBothModulesAndKeepsNoThreadRecord) {
    const RuntimeReset reset;
    const std::vector<uint8_t> dib = Solvaren::Test::DibAtDepth(
        Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "--scale=2", "-d", "BOTH"}, "churn_both"), 24);
    ImageBitonal image;
    ASSERT_EQ(image.CreateFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size()), 0);
    const auto zoomed = image.ZoomImage(true, false, 0.5);
    ASSERT_NE(zoomed, nullptr);
    EXPECT_EQ(zoomed->Width(), image.Width() / 2);
    EXPECT_EQ(zelRuntimeThreadRecords(), 0);
    EXPECT_EQ(zelRuntimeModuleInstances(), 2); // both stay loaded for reuse
}

}} // namespace

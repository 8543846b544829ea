/*
 * Puts DIBs into Win32 global memory blocks, reads barcodes from the handles and checks the
 * status, values, types and corners that come back. A fixture's bytes go into a GlobalDib,
 * ReadHandle passes its handle to ReadBarcodes and copies the engine's result block into a Read
 * before freeing it, and the tests then compare Reads. ReadHandle also checks the block's lock
 * count, so every test that goes through it covers unlocking as well. Where the result alone
 * cannot show which steps ran, RecordingLog collects the engine's log lines for the test to count
 * or compare.
 */
#include "platform/windows/DibHandleInput.h"

#include "DibFixtures.h"
#include "core/Dib.h"
#include "core/ReaderLogSink.h"
#include "core/ZoomBinarizeRequest.h"
#include "platform/windows/ZelOsWin32.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace DibFixtures;

// A global block of exactly the DIB's length.
class GlobalDib {
public:
    // GlobalLock gives the address for a movable and a fixed block alike, so one path fills both.
    // The unlock brings a movable block's lock count back to 0, which the check in ReadHandle
    // relies on.
    GlobalDib(const Bytes& dib, UINT flags) : m_handle(GlobalAlloc(flags, dib.size())) {
        void* data = GlobalLock(m_handle);
        if (data != nullptr) {
            std::memcpy(data, dib.data(), dib.size());
            GlobalUnlock(m_handle);
        }
    }
    // A copy would free the same handle a second time.
    GlobalDib(const GlobalDib&) = delete;
    GlobalDib& operator=(const GlobalDib&) = delete;
    ~GlobalDib() { GlobalFree(m_handle); }
    HGLOBAL Handle() const { return m_handle; }

private:
    HGLOBAL m_handle;
};

struct Read {
    int status = -1;
    std::vector<std::string> values;
    std::vector<uint64_t> types;
    std::vector<std::vector<int64_t>> corners;
};

// The parameters are taken by value because ReadBarcodes gets a pointer to them: whatever the call
// does there, the caller's set and the defaults stay unchanged.
Read ReadHandle(HGLOBAL handle, ReaderParameters parameters = DefaultReaderParameters) {
    ReadResultBlock block{};
    Read read;
    read.status = ReadBarcodes(&parameters, handle, &block);
    // Everything is copied into strings and vectors here, because the records must not be used
    // after FreeReadResults.
    for (int64_t i = 0; i < block.resultCount; ++i) {
        const ReadResultRecord& r = block.results[i];
        read.values.emplace_back(reinterpret_cast<const char*>(r.value)); // the length counts a final NUL
        read.types.push_back(r.type);
        read.corners.push_back(
            {r.point1x, r.point1y, r.point2x, r.point2y, r.point3x, r.point3y, r.point4x, r.point4y});
    }
    // Runs for a failing status too; the block started zeroed, so it holds defined values even
    // when the read stopped early.
    FreeReadResults(&block);
    // A null handle has no flags to ask for. For a pointer that is no handle, GlobalFlags gives
    // GMEM_INVALID_HANDLE, whose lock count bits are 0, so the check holds there too.
    if (handle != nullptr) {
        // The entry unlocks what it locked on every path.
        EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 0u);
    }
    return read;
}

// The block lives until this function returns, by which time ReadHandle has copied the results
// out.
Read ReadDib(const Bytes& dib, UINT flags, const ReaderParameters& parameters = DefaultReaderParameters) {
    const GlobalDib global(dib, flags);
    return ReadHandle(global.Handle(), parameters);
}

// The same bit serves as the type in a result record and as a filter in BarcodeTypes.
constexpr uint64_t kCode128 = 0x800;

TEST(DibHandleInputTest, MovableAndFixedBlocksOfEveryDepthRead) {
    for (const char* name : {"c.bmp", "c8.bmp", "c24.bmp"}) {
        for (const UINT flags : {UINT{GMEM_MOVEABLE}, UINT{GMEM_FIXED}}) {
            SCOPED_TRACE(std::string(name) + (flags == GMEM_MOVEABLE ? " movable" : " fixed"));
            const Read read = ReadDib(LoadDib(name), flags);
            EXPECT_EQ(read.status, 0);
            EXPECT_EQ(read.values, std::vector<std::string>{"HELLO-123"});
            EXPECT_EQ(read.types, std::vector<uint64_t>{kCode128});
        }
    }
}

TEST(DibHandleInputTest, TopDownReadsAsBottomUp) {
    for (const char* name : {"c.bmp", "c8.bmp", "c24.bmp"}) {
        SCOPED_TRACE(name);
        const Bytes bottomUp = LoadDib(name);
        DibLayout layout;
        ASSERT_EQ(DibCheck(bottomUp.data(), bottomUp.size(), &layout), 0);
        ASSERT_FALSE(layout.topDown);
        Bytes topDown = bottomUp;
        const auto stride = static_cast<std::size_t>(layout.stride);
        // Row y takes the row at height - 1 - y: with a height of 3, rows 0, 1 and 2 come from
        // rows 2, 1 and 0. Header and palette stay as copied.
        for (int y = 0; y < layout.height; ++y) {
            std::memcpy(topDown.data() + layout.pixelOffset + y * stride,
                        bottomUp.data() + layout.pixelOffset + (layout.height - 1 - y) * stride, stride);
        }
        DibInfoHeader header = HeaderOf(topDown);
        // A negative height marks the rows as stored top-down. Together with the reversed rows it
        // describes the same picture; either change alone would turn it upside down.
        header.biHeight = -header.biHeight;
        PutHeader(topDown, header);
        // Corners are compared as well as values, so the coordinates must not depend on the order
        // in which the rows are stored.
        const Read expected = ReadDib(bottomUp, GMEM_MOVEABLE);
        const Read read = ReadDib(topDown, GMEM_MOVEABLE);
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.values, expected.values);
        EXPECT_EQ(read.corners, expected.corners);
    }
}

// biClrUsed 0: 256 entries at 8 bits, none at 24 bits.
TEST(DibHandleInputTest, ColourCountZeroPlacesTheRows) {
    Bytes grey = LoadDib("c8.bmp");
    DibInfoHeader header = HeaderOf(grey);
    // A count of 0 already means 256 entries here, and then the steps below add none.
    const uint32_t used = header.biClrUsed == 0 ? 256 : header.biClrUsed;
    Bytes full(grey.begin(), grey.begin() + 40 + 4 * used);
    full.resize(40 + 4 * 256); // the missing entries black, never indexed
    // The rows now follow a full palette. With 2 used entries they move from byte 40 + 8 = 48 to
    // byte 40 + 1024 = 1064, which is where a reader must look once biClrUsed is 0.
    full.insert(full.end(), grey.begin() + 40 + 4 * used, grey.end());
    header.biClrUsed = 0;
    PutHeader(full, header);
    EXPECT_EQ(ReadDib(full, GMEM_MOVEABLE).values, std::vector<std::string>{"HELLO-123"});

    const Bytes colour = LoadDib("c24.bmp");
    ASSERT_EQ(HeaderOf(colour).biClrUsed, 0u);
    EXPECT_EQ(ReadDib(colour, GMEM_MOVEABLE).values, std::vector<std::string>{"HELLO-123"});
}

TEST(DibHandleInputTest, RefusedDepthsAndMissingHandlesGive9003) {
    const Bytes dib = LoadDib("c8.bmp");
    for (const uint16_t bits : {2, 3, 5, 6, 7}) {
        SCOPED_TRACE(bits);
        Bytes odd = dib;
        DibInfoHeader header = HeaderOf(odd);
        header.biBitCount = bits;
        // Cleared so that the colour count left over from the 8-bit image plays no part in the
        // refusal.
        header.biClrUsed = 0;
        PutHeader(odd, header);
        EXPECT_EQ(ReadDib(odd, GMEM_MOVEABLE).status, 9003);
    }
    EXPECT_EQ(ReadHandle(nullptr).status, 9003);
    // A DIB in plain memory is no handle: nothing bounds it, so nothing is read.
    Bytes plain = dib;
    EXPECT_EQ(ReadHandle(static_cast<HGLOBAL>(plain.data())).status, 9003);
}

TEST(DibHandleInputTest, ParametersAreCheckedBeforeTheImage) {
    ReaderParameters parameters = DefaultReaderParameters;
    // Both the parameters and the image are bad in this call. A null image alone gives 9003, as
    // the test above shows, so 9001 proves that the parameters are checked first.
    parameters.ScanDistance = 0;
    ReadResultBlock block{};
    EXPECT_EQ(ReadBarcodes(&parameters, static_cast<void*>(nullptr), &block), 9001);
    FreeReadResults(&block);
}

// Exact-length blocks of damaged and hostile DIBs: a status, never a fault, and no lock left.
TEST(DibHandleInputTest, HostileBlocksOfTheirExactLength) {
    for (const NamedDib& c : HostileDibs()) {
        SCOPED_TRACE(c.name);
        const int status = ReadDib(c.bytes, GMEM_MOVEABLE).status;
        // Some of these DIBs are well formed and merely hold no barcode, so 0 is as good an answer
        // as 9003.
        EXPECT_TRUE(status == 0 || status == 9003) << status;
    }
}

// Every line the engine logs, with the operation it came through.
class RecordingLog : public ReaderLogSink {
public:
    // The length argument is ignored: the text is taken up to its terminating NUL.
    void WriteW(const wchar_t* text, int) override { Wide.emplace_back(text); }
    void Write(const char* text, int) override { Narrow.emplace_back(text); }
    // Tracing is reported as on, so lines logged only while tracing arrive here too.
    bool IsTraceEnabled() override { return true; }

    // Counts whole lines equal to the text, not lines that contain it.
    size_t NarrowCount(const std::string& text) const { return std::count(Narrow.begin(), Narrow.end(), text); }

    std::vector<std::wstring> Wide;
    std::vector<std::string> Narrow;
};

// The grey pass runs only for a DIB of more than 1 bit, with the flag set, EAN-13 or every type asked for, and
// fewer valid results than the maximum; it reads into the same results.
TEST(DibHandleInputTest, GreyPassEdgeCases) {
    constexpr uint64_t kEan13 = 0x1000;
    // The last column is how often the recognition line is expected: once for the first pass and
    // once more if the grey pass ran. With a maximum of 1 the barcode from the first pass fills
    // the results and there is no second pass; with a maximum of 2 there is room left, so it runs.
    const struct {
        const char* name;
        const char* image;
        bool flag;
        uint64_t types;
        int64_t maximum;
        size_t passes;
    } rows[] = {
        {"1 bit, flag set", "c.bmp", true, 0, 100, 1},
        {"8 bits, flag set", "c8.bmp", true, 0, 100, 2},
        {"24 bits, flag set", "c24.bmp", true, 0, 100, 2},
        {"8 bits, flag clear", "c8.bmp", false, 0, 100, 1},
        {"8 bits, Code 128 only", "c8.bmp", true, kCode128, 100, 1},
        {"8 bits, Code 128 and EAN-13", "c8.bmp", true, kCode128 | kEan13, 100, 2},
        {"8 bits, maximum reached", "c8.bmp", true, 0, 1, 1},
        {"8 bits, maximum 2", "c8.bmp", true, 0, 2, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingLog log;
        ReaderParameters parameters = DefaultReaderParameters;
        parameters.GrayscaleReadingPass = row.flag;
        parameters.BarcodeTypes = row.types;
        parameters.MaximumBarcodes = row.maximum;
        parameters.LogSink = &log;
        const Read read = ReadDib(LoadDib(row.image), GMEM_MOVEABLE, parameters);
        EXPECT_EQ(read.status, 0);
        // The value is expected once even in the rows with two passes, so a barcode found again
        // must not be added again.
        EXPECT_EQ(read.values, std::vector<std::string>{"HELLO-123"});
        EXPECT_EQ(log.NarrowCount("Recognizing 1D Barcodes."), row.passes);
    }
}

// The binarise request of the Windows build logs every text wide, the formatted ones too, and nothing narrow.
TEST(DibHandleInputTest, BinariseLogsWideTexts) {
    const Bytes dib = LoadDib("c8.bmp");
    DibLayout layout;
    ASSERT_EQ(DibCheck(dib.data(), dib.size(), &layout), 0);
    // The palette directly follows the header in a packed DIB, and DibCheck has worked out where
    // the rows begin, so all three pointers lead into the same buffer.
    const auto* header = reinterpret_cast<const DibInfoHeader*>(dib.data());
    const auto* palette = reinterpret_cast<const RgbQuad*>(dib.data() + sizeof(DibInfoHeader));
    RecordingLog log;
    DibBuffer out;
    EXPECT_EQ(BinarizeDib(header, palette, dib.data() + layout.pixelOffset, 1, &out, &log), kBinarizeDone);
    // Comparing the whole vector fixes the order of the lines and rules out extra ones.
    EXPECT_EQ(log.Wide, (std::vector<std::wstring>{L"Binarizing Image", L"Binarize Mode 3",
                                                   L"Binarize:operation completed correctly"}));
    EXPECT_TRUE(log.Narrow.empty());
}

} // namespace

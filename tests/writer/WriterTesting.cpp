/*
 * Lets tests make barcodes through the writer API and check them as pixels or through the reading
 * API. Request fills the parameters, Write turns them into a WrittenImage, and the run-length
 * methods built on IsInk reduce that to numbers, which RunsToWidths turns into a width string. The
 * other route goes through disk: WriteFile saves a BMP and ReadFile returns what is read from it.
 * RecordingFont stands in for a real font and keeps a list of calls.
 */
#include "WriterTesting.h"

#include "core/ReadingApi.h"
#include "support/ZintRunner.h"

#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>

namespace Solvaren::Test {

// Pixels start at byte 48, after a 40-byte header and two 4-byte palette entries, and a clear bit
// is ink. For x = 10 the byte is the row's second and the mask 0x80 >> 2 = 0x20. The range is not
// checked, so x and y must lie inside the image.
bool WrittenImage::IsInk(int x, int y) const {
    const uint8_t byte = dib[48 + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) / 8];
    return (byte & (0x80 >> (x % 8))) == 0;
}

namespace {

// Finds the outermost ink first, so the margins stay out of the runs: ink at 2, 3 and 6 gives {2,
// 2, 1}. The list begins and ends with ink, so its length is odd, or zero without ink.
template <typename Ink> std::vector<int> Runs(int count, Ink ink) {
    int first = -1;
    int last = -1;
    for (int i = 0; i < count; ++i) {
        if (ink(i)) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    std::vector<int> runs;
    for (int i = first; first >= 0 && i <= last;) {
        const bool colour = ink(i);
        int run = 0;
        while (i <= last && ink(i) == colour) {
            ++run;
            ++i;
        }
        runs.push_back(run);
    }
    return runs;
}

} // namespace

std::vector<int> WrittenImage::RowRuns(int y) const {
    return Runs(width, [&](int x) { return IsInk(x, y); });
}

std::vector<int> WrittenImage::ColumnRuns(int x) const {
    return Runs(height, [&](int y) { return IsInk(x, y); });
}

int WrittenImage::FirstInkRow() const {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (IsInk(x, y)) {
                return y;
            }
        }
    }
    return -1;
}

int WrittenImage::FirstInkColumn(int y) const {
    for (int x = 0; x < width; ++x) {
        if (IsInk(x, y)) {
            return x;
        }
    }
    return -1;
}

WriterParameters Request(uint64_t type, std::string_view text) {
    WriterParameters p = WriterParameterDefaults;
    p.SymbologyType = type;
    p.Text = text.data();
    p.TextLength = static_cast<int64_t>(text.size());
    return p;
}

Reading ReadFile(const std::string& path, uint64_t types) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = types;
    ReadResultBlock block{};
    Reading reading;
    reading.status = ReadBarcodesFromFile(&parameters, path.c_str(), &block);
    for (int64_t i = 0; i < block.resultCount; ++i) {
        const ReadResultRecord& r = block.results[i];
        // Copied into a string because the block is released before the return.
        std::string value(reinterpret_cast<const char*>(r.value), static_cast<std::size_t>(r.valueLength));
        if (!value.empty() && value.back() == '\0') {
            value.pop_back();
        }
        reading.lines.push_back(std::string(r.name ? r.name : "") + "\t" + value);
    }
    FreeReadResults(&block);
    return reading;
}

std::string WriteFile(const WriterParameters& parameters, const std::string& name) {
    const std::string path = FixtureDir() + "/writer-" + name + ".bmp";
    WriteResultBlock block{};
    const int status = WriteBarcodeToFile(&parameters, path.c_str(), &block);
    // EXPECT does not stop the test, so the path is returned even after a failed write.
    EXPECT_EQ(status, 0) << name;
    return path;
}

WrittenImage CopyImage(const PackedDib& dib) {
    WrittenImage image;
    const DibInfoHeader header = dib.header;
    image.width = header.biWidth;
    image.height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    // Rows are padded to 32 bits: a width of 33 gives 64 / 32 * 4 = 8 bytes.
    image.stride = (static_cast<std::size_t>(image.width) + 31) / 32 * 4;
    const std::size_t size = 48 + image.stride * static_cast<std::size_t>(image.height);
    image.dib.resize(size);
    std::memcpy(image.dib.data(), &dib, size);
    return image;
}

WrittenImage Write(const WriterParameters& parameters) {
    WriteResultBlock block{};
    PackedDib* dib = nullptr;
    const int status = WriteBarcode(&parameters, &dib, &block);
    // A failed write yields only the status; the zero width and height keep the run and first-ink
    // methods off the empty pixel buffer.
    if (status != 0) {
        WrittenImage failed;
        failed.status = status;
        return failed;
    }
    WrittenImage image = CopyImage(*dib);
    FreeDib(&dib);
    return image;
}

std::string RunsToWidths(const std::vector<int>& runs, int moduleWidth) {
    std::string widths;
    for (const int run : runs) {
        // Each run must fit one digit, so more than 9 modules also gives an empty string. Runs 4,
        // 2, 6 at moduleWidth 2 become "213"; moduleWidth must not be zero.
        if (run % moduleWidth != 0 || run / moduleWidth > 9) {
            return {};
        }
        widths += static_cast<char>('0' + run / moduleWidth);
    }
    return widths;
}

void RecordingFont::DrawText(const std::string& text, BarcodeCanvas*, int x, int y, uint8_t) {
    calls.push_back(Call{text, x, y});
}

void RecordingFont::MeasureText(const std::string&, BarcodeCanvas*, int* width, int* height) {
    *width = 17;
    *height = 16;
}

} // namespace Solvaren::Test

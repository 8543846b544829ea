/*
 * Reads 1D barcodes from a bitmap by a route chosen on bit depth. An 8-bit image goes to the
 * greyscale locator. A 1-bit image is cloned, the clone is cleared of isolated pixels, and the
 * trace gets both the untouched image and the clone. Any other depth is an invalid parameter. On
 * the 1-bit route the finds gather in Results, which is sorted and spliced into the caller's list
 * only when the trace succeeds.
 */
#include "readers/linear/Reader1D.h"

#include "core/BitmapView.h"
#include "core/ReaderLogSink.h"
#include "core/Status.h"
#include "readers/linear/grey/GrayscaleLocator.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// Counts the terminator, so a longer message is cut to 1023 characters.
constexpr std::size_t kLogBufferLength = 1024;

} // namespace

Reader1D::Reader1D(ReaderLogSink* log) : LogSink(log) {}

// Returns 1 on every path, so the result says nothing about delivery; a null sink or format drops
// the message.
int Reader1D::Log(int level, const char* format, ...) const {
    if (LogSink == nullptr || format == nullptr) {
        return 1;
    }
    char buffer[kLogBufferLength];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0) {
        // After a formatting error the buffer's content can't be relied on, so an empty message
        // goes out instead.
        buffer[0] = '\0';
    }
    LogSink->Write(buffer, level);
    return 1;
}

int Reader1D::Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out) {
    Log(2, "Recognizing 1D Barcodes.");
    Orientation = settings.Orientation;
    ImageWidth = image.bmWidth;
    ImageHeight = image.bmHeight;
    if (out == nullptr) {
        return Solvaren::kStatusInvalidParameter;
    }
    // The candidates join the output only on success; Results plays no part on this route.
    if (image.bmBitsPixel == 8) {
        Solvaren::BarcodeResultList candidates;
        GrayscaleLocator locator;
        const int status = locator.Locate(settings, image, out, &candidates);
        if (status == Solvaren::kStatusOk) {
            out->splice(out->end(), candidates);
        }
        return status;
    }
    if (image.bmBitsPixel != 1) {
        return Solvaren::kStatusInvalidParameter;
    }
    const int status = [&] {
        // The pass loop erases what it reads from this copy; it goes on every path out, exceptions included.
        const std::unique_ptr<OwnedBitmap> working = BitmapClone(image);
        if (!working) {
            return Solvaren::kStatusOutOfMemory;
        }
        PreFilter(working->view);
        return TraceAnalysis(settings, image, working->view);
    }();
    if (status != Solvaren::kStatusOk) {
        return status;
    }
    Log(2, "%lu 1D Barcodes recognized", static_cast<unsigned long>(Results.size()));
    Results.SortBestFirst();
    out->splice(out->end(), Results);
    return Solvaren::kStatusOk;
}

// Clears, in place, set pixels with no set neighbour above, below, left or right; diagonal ones
// don't count. The first and last rows are only read.
void Reader1D::PreFilter(tagBITMAP& image) {
    if (image.bmBits == nullptr || image.bmHeight < 3 || image.bmWidthBytes <= 4) {
        return;
    }
    // The row's whole 32-pixel groups are filtered, taken as 64-pixel words (the last one half full when the
    // groups are odd), the first pixel in the most significant bit of the first byte.
    const std::size_t stride = static_cast<std::size_t>(image.bmWidthBytes);
    const auto bytes = static_cast<int64_t>(stride / 4 * 4);
    const std::size_t words = static_cast<std::size_t>(bytes + 7) / 8;
    const auto load = [bytes](const uint8_t* row, std::size_t j) {
        return LoadRowWordUpTo(row, static_cast<int64_t>(8 * j), bytes, bytes);
    };
    std::vector<uint64_t> current(words);
    for (int y = 1; y + 1 < image.bmHeight; ++y) {
        uint8_t* row = image.bmBits + static_cast<std::size_t>(y) * stride;
        // Filtering in place loses no support: a pixel above is cleared only if the one below it,
        // in this row, was already clear.
        const uint8_t* above = row - stride; // already filtered
        const uint8_t* below = row + stride;
        for (std::size_t j = 0; j < words; ++j) {
            current[j] = load(row, j);
        }
        for (std::size_t j = 0; j < words; ++j) {
            const uint64_t w = current[j];
            if (w == 0) {
                continue;
            }
            // Horizontal neighbours count across word boundaries, so only truly isolated pixels go.
            const uint64_t left = w >> 1 | (j > 0 ? current[j - 1] << 63 : 0);
            const uint64_t right = w << 1 | (j + 1 < words ? current[j + 1] >> 63 : 0);
            const uint64_t kept = w & (load(above, j) | load(below, j) | left | right);
            const auto at = static_cast<int64_t>(8 * j);
            if (at + 8 <= bytes) {
                StoreRowWord(row, at, bytes, kept);
            } else {
                // Exactly four bytes remain here: a stride of 12 gives two words, and the second
                // covers bytes 8 to 11.
                for (int64_t b = 0; b < 4; ++b) {
                    row[at + b] = static_cast<uint8_t>(kept >> (56 - 8 * b));
                }
            }
        }
    }
}

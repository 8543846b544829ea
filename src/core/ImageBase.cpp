/*
 * Keeps one image as a single block: a header, then biClrUsed four-byte palette entries, then the
 * rows, top row first under a positive height. The creating methods bring their input to that
 * form, flipping or repacking rows into a temporary buffer where needed, and hand header, palette
 * and rows to CreateFromDib. CopyDib and Binarize each produce a block and pass it to AdoptDib,
 * which frees the old one and derives stride, depth and pixel pointer from the new header. Those
 * cached values are valid only as long as the block, so they are replaced, moved or cleared
 * together with it.
 */
#include "core/ImageBase.h"

#include "core/ReadMemory.h"
#include "core/Status.h"
#include "core/ZoomBinarizeRequest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace Solvaren {

namespace {

// Offset of the palette in every block held here. Palette and row addresses are computed from it,
// so a block with a longer header must be rewritten before it is adopted.
constexpr std::size_t kOwnHeaderSize = sizeof(DibInfoHeader);

// Bytes of the own DIB of a header already in the own layout.
uint64_t OwnDibSize(const DibInfoHeader& header) noexcept {
    // biClrUsed must be the real number of entries; a 0 that stands for a full palette would make
    // the size too small. The factors are widened first so that the product is formed in 64 bits.
    // With 256 entries and 100 rows of stride 52 this adds 1024 + 5200 bytes to the header.
    return kOwnHeaderSize + uint64_t{4} * header.biClrUsed +
           static_cast<uint64_t>(header.biHeight) * static_cast<uint64_t>(DibStride(header.biBitCount, header.biWidth));
}

// Rows gathered for an image being made: mapped pages for a page-sized image, so that they leave the process with
// the read (core/ReadMemory.h), else the heap. Not cleared. Throws std::bad_alloc.
class GatheredRows {
public:
    GatheredRows(std::size_t bytes, int64_t width, int64_t height) {
        if (IsPageSized(width, height)) {
            m_pages = PageBuffer(bytes);
            // Taken only after the assignment, from the member that will go on owning the pages.
            m_rows = m_pages.Data();
        } else {
            m_heap = std::make_unique_for_overwrite<uint8_t[]>(bytes);
            m_rows = m_heap.get();
        }
    }
    uint8_t* Data() noexcept { return m_rows; }

private:
    PageBuffer m_pages;
    std::unique_ptr<uint8_t[]> m_heap;
    // Points into whichever of the two buffers was filled and is freed with it; the other one
    // stays empty.
    uint8_t* m_rows = nullptr;
};

} // namespace

ImageBase::~ImageBase() = default;

// Only ownership of the block changes hands, its address does not, so the pixel pointer can be
// carried over. The source ends up empty with zeroed cached fields and no log.
ImageBase::ImageBase(ImageBase&& other) noexcept
    : m_stride(std::exchange(other.m_stride, 0)), m_bitsPerPixel(std::exchange(other.m_bitsPerPixel, 0)),
      m_bytesPerPixel(std::exchange(other.m_bytesPerPixel, 0)), m_pixels(std::exchange(other.m_pixels, nullptr)),
      m_dib(std::move(other.m_dib)), m_log(std::exchange(other.m_log, nullptr)) {}

ImageBase& ImageBase::operator=(ImageBase&& other) noexcept {
    if (this != &other) {
        m_stride = std::exchange(other.m_stride, 0);
        m_bitsPerPixel = std::exchange(other.m_bitsPerPixel, 0);
        m_bytesPerPixel = std::exchange(other.m_bytesPerPixel, 0);
        m_pixels = std::exchange(other.m_pixels, nullptr);
        // The block held so far is freed by this assignment.
        m_dib = std::move(other.m_dib);
        m_log = std::exchange(other.m_log, nullptr);
    }
    return *this;
}

int ImageBase::GetPixel(double, double) const {
    return 0;
}

int ImageBase::GetPixelChecked(int x, int y) const {
    if (!m_pixels || !m_dib || x < 0 || x >= Width() || y < 0 || y >= Height()) {
        return 0;
    }
    return GetPixel(x, y);
}

// The comparisons are negated so that NaN, which fails every comparison, is refused as well.
// Fractions inside the last pixel pass: at width 10 an x of 9.5 is read, while 10.0 and -0.5 give
// 0.
int ImageBase::GetPixelChecked(double x, double y) const {
    if (!m_pixels || !m_dib || !(x >= 0) || x >= Width() || !(y >= 0) || y >= Height()) {
        return 0;
    }
    return GetPixel(x, y);
}

int ImageBase::Width() const noexcept {
    return m_dib ? m_dib->header.biWidth : 0;
}

// No sign handling is needed: CopyDib and Binarize admit only positive heights, although the rows
// run top-down.
int ImageBase::Height() const noexcept {
    return m_dib ? m_dib->header.biHeight : 0;
}

// With biClrUsed 0 the pointer is still not null but addresses the first row, so check the entry
// count before reading. It goes stale as soon as the block is released.
const RgbQuad* ImageBase::Palette() const noexcept {
    return m_dib ? reinterpret_cast<const RgbQuad*>(reinterpret_cast<const uint8_t*>(m_dib.get()) + kOwnHeaderSize)
                 : nullptr;
}

RgbQuad* ImageBase::MutablePalette() noexcept {
    return m_dib ? reinterpret_cast<RgbQuad*>(reinterpret_cast<uint8_t*>(m_dib.get()) + kOwnHeaderSize) : nullptr;
}

// Returns the number of pixels read, which is less than count when the line leaves the image.
// Horizontal and vertical directions go to the row and column readers; a zero direction counts as
// horizontal. Other slopes are walked with an integer error term, one pixel per step along the
// longer axis.
int ImageBase::ReadLine(int x, int y, const IntPoint& direction, uint8_t* out, int count) const {
    if (!m_dib) {
        return 0;
    }
    if (direction.y == 0) {
        return ReadRow(x, y, out, count);
    }
    if (direction.x == 0) {
        return ReadColumn(x, y, out, count);
    }
    if (!out || count <= 0) {
        return 0;
    }
    const int width = Width();
    const int height = Height();
    // Widened before abs, since the lowest int has no positive counterpart. An exact diagonal
    // counts as y-major and then takes the minor step every time.
    const bool xMajor = std::abs(static_cast<int64_t>(direction.x)) > std::abs(static_cast<int64_t>(direction.y));
    const int64_t major = std::abs(static_cast<int64_t>(xMajor ? direction.x : direction.y));
    const int64_t minor = std::abs(static_cast<int64_t>(xMajor ? direction.y : direction.x));
    const int stepX = direction.x < 0 ? -1 : 1;
    const int stepY = direction.y < 0 ? -1 : 1;
    int64_t error = 0;
    int px = x;
    int py = y;
    int written = 0;
    while (written < count && px >= 0 && px < width && py >= 0 && py < height) {
        if (ReadRow(px, py, out + written, 1) != 1) {
            break;
        }
        ++written;
        error += minor;
        // Steps sideways once the error reaches half a major step. Direction (4, 1) from (0, 0):
        // the error runs 1, 2 and drops to -2, then -1, 0, 1, 2, so the pixels are (0,0), (1,0),
        // (2,1), (3,1), (4,1), (5,1), (6,2).
        const bool minorStep = 2 * error >= major;
        if (minorStep) {
            error -= major;
        }
        if (xMajor) {
            px += stepX;
            py += minorStep ? stepY : 0;
        } else {
            py += stepY;
            px += minorStep ? stepX : 0;
        }
    }
    return written;
}

void ImageBase::FillRect(int x, int y, int width, int height, uint8_t value) {
    if (!m_dib) {
        return;
    }
    // Clips to the image with inclusive ends, in 64 bits so that x + width cannot overflow. A
    // width or height of 0 or less leaves right below left or bottom above top, and nothing is
    // written.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width - 1, Width() - 1);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height - 1, Height() - 1);
    if (m_bitsPerPixel == 1 && m_pixels) {
        // Whole bytes at once: the writer fills every image it makes, up to 65,535 pixels a side.
        const bool set = value != 0;
        for (int64_t row = top; row <= bottom; ++row) {
            uint8_t* line = m_pixels + row * m_stride;
            for (int64_t column = left; column <= right;) {
                // Whole bytes are set only from a byte boundary with at least eight pixels left.
                // Columns 3 to 22: 3 to 7 go bit by bit, 8 to 15 as one byte, and 16 to 22 bit by
                // bit again, so neighbours sharing a byte keep their value.
                if ((column & 7) == 0 && right - column >= 7) {
                    const int64_t bytes = (right - column + 1) / 8;
                    std::memset(line + column / 8, set ? 0xFF : 0x00, static_cast<std::size_t>(bytes));
                    column += bytes * 8;
                    continue;
                }
                // The leftmost pixel is the highest bit: column 10 is mask 0x20 in byte 1.
                const auto mask = static_cast<uint8_t>(0x80 >> (column & 7));
                uint8_t& byte = line[column / 8];
                byte = set ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
                ++column;
            }
        }
        return;
    }
    // Other depths go through SetPixel. The clipped bounds lie inside the image, so the casts back
    // to int lose nothing.
    for (int64_t row = top; row <= bottom; ++row) {
        for (int64_t column = left; column <= right; ++column) {
            SetPixel(static_cast<int>(column), static_cast<int>(row), value);
        }
    }
}

// An empty source counts as success and leaves this image as it was.
int ImageBase::CreateFromImage(const ImageBase& source) {
    if (!source.m_dib) {
        return kStatusOk;
    }
    // Creation releases the current DIB first; an image created from itself keeps its block alive until done.
    const DibBuffer self = &source == this ? std::move(m_dib) : nullptr;
    // After the move above, source.m_dib is null too when source is this image, so the block has
    // to be reached through self.
    const PackedDib* dib = self ? self.get() : source.m_dib.get();
    const DibInfoHeader header = dib->header;
    const auto* base = reinterpret_cast<const uint8_t*>(dib);
    const auto* palette = header.biClrUsed != 0 ? reinterpret_cast<const RgbQuad*>(base + kOwnHeaderSize) : nullptr;
    return CreateFromDib(&header, palette, base + kOwnHeaderSize + std::size_t{4} * header.biClrUsed);
}

// Any failure leaves the image empty rather than keeping the previous one, and exceptions are
// turned into status codes.
int ImageBase::CreateFromPackedDib(const PackedDib* dib, std::optional<std::size_t> length) {
    if (!dib) {
        ReleaseDib();
        return kStatusInvalidImage;
    }
    DibLayout layout;
    if (DibCheck(dib, length, &layout) != kStatusOk) {
        ReleaseDib();
        return kStatusInvalidImage;
    }
    const auto* base = reinterpret_cast<const uint8_t*>(dib);
    // The header, with the bit-field masks beside it when there are any, copied so that it is aligned and can be
    // turned top-down.
    DibHeaderWithMasks local{};
    local.header = DibReadHeader(dib);
    // 3 is BI_BITFIELDS, where the colour masks directly follow the header. For other values the
    // masks stay zero.
    if (local.header.biCompression == 3) {
        std::memcpy(local.masks, base + sizeof(DibInfoHeader), sizeof local.masks);
    }
    // The palette is handed on only for depths that index it.
    const auto* palette = layout.bits <= 8 ? reinterpret_cast<const RgbQuad*>(base + layout.paletteOffset) : nullptr;
    try {
        const uint8_t* rows = base + layout.pixelOffset;
        if (layout.topDown) {
            // A top-down DIB stores a negative height; the own layout wants the plain row count,
            // and the rows can be passed on without a copy.
            local.header.biHeight = layout.height;
            return CreateFromDib(&local.header, palette, rows);
        }
        // Every byte is written below (pixelBytes is height x stride), so the buffer is not cleared first.
        GatheredRows topDown(static_cast<std::size_t>(layout.pixelBytes), layout.width, layout.height);
        const auto stride = static_cast<std::size_t>(layout.stride);
        for (int row = 0; row < layout.height; ++row) {
            // Turns the rows over: with height 3, rows 0, 1, 2 are taken from source rows 2, 1, 0.
            std::memcpy(topDown.Data() + static_cast<std::size_t>(row) * stride,
                        rows + static_cast<std::size_t>(layout.height - 1 - row) * stride, stride);
        }
        return CreateFromDib(&local.header, palette, topDown.Data());
    } catch (const std::bad_alloc&) {
        ReleaseDib();
        return kStatusOutOfMemory;
    } catch (...) {
        ReleaseDib();
        return kStatusInvalidImage;
    }
}

// pixels addresses the top row, and a negative stride walks backwards through memory from there.
// The current block is released first, so neither pixels nor palette may point into it.
int ImageBase::CreateFromPixels(long height, long width, long stride, long bits, long planes, const uint8_t* pixels,
                                int paletteCount, const RgbQuad* palette) {
    ReleaseDib();
    if (height <= 0 || height > kDibMaxSide || width <= 0 || width > kDibMaxSide || paletteCount < 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) || planes != 1) {
        return kStatusInvalidImage;
    }
    const int64_t dibStride = DibStride(static_cast<int>(bits), width);
    // Widened before negating, because the lowest long cannot be negated in its own type.
    const int64_t magnitude = stride < 0 ? -static_cast<int64_t>(stride) : stride;
    if (magnitude < dibStride) {
        return kStatusInvalidImage;
    }
    DibInfoHeader header{};
    header.biSize = sizeof(DibInfoHeader);
    header.biWidth = static_cast<int32_t>(width);
    header.biHeight = static_cast<int32_t>(height);
    header.biPlanes = static_cast<uint16_t>(planes);
    header.biBitCount = static_cast<uint16_t>(bits);
    header.biCompression = 0;
    header.biSizeImage = static_cast<uint32_t>(height * dibStride);
    header.biClrUsed = static_cast<uint32_t>(paletteCount);
    header.biClrImportant = static_cast<uint32_t>(paletteCount);
    if (DibCheck(header, std::nullopt, nullptr) != kStatusOk) {
        return kStatusInvalidImage;
    }
    try {
        // Rows already at the DIB stride are passed on directly. A negative stride never equals
        // it, so such rows are always gathered. Each gathered row reads dibStride bytes, padding
        // included, which the caller's last row must provide too.
        if (!pixels || stride == dibStride) {
            return CreateFromDib(&header, palette, pixels);
        }
        // Gather the rows top-down at the DIB stride.
        const auto rowBytes = static_cast<std::size_t>(dibStride);
        GatheredRows rows(static_cast<std::size_t>(height) * rowBytes, width, height);
        for (long row = 0; row < height; ++row) {
            std::memcpy(rows.Data() + static_cast<std::size_t>(row) * rowBytes, pixels + row * stride, rowBytes);
        }
        return CreateFromDib(&header, palette, rows.Data());
    } catch (const std::bad_alloc&) {
        ReleaseDib();
        return kStatusOutOfMemory;
    }
}

DibBuffer ImageBase::GetDibCopy() const {
    if (!m_dib) {
        return nullptr;
    }
    const uint64_t size = OwnDibSize(m_dib->header);
    DibBuffer copy = AllocateDib(static_cast<std::size_t>(size));
    if (!copy) {
        return nullptr;
    }
    std::memcpy(copy.get(), m_dib.get(), static_cast<std::size_t>(size));
    // Outside this class a positive height means bottom-up rows, so the copy marks its top-down
    // rows with a negative one. Null is returned for an empty image or a failed allocation.
    copy->header.biHeight = -copy->header.biHeight;
    return copy;
}

void ImageBase::Reset() noexcept {
    ReleaseDib();
    m_log = nullptr;
}

// Leaves the log in place, unlike Reset, so that Binarize can still pass it on after releasing the
// old block.
void ImageBase::ReleaseDib() noexcept {
    m_dib.reset();
    m_pixels = nullptr;
    m_stride = 0;
    m_bitsPerPixel = 0;
    m_bytesPerPixel = 0;
}

// source must be another image, as the release comes first. There is no status: if the allocation
// fails, the image is empty but has already taken over the log.
void ImageBase::CopyFrom(const ImageBase& source) noexcept {
    ReleaseDib();
    m_log = source.m_log;
    if (!source.m_dib) {
        return;
    }
    const uint64_t size = OwnDibSize(source.m_dib->header);
    DibBuffer copy = AllocateImageDib(static_cast<std::size_t>(size), source.m_dib->header);
    if (!copy) {
        return;
    }
    // A plain byte copy is enough since the block holds no pointers; AdoptDib then points m_pixels
    // into the new block.
    std::memcpy(copy.get(), source.m_dib.get(), static_cast<std::size_t>(size));
    AdoptDib(std::move(copy));
}

// palette and pixels must not lie in the current block, which is freed on entry; CreateFromImage
// sets its block aside for that reason. A palette needs layout.colorCount entries, and null pixels
// give rows of zeros.
int ImageBase::CopyDib(const DibInfoHeader& source, const RgbQuad* palette, const uint8_t* pixels) {
    ReleaseDib();
    DibLayout layout;
    if (DibCheck(source, std::nullopt, &layout) != kStatusOk) {
        return kStatusInvalidImage;
    }
    DibInfoHeader header = source;
    // These fields are rewritten to match the block about to be built, because the palette and row
    // offsets are later computed from them.
    header.biSize = kOwnHeaderSize;
    header.biHeight = layout.height;
    header.biClrUsed = layout.colorCount;
    header.biSizeImage = static_cast<uint32_t>(layout.pixelBytes);
    const uint64_t size = OwnDibSize(header);
    DibBuffer dib = AllocateImageDib(static_cast<std::size_t>(size), header);
    if (!dib) {
        return kStatusOutOfMemory;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(dib.get());
    std::memcpy(bytes, &header, sizeof header);
    auto* entries = reinterpret_cast<RgbQuad*>(bytes + kOwnHeaderSize);
    if (palette) {
        std::memcpy(entries, palette, std::size_t{4} * layout.colorCount);
    } else {
        // Without a palette: black for 0 bits, white for set bits, grey levels between for more entries.
        for (uint32_t i = 0; i < layout.colorCount; ++i) {
            entries[i] = DibDefaultPaletteEntry(i, layout.colorCount);
        }
    }
    uint8_t* rows = bytes + kOwnHeaderSize + std::size_t{4} * layout.colorCount;
    if (pixels) {
        std::memcpy(rows, pixels, static_cast<std::size_t>(layout.pixelBytes));
    } else {
        std::memset(rows, 0, static_cast<std::size_t>(layout.pixelBytes));
    }
    AdoptDib(std::move(dib));
    return kStatusOk;
}

int ImageBase::Binarize(const DibInfoHeader& header, const RgbQuad* palette, const uint8_t* pixels, int depth) {
    ReleaseDib();
    if (DibCheck(header, std::nullopt, nullptr) != kStatusOk) {
        return kStatusInvalidImage;
    }
    DibBuffer out;
    int result = kBinarizeFailed;
    try {
        result = BinarizeDib(&header, palette, pixels, depth, &out, m_log);
    } catch (...) {
        // The old block is already gone here, so each failing path leaves the image empty.
        return kStatusInternalError;
    }
    switch (result) {
    case kBinarizeDone:
        break;
    case kBinarizeOutOfMemory:
        return kStatusOutOfMemory;
    case kBinarizeNoHeader:
        return kStatusInvalidParameter;
    case kBinarizeRefused:
        return kStatusBinarizeFailed;
    default:
        return kStatusInternalError;
    }
    if (!out) {
        return kStatusInternalError;
    }
    // The result must be in the own layout; a result of another depth is not what this image can hold.
    const DibInfoHeader resultHeader = out->header;
    // Palette() assumes the own header size and Height() a positive height, so a block that breaks
    // either must not be adopted.
    if (resultHeader.biSize != kOwnHeaderSize || resultHeader.biHeight <= 0 ||
        DibCheck(resultHeader, std::nullopt, nullptr) != kStatusOk) {
        return kStatusInternalError;
    }
    if (resultHeader.biBitCount != depth) {
        return kStatusBinarizeFailed;
    }
    AdoptDib(std::move(out));
    return kStatusOk;
}

// A new block must come in through here; otherwise m_pixels would go on pointing into the freed
// one.
void ImageBase::AdoptDib(DibBuffer dib) noexcept {
    m_dib = std::move(dib);
    UpdateFromDib();
}

void ImageBase::UpdateFromDib() noexcept {
    if (!m_dib) {
        ReleaseDib();
        return;
    }
    const DibInfoHeader& header = m_dib->header;
    m_bitsPerPixel = header.biBitCount;
    // Rounds up to whole bytes: 1, 4 and 8 bits give 1, 24 bits give 3.
    m_bytesPerPixel = (m_bitsPerPixel + 7) / 8;
    m_stride = static_cast<int>(DibStride(header.biBitCount, header.biWidth));
    // biSize equals kOwnHeaderSize in an adopted block, so this agrees with the offset Palette()
    // uses.
    m_pixels = reinterpret_cast<uint8_t*>(m_dib.get()) + header.biSize + std::size_t{4} * header.biClrUsed;
}

} // namespace Solvaren

/*
 * Turns the bytes of a BMP file, from disk or memory, into a packed DIB that the caller owns. The
 * entry points at the end go through Load, which has a BMPImage read the source into one block,
 * takes a DIB out of it and passes it through DibCheck before delivery. The 14-byte file header is
 * not kept in the block, so offsets in the getters count from the info header. The getters read
 * the block afresh at each call and give neutral values when it is empty, which is how a failed
 * read shows up as an invalid image. A block that already has the wanted layout is handed over
 * without a copy; others are rebuilt behind a 40-byte header.
 */
#include "core/BMPImage.h"

#include "core/Status.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

namespace quorvane_image {

namespace {

// ReadFromStream drops this many bytes, so a position from the file header must lose 14 before it
// indexes the block: file offset 54 becomes block offset 40.
constexpr std::size_t kFileHeaderSize = 14;
// The steps in which a stream that cannot tell its length is read.
constexpr std::size_t kReadChunk = 0x10000;
constexpr uint32_t kCoreResolution = 2835; // 72 dpi in pixels per metre, for headers that carry none

// Reads past the end give 0 rather than failing, and the getters rely on it: an empty block has
// header size 0, which KindOfSize calls unknown. The offset is compared with the size first, so
// the subtraction cannot wrap.
uint32_t Le32(const ByteBlock& data, std::size_t offset) {
    if (offset > data.size() || data.size() - offset < 4) {
        return 0;
    }
    // Each byte is widened to uint32_t before its shift, since a top byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    const uint8_t* at = data.data() + offset;
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

uint16_t Le16(const ByteBlock& data, std::size_t offset) {
    if (offset > data.size() || data.size() - offset < 2) {
        return 0;
    }
    const uint8_t* at = data.data() + offset;
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// The header's own size field is what tells the kinds apart, and only these exact sizes are
// accepted. A header of another length is unknown, and ReadFromStream refuses the file.
int KindOfSize(uint32_t size) {
    switch (size) {
    case 12:
        return kBmpHeaderCore;
    case 64:
        return kBmpHeaderOs2;
    case 40:
        return kBmpHeaderInfo;
    case 52:
        return kBmpHeaderV2;
    case 56:
        return kBmpHeaderV3;
    case 108:
        return kBmpHeaderV4;
    case 124:
        return kBmpHeaderV5;
    default:
        return kBmpHeaderUnknown;
    }
}

bool KnownSignature(const char* header) {
    static constexpr const char* kSignatures[] = {"BM", "BA", "CI", "CP", "IC", "PT"};
    return std::any_of(std::begin(kSignatures), std::end(kSignatures),
                       [&](const char* s) { return header[0] == s[0] && header[1] == s[1]; });
}

// The bytes left from the read position: from a seek to the end where the stream allows it (a file), else what
// its buffer says it holds (a buffer in memory); 0 when neither tells.
std::streamsize RestOfStream(std::istream& in) {
    std::streambuf& buffer = *in.rdbuf();
    const std::streampos here = buffer.pubseekoff(0, std::ios::cur, std::ios::in);
    if (here != std::streampos(-1)) {
        // Finding the end moves the read position, so the length counts only if the seek back
        // lands where it started; otherwise later reads would begin in the wrong place.
        const std::streampos end = buffer.pubseekoff(0, std::ios::end, std::ios::in);
        if (buffer.pubseekpos(here, std::ios::in) == here && end != std::streampos(-1) && end >= here) {
            return static_cast<std::streamsize>(end - here);
        }
    }
    return std::max<std::streamsize>(buffer.in_avail(), 0);
}

const Factory& BmpFactory() {
    static const FactoryImpl factory;
    return factory;
}

// Stores a loaded DIB for the caller once the image model's check accepts it.
std::size_t Deliver(DibBuffer dib, std::size_t size, PackedDib** out) noexcept {
    // On refusal the DIB is freed by its owner going out of scope and the caller's pointer keeps
    // its old value.
    if (!dib || size == 0 || DibCheck(dib.get(), size, nullptr) != Solvaren::kStatusOk) {
        return 0;
    }
    // The old image goes only after the new one has passed. The pointer must therefore be null or
    // come from malloc on entry, never uninitialised.
    std::free(*out);
    *out = dib.release();
    return size;
}

// Shared body of both entry points; the function pointer chooses file or memory. Every exception
// stops here because the callers are noexcept, and bad_alloc alone is reported through
// outOfMemory, so that a caller can tell lack of memory from a bad file.
std::size_t Load(PackedDib** out, bool (*load)(Image&, const void*, std::size_t), const void* source,
                 std::size_t length, bool* outOfMemory) noexcept {
    if (outOfMemory) {
        *outOfMemory = false;
    }
    try {
        std::unique_ptr<Image> image = BmpFactory().Create();
        // The result is not needed: a failed load leaves the block empty, and IsValid then says
        // no.
        load(*image, source, length);
        if (!image->IsValid()) {
            return 0;
        }
        DibBuffer dib;
        const std::size_t size = image->TakeDib(&dib);
        return Deliver(std::move(dib), size, out);
    } catch (const std::bad_alloc&) {
        if (outOfMemory) {
            *outOfMemory = true;
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

// Sets the used size and grows the allocation when needed; it never shrinks it. Added bytes are
// uninitialised, so the caller must fill them or cut the size back. With 100 bytes of capacity,
// asking for 120 allocates 200 and asking for 500 allocates 500.
void ByteBlock::resize(std::size_t size) {
    if (size > m_capacity) {
        // Doubling keeps a stream read in chunks from copying its bytes over and over.
        const std::size_t capacity = std::max(size, m_capacity > SIZE_MAX / 2 ? size : 2 * m_capacity);
        void* grown = std::realloc(m_block.get(), capacity);
        // A failed realloc leaves the old block valid and still owned by m_block, so throwing here
        // loses nothing.
        if (!grown) {
            throw std::bad_alloc();
        }
        // realloc has already freed or reused the old block, so ownership is dropped without
        // freeing; a plain reset would free it a second time.
        static_cast<void>(m_block.release());
        m_block.reset(static_cast<PackedDib*>(grown));
        m_capacity = capacity;
    }
    m_size = size;
}

void ByteBlock::clear() noexcept {
    m_block.reset();
    m_size = 0;
    m_capacity = 0;
}

// Gives the allocation away and leaves the block empty and reusable. The size has to be read
// before this call, as TakeDib does.
DibBuffer ByteBlock::Release() noexcept {
    m_size = 0;
    m_capacity = 0;
    return std::move(m_block);
}

// The bytes are not copied, so they must outlive the buffer and any stream on it.
BMPBuffer::BMPBuffer(const char* bytes, std::size_t length) {
    // The get area is only read.
    char* begin = const_cast<char*>(bytes);
    setg(begin, begin, begin + length);
}

std::unique_ptr<Image> FactoryImpl::Create() const {
    return std::make_unique<BMPImage>();
}

const char* FactoryImpl::TypeName() const {
    return "BMPImage";
}

bool BMPImage::LoadFromFile(const char* path) {
    m_data.clear();
    if (!path) {
        return false;
    }
    // A successful call need not reset errno, so an ENOMEM left by earlier code would otherwise
    // turn a missing file into an out-of-memory report.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        // Opening takes memory of the C library's own (the FILE): without it the file is not missing.
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        return false;
    }
    return ReadFromStream(in);
}

bool BMPImage::LoadFromMemory(const void* bytes, std::size_t length) {
    m_data.clear();
    if (!bytes) {
        return false;
    }
    BMPBuffer buffer(static_cast<const char*>(bytes), length);
    std::istream in(&buffer);
    return ReadFromStream(in);
}

// Fills the block with everything after the file header and checks that the rows it describes are
// really there. Each failure leaves the block empty, so the getters never see half a header.
bool BMPImage::ReadFromStream(std::istream& in) {
    m_data.clear();
    char fileHeader[kFileHeaderSize];
    if (!in.good() || !in.read(fileHeader, kFileHeaderSize) || in.gcount() != kFileHeaderSize ||
        !KnownSignature(fileHeader)) {
        return false;
    }
    // The bytes go through uint8_t because char may be signed, and a value such as 0x80 would then
    // spread ones over the higher bits. The offset is only stored here; GetPixelOffset decides
    // whether to believe it.
    m_fileOffBits =
        uint32_t{static_cast<uint8_t>(fileHeader[10])} | uint32_t{static_cast<uint8_t>(fileHeader[11])} << 8 |
        uint32_t{static_cast<uint8_t>(fileHeader[12])} << 16 | uint32_t{static_cast<uint8_t>(fileHeader[13])} << 24;

    // The header size comes first because it decides how much more to read. It stays in the block
    // as the header's first field, which is why the next read starts at byte 4.
    m_data.resize(4);
    if (!in.read(reinterpret_cast<char*>(m_data.data()), 4)) {
        m_data.clear();
        return false;
    }
    const uint32_t headerSize = Le32(m_data, 0);
    if (KindOfSize(headerSize) == kBmpHeaderUnknown) {
        m_data.clear();
        return false;
    }
    m_data.resize(headerSize);
    if (!in.read(reinterpret_cast<char*>(m_data.data()) + 4, headerSize - 4)) {
        m_data.clear();
        return false;
    }
    // The rest of the stream is read straight into the block, at once when its length can be told, so that no
    // byte is copied twice; the chunks after it only take what a stream that could not tell holds.
    std::size_t filled = m_data.size();
    const std::streamsize rest = RestOfStream(in);
    std::size_t step = rest > 0 ? static_cast<std::size_t>(rest) : kReadChunk;
    // Each pass makes room for a full step and counts what really arrived. A short read ends the
    // loop; after a full one, peek tells whether more follows. With 1,000 bytes left and a known
    // length, one pass reads them all and peek ends it.
    for (;;) {
        m_data.resize(filled + step);
        in.read(reinterpret_cast<char*>(m_data.data()) + filled, static_cast<std::streamsize>(step));
        const auto got = static_cast<std::size_t>(in.gcount());
        filled += got;
        if (got < step || in.peek() == std::char_traits<char>::eof()) {
            break;
        }
        step = kReadChunk;
    }
    // Cuts off the uninitialised tail that a short last read leaves, so that the size checks below
    // count only bytes that were read.
    m_data.resize(filled);

    const uint64_t imageSize = GetImageSize();
    const int kind = GetHeaderKind();
    if (kind == kBmpHeaderUnknown || imageSize == 0 || GetPixelOffset() + imageSize > m_data.size()) {
        m_data.clear();
        return false;
    }
    return true;
}

bool BMPImage::IsValid() const {
    return m_data.size() > 13 && GetWidth() != 0 && GetHeight() != 0;
}

// A size field larger than the block also makes the kind unknown, so for any known kind the whole
// header is present and its fields can be read.
int BMPImage::GetHeaderKind() const {
    const uint32_t size = Le32(m_data, 0);
    if (size > m_data.size()) {
        return kBmpHeaderUnknown;
    }
    return KindOfSize(size);
}

uint32_t BMPImage::GetHeaderSize() const {
    return GetHeaderKind() == kBmpHeaderUnknown ? 0 : Le32(m_data, 0);
}

// One lookup serves all field getters. The spec holds, in order, the value for an unknown header,
// the core offset (negative if the core header lacks the field), the value used in that case, then
// the offset and width for the other headers.
uint32_t BMPImage::HeaderField(const HeaderFieldSpec& spec) const {
    switch (GetHeaderKind()) {
    case kBmpHeaderUnknown:
        return spec.unknown;
    case kBmpHeaderCore:
        return spec.coreOffset >= 0 ? Le16(m_data, static_cast<std::size_t>(spec.coreOffset)) : spec.coreValue;
    default:
        return spec.bytes == 2 ? Le16(m_data, spec.offset) : Le32(m_data, spec.offset);
    }
}

// Field places by header kind: kind 0 gives a fixed value, the core header a 16-bit field or a fixed value, the
// other headers a field of the BITMAPINFOHEADER layout.
int BMPImage::GetWidth() const {
    return static_cast<int32_t>(HeaderField({0, 4, 0, 4, 4}));
}

// Negative for rows stored top to bottom. Core headers hold an unsigned 16-bit height, so theirs
// is never negative.
int BMPImage::GetHeight() const {
    return static_cast<int32_t>(HeaderField({0, 6, 0, 8, 4}));
}

int BMPImage::GetBitCount() const {
    return static_cast<int>(HeaderField({0, 10, 0, 14, 2}));
}

// An unknown header gives 14, which GetImageSize and GetPaletteSize both reject, so such a block
// gets no rows and no palette.
uint32_t BMPImage::GetCompression() const {
    return HeaderField({14, -1, 0, 16, 4});
}

// Bit-field images (3 and 6) count as compressed here, although GetImageSize sizes their rows like
// plain ones.
bool BMPImage::IsCompressed() const {
    const uint32_t compression = GetCompression();
    return compression != 0 && compression != 11;
}

int32_t BMPImage::GetXPelsPerMeter() const {
    return static_cast<int32_t>(HeaderField({0, -1, kCoreResolution, 24, 4}));
}

int32_t BMPImage::GetYPelsPerMeter() const {
    return static_cast<int32_t>(HeaderField({0, -1, kCoreResolution, 28, 4}));
}

uint32_t BMPImage::GetColorsUsed() const {
    return HeaderField({0, -1, 0, 32, 4});
}

uint32_t BMPImage::GetColorsImportant() const {
    return HeaderField({0, -1, 0, 36, 4});
}

// Bytes of colour masks between header and palette. Only the 40- and 64-byte headers put them
// there; the longer info headers hold them inside, so counting them again would shift the palette
// and the rows.
uint64_t BMPImage::GetMaskSize() const {
    const int kind = GetHeaderKind();
    const int bits = GetBitCount();
    if ((kind != kBmpHeaderOs2 && kind != kBmpHeaderInfo) || (bits != 16 && bits != 32)) {
        return 0;
    }
    switch (GetCompression()) {
    case 3:
        return 12;
    case 6:
        return 16;
    default:
        return 0;
    }
}

uint64_t BMPImage::GetPaletteSize() const {
    const int kind = GetHeaderKind();
    const int bits = GetBitCount();
    if (kind == kBmpHeaderUnknown || bits <= 0 || bits > 32 || GetCompression() > 13) {
        return 0;
    }
    // Colours used 0 means the full palette of the depth, as for every DIB.
    uint64_t entries = GetColorsUsed();
    if (entries == 0 && bits <= 8) {
        entries = uint64_t{1} << bits;
    }
    // Core entries take 3 bytes and the others 4, so a full 8-bit palette is 768 or 1,024 bytes.
    // The product is 64-bit and cannot wrap for a 32-bit colour count.
    return entries * (kind == kBmpHeaderCore ? 3 : 4);
}

uint64_t BMPImage::GetImageSize() const {
    const uint32_t compression = GetCompression();
    if (compression != 0 && compression != 3 && compression != 6) {
        return 0;
    }
    const int64_t width = GetWidth();
    const int64_t bits = GetBitCount();
    if (width <= 0 || bits <= 0) {
        return 0;
    }
    // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, so 16 bytes.
    const uint64_t rowSize = static_cast<uint64_t>((width * bits + 31) / 32 * 4);
    const int64_t height = GetHeight();
    // The height is widened to 64 bits before its sign is changed, because the lowest 32-bit value
    // has no positive counterpart.
    return static_cast<uint64_t>(height < 0 ? -height : height) * rowSize;
}

// Rows normally start right after header, masks and palette. For an 8-bit image with a 40-byte
// header and full palette that is 40 + 1,024 = 1,064. A file offset of 1,080 gives 1,066, which is
// used if the rows still fit; one that points before 1,064 or too far is ignored.
uint64_t BMPImage::GetPixelOffset() const {
    const uint64_t rule = uint64_t{GetHeaderSize()} + GetMaskSize() + GetPaletteSize();
    if (m_fileOffBits >= kFileHeaderSize) {
        // Some writers leave a gap before the rows; the file header says where they start.
        const uint64_t offset = m_fileOffBits - kFileHeaderSize;
        if (offset > rule && offset <= m_data.size() && GetImageSize() <= m_data.size() - offset) {
            return offset;
        }
    }
    return rule;
}

std::size_t BMPImage::ToDib(int kind, DibBuffer* out, const void* options) const {
    if (!out) {
        return 0;
    }
    out->reset();
    if (kind != kBmpHeaderInfo || GetHeaderKind() == kBmpHeaderUnknown) {
        return 0;
    }
    // Any options pointer forces the rebuild, even when the block could be copied as it is.
    if (!options && IsPackedInfoDib()) {
        // Already a packed DIB: passed on whole, trailing bytes included.
        DibBuffer dib = AllocateDib(m_data.size());
        if (!dib) {
            return 0;
        }
        std::memcpy(dib.get(), m_data.data(), m_data.size());
        *out = std::move(dib);
        return m_data.size();
    }
    return ConvertToInfoHeaderDib(out);
}

// Like ToDib without options, but a block in the right layout is moved out instead of copied. The
// image is empty afterwards and IsValid returns false.
std::size_t BMPImage::TakeDib(DibBuffer* out) {
    if (!out) {
        return 0;
    }
    out->reset();
    if (!IsPackedInfoDib()) {
        return ToDib(kBmpHeaderInfo, out, nullptr);
    }
    const std::size_t size = m_data.size();
    *out = m_data.Release();
    return size;
}

// A gap before the rows rules a block out: a packed DIB has no field for where its rows start, so
// a reader would take the gap for pixels.
bool BMPImage::IsPackedInfoDib() const {
    return GetHeaderKind() == kBmpHeaderInfo &&
           GetPixelOffset() == uint64_t{GetHeaderSize()} + GetMaskSize() + GetPaletteSize() &&
           GetPixelOffset() + GetImageSize() <= m_data.size();
}

// Rebuilds the image as 40-byte header, masks, 4-byte palette entries and rows, closing any gap.
// Only compression 0 and 3 can be rebuilt; the 16 mask bytes of compression 6 have no place in
// this layout.
std::size_t BMPImage::ConvertToInfoHeaderDib(DibBuffer* out) const {
    if (!out) {
        return 0;
    }
    out->reset();
    const int kind = GetHeaderKind();
    const uint32_t compression = GetCompression();
    const uint64_t imageSize = GetImageSize();
    const uint64_t paletteSize = GetPaletteSize();
    const uint64_t headerSize = GetHeaderSize();
    const uint64_t pixelOffset = GetPixelOffset();
    if (kind == kBmpHeaderUnknown || imageSize == 0 || (compression != 0 && compression != 3) ||
        headerSize + GetMaskSize() + paletteSize > m_data.size() || pixelOffset + imageSize > m_data.size()) {
        return 0;
    }
    const bool bitFields = compression == 3;
    const bool core = kind == kBmpHeaderCore;
    // The count comes from the palette's byte size, so it includes the full palette implied by a
    // colour count of 0: 768 core bytes are 256 entries, which grow to 1,024 bytes.
    const uint64_t entries = core ? paletteSize / 3 : paletteSize / 4;
    const uint64_t size = sizeof(DibInfoHeader) + (bitFields ? 12 : 0) + entries * 4 + imageSize;
    if (size > SIZE_MAX) {
        return 0;
    }
    DibBuffer dib = AllocateDib(static_cast<std::size_t>(size));
    if (!dib) {
        return 0;
    }
    DibInfoHeader header{};
    header.biSize = sizeof(DibInfoHeader);
    header.biWidth = GetWidth();
    // The sign is kept and the rows are copied in their stored order, so a top-down image stays
    // top-down.
    header.biHeight = GetHeight();
    header.biPlanes = 1;
    header.biBitCount = static_cast<uint16_t>(GetBitCount());
    header.biCompression = compression;
    header.biSizeImage = static_cast<uint32_t>(std::min<uint64_t>(imageSize, UINT32_MAX));
    header.biXPelsPerMeter = GetXPelsPerMeter();
    header.biYPelsPerMeter = GetYPelsPerMeter();
    header.biClrUsed = GetColorsUsed();
    header.biClrImportant = GetColorsImportant();
    auto* bytes = reinterpret_cast<uint8_t*>(dib.get());
    std::memcpy(bytes, &header, sizeof header);
    std::size_t at = sizeof header;
    if (bitFields) {
        // The three masks follow a 40-byte header, whether the source held them after its header or inside it.
        const std::size_t from = kind == kBmpHeaderOs2 || kind == kBmpHeaderInfo ? headerSize : 40;
        std::memcpy(bytes + at, m_data.data() + from, 12);
        at += 12;
    }
    const std::size_t paletteStart = static_cast<std::size_t>(headerSize + GetMaskSize());
    for (uint64_t i = 0; i < entries; ++i) {
        if (core) {
            // Core palettes hold 3-byte entries; DIB palettes 4-byte ones with a reserved 0.
            std::memcpy(bytes + at, m_data.data() + paletteStart + i * 3, 3);
            bytes[at + 3] = 0;
        } else {
            std::memcpy(bytes + at, m_data.data() + paletteStart + i * 4, 4);
        }
        at += 4;
    }
    std::memcpy(bytes + at, m_data.data() + pixelOffset, static_cast<std::size_t>(imageSize));
    *out = std::move(dib);
    return static_cast<std::size_t>(size);
}

} // namespace quorvane_image

// The flag is cleared before the arguments are checked, so it is also defined when a null argument
// ends the call early. Returns the DIB's size, or 0 with *out unchanged.
std::size_t LoadBmpFile(const char* path, PackedDib** out, bool* outOfMemory) noexcept {
    if (outOfMemory) {
        *outOfMemory = false;
    }
    if (!out || !path) {
        return 0;
    }
    return quorvane_image::Load(
        out,
        [](quorvane_image::Image& image, const void* source, std::size_t) {
            return image.LoadFromFile(static_cast<const char*>(source));
        },
        path, 0, outOfMemory);
}

// The length is a signed long, so zero and negative values are refused before the cast, which
// would turn -1 into a huge size.
std::size_t LoadBmpBuffer(const void* bytes, long length, PackedDib** out, bool* outOfMemory) noexcept {
    if (outOfMemory) {
        *outOfMemory = false;
    }
    if (!out || !bytes || length <= 0) {
        return 0;
    }
    return quorvane_image::Load(
        out,
        [](quorvane_image::Image& image, const void* source, std::size_t size) {
            return image.LoadFromMemory(source, size);
        },
        bytes, static_cast<std::size_t>(length), outOfMemory);
}

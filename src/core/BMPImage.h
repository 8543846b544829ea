#pragma once

#include "core/Dib.h"
#include "core/PackedDib.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <vector>

// Load a BMP file image, by path or from bytes in memory, into a malloc'd packed DIB with a 40-byte header,
// released with FreeDib. Return the DIB's size in bytes, or 0 with no DIB when the image cannot be loaded; a DIB
// already in *out is freed when a new one is stored. *outOfMemory, when given, tells whether a failed load ran
// out of memory (the image itself may be sound).
std::size_t LoadBmpFile(const char* path, PackedDib** out, bool* outOfMemory = nullptr) noexcept;
std::size_t LoadBmpBuffer(const void* bytes, long length, PackedDib** out, bool* outOfMemory = nullptr) noexcept;

namespace quorvane_image {

// An image file read into memory and converted to a packed DIB.
class Image {
public:
    virtual ~Image() = default;
    virtual bool LoadFromFile(const char* path) = 0;
    virtual bool LoadFromMemory(const void* bytes, std::size_t length) = 0;
    virtual bool IsValid() const = 0;
    // Only kind 3 (a 40-byte header) is produced; returns the DIB's size, 0 on failure.
    virtual std::size_t ToDib(int kind, DibBuffer* out, const void* options) const = 0;
    // ToDib for a 40-byte header and no options, which may hand over the loaded bytes instead of copying them; the
    // image is empty afterwards.
    virtual std::size_t TakeDib(DibBuffer* out) = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetBitCount() const = 0;
    virtual bool IsCompressed() const = 0;
};

// DIB header kinds, by the size at the start of the header.
enum BmpHeaderKind : int {
    kBmpHeaderUnknown = 0,
    kBmpHeaderCore = 1, // 12 bytes
    kBmpHeaderOs2 = 2,  // 64 bytes
    kBmpHeaderInfo = 3, // 40 bytes, BITMAPINFOHEADER
    kBmpHeaderV2 = 4,   // 52 bytes: 40 plus red, green and blue masks
    kBmpHeaderV3 = 5,   // 56 bytes: plus an alpha mask
    kBmpHeaderV4 = 6,   // 108 bytes
    kBmpHeaderV5 = 7,   // 124 bytes
};

// Bytes in one malloc'd block, so that loaded bytes that already form a packed DIB can be handed on as the DIB.
// Bytes that resize adds are not initialised.
class ByteBlock {
public:
    const uint8_t* data() const noexcept { return reinterpret_cast<const uint8_t*>(m_block.get()); }
    uint8_t* data() noexcept { return reinterpret_cast<uint8_t*>(m_block.get()); }
    std::size_t size() const noexcept { return m_size; }
    // Throws std::bad_alloc when the block cannot grow.
    void resize(std::size_t size);
    void clear() noexcept;
    // The block, holding size() bytes; the block is empty afterwards.
    DibBuffer Release() noexcept;

private:
    DibBuffer m_block;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// A BMP file image without its 14-byte file header: the DIB header and everything after it. A loaded image is
// valid (IsValid) only when the header is known and the data holds the palette and every row. Owned by one
// loader call.
class BMPImage final : public Image {
public:
    bool LoadFromFile(const char* path) override;
    bool LoadFromMemory(const void* bytes, std::size_t length) override;
    bool IsValid() const override;
    std::size_t ToDib(int kind, DibBuffer* out, const void* options) const override;
    std::size_t TakeDib(DibBuffer* out) override;
    int GetWidth() const override;
    int GetHeight() const override;
    int GetBitCount() const override;
    // Neither 0 (none) nor 11 (CMYK, uncompressed).
    bool IsCompressed() const override;

    int GetHeaderKind() const;
    uint32_t GetHeaderSize() const;
    uint32_t GetCompression() const;
    int32_t GetXPelsPerMeter() const;
    int32_t GetYPelsPerMeter() const;
    uint32_t GetColorsUsed() const;
    uint32_t GetColorsImportant() const;
    // Bytes of bit-field masks stored after the header (inside it for the 52- to 124-byte headers).
    uint64_t GetMaskSize() const;
    // Bytes of the palette after the header and masks: colours used (the full palette of the depth when 0 for up to
    // 8 bits) times 3 for the core header, 4 otherwise.
    uint64_t GetPaletteSize() const;
    // |height| x the row size for compressions 0, 3 and 6; 0 for any other compression or an empty row.
    uint64_t GetImageSize() const;
    // Offset of the rows in the data: the file's pixel offset when it lies at or after the palette and the rows
    // fit from there, else right after the palette.
    uint64_t GetPixelOffset() const;
    std::size_t ConvertToInfoHeaderDib(DibBuffer* out) const;
    bool ReadFromStream(std::istream& in);

private:
    // Where a header value lies: its value for an unknown header; for the core header its 16-bit offset (or, when
    // negative, the fixed coreValue); for the others the offset and width (2 or 4 bytes) of the field.
    struct HeaderFieldSpec {
        uint32_t unknown;
        int coreOffset;
        uint32_t coreValue;
        std::size_t offset;
        int bytes;
    };
    uint32_t HeaderField(const HeaderFieldSpec& spec) const;
    // A 40-byte header with the rows right after the palette, all inside the data: the data is the DIB.
    bool IsPackedInfoDib() const;

    ByteBlock m_data;
    uint32_t m_fileOffBits = 0; // the file header's pixel offset, from the start of the file
};

// A stream buffer whose get area is the caller's bytes; owns nothing.
class BMPBuffer : public std::streambuf {
public:
    BMPBuffer(const char* bytes, std::size_t length);
};

// Creates BMP images.
class Factory {
public:
    virtual ~Factory() = default;
    virtual std::unique_ptr<Image> Create() const = 0;
    virtual const char* TypeName() const = 0;
};

class FactoryImpl final : public Factory {
public:
    std::unique_ptr<Image> Create() const override;
    const char* TypeName() const override;
};

} // namespace quorvane_image

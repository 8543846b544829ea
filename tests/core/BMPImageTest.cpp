/*
 * Checks how the bytes of a BMP file become a packed DIB: a 40-byte header, then palette or colour
 * masks, then rows. One barcode drawn by zint is the common source; the helpers strip its file
 * header or rebuild it with a core header, a version 5 header, a gap or deeper pixels, and the
 * tests load the result and compare it with the source. Two outcomes are told apart: a file
 * already laid out as a packed DIB comes back byte for byte, while the other layouts are rewritten
 * behind a 40-byte header and so are compared by fields, palette and rows. The source file is
 * cached and shared by the tests, so they patch copies of it.
 */
#include "core/BMPImage.h"

#include "core/ImageBitonal.h"
#include "core/ReadingApi.h"
#include "core/Status.h"
#include "support/DibTools.h"
#include "support/ZintRunner.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <istream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::ImageBitonal;
using Solvaren::Test::HeaderOf;
using Solvaren::Test::Put16;
using Solvaren::Test::Put32;

// The function-local static runs zint on the first call only, and later calls return the same
// vector. The reference stays valid for the whole run, which lets callers pass its data pointer on
// directly.
const std::vector<uint8_t>& HelloFile() {
    static const std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(
        Solvaren::Test::ZintBmp({"-b", "20", "--quietzones", "-d", "HELLO"}, "bmp_hello"));
    return file;
}

// Drops the 14-byte file header, leaving the 40-byte info header at offset 0, the two palette
// entries at 40 and the rows at 48. Each call returns a fresh copy, so a caller may change it.
std::vector<uint8_t> HelloDib() {
    return {HelloFile().begin() + 14, HelloFile().end()};
}

// The loaded DIB's bytes, empty when the load failed.
std::vector<uint8_t> Load(const std::vector<uint8_t>& file) {
    // Starting from null lets the failure branch prove that a refused load leaves no block behind.
    PackedDib* dib = nullptr;
    const std::size_t size = LoadBmpBuffer(file.data(), long(file.size()), &dib);
    if (size == 0) {
        EXPECT_EQ(dib, nullptr);
        return {};
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(dib);
    // The loaded block belongs to the caller, so its bytes are copied out before FreeDib releases
    // it.
    std::vector<uint8_t> copy(bytes, bytes + size);
    FreeDib(&dib);
    return copy;
}

// The bitonal image of a DIB: its palette and rows.
std::vector<uint8_t> ImageBytes(const std::vector<uint8_t>& dib) {
    ImageBitonal image;
    EXPECT_EQ(image.CreateFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size()), 0);
    if (image.IsEmpty()) {
        return {};
    }
    // Skips the 40 header bytes and takes 8 palette bytes plus stride times height. Header fields
    // such as the resolution are left out, so two DIBs that differ only there still compare equal.
    const auto* begin = reinterpret_cast<const uint8_t*>(image.Dib());
    return {begin + 40, begin + 48 + std::size_t(image.Stride()) * std::size_t(image.Height())};
}

// The zint file with a 12-byte core header: 16-bit sizes, 3-byte palette entries.
std::vector<uint8_t> CoreHeaderFile() {
    const std::vector<uint8_t> dib = HelloDib();
    const DibInfoHeader header = HeaderOf(dib);
    std::vector<uint8_t> core(12, 0);
    Put32(core, 0, 12);
    Put16(core, 4, uint16_t(header.biWidth));
    Put16(core, 6, uint16_t(header.biHeight));
    Put16(core, 8, 1);
    Put16(core, 10, 1);
    for (int entry = 0; entry < 2; ++entry) {
        // Takes the three colour bytes of each 4-byte entry and drops the reserved fourth: entry 1
        // comes from bytes 44 to 46.
        core.insert(core.end(), dib.begin() + 40 + 4 * entry, dib.begin() + 40 + 4 * entry + 3);
    }
    core.insert(core.end(), dib.begin() + 48, dib.end());
    // The rows start at 14 + 12 + 6 = 32, directly after the two 3-byte entries.
    return Solvaren::Test::BmpFileOf(core, 14 + 12 + 6);
}

// A version 5 header (124 bytes) in place of the 40-byte one, with a gap of the given size before the rows.
std::vector<uint8_t> V5File(const std::vector<uint8_t>& dib, std::size_t paletteBytes, std::size_t gap) {
    std::vector<uint8_t> v5(dib.begin(), dib.begin() + 40);
    // Only the size field changes in the first 40 bytes; a version 5 header begins with the same
    // fields. The 84 bytes added by the resize stay zero.
    Put32(v5, 0, 124);
    v5.resize(124, 0);
    v5.insert(v5.end(), dib.begin() + 40, dib.begin() + 40 + static_cast<std::ptrdiff_t>(paletteBytes));
    // The filler is non-zero, so a loader that took the gap for pixels would give a different
    // image.
    v5.insert(v5.end(), gap, 0xAA);
    v5.insert(v5.end(), dib.begin() + 40 + static_cast<std::ptrdiff_t>(paletteBytes), dib.end());
    // With 8 palette bytes and a gap of 20 the offset is 14 + 124 + 8 + 20 = 166, the only place
    // where the file tells of the gap.
    return Solvaren::Test::BmpFileOf(v5, uint32_t(14 + 124 + paletteBytes + gap));
}

// The zint symbol at 4 or 8 bits: one palette index per pixel (0 white, 1 black), colours used 0.
std::vector<uint8_t> DeeperDib(int bits) {
    const std::vector<uint8_t> dib = HelloDib();
    DibInfoHeader header = HeaderOf(dib);
    const int width = header.biWidth;
    const int height = header.biHeight;
    // Rows are padded to whole 32-bit words. A width of 100 needs 16 bytes at 1 bit and, as 400
    // bits, 52 bytes at 4 bits.
    const int oneBitStride = (width + 31) / 32 * 4;
    const int stride = (width * bits + 31) / 32 * 4;
    const int colours = 1 << bits;
    header.biBitCount = uint16_t(bits);
    header.biClrUsed = 0;
    std::vector<uint8_t> deeper(40 + 4 * std::size_t(colours), 0);
    Solvaren::Test::SetHeader(deeper, header);
    for (int i = 0; i < colours; ++i) {
        // A grey ramp from 255 at index 0 to 0 at the last index, in steps of 17 at 4 bits and of
        // 1 at 8 bits. Black pixels therefore take index 15 or 255.
        const uint8_t level = uint8_t(255 - i * 255 / (colours - 1));
        deeper[40 + 4 * i] = deeper[41 + 4 * i] = deeper[42 + 4 * i] = level;
    }
    std::vector<uint8_t> rows(std::size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool black = dib[48 + y * oneBitStride + x / 8] & (0x80 >> (x & 7));
            const int index = black ? colours - 1 : 0;
            if (bits == 8) {
                rows[y * stride + x] = uint8_t(index);
            } else {
                // Two pixels share a byte, the even column in the high half: column 5 goes to the
                // low half of byte 2. The OR keeps the neighbour written before it.
                rows[y * stride + x / 2] |= uint8_t(x % 2 ? index : index << 4);
            }
        }
    }
    deeper.insert(deeper.end(), rows.begin(), rows.end());
    return deeper;
}

TEST(LoadBmp, ZintFileIsPassedOnWhole) {
    const std::vector<uint8_t> dib = Load(HelloFile());
    EXPECT_EQ(dib, HelloDib());

    // The same file is now read from disk. The HelloFile call above comes first because it has
    // zint draw the file this path names.
    PackedDib* fromFile = nullptr;
    const std::string path = Solvaren::Test::FixtureDir() + "/bmp_hello.bmp";
    const std::size_t size = LoadBmpFile(path.c_str(), &fromFile);
    // An assertion rather than an expectation: after a failed load the pointer would be null and
    // the comparison below would read through it.
    ASSERT_EQ(size, HelloFile().size() - 14);
    EXPECT_EQ(std::memcmp(fromFile, HelloDib().data(), size), 0);
    FreeDib(&fromFile);

    // Trailing bytes of a 40-byte-header file are kept.
    std::vector<uint8_t> trailing = HelloFile();
    trailing.insert(trailing.end(), {1, 2, 3});
    EXPECT_EQ(Load(trailing).size(), HelloDib().size() + 3);
}

TEST(LoadBmp, SignaturesAndRefusals) {
    struct Row {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> patch;
        bool loads;
    };
    // Offsets are written as 14 for the file header plus the field's place in the info header: 4
    // width, 8 height, 14 bits per pixel, 16 compression, 32 colours used. The extreme sizes probe
    // the arithmetic: INT_MIN has no positive counterpart in 32 bits, and 0x7fffffff pixels of 32
    // bits need far more than 32 bits to count.
    const Row rows[] = {
        {"BA", [](std::vector<uint8_t>& f) { f[0] = 'B', f[1] = 'A'; }, true},
        {"PT", [](std::vector<uint8_t>& f) { f[0] = 'P', f[1] = 'T'; }, true},
        {"XY", [](std::vector<uint8_t>& f) { f[0] = 'X', f[1] = 'Y'; }, false},
        {"compression 1", [](std::vector<uint8_t>& f) { Put32(f, 14 + 16, 1); }, false},
        {"compression 2", [](std::vector<uint8_t>& f) { Put32(f, 14 + 16, 2); }, false},
        {"header size 41", [](std::vector<uint8_t>& f) { Put32(f, 14, 41); }, false},
        {"header size 0", [](std::vector<uint8_t>& f) { Put32(f, 14, 0); }, false},
        {"short rows", [](std::vector<uint8_t>& f) { f.resize(f.size() - 1); }, false},
        {"only the file header", [](std::vector<uint8_t>& f) { f.resize(14); }, false},
        {"width 0", [](std::vector<uint8_t>& f) { Put32(f, 14 + 4, 0); }, false},
        {"height 0x7fffffff", [](std::vector<uint8_t>& f) { Put32(f, 14 + 8, 0x7fffffff); }, false},
        {"height INT_MIN", [](std::vector<uint8_t>& f) { Put32(f, 14 + 8, 0x80000000u); }, false},
        {"width 0x7fffffff at 32 bits",
         [](std::vector<uint8_t>& f) {
             Put32(f, 14 + 4, 0x7fffffff);
             Put16(f, 14 + 14, 32);
         },
         false},
        {"2 bits per pixel", [](std::vector<uint8_t>& f) { Put16(f, 14 + 14, 2); }, false},
        {"colours used 0xffffffff", [](std::vector<uint8_t>& f) { Put32(f, 14 + 32, 0xffffffffu); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> file = HelloFile();
        row.patch(file);
        // Shrinking a vector keeps its old block, so the bytes cut off by a patch would still be
        // allocated. The copy has a block made for the remaining bytes, where reading past the end
        // leaves the allocation.
        const std::vector<uint8_t> exact(file.begin(), file.end());
        const std::vector<uint8_t> dib = Load(exact);
        EXPECT_EQ(!dib.empty(), row.loads);
        if (row.loads) {
            EXPECT_EQ(dib, HelloDib());
            continue;
        }
        // A refused file must also fail through the reading call, which returns the load status
        // and records it as the single error of the result block.
        ReadResultBlock block{};
        EXPECT_EQ(ReadBarcodesFromBuffer(&DefaultReaderParameters, exact.data(), long(exact.size()), &block),
                  Solvaren::kStatusLoadFailed);
        ASSERT_EQ(block.errorCount, 1);
        EXPECT_EQ(block.errors[0].code, Solvaren::kStatusLoadFailed);
    }
    // One pointer serves the calls below and must still be null at the end, so none of the
    // refusals may write a block to it. The call with a null output pointer has nowhere to put a
    // DIB and must return 0 too.
    PackedDib* dib = nullptr;
    EXPECT_EQ(LoadBmpBuffer(HelloFile().data(), 0, &dib), 0u);
    EXPECT_EQ(LoadBmpBuffer(nullptr, 100, &dib), 0u);
    EXPECT_EQ(LoadBmpBuffer(HelloFile().data(), long(HelloFile().size()), nullptr), 0u);
    EXPECT_EQ(LoadBmpFile(nullptr, &dib), 0u);
    EXPECT_EQ(LoadBmpFile("/nonexistent/solvaren.bmp", &dib), 0u);
    EXPECT_EQ(dib, nullptr);
}

TEST(LoadBmp, CoreHeaderGivesTheSameImage) {
    const std::vector<uint8_t> dib = Load(CoreHeaderFile());
    ASSERT_FALSE(dib.empty());
    const DibInfoHeader header = HeaderOf(dib);
    EXPECT_EQ(header.biSize, 40u);
    // A core header has no resolution fields, so the loader supplies 2835 pixels per metre, about
    // 72 per inch.
    EXPECT_EQ(header.biXPelsPerMeter, 2835);
    EXPECT_EQ(header.biYPelsPerMeter, 2835);
    EXPECT_EQ(header.biWidth, HeaderOf(HelloDib()).biWidth);
    // The 3-byte entries widened to 4 with a reserved 0.
    EXPECT_EQ(std::memcmp(dib.data() + 40, HelloDib().data() + 40, 8), 0);
    EXPECT_EQ(ImageBytes(dib), ImageBytes(HelloDib()));
}

TEST(LoadBmp, GapBeforeTheRowsIsHonoured) {
    const std::vector<uint8_t> dib = Load(V5File(HelloDib(), 8, 20));
    ASSERT_FALSE(dib.empty());
    EXPECT_EQ(HeaderOf(dib).biSize, 40u);
    EXPECT_EQ(ImageBytes(dib), ImageBytes(HelloDib()));
    // A 40-byte header with a gap is converted, not passed on whole.
    std::vector<uint8_t> dibWithGap = HelloDib();
    // Byte 48 is the end of the palette, so the rows move to file offset 14 + 48 + 16 = 78. The
    // converted DIB has lost the 16 filler bytes again.
    dibWithGap.insert(dibWithGap.begin() + 48, 16, 0xAA);
    const std::vector<uint8_t> converted = Load(Solvaren::Test::BmpFileOf(dibWithGap, 14 + 48 + 16));
    EXPECT_EQ(converted.size(), HelloDib().size());
    EXPECT_EQ(ImageBytes(converted), ImageBytes(HelloDib()));
    // A pixel offset inside the palette, or past the end, is not followed.
    EXPECT_EQ(Load(Solvaren::Test::BmpFileOf(HelloDib(), 14 + 44)), HelloDib());
    // The palette fills file bytes 54 to 61, so the offset 58 above points into it. Both files
    // load as if the rows followed the palette at byte 62.
    EXPECT_EQ(Load(Solvaren::Test::BmpFileOf(HelloDib(), 0xfffffff0u)), HelloDib());
}

TEST(LoadBmp, ColoursUsedZeroMeansTheFullPalette) {
    for (const int bits : {4, 8}) {
        SCOPED_TRACE(bits);
        const std::vector<uint8_t> deeper = DeeperDib(bits);
        // Four bytes for each of 2^bits colours: 64 at 4 bits, 1024 at 8.
        const std::size_t paletteBytes = 4u << bits;
        for (const bool v5 : {false, true}) {
            SCOPED_TRACE(v5 ? "version 5 header" : "40-byte header");
            const std::vector<uint8_t> file = v5 ? V5File(deeper, paletteBytes, 0) : Solvaren::Test::BmpFileOf(deeper);
            const std::vector<uint8_t> dib = Load(file);
            ASSERT_EQ(dib.size(), deeper.size());
            EXPECT_EQ(HeaderOf(dib).biClrUsed, 0u);
            // The header is left out of the comparison. A palette cut short because of the zero
            // count would already have failed the size assertion, which also keeps this read in
            // bounds.
            EXPECT_EQ(std::memcmp(dib.data() + 40, deeper.data() + 40, deeper.size() - 40), 0);
        }
    }
}

TEST(LoadBmp, BitFieldMasksFollowTheInfoHeader) {
    // 16 bits, 5-6-5 masks, 2 x 2 pixels: in a version 5 header the masks sit at bytes 40 to 51.
    std::vector<uint8_t> v5(124, 0);
    Put32(v5, 0, 124);
    Put32(v5, 4, 2);
    Put32(v5, 8, 2);
    Put16(v5, 12, 1);
    Put16(v5, 14, 16);
    // Compression 3 means bit fields: the three masks tell where red, green and blue lie in each
    // 16-bit pixel.
    Put32(v5, 16, 3);
    Put32(v5, 40, 0xF800);
    Put32(v5, 44, 0x07E0);
    Put32(v5, 48, 0x001F);
    // Two 16-bit pixels fill a 4-byte row exactly, so two rows are 8 bytes without padding.
    const std::vector<uint8_t> rows{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> withRows = v5;
    withRows.insert(withRows.end(), rows.begin(), rows.end());
    const std::vector<uint8_t> dib = Load(Solvaren::Test::BmpFileOf(withRows, 14 + 124));
    // The masks are part of the version 5 header but not of the 40-byte one, so the conversion
    // must place them after it: 40 + 12 + 8 = 60 bytes.
    ASSERT_EQ(dib.size(), 40u + 12 + 8);
    EXPECT_EQ(HeaderOf(dib).biCompression, 3u);
    EXPECT_EQ(std::memcmp(dib.data() + 40, v5.data() + 40, 12), 0);
    EXPECT_EQ(std::memcmp(dib.data() + 52, rows.data(), 8), 0);
    EXPECT_EQ(DibCheck(dib.data(), dib.size(), nullptr), 0);

    // The same as a 40-byte header followed by its masks is passed on whole.
    std::vector<uint8_t> info(dib.begin(), dib.end());
    // The rows start at 14 + 40 + 12 = 66. The masks have to be counted in, or their 12 bytes
    // would look like a gap before the rows.
    EXPECT_EQ(Load(Solvaren::Test::BmpFileOf(info, 14 + 52)), info);
}

TEST(LoadBmp, BmpImageFields) {
    quorvane_image::BMPImage image;
    EXPECT_FALSE(image.IsValid());
    ASSERT_TRUE(image.LoadFromMemory(HelloFile().data(), HelloFile().size()));
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetHeaderKind(), quorvane_image::kBmpHeaderInfo);
    EXPECT_EQ(image.GetBitCount(), 1);
    EXPECT_FALSE(image.IsCompressed());
    // The size is in bytes as stored in the file: two 4-byte entries here, two 3-byte entries for
    // the core header below.
    EXPECT_EQ(image.GetPaletteSize(), 8u);
    EXPECT_EQ(image.GetImageSize(), uint64_t(HelloFile().size() - 14 - 48));
    DibBuffer dib;
    // A target header kind of 1 is refused even for a valid image: the size is 0 and the buffer
    // stays empty.
    EXPECT_EQ(image.ToDib(1, &dib, nullptr), 0u);
    EXPECT_FALSE(dib);

    quorvane_image::BMPImage core;
    const std::vector<uint8_t> coreFile = CoreHeaderFile();
    ASSERT_TRUE(core.LoadFromMemory(coreFile.data(), coreFile.size()));
    EXPECT_EQ(core.GetHeaderKind(), quorvane_image::kBmpHeaderCore);
    EXPECT_EQ(core.GetPaletteSize(), 6u);
    EXPECT_EQ(core.GetXPelsPerMeter(), 2835);
    EXPECT_EQ(core.GetCompression(), 0u);
}

// A stream that cannot tell its length: no seeking, and a few bytes at a time.
class TrickleBuffer : public std::streambuf {
public:
    // Keeps a reference, not a copy, so the vector must outlive the buffer.
    explicit TrickleBuffer(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}

protected:
    // The stream calls this when its current piece is used up. 2500 bytes arrive as 1000, 1000 and
    // 500, and the next call reports the end. Seeking is not overridden, and the base class
    // answers it with failure.
    int_type underflow() override {
        if (m_at >= m_bytes.size()) {
            return traits_type::eof();
        }
        const std::size_t n = std::min<std::size_t>(1000, m_bytes.size() - m_at);
        // setg takes non-const pointers; the cast is only for its signature, as nothing here
        // writes to the bytes.
        char* begin = reinterpret_cast<char*>(const_cast<uint8_t*>(m_bytes.data() + m_at));
        setg(begin, begin, begin + n);
        m_at += n;
        // to_int_type keeps a byte of 0xFF distinct from the end-of-file value.
        return traits_type::to_int_type(*begin);
    }

private:
    const std::vector<uint8_t>& m_bytes;
    // Index of the first byte not yet handed to the stream.
    std::size_t m_at = 0;
};

TEST(LoadBmp, TakeDibHandsOverWhatToDibCopies) {
    // A symbol large enough that a stream read in chunks grows its block several times.
    const std::vector<uint8_t> large = Solvaren::Test::ReadFileBytes(
        Solvaren::Test::ZintBmp({"-b", "20", "--scale", "12", "-d", "LARGE SYMBOL"}, "bmp_large"));
    // Guards the premise of the large case: the file must exceed 262144 bytes.
    ASSERT_GT(large.size(), 4u * 0x10000);
    std::vector<uint8_t> trailing = HelloFile();
    trailing.insert(trailing.end(), {1, 2, 3});
    const std::vector<uint8_t> dib = HelloDib();
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        // True where the file's own block already is the packed DIB, trailing bytes included;
        // false where a new one has to be built.
        bool handedOver;
    } cases[] = {
        {"packed", HelloFile(), true},
        {"packed, large", large, true},
        {"trailing bytes", trailing, true},
        {"core header", CoreHeaderFile(), false},
        {"gap before the rows", V5File(dib, 8, 5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool trickle : {false, true}) {
            quorvane_image::BMPImage image;
            TrickleBuffer buffer(c.file);
            std::istream in(&buffer);
            ASSERT_TRUE(trickle ? image.ReadFromStream(in) : image.LoadFromMemory(c.file.data(), c.file.size()));
            DibBuffer copied;
            // The copy has to come before TakeDib, which may leave the image with nothing to copy.
            const std::size_t copiedSize = image.ToDib(quorvane_image::kBmpHeaderInfo, &copied, nullptr);
            ASSERT_NE(copiedSize, 0u);
            DibBuffer taken;
            ASSERT_EQ(image.TakeDib(&taken), copiedSize);
            EXPECT_EQ(std::memcmp(taken.get(), copied.get(), copiedSize), 0);
            // Handing over empties the image; a converted DIB leaves it as it was.
            EXPECT_EQ(image.IsValid(), !c.handedOver);
        }
    }
}

}} // namespace

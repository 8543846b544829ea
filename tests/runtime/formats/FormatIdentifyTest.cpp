/*
 * Checks that the format query recognises image, document and drawing data and fills the parameter
 * block with the right code, size, palette, resolution and image count. Small builder functions
 * assemble byte streams, often just headers with token data. ByteCase rows pair such a stream with
 * block settings and expected results, and RunCases passes them through IdentifyBytes. Further
 * tests use files that zint and ImageMagick make in one shared folder, whose commands must keep
 * their order because later ones read the output of earlier ones. The rest call the detectors one
 * by one in chain order and run the command-line tool on the same files.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/FormatBytes.h"
#include "support/ZintRunner.h"

#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <regex>

using Solvaren::Test::Code;
using Solvaren::Test::FileBytes;
using Solvaren::Test::Identified;
using Solvaren::Test::IdentifyBytes;
using Solvaren::Test::Summary;

namespace {

// ---- Hand-built files ----

FileBytes PngFile(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType) {
    // Writes the 8-byte signature and one IHDR chunk, 33 bytes in all. Counted from the start of
    // the file, width is at 16, height at 20, depth at 24, colour type at 25 and the interlace
    // byte at 28, which one row patches in place. The chunk's CRC is written as 0, so rows that
    // expect success rely on the detector not checking it.
    FileBytes f;
    f.Text("\x89PNG\r\n\x1a\n").U32BE(13).Text("IHDR").U32BE(width).U32BE(height).U8(depth).U8(colourType);
    f.U8(0).U8(0).U8(0).U32BE(0);
    return f;
}

// Takes the file by value, so the caller's copy stays without the chunk. The IDAT is empty, with
// length 0 and CRC 0: it marks where image data would begin, and the rows need nothing more to get
// a full description.
FileBytes WithIdat(FileBytes f) {
    f.U32BE(0).Text("IDAT").U32BE(0);
    return f;
}

// The container's header: "ZEL2", version 1, header length 8, header flags.
FileBytes ContainerHeader(uint16_t flags = 0) {
    // The result is 17 bytes long, and the header length of 8 counts just what follows the length
    // field: 2 + 2 + 4 bytes. The version sits at index 4, which the row for version 2 overwrites,
    // so a change of this layout has to be carried over there.
    FileBytes f;
    f.Text("ZEL2").U8(1).U32LE(8).U16LE(0).U16LE(flags).Fill(4, 0);
    return f;
}

// A record is a type byte, a little-endian 32-bit length and the body, and the length leaves out
// the 5 bytes before the body. Tests that need a length that disagrees with the data, such as the
// PNG cut after its signature, write those 5 bytes by hand instead.
void Record(FileBytes& f, uint8_t type, const FileBytes& body) {
    f.U8(type).U32LE(static_cast<uint32_t>(body.Size())).Append(body.bytes);
}

// The parameter type accepts just an array of five characters, so a code that is not exactly four
// letters plus the NUL fails to compile. The NUL is dropped, which makes the body 4 + 2 + 2 = 8
// bytes. The default value 3 is what the rows look for in CodingVersion and ContainerCodingValue.
FileBytes CodingRecord(const char (&code)[5], uint16_t value = 3, uint16_t flags = 0) {
    FileBytes body;
    body.Text(std::string(code, 4)).U16LE(value).U16LE(flags);
    return body;
}

// Builds a 16-byte body. The fourth byte is a parameter because its lowest bit decides the row
// order: 1 turns a height of 200 into biHeight -200, while 0 leaves it at 200. Width, height and
// row size have 16 bits each here, so values above 65535 cannot be expressed.
FileBytes DescriptorRecord(uint8_t byte3, uint16_t width, uint16_t height, uint16_t rowSize, uint8_t bits) {
    FileBytes body;
    body.U8(1).U8(0).U8(0).U8(byte3).U8(4).U8(bits).U16LE(width).U16LE(height).U16LE(rowSize).U32LE(0);
    return body;
}

// The body is 4 + 3 * count bytes. Entry i holds i, i + 1 and i + 2, each cut to a byte, so every
// entry up to 255 can be told from its neighbours: entry 255 is FF 00 01 and is expected in the
// table as 0x000100FF. A start flag of 0 begins a new palette and 1 appends to the present one.
FileBytes PaletteRecord(uint16_t startFlag, uint16_t count) {
    FileBytes body;
    body.U16LE(startFlag).U16LE(count);
    for (uint32_t i = 0; i < count; ++i) {
        body.U8(i).U8(i + 1).U8(i + 2);
    }
    return body;
}

// A 40-byte bitmap header with 1 plane and 8 bits. Width and height pass through an unsigned cast,
// so a negative height keeps its two's complement bits in the file. The two colour counts are
// parameters so that a row can plant a value near 2^32 before a palette record is appended.
FileBytes BitmapHeaderRecord(int32_t width, int32_t height, uint32_t clrUsed, uint32_t clrImportant) {
    FileBytes body;
    body.U32LE(40).U32LE(static_cast<uint32_t>(width)).U32LE(static_cast<uint32_t>(height)).U16LE(1).U16LE(8);
    body.U32LE(Code("ABCD")).U32LE(0).U32LE(0).U32LE(0).U32LE(clrUsed).U32LE(clrImportant);
    return body;
}

// A baseline JPEG stream: SOI, an optional JFIF segment, a frame, a scan.
struct JpegParts {
    int units = -1; // no JFIF segment
    // Written for both axes, and only when units is 0 or more, because without a JFIF segment
    // there is no place for it. In the rows, 300 with units 1 becomes 11811 per metre and 118 with
    // units 2 becomes 11800.
    uint16_t density = 300;
    uint8_t frameMarker = 0xC0;
    uint8_t precision = 8;
    uint16_t width = 640;
    uint16_t height = 480;
    uint8_t components = 3;
    // The sampling factors of the first component, horizontal in the high four bits and vertical
    // in the low four. The other components are fixed at 0x11, so 0x22 means that colour is halved
    // in both directions.
    uint8_t sampling0 = 0x22;
    // May be lower than components, which gives a scan that does not cover the whole frame. The
    // rows use this to tell a sequential file with a partial scan from a progressive one, where
    // such a scan is ordinary.
    uint8_t scanComponents = 3;
    // Complete segments, markers and lengths included, appended unchanged after the JFIF segment
    // and before the frame. Their order is kept, which the row with two comments depends on.
    std::vector<FileBytes> segmentsBeforeFrame;
};

// Writes SOI, the optional JFIF segment, the caller's segments, the frame, the scan and EOI in
// that order. No quantisation or Huffman tables are included, so the stream has the headers an
// identifier reads but cannot be decoded to a picture.
FileBytes JpegStream(const JpegParts& p) {
    FileBytes f;
    f.U8(0xFF).U8(0xD8);
    if (p.units >= 0) {
        // The length 16 counts itself: 2 + 5 for the name + 2 for the version + 1 for the unit + 4
        // for the densities + 2 for the thumbnail size. The string needs its explicit length of 5,
        // since a plain literal would end before the NUL that belongs to the name.
        f.U8(0xFF).U8(0xE0).U16BE(16).Text(std::string("JFIF\0", 5)).U8(1).U8(1).U8(p.units);
        f.U16BE(p.density).U16BE(p.density).U8(0).U8(0);
    }
    for (const FileBytes& segment : p.segmentsBeforeFrame) {
        f.Append(segment.bytes);
    }
    // The frame length is 8 fixed bytes plus 3 for each component, so 17 for three of them. Height
    // comes before width in a JPEG frame; swapping the two would still give a valid stream, but
    // with a size of 480 x 640.
    f.U8(0xFF).U8(p.frameMarker).U16BE(8 + 3 * p.components).U8(p.precision).U16BE(p.height).U16BE(p.width);
    f.U8(p.components);
    for (uint8_t c = 0; c < p.components; ++c) {
        f.U8(c + 1).U8(c == 0 ? p.sampling0 : 0x11).U8(0);
    }
    f.U8(0xFF).U8(0xDA).U16BE(6 + 2 * p.scanComponents).U8(p.scanComponents);
    for (uint8_t c = 0; c < p.scanComponents; ++c) {
        f.U8(c + 1).U8(0);
    }
    // The scan header ends with the spectral range 0 to 63 and an approximation byte of 0, which
    // complete its length of 6 + 2 * components. The 16 data bytes are 0x55 and contain no 0xFF,
    // so a reader looking for the next marker finds nothing before EOI.
    f.U8(0).U8(63).U8(0).Fill(16, 0x55).U8(0xFF).U8(0xD9);
    return f;
}

// The length field counts its own two bytes but not the marker, so "first" is stored with length
// 7. Data may have at most 65533 bytes for the sum to fit into 16 bits.
FileBytes Segment(uint8_t marker, const std::string& data) {
    FileBytes f;
    f.U8(0xFF).U8(marker).U16BE(static_cast<uint32_t>(data.size() + 2)).Text(data);
    return f;
}

// A 1-bit BMP with a 40-byte header and two palette entries.
FileBytes BmpFile(int32_t width, int32_t height, uint16_t bits = 1, uint32_t compression = 0, uint32_t clrUsed = 0) {
    FileBytes f;
    // Up to 8 bits the palette has clrUsed entries, or 2^bits if clrUsed is 0; above 8 bits there
    // is none. The data offset follows from this: 54 + 4 * 2 = 62 for a 1-bit file. No pixels are
    // written, so an expected data end is worked out from the header and not from the length of
    // the window.
    const uint32_t palette = bits <= 8 ? (clrUsed != 0 ? clrUsed : 1u << bits) : 0;
    f.Text("BM").U32LE(0).U32LE(0).U32LE(54 + 4 * palette).U32LE(40);
    f.U32LE(static_cast<uint32_t>(width)).U32LE(static_cast<uint32_t>(height)).U16LE(1).U16LE(bits);
    f.U32LE(compression).U32LE(0).U32LE(2835).U32LE(2835).U32LE(clrUsed).U32LE(0);
    for (uint32_t i = 0; i < palette; ++i) {
        // Entry i is the grey i, i, i with a zero fourth byte. For 8 bits that ends at 0x00FFFFFF
        // in entry 255, the value the palette row compares.
        f.U32LE(i * 0x010101u);
    }
    return f;
}

// JBIG2 segment header with a one-byte page association and no referred segments.
void Jbig2Segment(FileBytes& f, uint32_t number, uint8_t type, uint8_t page, uint32_t length) {
    // Writes 11 bytes and no segment data. The caller must append exactly length bytes afterwards
    // in a sequential file, or collect the data behind the last header in a random-access file. A
    // length of 0xFFFFFFFF stands for unknown.
    f.U32BE(number).U8(type).U8(0).U8(page).U32BE(length);
}

// Produces 19 bytes, the length that callers pass to Jbig2Segment for type 48: four 32-bit fields,
// a flag byte and the 16-bit striping field. A height of 0xFFFFFFFF together with the top bit of
// striping describes a striped page whose height is not known in advance.
void Jbig2PageInfo(FileBytes& f, uint32_t width, uint32_t height, uint16_t striping) {
    f.U32BE(width).U32BE(height).U32BE(2835).U32BE(2835).U8(0).U16BE(striping);
}

// Bit 0 of the flags selects the sequential layout, and bit 1 says that the number of pages is
// unknown. In that second case the page count must be left out altogether, which shortens the
// header from 13 to 9 bytes; writing it anyway would shift each segment after it by 4 bytes.
FileBytes Jbig2Header(uint8_t flags, uint32_t pages) {
    FileBytes f;
    f.Text("\x97JB2\r\n\x1a\n").U8(flags);
    if ((flags & 0x2) == 0) {
        f.U32BE(pages);
    }
    return f;
}

// A bare JPEG 2000 codestream: SIZ with the given components, then COD with the MCT byte, then EOC.
FileBytes J2kCodestream(uint16_t csiz, uint8_t precision, uint8_t mct, uint16_t rsiz = 0) {
    // The SIZ length is 38 + 3 * csiz, so csiz 0 still gives a well-formed length and only the
    // component count itself is bad. Image and tile are both 640 x 480 at origin 0. Precision is
    // stored less one, so 8 bits become 7, and a precision of 0 must not be passed.
    FileBytes f;
    f.U8(0xFF).U8(0x4F).U8(0xFF).U8(0x51).U16BE(38 + 3 * csiz).U16BE(rsiz);
    f.U32BE(640).U32BE(480).U32BE(0).U32BE(0).U32BE(640).U32BE(480).U32BE(0).U32BE(0).U16BE(csiz);
    for (uint16_t i = 0; i < csiz; ++i) {
        f.U8(precision - 1).U8(1).U8(1);
    }
    // The COD length of 12 counts itself, two bytes of style and progression, two for the single
    // layer, the MCT byte and five bytes of zero. MCT is the field that the bare-codestream rows
    // vary: 1 gives one 24-bit component group, 0 gives three separate 8-bit components.
    f.U8(0xFF).U8(0x52).U16BE(12).U8(0).U8(0).U16BE(1).U8(mct).Fill(5, 0);
    f.U8(0xFF).U8(0xD9);
    return f;
}

// The 32-bit length covers the 8 header bytes as well as the content, so an empty box has length
// 8. The type is read as exactly four characters and therefore must have at least that many.
void Box(FileBytes& f, const char* type, const FileBytes& content) {
    f.U32BE(static_cast<uint32_t>(content.Size() + 8)).Text(std::string(type, 4)).Append(content.bytes);
}

// A 7-byte colour specification with method 1, the enumerated colour space. Precedence is a signed
// byte. With three components in the file, the rows expect 24 bits for space 16 and 8 bits for
// space 17, so the space also shows which of several boxes was used.
FileBytes ColrBox(int8_t precedence, uint32_t space) {
    FileBytes c;
    c.U8(1).U8(static_cast<uint8_t>(precedence)).U8(0).U32BE(space);
    return c;
}

// Each element of headerBoxes must already be a whole box, because it is appended as it is, behind
// ihdr and in the given order. The fixed ihdr says 480 high, 640 wide and 3 components, so the
// codestream passed in should come from J2kCodestream with a csiz of 3 to agree with it.
FileBytes Jp2File(const std::vector<FileBytes>& headerBoxes, const FileBytes& codestream) {
    FileBytes f;
    f.U32BE(12).Text("jP  ").U32BE(0x0D0A870A);
    FileBytes ftyp;
    ftyp.Text("jp2 ").U32BE(0).Text("jp2 ");
    Box(f, "ftyp", ftyp);
    FileBytes jp2h;
    FileBytes ihdr;
    ihdr.U32BE(480).U32BE(640).U16BE(3).U8(7).U8(7).U8(0).U8(0);
    Box(jp2h, "ihdr", ihdr);
    for (const FileBytes& box : headerBoxes) {
        jp2h.Append(box.bytes);
    }
    Box(f, "jp2h", jp2h);
    Box(f, "jp2c", codestream);
    return f;
}

// A JPEG XR file with the given directory entries (tag, value), each with count 1.
FileBytes JxrFile(const std::vector<std::pair<uint16_t, uint32_t>>& entries, uint8_t version = 1,
                  uint8_t formatLast = 0x08) {
    FileBytes f;
    f.Text("II\xBC").U8(version).U32LE(8).U16LE(static_cast<uint32_t>(entries.size()));
    // The 16-byte pixel format lies right behind the directory: 8 header bytes, 2 for the entry
    // count, 12 for each entry and 4 for the next offset. Four entries put it at 8 + 2 + 48 + 4 =
    // 62.
    const uint32_t formatOffset = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    for (const auto& [tag, value] : entries) {
        // For tag 0xBC01 the given value is ignored and replaced by the offset of the pixel
        // format, which is why the rows can write 0 there. The other entries carry their value
        // inline. Type 4 is used throughout, so a float resolution has to arrive as its raw bits
        // from FloatBits.
        f.U16LE(tag).U16LE(4).U32LE(1).U32LE(tag == 0xBC01 ? formatOffset : value);
    }
    f.U32LE(0);
    const uint8_t guid[16] = {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B,
                              0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, formatLast};
    f.Append(std::vector<uint8_t>(guid, guid + 16));
    return f;
}

// Copies the bits with memcpy because reading a float through an integer pointer is undefined
// behaviour in C++. The result fits into the 32-bit value field of a JxrFile entry.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One row of a table test. The setup may be left empty when the block needs no special settings,
// and so may the check when result, status and code say enough. The code is compared with
// biCompression, which can hold a format's code even when the call fails, so failing rows also
// state how far the identification came.
struct ByteCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::function<void(ZelParamBlock&)> setup;
    int result;
    int status;
    uint32_t code;
    std::function<void(const Identified&)> check;
};

// Compares the three common values of each row and then runs its own check. The comparisons are
// EXPECT and not ASSERT, so one wrong row does not hide the ones after it, and the trace puts the
// row's name in front of each failure. The check also runs after a mismatch and therefore must not
// assume success.
void RunCases(const std::vector<ByteCase>& cases) {
    for (const ByteCase& row : cases) {
        SCOPED_TRACE(row.name);
        const Identified call = IdentifyBytes(row.bytes, row.setup);
        EXPECT_EQ(call.result, row.result);
        EXPECT_EQ(call.block->Status, row.status);
        EXPECT_EQ(call.block->ImageHeader.biCompression, row.code);
        if (row.check) {
            row.check(call);
        }
    }
}

// Returns a setup that stores the given bits. They are captured by value because the returned
// function is called after this one has ended. In the rows 0x20 asks for the format code, 0x6 for
// width and height, 0x180 for the two resolutions, 0x2000 for the image count, 0x4000 for a
// comment and 0x8000 for the palette.
auto Wanted(uint32_t bits) {
    return [bits](ZelParamBlock& b) { b.Identification.WantedInfo = bits; };
}

// Refers into the block that the call owns, so the Identified must outlive the reference. Passing
// the result of IdentifyBytes directly works only if the field is read within the same full
// expression.
const ZelIdentificationArea& Area(const Identified& call) {
    return call.block->Identification;
}
const DibInfoHeader& Header(const Identified& call) {
    return call.block->ImageHeader;
}

// The height is compared with its sign: negative means that the first row is the top one. A size
// of 0 is a real expectation too, as for MO:DCA pages, where no image size is reported.
void ExpectImage(const Identified& call, int32_t width, int32_t height, uint16_t bits, uint32_t colours,
                 uint32_t sizeImage) {
    EXPECT_EQ(Header(call).biWidth, width);
    EXPECT_EQ(Header(call).biHeight, height);
    EXPECT_EQ(Header(call).biBitCount, bits);
    EXPECT_EQ(Header(call).biClrUsed, colours);
    EXPECT_EQ(Header(call).biSizeImage, sizeImage);
}

// Reads with memcpy since the offsets used, such as 6 and 14, are not multiples of 4. The value
// comes back in the byte order of the host.
uint32_t DescriptorU32(const Identified& call, int offset) {
    uint32_t value;
    std::memcpy(&value, Area(call).ExtendedDescriptor + offset, sizeof value);
    return value;
}

// A GIF of images described by their packed bytes; a graphic control block before an image when its entry in
// transparent is set.
struct GifImage {
    uint16_t width = 10;
    uint16_t height = 10;
    // The flag byte of the image descriptor: 0x80 adds a local colour table, 0x40 marks interlaced
    // rows, and the low three bits n give the table 2 << n entries. So 0x80 alone means a table of
    // two colours.
    uint8_t packed = 0;
    // Writes a graphic control block with the transparency flag ahead of this image. The block
    // belongs to the image that follows it, so setting it on the second image must not make the
    // first one transparent.
    bool transparentBefore = false;
};

// Writes the 13-byte header, the global table if bit 0x80 is set, the images and, unless told
// otherwise, the trailer. Leaving the trailer out gives a file that might go on, and it also lets
// a test append blocks of its own.
FileBytes GifFile(uint8_t screenPacked, const std::vector<GifImage>& images, bool trailer = true) {
    FileBytes f;
    f.Text("GIF89a").U16LE(10).U16LE(10).U8(screenPacked).U8(0).U8(0);
    if ((screenPacked & 0x80) != 0) {
        // A packed byte of 0x81 gives 2 << 1 = 4 entries. Global colours start at 0x00, 0x10 and
        // 0x20, local ones further down at 0x40, 0x50 and 0x60, so a table entry read back shows
        // which of the two it came from.
        for (uint32_t i = 0; i < (2u << (screenPacked & 7)); ++i) {
            f.U8(i).U8(0x10 + i).U8(0x20 + i);
        }
    }
    for (const GifImage& image : images) {
        if (image.transparentBefore) {
            f.U8('!').U8(0xF9).U8(4).U8(0x1).U16LE(0).U8(0).U8(0);
        }
        f.U8(',').U16LE(0).U16LE(0).U16LE(image.width).U16LE(image.height).U8(image.packed);
        if ((image.packed & 0x80) != 0) {
            for (uint32_t i = 0; i < (2u << (image.packed & 7)); ++i) {
                f.U8(0x40 + i).U8(0x50 + i).U8(0x60 + i);
            }
        }
        // Token image data: a code size byte of 2, one sub-block of 3 bytes and the terminating
        // empty block. The blocks have to chain correctly, because reaching a later image means
        // stepping over them, but their content is not a drawn picture.
        f.U8(2).U8(3).U8(1).U8(2).U8(3).U8(0);
    }
    if (trailer) {
        f.U8(';');
    }
    return f;
}

// A TIFF file: the header, the out-of-line values (from offset 8 on), then the directories one after another.
struct TiffEntrySpec {
    uint16_t tag;
    uint16_t type; // 3 SHORT, 4 LONG, 5 RATIONAL ...
    // The number of values, not bytes. It decides whether the value field holds the value itself
    // or a file offset, so the caller has to set value to match.
    uint32_t count;
    uint32_t value; // a SHORT in the field's first two bytes, else the whole field
};

struct TiffLayout {
    bool bigEndian = false;
    // Bytes placed at offset 8, ahead of the first directory, so their offsets do not change when
    // directories or entries are added. They are appended as given, which means the caller has to
    // write them in the byte order that bigEndian selects.
    FileBytes values;
    std::vector<std::vector<TiffEntrySpec>> directories;
    // Makes the next-directory offset of the last directory lead back to that same directory
    // instead of ending the chain with 0, for the test of an endless chain.
    bool lastPointsToItself = false;

    // File offset of the n-th directory.
    uint32_t DirectoryOffset(size_t n) const {
        // Adds up what lies in front: the 8-byte header, the values and 2 + 12 * entries + 4 bytes
        // for each earlier directory. Without values and with five entries in the first directory,
        // the second one is at 8 + 66 = 74. Bytes must keep to the same arithmetic, or the offsets
        // it writes point to the wrong place.
        uint32_t offset = 8 + static_cast<uint32_t>(values.Size());
        for (size_t i = 0; i < n; ++i) {
            offset += 2 + 12 * static_cast<uint32_t>(directories[i].size()) + 4;
        }
        return offset;
    }

    // Writes header, values and directories in one pass. This works because DirectoryOffset can
    // tell each position beforehand, so no offset has to be patched in later. The two helpers
    // apply the chosen byte order to each number except the raw values.
    FileBytes Bytes() const {
        FileBytes f;
        const auto u16 = [&f, this](uint32_t v) { bigEndian ? f.U16BE(v) : f.U16LE(v); };
        const auto u32 = [&f, this](uint32_t v) { bigEndian ? f.U32BE(v) : f.U32LE(v); };
        f.Text(bigEndian ? "MM" : "II");
        u16(42);
        u32(DirectoryOffset(0));
        f.Append(values.bytes);
        for (size_t d = 0; d < directories.size(); ++d) {
            u16(static_cast<uint32_t>(directories[d].size()));
            for (const TiffEntrySpec& e : directories[d]) {
                u16(e.tag);
                u16(e.type);
                u32(e.count);
                // A SHORT of count 1 or 2 is stored left-aligned in the four-byte field. Writing
                // it as one 32-bit number would give the same bytes in little-endian order, but in
                // big-endian order the value would land in the last two bytes, where a reader of
                // the first SHORT sees 0.
                if (e.type == 3 && e.count <= 2) {
                    u16(e.value);
                    u16(0);
                } else {
                    u32(e.value);
                }
            }
            const bool last = d + 1 == directories.size();
            // A following directory is linked by its offset. The last one stores 0, or its own
            // offset when lastPointsToItself is set.
            u32(!last ? DirectoryOffset(d + 1) : lastPointsToItself ? DirectoryOffset(d) : 0);
        }
        return f;
    }
};

// The bilevel image of 100 x 50 the TIFF rows start from.
std::vector<TiffEntrySpec> BilevelDirectory(uint32_t photometric = 0, uint32_t compression = 4) {
    // Five entries: width, length, bits per sample, compression and photometric interpretation.
    // Photometric 0 means that white is zero and 1 that black is zero, which shows in the order of
    // the two palette colours.
    return {{256, 3, 1, 100}, {257, 3, 1, 50}, {258, 3, 1, 1}, {259, 3, 1, compression}, {262, 3, 1, photometric}};
}

// Takes the entries by value, so the shared base directory stays unchanged, and adds the extra
// ones at the end without sorting them. The caller has to pick the order if tags are to ascend.
std::vector<TiffEntrySpec> With(std::vector<TiffEntrySpec> entries, const std::vector<TiffEntrySpec>& more) {
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

TiffLayout OneDirectory(const std::vector<TiffEntrySpec>& entries, bool bigEndian = false) {
    TiffLayout layout;
    layout.bigEndian = bigEndian;
    layout.directories = {entries};
    return layout;
}

// A CALS header: the given records, each padded with blanks to 128 bytes, then blank records to sixteen.
FileBytes CalsFile(const std::vector<std::string>& records) {
    FileBytes f;
    for (size_t i = 0; i < 16; ++i) {
        // Records are cut at 128 bytes and short ones are filled with blanks, so the result has 16
        // * 128 = 2048 bytes whatever the lengths given. Only the first sixteen records are used.
        // A record of exactly 128 bytes leaves no blank between its value and the next record,
        // which two rows make use of.
        const std::string record = i < records.size() ? records[i] : "";
        f.Text(record.substr(0, 128)).Fill(record.size() < 128 ? 128 - record.size() : 0, ' ');
    }
    return f;
}

// The fields change byte order within one header: height and width are little-endian, the
// resolution at offset 8 + 30 = 38 is big-endian. The width counts bytes, so 13 stands for 104
// pixels.
FileBytes RawG4File(uint16_t height, uint16_t widthBytes, uint16_t dpi) {
    FileBytes f;
    f.U8(0x80).U8(0).U8(0).U8(0).U16LE(height).U16LE(widthBytes).Fill(30, 0).U16BE(dpi).Fill(16, 0);
    return f;
}

// A Photo CD image pack's first 2412 bytes: the 0xFF block, the signature at 2048 and the description fields.
FileBytes PhotoCdFile() {
    // The 32 bytes of 0xFF and 2016 zeros bring the signature to offset 2048. The numbers and
    // texts that follow all differ, so a field copied from the wrong place shows up. The three
    // texts are exactly 20, 20 and 16 characters long and the last one 32, and changing a length
    // shifts the fields after it.
    FileBytes f;
    f.Fill(32, 0xFF).Fill(2016, 0).Text("PCD_IPI").U16BE(0x0102).U32BE(0xAABBCCDD).U32BE(0x01020304);
    f.U32BE(0x05060708).U8(0x11).Text("first text of twenty").Text("other text of twenty").Text("sixteen of these");
    f.Fill(253, 0).U8(0x22).Text("thirty-two bytes that end it all");
    return f;
}

// MO:DCA structured fields and IOCA image content.
FileBytes Field(uint32_t identifier, const FileBytes& data, uint8_t flags = 0, bool carriageControl = true) {
    // The length is 8 + data and covers itself, the three-byte identifier, the flags and two more
    // bytes, but not the optional 0x5A in front. A Begin Document field with an 8-character name
    // therefore takes 1 + 8 + 8 = 17 bytes, a number that one test uses to cut the field off
    // again.
    FileBytes f;
    if (carriageControl) {
        f.U8(0x5A);
    }
    f.U16BE(static_cast<uint32_t>(8 + data.Size())).U8(identifier >> 16).U8(identifier >> 8).U8(identifier);
    f.U8(flags).U16BE(0).Append(data.bytes);
    return f;
}

struct IocaParts {
    uint8_t ideSize = 1;
    // 0 counts the resolution per 10 inches and 1 per 10 centimetres, so 2000 means 200 dpi with
    // the first and 1181 means 11810 per metre with the second.
    uint8_t unitBase = 0;
    uint16_t resolution = 2000; // per 10 inches: 200 dpi
    uint16_t width = 1700;
    uint16_t height = 2200;
    uint8_t compression = 0x82;
    uint8_t recording = 0x01;
    // Nine is the true size of the Image Size data: the unit base and four 16-bit fields. A larger
    // number is matched with zeros, while a smaller one changes only the length byte and leaves
    // the nine bytes in place, so the parameter is declared too short.
    uint8_t sizeLength = 9;
};

// Begin Segment, Begin Image Content, Image Size, Image Encoding, IDE Size, Image Data, the ends.
FileBytes IocaContent(const IocaParts& p, bool named = false) {
    // Each parameter is a code, a length and its data, with the image data using a two-byte code
    // and a two-byte length. Unnamed content starts 70 00 91 01 FF 94 09, and the tests that split
    // it at byte 6 or byte 10 count on these positions. The four bytes 0xAA stand in for
    // compressed data.
    FileBytes f;
    named ? f.U8(0x70).U8(0x04).Text("IMG1") : f.U8(0x70).U8(0x00);
    f.U8(0x91).U8(0x01).U8(0xFF);
    f.U8(0x94).U8(p.sizeLength).U8(p.unitBase).U16BE(p.resolution).U16BE(p.resolution).U16BE(p.width);
    f.U16BE(p.height).Fill(p.sizeLength > 9 ? p.sizeLength - 9 : 0, 0);
    f.U8(0x95).U8(0x02).U8(p.compression).U8(p.recording);
    f.U8(0x96).U8(0x01).U8(p.ideSize);
    f.U8(0xFE).U8(0x92).U16BE(4).Fill(4, 0xAA).U8(0x93).U8(0x00).U8(0x71).U8(0x00);
    return f;
}

// Three-byte identifiers, which Field writes with the highest byte first. The begin and end fields
// of a pair differ only in the middle byte, A8 against A9, and the last byte tells document from
// page.
constexpr uint32_t kBdt = 0xD3A8A8;
constexpr uint32_t kEdt = 0xD3A9A8;
constexpr uint32_t kBpg = 0xD3A8AF;
constexpr uint32_t kEpg = 0xD3A9AF;
constexpr uint32_t kPgd = 0xD3A6AF;
constexpr uint32_t kIpd = 0xD3EEFB;
constexpr uint32_t kPtx = 0xD3EE9B;

// Uses the same unit base and the same units for both axes and stores each size in three bytes, so
// sizes must stay below 2^24. With 14400 units per 10 inches, a size of 12240 is 8.5 inches. A
// units value of 0 is allowed on purpose and leaves the size without a scale.
FileBytes PageDescriptor(uint8_t unitBase, uint16_t units, uint32_t xSize, uint32_t ySize) {
    FileBytes d;
    d.U8(unitBase).U8(unitBase).U16BE(units).U16BE(units);
    d.U8(xSize >> 16).U16BE(xSize & 0xFFFF).U8(ySize >> 16).U16BE(ySize & 0xFFFF).Fill(3, 0);
    return d;
}

// A document of pages, each made of the given fields between Begin Page and End Page.
FileBytes ModcaDocument(const std::vector<std::vector<FileBytes>>& pages) {
    // The fields of a page must be complete output of Field, as they are only strung together
    // here. An empty list gives a page with nothing between its begin and end, and the number of
    // pages is what the image count is compared with.
    FileBytes f = Field(kBdt, FileBytes{}.Text("DOC00001"));
    for (const auto& page : pages) {
        f.Append(Field(kBpg, FileBytes{}.Text("PAGE0001")).bytes);
        for (const FileBytes& field : page) {
            f.Append(field.bytes);
        }
        f.Append(Field(kEpg, FileBytes{}.Text("PAGE0001")).bytes);
    }
    f.Append(Field(kEdt, FileBytes{}.Text("DOC00001")).bytes);
    return f;
}

// The page descriptor stays at 1700 x 2200 whatever the image parameters are. If an image of width
// 800 is then reported as 800, the size came from the image content and not from the page.
std::vector<FileBytes> ImagePage(const IocaParts& p) {
    return {Field(kPgd, PageDescriptor(0, 2000, 1700, 2200)), Field(kIpd, IocaContent(p))};
}

} // namespace

TEST(FormatIdentify, EntryRefusalsAndTheChainsStop) {
    {
        // A single byte starts a PNG signature but cannot complete it. The answer is the same
        // -1009 that the other rows get for data that no format claims.
        const Identified call = IdentifyBytes({0x89});
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(call.block->Status, -1009);
    }
    {
        ZelParamBlock block;
        std::memset(&block, 0, sizeof block);
        uint8_t byte = 0;
        // All three pointers meet at the same byte, so the window holds nothing. The query has its
        // own status for that, -7010, different from the -1009 of data it has looked at and not
        // recognised.
        block.InputStart = block.InputFront = block.InputEnd = &byte;
        EXPECT_EQ(KestovaQueryFormat(&block), 0);
        EXPECT_EQ(block.Status, -7010);
    }
    {
        // The PNG is valid, so only the flag 0x2 can cause the refusal. That biCompression is
        // still 0 shows that the call ended before any detector left its code.
        const Identified call = IdentifyBytes(PngFile(8, 8, 1, 0).bytes, [](ZelParamBlock& b) { b.InputFlags = 0x2; });
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(call.block->Status, -1547);
        EXPECT_EQ(Header(call).biCompression, 0u);
    }
    // A PNG signature whose first chunk is no 13-byte IHDR stops the chain: no later detector reads the rest,
    // which is a valid BMP-looking tail.
    for (const char* chunk : {"IHDZ", "IHDR"}) {
        FileBytes f;
        // Each of the two variants breaks one condition: IHDZ has the right length 13 with a wrong
        // name, IHDR has the right name with length 12. The format code and its found bit are
        // still set, because the signature alone settled the format.
        f.Text("\x89PNG\r\n\x1a\n").U32BE(std::string(chunk) == "IHDR" ? 12 : 13).Text(chunk).Fill(40, 0);
        const Identified call = IdentifyBytes(f.bytes);
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(call.block->Status, -1008);
        EXPECT_EQ(Header(call).biCompression, Code("PNG "));
        EXPECT_EQ(Area(call).FoundInfo, 0x20u);
    }
}

TEST(FormatIdentify, WantedInfoDecidesTheResultAndWhatStays) {
    const auto png = WithIdat(PngFile(100, 20, 8, 0)).bytes;
    // Returns a setup that fills output fields with recognisable values beforehand, which makes it
    // visible afterwards whether the call wrote, kept or put back each of them.
    auto preset = [](uint32_t wanted) {
        return [wanted](ZelParamBlock& b) {
            b.Identification.WantedInfo = wanted;
            b.Identification.FoundInfo = 0x1234;
            b.Identification.ImageCount = 7;
            b.Identification.ExtendedDescriptor[0] = 9;
        };
    };
    // With nothing wanted, a successful call puts the identification area back as the caller had
    // it, down to the old FoundInfo of 0x1234. The image header is not part of this, so format
    // code and width are still delivered.
    const Identified restored = IdentifyBytes(png, preset(0));
    EXPECT_EQ(restored.result, 1);
    EXPECT_EQ(Area(restored).FoundInfo, 0x1234u);
    EXPECT_EQ(Area(restored).ImageCount, 7);
    EXPECT_EQ(Area(restored).ExtendedDescriptor[0], 9);
    EXPECT_EQ(Area(restored).WantedInfo, 0u);
    EXPECT_EQ(Header(restored).biCompression, Code("PNG "));
    EXPECT_EQ(Header(restored).biWidth, 100);

    // Once any information is wanted the area keeps what the detector found. Fields that the
    // format does not supply are not cleared, so the old count of 7 is still there and a caller
    // must look at FoundInfo before reading a field.
    const Identified kept = IdentifyBytes(png, preset(0x20));
    EXPECT_EQ(kept.result, 1);
    EXPECT_EQ(Area(kept).FoundInfo & 0x20u, 0x20u);
    EXPECT_EQ(Area(kept).ImageCount, 7); // PNG does not count images

    // The PNG detector reads no palette: asked for one, the call identifies the file but answers 0.
    const Identified partial = IdentifyBytes(png, preset(0x8020));
    EXPECT_EQ(partial.result, 0);
    EXPECT_EQ(partial.block->Status, 0);
    EXPECT_EQ(Header(partial).biCompression, Code("PNG "));

    // After a failure the area is not restored.
    FileBytes bad;
    // The preset would bring back 0x1234 if the call succeeded. The IHDR length of 12 makes it
    // fail, and FoundInfo is then left at the 0x20 the detector had set.
    bad.Text("\x89PNG\r\n\x1a\n").U32BE(12).Text("IHDR");
    const Identified failed = IdentifyBytes(bad.bytes, preset(0));
    EXPECT_EQ(failed.result, 0);
    EXPECT_EQ(Area(failed).FoundInfo, 0x20u);
}

TEST(FormatIdentify, ContainerRecords) {
    // Strings complete records together behind a container header. The list does not end by
    // itself: rows that need a proper end add an empty record of type 12.
    const auto container = [](const std::vector<std::pair<uint8_t, FileBytes>>& records, uint16_t flags = 0) {
        FileBytes f = ContainerHeader(flags);
        for (const auto& [type, body] : records) {
            Record(f, type, body);
        }
        return f;
    };
    FileBytes kData;
    kData.Text("K123456789");
    FileBytes withK = container({{5, CodingRecord("JPEG")}, {19, DescriptorRecord(1, 300, 200, 300, 8)}});
    // A record of type 6 holds the image data. It is written by hand here, with the length 10
    // matching the data, and its first letter K is what the row expects to raise the property bit
    // 0x100.
    withK.U8(6).U32LE(10).Append(kData.bytes);

    FileBytes embeddedPng = container({{25, PaletteRecord(0, 4)}});
    const auto png = WithIdat(PngFile(40, 30, 8, 3)).bytes;
    // The palette record comes before the data record on purpose: its 4 entries should end up as
    // the colour counts of the embedded PNG, which has colour type 3 and carries no palette chunk
    // of its own.
    embeddedPng.U8(6).U32LE(static_cast<uint32_t>(png.size())).Append(png);

    FileBytes cutPng = container({});
    // The record promises 100 bytes, but only the 8 bytes of the PNG signature follow. The row
    // expects the code of the PNG and the status -1515, and since nothing is wanted the result is
    // still 1, so result and status have to be read separately.
    cutPng.U8(6).U32LE(100).Text("\x89PNG\r\n\x1a\n");

    FileBytes hugeSkip = container({{5, CodingRecord("JPEG")}});
    // Read as a signed number the length is -12, and added to a 32-bit position it would step
    // backwards, so the walk could go round for ever. It has to be treated as running past the end
    // of the window, which gives -1515.
    hugeSkip.U8(30).U32LE(0xFFFFFFF4).Fill(64, 0);

    FileBytes comment;
    comment.Fill(100, 'c');
    // A bitmap header record that sets an important count near 2^32, then an appending palette record.
    const auto wrapPalette = container({{5, CodingRecord("ABCD")},
                                        {20, BitmapHeaderRecord(10, 10, 0, 0xFFFFFFF0)},
                                        {25, PaletteRecord(1, 30)},
                                        {12, FileBytes{}}});

    std::vector<ByteCase> cases = {
        {"coding JPEG, descriptor with an odd fourth byte",
         container({{5, CodingRecord("JPEG")}, {19, DescriptorRecord(1, 300, 200, 300, 8)}, {12, FileBytes{}}}).bytes,
         {},
         1,
         0,
         Code("ZL2J"),
         [](const Identified& c) {
             // The row size times the height, 300 * 200, gives the image size of 60000. The height
             // is negative because the fourth byte of the descriptor is odd, and the coding
             // record's value 3 appears in two places of the block.
             EXPECT_EQ(Area(c).FoundInfo, 0x7Fu);
             EXPECT_EQ(Header(c).biHeight, -200);
             EXPECT_EQ(Header(c).biSizeImage, 60000u);
             EXPECT_EQ(DescriptorU32(c, 6), 300u);
             EXPECT_EQ(c.block->CodingVersion, 3);
             EXPECT_EQ(Area(c).ContainerCodingValue, 3);
         }},
        {"an even fourth byte keeps rows bottom-up",
         container({{5, CodingRecord("JPEG")}, {19, DescriptorRecord(0, 300, 200, 300, 8)}, {12, FileBytes{}}}).bytes,
         {},
         1,
         0,
         Code("ZL2J"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biHeight, 200); }},
        {"data in the private coding",
         withK.bytes,
         {},
         1,
         0,
         Code("ZL2J"),
         [](const Identified& c) { EXPECT_EQ(Area(c).FormatProperties & 0x100u, 0x100u); }},
        {"embedded PNG with a palette record before it",
         embeddedPng.bytes,
         {},
         1,
         0,
         Code("PNG "),
         [](const Identified& c) {
             // The counts come from the palette record that preceded the data and the width from
             // the PNG itself, so both sources have to be merged. A PNG identified without a
             // container reports 0 colours here.
             EXPECT_EQ(Header(c).biClrUsed, 4u);
             EXPECT_EQ(Header(c).biClrImportant, 4u);
             EXPECT_EQ(Header(c).biWidth, 40);
         }},
        {"embedded PNG cut after its signature", cutPng.bytes, Wanted(0), 1, -1515, Code("PNG "), {}},
        {"palettes of 300, then 30 appended",
         container(
             {{25, PaletteRecord(0, 300)}, {25, PaletteRecord(1, 30)}, {5, CodingRecord("ABCD")}, {12, FileBytes{}}})
             .bytes,
         Wanted(0x8020), 1, 0, Code("ABCD"),
         [](const Identified& c) {
             // The first record brings 300 entries, of which 256 are kept. The second appends from
             // index 256 and only 16 of its 30 entries fit, which makes 272 used colours while the
             // important count stays at 256.
             EXPECT_EQ(Header(c).biClrUsed, 272u);
             EXPECT_EQ(Header(c).biClrImportant, 256u);
             EXPECT_EQ(c.block->ColorTable[255], 0x000100FFu);
             // Appended entries from index 256: the second record's first 16 entries.
             EXPECT_EQ(c.block->ColorTable[256], 0x00020100u);
             EXPECT_EQ(c.block->ColorTable[271], 0x0011100Fu);
         }},
        {"an appending palette after an important count near 2^32 writes nothing", wrapPalette.bytes, Wanted(0x8020), 1,
         0, Code("ABCD"),
         [](const Identified& c) {
             // In 32-bit arithmetic 0xFFFFFFF0 + 30 wraps to 14, which would look like a position
             // inside the table. The count is expected to be held at 272 with no entry written,
             // and width and header size are compared to make sure that the fields of the image
             // header were not overwritten.
             EXPECT_EQ(Header(c).biClrUsed, 272u);
             EXPECT_EQ(Header(c).biWidth, 10);
             EXPECT_EQ(Header(c).biSize, 40u);
             EXPECT_EQ(c.block->ColorTable[0], 0u);
         }},
        {"a comment of 100 bytes into 10",
         container({{5, CodingRecord("ABCD")}, {22, comment}, {12, FileBytes{}}}).bytes,
         [](ZelParamBlock& b) {
             b.Identification.WantedInfo = 0x4020;
             b.CommentCapacity = 10;
         },
         1, 0, Code("ABCD"),
         [](const Identified& c) {
             // A capacity of 10 includes the closing NUL, so 9 of the 100 characters are kept and
             // the length says 9. The comment counts as found although it was cut.
             EXPECT_EQ(c.comment, "ccccccccc");
             EXPECT_EQ(c.block->CommentLength, 9);
             EXPECT_EQ(Area(c).FoundInfo & 0x4000u, 0x4000u);
         }},
        {"OS2U keeps a bitmap header's height positive",
         container({{5, CodingRecord("OS2U")}, {20, BitmapHeaderRecord(10, -50, 0, 0)}, {12, FileBytes{}}}).bytes,
         {},
         1,
         0,
         Code("OS2U"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biHeight, 50); }},
        {"another code turns it top-down",
         container({{5, CodingRecord("ABCD")}, {20, BitmapHeaderRecord(10, 50, 0, 0)}, {12, FileBytes{}}}).bytes,
         {},
         1,
         0,
         Code("ABCD"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biHeight, -50); }},
        {"orientation record",
         container({{5, CodingRecord("ABCD")}, {21, FileBytes{}.U16LE(5)}, {12, FileBytes{}}}).bytes,
         {},
         1,
         0,
         Code("ABCD"),
         [](const Identified& c) { EXPECT_EQ(c.block->ImageOrientation, 5); }},
        {"version 2 is no container",
         [] {
             // The function is called on the spot so that a single byte of a valid header can be
             // changed inside the table. Index 4 is the version byte behind the four letters.
             FileBytes f = ContainerHeader();
             f.bytes[4] = 2;
             return f.bytes;
         }(),
         {},
         0,
         -1009,
         0,
         {}},
        {"header flag 0x4 is not final",
         container({{5, CodingRecord("ABCD")}, {12, FileBytes{}}}, 0x4).bytes,
         {},
         0,
         -1009,
         0,
         {}},
        {"record type 7 after the coding record is final",
         container({{5, CodingRecord("ABCD")}, {7, FileBytes{}}}).bytes,
         {},
         0,
         -1016,
         Code("ABCD"),
         {}},
        {"a second coding record",
         container({{5, CodingRecord("ABCD")}, {5, CodingRecord("ABCD")}}).bytes,
         {},
         0,
         -1008,
         Code("ABCD"),
         {}},
        {"end of records without a coding record", container({{12, FileBytes{}}}).bytes, {}, 0, -1009, 0, {}},
        {"a record length of 0xFFFFFFF4 runs past the window", hugeSkip.bytes, {}, 0, -1515, Code("ZL2J"), {}},
        {"a short coding record", container({{5, FileBytes{}.U32LE(1)}}).bytes, {}, 0, -1009, 0, {}},
    };
    RunCases(cases);
}

TEST(FormatIdentify, PngHeaders) {
    // The pHYs chunk stops after its unit byte, without a CRC and without any IDAT behind it.
    // Success in this row therefore also shows that the resolution can be read from a window that
    // ends right there.
    FileBytes phys = PngFile(100, 20, 8, 2);
    phys.U32BE(9).Text("pHYs").U32BE(3780).U32BE(3781).U8(1);
    FileBytes noUnit = PngFile(100, 20, 8, 2);
    noUnit.U32BE(9).Text("pHYs").U32BE(3780).U32BE(3781).U8(0);
    FileBytes huge = PngFile(100, 20, 8, 2);
    // A chunk takes 12 bytes besides its data, and 0xFFFFFFF4 + 12 is exactly 2^32. In 32 bits
    // that is a step of 0, and the same chunk would be read again and again. The expected -1515
    // treats it as lying past the end of the data.
    huge.U32BE(0xFFFFFFF4).Text("tEXt").Fill(64, 0);
    std::vector<ByteCase> cases = {
        {"pHYs in metres",
         phys.bytes,
         {},
         1,
         0,
         Code("PNG "),
         [](const Identified& c) {
             // The two axes differ by one, 3780 and 3781, so exchanging them would be noticed. The
             // last check is the row size in the descriptor: 100 pixels * 3 bytes = 300.
             EXPECT_EQ(Header(c).biXPelsPerMeter, 3780);
             EXPECT_EQ(Header(c).biYPelsPerMeter, 3781);
             EXPECT_EQ(Area(c).FoundInfo, 0x401B6u);
             EXPECT_EQ(Header(c).biBitCount, 24);
             EXPECT_EQ(DescriptorU32(c, 14), 300u);
         }},
        {"pHYs without a unit",
         noUnit.bytes,
         {},
         1,
         0,
         Code("PNG "),
         [](const Identified& c) { EXPECT_EQ(Header(c).biXPelsPerMeter, 0); }},
        {"wider than 65535",
         WithIdat(PngFile(70000, 3, 1, 0)).bytes,
         {},
         1,
         0,
         Code("PNG "),
         [](const Identified& c) {
             // The header has room for the full width, but the descriptor keeps only the low 16
             // bits: 70000 - 65536 = 4464. Callers that need widths above 65535 must read the
             // header.
             EXPECT_EQ(Header(c).biWidth, 70000);
             EXPECT_EQ(DescriptorU32(c, 6), 70000u & 0xFFFF);
             EXPECT_EQ(Header(c).biHeight, -3);
         }},
        {"16-bit grey",
         WithIdat(PngFile(101, 3, 16, 0)).bytes,
         {},
         1,
         0,
         Code("PNG "),
         [](const Identified& c) {
             EXPECT_EQ(Area(c).ExtendedDescriptor[4], 3);
             EXPECT_EQ(Header(c).biBitCount, 16);
             // A 16-bit sample takes two bytes, so a row is 101 * 2 = 202 bytes. The odd width
             // makes it visible that the descriptor stores the row unpadded, since rounding up to
             // 4 bytes would give 204.
             EXPECT_EQ(DescriptorU32(c, 14), 202u);
             EXPECT_EQ(Area(c).FormatProperties, 1u);
         }},
        {"interlaced",
         [] {
             FileBytes f = PngFile(10, 10, 8, 6);
             // Byte 28 is the last of the 13 IHDR bytes, the interlace method. It is patched
             // before the IDAT is added, although the position would be the same afterwards.
             f.bytes[28] = 1;
             return WithIdat(f).bytes;
         }(),
         {},
         1,
         0,
         Code("PNG "),
         [](const Identified& c) { EXPECT_EQ(Area(c).ExtendedDescriptor[1], 2); }},
        {"a height of 2^31 and more",
         WithIdat(PngFile(1, 0x80000000u, 8, 0)).bytes,
         {},
         1,
         0,
         Code("PNG "),
         [](const Identified& c) { EXPECT_EQ(Header(c).biHeight, INT32_MIN); }},
        {"a chunk length of 0xFFFFFFF4 never steps back", huge.bytes, {}, 0, -1515, Code("PNG "), {}},
        {"colour type 3 at 16 bits", PngFile(10, 10, 16, 3).bytes, {}, 0, -1008, Code("PNG "), {}},
    };
    RunCases(cases);
}

TEST(FormatIdentify, Jpeg2000Headers) {
    // The two boxes differ in both precedence and colour space: precedence 0 with space 17, and
    // precedence 2 with space 16. Used in both orders, they show that the higher precedence counts
    // and not the first or last place.
    FileBytes twoColr;
    Box(twoColr, "colr", ColrBox(0, 17));
    FileBytes secondColr;
    Box(secondColr, "colr", ColrBox(2, 16));
    FileBytes longSubBox;
    // Declares 400 bytes while only 8 + 7 are there. More data does follow in the file, in the
    // jp2c box, so the length has to be checked against what is left of jp2h and not against the
    // whole window.
    longSubBox.U32BE(400).Text("colr").Append(ColrBox(0, 16).bytes);
    FileBytes cs3 = J2kCodestream(3, 8, 0);
    FileBytes hugeBox;
    // The signature box is valid and settles the format. The next box length is near 2^32, so
    // adding it to a position must not wrap round; the expected status is that of data which ends
    // too soon.
    hugeBox.U32BE(12).Text("jP  ").U32BE(0x0D0A870A).U32BE(0xFFFFFFF4).Text("xxxx").Fill(64, 0);
    std::vector<ByteCase> cases = {
        {"bare codestream with MCT 1",
         J2kCodestream(3, 8, 1).bytes,
         {},
         1,
         0,
         Code("J2K "),
         [](const Identified& c) {
             // With the component transform the three components are reported as one group of 24
             // bits, and the image size counts all of them: 640 * 3 * 480. The next row leaves the
             // transform out and gets 3 components of 8 bits from otherwise equal data.
             EXPECT_EQ(Header(c).biBitCount, 24);
             EXPECT_EQ(Area(c).ComponentCount, 1);
             EXPECT_EQ(Area(c).FormatFeatures, 1u);
             EXPECT_EQ(Header(c).biWidth, 640);
             EXPECT_EQ(Header(c).biHeight, -480);
             EXPECT_EQ(Header(c).biSizeImage, 640u * 3 * 480);
         }},
        {"bare codestream without MCT",
         J2kCodestream(3, 8, 0).bytes,
         {},
         1,
         0,
         Code("J2K "),
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biBitCount, 8);
             EXPECT_EQ(Area(c).ComponentCount, 3);
         }},
        {"the later colr of higher precedence wins",
         Jp2File({twoColr, secondColr}, cs3).bytes,
         {},
         1,
         0,
         Code("J2K "),
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biBitCount, 24);
             EXPECT_EQ(Area(c).ComponentCount, 1);
         }},
        {"an earlier colr of higher precedence stays",
         Jp2File({secondColr, twoColr}, cs3).bytes,
         {},
         1,
         0,
         Code("J2K "),
         [](const Identified& c) { EXPECT_EQ(Header(c).biBitCount, 24); }},
        {"sYCC colour space",
         Jp2File({twoColr}, cs3).bytes,
         {},
         1,
         0,
         Code("J2K "),
         [](const Identified& c) { EXPECT_EQ(Header(c).biBitCount, 8); }},
        {"no colr before jp2c", Jp2File({}, cs3).bytes, {}, 0, -1008, Code("J2K "), {}},
        {"a sub-box longer than what remains of jp2h",
         Jp2File({longSubBox}, cs3).bytes,
         {},
         0,
         -1008,
         Code("J2K "),
         {}},
        {"Csiz 0", J2kCodestream(0, 8, 0).bytes, {}, 0, -1008, Code("J2K "), {}},
        {"a box of 0xFFFFFFF4 bytes", hugeBox.bytes, {}, 0, -1515, Code("J2K "), {}},
        {"FF 4F without FF", FileBytes{}.U8(0xFF).U8(0x4F).U8(0x00).Fill(60, 0).bytes, {}, 0, -1009, 0, {}},
    };
    RunCases(cases);
}

TEST(FormatIdentify, JpegXrHeaders) {
    std::vector<ByteCase> cases = {
        {"8-bit grey, turned", JxrFile({{0xBC01, 0}, {0xBC02, 4}, {0xBC80, 300}, {0xBC81, 200}}).bytes, Wanted(0x8020),
         1, 0, Code("HDP "),
         [](const Identified& c) {
             // The orientation entry holds 4 but the block uses its own numbering, where this
             // becomes 2. The grey format also brings a ramp of 256 entries, with entry i equal to
             // the grey i, i, i.
             EXPECT_EQ(c.block->ImageOrientation, 2);
             EXPECT_EQ(Header(c).biBitCount, 8);
             EXPECT_EQ(Header(c).biClrUsed, 256u);
             EXPECT_EQ(Area(c).FormatProperties, 1u);
             EXPECT_EQ(c.block->ColorTable[255], 0x00FFFFFFu);
             EXPECT_EQ(c.block->ColorTable[1], 0x00010101u);
             EXPECT_EQ(Header(c).biSizeImage, 300u * 200);
             EXPECT_EQ(Header(c).biHeight, -200);
         }},
        {"no pixel format gives one black entry", JxrFile({{0xBC80, 3}, {0xBC02, 9}}).bytes, Wanted(0x8020), 1, 0,
         Code("HDP "),
         [](const Identified& c) {
             // Without a pixel format entry nothing is known about the colours, yet the wanted
             // palette is answered with a single black entry. The orientation value 9 lies outside
             // the range of 1 to 8 that TIFF-style tags define, and the result is 0.
             EXPECT_EQ(Header(c).biClrUsed, 1u);
             EXPECT_EQ(c.block->ColorTable[0], 0u);
             EXPECT_EQ(c.block->ImageOrientation, 0);
         }},
        {"resolutions as floats",
         JxrFile({{0xBC82, FloatBits(300.0f)}, {0xBC83, FloatBits(NAN)}}).bytes,
         {},
         1,
         0,
         Code("HDP "),
         [](const Identified& c) {
             // 300 dpi divided by 0.0254 metres is 11811.02, stored as 11811. The second
             // resolution is not a number and has to become 0 before any conversion, because
             // turning a NaN into an integer is undefined in C++.
             EXPECT_EQ(Header(c).biXPelsPerMeter, 11811);
             EXPECT_EQ(Header(c).biYPelsPerMeter, 0);
         }},
        {"a resolution beyond 32 bits saturates",
         JxrFile({{0xBC82, FloatBits(1e30f)}, {0xBC83, FloatBits(-1e30f)}}).bytes,
         {},
         1,
         0,
         Code("HDP "),
         [](const Identified& c) {
             // 1e30 per inch is far beyond 32 bits, and converting it directly would be undefined
             // behaviour. Both directions are tested, since a limit applied only at the top would
             // miss the negative value.
             EXPECT_EQ(Header(c).biXPelsPerMeter, INT32_MAX);
             EXPECT_EQ(Header(c).biYPelsPerMeter, INT32_MIN);
         }},
        {"version 2", JxrFile({}, 2).bytes, {}, 0, -1507, Code("HDP "), {}},
        {"an unknown pixel format", JxrFile({{0xBC01, 0}}, 1, 0x01).bytes, {}, 0, -3605, Code("HDP "), {}},
    };
    RunCases(cases);
}

TEST(FormatIdentify, JpegStreams) {
    JpegParts jfif;
    jfif.units = 1;
    // Copied from the JFIF variant, so only unit and density differ. 118 per centimetre gives
    // 11800 per metre, a number that would not come out if the unit were taken as inches.
    JpegParts cm = jfif;
    cm.units = 2;
    cm.density = 118;
    JpegParts lossless;
    lossless.frameMarker = 0xC3;
    lossless.precision = 16;
    JpegParts twelve;
    twelve.precision = 12;
    JpegParts progressive;
    progressive.frameMarker = 0xC2;
    progressive.scanComponents = 1;
    JpegParts partialScan;
    partialScan.scanComponents = 1;
    JpegParts exif;
    // The strings need explicit lengths because they contain NUL bytes. This one ends in two zero
    // bytes and the next in 0 and 1, and only the first may count as Exif.
    exif.segmentsBeforeFrame = {Segment(0xE1, std::string("Exif\0\0", 6) + "MM")};
    JpegParts notExif;
    notExif.segmentsBeforeFrame = {Segment(0xE1, std::string("Exif\0\1", 6))};
    JpegParts comments;
    comments.segmentsBeforeFrame = {Segment(0xFE, "first"), Segment(0xFE, "second")};
    JpegParts zel;
    // The segment carries a name, four parameter bytes, eight filler bytes, a 4-byte palette
    // header and two colours of three bytes. The row reads 02 as coding version, 07 and 09 as
    // parameters, and 04 as an orientation that the block stores as 5. The second colour 04 05 06
    // appears as 0x00060504.
    zel.segmentsBeforeFrame = {Segment(0xE1, std::string("ZEL\0", 4) + std::string("\x02\x07\x09\x04", 4) +
                                                 std::string(8, 'x') + std::string("\x02\x00\x02\x00", 4) +
                                                 std::string("\x01\x02\x03\x04\x05\x06", 6))};

    FileBytes afterJunk;
    afterJunk.Fill(100, 0x20).Append(JpegStream(JpegParts{}).bytes);
    FileBytes stray;
    // The false start at offset 10 is followed by text where a marker should be, so the search has
    // to give it up and go on. The real stream begins at 10 + 2 + 15 = 27.
    stray.Fill(10, 0x20).U8(0xFF).U8(0xD8).Text("garbage garbage").Append(JpegStream(JpegParts{}).bytes);
    FileBytes key;
    key.Text(std::string("KEY\0", 4)).U8(0).U8(16).Fill(7, 0).U8(1).U16BE(300).U16BE(300);
    // The KEY header takes the place of the SOI marker, so the stream is attached without its
    // first two bytes. It must be a named copy, because two separate calls would yield iterators
    // into different vectors. The stream has no JFIF segment, so the 11811 expected in the row can
    // only come from the 300 in the KEY header.
    const auto keyTail = JpegStream(JpegParts{}).bytes;
    key.bytes.insert(key.bytes.end(), keyTail.begin() + 2, keyTail.end());
    FileBytes eoi;
    eoi.U8(0xFF).U8(0xD8).U8(0xFF).U8(0xD9).Fill(20, 0);

    std::vector<ByteCase> cases = {
        {"JFIF in inches, 2x2 sampling",
         JpegStream(jfif).bytes,
         {},
         1,
         0,
         Code("JPEG"),
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biWidth, 640);
             EXPECT_EQ(Header(c).biHeight, -480);
             EXPECT_EQ(Header(c).biBitCount, 24);
             // 300 per inch is 11811 per metre on both axes. The sampling value 2 corresponds to
             // the 0x22 of the first component, and the stream offset is compared to 0 because the
             // stream starts with the window.
             EXPECT_EQ(Header(c).biXPelsPerMeter, 11811);
             EXPECT_EQ(Header(c).biYPelsPerMeter, 11811);
             EXPECT_EQ(Area(c).JpegSampling, 2);
             EXPECT_EQ(Header(c).biSizeImage, 640u * 3 * 480);
             EXPECT_EQ(int64_t{Area(c).JpegStreamOffset}, 0);
             EXPECT_EQ(Area(c).FormatProperties, 0u);
         }},
        {"JFIF in centimetres",
         JpegStream(cm).bytes,
         {},
         1,
         0,
         Code("JPEG"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biXPelsPerMeter, 11800); }},
        {"lossless 16-bit with 3 components", JpegStream(lossless).bytes, {}, 0, -1008, Code("JPGL"), {}},
        {"12-bit baseline with 3 components", JpegStream(twelve).bytes, {}, 0, -1008, Code("JPEG"), {}},
        {"progressive scan of one component",
         JpegStream(progressive).bytes,
         {},
         1,
         0,
         Code("PJPG"),
         [](const Identified& c) { EXPECT_EQ(Area(c).FormatProperties & 0x100000u, 0u); }},
        {"baseline scan of one component",
         JpegStream(partialScan).bytes,
         {},
         1,
         0,
         Code("JPEG"),
         [](const Identified& c) { EXPECT_EQ(Area(c).FormatProperties & 0x100000u, 0x100000u); }},
        {"Exif with two zero bytes",
         JpegStream(exif).bytes,
         {},
         1,
         0,
         Code("JPEG"),
         [](const Identified& c) { EXPECT_EQ(Area(c).FormatFeatures, 1u); }},
        {"Exif with a non-zero byte",
         JpegStream(notExif).bytes,
         {},
         1,
         0,
         Code("JPEG"),
         [](const Identified& c) { EXPECT_EQ(Area(c).FormatFeatures, 0u); }},
        {"the second comment stays", JpegStream(comments).bytes, [](ZelParamBlock& b) { b.CommentCapacity = 64; }, 1, 0,
         Code("JPEG"),
         [](const Identified& c) {
             // Two comment segments precede the frame. The later one replaces the earlier, and the
             // length has to be that of "second", 6, with nothing of the first text left.
             EXPECT_EQ(c.comment, "second");
             EXPECT_EQ(c.block->CommentLength, 6);
         }},
        {"the runtime's segment with a palette", JpegStream(zel).bytes, Wanted(0x8020), 1, 0, Code("JPEG"),
         [](const Identified& c) {
             EXPECT_EQ(c.block->CodingVersion, 2);
             // The orientation byte 4 comes out as 5 in the block, so it is converted and not
             // copied. The last check makes sure that the segment's information, the palette among
             // it, is also marked as found.
             EXPECT_EQ(Area(c).CodingParamA, 7);
             EXPECT_EQ(Area(c).CodingParamB, 9);
             EXPECT_EQ(c.block->ImageOrientation, 5);
             EXPECT_EQ(Header(c).biClrUsed, 2u);
             EXPECT_EQ(c.block->ColorTable[1], 0x00060504u);
             EXPECT_EQ(Area(c).FoundInfo & 0x28600u, 0x28600u);
         }},
        {"a stream after 100 bytes",
         afterJunk.bytes,
         {},
         1,
         0,
         Code("JPEG"),
         [](const Identified& c) { EXPECT_EQ(int64_t{Area(c).JpegStreamOffset}, 100); }},
        {"a stray FF D8 before the real stream",
         stray.bytes,
         {},
         1,
         0,
         Code("JPEG"),
         [](const Identified& c) {
             EXPECT_EQ(int64_t{Area(c).JpegStreamOffset}, 27);
             EXPECT_EQ(Header(c).biWidth, 640);
         }},
        {"the KEY variant",
         key.bytes,
         {},
         1,
         0,
         Code("JPEG"),
         [](const Identified& c) {
             EXPECT_EQ(Area(c).FormatProperties & 0x100u, 0x100u);
             EXPECT_EQ(Header(c).biXPelsPerMeter, 11811);
         }},
        {"EOI before any scan stops the chain", eoi.bytes, {}, 0, -1008, Code("JPEG"), {}},
    };
    RunCases(cases);
}

TEST(FormatIdentify, Jbig2Pages) {
    // In the sequential layout each header is followed directly by its data, so the 5 bytes of
    // filler must match the length 5 in the segment before them. Finding page 2 means stepping
    // over the data of page 1.
    FileBytes sequential = Jbig2Header(0x1, 2);
    Jbig2Segment(sequential, 0, 48, 1, 19);
    Jbig2PageInfo(sequential, 100, 50, 0);
    Jbig2Segment(sequential, 1, 38, 1, 5);
    sequential.Fill(5, 0xAA);
    Jbig2Segment(sequential, 2, 49, 1, 0);
    Jbig2Segment(sequential, 3, 48, 2, 19);
    Jbig2PageInfo(sequential, 300, 70, 0);
    Jbig2Segment(sequential, 4, 49, 2, 0);
    Jbig2Segment(sequential, 5, 51, 0, 0);

    FileBytes striped = Jbig2Header(0x3, 0);
    Jbig2Segment(striped, 0, 48, 1, 19);
    Jbig2PageInfo(striped, 64, 0xFFFFFFFF, 0x8000);
    // Each end-of-stripe segment names the last row of its stripe. The page height is unknown in
    // its header, so it follows from the highest row plus one: 199 + 1 = 200.
    for (uint32_t row : {99u, 199u}) {
        Jbig2Segment(striped, 1, 50, 1, 4);
        striped.U32BE(row);
    }
    Jbig2Segment(striped, 3, 49, 1, 0);
    Jbig2Segment(striped, 4, 51, 0, 0);

    // Random access: all headers, then all data in the same order.
    FileBytes random = Jbig2Header(0x0, 2);
    Jbig2Segment(random, 0, 48, 1, 19);
    Jbig2Segment(random, 1, 38, 1, 7);
    Jbig2Segment(random, 2, 49, 1, 0);
    Jbig2Segment(random, 3, 48, 2, 19);
    Jbig2Segment(random, 4, 49, 2, 0);
    Jbig2Segment(random, 5, 51, 0, 0);
    // The data blocks follow in the order of the headers that have a length above 0: 19, 7 and 19
    // bytes. The second page's size therefore lies behind the first page's 26 bytes and is found
    // only by adding up the lengths.
    Jbig2PageInfo(random, 100, 50, 0);
    random.Fill(7, 0xAA);
    Jbig2PageInfo(random, 333, 44, 0);

    FileBytes unsized = Jbig2Header(0x0, 1);
    // With all headers in front, a segment of unknown length makes it impossible to say where the
    // data of the next one starts. This is why the row ends in -2700 while the sequential file
    // further down is accepted.
    Jbig2Segment(unsized, 0, 38, 1, 0xFFFFFFFF);

    // An immediate generic region of unknown length in a sequential file: read over to its end marker.
    FileBytes region = Jbig2Header(0x1, 1);
    Jbig2Segment(region, 0, 48, 1, 19);
    Jbig2PageInfo(region, 10, 10, 0);
    Jbig2Segment(region, 1, 38, 1, 0xFFFFFFFF);
    // 17 bytes of region information are followed by the flag byte 0x04, whose clear lowest bit
    // means arithmetic coding, then 2 more bytes and the data. Such data ends with FF AC and a
    // 4-byte row count, and the segment behind it is reached only if both are stepped over.
    region.Fill(17, 0).U8(0x04).Fill(2, 0).Text("data").U8(0xFF).U8(0xAC).U32BE(10);
    Jbig2Segment(region, 2, 51, 0, 0);

    std::vector<ByteCase> cases = {
        {"sequential, two pages", sequential.bytes, Wanted(0x2020), 1, 0, Code("JB2 "),
         [](const Identified& c) {
             EXPECT_EQ(Area(c).ImageCount, 2);
             EXPECT_EQ(Header(c).biWidth, 100);
             EXPECT_EQ(Header(c).biHeight, -50);
             // A row of 100 one-bit pixels needs 13 bytes and is rounded up to 16, so the image
             // takes 16 * 50 bytes. The index was left at 0 by the setup and comes back as 1, the
             // page that was described.
             EXPECT_EQ(Header(c).biSizeImage, 16u * 50);
             EXPECT_EQ(c.block->ImageIndex, 1);
             EXPECT_EQ(Area(c).Jbig2PageAssociation, 1);
         }},
        {"sequential, page 2", sequential.bytes,
         [](ZelParamBlock& b) {
             b.ImageIndex = 2;
             b.Identification.WantedInfo = 0x2020;
         },
         1, 0, Code("JB2 "), [](const Identified& c) { EXPECT_EQ(Header(c).biWidth, 300); }},
        {"sequential, page 3 of 2",
         sequential.bytes,
         [](ZelParamBlock& b) { b.ImageIndex = 3; },
         0,
         -1703,
         Code("JB2 "),
         {}},
        {"striped page of unknown height",
         striped.bytes,
         {},
         1,
         0,
         Code("JB2 "),
         [](const Identified& c) {
             // The height comes from the stripes and not from the 0xFFFFFFFF in the page header.
             // The page count is found as 1 although the file header leaves it open.
             EXPECT_EQ(Header(c).biHeight, -200);
             EXPECT_EQ(Area(c).ImageCount, 1);
         }},
        {"random access, page 2", random.bytes, [](ZelParamBlock& b) { b.Identification.DefaultImageIndex = 2; }, 1, 0,
         Code("JB2 "),
         [](const Identified& c) {
             // ImageIndex is 0 here, so the default index of 2 takes effect, and the index
             // actually used is written back.
             EXPECT_EQ(Header(c).biWidth, 333);
             EXPECT_EQ(Header(c).biHeight, -44);
             EXPECT_EQ(c.block->ImageIndex, 2);
         }},
        {"random access, a segment of unknown length", unsized.bytes, {}, 0, -2700, Code("JB2 "), {}},
        {"an immediate region of unknown length",
         region.bytes,
         {},
         1,
         0,
         Code("JB2 "),
         [](const Identified& c) { EXPECT_EQ(Header(c).biHeight, -10); }},
    };
    RunCases(cases);
}

TEST(FormatIdentify, WsqFrames) {
    FileBytes described;
    // The comment segment has length 6, its own two bytes plus "abcd", and has to be skipped to
    // reach the frame. The frame lists height before width, so 300 becomes the height and 400 the
    // width.
    described.U8(0xFF).U8(0xA0).U8(0xFF).U8(0xA8).U16BE(6).Text("abcd").U8(0xFF).U8(0xA2).U16BE(17).U8(0).U8(255);
    described.U16BE(300).U16BE(400).Fill(11, 0);
    FileBytes shortFrame;
    shortFrame.U8(0xFF).U8(0xA0).U8(0xFF).U8(0xA2).U16BE(7).Fill(10, 0);
    FileBytes backwards;
    // A marker length includes its own two bytes, so 1 is impossible. Stepping on by such a length
    // would land inside the length field itself, which is why it ends the chain with -1008.
    backwards.U8(0xFF).U8(0xA0).U8(0xFF).U8(0xA8).U16BE(1).Fill(10, 0);
    std::vector<ByteCase> cases = {
        {"a comment before the frame",
         described.bytes,
         {},
         1,
         0,
         Code("WSQ "),
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biHeight, -300);
             EXPECT_EQ(Header(c).biWidth, 400);
             EXPECT_EQ(Header(c).biClrUsed, 256u);
             // The mask removes the top byte, so the row fixes only the three colour bytes: entry
             // 200 is the grey 0xC8.
             EXPECT_EQ(c.block->ColorTable[200] & 0xFFFFFFu, 0xC8C8C8u);
         }},
        {"FF A0 alone", FileBytes{}.U8(0xFF).U8(0xA0).bytes, {}, 0, -1515, Code("WSQ "), {}},
        {"a frame header of 7 bytes", shortFrame.bytes, {}, 0, -1008, Code("WSQ "), {}},
        {"a marker length below 2", backwards.bytes, {}, 0, -1008, Code("WSQ "), {}},
    };
    RunCases(cases);
}

TEST(FormatIdentify, BmpAndIconHeaders) {
    FileBytes topDown = BmpFile(100, -50);
    FileBytes jpegBmp = BmpFile(640, 480, 24, Code("JPEG"));
    // The bitmap header says that its data is a JPEG stream, which is appended directly at the
    // data offset of 54. Both headers give 640 x 480, so size and depth agree whichever one they
    // are taken from.
    jpegBmp.Append(JpegStream(JpegParts{}).bytes);
    FileBytes rleNoSize = BmpFile(10, 10, 8, 1);
    // The largest width, the lowest height and 32 bits make a row of nearly 2^33 bytes. Neither
    // the row size nor the positive form of the height fits into 32 bits, and the call must still
    // end normally.
    FileBytes huge = BmpFile(0x7FFFFFFF, INT32_MIN, 32);
    FileBytes masks565 = BmpFile(10, 10, 16, 3);
    // Fixes the position of the three colour masks right behind the 40-byte header. A 16-bit file
    // has no palette here and is already 54 bytes long. The masks choose the outcome: 5-6-5 gets
    // the code R565, 5-5-5 counts as a plain bitmap with code 0, and 4-4-4 is refused with the
    // compression value 3 left standing.
    masks565.bytes.resize(54);
    masks565.U32LE(0xF800).U32LE(0x7E0).U32LE(0x1F);
    FileBytes masks555 = BmpFile(10, 10, 16, 3);
    masks555.bytes.resize(54);
    masks555.U32LE(0x7C00).U32LE(0x3E0).U32LE(0x1F);
    FileBytes oddMasks = BmpFile(10, 10, 16, 3);
    oddMasks.bytes.resize(54);
    oddMasks.U32LE(0xF00).U32LE(0xF0).U32LE(0xF);
    // The comment extension: a header of 44 bytes, U = 200 at offset 54, V = 26 at U - 102, the text at U - 98.
    FileBytes commented;
    commented.Text("BM").U32LE(0).U32LE(0).U32LE(300).U32LE(44).U32LE(10).U32LE(10).U16LE(1).U16LE(24);
    commented.U32LE(Code("ABCD")).U32LE(0).U32LE(0).U32LE(0).U32LE(0).U32LE(0).U32LE(200);
    // The header part ends at 58, so 40 filler bytes bring V to 200 - 102 = 98 and the text to 200
    // - 98 = 102. Any field added before this line changes the filler, and a size above 98 would
    // make the subtraction wrap.
    commented.Fill(98 - commented.Size(), 0).U32LE(26).Text("hello").Fill(100, 0);
    FileBytes icons;
    icons.U16LE(0).U16LE(1).U16LE(2);
    for (int i = 0; i < 2; ++i) {
        // The images start at 6 + 2 * 16 = 38 and each takes 104 bytes: a 40-byte header and 16
        // palette entries of 4 bytes. The second is therefore at 142. No pixels are written.
        icons.U8(16).U8(16).U8(0).U8(0).U16LE(1).U16LE(4).U32LE(104).U32LE(38 + 104 * i);
    }
    for (int i = 0; i < 2; ++i) {
        // The bitmap header inside an icon states twice the height, since the mask is stored below
        // the picture. The 32 written here has to be reported as 16. The palette is filled with 1
        // for the first icon and 2 for the second, so entry 0 tells which icon was read.
        icons.U32LE(40).U32LE(16).U32LE(32).U16LE(1).U16LE(4).U32LE(0).U32LE(0).U32LE(0).U32LE(0).U32LE(0).U32LE(0);
        icons.Fill(64, static_cast<uint8_t>(i + 1));
    }
    std::vector<ByteCase> cases = {
        {"1-bit 100 x 50",
         BmpFile(100, 50).bytes,
         {},
         1,
         0,
         0,
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biClrUsed, 2u);
             // 100 pixels of 1 bit fill 13 bytes, rounded up to 16, and 16 * 50 = 800. The data
             // starts at 62, so it ends at 862, a position computed from the header although the
             // window itself holds no pixels.
             EXPECT_EQ(Header(c).biSizeImage, 800u);
             EXPECT_EQ(Area(c).ImageDataEnd, 862);
             EXPECT_EQ(Area(c).FoundInfo & 0x2800u, 0x2800u);
         }},
        {"top-down", topDown.bytes, {}, 1, 0, 0, [](const Identified& c) { EXPECT_EQ(Header(c).biSizeImage, 800u); }},
        {"24 bits have no palette, so a wanted one is not found", BmpFile(10, 10, 24).bytes, Wanted(0x8020), 0, 0, 0,
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biClrUsed, 0u);
             EXPECT_EQ(Area(c).FoundInfo & 0x8000u, 0u);
         }},
        {"palette read when wanted", BmpFile(10, 10, 8).bytes, Wanted(0x8020), 1, 0, 0,
         [](const Identified& c) { EXPECT_EQ(c.block->ColorTable[255], 0x00FFFFFFu); }},
        {"5-6-5 masks",
         masks565.bytes,
         {},
         1,
         0,
         Code("R565"),
         [](const Identified& c) { EXPECT_EQ(Area(c).FoundInfo & 0x800u, 0u); }},
        {"5-5-5 masks",
         masks555.bytes,
         {},
         1,
         0,
         0,
         [](const Identified& c) { EXPECT_EQ(Area(c).FoundInfo & 0x800u, 0x800u); }},
        {"other masks", oddMasks.bytes, {}, 0, -1008, 3, {}},
        {"RLE8 without an image size",
         rleNoSize.bytes,
         {},
         1,
         0,
         Code("BMPR"),
         [](const Identified& c) { EXPECT_EQ(Area(c).FoundInfo & 0x800u, 0u); }},
        {"JPEG data",
         jpegBmp.bytes,
         {},
         1,
         0,
         Code("ZELJ"),
         [](const Identified& c) {
             // The height stays positive here, unlike that of a bare JPEG stream, which is
             // reported as -480.
             EXPECT_EQ(Header(c).biWidth, 640);
             EXPECT_EQ(Header(c).biHeight, 480);
             EXPECT_EQ(Header(c).biBitCount, 24);
         }},
        {"sizes beyond 32 bits",
         huge.bytes,
         {},
         1,
         0,
         0,
         [](const Identified& c) { EXPECT_EQ(Header(c).biHeight, INT32_MIN); }},
        {"a header of 20 bytes", FileBytes{}.Text("BM").Fill(12, 0).U32LE(20).Fill(30, 0).bytes, {}, 0, -1008, 0, {}},
        {"the comment extension", commented.bytes, [](ZelParamBlock& b) { b.CommentCapacity = 64; }, 1, 0, Code("ABCD"),
         [](const Identified& c) {
             EXPECT_EQ(c.comment, "hello");
             EXPECT_EQ(c.block->CommentLength, 5);
         }},
        {"the first of two icons",
         icons.bytes,
         {},
         1,
         0,
         Code("ICON"),
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biHeight, 16);
             EXPECT_EQ(Header(c).biClrUsed, 16u);
             EXPECT_EQ(Area(c).ImageCount, 2);
         }},
        {"icon 2 with its palette", icons.bytes,
         [](ZelParamBlock& b) {
             b.ImageIndex = 2;
             b.Identification.WantedInfo = 0x8020;
         },
         1, 0, Code("ICON"), [](const Identified& c) { EXPECT_EQ(c.block->ColorTable[0], 0x02020202u); }},
        {"icon 3 of 2", icons.bytes, [](ZelParamBlock& b) { b.ImageIndex = 3; }, 0, -1703, Code("ICON"), {}},
        {"a negative icon index", icons.bytes, [](ZelParamBlock& b) { b.ImageIndex = -1; }, 0, -1703, Code("ICON"), {}},
    };
    RunCases(cases);
}

TEST(FormatIdentify, PcxPnmTgaWbmpHeaders) {
    const auto pcx = [](uint8_t bits, uint8_t planes, uint16_t xmax, uint16_t ymax) {
        FileBytes f;
        // The window fields hold the last column and row, so 99 and 49 mean 100 x 50. The parts
        // add up to the fixed 128 bytes of a PCX header. Palette entry i is 16i, 8i, i, so entry 1
        // reads back as 0x00100801.
        f.U8(10).U8(5).U8(1).U8(bits).U16LE(0).U16LE(0).U16LE(xmax).U16LE(ymax).U16LE(72).U16LE(72);
        for (int i = 0; i < 16; ++i) {
            f.U8(i * 16).U8(i * 8).U8(i);
        }
        f.U8(0).U8(planes).U16LE(14).U16LE(1).Fill(58, 0);
        return f;
    };
    FileBytes dcxIntoTable;
    // The table lists the offsets 100 and 4 and ends with 0. An image at offset 4 would begin
    // inside the table itself, so the file is refused.
    dcxIntoTable.U32LE(0x3ADE68B1).U32LE(100).U32LE(4).U32LE(0);
    FileBytes tgaId;
    // An 18-byte header that announces a 5-byte ID, 10 x 10 pixels of 24 bits and, with 0x20, a
    // first row at the top. With the 300 pixel bytes that the row adds, the data ends at 18 + 5 +
    // 300 = 323.
    tgaId.U8(5).U8(0).U8(2).U16LE(0).U16LE(0).U8(0).U32LE(0).U16LE(10).U16LE(10).U8(24).U8(0x20).Text("hello");
    FileBytes tgaMap;
    tgaMap.U8(20).U8(1).U8(1).U16LE(0).U16LE(256).U8(24).U32LE(0).U16LE(4).U16LE(4).U8(8).U8(0).Fill(20, 'i');
    for (int i = 0; i < 256; ++i) {
        // The map begins behind the header and the 20-byte ID, at 38. Its entries are stored as
        // blue, green, red, so entry 1 with 1, 254, 7 has to read 0x0007FE01; a map read from
        // offset 18 would return the letters of the ID instead.
        tgaMap.U8(i).U8(255 - i).U8(7);
    }
    FileBytes tga4 = tgaId;
    // Byte 2 is the image type. The copy has to be made before the table is built, since the row
    // for the valid file adds pixels to tgaId itself.
    tga4.bytes[2] = 4;
    std::vector<ByteCase> cases = {
        {"PCX 100 x 50 at 72 dpi", pcx(1, 1, 99, 49).bytes, Wanted(0x80A0), 1, 0, Code("PCX1"),
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biWidth, 100);
             EXPECT_EQ(Header(c).biHeight, -50);
             // A row of 100 pixels is rounded up to 16 bytes, giving 800, although the file's own
             // rows have 14 bytes. The resolution of 72 dpi becomes 2834.6 and is rounded to 2835.
             EXPECT_EQ(Header(c).biSizeImage, 800u);
             EXPECT_EQ(Header(c).biXPelsPerMeter, 2835);
             EXPECT_EQ(c.block->ColorTable[1], 0x00100801u);
         }},
        {"24-bit PCX has no colour table", pcx(8, 3, 9, 9).bytes, Wanted(0x8020), 0, 0, Code("PCXT"), {}},
        {"PCX with an inverted window", pcx(1, 1, 0, 0).bytes, {}, 1, 0, Code("PCX1"), {}},
        {"a DCX entry that points into its table", dcxIntoTable.bytes, {}, 0, -1008, Code("DCXZ"), {}},
        {"P6 with a comment", FileBytes{}.Text("P6\n# made by hand\n640 480\n255\n").Fill(8, 0).bytes, Wanted(0x8020),
         0, 0, Code("PPM "),
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biBitCount, 24);
             EXPECT_EQ(Header(c).biSizeImage, 3u * 640 * 480);
         }},
        {"P5 with maximum 15", FileBytes{}.Text("P5 10 10 15\n").Fill(100, 0).bytes, Wanted(0x8020), 1, 0, Code("PGM "),
         [](const Identified& c) {
             // A maximum of 15 means 16 grey levels and so 4 bits. The ramp spreads them over the
             // full range in steps of 255 / 15 = 17, from 0x111111 for entry 1 to 0xFFFFFF for
             // entry 15.
             EXPECT_EQ(Header(c).biBitCount, 4);
             EXPECT_EQ(Header(c).biClrUsed, 16u);
             EXPECT_EQ(c.block->ColorTable[1] & 0xFFFFFFu, 0x111111u);
             EXPECT_EQ(c.block->ColorTable[15] & 0xFFFFFFu, 0xFFFFFFu);
         }},
        {"P4 inverts its ramp", FileBytes{}.Text("P4 10 10\n").Fill(20, 0).bytes, Wanted(0x8020), 1, 0, Code("PBM "),
         [](const Identified& c) {
             // The size counts the bits of the whole image without padding its rows: 10 * 10 = 100
             // bits are 13 bytes, where rows rounded to bytes would take 20. In the raw form a 1
             // is black, so entry 0 is white; the text form in the next row is expected with the
             // opposite order.
             EXPECT_EQ(Header(c).biSizeImage, 13u);
             EXPECT_EQ(c.block->ColorTable[0] & 0xFFFFFFu, 0xFFFFFFu);
             EXPECT_EQ(c.block->ColorTable[1] & 0xFFFFFFu, 0u);
         }},
        {"P1 does not", FileBytes{}.Text("P1 10 10\n").Fill(20, '0').bytes, Wanted(0x8020), 1, 0, Code("PBMA"),
         [](const Identified& c) {
             EXPECT_EQ(c.block->ColorTable[0] & 0xFFFFFFu, 0u);
             EXPECT_EQ(c.block->ColorTable[1] & 0xFFFFFFu, 0xFFFFFFu);
         }},
        {"P2 with maximum 256 lets the chain go on",
         FileBytes{}.Text("P2 10 10 256\n").Fill(20, '0').bytes,
         {},
         0,
         -1009,
         0,
         {}},
        {"a PNM number beyond the limit", FileBytes{}.Text("P5 2147483647 1 255\n").bytes, {}, 0, -1009, 0, {}},
        {"TGA with a 5-byte ID, top-down", tgaId.Fill(300, 0).bytes, [](ZelParamBlock& b) { b.CommentCapacity = 6; }, 1,
         0, Code("TGA2"),
         [](const Identified& c) {
             // The height is negative because bit 0x20 of the descriptor puts the first row at the
             // top. The comment capacity of 6 is just enough for the five letters of the ID and
             // the NUL.
             EXPECT_EQ(Header(c).biHeight, -10);
             EXPECT_EQ(Header(c).biSizeImage, 300u);
             EXPECT_EQ(Area(c).ImageDataEnd, 323);
             EXPECT_EQ(c.comment, "hello");
         }},
        {"a 20-byte ID puts the map at 38", tgaMap.Fill(16, 0).bytes,
         [](ZelParamBlock& b) {
             b.CommentCapacity = 8;
             b.Identification.WantedInfo = 0x8020;
         },
         1, 0, Code("TGA1"),
         [](const Identified& c) {
             EXPECT_EQ(c.comment, "iiiiiii");
             EXPECT_EQ(c.block->ColorTable[1], 0x0007FE01u);
             EXPECT_EQ(Header(c).biClrUsed, 256u);
         }},
        {"TGA type 4", tga4.bytes, {}, 0, -1009, 0, {}},
        {"WBMP 00 00 81 00 10",
         FileBytes{}.U8(0).U8(0).U8(0x81).U8(0).U8(0x10).Fill(256, 0).bytes,
         {},
         1,
         0,
         Code("WBMP"),
         [](const Identified& c) {
             // Each byte gives 7 bits, and the high bit announces another one: 81 00 is 1 * 128 +
             // 0 = 128, and 10 is 16. A row of 128 pixels takes 16 bytes, which makes 256 for the
             // image.
             EXPECT_EQ(Header(c).biWidth, 128);
             EXPECT_EQ(Header(c).biHeight, -16);
             EXPECT_EQ(Header(c).biSizeImage, 256u);
         }},
        {"WBMP with leading zero groups",
         FileBytes{}.U8(0).U8(0).Fill(8, 0x80).U8(3).U8(2).bytes,
         {},
         1,
         0,
         Code("WBMP"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biWidth, 3); }},
        {"WBMP beyond 32 bits", FileBytes{}.U8(0).U8(0).Fill(6, 0xFF).U8(1).U8(2).bytes, {}, 0, -1009, 0, {}},
    };
    RunCases(cases);
}

TEST(FormatIdentify, GifImages) {
    const auto withFeatures = [](uint32_t features) {
        return [features](ZelParamBlock& b) { b.Identification.FormatFeatures = features; };
    };
    const auto index = [](int32_t i) { return [i](ZelParamBlock& b) { b.ImageIndex = i; }; };
    const FileBytes four = GifFile(0x81, {GifImage{}});
    FileBytes badLabel = GifFile(0x81, {GifImage{}}, false);
    // The block is added to a file without its trailer and the trailer is written afterwards, so
    // the unknown label 0x02 lies between the image and the end. It is read only because counting
    // the images goes on past the first one.
    badLabel.U8('!').U8(0x02).U8(0).U8(';');
    FileBytes emptyControl = GifFile(0x80, {}, false);
    const FileBytes plain = GifFile(0, {GifImage{}});
    // The first part ends after its header and a global table of two colours. The second part is
    // taken from byte 13 of a file without tables, directly behind its header, so what follows the
    // empty control block is just an image and the trailer.
    emptyControl.U8('!').U8(0xF9).U8(0).Append(std::vector<uint8_t>(plain.bytes.begin() + 13, plain.bytes.end()));
    const std::vector<ByteCase> cases = {
        {"four colours, 10 x 10",
         four.bytes,
         {},
         1,
         0,
         Code("GIFN"),
         [](const Identified& c) {
             // The pixels are reported with 8 bits although four colours would need fewer, and
             // rows are rounded up from 10 to 12 bytes, giving 120. The image count is filled in,
             // but its found bit 0x2000 stays clear.
             ExpectImage(c, 10, -10, 8, 4, 120);
             EXPECT_EQ(Area(c).ImageCount, 1);
             EXPECT_EQ(Area(c).FoundInfo & 0x2000u, 0u);
         }},
        {"four colours at 4 bits", four.bytes, withFeatures(0x8), 1, 0, Code("GIFN"),
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biBitCount, 4);
             // With the feature bit 0x8 the depth follows the number of colours: four colours get
             // 4 bits, a row takes 5 bytes rounded up to 8, and the image 80.
             EXPECT_EQ(Header(c).biSizeImage, 80u);
         }},
        {"two colours at 1 bit", GifFile(0x80, {GifImage{}}).bytes, withFeatures(0x8), 1, 0, Code("GIFN"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biBitCount, 1); }},
        {"interlaced", GifFile(0x81, {GifImage{10, 10, 0x40}}).bytes, {}, 1, 0, Code("GIFI"), {}},
        {"transparent before the image",
         GifFile(0x81, {GifImage{10, 10, 0, true}}).bytes,
         {},
         1,
         0,
         Code("GIFN"),
         [](const Identified& c) { EXPECT_EQ(Area(c).FormatProperties, 0x40000004u); }},
        {"transparent after the image",
         GifFile(0x81, {GifImage{}, GifImage{5, 5, 0, true}}).bytes,
         {},
         1,
         0,
         Code("GIFN"),
         [](const Identified& c) { EXPECT_EQ(Area(c).FormatProperties, 0u); }},
        {"index 2 of one image", four.bytes, index(2), 0, -1703, Code("GIFu"), {}},
        {"index 2 of one image without the trailer",
         GifFile(0x81, {GifImage{}}, false).bytes,
         index(2),
         0,
         -1008,
         Code("GIFu"),
         {}},
        {"the same as a prefix",
         GifFile(0x81, {GifImage{}}, false).bytes,
         [](ZelParamBlock& b) {
             b.ImageIndex = 2;
             // Clearing the input flags says that the window is only the beginning of a file. A
             // missing trailer then means that data may still come, -1515, while the same bytes
             // given as a whole file are malformed, -1008.
             b.InputFlags = 0;
         },
         0,
         -1515,
         Code("GIFu"),
         {}},
        {"index 2 of three", GifFile(0x81, {GifImage{}, GifImage{20, 7, 0x40}, GifImage{}}).bytes, index(2), 1, 0,
         Code("GIFI"),
         [](const Identified& c) {
             // The second image has its own size of 20 x 7 and is interlaced, so code and size
             // both show that the first one was passed over. The count of 3 shows that reading
             // went on to the end of the file.
             EXPECT_EQ(Header(c).biWidth, 20);
             EXPECT_EQ(Header(c).biHeight, -7);
             EXPECT_EQ(Area(c).ImageCount, 3);
         }},
        {"extension label 0x02 stops the chain", badLabel.bytes, {}, 0, -1008, Code("GIFu"), {}},
        {"no colour tables",
         GifFile(0, {GifImage{}}).bytes,
         {},
         1,
         0,
         Code("GIFN"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biClrUsed, 256u); }},
        {"a local table replaces the global one", GifFile(0x81, {GifImage{10, 10, 0x80}}).bytes, Wanted(0x8020), 1, 0,
         Code("GIFN"),
         [](const Identified& c) {
             // The local table has two entries and overwrites only those, so the third entry still
             // shows the global table that was read before. The number of used colours is what
             // tells a caller which entries belong to the image.
             EXPECT_EQ(Header(c).biClrUsed, 2u);
             EXPECT_EQ(Area(c).FoundInfo & 0x8000u, 0x8000u);
             EXPECT_EQ(c.block->ColorTable[1], 0x00415161u);
             EXPECT_EQ(c.block->ColorTable[2], 0x00021222u); // the global table's third entry stays
         }},
        {"a graphic control block without data",
         emptyControl.bytes,
         {},
         1,
         0,
         Code("GIFN"),
         [](const Identified& c) { EXPECT_EQ(Area(c).FormatProperties, 0u); }},
        {"GIF88a", FileBytes{}.Text("GIF88a").Fill(7, 0).U8(';').bytes, {}, 0, -1009, 0, {}},
    };
    RunCases(cases);
}

TEST(FormatIdentify, TiffDirectories) {
    const auto index = [](int32_t i) { return [i](ZelParamBlock& b) { b.ImageIndex = i; }; };
    const std::vector<TiffEntrySpec> bilevel = BilevelDirectory();
    TiffLayout two;
    // The two directories differ in photometric value and orientation, so a row that picks the
    // wrong one gets a height with the wrong sign.
    two.directories = {bilevel, With(BilevelDirectory(1), {{274, 3, 1, 4}})};
    const FileBytes twoBytes = two.Bytes();
    // The second directory starts at 8 + 66 = 74, and the cut at 82 leaves its entry count and
    // half of its first entry. Counting the images fails there, and the window is reported as too
    // short.
    const std::vector<uint8_t> cutInSecond(twoBytes.bytes.begin(), twoBytes.bytes.begin() + two.DirectoryOffset(1) + 8);

    // Rationals 300/1 and 118/1, a bits-per-sample triple and a 4-entry colour map, at offsets 8, 16, 24 and 30.
    FileBytes values;
    values.U32LE(300).U32LE(1).U32LE(118).U32LE(1).U16LE(8).U16LE(8).U16LE(8);
    for (uint32_t channel = 0; channel < 3; ++channel) {
        for (uint32_t i = 0; i < 4; ++i) {
            // Colour maps have 16 bits per value and only the high byte is meant to reach the
            // palette. The low byte is 0xFF, so taking the wrong half would turn each colour
            // white. Entry 3 has the high bytes 03, 13 and 23.
            values.U16LE((0x10 * channel + i) << 8 | 0xFF);
        }
    }
    // Puts the shared values at offset 8 and one directory behind them. The entries may therefore
    // use the fixed offsets 8, 16, 24 and 30 whatever their number; anything inserted into the
    // values means changing these offsets in the rows.
    const auto withValues = [&values](std::vector<TiffEntrySpec> entries) {
        TiffLayout layout = OneDirectory(entries);
        layout.values = values;
        return layout.Bytes().bytes;
    };
    const std::vector<TiffEntrySpec> rgb = {{256, 3, 1, 100}, {257, 4, 1, 50}, {258, 3, 3, 24},
                                            {259, 3, 1, 5},   {262, 3, 1, 2},  {277, 3, 1, 3}};
    TiffLayout loop = OneDirectory(bilevel);
    loop.lastPointsToItself = true;

    const std::vector<ByteCase> cases = {
        {"the little-endian bilevel file", OneDirectory(bilevel).Bytes().bytes, Wanted(0x8020), 1, 0, Code("TIF1"),
         [](const Identified& c) {
             ExpectImage(c, 100, -50, 1, 2, 800);
             EXPECT_EQ(Area(c).ImageCount, 1);
             EXPECT_EQ(Area(c).FoundInfo & 0x2000u, 0x2000u);
             // With photometric 0 the value 0 is white, so the first colour is white and the
             // second black. The row for photometric 1 expects the reverse from an otherwise equal
             // file.
             EXPECT_EQ(c.block->ColorTable[0], 0x00FFFFFFu);
             EXPECT_EQ(c.block->ColorTable[1], 0u);
             EXPECT_EQ(uint32_t{Area(c).TiffIfdOffset}, 8u);
             EXPECT_EQ(int32_t{Area(c).TiffCompression}, 4);
         }},
        {"the same, big-endian",
         OneDirectory(bilevel, true).Bytes().bytes,
         {},
         1,
         0,
         Code("TIF1"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biSizeImage, 800u); }},
        {"black is zero", OneDirectory(BilevelDirectory(1)).Bytes().bytes, Wanted(0x8020), 1, 0, Code("TIF1"),
         [](const Identified& c) {
             EXPECT_EQ(c.block->ColorTable[0], 0u);
             EXPECT_EQ(c.block->ColorTable[1], 0x00FFFFFFu);
         }},
        {"8-bit RGB with LZW",
         withValues(rgb),
         {},
         1,
         0,
         Code("TIFL"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biBitCount, 24); }},
        {"compression 7 gives the grey ramp unasked",
         OneDirectory({{256, 3, 1, 10}, {257, 3, 1, 10}, {259, 3, 1, 7}, {277, 3, 1, 1}}).Bytes().bytes,
         {},
         1,
         0,
         Code("TIFJ"),
         [](const Identified& c) {
             // No bits per sample are given, yet the image counts as 8-bit grey. The ramp is
             // written although no palette was asked for, and the found bit 0x8000 stays clear, so
             // the table can change without being reported.
             EXPECT_EQ(Header(c).biBitCount, 8);
             EXPECT_EQ(Header(c).biClrUsed, 256u);
             EXPECT_EQ(c.block->ColorTable[200], 0x00C8C8C8u);
             EXPECT_EQ(Area(c).FoundInfo & 0x8000u, 0u);
         }},
        {"orientation 4 after the length",
         OneDirectory(With(bilevel, {{274, 3, 1, 4}})).Bytes().bytes,
         {},
         1,
         0,
         Code("TIF1"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biHeight, 50); }},
        {"orientation 4 before the length",
         OneDirectory({{274, 3, 1, 4}, {257, 3, 1, 50}}).Bytes().bytes,
         {},
         1,
         0,
         Code("TIF1"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biHeight, 50); }},
        {"300/1 per inch",
         withValues(With(bilevel, {{282, 5, 1, 8}, {283, 5, 1, 8}, {296, 3, 1, 2}})),
         {},
         1,
         0,
         Code("TIF1"),
         [](const Identified& c) {
             // 300 per inch becomes 11811 on both axes. The unit entry is what makes this
             // possible: the row that leaves tag 296 out has the same rationals and must report no
             // resolution at all.
             EXPECT_EQ(Header(c).biXPelsPerMeter, 11811);
             EXPECT_EQ(Header(c).biYPelsPerMeter, 11811);
             EXPECT_EQ(Area(c).FoundInfo & 0x180u, 0x180u);
         }},
        {"118/1 per centimetre",
         withValues(With(bilevel, {{282, 5, 1, 16}, {283, 5, 1, 16}, {296, 3, 1, 3}})),
         {},
         1,
         0,
         Code("TIF1"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biYPelsPerMeter, 11800); }},
        {"no unit, no resolution",
         withValues(With(bilevel, {{282, 5, 1, 8}, {283, 5, 1, 8}})),
         {},
         1,
         0,
         Code("TIF1"),
         [](const Identified& c) { EXPECT_EQ(Area(c).FoundInfo & 0x180u, 0u); }},
        {"a palette image with its colour map",
         withValues({{256, 3, 1, 4}, {257, 3, 1, 4}, {258, 3, 1, 2}, {262, 3, 1, 3}, {320, 3, 12, 30}}), Wanted(0x8020),
         1, 0, Code("TIFM"),
         [](const Identified& c) {
             // Two bits per sample are raised to 4, and the colour count to 16, although the
             // file's map has only four entries.
             EXPECT_EQ(Header(c).biBitCount, 4);
             EXPECT_EQ(Header(c).biClrUsed, 16u);
             EXPECT_EQ(c.block->ColorTable[3], 0x00031323u);
         }},
        {"an 8-bit grey image",
         OneDirectory({{256, 3, 1, 4}, {257, 3, 1, 4}, {258, 3, 1, 8}, {262, 3, 1, 1}}).Bytes().bytes, Wanted(0x8020),
         1, 0, Code("TIFG"),
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biBitCount, 8);
             EXPECT_EQ(c.block->ColorTable[17], 0x00111111u);
         }},
        {"index 3 of two", twoBytes.bytes, index(3), 0, -1703, Code("TIFu"),
         [](const Identified& c) { EXPECT_EQ(Area(c).ImageCount, 2); }},
        {"index 2 of two", twoBytes.bytes, index(2), 1, 0, Code("TIF1"),
         [](const Identified& c) {
             // The positive height comes from orientation 4 in the second directory. The count
             // covers the whole file and not only the directories up to the wanted one.
             EXPECT_EQ(Header(c).biHeight, 50);
             EXPECT_EQ(Area(c).ImageCount, 2);
         }},
        {"index 3 in a window that ends in the second directory", cutInSecond, index(3), 0, -1515, Code("TIFu"), {}},
        {"a directory that points to itself",
         loop.Bytes().bytes,
         {},
         1,
         0,
         Code("TIF1"),
         [](const Identified& c) {
             // The only directory names itself as the next one. The image is described all the
             // same, but the count becomes -1 without its found bit, and following the chain has
             // to stop instead of running for ever.
             EXPECT_EQ(Area(c).ImageCount, -1);
             EXPECT_EQ(Area(c).FoundInfo & 0x2000u, 0u);
         }},
        {"photometric 4 stops the chain",
         OneDirectory(BilevelDirectory(4)).Bytes().bytes,
         {},
         0,
         -1008,
         Code("TIFu"),
         {}},
        {"compression 9 stops the chain",
         OneDirectory(BilevelDirectory(0, 9)).Bytes().bytes,
         {},
         0,
         -1008,
         Code("TIFu"),
         {}},
        {"the first directory outside the data",
         FileBytes{}.Text("II").U16LE(42).U32LE(100).Fill(4, 0).bytes,
         {},
         0,
         -1515,
         Code("TIFu"),
         {}},
        {"a length beyond 31 bits",
         OneDirectory({{256, 4, 1, 0xFFFFFFFF}, {257, 4, 1, 0x80000000}, {258, 3, 1, 8}, {262, 3, 1, 1}}).Bytes().bytes,
         {},
         1,
         0,
         Code("TIFG"),
         [](const Identified& c) {
             // The 32-bit values land in signed fields. The width 0xFFFFFFFF reads as -1. The
             // height 0x80000000 is its own negative in 32 bits, so it stays INT32_MIN.
             EXPECT_EQ(Header(c).biWidth, -1);
             EXPECT_EQ(Header(c).biHeight, INT32_MIN);
         }},
        {"a header while a directory offset is set",
         OneDirectory(bilevel).Bytes().bytes,
         [](ZelParamBlock& b) {
             // A byte order and an offset together say that the window starts at a directory.
             // These bytes start with a TIFF header instead, so the file is not recognised
             // although it is valid on its own.
             b.Identification.TiffByteOrder = 'I';
             b.Identification.TiffIfdOffset = 8;
         },
         0,
         -1009,
         0,
         {}},
        {"the byte order set: no other detector runs",
         PngFile(10, 10, 8, 0).bytes,
         [](ZelParamBlock& b) { b.Identification.TiffByteOrder = 'I'; },
         0,
         -1009,
         0,
         {}},
    };
    RunCases(cases);

    // A continuation: the window starts at the second directory, the image counted from it.
    const uint32_t second = two.DirectoryOffset(1);
    const std::vector<uint8_t> rest(twoBytes.bytes.begin() + second, twoBytes.bytes.end());
    // The lambda it returns copies index, order and offset, so it may be used after this call. The
    // offset is needed because the values in a directory count from the start of the file and not
    // from the start of the window.
    const auto continueAt = [second](int32_t i, uint8_t order) {
        return [=](ZelParamBlock& b) {
            b.Identification.TiffByteOrder = order;
            b.Identification.TiffIfdOffset = second;
            b.ImageIndex = i;
        };
    };
    // Index 0 describes the directory at the start of the window, which counts as one image. The
    // reported offset stays in the numbering of the file, so a caller can go on from it.
    const Identified described = IdentifyBytes(rest, continueAt(0, 'I'));
    EXPECT_EQ(described.result, 1);
    EXPECT_EQ(Header(described).biCompression, Code("TIF1"));
    EXPECT_EQ(Header(described).biHeight, 50);
    EXPECT_EQ(uint32_t{Area(described).TiffIfdOffset}, second);
    EXPECT_EQ(Area(described).ImageCount, 1);
    // In a continuation the index counts on from the first directory in the window, so 1 asks for
    // a further one. The chain ends here, which makes it -1703.
    const Identified beyond = IdentifyBytes(rest, continueAt(1, 'I'));
    EXPECT_EQ(beyond.result, 0);
    EXPECT_EQ(beyond.block->Status, -1703);
    const Identified noOffset = IdentifyBytes(rest, continueAt(0, 'X'));
    EXPECT_EQ(noOffset.block->Status, -1009);
}

// The compact layout: each directory followed by its out-of-line values, offsets in the file's numbering.
TEST(FormatIdentify, TiffCompactLayout) {
    // Writes one directory entry in little-endian order and, like TiffLayout, places a SHORT in
    // the first two bytes of the value field. The entries are written by hand because TiffLayout
    // puts values in front of the directories and this layout needs them behind.
    const auto le16 = [](FileBytes& f, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        f.U16LE(tag).U16LE(type).U32LE(count);
        type == 3 ? f.U16LE(value).U16LE(0) : f.U32LE(value);
    };
    // Directory 1 at 8 (5 entries, ends at 74), its rational, which the file kept at 1000, right after it
    // (delta 926); its next directory follows the rational, at 82 (1008 in the file's numbering).
    FileBytes f;
    f.Text("II").U16LE(42).U32LE(8).U16LE(5);
    le16(f, 256, 3, 1, 100);
    le16(f, 257, 3, 1, 50);
    le16(f, 282, 5, 1, 1000);
    le16(f, 283, 5, 1, 1000);
    le16(f, 296, 3, 1, 2);
    // The 1008 is the next-directory offset in the file's numbering. The rational follows at 74,
    // where the entries say 1000, so delta is 1000 - 74 = 926 and the next directory is at 1008 -
    // 926 = 82.
    f.U32LE(1008).U32LE(300).U32LE(1);
    // Directory 2 with a single strip and no out-of-line value: the next one follows the strip.
    const auto secondAt = static_cast<uint32_t>(f.Size());
    f.U16LE(3);
    le16(f, 256, 3, 1, 20);
    // This directory is 2 + 3 * 12 + 4 = 42 bytes long, so its strip starts at 82 + 42 = 124 and
    // ends 8 bytes later at 132. The next offset of 5000 leads nowhere in the window; the third
    // directory is found from the end of the strip.
    le16(f, 273, 4, 1, secondAt + 42);
    le16(f, 279, 4, 1, 8);
    f.U32LE(5000).Fill(8, 0);
    const auto thirdAt = static_cast<uint32_t>(f.Size());
    f.U16LE(2);
    le16(f, 256, 3, 1, 30);
    le16(f, 259, 3, 1, 1);
    f.U32LE(0);
    // Guards the positions that the comments and the expected offsets rely on. If an entry is
    // added above, this fails first and points to the layout instead of to the identifier.
    ASSERT_EQ(secondAt, 82u);
    ASSERT_EQ(thirdAt, 132u);

    const auto compact = [](int32_t i) {
        return [i](ZelParamBlock& b) {
            b.Identification.FormatFeatures = 0x4;
            b.ImageIndex = i;
        };
    };
    // The three directories have the widths 100, 20 and 30, so the width shows which one was
    // reached. The count has to be 3 for each index, because the whole chain is followed in each
    // call.
    for (int32_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const Identified call = IdentifyBytes(f.bytes, compact(i));
        EXPECT_EQ(call.result, 1);
        EXPECT_EQ(Area(call).ImageCount, 3);
        EXPECT_EQ(Header(call).biWidth, (std::array<int32_t, 3>{100, 20, 30}[i - 1]));
    }
    EXPECT_EQ(uint32_t{Area(IdentifyBytes(f.bytes, compact(2))).TiffIfdOffset}, 82u);
    EXPECT_EQ(uint32_t{Area(IdentifyBytes(f.bytes, compact(3))).TiffIfdOffset}, 132u);
    // The first directory's resolution is read at its value offset less delta.
    EXPECT_EQ(Header(IdentifyBytes(f.bytes, compact(1))).biXPelsPerMeter, 11811);
    // Without the compact layout the chain points outside the data.
    const Identified plain = IdentifyBytes(f.bytes, [](ZelParamBlock& b) { b.ImageIndex = 2; });
    EXPECT_EQ(plain.result, 0);
    EXPECT_EQ(plain.block->Status, -1515);
}

TEST(FormatIdentify, CalsAndRawG4Headers) {
    const auto orientation = [](int32_t expected) {
        return [expected](const Identified& c) { EXPECT_EQ(c.block->ImageOrientation, expected); };
    };
    const auto perMetre = [](int32_t expected) {
        return [expected](const Identified& c) {
            EXPECT_EQ(Header(c).biXPelsPerMeter, expected);
            EXPECT_EQ(Header(c).biYPelsPerMeter, expected);
        };
    };
    const std::string full = "rpelcnt: 001728,002200";
    // A record that fills its 128 bytes with a number: the value ends with the record.
    const std::string longDensity = "rdensty: " + std::string(119 - 3, '0') + "150";
    const std::vector<ByteCase> cases = {
        {"090,270, 1728 x 2200 at 200 dpi",
         CalsFile({"srcdocid: NONE", "rtype: 1", "rorient: 090,270", full, "rdensty: 0200"}).bytes, Wanted(0x8020), 1,
         0, Code("CALS"),
         [](const Identified& c) {
             // The angle pair 090,270 maps to orientation 2. 200 dpi is 7874 per metre, the height
             // is negative for rows from the top, and the palette has white first, the opposite of
             // the raw G4 rows further down.
             EXPECT_EQ(c.block->ImageOrientation, 2);
             EXPECT_EQ(Header(c).biWidth, 1728);
             EXPECT_EQ(Header(c).biHeight, -2200);
             EXPECT_EQ(Header(c).biXPelsPerMeter, 7874);
             EXPECT_EQ(Header(c).biBitCount, 1);
             EXPECT_EQ(c.block->ColorTable[0], 0x00FFFFFFu);
             EXPECT_EQ(c.block->ColorTable[1], 0u);
         }},
        {"180,90",
         CalsFile({"specversion: 1", "rorient: 180,90", full, "rdensty: 300"}).bytes,
         {},
         1,
         0,
         Code("CALS"),
         orientation(5)},
        {"orientation NONE",
         CalsFile({"srcdocid: NONE", "rorient: NONE ", full, "rdensty: 300"}).bytes,
         {},
         1,
         0,
         Code("CALS"),
         orientation(0)},
        {"density 0", CalsFile({"srcdocid: NONE", "rdensty: 0", full}).bytes, {}, 1, 0, Code("CALS"), perMetre(11811)},
        {"density NONE",
         CalsFile({"srcdocid: NONE", "rdensity: NONE ", full}).bytes,
         {},
         1,
         0,
         Code("CALS"),
         perMetre(11811)},
        {"a density that fills its record",
         CalsFile({"srcdocid: NONE", longDensity}).bytes,
         {},
         1,
         0,
         Code("CALS"),
         perMetre(5906)},
        {"no density record", CalsFile({"srcdocid: NONE", full}).bytes, {}, 1, 0, Code("CALS"), perMetre(11811)},
        {"raster type 2", CalsFile({"srcdocid: NONE", "rtype: 2"}).bytes, {}, 0, -7004, Code("CALS"), {}},
        {"angle 45", CalsFile({"srcdocid: NONE", "rorient: 045,270"}).bytes, {}, 0, -1008, Code("CALS"), {}},
        {"line angle 180", CalsFile({"srcdocid: NONE", "rorient: 000,180"}).bytes, {}, 0, -1008, Code("CALS"), {}},
        // The comma that would complete the record lies in the next one: it is not looked for there.
        {"no comma in the record",
         CalsFile({"srcdocid: NONE", "rorient: 090" + std::string(116, ' '), ",90"}).bytes,
         {},
         0,
         -1008,
         Code("CALS"),
         {}},
        {"zero width", CalsFile({"srcdocid: NONE", "rpelcnt: 000000,000100"}).bytes, {}, 0, -1008, Code("CALS"), {}},
        {"zero height", CalsFile({"srcdocid: NONE", "rpelcnt: 000100,000000"}).bytes, {}, 0, -1008, Code("CALS"), {}},
        {"no first key", CalsFile({"dstdocid: NONE"}).bytes, {}, 0, -1009, 0, {}},
        {"raw G4 at 300 dpi", RawG4File(100, 13, 300).bytes, Wanted(0x8020), 1, 0, Code("C4  "),
         [](const Identified& c) {
             // The width field counts bytes, so 13 becomes 104 pixels. A row of 13 bytes is
             // rounded up to 16, and 16 * 100 = 1600. The following rows show that 300 and 400 dpi
             // are taken over, while 0 and 600 are replaced by 200 dpi, 7874 per metre.
             ExpectImage(c, 104, -100, 1, 2, 1600);
             EXPECT_EQ(Header(c).biXPelsPerMeter, 11811);
             EXPECT_EQ(c.block->ColorTable[0], 0u);
             EXPECT_EQ(c.block->ColorTable[1], 0x00FFFFFFu);
         }},
        {"raw G4 at 0 dpi", RawG4File(100, 13, 0).bytes, {}, 1, 0, Code("C4  "), perMetre(7874)},
        {"raw G4 at 600 dpi", RawG4File(100, 13, 600).bytes, {}, 1, 0, Code("C4  "), perMetre(7874)},
        {"raw G4 at 400 dpi", RawG4File(100, 13, 400).bytes, {}, 1, 0, Code("C4  "), perMetre(15748)},
        {"raw G4 of height 0", RawG4File(0, 13, 300).bytes, {}, 0, -1008, Code("C4  "), {}},
        {"raw G4 of width 0", RawG4File(10, 0, 300).bytes, {}, 0, -1008, Code("C4  "), {}},
    };
    RunCases(cases);
}

TEST(FormatIdentify, PdfPhotoCdAndCadSignatures) {
    const auto version = [](char major, char minor) {
        return [=](const Identified& c) {
            EXPECT_EQ(Area(c).PdfVersionMajor, major);
            EXPECT_EQ(Area(c).PdfVersionMinor, minor);
        };
    };
    // The line behind the version is a comment of four bytes above 0x7F, the usual mark of a PDF
    // with binary content. It is shared by the rows so that only the beginning of the file varies.
    const std::string tail = "\n%\xE2\xE3\xCF\xD3\n1 0 obj\n";
    const FileBytes photoCd = PhotoCdFile();
    // The cut at 2100 lies behind the signature at 2048 but inside the second text, which spans
    // 2090 to 2110. The format is thus certain while the description record cannot be filled.
    const std::vector<uint8_t> photoCdCut(photoCd.bytes.begin(), photoCd.bytes.begin() + 2100);
    const std::string dxf = "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n";
    const std::vector<ByteCase> cases = {
        {"PDF 1.4", FileBytes{}.Text("%PDF-1.4" + tail).bytes, {}, 1, 0, Code("PDF "), version('1', '4')},
        {"after 1000 bytes",
         FileBytes{}.Fill(1000, 'x').Text("%PDF-1.7" + tail).bytes,
         {},
         1,
         0,
         Code("PDF "),
         version('1', '7')},
        {"after 1100 bytes", FileBytes{}.Fill(1100, 'x').Text("%PDF-1.7" + tail).bytes, {}, 0, -1009, 0, {}},
        {"a letter in the eighth byte", FileBytes{}.Text("%PDF-1.x" + tail).bytes, {}, 0, -1009, 0, {}},
        {"a letter in the seventh byte",
         FileBytes{}.Text("%PDF-1x3" + tail).bytes,
         {},
         1,
         0,
         Code("PDF "),
         version('1', '3')},
        {"two percent signs", FileBytes{}.Text("%%PDF-2.0" + tail).bytes, {}, 1, 0, Code("PDF "), version('2', '0')},
        {"a percent sign late in the eight bytes",
         FileBytes{}.Text("% abc %PDF-1.5" + tail).bytes,
         {},
         1,
         0,
         Code("PDF "),
         version('1', '5')},
        {"width and height wanted", FileBytes{}.Text("%PDF-1.4" + tail).bytes, Wanted(0x6), 0, 0, Code("PDF "), {}},
        {"a Photo CD pack",
         photoCd.bytes,
         {},
         1,
         0,
         Code("PCD "),
         [](const Identified& c) { EXPECT_EQ(Area(c).FoundInfo, 0x20u); }},
        {"a Photo CD pack cut after its signature", photoCdCut, Wanted(0x80020), 0, 0, Code("PCD "), {}},
        {"no 0xFF block",
         FileBytes{}.Fill(31, 0xFF).Fill(2017, 0).Text("PCD_IPI").Fill(400, 0).bytes,
         {},
         0,
         -1009,
         0,
         {}},
        {"DWG", FileBytes{}.Text("AC1015").Fill(32, 0).bytes, {}, 1, 0, Code("DWG "), {}},
        {"AC10A5", FileBytes{}.Text("AC10A5").Fill(32, 0).bytes, {}, 0, -1009, 0, {}},
        {"DWF", FileBytes{}.Text("(DWF V06.00)").Fill(32, 0).bytes, {}, 1, 0, Code("DWF "), {}},
        {"DWF of a malformed version",
         FileBytes{}.Text("(DWF V6.00)").Fill(32, 0).bytes,
         {},
         0,
         -1008,
         Code("DWF "),
         {}},
        {"binary DXF",
         FileBytes{}.Text(std::string("AutoCAD Binary DXF\r\n\x1a\0", 22)).Fill(32, 0).bytes,
         {},
         1,
         0,
         Code("DXFB"),
         {}},
        {"binary DXF without its NUL",
         FileBytes{}.Text("AutoCAD Binary DXF\r\n\x1a").Fill(32, 1).bytes,
         {},
         0,
         -1009,
         0,
         {}},
        {"text DXF with blanks", FileBytes{}.Text(dxf).bytes, {}, 1, 0, Code("DXF "), {}},
        {"text DXF after a comment",
         FileBytes{}.Text("999\nmade by hand\n0\nSECTION\n").Text(dxf).bytes,
         {},
         1,
         0,
         Code("DXF "),
         {}},
        {"LF CR line ends",
         FileBytes{}.Text("999x\n\rcomment\n\r0\n\rSECTION\n\r").Text(dxf).bytes,
         {},
         1,
         0,
         Code("DXF "),
         {}},
        {"999, an empty line, 0", FileBytes{}.Text("999\n\n0\nSECTION\n").Text(dxf).bytes, {}, 0, -1009, 0, {}},
        {"0 then ENDSEC", FileBytes{}.Text("0\nENDSEC\n").Text(dxf).bytes, {}, 0, -1009, 0, {}},
        {"another group code", FileBytes{}.Text("  2\nHEADER\n").Text(dxf).bytes, {}, 0, -1009, 0, {}},
    };
    RunCases(cases);

    // The description record: only when it is wanted and given, filled from the pack's fields.
    uint8_t record[150];
    // The filler 0x5A makes untouched bytes visible. The first call gives a record but does not
    // ask for it, and the first byte has to keep the filler.
    std::memset(record, 0x5A, sizeof record);
    const Identified codeOnly =
        IdentifyBytes(photoCd.bytes, [&record](ZelParamBlock& b) { b.Identification.PhotoCdInfo = record; });
    EXPECT_EQ(codeOnly.result, 1);
    EXPECT_EQ(record[0], 0x5A);
    const Identified filled = IdentifyBytes(photoCd.bytes, [&record](ZelParamBlock& b) {
        b.Identification.WantedInfo = 0x80020;
        b.Identification.PhotoCdInfo = record;
    });
    EXPECT_EQ(filled.result, 1);
    EXPECT_EQ(Area(filled).FoundInfo, 0x80020u);
    uint16_t first;
    uint64_t second;
    uint64_t third;
    // The numbers are stored big-endian in the file and are compared as host integers, so they
    // have been converted. In the record they have 2, 8 and 8 bytes and lie at offsets 0, 2 and
    // 10, which is why memcpy is used and not a cast.
    std::memcpy(&first, record, 2);
    std::memcpy(&second, record + 2, 8);
    std::memcpy(&third, record + 10, 8);
    EXPECT_EQ(first, 0x0102u);
    EXPECT_EQ(second, 0x01020304u); // the four bytes before it are not taken
    EXPECT_EQ(third, 0x05060708u);
    EXPECT_EQ(record[18], 0x11);
    EXPECT_EQ(record[19], 0x22);
    EXPECT_EQ(record[20], 0);
    // The four texts have slots of 32 bytes at 22, 54, 86 and 118, which brings the record to 150
    // bytes. Shorter texts are followed by zeros, as the checks at 42 and 102 show. The last one
    // fills its slot completely and has no NUL, so it must be read with its length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 22), 20), "first text of twenty");
    EXPECT_EQ(record[42], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 54), 20), "other text of twenty");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 86), 16), "sixteen of these");
    EXPECT_EQ(record[102], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 118), 32), "thirty-two bytes that end it all");
    // Recognised, then the data ends inside the record: final.
    const Identified cut = IdentifyBytes(photoCdCut, [&record](ZelParamBlock& b) {
        b.Identification.WantedInfo = 0x80020;
        b.Identification.PhotoCdInfo = record;
    });
    EXPECT_EQ(cut.result, 0);
    EXPECT_EQ(cut.block->Status, -1515);
}

TEST(FormatIdentify, ModcaAndIocaObjects) {
    const auto index = [](int32_t i) { return [i](ZelParamBlock& b) { b.ImageIndex = i; }; };
    IocaParts narrow;
    // Only the second of three pages has the width 800, so the width proves that the right page
    // was described.
    narrow.width = 800;
    const FileBytes three = ModcaDocument({ImagePage({}), ImagePage(narrow), ImagePage({})});
    IocaParts grey;
    grey.ideSize = 4;
    // Applies one change to the default parameters and wraps the image into a document of one
    // page, so each row states only the field it is about.
    const auto withParts = [](auto change) {
        IocaParts p;
        change(p);
        return ModcaDocument({ImagePage(p)}).bytes;
    };
    const auto textPage = [](const FileBytes& descriptor) {
        return ModcaDocument({{Field(kPgd, descriptor), Field(kPtx, FileBytes{}.Fill(6, 0x2B))}}).bytes;
    };
    // The image content split over two IPD fields, the first one continued and padded.
    const FileBytes content = IocaContent({});
    FileBytes firstPart;
    // Cuts the content between the code 0x94 and its length byte, and adds three padding bytes,
    // the last of which gives their number. The flags 0x14 announce continuation and padding. Both
    // must be honoured: a reader that kept the padding would take 0x5E for the length of the
    // parameter.
    firstPart.Append(std::vector<uint8_t>(content.bytes.begin(), content.bytes.begin() + 6)).U8(0x5E).U8(0x5E).U8(3);
    const FileBytes split = ModcaDocument(
        {{Field(kIpd, firstPart, 0x14),
          Field(kIpd, FileBytes{}.Append(std::vector<uint8_t>(content.bytes.begin() + 6, content.bytes.end())))}});
    // A parameter whose data runs past its field's end.
    const FileBytes crossing = ModcaDocument(
        {{Field(kIpd, FileBytes{}.Append(std::vector<uint8_t>(content.bytes.begin(), content.bytes.begin() + 10))),
          Field(kIpd, FileBytes{}.Append(std::vector<uint8_t>(content.bytes.begin() + 10, content.bytes.end())))}});
    FileBytes resourceFirst = Field(0xD3A8C6, FileBytes{}.Text("RES00001"));
    resourceFirst.Append(Field(0xD3A9C6, FileBytes{}.Text("RES00001")).bytes).Append(three.bytes);
    FileBytes withExtension = ModcaDocument({ImagePage({})});
    // Removes the first field, 17 bytes from its 0x5A to the end of the name. The replacement has
    // no 0x5A, sets flag 0x01 and begins with a three-byte extension whose first byte is its
    // length, so the data proper starts behind it.
    withExtension.bytes.erase(withExtension.bytes.begin(), withExtension.bytes.begin() + 17);
    withExtension =
        Field(kBdt, FileBytes{}.U8(3).U8(1).U8(2).Text("DOC00001"), 0x01, false).Append(withExtension.bytes);

    const std::vector<ByteCase> cases = {
        {"page 2 of 3", three.bytes, index(2), 1, 0, Code("MDCA"),
         [](const Identified& c) {
             EXPECT_EQ(Area(c).ImageCount, 3);
             // The size of 0 is expected although width and depth are known. The resolution
             // follows from 2000 per 10 inches, which is 200 dpi or 7874 per metre.
             ExpectImage(c, 800, -2200, 1, 2, 0);
             EXPECT_EQ(Header(c).biXPelsPerMeter, 7874);
             EXPECT_EQ(c.block->ImageIndex, 2);
         }},
        {"page 4 of 3", three.bytes, index(4), 0, -1703, Code("MDCA"),
         [](const Identified& c) { EXPECT_EQ(Area(c).ImageCount, 3); }},
        {"the default page", three.bytes, [](ZelParamBlock& b) { b.Identification.DefaultImageIndex = 2; }, 1, 0,
         Code("MDCA"), [](const Identified& c) { EXPECT_EQ(Header(c).biWidth, 800); }},
        {"a resource group first", resourceFirst.bytes, index(2), 1, 0, Code("MDCA"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biWidth, 800); }},
        {"an extension and no carriage control",
         withExtension.bytes,
         {},
         1,
         0,
         Code("MDCA"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biWidth, 1700); }},
        {"content over a continued, padded field", split.bytes, Wanted(0x8027), 1, 0, Code("MDCA"),
         [](const Identified& c) {
             ExpectImage(c, 1700, -2200, 1, 2, 0);
             EXPECT_EQ(c.block->ColorTable[0], 0u);
             EXPECT_EQ(c.block->ColorTable[1], 0x00FFFFFFu);
         }},
        {"a parameter crossing its field's end", crossing.bytes, {}, 0, -2301, Code("MDCA"), {}},
        {"IDE size 4 in a bare object", IocaContent(grey).bytes, Wanted(0x8020), 1, 0, Code("IOCA"),
         [](const Identified& c) {
             ExpectImage(c, 1700, -2200, 8, 256, 0);
             // The ramp for 4-bit values starts at index 17 with white and falls by 0x11 for each
             // entry: 18 is 0xEE in each channel and 32, fifteen steps on, is black. The same
             // image on a page gets another palette, which the next row compares.
             EXPECT_EQ(c.block->ColorTable[17], 0x00FFFFFFu);
             EXPECT_EQ(c.block->ColorTable[18], 0x00EEEEEEu);
             EXPECT_EQ(c.block->ColorTable[32], 0u);
         }},
        {"IDE size 4 on a page gets the document palette", withParts([](IocaParts& p) { p.ideSize = 4; }),
         Wanted(0x8020), 1, 0, Code("MDCA"),
         [](const Identified& c) {
             EXPECT_EQ(Header(c).biBitCount, 8);
             EXPECT_EQ(c.block->ColorTable[14], 0x00C4A020u);
             EXPECT_EQ(c.block->ColorTable[18], 0x00111111u);
             EXPECT_EQ(c.block->ColorTable[200], 0x00C8C8C8u);
         }},
        {"a named bare object",
         IocaContent({}, true).bytes,
         {},
         1,
         0,
         Code("IOCA"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biHeight, -2200); }},
        {"resolution per 10 cm",
         IocaContent([] {
             IocaParts p;
             p.unitBase = 1;
             p.resolution = 1181;
             return p;
         }())
             .bytes,
         {},
         1,
         0,
         Code("IOCA"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biXPelsPerMeter, 11810); }},
        {"recorded bottom to top",
         withParts([](IocaParts& p) { p.recording = 0x03; }),
         {},
         1,
         0,
         Code("MDCA"),
         [](const Identified& c) { EXPECT_EQ(Header(c).biHeight, 2200); }},
        {"compression 0x03", withParts([](IocaParts& p) { p.compression = 0x03; }), {}, 0, -2306, Code("MDCA"), {}},
        {"compression 0x42", withParts([](IocaParts& p) { p.compression = 0x42; }), {}, 0, -2307, Code("MDCA"), {}},
        {"recording 0xFE", withParts([](IocaParts& p) { p.recording = 0xFE; }), {}, 0, -2306, Code("MDCA"), {}},
        {"IDE size 2", withParts([](IocaParts& p) { p.ideSize = 2; }), {}, 0, -2304, Code("MDCA"), {}},
        {"a short image size", withParts([](IocaParts& p) { p.sizeLength = 5; }), {}, 0, -2305, Code("MDCA"), {}},
        {"a page without image or text",
         ModcaDocument({{Field(kPgd, PageDescriptor(0, 2000, 100, 100))}}).bytes,
         {},
         0,
         -2322,
         Code("MDCA"),
         {}},
        {"14400 units per 10 inches", textPage(PageDescriptor(0, 14400, 12240, 15840)), Wanted(0x8020), 1, 0,
         Code("MDCA"),
         [](const Identified& c) {
             // 14400 units per 10 inches are 1440 per inch, so 12240 / 1440 = 8.5 inches and 15840
             // / 1440 = 11. At the 200 dpi used for pages of text this gives 1700 x 2200.
             EXPECT_EQ(Header(c).biWidth, 1700);
             EXPECT_EQ(Header(c).biHeight, -2200);
             EXPECT_EQ(Header(c).biXPelsPerMeter, 7874);
             EXPECT_EQ(Header(c).biBitCount, 8);
             EXPECT_EQ(c.block->ColorTable[2], 0x00FF0000u);
         }},
        {"1000 units per 10 cm",
         textPage(PageDescriptor(1, 1000, 2159, 2794)),
         {},
         1,
         0,
         Code("MDCA"),
         [](const Identified& c) {
             // 1000 units per 10 centimetres are 100 per centimetre, so 21.59 by 27.94
             // centimetres, the same 8.5 by 11 inches as in the row before and the same pixel
             // size.
             EXPECT_EQ(Header(c).biWidth, 1700);
             EXPECT_EQ(Header(c).biHeight, -2200);
         }},
        {"0 units per 10 inches",
         textPage(PageDescriptor(0, 0, 12240, 15840)),
         {},
         1,
         0,
         Code("MDCA"),
         [](const Identified& c) {
             // Without units there is no way to compute a size, and dividing by 0 must not happen.
             // The page is still recognised, but width and height are not marked as found, so the
             // next row, which asks for them, gets the result 0.
             EXPECT_EQ(Area(c).FoundInfo & 0x6u, 0u);
             EXPECT_EQ(Header(c).biWidth, 0);
         }},
        {"0 units per 10 cm", textPage(PageDescriptor(1, 0, 12240, 15840)), Wanted(0x26), 0, 0, Code("MDCA"), {}},
        {"no Begin Document", Field(kBpg, FileBytes{}.Text("PAGE0001")).bytes, {}, 0, -1009, 0, {}},
    };
    RunCases(cases);
}

// ---- Files made by zint and ImageMagick ----

namespace {

// One file to make and what the query must say about it. The resolution is a single number because
// both axes are expected to agree, and dataEnd is 0 for formats where no end position is reported.
struct MadeFile {
    const char* name;
    const char* make; // shell command run in the fixture folder
    // The value put into ImageIndex, where 0 leaves the choice to the query. It also limits the
    // comparison with the file tool, part of which is done only for index 0.
    int32_t index;
    int result;
    int status;
    uint32_t code;
    int32_t width;
    int32_t height;
    uint16_t bits;
    uint32_t colours;
    uint32_t sizeImage;
    int32_t resolution;
    uint32_t foundInfo; // 0: not checked
    int32_t imageCount;
    int32_t dataEnd;
    uint16_t components;
    uint32_t features;
};

// The commands run from top to bottom in one folder, so a file must come after the ones it reads:
// t.bmp before its many conversions, t.gif before nt.gif. The first word is a placeholder,
// CONVERT, SH or zint, which FormatsDir replaces. The table is a local static, so it is built once
// on first use.
const std::vector<MadeFile>& MadeFiles() {
    static const std::vector<MadeFile> files = {
        {"t.png", "zint -b 20 -d HELLO-123 -o t.png", 0, 1, 0, Code("PNG "), 268, -116, 1, 0, 0, 0, 0x40036, 0, 0, 0,
         0},
        {"t.bmp", "zint -b 20 -d HELLO-123 -o t.bmp", 0, 1, 0, 0, 268, 116, 1, 2, 4176, 0, 0x2FFF, 1, 4238, 0, 0},
        {"os2.bmp", "CONVERT t.bmp BMP2:os2.bmp", 0, 1, 0, Code("BMPO"), 268, 116, 1, 2, 4176, 0, 0, 1, 4208, 0, 0},
        {"rle.bmp", "CONVERT t.bmp -type Palette -compress RLE BMP3:rle.bmp", 0, 1, 0, Code("BMPR"), 268, 116, 8, 256,
         15290, 0, 0, 1, 16368, 0, 0},
        {"565.bmp", "CONVERT t.bmp -type TrueColor -define bmp:subtype=RGB565 565.bmp", 0, 1, 0, Code("R565"), 268, 116,
         16, 0, 62176, 0, 0x27FF, 1, 0, 0, 0},
        {"t.jpg", "CONVERT t.bmp t.jpg", 0, 1, 0, Code("JPEG"), 268, -116, 8, 0, 31088, 0, 0, 1, 0, 0, 0},
        {"d.jpg", "CONVERT t.bmp -density 300 -units PixelsPerInch d.jpg", 0, 1, 0, Code("JPEG"), 268, -116, 8, 0,
         31088, 11811, 0, 1, 0, 0, 0},
        {"p.jpg", "CONVERT t.bmp -interlace Plane p.jpg", 0, 1, 0, Code("PJPG"), 268, -116, 8, 0, 31088, 0, 0, 1, 0, 0,
         0},
        {"t.jp2", "CONVERT t.bmp -depth 8 t.jp2", 0, 1, 0, Code("J2K "), 268, -116, 24, 0, 93264, 0, 0, 0, 0, 1, 0},
        {"t.j2k", "CONVERT t.bmp -depth 8 t.j2k", 0, 1, 0, Code("J2K "), 268, -116, 24, 0, 93264, 0, 0, 0, 0, 1, 1},
        {"t3.jp2", "CONVERT t.bmp t3.jp2", 0, 1, 0, Code("J2K "), 268, -116, 2, 0, 7888, 0, 0, 0, 0, 3, 0},
        {"t3.j2k", "CONVERT t.bmp t3.j2k", 0, 1, 0, Code("J2K "), 268, -116, 1, 0, 4176, 0, 0, 0, 0, 3, 1},
        {"t.ico", "CONVERT t.bmp -resize 32x32! t.ico", 0, 1, 0, Code("ICON"), 32, 32, 32, 0, 4096, 0, 0, 1, 0, 0, 0},
        {"i3.ico", "CONVERT ( t.bmp -resize 16x16! ) ( t.bmp -resize 32x32! ) ( t.bmp -resize 48x48! ) i3.ico", 2, 1, 0,
         Code("ICON"), 32, 32, 32, 0, 4096, 0, 0, 3, 0, 0, 0},
        {"t.tga", "CONVERT t.bmp t.tga", 0, 1, 0, Code("TGA3"), 268, 116, 8, 0, 31088, 0, 0x2E7E, 1, 31106, 0, 0},
        {"tc.tga", "CONVERT t.bmp -type TrueColor tc.tga", 0, 1, 0, Code("TGA2"), 268, 116, 24, 0, 93264, 0, 0, 1,
         93282, 0, 0},
        {"rle.tga", "CONVERT t.bmp -compress RLE rle.tga", 0, 1, 0, Code("TGAB"), 268, 116, 8, 0, 31088, 0, 0, 1, 31106,
         0, 0},
        {"rletc.tga", "CONVERT t.bmp -type TrueColor -compress RLE rletc.tga", 0, 1, 0, Code("TGAA"), 268, 116, 24, 0,
         93264, 0, 0, 1, 93282, 0, 0},
        {"t.pbm", "CONVERT t.bmp t.pbm", 0, 1, 0, Code("PBM "), 268, -116, 1, 2, 3886, 0, 0x267E, 1, 0, 0, 0},
        {"a.pbm", "CONVERT t.bmp -compress none a.pbm", 0, 1, 0, Code("PBMA"), 268, -116, 1, 2, 3886, 0, 0, 1, 0, 0, 0},
        {"t.pgm", "CONVERT t.bmp -depth 8 t.pgm", 0, 1, 0, Code("PGM "), 268, -116, 8, 256, 31088, 0, 0, 1, 0, 0, 0},
        {"t1.pgm", "CONVERT t.bmp t1.pgm", 0, 1, 0, Code("PGM "), 268, -116, 1, 2, 31088, 0, 0, 1, 0, 0, 0},
        {"t4.pgm", "CONVERT t.bmp -depth 4 t4.pgm", 0, 1, 0, Code("PGM "), 268, -116, 4, 16, 31088, 0, 0, 1, 0, 0, 0},
        {"t.ppm", "CONVERT t.bmp t.ppm", 0, 1, 0, Code("PPM "), 268, -116, 24, 0, 93264, 0, 0, 1, 0, 0, 0},
        {"t.wbmp", "CONVERT t.bmp t.wbmp", 0, 1, 0, Code("WBMP"), 268, -116, 1, 2, 3944, 0, 0x267E, 1, 0, 0, 0},
        {"t.pcx", "zint -b 20 -d HELLO-123 -o t.pcx", 0, 1, 0, Code("PCXT"), 268, -116, 24, 0, 93264, 0, 0x267E, 1, 0,
         0, 0},
        {"t.dcx", "CONVERT t.bmp t.bmp t.bmp t.dcx", 2, 1, 0, Code("PCX1"), 268, -116, 1, 2, 4176, 0, 0, 3, 0, 0, 2},
        {"p8.pcx", "CONVERT rose: -type Palette p8.pcx", 0, 1, 0, Code("PCX8"), 70, -46, 8, 256, 3312, 0, 0, 1, 0, 0,
         0},
        {"t.gif", "zint -b 20 -d HELLO-123 -o t.gif", 0, 1, 0, Code("GIFN"), 268, -116, 8, 2, 31088, 0, 0x67F, 1, 0, 0,
         0},
        {"nt.gif", "SH head -c -1 t.gif > nt.gif", 2, 0, -1008, Code("GIFu"), 0, 0, 8, 0, 0, 0, 0x39, 1, 0, 0, 0},
        {"g3.gif", "CONVERT t.bmp t.bmp t.bmp g3.gif", 2, 1, 0, Code("GIFN"), 268, -116, 8, 2, 31088, 0, 0x67F, 3, 0, 0,
         0},
        {"i.gif", "CONVERT t.bmp -interlace GIF i.gif", 0, 1, 0, Code("GIFI"), 268, -116, 8, 2, 31088, 0, 0, 1, 0, 0,
         0},
        {"tr.gif", "CONVERT t.bmp -transparent white tr.gif", 0, 1, 0, Code("GIFN"), 268, -116, 8, 2, 31088, 0, 0, 1, 0,
         0, 0},
        {"t.cals", "CONVERT t.bmp t.cals", 0, 1, 0, Code("CALS"), 268, -116, 1, 2, 0, 7874, 0x87BF, 0, 0, 0, 0},
        {"t.pcd", "CONVERT t.bmp -resize 768x512! t.pcd", 0, 1, 0, Code("PCD "), 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0},
        {"t.tif", "zint -b 20 -d HELLO-123 -o t.tif", 0, 1, 0, Code("TIFL"), 268, -116, 1, 2, 4176, 2834, 0x27FF, 1, 0,
         0, 0},
        {"t2.tif", "CONVERT t.bmp t.bmp t2.tif", 0, 1, 0, Code("TIF1"), 268, -116, 1, 2, 4176, 0, 0x267F, 2, 0, 0, 0},
        {"rgb.tif", "CONVERT t.bmp -type TrueColor -depth 8 -compress LZW rgb.tif", 0, 1, 0, Code("TIFL"), 268, -116,
         24, 0, 93264, 0, 0, 1, 0, 0, 0},
        {"rgb1.tif", "CONVERT t.bmp -type TrueColor -compress LZW rgb1.tif", 0, 1, 0, Code("TIFL"), 268, -116, 1, 2,
         4176, 0, 0, 1, 0, 0, 0},
        {"g4.tif", "CONVERT t.bmp -compress Group4 g4.tif", 0, 1, 0, Code("TIF1"), 268, -116, 1, 2, 4176, 0, 0, 1, 0, 0,
         0},
    };
    return files;
}

// Made once for all the test processes of a run.
std::string FormatsDir() {
    // The folder is made on the first call and its path kept for the later ones. If a command
    // fails, the exception leaves the static uninitialised and the next call tries again.
    static const std::string dir = [] {
        std::vector<std::string> commands;
        for (const MadeFile& file : MadeFiles()) {
            std::string command = file.make;
            const std::string convert = "CONVERT ";
            const std::string asIs = "SH ";
            if (command.rfind(convert, 0) == 0) {
                command = "'" SOLVAREN_CONVERT "' " + command.substr(convert.size());
            } else if (command.rfind(asIs, 0) == 0) {
                command = command.substr(asIs.size());
            } else {
                // A command that has neither placeholder starts with zint, and dropping those four
                // letters keeps the blank before the arguments. A new kind of command needs its
                // own branch, or it would lose its first four letters here.
                command = "'" SOLVAREN_ZINT "'" + command.substr(4);
            }
            // Puts a backslash before each parenthesis, because the shell would otherwise take
            // ImageMagick's image groups, as in the command for i3.ico, for subshells.
            commands.push_back(std::regex_replace(command, std::regex("([()])"), "\\$1"));
        }
        // The commands joined together form the key of the shared folder, so a change to any of
        // them also changes the key.
        std::string key;
        for (const std::string& command : commands) {
            key += command + "\n";
        }
        return Solvaren::Test::SharedFixtureFolder("formats", key, [&commands](const std::string& folder) {
            for (const std::string& command : commands) {
                // Each command gets its own shell and so has to change into the folder itself. A
                // failure stops the whole preparation at once, because later files depend on
                // earlier ones.
                if (Solvaren::Test::RunProgram({"/bin/sh", "-c", "cd '" + folder + "' && " + command}, nullptr) != 0) {
                    throw std::runtime_error("cannot run " + command);
                }
            }
        });
    }();
    return dir;
}

std::vector<uint8_t> MadeBytes(const MadeFile& file) {
    return Solvaren::Test::ReadFileBytes(FormatsDir() + "/" + file.name);
}

} // namespace

TEST(FormatIdentify, FilesMadeByZintAndImageMagick) {
    for (const MadeFile& file : MadeFiles()) {
        SCOPED_TRACE(file.name);
        const auto bytes = MadeBytes(file);
        const auto setup = [&file](ZelParamBlock& b) { b.ImageIndex = file.index; };
        const Identified call = IdentifyBytes(bytes, setup);
        EXPECT_EQ(call.result, file.result);
        EXPECT_EQ(call.block->Status, file.status);
        const DibInfoHeader& h = Header(call);
        EXPECT_EQ(h.biCompression, file.code);
        EXPECT_EQ(h.biWidth, file.width);
        EXPECT_EQ(h.biHeight, file.height);
        EXPECT_EQ(h.biBitCount, file.bits);
        EXPECT_EQ(h.biClrUsed, file.colours);
        EXPECT_EQ(h.biSizeImage, file.sizeImage);
        EXPECT_EQ(h.biXPelsPerMeter, file.resolution);
        EXPECT_EQ(h.biYPelsPerMeter, file.resolution);
        // A value of 0 in the table skips this comparison, so a file for which nothing at all was
        // found could not be expressed this way.
        if (file.foundInfo != 0) {
            EXPECT_EQ(Area(call).FoundInfo, file.foundInfo);
        }
        EXPECT_EQ(Area(call).ImageCount, file.imageCount);
        EXPECT_EQ(Area(call).ImageDataEnd, file.dataEnd);
        EXPECT_EQ(Area(call).ComponentCount, file.components);
        EXPECT_EQ(Area(call).FormatFeatures, file.features);
        EXPECT_EQ(Area(call).JpegSampling, 0);
        EXPECT_EQ(int64_t{Area(call).JpegStreamOffset}, 0);
        EXPECT_EQ(call.block->ImageOrientation, 0); // upright, CALS "rorient: 000,270" included

        // A wrapped window reads exactly like one run, wherever the first run ends.
        const std::string unwrapped = Summary(call);
        // Passes the wrap positions 1 to 64 and compares a summary of each outcome with the
        // unwrapped one. This catches header reads that take several bytes from a pointer without
        // noticing that the run ends between them. ASSERT stops at the first difference, since the
        // following positions would tend to repeat it.
        for (long k = 1; k <= 64; ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(Summary(IdentifyBytes(bytes, setup, k)), unwrapped);
        }

        // The peer: `file` prints the same size wherever it prints one.
        std::string peer;
        ASSERT_EQ(Solvaren::Test::RunProgram({SOLVAREN_FILE, "-b", FormatsDir() + "/" + file.name}, &peer), 0);
        std::smatch size;
        // Removes resolutions from the text first. Otherwise a phrase such as density 300x300
        // would match the general pattern for a size further down and be compared with the width.
        peer = std::regex_replace(peer, std::regex("density \\d+x\\d+|\\d+ x \\d+ dpi"), "");
        if (std::regex_search(peer, size, std::regex("bounding box \\[(\\d+), (\\d+)\\] - \\[(\\d+), (\\d+)\\]"))) {
            // The bounding box names the first and last pixel, both included, so one has to be
            // added: 0 to 267 are 268 columns. The height is compared without its sign, as the
            // tool knows nothing of row order.
            EXPECT_EQ(std::stoi(size[3]) - std::stoi(size[1]) + 1, h.biWidth) << peer;
            EXPECT_EQ(std::stoi(size[4]) - std::stoi(size[2]) + 1, std::abs(h.biHeight)) << peer;
        } else if (file.index == 0 && std::regex_search(peer, size, std::regex("height=(\\d+).*width=(\\d+)"))) {
            EXPECT_EQ(std::stoi(size[2]), h.biWidth) << peer;
            EXPECT_EQ(std::stoi(size[1]), std::abs(h.biHeight)) << peer;
        } else if (file.index == 0 && std::regex_search(peer, size, std::regex("(\\d+) ?x ?(\\d+)"))) {
            EXPECT_EQ(std::stoi(size[1]), h.biWidth) << peer;
            EXPECT_EQ(std::stoi(size[2]), std::abs(h.biHeight)) << peer;
        }
    }
    // Looks a made file up by name and throws if the table has none, so a misspelt name fails with
    // a clear message and not with an empty file.
    const auto made = [](const std::string& name) {
        for (const MadeFile& file : MadeFiles()) {
            if (name == file.name) {
                return MadeBytes(file);
            }
        }
        throw std::runtime_error("no made file " + name);
    };
    const auto index = [](int32_t i) { return [i](ZelParamBlock& b) { b.ImageIndex = i; }; };
    // The files hold 3, 3 and 1 images, so index 4 is beyond the end in each of them, and all
    // three formats must answer with the same status.
    for (const char* name : {"i3.ico", "t.dcx", "t.gif"}) {
        const Identified beyond = IdentifyBytes(made(name), index(4));
        EXPECT_EQ(beyond.result, 0) << name;
        EXPECT_EQ(beyond.block->Status, -1703) << name;
    }
    // The table expects a resolution of 0 for this same file. It is reported only when the bits
    // 0x80 and 0x100 are wanted, so this call complements the row and does not contradict it.
    const Identified resolution = IdentifyBytes(made("t.pcx"), Wanted(0x1A0));
    EXPECT_EQ(resolution.result, 1);
    EXPECT_EQ(Header(resolution).biXPelsPerMeter, 11811);
    EXPECT_EQ(Header(resolution).biYPelsPerMeter, 11811);
    const Identified oneBit =
        IdentifyBytes(made("t.gif"), [](ZelParamBlock& b) { b.Identification.FormatFeatures = 0x8; });
    // Two colours fit into 1 bit. A row of 268 pixels is then 34 bytes, rounded up to 36, and 36 *
    // 116 = 4176, compared with 31088 for the same file at 8 bits.
    EXPECT_EQ(Header(oneBit).biBitCount, 1);
    EXPECT_EQ(Header(oneBit).biSizeImage, 4176u);
    EXPECT_EQ(Area(IdentifyBytes(made("tr.gif"), {})).FormatProperties, 0x40000004u);
    // Without its trailer the file might go on: as a prefix of the file, the data ended too soon.
    const Identified cut = IdentifyBytes(made("nt.gif"), [](ZelParamBlock& b) {
        b.ImageIndex = 2;
        b.InputFlags = 0;
    });
    EXPECT_EQ(cut.result, 0);
    EXPECT_EQ(cut.block->Status, -1515);
    // The second page of t2.tif, then the same page as a continuation from its directory, then no third page.
    const Identified page2 = IdentifyBytes(made("t2.tif"), index(2));
    EXPECT_EQ(page2.result, 1);
    EXPECT_EQ(Area(page2).ImageCount, 2);
    const uint32_t second = Area(page2).TiffIfdOffset;
    const auto t2 = made("t2.tif");
    // The offset is used as an iterator distance in the next statement, so the test has to stop
    // here if it lies outside the file.
    ASSERT_LT(second, t2.size());
    const Identified continued =
        IdentifyBytes(std::vector<uint8_t>(t2.begin() + second, t2.end()), [second](ZelParamBlock& b) {
            b.Identification.TiffByteOrder = 'I';
            b.Identification.TiffIfdOffset = second;
        });
    EXPECT_EQ(continued.result, 1);
    // Compares the whole header at once: the second page must look the same whether it was reached
    // through the chain or taken as the start of a window. The strip offset must agree as well,
    // which holds only if offsets are still counted from the start of the file.
    EXPECT_EQ(std::memcmp(&Header(continued), &Header(page2), sizeof(DibInfoHeader)), 0);
    EXPECT_EQ(uint32_t{Area(continued).TiffStripOffset}, uint32_t{Area(page2).TiffStripOffset});
    const Identified page3 = IdentifyBytes(made("t2.tif"), index(3));
    EXPECT_EQ(page3.result, 0);
    EXPECT_EQ(page3.block->Status, -1703);
    const Identified g4 = IdentifyBytes(made("g4.tif"), Wanted(0x8020));
    EXPECT_EQ(g4.result, 1);
    EXPECT_EQ(g4.block->ColorTable[0], 0x00FFFFFFu);
    EXPECT_EQ(g4.block->ColorTable[1], 0u);
    // The 8-bit PCX palette lies at the file's end: read only when the window holds the whole file.
    const Identified palette = IdentifyBytes(made("p8.pcx"), Wanted(0x8020));
    EXPECT_EQ(palette.result, 1);
    EXPECT_EQ(Area(palette).FoundInfo & 0x8000u, 0x8000u);
    // The same bytes with the input flags cleared count as the beginning of a longer file. The
    // last bytes of the window are then no proof of a palette, so the wanted one is not found and
    // the result is 0.
    const Identified prefix = IdentifyBytes(made("p8.pcx"), [](ZelParamBlock& b) {
        b.Identification.WantedInfo = 0x8020;
        b.InputFlags = 0;
    });
    EXPECT_EQ(prefix.result, 0);
    EXPECT_EQ(Area(prefix).FoundInfo & 0x8000u, 0u);
}

// Each place of the chain recognises its own file, and no earlier place claims it.
TEST(FormatIdentify, ChainPlaces) {
    const auto made = [](const std::string& name) {
        for (const MadeFile& file : MadeFiles()) {
            if (name == file.name) {
                return MadeBytes(file);
            }
        }
        throw std::runtime_error("no made file " + name);
    };
    FileBytes jbig2 = Jbig2Header(0x1, 1);
    Jbig2Segment(jbig2, 0, 48, 1, 19);
    Jbig2PageInfo(jbig2, 100, 50, 0);
    Jbig2Segment(jbig2, 1, 49, 1, 0);
    FileBytes wsq;
    wsq.U8(0xFF).U8(0xA0).U8(0xFF).U8(0xA2).U16BE(17).U8(0).U8(255).U16BE(300).U16BE(400).Fill(11, 0);
    // The 0x11 filler at the front matches none of the signatures, so the stream is left for the
    // detector that searches the data for an embedded JPEG.
    const FileBytes embeddedJpeg = FileBytes{}.Fill(100, 0x11).Append(JpegStream({}).bytes);
    struct Place {
        ProbeDetector detector;
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t code;
    };
    // The order must be that of the detector chain, since each entry is tried against the
    // detectors of the entries above it. A new detector has to be entered at its real place, and
    // the number in its name should follow.
    const std::vector<Place> places = {
        {PngDetector, "1 PNG", made("t.png"), Code("PNG ")},
        {BmpDetector, "2 BMP", made("t.bmp"), 0},
        {Jbig2Detector, "3 JBIG2", jbig2.bytes, Code("JB2 ")},
        {JpegDetector, "4 JPEG", made("t.jpg"), Code("JPEG")},
        {Jpeg2000Detector, "5 JPEG 2000", made("t.jp2"), Code("J2K ")},
        {GifDetector, "6 GIF", made("t.gif"), Code("GIFN")},
        {JpegXrDetector, "7 JPEG XR", JxrFile({{0xBC01, 0}, {0xBC80, 30}, {0xBC81, 20}}).bytes, Code("HDP ")},
        {TiffDetector, "8 TIFF", made("t.tif"), Code("TIFL")},
        {CalsDetector, "9 CALS", made("t.cals"), Code("CALS")},
        {ModcaDetector, "10 MO:DCA", ModcaDocument({ImagePage({})}).bytes, Code("MDCA")},
        {RawG4Detector, "11 raw G4", RawG4File(100, 13, 300).bytes, Code("C4  ")},
        {PcxDcxDetector, "12 PCX", made("t.pcx"), Code("PCXT")},
        {PnmDetector, "13 PNM", made("t.pbm"), Code("PBM ")},
        {PdfDetector, "14 PDF", FileBytes{}.Text("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n").bytes, Code("PDF ")},
        {PhotoCdDetector, "15 Photo CD", made("t.pcd"), Code("PCD ")},
        {WsqDetector, "16 WSQ", wsq.bytes, Code("WSQ ")},
        {IconDetector, "17 ICO", made("t.ico"), Code("ICON")},
        {TgaDetector, "18 TGA", made("t.tga"), Code("TGA3")},
        {CadDetector, "19 DXF", FileBytes{}.Text("  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n").bytes,
         Code("DXF ")},
        {EmbeddedJpegDetector, "20 JPEG inside", embeddedJpeg.bytes, Code("JPEG")},
        {WbmpDetector, "21 WBMP", made("t.wbmp"), Code("WBMP")},
    };
    for (size_t p = 0; p < places.size(); ++p) {
        SCOPED_TRACE(places[p].name);
        auto block = std::make_unique<ZelParamBlock>();
        std::memset(block.get(), 0, sizeof(ZelParamBlock));
        block->InputFlags = 0x1;
        // Connects the block with the bytes of this place. It is a named object so that it lasts
        // until the end of the pass, while the detectors read through the block.
        const FormatWindow window(*block, places[p].bytes);
        for (size_t earlier = 0; earlier < p; ++earlier) {
            SCOPED_TRACE(places[earlier].name);
            // Status and found bits are reset for each earlier detector, so a failure names the
            // one that caused it. Declining must leave no trace: an answer of 0, no found bit 0x20
            // and no status, because any of these could stop the chain or mislead a later
            // detector.
            block->Status = 0;
            block->Identification.FoundInfo = 0;
            block->Identification.WantedInfo = 0x20;
            EXPECT_EQ(places[earlier].detector(block.get(), ProbeStart(block.get())), 0);
            EXPECT_EQ(block->Identification.FoundInfo & 0x20u, 0u);
            EXPECT_EQ(block->Status, 0);
        }
        block->Identification.FoundInfo = 0;
        EXPECT_NE(places[p].detector(block.get(), ProbeStart(block.get())), 0);
        // Runs the complete chain over the same bytes after the detector has been called alone.
        // This confirms that the chain really arrives at this place and that the format code
        // survives to the end.
        const Identified call = IdentifyBytes(places[p].bytes);
        EXPECT_EQ(call.result, 1);
        EXPECT_EQ(Header(call).biCompression, places[p].code);
    }
}

TEST(FormatIdentify, ToolPrintsOneLinePerFile) {
    std::string output;
    std::vector<std::string> argv = {SOLVAREN_IDENTIFY};
    for (const char* name : {"t.png", "t.bmp", "t.jpg", "t.jp2", "t.ico"}) {
        argv.push_back(FormatsDir() + "/" + name);
    }
    ASSERT_EQ(Solvaren::Test::RunProgram(argv, &output), 0);
    const std::string dir = FormatsDir() + "/";
    // The lines are tab-separated and begin with path, result, status, code, width and height. The
    // PNG line stops at ExtendedDescriptor= and so leaves the bytes behind it open, while the
    // others include the line end and allow no further fields.
    const std::vector<std::string> expected = {
        dir + "t.png\t1\t0\t\"PNG \"\t268\t-116\t1\t0\t0\t0\t0\t0x40036\t0\tExtendedDescriptor=",
        dir +
            "t.bmp\t1\t0\t0\t268\t116\t1\t2\t4176\t0\t0\t0x2FFF\t1\tbiPlanes=1\tbiClrImportant=2\tImageDataEnd=4238\n",
        dir + "t.jpg\t1\t0\t\"JPEG\"\t268\t-116\t8\t0\t31088\t0\t0\t0x207E\t1\tbiPlanes=1\n",
        dir + "t.jp2\t1\t0\t\"J2K \"\t268\t-116\t24\t0\t93264\t0\t0\t0x7F\t0\tbiPlanes=1\tComponentCount=1\n",
        dir + "t.ico\t1\t0\t\"ICON\"\t32\t32\t32\t0\t4096\t0\t0\t0x267E\t1\tbiPlanes=1\n",
    };
    for (const std::string& line : expected) {
        // Searches the whole output for each line, so the order of the lines is not tested, and a
        // failure prints the output that was searched.
        EXPECT_NE(output.find(line), std::string::npos) << line << "\nin\n" << output;
    }
    // A TIFF continuation through the tool: the window starts at the second directory.
    const std::string t2 = FormatsDir() + "/t2.tif";
    const Identified page2 =
        IdentifyBytes(Solvaren::Test::ReadFileBytes(t2), [](ZelParamBlock& b) { b.ImageIndex = 2; });
    // The offset of the second directory is taken from the query itself, so the test does not
    // depend on how ImageMagick arranges the file.
    const std::string offset = std::to_string(Area(page2).TiffIfdOffset);
    std::string continued;
    ASSERT_EQ(
        Solvaren::Test::RunProgram({SOLVAREN_IDENTIFY, "--tiff-order", "I", "--ifd-offset", offset, t2}, &continued),
        0);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // output begins with the expected line. The offset is looked for separately, because other
    // fields may stand between.
    EXPECT_EQ(continued.rfind(t2 + "\t1\t0\t\"TIF1\"\t268\t-116\t1\t2\t4176\t0\t0\t0x67F\t1\t", 0), 0u) << continued;
    EXPECT_NE(continued.find("\tTiffIfdOffset=" + offset + "\t"), std::string::npos) << continued;
    std::string refused;
    // An order other than the accepted letters must make the tool end with an exit code that is
    // not 0; what it prints is not compared.
    EXPECT_NE(Solvaren::Test::RunProgram({SOLVAREN_IDENTIFY, "--tiff-order", "X", t2}, &refused), 0);
}

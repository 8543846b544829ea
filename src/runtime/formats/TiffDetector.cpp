/*
 * Recognises a TIFF stream and describes one of its images in the bitmap header. TiffBody starts
 * either from a file header or, when the block already holds a byte order and a directory offset,
 * directly at a directory. WalkDirectories follows the chain to count images and find the wanted
 * one, then ParseDirectory reads that directory's tags and the values they point to. File offsets
 * stay relative to the whole file; TiffReader subtracts the window's base when it seeks. The
 * format bit is set before the walk, so later failures are final.
 */
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

enum TiffTag : uint16_t {
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kFillOrder = 266,
    kStripOffsets = 273,
    kOrientation = 274,
    kSamplesPerPixel = 277,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kT4Options = 292,
    kResolutionUnit = 296,
    kPredictor = 317,
    kColorMap = 320,
    kJpegInterchangeFormat = 513,
};

// File offsets and sizes are kept signed in 64 bits: offsets less a compact layout's delta may fall below 0.
struct TiffReader {
    ProbeContext* context;
    bool bigEndian;
    int64_t base; // file offset of the window's first byte

    uint16_t U16() const { return bigEndian ? ProbeReadU16BE(context) : ProbeReadU16LE(context); }
    uint32_t U32() const { return bigEndian ? ProbeReadU32BE(context) : ProbeReadU32LE(context); }
    // An offset below base turns into a huge unsigned number, which ProbeSeek refuses as too
    // short.
    void SeekFile(int64_t offset) const { ProbeSeek(context, static_cast<uint64_t>(offset - base)); }

    // The value field as a SHORT (its first two bytes), as a LONG, or as the entry's type says.
    uint16_t Short() const {
        const uint16_t value = U16();
        // The value field is 4 bytes wide whatever the type; skipping its other half puts the
        // cursor at the next entry.
        ProbeSkip(context, 2);
        return value;
    }
    uint32_t ShortOrLong(uint16_t type) const { return type == 3 ? Short() : U32(); }
};

struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
};

// In the compact layout each directory is followed by its out-of-line values: the first value outside its entry
// tells how far the file's offsets lie from the stream's.
struct CompactDelta {
    bool compact;
    bool known = false;
    int64_t delta = 0;

    // Looks at an entry's value field and puts it back, so the entry can still be read as usual.
    // The first value outside is taken to lie right at directoryEnd. For a directory that ends at
    // 1126 and a stored offset of 5126 the delta is 4000, and a later offset of 5200 then means
    // 1200. Outside the compact layout the delta stays 0 and subtracting it changes nothing.
    void Take(const TiffReader& reader, const TiffEntry& entry, int64_t directoryEnd) {
        static constexpr uint8_t kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
        if (!compact || known) {
            return;
        }
        // A value is outside when it needs more than 4 bytes: two SHORTs fit, one rational of 8
        // bytes does not. Type 2 counts as outside at any length.
        const bool outside = (entry.type <= 12 && uint64_t{entry.count} * kTypeSize[entry.type] > 4) || entry.type == 2;
        if (outside) {
            delta = int64_t{reader.U32()} - directoryEnd;
            known = true;
            ProbeUnread(reader.context, 4);
        }
    }
};

TiffEntry ReadEntry(const TiffReader& reader) {
    TiffEntry entry;
    entry.tag = reader.U16();
    entry.type = reader.U16();
    entry.count = reader.U32();
    return entry;
}

// Reads a directory's entries in the compact layout for its strip and the offset of the next directory.
int64_t CompactNextDirectory(const TiffReader& reader, int64_t offset, uint16_t entries) {
    // Two bytes of entry count, 12 per entry and 4 for the next directory's offset; the
    // out-of-line values start here.
    const int64_t end = offset + 12 * int64_t{entries} + 6;
    CompactDelta delta{true};
    uint32_t stripOffset = 0;
    uint32_t stripBytes = 0;
    for (uint16_t i = 0; i < entries; ++i) {
        const TiffEntry entry = ReadEntry(reader);
        delta.Take(reader, entry, end);
        if (entry.tag != kStripOffsets && entry.tag != kStripByteCounts) {
            ProbeSkip(reader.context, 4);
            continue;
        }
        // The next directory may have to be worked out from the strip's end, which needs a single
        // strip.
        if (entry.count != 1) {
            ProbeFail(reader.context, kZelStatusNotThisFormat);
        }
        (entry.tag == kStripOffsets ? stripOffset : stripBytes) = reader.ShortOrLong(entry.type);
    }
    const uint32_t next = reader.U32();
    if (next == 0) {
        return 0;
    }
    // With no shift to correct by, the next directory is taken to follow the strip data: a strip
    // at 2000 of 500 bytes puts it at 2500. Otherwise the stored offset less the delta is used.
    if (stripOffset != 0 && stripBytes != 0 && delta.delta == 0) {
        return int64_t{stripOffset} + stripBytes;
    }
    return int64_t{next} - delta.delta;
}

// What the walk of the directory chain found.
struct TiffWalk {
    int32_t count = 0;
    bool found = false;
    int64_t described = 0;
    bool pending = false; // a next directory the data did not reach
    bool endedAtZero = false;
};

// Counts the directories from first on and notes the file offset of the wanted one. The result
// also tells why the walk stopped: at a zero offset, or pending at a place the window does not
// cover. TiffBody chooses its status and decides whether the image count is final from these.
TiffWalk WalkDirectories(const TiffReader& reader, int64_t first, int64_t end, int64_t wanted, bool continuation,
                         bool compact) {
    TiffWalk walk;
    // A directory takes at least 6 bytes, so a window of 600 bytes has room for 100 without
    // overlap. The limit also ends a chain that leads back to itself.
    const int64_t limit = end / 6;
    int64_t offset = first;
    for (;;) {
        if (offset == 0) {
            walk.endedAtZero = true;
            break;
        }
        if (offset < reader.base || walk.count >= limit) {
            walk.pending = true;
            break;
        }
        ++walk.count;
        // Noted before the directory is known to be complete. If it is cut off, ParseDirectory
        // still tries it and fails by itself when it runs out of data.
        if (walk.count == wanted) {
            walk.found = true;
            walk.described = offset;
            // A walk that started at a directory stops here; one that started at a header goes on,
            // to count the remaining images.
            if (continuation) {
                break;
            }
        }
        reader.SeekFile(offset);
        const uint16_t entries = reader.U16();
        if (offset - reader.base + 12 * int64_t{entries} + 6 > end) {
            walk.pending = true;
            break;
        }
        int64_t next;
        if (compact) {
            next = CompactNextDirectory(reader, offset, entries);
        } else {
            ProbeSkip(reader.context, 12 * uint64_t{entries});
            next = reader.U32();
        }
        if (next == 0) {
            walk.endedAtZero = true;
            break;
        }
        // At least the two-byte entry count must lie within the window before the walk moves on.
        if (next < reader.base || next - reader.base + 2 >= end) {
            walk.pending = true;
            break;
        }
        offset = next;
    }
    return walk;
}

// The working values of a directory's parse.
struct TiffFields {
    uint16_t bits = 1;
    bool bitsPresent = false;
    int64_t bitsOffset = 0;
    bool samplesPresent = false;
    uint16_t samples = 1;
    int greyKind = 0; // 1 white is zero, 2 black is zero
    uint16_t unit = 0;
    bool xPresent = false;
    bool yPresent = false;
    int64_t xOffset = 0;
    int64_t yOffset = 0;
    bool mapKept = false;
    int64_t mapOffset = 0;
    uint32_t mapCount = 0;
    bool jpegPresent = false;
    uint32_t jpegOffset = 0;
};

bool SupportedCompression(uint16_t value) {
    return (value >= 1 && value <= 8) || value == 32773 || value == 32946;
}

// Stores one entry's value in the block or in fields. Each case that returns must consume exactly
// the 4 bytes of the value field, because ParseDirectory reads the next entry from wherever the
// cursor is left. For that reason values elsewhere in the file are noted by offset and read after
// the last entry.
void ReadTag(ZelParamBlock* block, const TiffReader& reader, const TiffEntry& entry, int64_t delta,
             TiffFields* fields) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    ProbeContext* context = reader.context;
    switch (entry.tag) {
    case kImageWidth:
        header.biWidth = LowInt32(reader.ShortOrLong(entry.type));
        area.FoundInfo |= 0x2;
        break;
    case kImageLength: {
        const int64_t length = reader.ShortOrLong(entry.type);
        // A positive height means bottom-up rows, used for orientation 4. The orientation tag may
        // come before or after this one, so its case corrects the sign as well.
        header.biHeight = LowInt32(area.TiffOrientation == 4 ? length : -length);
        area.FoundInfo |= 0x4;
        break;
    }
    case kBitsPerSample:
        // Up to two SHORTs fit in the field, and the first one stands for all samples. For three,
        // as in an RGB image, the field holds an offset.
        if (entry.count <= 2) {
            fields->bits = reader.Short();
        } else if (const uint32_t offset = reader.U32(); offset != 0) {
            fields->bitsOffset = int64_t{offset} - delta;
        }
        fields->bitsPresent = true;
        break;
    case kCompression: {
        const uint16_t value = reader.Short();
        area.TiffCompression = value;
        if (!SupportedCompression(value)) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        // A default for files without a photometric tag; a value of 0 or 1 in that tag replaces
        // it.
        if (value >= 2 && value <= 4 && fields->greyKind == 0) {
            fields->greyKind = 1;
        }
        break;
    }
    case kPhotometric: {
        const uint16_t value = reader.Short();
        area.TiffPhotometric = value;
        if (value <= 1) {
            fields->greyKind = value + 1;
        } else if (value == 2) {
            header.biCompression = FourCC("TIFC");
        } else if (value == 3) {
            header.biCompression = FourCC("TIFM");
        } else if (value == 5 || value == 6) {
            header.biCompression = FourCC("TIFK");
        } else {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        break;
    }
    case kFillOrder:
        area.TiffFillOrder = static_cast<uint8_t>(reader.Short());
        break;
    case kStripOffsets:
    case kStripByteCounts:
        // More than one strip is not reported: both fields keep the 0 that ParseDirectory gave
        // them.
        if (entry.count != 1) {
            ProbeSkip(context, 4);
        } else {
            (entry.tag == kStripOffsets ? area.TiffStripOffset : area.TiffStripByteCount) =
                reader.ShortOrLong(entry.type);
        }
        break;
    case kOrientation:
        area.TiffOrientation = static_cast<uint8_t>(reader.Short());
        if (area.TiffOrientation == 4) {
            header.biHeight = LowInt32(Magnitude(header.biHeight));
        }
        break;
    case kSamplesPerPixel:
        fields->samples = static_cast<uint16_t>(reader.ShortOrLong(entry.type));
        fields->samplesPresent = true;
        break;
    case kXResolution:
    case kYResolution:
        if (const uint32_t offset = reader.U32(); offset != 0) {
            (entry.tag == kXResolution ? fields->xPresent : fields->yPresent) = true;
            (entry.tag == kXResolution ? fields->xOffset : fields->yOffset) = int64_t{offset} - delta;
        }
        break;
    case kT4Options:
        area.TiffT4Options = static_cast<uint8_t>(reader.U32());
        break;
    case kResolutionUnit:
        fields->unit = reader.Short();
        break;
    case kPredictor:
        area.TiffPredictor = static_cast<uint8_t>(reader.Short());
        break;
    case kColorMap:
        if (const uint32_t offset = reader.U32(); offset != 0 && (area.WantedInfo & kFoundColorTable) != 0) {
            fields->mapKept = true;
            fields->mapOffset = int64_t{offset} - delta;
            fields->mapCount = entry.count;
        }
        break;
    case kJpegInterchangeFormat:
        fields->jpegOffset = reader.U32();
        fields->jpegPresent = true;
        break;
    default:
        ProbeSkip(context, 4);
        break;
    }
}

// Pixels per metre from a rational at offset; false when its denominator is 0.
bool ReadResolution(const TiffReader& reader, int64_t offset, uint16_t unit, int32_t* out) {
    reader.SeekFile(offset);
    const uint64_t numerator = reader.U32();
    const uint64_t denominator = reader.U32();
    if (denominator == 0) {
        return false;
    }
    // For inches 300/1 gives 300 * 3937 / 100 = 11811; for centimetres 118/1 gives 11800. The
    // products of a 32-bit numerator fit in 64 bits.
    const uint64_t value = unit == 2 ? numerator * 3937 / denominator / 100 : numerator * 100 / denominator;
    *out = LowInt32(static_cast<int64_t>(value));
    return true;
}

// The map holds the red values first, then the green, then the blue, 16 bits each, of which the
// high byte is kept. With 1536 values there are 512 per colour: 272 are stored and 240 skipped, so
// that the next colour starts at the right place.
void ReadColorMap(ZelParamBlock* block, const TiffReader& reader, const TiffFields& fields) {
    reader.SeekFile(fields.mapOffset);
    const uint32_t perChannel = fields.mapCount / 3;
    const uint32_t stored = perChannel < 272 ? perChannel : 272;
    for (const int shift : {16, 8, 0}) { // red, green, blue thirds
        for (uint32_t i = 0; i < stored; ++i) {
            const uint32_t value = static_cast<uint32_t>(reader.U16() >> 8) << shift;
            // The red pass assigns, which clears the old entry; green and blue are then added to
            // it.
            block->ColorTable[i] = shift == 16 ? value : block->ColorTable[i] | value;
        }
        ProbeSkip(reader.context, 2 * uint64_t{perChannel - stored});
    }
    block->Identification.FoundInfo |= kFoundColorTable;
}

// Reads the entries first, then the values they point to, then derives depth, palette, size and
// resolution. The order matters: the palette needs the colour count, and the size needs the depth.
void ParseDirectory(ZelParamBlock* block, const TiffReader& reader, int64_t offset, bool compact) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    reader.SeekFile(offset);
    const uint16_t entries = reader.U16();
    const int64_t end = offset + 12 * int64_t{entries} + 6;
    // Cleared so that values from an earlier directory do not pass for this one's.
    area.TiffStripOffset = area.TiffStripByteCount = 0;
    area.TiffOrientation = area.TiffPredictor = area.TiffFillOrder = area.TiffT4Options = 0;
    TiffFields fields;
    CompactDelta delta{compact};
    for (uint16_t i = 0; i < entries; ++i) {
        const TiffEntry entry = ReadEntry(reader);
        if (entry.count == 0) {
            ProbeSkip(reader.context, 4);
            continue;
        }
        delta.Take(reader, entry, end);
        ReadTag(block, reader, entry, delta.delta, &fields);
    }

    // Offsets in front of the window are passed over and the default of 1 stays, while one beyond
    // its end fails as too short.
    if (fields.bitsOffset != 0 && fields.bitsOffset >= reader.base) {
        reader.SeekFile(fields.bitsOffset);
        fields.bits = reader.U16();
    }
    const uint64_t samples = fields.samplesPresent ? fields.samples : 1;

    const int32_t compression = area.TiffCompression;
    if (compression == 6 || compression == 7) {
        header.biCompression = FourCC("TIFJ");
        if (fields.jpegPresent) {
            area.FoundInfo |= 0x10000;
            area.TiffJpegOffset = static_cast<int32_t>(fields.jpegOffset);
        }
        area.FoundInfo |= 0x610;
        header.biClrUsed = header.biClrImportant = 0;
        // Three samples give 24 bits; a single one gives 8 and the grey palette below.
        header.biBitCount = static_cast<uint16_t>(8 * samples);
        if (header.biBitCount == 8) {
            header.biClrUsed = header.biClrImportant = 256;
            for (uint32_t i = 0; i < 256; ++i) {
                block->ColorTable[i] = PaletteEntry(i, i, i);
            }
        }
    } else {
        if (fields.greyKind != 0 || fields.bits == 1) {
            // A missing depth counts as one bit. This replaces the code chosen by the photometric
            // tag.
            header.biCompression = !fields.bitsPresent || fields.bits == 1 ? FourCC("TIF1") : FourCC("TIFG");
        }
        const uint32_t code = header.biCompression;
        if (code == FourCC("TIF1")) {
            header.biBitCount = 1;
        } else if (code == FourCC("TIFG") || code == FourCC("TIFM")) {
            // Depths are rounded up to 1, 4 or 8: 2 becomes 4 and 6 becomes 8, while 16 stays as
            // it is.
            header.biBitCount = fields.bits == 1 ? 1 : fields.bits <= 4 ? 4 : fields.bits <= 8 ? 8 : fields.bits;
        } else if (code == FourCC("TIFC") || code == FourCC("TIFK")) {
            header.biBitCount = static_cast<uint16_t>(samples * fields.bits);
        }
        // The code is still the one TiffBody set when neither the tags nor the depth decided the
        // kind of image; bit 0x10 is then not added.
        if (code != FourCC("TIFu")) {
            area.FoundInfo |= 0x10;
        }
        header.biClrUsed = header.biClrImportant = header.biBitCount <= 8 ? 1u << header.biBitCount : 0;
        area.FoundInfo |= 0x600;
    }

    const uint32_t colours = header.biClrUsed;
    if (fields.greyKind != 0 && colours > 1 && (area.WantedInfo & kFoundColorTable) != 0) {
        for (uint32_t m = 0; m < colours && m < 272; ++m) {
            // White-is-zero runs downwards: with 16 colours entry 0 gets 255 and entry 5 gets 10 *
            // 255 / 15 = 170. More than one colour is required above, so the divisor is not 0.
            const uint32_t level = fields.greyKind == 1 ? colours - m - 1 : m;
            const auto grey = static_cast<uint8_t>(level * 255 / (colours - 1));
            block->ColorTable[m] = PaletteEntry(grey, grey, grey);
        }
        area.FoundInfo |= kFoundColorTable;
    }

    // Width, height and depth must all have been found.
    if ((area.FoundInfo & 0x16) == 0x16) {
        const uint64_t row =
            ((uint64_t{header.biBitCount} * static_cast<uint32_t>(header.biWidth) + 31) >> 3) & ~uint64_t{3};
        header.biSizeImage = static_cast<uint32_t>(row * static_cast<uint64_t>(Magnitude(header.biHeight)));
        area.FoundInfo |= 0x40;
    }
    // Comes after the depth has been chosen, since that choice compares the code replaced here.
    if (compression == 5) {
        header.biCompression = FourCC("TIFL");
    }

    if ((fields.unit == 2 || fields.unit == 3) && fields.xPresent && fields.yPresent && fields.xOffset >= reader.base &&
        fields.yOffset >= reader.base) {
        if (ReadResolution(reader, fields.xOffset, fields.unit, &header.biXPelsPerMeter)) {
            area.FoundInfo |= 0x80;
        }
        if (ReadResolution(reader, fields.yOffset, fields.unit, &header.biYPelsPerMeter)) {
            area.FoundInfo |= 0x100;
        }
    }
    if (fields.mapKept && fields.mapOffset >= reader.base) {
        ReadColorMap(block, reader, fields);
    }
}

int TiffBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    const auto end = static_cast<int64_t>(ProbeLength(context));
    const uint8_t order = area.TiffByteOrder;
    const bool orderGiven = order == 'I' || order == 'M';

    const uint8_t first = ProbeReadByte(context);
    const uint8_t second = ProbeReadByte(context);
    const bool headerBig = first == 'M';
    // The 42 is read in the order the two letters give, before an order from the block can take
    // over.
    bool header42 = (headerBig ? second == 'M' : second == 'I');
    if (header42) {
        header42 = (headerBig ? ProbeReadU16BE(context) : ProbeReadU16LE(context)) == 42;
    }
    TiffReader reader{context, headerBig, 0};
    int64_t firstDirectory;
    bool continuation = false;
    if (header42) {
        // A header belongs to the start of a file, so it is refused when the block already names a
        // directory.
        if (area.TiffIfdOffset != 0 || (order != 0 && !orderGiven)) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        reader.bigEndian = order == 0 ? headerBig : order == 'M';
        firstDirectory = reader.U32();
    } else {
        // The header fills the first 8 bytes, so no directory can start below 8.
        if (!orderGiven || area.TiffIfdOffset < 8) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        continuation = true;
        reader.bigEndian = order == 'M';
        // The window begins at the directory itself, which makes its file offset the base.
        reader.base = firstDirectory = area.TiffIfdOffset;
    }

    area.FoundInfo |= 0x29;
    header.biCompression = FourCC("TIFu");
    header.biSize = 40;
    header.biPlanes = 1;
    area.ImageCount = 0;
    if (block->ImageIndex == 0) {
        block->ImageIndex = area.DefaultImageIndex;
    }
    // With a byte order given the index counts from 0, otherwise from 1: index 2 means the third
    // directory in the first case and the second in the other. Without an order, 0 means the
    // first.
    const int64_t wanted = order != 0 ? int64_t{block->ImageIndex} + 1 : block->ImageIndex != 0 ? block->ImageIndex : 1;

    if (firstDirectory - reader.base + 2 >= end) {
        ProbeFail(context, kZelStatusDataTooShort);
    }
    const bool compact = (area.FormatFeatures & 0x4) != 0;
    const TiffWalk walk = WalkDirectories(reader, firstDirectory, end, wanted, continuation, compact);
    area.ImageCount = walk.count;
    if (!walk.found) {
        // Too short means that more data might hold the image; a chain that ended before it gives
        // the other status.
        ProbeFail(context, walk.pending && walk.count < wanted ? kZelStatusDataTooShort : kZelStatusNoSuchImage);
    }
    // The walk reached its limit, so its count is not trusted and -1 is stored instead.
    if (walk.count >= end / 6) {
        area.ImageCount = -1;
    } else if (walk.endedAtZero) {
        area.FoundInfo |= kFoundImageCount;
    }
    // In the compact layout the offset is computed, for instance as a strip's end, and can exceed
    // the 32 bits of the field below.
    if (walk.described > UINT32_MAX) {
        ProbeFail(context, kZelStatusOffsetTooLarge);
    }
    area.TiffIfdOffset = static_cast<uint32_t>(walk.described);
    ParseDirectory(block, reader, walk.described, compact);
    return 1;
}

} // namespace

int TiffDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, TiffBody);
}

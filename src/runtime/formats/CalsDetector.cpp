/*
 * Recognises a CALS raster by its 128-byte text records and turns them into header fields.
 * CalsDetector hands CalsBody to RunProbeDetector; CalsBody then pulls one record at a time
 * through ReadRecord, so each call moves the shared cursor on by one record. The first record must
 * carry one of two keys, while the later ones may come in any order. Refusals go through
 * ProbeFail, which does not return to its caller.
 */
#include "runtime/ZelSupport.h"
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

constexpr int kRecordSize = 128;

// One header record followed by NULs: every search ends inside it, and a value looked for just past its last
// byte reads as empty.
struct CalsRecord {
    char text[kRecordSize + 8];

    bool StartsWith(const char* key) const { return zelMemCmp(text, key, zelStrLen(key)) == 0; }
};

CalsRecord ReadRecord(ProbeContext* context) {
    CalsRecord record;
    ProbeReadBlock(context, record.text, kRecordSize);
    zelMemSet(record.text + kRecordSize, 0, sizeof record.text - kRecordSize);
    return record;
}

bool IsNone(const char* value) {
    return zelMemCmp(value, "NONE ", 5) == 0 || zelMemCmp(value, "none ", 5) == 0;
}

// The low 32 bits of -value, for any 64-bit value.
int32_t NegatedLow32(int64_t value) {
    // Subtracting in unsigned arithmetic stays defined for the lowest int64_t, where a signed
    // negation would overflow.
    return LowInt32(static_cast<int64_t>(0 - static_cast<uint64_t>(value)));
}

// The value starts at offset 9, after "rorient: ", and holds two angles around a comma. The first
// gives 0, 2, 4 or 6, and a second angle of 90 adds 1: "090,090" gives 2 + 1 = 3, "180,270" gives
// 4. NONE leaves ImageOrientation as it was.
void ReadOrientation(ZelParamBlock* block, ProbeContext* context, const CalsRecord& record) {
    const char* value = record.text + 9;
    if (IsNone(value)) {
        return;
    }
    int32_t orientation;
    switch (zelAtol(value)) {
    case 0:
        orientation = 0;
        break;
    case 90:
        orientation = 2;
        break;
    case 180:
        orientation = 4;
        break;
    case 270:
        orientation = 6;
        break;
    default:
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    const char* comma = zelStrChr(value, ',');
    if (comma == nullptr) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    const int64_t lines = zelAtol(comma + 1);
    if (lines == 90) {
        orientation += 1;
    } else if (lines != 270) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    block->ImageOrientation = orientation;
}

int CalsBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    const CalsRecord first = ReadRecord(context);
    if (!first.StartsWith("srcdocid: ") && !first.StartsWith("specversion: ")) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    area.FoundInfo |= 0x8639;
    header.biCompression = FourCC("CALS");
    SetBilevelHeader(header);
    SetPaletteColour(block, 0, 255, 255, 255);
    SetPaletteColour(block, 1, 0, 0, 0);

    int64_t density = 300;
    bool orientationSeen = false;
    bool sizeSeen = false;
    bool densitySeen = false;
    // At most 15 records follow the first. A header that lacks one of the three keys still passes,
    // with the density left at 300.
    for (int records = 1; records < 16 && !(orientationSeen && sizeSeen && densitySeen); ++records) {
        const CalsRecord record = ReadRecord(context);
        if (record.StartsWith("rtype: ")) {
            if (zelAtol(record.text + 7) == 2) {
                ProbeFail(context, kZelStatusCalsType2);
            }
        } else if (record.StartsWith("rorient: ")) {
            orientationSeen = true;
            ReadOrientation(block, context, record);
        } else if (record.StartsWith("rpelcnt: ")) {
            sizeSeen = true;
            const int64_t width = zelAtol(record.text + 9);
            if (width == 0) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            header.biWidth = LowInt32(width);
            area.FoundInfo |= 0x2;
            // "rpelcnt: 001728,002200" has its width at offsets 9 to 14, the comma at 15 and the
            // height at 16. The height is stored negated, here as -2200, for rows running from the
            // top down.
            const int64_t height = zelAtol(record.text + 16);
            if (height == 0) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            header.biHeight = NegatedLow32(height);
            area.FoundInfo |= 0x4;
        } else if (record.StartsWith("rdensty: ") || record.StartsWith("rdensity: ")) {
            densitySeen = true;
            // The two spellings differ in length, so the value is located from the colon, one
            // blank further on.
            const char* colon = zelStrChr(record.text, ':');
            if (colon == nullptr) {
                ProbeFail(context, kZelStatusNotThisFormat);
            }
            if (!IsNone(colon + 2)) {
                density = zelAtol(colon + 2);
                if (density == 0) {
                    density = 300;
                }
            }
        }
    }
    // Dots per inch become dots per metre: times 39.37, with 50 added to round before the
    // division. 300 gives 1181150 / 100 = 11811.
    const int64_t perMetre = static_cast<int64_t>(static_cast<uint64_t>(density) * 3937 + 50) / 100;
    header.biXPelsPerMeter = header.biYPelsPerMeter = LowInt32(perMetre);
    area.FoundInfo |= 0x180;
    return 1;
}

} // namespace

int CalsDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, CalsBody);
}

/*
 * Recognises a Photo CD image by 32 bytes of 0xFF and the mark at offset 2048, and on request
 * copies its information into the caller's 150-byte record. The reads run strictly forward, so
 * each skip must keep the offsets noted beside them true.
 */
#include "runtime/ZelSupport.h"
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

constexpr uint32_t kFoundPhotoCdInfo = 0x80000;
constexpr int kRecordSize = 150;

int PhotoCdBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    for (int i = 0; i < 8; ++i) {
        if (ProbeReadU32LE(context) != 0xFFFFFFFF) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
    }
    ProbeSkip(context, 2016);
    if (!ReadMatches(context, "PCD_IPI", 7)) {
        ProbeFail(context, kZelStatusNotThisFormat);
    }
    block->ImageHeader.biCompression = FourCC("PCD ");
    area.FoundInfo |= kFoundFormat;
    // Without the request or a buffer, only the format is reported and no record is written.
    if ((area.WantedInfo & kFoundPhotoCdInfo) == 0 || area.PhotoCdInfo == nullptr) {
        return 1;
    }

    area.FoundInfo |= kFoundPhotoCdInfo;
    area.ExtendedDescriptor[0] = area.ExtendedDescriptor[2] = area.ExtendedDescriptor[3] = 0;
    SetDescriptorU64(area, kDescriptorExtra, 0);
    // The record is the caller's memory; its values are stored in the machine's byte order.
    auto* record = static_cast<uint8_t*>(area.PhotoCdInfo);
    // Clearing first leaves zeros in the gaps, such as bytes 42 to 53 after the first 20-byte
    // block.
    zelMemSet(record, 0, kRecordSize);
    const uint16_t first = ProbeReadU16BE(context); // 2055
    zelMemCpy(record + 0, &first, sizeof first);
    ProbeSkip(context, 4);
    // Each 32-bit value is widened to eight bytes, filling 2 to 9 and 10 to 17. Copying avoids
    // unaligned stores.
    for (const int at : {2, 10}) { // 2061, 2065
        const uint64_t value = ProbeReadU32BE(context);
        zelMemCpy(record + at, &value, sizeof value);
    }
    record[18] = ProbeReadByte(context);      // 2069
    ProbeReadBlock(context, record + 22, 20); // 2070
    ProbeReadBlock(context, record + 54, 20); // 2090
    ProbeReadBlock(context, record + 86, 16); // 2110
    ProbeSkip(context, 253);
    record[19] = ProbeReadByte(context);       // 2379
    ProbeReadBlock(context, record + 118, 32); // 2380
    return 1;
}

} // namespace

int PhotoCdDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, PhotoCdBody);
}

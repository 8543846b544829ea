/*
 * Decodes an SSM container in a single forward pass, with one cursor in the container and one in
 * the output. Each round takes a code byte and picks its form by range, in rising order, so each
 * test needs only an upper bound. References copy from the output itself, so no separate window is
 * kept.
 */
#include "runtime/SsmExpand.h"

#include <cstring>

int ssmExpand(const SsmHeader* container, unsigned containerSize, char* out) noexcept {
    if (container == nullptr || containerSize < sizeof container->Magic) {
        return 0;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(container);
    if (std::memcmp(in, "SSM", 4) != 0 || containerSize < kSsmHeaderSize) {
        return 0;
    }
    uint32_t expandedSize = 0;
    std::memcpy(&expandedSize, in + offsetof(SsmHeader, ExpandedSize), sizeof expandedSize);
    if (out == nullptr) {
        return 0;
    }
    auto* output = reinterpret_cast<unsigned char*>(out);

    size_t pos = kSsmHeaderSize;
    size_t written = 0;
    // Copies byte by byte from the output so far: a length above the distance repeats the latest bytes.
    const auto copyBack = [&](size_t length, size_t distance) {
        // The code keeps written at or below expandedSize, so the subtraction cannot wrap. A
        // distance equal to written reaches back to the very first output byte.
        if (distance > written || length > expandedSize - written) {
            return false;
        }
        for (size_t i = 0; i < length; ++i, ++written) {
            output[written] = output[written - distance];
        }
        return true;
    };

    while (pos < containerSize) {
        const unsigned k = in[pos++];
        const size_t left = containerSize - pos;
        if (k < kSsmShortReference) {
            if (written >= expandedSize) {
                return 0;
            }
            output[written++] = kSsmLiterals[k];
        } else if (k < kSsmLongReference) {
            if (left < 1) {
                return 0;
            }
            const unsigned b = in[pos++];
            // For example, k = 197 and b = 10 give length 1 + 3 = 4 and distance 256 + 10 + 1 =
            // 267.
            const size_t length = ((k >> 2) & 7) + kSsmShortMinLength;
            const size_t distance = (((k & 3) << 8) | b) + 1;
            if (!copyBack(length, distance)) {
                return 0;
            }
        } else if (k < kSsmRawCopy) {
            if (left < 2) {
                return 0;
            }
            const unsigned b2 = in[pos++];
            const unsigned b3 = in[pos++];
            // For example, k = 225, b2 = 65 and b3 = 2 give length 5 + 4 = 9 and distance 256 + 2
            // + 1 = 259.
            const size_t length = (((k & 15) << 2) | (b2 >> 6)) + kSsmLongMinLength;
            const size_t distance = (((b2 & 63) << 8) | b3) + 1;
            if (!copyBack(length, distance)) {
                return 0;
            }
        } else if (k < kSsmEnd) {
            const size_t count = (k & 15) + 1;
            if (left < count || count > expandedSize - written) {
                return 0;
            }
            std::memcpy(output + written, in + pos, count);
            pos += count;
            written += count;
        } else {
            // Bytes after the end pair are not looked at, so trailing data does not fail the call.
            if (left < 1 || in[pos] != kSsmEnd) {
                return 0;
            }
            return written == expandedSize ? 1 : 0;
        }
    }
    return 0; // the stream ran out without its end mark
}

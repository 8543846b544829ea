/*
 * Turns value bytes into UTF-16 by trying strict UTF-8 first and falling back to one code unit per
 * byte. The choice covers the whole text: a single bad sequence discards everything decoded so
 * far, so a result never mixes the two readings.
 */
#include "core/jni/JavaValueText.h"

#include <optional>

namespace Solvaren {

namespace {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::u16string> DecodeUtf8(std::span<const uint8_t> bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            text.push_back(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        uint32_t minimum = 0;
        // C0 and C1 could only begin overlong forms, and 80..BF are continuation bytes, so none of
        // them may lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
            minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // i is below the size, so the subtraction cannot wrap; a sequence cut off at the end fails
        // before a byte past it is read.
        if (length > bytes.size() - i) {
            return std::nullopt;
        }
        for (size_t k = 1; k < length; ++k) {
            const uint8_t next = bytes[i + k];
            if ((next & 0xC0u) != 0x80u) {
                return std::nullopt;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        // E0 80 80 passes the lead and continuation tests but yields 0, below the minimum of
        // 0x800, and is refused here.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return std::nullopt;
        }
        // U+1F600 becomes 0xF600 after the subtraction, giving the surrogates D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FFu)));
        } else {
            text.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return text;
}

} // namespace

std::u16string JavaValueText(std::span<const uint8_t> bytes) {
    if (!bytes.empty() && bytes.back() == 0) {
        bytes = bytes.first(bytes.size() - 1);
    }
    if (auto text = DecodeUtf8(bytes)) {
        return std::move(*text);
    }
    std::u16string latin1;
    latin1.reserve(bytes.size());
    // A lone E9 byte, which is not valid UTF-8, becomes U+00E9.
    for (const uint8_t byte : bytes) {
        latin1.push_back(byte);
    }
    return latin1;
}

} // namespace Solvaren

/*
 * Checks how the bytes of a barcode value become the UTF-16 text meant for Java, one table row per
 * rule. One final NUL is expected to go first. The rest is decoded as UTF-8 when it is valid as a
 * whole, and otherwise mapped byte by byte to Latin-1.
 */
#include "core/jni/JavaValueText.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

TEST(JavaValueText, ConvertsValueBytesForJava) {
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        std::u16string expected;
    };
    // One bad byte switches the whole value: C3 A9 would decode to a single e acute, but with FF
    // behind it the three bytes give three characters. Expected texts with a NUL carry a length,
    // because the plain constructor would stop there.
    const std::vector<Row> rows = {
        {"ascii", {'H', 'E', 'L', 'L', 'O'}, u"HELLO"},
        {"utf8 e acute", {'c', 'a', 'f', 0xC3, 0xA9}, u"caf\u00e9"},
        {"lone e acute byte maps to latin-1", {'c', 'a', 'f', 0xE9}, u"caf\u00e9"},
        {"fnc4 bytes are not utf8", {0xC1, 0xC2}, u"\u00c1\u00c2"},
        {"inner nul kept", {'A', 0, 'B'}, std::u16string(u"A\0B", 3)},
        {"counted final nul dropped", {'H', 'E', 'L', 'L', 'O', '1', '2', '3', 0}, u"HELLO123"},
        {"only one final nul dropped", {'A', 0, 0}, std::u16string(u"A\0", 2)},
        {"empty", {}, u""},
        {"single nul", {0}, u""},
        {"four-byte utf8 becomes a surrogate pair", {0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},
        {"truncated utf8 sequence", {'a', 0xE2, 0x82}, u"a\u00e2\u0082"},
        {"overlong slash", {0xE0, 0x80, 0xAF}, u"\u00e0\u0080\u00af"},
        {"utf16 surrogate encoded in utf8", {0xED, 0xA0, 0x80}, u"\u00ed\u00a0\u0080"},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, u"\u00f4\u0090\u0080\u0080"},
        {"mixed valid and invalid falls back whole", {0xC3, 0xA9, 0xFF}, u"\u00c3\u00a9\u00ff"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JavaValueText(row.bytes), row.expected);
    }
}

}} // namespace
} // namespace Solvaren

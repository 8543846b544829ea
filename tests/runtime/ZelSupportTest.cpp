/*
 * Pins the results of the runtime's formatters, number parsers, and string and memory helpers.
 * Most tests hold a table of rows and run one loop over it, with SCOPED_TRACE naming the row that
 * fails. Format feeds the table of conversions through zelVsprintf, while the trace test reads its
 * output back from TraceRecorder, which it clears first. Several expected results differ from the
 * C library's, so the rows and not the C standard say what callers get.
 */
#include "runtime/ZelSupport.h"

#include "runtime/TraceRecorder.h"
#include "runtime/os/ZelOs.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::TraceRecorder;

// Runs zelVsprintf and returns the text. The formatter is given no buffer size, so a row's result
// must fit in 1024 bytes with its terminator. The buffer starts full of nonzero bytes, so the text
// ends where the formatter itself wrote a NUL.
std::string Format(const char* format, ...) {
    std::vector<char> buffer(1024, '\x7f');
    va_list args;
    va_start(args, format);
    const uint16_t length = zelVsprintf(buffer.data(), format, args);
    va_end(args);
    const std::string text(buffer.data());
    EXPECT_EQ(length, text.size()) << format;
    return text;
}

TEST(ZelSupport, FormatterConversions) {
    struct Row {
        const char* name;
        // Computed while the table is being built, before the loop names any row. A wrong length
        // is therefore reported by Format with the format string instead of the row's name.
        std::string actual;
        const char* expected;
    };
    void* pointer = reinterpret_cast<void*>(uintptr_t{0x1234abcd});
    // Some rows go against C habits. A null string prints the conversion letter, so "[%s]" gives
    // "[s]", and an unknown conversion also leaves its letter. %p prints 16 upper-case digits
    // unless a precision says otherwise. "%-05d" of 42 keeps the zero flag and pads on the right,
    // giving 42000.
    const Row rows[] = {
        {"module name", Format("zelx%.2u%.2u", 88u, 20u), "zelx8820"},
        {"module name with one-digit family", Format("zelx%.2u%.2u", 5u, 20u), "zelx0520"},
        {"left-justified", Format("%-6d", 42), "42    "},
        {"zero-padded negative", Format("%06d", -42), "-00042"},
        {"space-padded negative", Format("%6d", -42), "   -42"},
        {"precision and zero padding", Format("%08.3d", 7), "00000007"},
        {"alternate hex", Format("%#x", 255u), "0xff"},
        {"upper hex", Format("%X", 255u), "FF"},
        {"alternate upper hex", Format("%#X", 255u), "0XFF"},
        {"pointer", Format("%p", pointer), "000000001234ABCD"},
        {"alternate pointer", Format("%#p", pointer), "0p000000001234ABCD"},
        {"pointer with precision", Format("%.4p", reinterpret_cast<void*>(uintptr_t{0x12})), "0012"},
        {"cut string", Format("%.3s", "abcdef"), "abc"},
        {"cut and padded string", Format("%5.1s", "abc"), "    a"},
        {"padded string", Format("%5s|%-5s|", "ab", "ab"), "   ab|ab   |"},
        {"short S is a string", Format("%hS", "ab"), "ab"},
        {"plain S is the letter", Format("%S", "ab"), "S"},
        {"long s is the letter", Format("%ls", "ab"), "s"},
        {"character", Format("%c%hC", 'A', 'B'), "AB"},
        {"long c and plain C are letters", Format("%lc%C", 'A'), "cC"},
        {"percent", Format("100%%"), "100%"},
        {"null string", Format("[%s]", static_cast<const char*>(nullptr)), "[s]"},
        {"null short S", Format("[%hS]", static_cast<const char*>(nullptr)), "[S]"},
        {"unknown conversion", Format("%q%y"), "qy"},
        {"lone percent at the end", Format("abc%"), "abc"},
        {"most negative 64-bit", Format("%Id", INT64_MIN), "-9223372036854775808"},
        {"most negative 32-bit", Format("%d", INT_MIN), "-2147483648"},
        {"largest unsigned 64-bit", Format("%Iu", UINT64_MAX), "18446744073709551615"},
        {"64-bit hex", Format("%Ix", UINT64_MAX), "ffffffffffffffff"},
        {"32-bit unsigned", Format("%u", 4294967295u), "4294967295"},
        {"zero", Format("%d", 0), "0"},
        {"left-justified zero flag pads with zeros", Format("%-05d", 42), "42000"},
        {"loader message", Format("PELD:%s:peLoadLibrary:error %u", "zelx8820", 11u),
         "PELD:zelx8820:peLoadLibrary:error 11"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual, row.expected);
    }
}

// The length is handed back as a 16-bit number, as callers of the runtime expect.
TEST(ZelSupport, FormatterLengthIsSixteenBits) {
    // Room for 70000 characters and the terminator.
    std::vector<char> buffer(70001);
    // 70000 - 65536 = 4464 comes back, although the whole text is written. A caller cannot take
    // the returned length as the real one for texts of 65536 characters or more.
    EXPECT_EQ(zelSprintf(buffer.data(), "%70000d", 1), 70000 % 65536);
    EXPECT_EQ(std::string(buffer.data()).size(), 70000u);
}

TEST(ZelSupport, BoundedFormatterCutsAndTerminates) {
    struct Row {
        const char* name;
        size_t size;
        const char* format;
        const char* expected;
    };
    // The size includes the terminator, so 8 bytes hold seven characters and 1 byte holds an empty
    // string. The huge width and precision must be cut to the buffer as well: 15 blanks and five
    // zeros.
    const Row rows[] = {
        {"fits", 16, "%s", "abcdefghij"},
        {"cut", 8, "%s", "abcdefg"},
        {"one byte", 1, "%s", ""},
        {"huge width", 16, "%2147483647d", "               "},
        {"huge precision", 6, "%.999999999d", "00000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The extra bytes after the given size show whether the formatter writes beyond it.
        std::vector<char> buffer(row.size + 4, '#');
        // The character after the percent sign picks the argument, since a string must go with %s
        // and an int with %d. A new row with another type of argument needs its own branch.
        const size_t length = row.format[1] == 's' ? zelSnprintf(buffer.data(), row.size, row.format, "abcdefghij")
                                                   : zelSnprintf(buffer.data(), row.size, row.format, 1);
        EXPECT_EQ(std::string(buffer.data()), row.expected);
        // The result is the length of the cut text, unlike C's snprintf, which returns the length
        // the full text would have had.
        EXPECT_EQ(length, std::string(row.expected).size());
        EXPECT_EQ(buffer[row.size], '#'); // nothing past the given size
    }
    char untouched = '#';
    // With size 0 not even a terminator is written.
    EXPECT_EQ(zelSnprintf(&untouched, 0, "%s", "abc"), 0u);
    EXPECT_EQ(untouched, '#');
}

// A trace text longer than the trace buffer used to run past it on the heap; now it is cut.
TEST(ZelSupport, TracePrintfCutsALongText) {
    TraceRecorder::Clear();
    const std::string longText(10000, 'm');
    _ZelTracePrintf("%s", longText.c_str());
    const auto lines = TraceRecorder::Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Of the 10000 characters 2 + 4096 - 1 = 4097 remain, and they must be the beginning of the
    // text.
    EXPECT_EQ(lines[0].size(), 2u + 4096u - 1u);
    EXPECT_EQ(lines[0], longText.substr(0, lines[0].size()));

    TraceRecorder::Clear();
    _ZelTracePrintf("PELD:%s:peLoadLibrary:error %u", "zelx5420", 5u);
    EXPECT_EQ(TraceRecorder::Count("PELD:zelx5420:peLoadLibrary:error 5"), 1u);
}

TEST(ZelSupport, StrToL) {
    struct Row {
        const char* name;
        const char* text;
        int radix;
        int64_t value;
        ptrdiff_t end;
    };
    // The last column is how many characters were consumed, counted from the start of the text.
    // Radix 0 lets the prefix decide: "  -017" is octal, 8 + 7 = 15, and ends after two blanks,
    // the sign and three digits, at 6. A radix outside 2 to 36 consumes nothing, not even blanks.
    // The largest unsigned value shows as -1 in the signed result; one more makes the last digit
    // overflow, so parsing stops at 19 characters.
    const Row rows[] = {
        {"hex prefix", "0x1F", 0, 31, 4},
        {"octal prefix, blanks and sign", "  -017", 0, -15, 6},
        {"letter digit", "z", 36, 35, 1},
        {"radix 37", "123", 37, 0, 0},
        {"radix 1", "123", 1, 0, 0},
        {"bad radix leaves end at the start", "  12", 37, 0, 0},
        {"decimal without prefix", "123", 0, 123, 3},
        {"a lone zero", "0", 0, 0, 1},
        {"prefix without digits", "0x", 0, 0, 2},
        {"plus sign", "+ff", 16, 255, 3},
        {"binary", "1010", 2, 10, 4},
        {"stops at a foreign digit", "12a", 10, 12, 2},
        {"empty", "", 10, 0, 0},
        {"largest unsigned", "18446744073709551615", 10, -1, 20},
        {"stops before the overflowing digit", "18446744073709551616", 10, 1844674407370955161, 19},
        {"hex overflow", "ffffffffffffffffff", 16, -1, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        char* end = nullptr;
        EXPECT_EQ(zelStrToL(row.text, &end, row.radix), row.value);
        EXPECT_EQ(end - row.text, row.end);
        // The end pointer is optional, and leaving it out must not change the value.
        EXPECT_EQ(zelStrToL(row.text, nullptr, row.radix), row.value);
    }
}

// The digit that would overflow is not taken, so that no input reaches undefined arithmetic.
TEST(ZelSupport, Atol) {
    struct Row {
        const char* name;
        const char* text;
        int64_t value;
    };
    // Adding the final 8 to 9223372036854775808 would pass INT64_MAX, so it is dropped and
    // 922337203685477580 remains. With a minus sign the limit is one higher and the same digits
    // are all taken. Blanks are skipped but a tab is not, so "\t5" yields no digits and 0.
    const Row rows[] = {
        {"blanks", "   123", 123},
        {"sign and trailing text", " -42x", -42},
        {"plus", "+7", 7},
        {"tab is not a blank", "\t5", 0},
        {"largest", "9223372036854775807", INT64_MAX},
        {"one above the largest", "9223372036854775808", 922337203685477580},
        {"most negative", "-9223372036854775808", INT64_MIN},
        {"one below the most negative", "-9223372036854775809", -922337203685477580},
        {"far too long", "99999999999999999999999", 999999999999999999},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zelAtol(row.text), row.value);
    }
}

TEST(ZelSupport, Ultoa) {
    struct Row {
        uint64_t value;
        int radix;
        const char* expected;
    };
    // Letter digits come out in upper case. Radix 1 and 37 lie outside the usual 2 to 36 and must
    // still produce text, here the digit 5.
    const Row rows[] = {
        {0, 10, "0"},
        {255, 16, "FF"},
        {35, 36, "Z"},
        {5, 2, "101"},
        {5, 1, "5"},
        {5, 37, "5"},
        {UINT64_MAX, 10, "18446744073709551615"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        // The longest result, a 64-bit number in radix 2, needs 64 digits and a terminator.
        char out[72];
        EXPECT_STREQ(zelUltoa(row.value, out, row.radix), row.expected);
    }
}

TEST(ZelSupport, ErrnoText) {
    struct Row {
        int code;
        const char* expected;
    };
    // The sign does not matter, and codes from 1 to 255 get a number. INT_MIN is listed because
    // its negation does not fit in an int.
    const Row rows[] = {
        {-12, "ERRNO: 12"},     {12, "ERRNO: 12"},          {1, "ERRNO: 1"},
        {-255, "ERRNO: 255"},   {0, "UNKNOWN ERROR"},       {256, "UNKNOWN ERROR"},
        {300, "UNKNOWN ERROR"}, {INT_MIN, "UNKNOWN ERROR"}, {INT_MAX, "UNKNOWN ERROR"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_STREQ(zelErrnoText(row.code), row.expected);
    }
    // The first text is read after two more calls, so the returned pointers must not share one
    // buffer that the next call overwrites.
    const char* first = zelErrnoText(-12);
    zelErrnoText(200);
    zelErrnoText(300);
    EXPECT_STREQ(first, "ERRNO: 12");
}

TEST(ZelSupport, StringFunctions) {
    char buffer[16];

    // Filled with X so that bytes the copy did not touch can be recognized.
    std::memset(buffer, 'X', sizeof buffer);
    zelStrNCpy(buffer, "abc", 3);
    EXPECT_EQ(std::string(buffer, 4), "abcX") << "unterminated when src has n bytes";
    std::memset(buffer, 'X', sizeof buffer);
    zelStrNCpy(buffer, "ab", 5);
    EXPECT_EQ(std::string(buffer, 5), std::string("ab\0XX", 5)) << "stops after the NUL, no padding";

    zelStrCpy(buffer, "ab");
    zelStrCat(buffer, "cd");
    EXPECT_STREQ(buffer, "abcd");
    // The limit of 8 is more than the three characters of the source, so the append ends at the
    // source's NUL.
    zelStrNCat(buffer, "efg", 8);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(zelStrLen(buffer), 7u);

    const char* text = "hello";
    EXPECT_EQ(zelStrChr(text, 'l'), text + 2);
    EXPECT_EQ(zelStrChr(text, 'z'), nullptr);
    // Searching for the terminator gives null, where C's strchr would return a pointer to it.
    EXPECT_EQ(zelStrChr(text, 0), nullptr);
    EXPECT_EQ(zelStrRChr(text, 'l'), text + 3);
    EXPECT_EQ(zelStrRChr(text, 'z'), nullptr);
    // The earliest match in the text wins, whatever the order of the set: l at index 2 comes
    // before o.
    EXPECT_EQ(zelStrPBrk(text, "xol"), text + 2);
    EXPECT_EQ(zelStrPBrk(text, "xyz"), nullptr);
    EXPECT_EQ(zelStrSpn(text, "leh"), 4u);

    EXPECT_EQ(zelStrCmp("abc", "abc"), 0);
    // As signed characters 0x80 is -128, and -128 - 1 = -129; as unsigned bytes in the next check
    // 128 - 1 = 127. The sign of the result differs between the two functions.
    EXPECT_EQ(zelStrCmp("a\x80", "a\x01"), -129) << "signed characters";
    EXPECT_EQ(zelMemCmp("a\x80", "a\x01", 2), 127) << "unsigned bytes";
    EXPECT_EQ(zelMemCmp("a", "b", 0), 0);
    EXPECT_EQ(zelStrICmp("HeLLo", "hello"), 0);
    EXPECT_EQ(zelStrICmp("ABC", "abd"), -1);

    // Case conversion covers the ASCII letters here and leaves the byte 0xe4 as it is.
    zelStrCpy(buffer, "aZ\xe4!");
    EXPECT_STREQ(zelStrUpr(buffer), "AZ\xe4!");
    EXPECT_STREQ(zelStrLwr(buffer), "az\xe4!");
    EXPECT_EQ(zelToUpper(0xe4), 0xe4);
    EXPECT_EQ(zelToLower('Q'), 'q');

    zelStrCpy(buffer, "abcdef");
    // Source and target share two bytes. A plain forward copy byte by byte would read what it had
    // just written and give "ababab".
    zelMemCpy(buffer + 2, buffer, 4);
    EXPECT_STREQ(buffer, "ababcd") << "overlap allowed";
    zelMemSet(buffer, 'z', 3);
    EXPECT_STREQ(buffer, "zzzbcd");

    EXPECT_EQ(zelLabs(-5), 5);
    // INT64_MIN has no positive counterpart in 64 bits, so it comes back unchanged and the result
    // can be negative.
    EXPECT_EQ(zelLabs(INT64_MIN), INT64_MIN);
}

}} // namespace

/*
 * Formats text, handles byte strings and memory, and converts numbers, all without a locale. The
 * formatting entry points end up in Format, which walks the format string once, collects the
 * options of each conversion in a Conversion and hands digits or text to Emit for padding; Emit
 * writes through a Sink that drops what exceeds its limit. Bounded and unbounded entry points
 * differ in the limit they give the Sink and in the type of the returned length. Error texts come
 * from a table built at compile time, while the out-of-memory count and the trace output belong to
 * the OS layer.
 */
#include "runtime/ZelSupport.h"

#include "runtime/os/ZelOs.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

uint64_t zelOutOfMemoryCount() noexcept {
    return zelosOutOfMemoryCount();
}

void zelNoteOutOfMemory() noexcept {
    zelosNoteOutOfMemory();
}

namespace {

// Room the trace formatter adds to the format's own length.
constexpr size_t kTraceExtra = 4096;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where the formatter's output goes: at most m_limit bytes are kept, the rest is cut.
class Sink {
public:
    // The limit does not count the terminator: out must have room for limit + 1 bytes.
    Sink(char* out, size_t limit) : m_out(out), m_limit(limit) {}

    bool Full() const { return m_length >= m_limit; }
    void Put(char c) {
        if (!Full()) {
            m_out[m_length++] = c;
        }
    }
    void Put(const char* text, size_t length) {
        for (size_t i = 0; i < length && !Full(); ++i) {
            Put(text[i]);
        }
    }
    // A width from the format can reach INT_MAX, so the loop ends as soon as the sink is full
    // instead of counting on.
    void Fill(char c, size_t count) {
        for (size_t i = 0; i < count && !Full(); ++i) {
            Put(c);
        }
    }
    // Call this last, since nothing is terminated before it. m_length cannot pass m_limit, so the
    // terminator lands at index m_limit at the latest.
    size_t Finish() {
        m_out[m_length] = '\0';
        return m_length;
    }

private:
    char* m_out;
    size_t m_limit;
    size_t m_length = 0;
};

// Options of one conversion, built afresh for each '%' so that nothing carries over. Width 0 just
// pads nothing, but precision 0 is a real value that cuts a text to nothing, hence the separate
// -1.
struct Conversion {
    bool left = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1; // -1: not given
    char length = 0;    // 'l', 'h', 'I' or 0
};

// Saturates instead of overflowing: 214748364 followed by '7' gives INT_MAX exactly, followed by
// '8' it is clamped to INT_MAX, and further digits leave it there.
int AppendDigit(int value, char digit) {
    const int d = digit - '0';
    return value > (INT_MAX - d) / 10 ? INT_MAX : value * 10 + d;
}

// Padding rules shared by numbers and texts: a number's precision adds leading zeros, a text's cuts it.
void Emit(Sink& sink, const Conversion& conv, const char* prefix, const char* text, size_t length, bool number) {
    const size_t precision = conv.precision < 0 ? 0 : static_cast<size_t>(conv.precision);
    size_t zeros = 0;
    if (number) {
        // 42 with "%8.5d" gets 3 zeros here; total is then 5 and pad 3, which gives three blanks
        // and "00042".
        zeros = precision > length ? precision - length : 0;
    } else if (conv.precision >= 0 && precision < length) {
        length = precision;
    }
    const size_t prefixLength = std::strlen(prefix);
    const size_t total = prefixLength + (length > precision ? length : precision);
    const size_t width = static_cast<size_t>(conv.width);
    const size_t pad = width > total ? width - total : 0;
    if (!conv.left) {
        // Blanks go before the prefix, zeros after it, so that the sign stays in front: -42
        // becomes "   -42" with "%6d" and "-00042" with "%06d".
        if (!conv.zero) {
            sink.Fill(' ', pad);
        }
        sink.Put(prefix, prefixLength);
        if (conv.zero) {
            sink.Fill('0', pad);
        }
    } else {
        sink.Put(prefix, prefixLength);
    }
    sink.Fill('0', zeros);
    sink.Put(text, length);
    if (conv.left) {
        sink.Fill(conv.zero ? '0' : ' ', pad);
    }
}

void EmitNumber(Sink& sink, const Conversion& conv, const char* prefix, uint64_t value, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buffer[64];
    size_t length = 0;
    // Digits are stored from the end of the buffer backwards, so no reversal is needed. The body
    // runs at least once, so 0 yields "0" even with precision 0. Bases 10 and 16 need at most 20
    // of the 64 bytes.
    do {
        buffer[sizeof buffer - 1 - length++] = digits[value % base];
        value /= base;
    } while (value != 0);
    Emit(sink, conv, prefix, buffer + sizeof buffer - length, length, true);
}

void EmitText(Sink& sink, const Conversion& conv, const char* text) {
    Emit(sink, conv, "", text, std::strlen(text), false);
}

// Takes arguments from args strictly in the order of the conversions, and stops early once the
// sink is full, leaving the remaining arguments unread.
void Format(Sink& sink, const char* format, va_list args) {
    const char* p = format;
    while (*p != '\0' && !sink.Full()) {
        if (*p != '%') {
            sink.Put(*p++);
            continue;
        }
        ++p;
        Conversion conv;
        // '-' and '#' may come in any order, but '0' has to follow them: in "%0-5d" the '-' is no
        // longer a flag and is printed as an unknown letter.
        for (;; ++p) {
            if (*p == '-') {
                conv.left = true;
            } else if (*p == '#') {
                conv.alternate = true;
            } else {
                break;
            }
        }
        if (*p == '0') {
            conv.zero = true;
            ++p;
        }
        while (IsDigit(*p)) {
            conv.width = AppendDigit(conv.width, *p++);
        }
        if (*p == '.') {
            ++p;
            // A '.' without digits means precision 0, not "not given".
            conv.precision = 0;
            while (IsDigit(*p)) {
                conv.precision = AppendDigit(conv.precision, *p++);
            }
        }
        if (*p == 'l' || *p == 'h' || *p == 'I') {
            conv.length = *p++;
        }
        const char letter = *p;
        // The format ended inside a conversion. Leaving here keeps p from stepping past the
        // terminator, and the unfinished conversion prints nothing.
        if (letter == '\0') {
            break;
        }
        ++p;
        // Only 'I' makes an integer conversion read 64 bits; with 'l' or 'h' it still reads an
        // int. The caller's argument must have that size, as va_arg cannot check it.
        const bool wide = conv.length == 'I';
        switch (letter) {
        case 'd':
        case 'i': {
            const int64_t value = wide ? va_arg(args, int64_t) : va_arg(args, int);
            // The magnitude is formed unsigned, so that the most negative value has one too.
            const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            EmitNumber(sink, conv, value < 0 ? "-" : "", magnitude, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            const uint64_t value = wide ? va_arg(args, uint64_t) : va_arg(args, unsigned);
            // The prefix does not depend on the value: 255 with "%#x" gives "0xff", and 0 gives
            // "0x0".
            const char* prefix = !conv.alternate || letter == 'u' ? "" : letter == 'x' ? "0x" : "0X";
            EmitNumber(sink, conv, prefix, value, letter == 'u' ? 10 : 16, letter == 'X');
            break;
        }
        case 'p': {
            const auto value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            // Without a precision, pointers are filled up to 16 upper-case digits, so 0x1A2B
            // prints as 0000000000001A2B.
            if (conv.precision < 0) {
                conv.precision = 16;
            }
            EmitNumber(sink, conv, conv.alternate ? "0p" : "", value, 16, true);
            break;
        }
        case 'c':
        case 'C':
            if ((letter == 'c' && conv.length != 'l') || (letter == 'C' && conv.length == 'h')) {
                const char text[2] = {static_cast<char>(va_arg(args, int)), '\0'};
                // The length is given as 1 rather than measured, so a zero character is written as
                // well.
                Emit(sink, conv, "", text, 1, false);
            } else {
                sink.Put(letter);
            }
            break;
        case 's':
        case 'S':
            if ((letter == 's' && conv.length != 'l') || (letter == 'S' && conv.length == 'h')) {
                const char* text = va_arg(args, const char*);
                // A null text prints the bare letter without padding. Its argument has been taken
                // already, so the conversions after it still get their own.
                if (text == nullptr) {
                    sink.Put(letter);
                } else {
                    EmitText(sink, conv, text);
                }
            } else {
                sink.Put(letter);
            }
            break;
        default:
            // An unknown letter is printed without its '%' and takes no argument; this is also how
            // "%%" yields a single '%'.
            sink.Put(letter);
            break;
        }
    }
}

// "ERRNO: 1" .. "ERRNO: 255", built at compile time so that no call ever writes a shared buffer.
struct ErrnoTexts {
    // The longest text, "ERRNO: 255", needs 10 bytes and a terminator, so 12 is enough for each
    // row.
    char text[255][12];
};

constexpr ErrnoTexts MakeErrnoTexts() {
    ErrnoTexts texts{};
    for (int code = 1; code <= 255; ++code) {
        char* out = texts.text[code - 1];
        const char prefix[] = "ERRNO: ";
        size_t n = 0;
        for (; prefix[n] != '\0'; ++n) {
            out[n] = prefix[n];
        }
        // Leading digits appear only when the code has them: 7 gives "7", 42 gives "42". For 105
        // the tens digit is 105 / 10 % 10 = 0, and it is still written because the code is at
        // least 10.
        if (code >= 100) {
            out[n++] = static_cast<char>('0' + code / 100);
        }
        if (code >= 10) {
            out[n++] = static_cast<char>('0' + code / 10 % 10);
        }
        out[n++] = static_cast<char>('0' + code % 10);
        out[n] = '\0';
    }
    return texts;
}

constexpr ErrnoTexts kErrnoTexts = MakeErrnoTexts();

// 99 is above every accepted radix (at most 36), so one comparison with the radix ends a parse at
// a foreign character, the terminator included.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const int upper = zelToUpper(static_cast<unsigned char>(c));
    return upper >= 'A' && upper <= 'Z' ? upper - 'A' + 10 : 99;
}

} // namespace

void _ZelTracePrintf(const char* format, ...) noexcept {
    if (format == nullptr) {
        return;
    }
    // Cut at the size the trace buffer always had: callers hand in module names and other texts of any length.
    const size_t size = std::strlen(format) + kTraceExtra;
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    // Without the buffer nothing can be formatted, so the failure is counted and a fixed text goes
    // out instead.
    if (!buffer) {
        zelNoteOutOfMemory();
        zelosTraceOutput("internal error:_ZelTracePrintf:memory allocation error");
        return;
    }
    va_list args;
    va_start(args, format);
    zelVsnprintf(buffer.get(), size, format, args);
    va_end(args);
    zelosTraceOutput(buffer.get());
}

void KestovaTrace(const char* text) noexcept {
    zelosTraceOutput(text);
}

uint16_t zelVsprintf(char* out, const char* format, va_list args) noexcept {
    // The limit is out of practical reach; it stays one below SIZE_MAX so that the terminator
    // still has an index.
    Sink sink(out, SIZE_MAX - 1);
    Format(sink, format, args);
    // Only the low 16 bits of the length are returned: a text of 65541 bytes reports 5.
    return static_cast<uint16_t>(sink.Finish());
}

uint16_t zelSprintf(char* out, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const uint16_t length = zelVsprintf(out, format, args);
    va_end(args);
    return length;
}

size_t zelVsnprintf(char* out, size_t size, const char* format, va_list args) noexcept {
    // Must come before size - 1, which would wrap to SIZE_MAX and lift the bound.
    if (size == 0) {
        return 0;
    }
    Sink sink(out, size - 1);
    Format(sink, format, args);
    // This is the length kept, not the length the whole text would have had as with C's vsnprintf.
    // A result of size - 1 can therefore mean that the text was cut.
    return sink.Finish();
}

size_t zelSnprintf(char* out, size_t size, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const size_t length = zelVsnprintf(out, size, format, args);
    va_end(args);
    return length;
}

size_t zelStrLen(const char* s) noexcept {
    size_t n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}

// Copies forwards, terminator included; dst must have room for zelStrLen(src) + 1 bytes.
char* zelStrCpy(char* dst, const char* src) noexcept {
    size_t i = 0;
    do {
        dst[i] = src[i];
    } while (src[i++] != '\0');
    return dst;
}

char* zelStrCat(char* dst, const char* src) noexcept {
    zelStrCpy(dst + zelStrLen(dst), src);
    return dst;
}

// Stops after copying the terminator and, unlike strncpy, does not zero the rest of dst.
char* zelStrNCpy(char* dst, const char* src, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (src[i] == '\0') {
            break;
        }
    }
    return dst;
}

// n limits the bytes taken from src, not the size of dst.
char* zelStrNCat(char* dst, const char* src, size_t n) noexcept {
    zelStrNCpy(dst + zelStrLen(dst), src, n);
    return dst;
}

int zelStrCmp(const char* a, const char* b) noexcept {
    size_t i = 0;
    while (a[i] != '\0' && a[i] == b[i]) {
        ++i;
    }
    // Bytes compare as signed, so those from 0x80 up sort before ASCII; zelMemCmp orders them the
    // other way.
    return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
}

int zelStrICmp(const char* a, const char* b) noexcept {
    for (size_t i = 0;; ++i) {
        const auto ca = static_cast<signed char>(zelToLower(static_cast<unsigned char>(a[i])));
        const auto cb = static_cast<signed char>(zelToLower(static_cast<unsigned char>(b[i])));
        // When both bytes are equal, testing one of them for the terminator is enough to end both
        // strings.
        if (ca != cb || ca == '\0') {
            return ca - cb;
        }
    }
}

char* zelStrChr(const char* s, int ch) noexcept {
    const auto c = static_cast<char>(ch);
    if (c == '\0') {
        return nullptr;
    }
    for (; *s != '\0'; ++s) {
        if (*s == c) {
            return const_cast<char*>(s);
        }
    }
    return nullptr;
}

// The loop does not look at the terminator, so ch 0 gives null here too.
char* zelStrRChr(const char* s, int ch) noexcept {
    const auto c = static_cast<char>(ch);
    const char* found = nullptr;
    for (; *s != '\0'; ++s) {
        if (*s == c) {
            found = s;
        }
    }
    return const_cast<char*>(found);
}

char* zelStrPBrk(const char* s, const char* set) noexcept {
    for (; *s != '\0'; ++s) {
        if (zelStrChr(set, static_cast<unsigned char>(*s)) != nullptr) {
            return const_cast<char*>(s);
        }
    }
    return nullptr;
}

size_t zelStrSpn(const char* s, const char* set) noexcept {
    size_t n = 0;
    while (s[n] != '\0' && zelStrChr(set, static_cast<unsigned char>(s[n])) != nullptr) {
        ++n;
    }
    return n;
}

char* zelStrUpr(char* s) noexcept {
    for (char* p = s; *p != '\0'; ++p) {
        *p = static_cast<char>(zelToUpper(static_cast<unsigned char>(*p)));
    }
    return s;
}

char* zelStrLwr(char* s) noexcept {
    for (char* p = s; *p != '\0'; ++p) {
        *p = static_cast<char>(zelToLower(static_cast<unsigned char>(*p)));
    }
    return s;
}

int zelToUpper(int ch) noexcept {
    return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch;
}

int zelToLower(int ch) noexcept {
    return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch;
}

void* zelMemCpy(void* dst, const void* src, size_t n) noexcept {
    return zelMemMove(dst, src, n);
}

void* zelMemMove(void* dst, const void* src, size_t n) noexcept {
    // With n == 0 the pointers are not passed on, so they may be null; memmove does not permit
    // that even for no bytes.
    if (n != 0) {
        std::memmove(dst, src, n);
    }
    return dst;
}

void* zelMemSet(void* dst, int byte, size_t n) noexcept {
    if (n != 0) {
        std::memset(dst, byte, n);
    }
    return dst;
}

int zelMemCmp(const void* a, const void* b, size_t n) noexcept {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (pa[i] != pb[i]) {
            return pa[i] - pb[i];
        }
    }
    return 0;
}

int64_t zelLabs(int64_t v) noexcept {
    // Negating as unsigned avoids the signed overflow that -INT64_MIN would be.
    return v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
}

int64_t zelAtol(const char* s) noexcept {
    // Only spaces are skipped here, while zelStrToL also skips tabs.
    while (*s == ' ') {
        ++s;
    }
    bool negative = false;
    if (*s == '-' || *s == '+') {
        negative = *s++ == '-';
    }
    // The magnitude may reach 2^63 only for a negative number; the digit that would pass it is not taken.
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    for (; IsDigit(*s); ++s) {
        const auto digit = static_cast<uint64_t>(*s - '0');
        // Tests before multiplying. With the positive limit 9223372036854775807, a magnitude of
        // 922337203685477580 still takes a 7, but an 8 ends the parse and the shorter number is
        // returned.
        if (magnitude > (limit - digit) / 10) {
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

int64_t zelStrToL(const char* s, char** end, int radix) noexcept {
    // Set first, so that an unusable radix returns 0 with *end at the start of the text.
    if (end != nullptr) {
        *end = const_cast<char*>(s);
    }
    const char* p = s;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p++ == '-';
    }
    // Prefixes are recognised only for radix 0. With radix 16, "0x1F" stops at the 'x' and gives
    // 0.
    if (radix == 0) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            radix = 16;
            p += 2;
        } else if (p[0] == '0') {
            radix = 8;
            ++p;
        } else {
            radix = 10; // no prefix: decimal, as every strtol does
        }
    }
    if (radix < 2 || radix > 36) {
        return 0;
    }
    const auto base = static_cast<uint64_t>(radix);
    uint64_t value = 0;
    for (;; ++p) {
        const int digit = DigitValue(*p);
        if (digit >= radix) {
            break;
        }
        const auto d = static_cast<uint64_t>(digit);
        if (value > (UINT64_MAX - d) / base) {
            break;
        }
        value = value * base + d;
    }
    if (end != nullptr) {
        *end = const_cast<char*>(p);
    }
    // The full unsigned range is accepted and then reinterpreted, so sixteen hex F digits give -1.
    return static_cast<int64_t>(negative ? 0 - value : value);
}

// out must hold the longest result and its terminator: 65 bytes for radix 2, 21 for radix 10. A
// radix outside 2..36 is treated as 10.
char* zelUltoa(uint64_t value, char* out, int radix) noexcept {
    if (radix < 2 || radix > 36) {
        radix = 10;
    }
    const auto base = static_cast<uint64_t>(radix);
    size_t n = 0;
    do {
        out[n++] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value % base];
        value /= base;
    } while (value != 0);
    out[n] = '\0';
    // The digits came out lowest first: 26 in radix 16 was stored as "A1" and is turned into "1A"
    // here.
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        const char c = out[i];
        out[i] = out[j];
        out[j] = c;
    }
    return out;
}

const char* zelErrnoText(int code) noexcept {
    // Widened before negating, so that INT_MIN has a magnitude as well.
    const int64_t magnitude = code < 0 ? -static_cast<int64_t>(code) : code;
    if (magnitude < 1 || magnitude > 255) {
        return "UNKNOWN ERROR";
    }
    return kErrnoTexts.text[magnitude - 1];
}

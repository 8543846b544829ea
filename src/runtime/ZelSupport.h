#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <new>

// The runtime's own formatter, string, memory and number functions: fixed, locale-free behaviour so that
// the Linux and Windows builds format and parse alike. Strings are bytes; letters are ASCII only.

// Allocation failures the runtime has met on the calling thread (the OS layer keeps the count with the thread). A
// request that fails while its thread's count moves ran out of memory, whatever status its failure left: the engine
// reports it as such. Another thread's failure does not move it.
uint64_t zelOutOfMemoryCount() noexcept;
void zelNoteOutOfMemory() noexcept;

// new (std::nothrow) T{args...} that counts a failure.
template <class T, class... Args> T* zelNewNothrow(Args&&... args) noexcept {
    T* object = new (std::nothrow) T{static_cast<Args&&>(args)...};
    if (object == nullptr) {
        zelNoteOutOfMemory();
    }
    return object;
}

// Formats and passes the text to the trace output. The text is cut to strlen(format) + 4095 bytes.
void _ZelTracePrintf(const char* format, ...) noexcept;

// Runtime entry of the import library: passes the text to the trace output.
void KestovaTrace(const char* text) noexcept;

// Unbounded: the caller's buffer must hold the result. Returns the output length as a 16-bit number.
uint16_t zelVsprintf(char* out, const char* format, va_list args) noexcept;
uint16_t zelSprintf(char* out, const char* format, ...) noexcept;

// The same conversions into a buffer of size bytes: the text is cut to size - 1 bytes and terminated
// (nothing is written when size is 0). Returns the length written.
size_t zelVsnprintf(char* out, size_t size, const char* format, va_list args) noexcept;
size_t zelSnprintf(char* out, size_t size, const char* format, ...) noexcept;

size_t zelStrLen(const char* s) noexcept;
char* zelStrCpy(char* dst, const char* src) noexcept;
char* zelStrCat(char* dst, const char* src) noexcept;
char* zelStrNCpy(char* dst, const char* src, size_t n) noexcept; // unterminated when src has n or more bytes
char* zelStrNCat(char* dst, const char* src, size_t n) noexcept;
int zelStrCmp(const char* a, const char* b) noexcept;
int zelStrICmp(const char* a, const char* b) noexcept;
char* zelStrChr(const char* s, int ch) noexcept; // null for ch 0
char* zelStrRChr(const char* s, int ch) noexcept;
char* zelStrPBrk(const char* s, const char* set) noexcept;
size_t zelStrSpn(const char* s, const char* set) noexcept;
char* zelStrUpr(char* s) noexcept;
char* zelStrLwr(char* s) noexcept;
int zelToUpper(int ch) noexcept;
int zelToLower(int ch) noexcept;
void* zelMemCpy(void* dst, const void* src, size_t n) noexcept; // overlap allowed
void* zelMemMove(void* dst, const void* src, size_t n) noexcept;
void* zelMemSet(void* dst, int byte, size_t n) noexcept;
int zelMemCmp(const void* a, const void* b, size_t n) noexcept;
int64_t zelLabs(int64_t v) noexcept; // INT64_MIN stays INT64_MIN

// Decimal after blanks and one sign; stops before a digit that would overflow.
int64_t zelAtol(const char* s) noexcept;
// Radix 2..36, or 0 for a C-style prefix; stops before a digit that would overflow 64 bits.
int64_t zelStrToL(const char* s, char** end, int radix) noexcept;
char* zelUltoa(uint64_t value, char* out, int radix) noexcept;
// "ERRNO: n" for |code| from 1 to 255, else "UNKNOWN ERROR". The texts are constant.
const char* zelErrnoText(int code) noexcept;

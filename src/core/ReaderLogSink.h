#pragma once

// Optional log interface a caller of the reading API may supply; the library has no implementation.
// Level 0 marks errors, level 2 trace lines. The engine never calls the first two and the fifth slot.
class ReaderLogSink {
public:
    virtual ~ReaderLogSink() = default;
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void WriteW(const wchar_t* text, int level) = 0;
    virtual void Write(const char* text, int level) = 0;
    virtual void Reserved3() {}
    virtual bool IsTraceEnabled() = 0;
};

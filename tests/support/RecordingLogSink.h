#pragma once

#include "core/ReaderLogSink.h"

#include <mutex>
#include <string>
#include <vector>

namespace Solvaren::Test {

// Records every line the engine writes, wide or narrow, with its level. Thread-safe.
class RecordingLogSink : public ReaderLogSink {
public:
    struct Line {
        std::string text; // wide lines narrowed (non-ASCII as '?')
        int level;
        bool wide;
    };

    explicit RecordingLogSink(bool traceEnabled = false) : m_traceEnabled(traceEnabled) {}

    void WriteW(const wchar_t* text, int level) override;
    void Write(const char* text, int level) override;
    bool IsTraceEnabled() override { return m_traceEnabled; }

    void SetTraceEnabled(bool on) { m_traceEnabled = on; }
    std::vector<Line> Lines() const;
    bool Contains(const std::string& fragment) const;

private:
    bool m_traceEnabled;
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

} // namespace Solvaren::Test

/*
 * Keeps log lines in arrival order under one mutex shared by writers and readers; Lines returns a
 * copy, so callers can walk it while logging goes on.
 */
#include "support/RecordingLogSink.h"

namespace Solvaren::Test {

void RecordingLogSink::WriteW(const wchar_t* text, int level) {
    std::string narrow;
    // A null text is recorded as an empty line, as in Write.
    for (const wchar_t* p = text; p && *p; ++p) {
        // The test against 0 matters where wchar_t is signed.
        narrow.push_back(*p >= 0 && *p < 0x80 ? static_cast<char>(*p) : '?');
    }
    std::lock_guard lock(m_mutex);
    m_lines.push_back({std::move(narrow), level, true});
}

void RecordingLogSink::Write(const char* text, int level) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back({text ? text : "", level, false});
}

std::vector<RecordingLogSink::Line> RecordingLogSink::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool RecordingLogSink::Contains(const std::string& fragment) const {
    std::lock_guard lock(m_mutex);
    for (const auto& line : m_lines) {
        if (line.text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace Solvaren::Test

/*
 * Gives the 4-state postal symbologies their shared defaults. The hinted entry point runs the
 * symbology's own DecodeWidthString on one string and, if that gives 0, on the other. SetText puts
 * the decoded text into the fixed text buffer, and the pattern lookups report no match.
 */
#include "symbologies/PostalBarcode.h"

#include <algorithm>

namespace Solvaren {

int PostalBarcode::DecodeWidthStringWithHints(char* first, char* second) {
    const int result = DecodeWidthString(first);
    if (result != 0 || second == nullptr) {
        return result;
    }
    return DecodeWidthString(second);
}

int PostalBarcode::GetStateCount() const {
    return 4;
}

double PostalBarcode::GetShortBarRatio() const {
    return 1.0 / 3.0;
}

int PostalBarcode::LookupStatePattern(const char* /*states*/, std::span<const int16_t> /*tree*/, int /*count*/,
                                      int16_t* value) const {
    if (value != nullptr) {
        *value = -1;
    }
    return 0;
}

int PostalBarcode::LookupStatePatternTolerant(char* /*states*/, std::span<const int16_t> /*tree*/, int /*count*/,
                                              char* /*hints*/, int16_t* value) const {
    if (value != nullptr) {
        *value = -1;
    }
    return 0;
}

void PostalBarcode::SetText(std::string_view text) {
    // One place is kept for the terminator, so a text of 1200 bytes is cut to 999.
    const size_t length = std::min(text.size(), m_text.size() - 1);
    std::copy_n(text.begin(), length, m_text.begin());
    m_text[length] = '\0';
    NoteTextWritten(length);
}

} // namespace Solvaren

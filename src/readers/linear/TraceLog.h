#pragma once

#include "core/ReaderLogSink.h"

#include <cstdio>

// Writes one trace line (level 2) of the linear reader's measuring steps; nothing without a sink or with
// tracing off.
template <class... Args> void LinearTrace(ReaderLogSink* sink, const char* format, Args... args) {
    if (sink == nullptr || !sink->IsTraceEnabled()) {
        return;
    }
    if constexpr (sizeof...(Args) == 0) {
        sink->Write(format, 2);
    } else {
        char line[160];
        std::snprintf(line, sizeof line, format, args...);
        sink->Write(line, 2);
    }
}

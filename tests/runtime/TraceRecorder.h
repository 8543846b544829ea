#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Solvaren::Test {

// Every text the runtime hands to its trace output in this test executable, which links its own
// zelosTraceOutput in place of the library's silent one. Thread-safe.
class TraceRecorder {
public:
    static void Clear();
    static std::vector<std::string> Lines();
    static size_t Count(std::string_view line);
    // Drops the last recorded copy of the line, if any.
    static void Forget(std::string_view line);
};

} // namespace Solvaren::Test

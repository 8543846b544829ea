#include "runtime/TraceRecorder.h"

#include "runtime/os/ZelOs.h"

#include <algorithm>
#include <mutex>

namespace Solvaren::Test {
namespace {

struct Recorded {
    std::mutex mutex;
    std::vector<std::string> lines;
};

Recorded& Store() {
    static Recorded recorded;
    return recorded;
}

} // namespace

void TraceRecorder::Clear() {
    const std::lock_guard lock(Store().mutex);
    Store().lines.clear();
}

std::vector<std::string> TraceRecorder::Lines() {
    const std::lock_guard lock(Store().mutex);
    return Store().lines;
}

size_t TraceRecorder::Count(std::string_view line) {
    const std::lock_guard lock(Store().mutex);
    return static_cast<size_t>(std::count(Store().lines.begin(), Store().lines.end(), line));
}

void TraceRecorder::Forget(std::string_view line) {
    const std::lock_guard lock(Store().mutex);
    const auto last = std::find(Store().lines.rbegin(), Store().lines.rend(), line);
    if (last != Store().lines.rend()) {
        Store().lines.erase(std::next(last).base());
    }
}

} // namespace Solvaren::Test

// The native side of every trace entry. Besides recording, it changes each register that System V code
// may change but a Windows caller expects to survive (rdi, rsi, xmm6-xmm15), and the System V callee-saved
// ones too, so that the bridge tests see an inward entry survive a hostile native side.
void zelosTraceOutput(const char* text) noexcept {
    try {
        const std::lock_guard lock(Solvaren::Test::Store().mutex);
        Solvaren::Test::Store().lines.emplace_back(text != nullptr ? text : "");
    } catch (...) {
    }
    asm volatile("xor %%ebx, %%ebx\n\t"
                 "mov $-1, %%rdi\n\t"
                 "mov $-1, %%rsi\n\t"
                 "xor %%r12d, %%r12d\n\t"
                 "xor %%r13d, %%r13d\n\t"
                 "xor %%r14d, %%r14d\n\t"
                 "xor %%r15d, %%r15d\n\t"
                 "pcmpeqd %%xmm6, %%xmm6\n\t"
                 "pcmpeqd %%xmm7, %%xmm7\n\t"
                 "pcmpeqd %%xmm8, %%xmm8\n\t"
                 "pcmpeqd %%xmm9, %%xmm9\n\t"
                 "pcmpeqd %%xmm10, %%xmm10\n\t"
                 "pcmpeqd %%xmm11, %%xmm11\n\t"
                 "pcmpeqd %%xmm12, %%xmm12\n\t"
                 "pcmpeqd %%xmm13, %%xmm13\n\t"
                 "pcmpeqd %%xmm14, %%xmm14\n\t"
                 "pcmpeqd %%xmm15, %%xmm15\n\t" ::
                     : "rbx", "rdi", "rsi", "r12", "r13", "r14", "r15", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                       "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
}

// Unloading a module image while the C heap refuses memory: every library the image imports is released all the
// same, once.
#include "FailingAllocator.h"
#include "engine_modules/zelx5420Ssm.h"
#include "runtime/ImportLibrary.h"
#include "runtime/PeLoader.h"
#include "runtime/os/ZelOs.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

namespace {
namespace SOLVAREN_UNITY_ID {

namespace Allocator = Solvaren::Test::FailingAllocator;

// The trace lines of the unload, counted while a test watches; otherwise the trace stays as silent as the library's.
// Counting allocates nothing, so the sweep's counts are those of the library alone.
struct UnloadTraces {
    std::atomic<bool> watching{false};
    std::atomic<int> copyRefused{0};   // "PELD: peFreeLibrary: zelosMalloc error"
    std::atomic<int> stillCounted{0};  // a library whose instance count is not 0
    std::atomic<int> releasedTwice{0}; // a release of a library whose count was 0 already

    void Watch() {
        copyRefused = 0;
        stillCounted = 0;
        releasedTwice = 0;
        watching = true;
    }
};

UnloadTraces& Traces() {
    static UnloadTraces traces;
    return traces;
}

} // namespace SOLVAREN_UNITY_ID
} // namespace

// This executable's trace output in place of the library's silent one.
void zelosTraceOutput(const char* text) noexcept {
    auto& traces = SOLVAREN_UNITY_ID::Traces();
    if (!traces.watching || text == nullptr) {
        return;
    }
    constexpr char kStillCounted[] = "ZELN: ImportCheckNoLibraries:";
    if (std::strcmp(text, "PELD: peFreeLibrary: zelosMalloc error") == 0) {
        ++traces.copyRefused;
    } else if (std::strncmp(text, kStillCounted, sizeof kStillCounted - 1) == 0) {
        ++traces.stillCounted;
    } else if (std::strcmp(text, "ZELN: ImportFreeLibrary: instance count already 0") == 0) {
        ++traces.releasedTwice;
    }
}

namespace {
namespace SOLVAREN_UNITY_ID {

// The binarise module imports KERNEL32.dll. Every C heap call of the unload is failed in turn, the import section's
// copy among them.
TEST(PeUnloadAllocation, EveryImportIsReleasedWhenTheUnloadFindsNoMemory) {
    if (!Allocator::CountMalloc(true)) {
        GTEST_SKIP() << "only a build without sanitizers fails the C heap's calls";
    }
    Allocator::CountMalloc(false);
    const auto load = [] {
        return peLoadLibrary("zelx5420", Solvaren::Modules::kZelx5420Ssm,
                             static_cast<unsigned>(Solvaren::Modules::kZelx5420SsmSize));
    };
    // Unfailed, to count the unload's C heap calls.
    void* module = load();
    ASSERT_NE(module, nullptr);
    Allocator::CountMalloc(true);
    Allocator::Arm(0);
    peFreeLibrary(module);
    const uint64_t calls = Allocator::Disarm();
    ASSERT_GE(calls, 1u);
    int copiesRefused = 0;
    for (uint64_t k = 1; k <= calls; ++k) {
        SCOPED_TRACE("failing C heap call " + std::to_string(k) + " of " + std::to_string(calls));
        Allocator::CountMalloc(false);
        module = load();
        ASSERT_NE(module, nullptr);
        Allocator::CountMalloc(true);
        Traces().Watch();
        Allocator::Arm(k);
        peFreeLibrary(module);
        Allocator::Disarm();
        EXPECT_TRUE(Allocator::Failed());
        ImportCheckNoLibraries();
        Traces().watching = false;
        copiesRefused += Traces().copyRefused;
        EXPECT_EQ(Traces().stillCounted, 0);
        EXPECT_EQ(Traces().releasedTwice, 0);
    }
    Allocator::CountMalloc(false);
    EXPECT_EQ(copiesRefused, 1);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace

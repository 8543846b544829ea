/*
 * Tests the crossing between the Windows x64 and System V calling conventions in both directions.
 * Inward, CallInward runs a bridge entry from an assembly probe that reports which preserved
 * registers came back changed, while the tests check the result and its effects. Outward, native
 * code calls Windows-convention routines for modules, images and threads, and the tests check that
 * arguments and return values arrive intact. The fixture initialises the OS layer and empties the
 * shared trace store before each test, so exact trace counts hold.
 */
#include "runtime/ZelBridge.h"

#include "runtime/KestovaRegistry.h"
#include "runtime/TraceRecorder.h"
#include "runtime/ZelParamBlock.h"
#include "runtime/os/ZelOs.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>

// Win64Probe.S
using AnyEntry = void (*)();
extern "C" {
// Returns a mask with one bit for each register the entry failed to preserve and stores the
// entry's own return value through result. args must point at four values.
SOLVAREN_WIN64ABI uint64_t zelTestPreserveProbe(AnyEntry entry, const uint64_t* args, uint64_t* result);
SOLVAREN_WIN64ABI uint64_t zelTestClobberingEntry();
SOLVAREN_WIN64ABI int zelTestModuleEntry(ZelParamBlock* block, int request);
SOLVAREN_WIN64ABI int zelTestImageEntry(void* base, uint32_t reason, void* reserved);
SOLVAREN_WIN64ABI uint32_t zelTestThreadRoutine(void* counter);
}

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::TraceRecorder;

template <typename Entry> AnyEntry Any(Entry entry) {
    return reinterpret_cast<AnyEntry>(entry);
}

template <typename T> uint64_t Arg(T* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Calls an inward entry from the probe, as module code would, and expects every preserved register back.
uint64_t CallInward(const char* name, AnyEntry entry, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
                    uint64_t a4 = 0) {
    // Four arguments are passed whatever the entry takes. The Windows convention puts the first
    // four integers in registers, so an entry with fewer parameters ignores the rest.
    const uint64_t args[4] = {a1, a2, a3, a4};
    uint64_t result = 0;
    const uint64_t changed = zelTestPreserveProbe(entry, args, &result);
    EXPECT_EQ(changed, 0u) << name << " did not preserve the registers marked (bit 0 rbx .. bit 17 xmm15)";
    // This is the full 64-bit register. Callers narrow it for entries returning 32 bits, whose
    // upper half the convention leaves undefined.
    return result;
}

void* Pointer(uint64_t value) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(value));
}

bool AllZero(const void* memory, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(memory);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

class ZelBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running. Initialising again for a later
        // test must also return 1.
        ASSERT_EQ(zelosInit(), 1);
        TraceRecorder::Clear();
    }
};

// Without this the other tests could pass with a probe that sees nothing.
TEST_F(ZelBridge, ProbeNoticesAnEntryThatBreaksTheConvention) {
    const uint64_t args[4] = {};
    uint64_t result = 0;
    const uint64_t changed = zelTestPreserveProbe(Any(&zelTestClobberingEntry), args, &result);
    // The sum is 0x2011D: bits 0, 2, 3, 4, 8 and 17, which include both ends of the mask.
    // Comparing for equality also shows that the probe does not report registers the entry left
    // alone.
    EXPECT_EQ(changed, 0x1u | 0x4u | 0x8u | 0x10u | 0x100u | 0x20000u);
    EXPECT_EQ(result, 5u);
}

// The native side of the trace entries changes rdi, rsi and xmm6-xmm15 (see TraceRecorder.cpp).
TEST_F(ZelBridge, TraceEntriesPreserveRegistersAgainstAHostileNativeSide) {
    struct Row {
        const char* name;
        AnyEntry entry;
        const char* text;
    };
    const Row rows[] = {
        {"OutputDebugStringA", Any(&zelOutputDebugStringAWin64), "debug string from a module"},
        {"KestovaTrace", Any(&zelKestovaTraceWin64), "trace from a module"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallInward(row.name, row.entry, Arg(row.text));
        EXPECT_EQ(TraceRecorder::Count(row.text), 1u);
    }
}

// The caller's callback behind the callback entry traces the event, changing the registers module code
// expects to survive.
int TracingCallback(ZelParamBlock*, int event) {
    // A wrong event number is recorded under the other text, so the count of "event 41" would stay
    // 0.
    zelosTraceOutput(event == 41 ? "event 41" : "other event");
    return 6;
}

TEST_F(ZelBridge, CallbackEntriesPassBlockAndEventAndPreserveRegisters) {
    auto block = std::make_unique<ZelParamBlock>();
    std::memset(block.get(), 0, sizeof(ZelParamBlock));
    ZelModule module{}; // no locks: nothing to give up around the callback
    block->Module = &module;
    block->SavedCallback = &TracingCallback;
    block->DispatchThread = zelosGetCurrentThreadId();
    EXPECT_EQ(static_cast<int32_t>(CallInward("CallApplication", Any(&zelCallApplicationWin64), Arg(block.get()), 41)),
              6);
    EXPECT_EQ(TraceRecorder::Count("event 41"), 1u);
    const ZelCallback saved = block->SavedCallback;
    EXPECT_EQ(saved, &TracingCallback);
    // The block was zeroed and the test sets only SavedCallback, so this value was stored during
    // the call: Callback holds the Windows-convention entry while SavedCallback keeps the native
    // function.
    EXPECT_EQ(reinterpret_cast<void*>(block->Callback), reinterpret_cast<void*>(&zelCallApplicationWin64));

    // Outside a coroutine the yield entry tells the module to stop.
    EXPECT_EQ(static_cast<int32_t>(CallInward("Yield", Any(&zelYieldWin64), Arg(block.get()), 41)), 1);
}

TEST_F(ZelBridge, HeapEntriesAllocateOverTheRuntimeAllocator) {
    EXPECT_EQ(CallInward("GetProcessHeap", Any(&zelGetProcessHeapWin64)), 0u);

    // Flag 8 is HEAP_ZERO_MEMORY, which is why the block must read as zeros.
    void* zeroed = Pointer(CallInward("HeapAlloc", Any(&zelHeapAllocWin64), 0, 8, 64));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(AllZero(zeroed, 64));
    std::memset(zeroed, 0x5a, 64);
    void* grown = Pointer(CallInward("HeapReAlloc", Any(&zelHeapReAllocWin64), 0, 0, Arg(zeroed), 256));
    ASSERT_NE(grown, nullptr);
    // The last byte of the old 64 must survive the move to 256; zeroed must not be used after this
    // resize.
    EXPECT_EQ(static_cast<unsigned char*>(grown)[63], 0x5a);
    EXPECT_EQ(static_cast<uint32_t>(CallInward("HeapFree", Any(&zelHeapFreeWin64), 0, 0, Arg(grown))), 1u);

    // Resizing null allocates; resizing to 0 frees and gives null.
    void* fresh = Pointer(CallInward("HeapReAlloc", Any(&zelHeapReAllocWin64), 0, 0, 0, 16));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(CallInward("HeapReAlloc", Any(&zelHeapReAllocWin64), 0, 0, Arg(fresh), 0), 0u);
}

TEST_F(ZelBridge, GlobalEntriesAllocateOverTheRuntimeAllocator) {
    // Flag 0x40 is GMEM_ZEROINIT without GMEM_MOVEABLE, so the memory is fixed and its handle is
    // the pointer itself, as the next checks expect.
    void* memory = Pointer(CallInward("GlobalAlloc", Any(&zelGlobalAllocWin64), 0x40, 48));
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(AllZero(memory, 48));
    EXPECT_EQ(Pointer(CallInward("GlobalHandle", Any(&zelGlobalHandleWin64), Arg(memory))), memory);
    EXPECT_EQ(Pointer(CallInward("GlobalLock", Any(&zelGlobalLockWin64), Arg(memory))), memory);
    EXPECT_EQ(static_cast<uint32_t>(CallInward("GlobalUnlock", Any(&zelGlobalUnlockWin64), Arg(memory))), 0u);
    void* grown = Pointer(CallInward("GlobalReAlloc", Any(&zelGlobalReAllocWin64), Arg(memory), 4096, 0));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(CallInward("GlobalFree", Any(&zelGlobalFreeWin64), Arg(grown)), 1u);
}

TEST_F(ZelBridge, SemaphoreServicesWorkThroughTheirEntries) {
    auto* semaphore =
        static_cast<ZelSemaphore*>(Pointer(CallInward("CreateSemaphore", Any(&zelosCreateSemaphoreWin64))));
    ASSERT_NE(semaphore, nullptr);
    // The wait comes before any post, so a new semaphore must start with a count that lets one
    // waiter through.
    EXPECT_EQ(static_cast<int32_t>(CallInward("WaitSemaphore", Any(&zelosWaitSemaphoreWin64), Arg(semaphore))), 0);
    EXPECT_EQ(static_cast<int32_t>(CallInward("PostSemaphore", Any(&zelosPostSemaphoreWin64), Arg(semaphore))), 0);
    EXPECT_EQ(static_cast<int32_t>(CallInward("DestroySemaphore", Any(&zelosDestroySemaphoreWin64), Arg(semaphore))),
              0);
}

TEST_F(ZelBridge, ThreadServicesRunAModuleRoutineThroughTheirEntries) {
    const auto block = std::make_unique<ZelParamBlock>();
    // The thread writes to this local through its pointer, so the join must come before the value
    // is read and before the test returns.
    uint64_t counter = 0;
    void* thread = Pointer(CallInward("CreateThread", Any(&zelosCreateThreadWin64), Arg(&zelTestThreadRoutine),
                                      Arg(&counter), Arg(block.get())));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(static_cast<int32_t>(CallInward("JoinThread", Any(&zelosJoinThreadWin64), Arg(thread), Arg(block.get()))),
              0);
    EXPECT_EQ(counter, 1u);
    EXPECT_EQ(zelosCheckModuleThreads(block.get()), 0);
}

TEST_F(ZelBridge, CallWin64DeliversBlockAndRequestAndReturnsEax) {
    // The answers are distinct, such as 77 giving 232, and -5 giving -14 shows that a negative
    // request and result keep their sign. A new block for each request keeps an earlier Status
    // from passing the check.
    const int requests[] = {1, 2, 3, 4, 77, -5};
    for (const int request : requests) {
        SCOPED_TRACE(request);
        const auto block = std::make_unique<ZelParamBlock>();
        EXPECT_EQ(zelCallWin64(&zelTestModuleEntry, block.get(), request), request * 3 + 1);
        const int32_t status = block->Status; // by value: a packed field
        EXPECT_EQ(status, request);
    }
}

TEST_F(ZelBridge, ImageEntryGetsBaseReasonAndReserved) {
    const struct {
        const char* name;
        uint32_t reason;
    } rows[] = {{"load", 1}, {"unload", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The first word starts as all ones so that storing the unload reason, 0, is visible; a
        // zeroed word would match even if nothing was written.
        uint64_t image[2] = {0xffffffffffffffff, 0};
        void* reserved = reinterpret_cast<void*>(uintptr_t{0x1234});
        EXPECT_EQ(zelCallImageEntryWin64(&zelTestImageEntry, image, row.reason, reserved), 1);
        EXPECT_EQ(image[0] & 0xffffffff, row.reason);
        EXPECT_EQ(image[1], 0x1234u);
    }
}

TEST_F(ZelBridge, ThreadRoutineWritingItsHomeAreaStartsAndEndsCleanly) {
    uint64_t counter = 0;
    // start and counter live on this stack and the new thread uses them by pointer, so the join
    // below must come before they go out of scope.
    ZelThreadStart start{&zelTestThreadRoutine, &counter};
    pthread_t thread{};
    ASSERT_EQ(pthread_create(&thread, nullptr, zelThreadStartWin64, &start), 0);
    void* exitValue = nullptr;
    ASSERT_EQ(pthread_join(thread, &exitValue), 0);
    // The whole pointer is compared, so the routine's 32-bit result must arrive without stray
    // upper bits.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(exitValue), 7u);
    EXPECT_EQ(counter, 1u);
}

}} // namespace

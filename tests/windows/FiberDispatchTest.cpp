// The dispatcher on the Win32 layer: blocks without CoroutineMode run their module on the calling thread,
// CoroutineMode blocks on a fiber of it; a module that raises a structured exception leaves the runtime
// usable. Each case runs on a thread of its own, so that no fiber conversion carries over.
#include "platform/windows/ZelOsWin32.h"
#include "runtime/KestovaDispatch.h"
#include "runtime/KestovaRegistry.h"
#include "runtime/PeLoader.h"
#include "runtime/RuntimeTesting.h"
#include "runtime/ZelStatus.h"
#include "test_modules/zelx9620Ssm.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace Solvaren::Test;

constexpr int kEvent = 77;
constexpr uint32_t kBinariseFlags = ZelParamBlock::ModuleDefined;
constexpr uint32_t kCoroutineModeFlags = ZelParamBlock::ModuleDefined | ZelParamBlock::CoroutineMode;

void OnNewThread(const std::function<void()>& body) {
    std::thread thread(body);
    thread.join();
}

bool IsFiber() {
    return IsThreadAFiber() != FALSE;
}

// What the callback of a block saw: the thread it ran on and whether that was a fiber.
struct CallbackSeen {
    DWORD thread = 0;
    int calls = 0;
    bool onFiber = false;
};
thread_local CallbackSeen t_callback;

int RecordingCallback(ZelParamBlock*, int) {
    t_callback.thread = GetCurrentThreadId();
    t_callback.onFiber = IsFiber();
    ++t_callback.calls;
    return 0;
}

struct Raised {
    int result = 0;
    uint32_t code = 0;
};

struct RequestCall {
    ZelParamBlock* block;
    int request;
    int result;
};

// A request under a structured-exception guard: the result, or the code the runtime raised.
Raised GuardedRequest(ZelParamBlock* block, int request) {
    RequestCall call{block, request, 0};
    Raised raised;
    const auto body = [](void* argument) {
        auto* c = static_cast<RequestCall*>(argument);
        c->result = KestovaRequest(c->block, c->request);
    };
    if (zelosGuardedCall(body, &call, &raised.code) == 0) {
        raised.result = call.result;
    }
    return raised;
}

class FiberDispatch : public RuntimeTest {
protected:
    DispatchModuleList m_list;
};

// Events of a block flagged like binarise's come from the module on the calling thread, as request 2's result
// or through the caller's callback; no fiber is made.
TEST_F(FiberDispatch, BinariseBlockRunsOnTheCallingThread) {
    for (const uint32_t plan : {kPlanReturnEvent, kPlanCallbackEvent}) {
        SCOPED_TRACE(plan);
        OnNewThread([&] {
            auto block = MakeBlock(&m_list.List, kBinariseFlags, plan, kEvent);
            block->Callback = &RecordingCallback;
            EXPECT_EQ(KestovaRequest(block.get(), 1), 1);
            EXPECT_EQ(Value(block->Coroutine), nullptr);
            const int result = KestovaRequest(block.get(), 2);
            EXPECT_FALSE(IsFiber());
            if (plan == kPlanReturnEvent) {
                EXPECT_EQ(result, kEvent);
                EXPECT_EQ(KestovaRequest(block.get(), 3), 1);
                EXPECT_EQ(t_callback.calls, 0);
            } else {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(t_callback.calls, 1);
                EXPECT_EQ(t_callback.thread, GetCurrentThreadId());
                EXPECT_FALSE(t_callback.onFiber);
            }
            EXPECT_EQ(KestovaRequest(block.get(), 4), 1);
            EXPECT_EQ(Arrivals(*block, 4), 1u);
        });
    }
}

// CoroutineMode: the module runs on a fiber of the calling thread and its events, raised or returned, arrive
// as results; the thread the runtime made a fiber is a thread again once it leaves the runtime.
TEST_F(FiberDispatch, CoroutineModeEventsArriveAsResults) {
    for (const uint32_t plan : {kPlanReturnEvent, kPlanCallbackEvent}) {
        SCOPED_TRACE(plan);
        OnNewThread([&] {
            auto block = MakeBlock(&m_list.List, kCoroutineModeFlags, plan, kEvent);
            block->Callback = &RecordingCallback;
            EXPECT_EQ(KestovaRequest(block.get(), 1), 1);
            EXPECT_TRUE(IsFiber());
            EXPECT_EQ(KestovaRequest(block.get(), 2), kEvent);
            EXPECT_NE(Value(block->Coroutine), nullptr);
            EXPECT_EQ(KestovaRequest(block.get(), 3), 1);
            EXPECT_EQ(KestovaRequest(block.get(), 4), 1);
            EXPECT_EQ(Value(block->Coroutine), nullptr);
            EXPECT_EQ(t_callback.calls, 0);
            EXPECT_EQ(Arrivals(*block, 4), 1u);
            KestovaDetachThread(zelosGetCurrentThreadId());
            EXPECT_FALSE(IsFiber());
        });
    }
}

TEST_F(FiberDispatch, AThreadThatIsAFiberStaysOne) {
    OnNewThread([&] {
        int data = 0;
        void* own = ConvertThreadToFiber(&data);
        ASSERT_NE(own, nullptr);
        auto block = MakeBlock(&m_list.List, kCoroutineModeFlags, kPlanReturnEvent, kEvent);
        EXPECT_EQ(KestovaRequest(block.get(), 1), 1);
        EXPECT_EQ(KestovaRequest(block.get(), 2), kEvent);
        EXPECT_EQ(KestovaRequest(block.get(), 3), 1);
        EXPECT_EQ(KestovaRequest(block.get(), 4), 1);
        KestovaDetachThread(zelosGetCurrentThreadId());
        EXPECT_TRUE(IsFiber());
        EXPECT_EQ(GetCurrentFiber(), own);
        EXPECT_EQ(GetFiberData(), &data);
        ConvertFiberToThread();
    });
}

struct OtherFiber {
    ZelParamBlock* block;
    void* back;
    int result;
};

void WINAPI ContinueFromOtherFiber(void* argument) {
    auto* other = static_cast<OtherFiber*>(argument);
    other->result = KestovaRequest(other->block, 3);
    SwitchToFiber(other->back);
}

// Only the fiber that made the coroutine may switch to it: another fiber of the same thread is refused, the
// module still sees request 4, and control comes back to the fiber that asked.
TEST_F(FiberDispatch, AnotherFiberIsRefused) {
    OnNewThread([&] {
        auto block = MakeBlock(&m_list.List, kCoroutineModeFlags, kPlanReturnEvent, kEvent);
        ASSERT_EQ(KestovaRequest(block.get(), 1), 1);
        ASSERT_EQ(KestovaRequest(block.get(), 2), kEvent);
        OtherFiber other{block.get(), GetCurrentFiber(), 0};
        void* fiber = CreateFiber(0, &ContinueFromOtherFiber, &other);
        ASSERT_NE(fiber, nullptr);
        SwitchToFiber(fiber);
        DeleteFiber(fiber);
        EXPECT_EQ(other.result, 2);
        EXPECT_EQ(StatusOf(*block), kZelStatusCannotSwitch);
        EXPECT_EQ(Arrivals(*block, 4), 1u);
        EXPECT_EQ(Arrivals(*block, 3), 0u);
        EXPECT_EQ(Value(block->Coroutine), nullptr);
        KestovaDetachThread(zelosGetCurrentThreadId());
    });
}

bool LockFreeForOthers(ZelCriticalSection* lock) {
    bool free = false;
    std::thread([&] {
        auto* section = reinterpret_cast<CRITICAL_SECTION*>(lock);
        free = TryEnterCriticalSection(section) != FALSE;
        if (free) {
            LeaveCriticalSection(section);
        }
    }).join();
    return free;
}

constexpr int kFaultOpcode = 96010;

// A block of the faulting module; request 2 writes through target, so null faults.
std::unique_ptr<ZelParamBlock> FaultBlock(const ZelSsmList& list, uint32_t flags, uint32_t* target) {
    auto block = MakeBlock(&list, flags, kPlanDone, 0, kFaultOpcode);
    std::memcpy(reinterpret_cast<uint8_t*>(block.get()) + kPlanWord, &target, sizeof target);
    return block;
}

// A module that faults: in a fiber the exception reaches the caller as 0xEB000000 | its low 24 bits, on the
// calling thread as it is. Either way the module's lock and call count are given back, request 4 reaches the
// module, and new blocks run, on this thread and on another.
TEST_F(FiberDispatch, FaultingModuleLeavesTheRuntimeWorking) {
    DispatchModuleList faulting("zelx9620");
    faulting.Entry.Data = Solvaren::Modules::kZelx9620Ssm;
    faulting.Entry.Size = Solvaren::Modules::kZelx9620SsmSize;
    const struct {
        const char* name;
        uint32_t flags;
        uint32_t code;
    } cases[] = {
        {"coroutine mode", kCoroutineModeFlags, kZelReraisedBase | 0x000005u},
        {"calling thread", kBinariseFlags, 0xC0000005u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnNewThread([&] {
            auto block = FaultBlock(faulting.List, c.flags, nullptr);
            ASSERT_EQ(KestovaRequest(block.get(), 1), 1);
            const Raised raised = GuardedRequest(block.get(), 2);
            EXPECT_EQ(raised.code, c.code);
            EXPECT_EQ(Value(block->Coroutine), nullptr);
            ZelModule* module = block->Module;
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(Value(module->ActiveCalls), 0u);
            EXPECT_TRUE(LockFreeForOthers(module->CallLock));
            EXPECT_EQ(GuardedRequest(block.get(), 4).result, 1);
            EXPECT_EQ(Word(*block, kAnswerWord), 1u); // the module's count of request 4

            for (const bool otherThread : {false, true}) {
                const auto run = [&] {
                    uint32_t written = 0;
                    auto next = FaultBlock(faulting.List, c.flags, &written);
                    EXPECT_EQ(GuardedRequest(next.get(), 1).result, 1);
                    EXPECT_EQ(GuardedRequest(next.get(), 2).result, 1);
                    EXPECT_EQ(GuardedRequest(next.get(), 4).result, 1);
                    EXPECT_EQ(written, 1u);
                    KestovaDetachThread(zelosGetCurrentThreadId());
                };
                if (otherThread) {
                    std::thread(run).join();
                } else {
                    run();
                }
            }
        });
    }
}

// The faulting module's exception data, registered by the loader ("ZELaft" and a debug directory), is known to
// the system's unwinder while the image is loaded, and only then.
TEST_F(FiberDispatch, ExceptionDataIsKnownWhileLoaded) {
    ASSERT_EQ(zelosInit(), 1);
    void* image = peLoadLibrary("zelx9620", Solvaren::Modules::kZelx9620Ssm,
                                static_cast<unsigned>(Solvaren::Modules::kZelx9620SsmSize));
    ASSERT_NE(image, nullptr);
    const auto entry = reinterpret_cast<DWORD64>(peGetProcAddress(image, reinterpret_cast<const char*>(6)));
    ASSERT_NE(entry, 0u);
    DWORD64 base = 0;
    EXPECT_NE(RtlLookupFunctionEntry(entry, &base, nullptr), nullptr);
    EXPECT_EQ(base, reinterpret_cast<DWORD64>(image));
    peFreeLibrary(image);
    EXPECT_EQ(RtlLookupFunctionEntry(entry, &base, nullptr), nullptr);
}

} // namespace

/*
 * Sends requests 1 to 4 (initialize, execute, continue, terminate) to the dispatcher and checks
 * the result, the status left in the parameter block and how many requests arrived at a test
 * module. A block is made from a module list, flags, a plan that tells the module how to behave,
 * and the plan's argument. Events reach the caller in one of two ways: through its callback while
 * the request runs, or as the request's result while the module waits in a coroutine for request
 * 3. A module instance can outlive its block, since the thread holds a reference of its own, so
 * several tests count loads too.
 */
#include "runtime/KestovaDispatch.h"

#include "runtime/KestovaEntries.h"
#include "runtime/RuntimeTesting.h"
#include "runtime/ZelStatus.h"
#include "runtime/os/ZelOs.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using namespace Solvaren::Test;

// The flag sets choose how an event leaves the module: as the result of the request here, through
// the caller's callback with kZoomFlags, and as a result again with kCoroutineModeFlags, but with
// a coroutine for each request.
constexpr uint32_t kBinariseFlags = ZelParamBlock::ModuleDefined;                                // 0x1000
constexpr uint32_t kZoomFlags = ZelParamBlock::ModuleDefined | ZelParamBlock::EventsViaCallback; // 0x1100
constexpr uint32_t kCoroutineModeFlags = ZelParamBlock::ModuleDefined | ZelParamBlock::CoroutineMode;
// Passed as the plan's argument where the module is to raise or return an event, and expected back
// unchanged in the callback or as the result.
constexpr int kEvent = 77;

class KestovaDispatch : public RuntimeTest {
protected:
    // Blocks refer to this list by address. As a member of the fixture it outlives the blocks,
    // which are locals of the test bodies.
    DispatchModuleList m_list;
};

// What the caller's callbacks of these tests saw; one at a time, so a plain record serves.
struct CallbackLog {
    int calls = 0;
    int event = 0;
    int nested = 0; // the result of a request the callback made on the block
    // Read straight after the nested request, before the interrupted one can change the block's
    // status.
    int32_t nestedStatus = 0;
};
// The record lives as long as the program, so a test that reads it first resets it with Log() =
// {}.
CallbackLog& Log() {
    static CallbackLog log;
    return log;
}

// Answer 0 lets the module go on with its request.
int Continue(ZelParamBlock*, int event) {
    ++Log().calls;
    Log().event = event;
    return 0;
}

// A non-zero answer ends the request. The 5 does not reach the caller: the tests expect
// kZelResultFailed with status 0.
int Stop(ZelParamBlock*, int event) {
    ++Log().calls;
    Log().event = event;
    return 5;
}

// Answers 0, yet the interrupted request still fails, because the refused nested one has marked
// the block.
int RequestsExecuteInside(ZelParamBlock* block, int) {
    ++Log().calls;
    Log().nested = KestovaRequest(block, kZelRequestExecute);
    Log().nestedStatus = block->Status;
    return 0;
}

// Goes through _ZelOp32, the entry that also keeps the block's NestedMarker, and releases the
// instance while the module is still inside its own request.
int TerminatesInside(ZelParamBlock* block, int) {
    ++Log().calls;
    Log().nested = _ZelOp32(block, kZelRequestTerminate);
    Log().nestedStatus = block->Status;
    return 0;
}

TEST_F(KestovaDispatch, RefusalsBeforeAnyModuleCall) {
    // This list names a module of family 100, so the rows using it show that the family is refused
    // and not merely missing from the list. 100010 / 1000 gives 100; 356010 / 1000 gives 356,
    // which is 100 once cut to a byte (356 - 256).
    DispatchModuleList tooHigh("zelx10020");
    struct Row {
        const char* name;
        int request;
        uint8_t version;
        int opcode;
        const void* source;
        int32_t status;
    };
    const Row rows[] = {
        {"request 2 before 1", kZelRequestExecute, 20, kDispatchOpcode, &m_list.List, kZelStatusNotAttached},
        {"request 4 before 1", kZelRequestTerminate, 20, kDispatchOpcode, &m_list.List, kZelStatusNotAttached},
        {"version 19", kZelRequestInitialize, 19, kDispatchOpcode, &m_list.List, kZelStatusBadVersion},
        {"opcode 10", kZelRequestInitialize, 20, 10, &m_list.List, kZelStatusOpcode10},
        // Families 100 to 255 have no lock slot: refused even when a list names the module.
        {"opcode 100010", kZelRequestInitialize, 20, 100010, &tooHigh.List, kZelStatusModuleNotFound},
        {"opcode 356010 (family 100 as a byte)", kZelRequestInitialize, 20, 356010, &tooHigh.List,
         kZelStatusModuleNotFound},
        {"no source holds the module", kZelRequestInitialize, 20, 96010, &m_list.List, kZelStatusModuleNotFound},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto block = MakeBlock(row.source, kBinariseFlags, kPlanDone, 0, row.opcode);
        block->Version = row.version;
        EXPECT_EQ(KestovaRequest(block.get(), row.request), kZelResultFailed);
        EXPECT_EQ(StatusOf(*block), row.status);
        // A refusal leaves no instance behind, so these blocks need no request 4.
        EXPECT_EQ(Value(block->ModuleInstance), nullptr);
        EXPECT_EQ(Arrivals(*block, row.request), 0u);
        // Request 1 fills in the runtime's version fields and services even when it is refused, so
        // a caller can read them after a failure.
        if (row.request == kZelRequestInitialize) {
            const uint32_t stamp = zelosRuntimeStamp();
            EXPECT_EQ(Value(block->RuntimeVersion), 224);
            // The 32-bit stamp is split over two fields: 0x12345678 would give 0x5678 here and
            // 0x1234 in the high one.
            EXPECT_EQ(Value(block->RuntimeStampLow), stamp & 0xFFFF);
            EXPECT_EQ(Value(block->RuntimeStampHigh), stamp >> 16);
            EXPECT_EQ(Value(block->RuntimeRevision), 1);
            ZelServices* services = block->Services;
            ASSERT_NE(services, nullptr);
            EXPECT_EQ(services->Size, 120u);
        }
    }
    // Covers all the rows: each refusal came before a module was loaded.
    EXPECT_EQ(Loads(), 0u);
}

TEST_F(KestovaDispatch, NullBlockGivesNine) {
    // Without a block there is no place for a status, so the result alone carries the error,
    // through either entry.
    EXPECT_EQ(KestovaRequest(nullptr, kZelRequestInitialize), kZelResultNoBlock);
    EXPECT_EQ(_ZelOp32(nullptr, kZelRequestExecute), kZelResultNoBlock);
}

TEST_F(KestovaDispatch, RequestOneTwiceIsRefused) {
    auto block = MakeBlock(&m_list.List);
    ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
    EXPECT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultFailed);
    EXPECT_EQ(StatusOf(*block), kZelStatusAlreadyAttached);
    // The second request 1 stopped at the dispatcher. The first attachment is unharmed, as the
    // request 4 that follows shows.
    EXPECT_EQ(Arrivals(*block, kZelRequestInitialize), 1u);
    EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
}

// The engine's two ways of running a module: binarise in a coroutine, zoom on the caller with callbacks;
// and both with each request 1, 2 and 4 in a coroutine of its own.
TEST_F(KestovaDispatch, WholeOperationInEveryMode) {
    const struct {
        const char* name;
        uint32_t flags;
        ZelCallback callback;
    } rows[] = {
        {"coroutine (binarise)", kBinariseFlags, nullptr},
        {"callback (zoom)", kZoomFlags, &Continue},
        {"coroutine per request", kCoroutineModeFlags, nullptr},
        {"no coroutine", kBinariseFlags | ZelParamBlock::NoCoroutine, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto block = MakeBlock(&m_list.List, row.flags);
        // Null in every row but the zoom one; the checks below expect the same value back, null
        // included.
        block->Callback = row.callback;
        for (const int request : {kZelRequestInitialize, kZelRequestExecute, kZelRequestTerminate}) {
            EXPECT_EQ(KestovaRequest(block.get(), request), kZelResultDone) << request;
            EXPECT_EQ(Arrivals(*block, request), 1u) << request;
            EXPECT_EQ(Value(block->Callback), row.callback) << "the caller's callback is back after each request";
            // Must be empty between requests; CallbackEntryFromAnotherThreadIsRefused fills it by
            // hand to imitate a running one.
            EXPECT_EQ(Value(block->SavedCallback), nullptr);
            // Marks that the dispatcher sets in Flags during a request must not stay behind.
            EXPECT_EQ(Value(block->Flags), row.flags);
        }
        EXPECT_EQ(Value(block->ModuleInstance), nullptr);
        EXPECT_EQ(Value(block->Coroutine), nullptr);
        EXPECT_EQ(StatusOf(*block), 0);
    }
    // Counted over the whole table: four operations, one load.
    EXPECT_EQ(Loads(), 1u) << "the thread keeps its instance between operations";
}

// Request 5 has no meaning to the dispatcher. Outside callback mode it fails the request and sends
// the module request 4 instead, which ends the operation; in callback mode it passes the 5 on and
// the module stays attached.
TEST_F(KestovaDispatch, UnknownRequestStopsTheModule) {
    const struct {
        const char* name;
        uint32_t flags;
        int result;
        int32_t status;
        // How often request 5, and in the next column request 4, reached the module by the time of
        // the check.
        uint32_t fives;
        uint32_t fours;
    } rows[] = {
        {"coroutine", kBinariseFlags, kZelResultFailed, kZelStatusBadRequest, 0, 1},
        {"no coroutine", kBinariseFlags | ZelParamBlock::NoCoroutine, kZelResultFailed, kZelStatusBadRequest, 0, 1},
        {"callback mode hands it on", kZoomFlags, kZelResultDone, 0, 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto block = MakeBlock(&m_list.List, row.flags);
        block->Callback = &Continue;
        ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
        EXPECT_EQ(KestovaRequest(block.get(), 5), row.result);
        EXPECT_EQ(StatusOf(*block), row.status);
        EXPECT_EQ(Arrivals(*block, 5), row.fives);
        EXPECT_EQ(Arrivals(*block, kZelRequestTerminate), row.fours);
        EXPECT_EQ(Value(block->Coroutine), nullptr);
        // The other rows had their request 4 from the dispatcher already.
        if (row.fours == 0) {
            EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
        }
    }
}

// A block belongs to the thread that initialized it. NoThreadCheck lifts this only together with a
// module that declares version 1.0.1, so the flag with a 1.0.0 module is still refused.
TEST_F(KestovaDispatch, OtherThreadIsRefusedUnlessAllowed) {
    const struct {
        const char* name;
        uint32_t flags;
        uint32_t plan;
        int result;
    } rows[] = {
        {"no exception", kBinariseFlags, kPlanDone, kZelResultFailed},
        {"NoThreadCheck, module 1.0.0", kBinariseFlags | ZelParamBlock::NoThreadCheck, kPlanDone, kZelResultFailed},
        {"NoThreadCheck, module 1.0.1", kBinariseFlags | ZelParamBlock::NoThreadCheck, kPlanVersion101, kZelResultDone},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto block = MakeBlock(&m_list.List, row.flags, row.plan);
        ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
        int result = 0;
        // Joining before the result is read keeps the captured reference valid and the two threads
        // from overlapping.
        std::thread([&] { result = KestovaRequest(block.get(), kZelRequestExecute); }).join();
        EXPECT_EQ(result, row.result);
        if (row.result == kZelResultFailed) {
            EXPECT_EQ(StatusOf(*block), kZelStatusWrongThread);
            EXPECT_EQ(Arrivals(*block, kZelRequestExecute), 0u) << "the module is untouched";
        } else {
            EXPECT_EQ(Arrivals(*block, kZelRequestExecute), 1u);
        }
        // Back on the first thread the block works as before, whether the other thread was refused
        // or served.
        EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
        EXPECT_EQ(Value(block->ModuleInstance), nullptr);
    }
}

// EventsViaCallback: events the module raises through Callback or returns as its result reach the caller's
// callback on the calling thread; a non-zero answer ends the request.
TEST_F(KestovaDispatch, EventsThroughTheCallback) {
    const struct {
        const char* name;
        uint32_t plan;
        ZelCallback callback;
        int result;
        int32_t status;
        // Counts of request 3 and request 4 sent by the dispatcher. A raised event is answered
        // inside the module's own call, so neither is needed. A returned event has ended that
        // call: with answer 0 the dispatcher calls again with request 3, otherwise with request 4.
        // In the fourth row the module returns 77, Continue answers 0, request 3 arrives once and
        // the caller gets kZelResultDone.
        uint32_t continues;
        uint32_t terminates;
    } rows[] = {
        {"raised, continued", kPlanCallbackEvent, &Continue, kZelResultDone, 0, 0, 0},
        {"raised, stopped", kPlanCallbackEvent, &Stop, kZelResultFailed, 0, 0, 0},
        {"raised, no callback", kPlanCallbackEvent, nullptr, kZelResultFailed, kZelStatusNoCallback, 0, 0},
        {"returned, continued", kPlanReturnEvent, &Continue, kZelResultDone, 0, 1, 0},
        {"returned, stopped", kPlanReturnEvent, &Stop, kZelResultFailed, 0, 0, 1},
        {"returned, no callback", kPlanReturnEvent, nullptr, kZelResultFailed, kZelStatusNoCallback, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Log() = {};
        auto block = MakeBlock(&m_list.List, kZoomFlags, row.plan, kEvent);
        block->Callback = row.callback;
        ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
        EXPECT_EQ(KestovaRequest(block.get(), kZelRequestExecute), row.result);
        EXPECT_EQ(StatusOf(*block), row.status);
        // Without a callback the event has nowhere to go: the request fails with
        // kZelStatusNoCallback and nothing is logged.
        EXPECT_EQ(Log().calls, row.callback != nullptr ? 1 : 0);
        if (row.callback != nullptr) {
            EXPECT_EQ(Log().event, kEvent);
        }
        EXPECT_EQ(Arrivals(*block, kZelRequestContinue), row.continues);
        EXPECT_EQ(Arrivals(*block, kZelRequestTerminate), row.terminates);
        EXPECT_EQ(Value(block->Callback), row.callback);
        // Both flags belong to the time of a callback and must be cleared however the request
        // ended.
        EXPECT_EQ(block->Flags & (ZelParamBlock::InCallback | ZelParamBlock::AbortAfterCallback), 0u);
        // Where the event was returned and not continued, the dispatcher has terminated the module
        // itself.
        if (row.terminates == 0) {
            EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
        }
        EXPECT_EQ(Value(block->ModuleInstance), nullptr);
    }
}

// The module raises event 77, and the callback sends a second request on the same block before it
// answers. Both callbacks answer 0, and in both rows the interrupted request fails all the same.
TEST_F(KestovaDispatch, RequestsFromInsideTheCallback) {
    const struct {
        const char* name;
        ZelCallback callback;
        // Result and status of the request made inside the callback; the last column is the status
        // after the outer request has returned.
        int nested;
        int32_t nestedStatus;
        int32_t status;
    } rows[] = {
        // The refused request marks the block; the interrupted request is then abandoned.
        {"execute is refused", &RequestsExecuteInside, kZelResultFailed, kZelStatusRequestInCallback,
         kZelStatusRequestInCallback},
        // A nested terminate is accepted; the module then finds its instance gone and fails its request.
        {"terminate through _ZelOp32 passes", &TerminatesInside, kZelResultDone, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Log() = {};
        auto block = MakeBlock(&m_list.List, kZoomFlags, kPlanCallbackEvent, kEvent);
        block->Callback = row.callback;
        ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
        EXPECT_EQ(KestovaRequest(block.get(), kZelRequestExecute), kZelResultFailed);
        EXPECT_EQ(Log().nested, row.nested);
        EXPECT_EQ(Log().nestedStatus, row.nestedStatus);
        EXPECT_EQ(StatusOf(*block), row.status);
        EXPECT_EQ(Value(block->NestedMarker), 0);
        EXPECT_EQ(block->Flags & (ZelParamBlock::InCallback | ZelParamBlock::AbortAfterCallback), 0u);
        // After the nested terminate the instance is gone, so only the refused row still needs
        // request 4. Either way the module sees it exactly once.
        if (block->ModuleInstance != nullptr) {
            EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
        }
        EXPECT_EQ(Arrivals(*block, kZelRequestTerminate), 1u);
    }
}

// Without EventsViaCallback the module runs in a coroutine: its event comes back from KestovaRequest, and
// request 3 continues the module where it stopped.
TEST_F(KestovaDispatch, EventsAsResultsFromTheCoroutine) {
    const struct {
        const char* name;
        uint32_t flags;
        uint32_t plan;
    } rows[] = {
        {"raised", kBinariseFlags, kPlanCallbackEvent},
        {"returned", kBinariseFlags, kPlanReturnEvent},
        {"raised, coroutine per request", kCoroutineModeFlags, kPlanCallbackEvent},
        {"returned, coroutine per request", kCoroutineModeFlags, kPlanReturnEvent},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto block = MakeBlock(&m_list.List, row.flags, row.plan, kEvent);
        ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
        // The event number itself is the result, which tells the caller to handle it and send
        // request 3.
        ASSERT_EQ(KestovaRequest(block.get(), kZelRequestExecute), kEvent);
        // The coroutine kept in the block holds the module at the point where it stopped.
        EXPECT_NE(Value(block->Coroutine), nullptr);
        EXPECT_EQ(Value(block->Flags), row.flags);
        EXPECT_EQ(KestovaRequest(block.get(), kZelRequestContinue), kZelResultDone);
        // The module notes the answer to its event here: 0 to go on, 1 to abandon its request.
        EXPECT_EQ(Word(*block, kAnswerWord), 0u);
        EXPECT_EQ(KestovaRequest(block.get(), kZelRequestContinue), kZelResultFailed) << "no event is pending any more";
        EXPECT_EQ(StatusOf(*block), kZelStatusBadRequest);
        EXPECT_EQ(Value(block->Coroutine), nullptr);
        // The failed request 3 may have sent the module request 4 already, as an unknown request
        // does; then there is no instance left. The count below holds for both cases.
        if (block->ModuleInstance != nullptr) {
            EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
        }
        EXPECT_EQ(Value(block->ModuleInstance), nullptr);
        EXPECT_EQ(Arrivals(*block, kZelRequestTerminate), 1u);
    }
}

TEST_F(KestovaDispatch, TerminateWhileAnEventWaits) {
    for (const uint32_t flags : {kBinariseFlags, kCoroutineModeFlags}) {
        SCOPED_TRACE(flags);
        auto block = MakeBlock(&m_list.List, flags, kPlanCallbackEvent, kEvent);
        ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
        ASSERT_EQ(KestovaRequest(block.get(), kZelRequestExecute), kEvent);
        // The result is not checked, since the first request 4 may only end the waiting request.
        // What matters is that the module was answered and its coroutine is gone.
        KestovaRequest(block.get(), kZelRequestTerminate);
        EXPECT_EQ(Word(*block, kAnswerWord), 1u) << "the waiting module was told to abandon its request";
        EXPECT_EQ(Value(block->Coroutine), nullptr);
        // Abandoning its request is all the module did; a further request 4 lets it free its instance.
        if (block->ModuleInstance != nullptr) {
            EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
        }
        EXPECT_EQ(Value(block->ModuleInstance), nullptr);
    }
}

// In CoroutineMode, request 2 while an event waits is out of order: the waiting coroutine is ended (its
// module told to abandon), not left behind by a second one.
TEST_F(KestovaDispatch, ExecuteWhileAnEventWaitsIsOutOfOrder) {
    auto block = MakeBlock(&m_list.List, kCoroutineModeFlags, kPlanCallbackEvent, kEvent);
    ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
    ASSERT_EQ(KestovaRequest(block.get(), kZelRequestExecute), kEvent);
    EXPECT_EQ(KestovaRequest(block.get(), kZelRequestExecute), kZelResultFailed);
    EXPECT_EQ(StatusOf(*block), kZelStatusBadRequest);
    EXPECT_EQ(Word(*block, kAnswerWord), 1u);
    // The second request 2 never reached the module; the 1 is the request that was waiting.
    EXPECT_EQ(Arrivals(*block, kZelRequestExecute), 1u);
    EXPECT_EQ(Value(block->Coroutine), nullptr);
    // The refusal ended the waiting request but not the attachment, so the instance can be
    // released in the usual way.
    EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
    EXPECT_EQ(Value(block->ModuleInstance), nullptr);
}

// An event the module returns in callback mode is answered by the dispatcher itself, outside any module
// call: the instance is left with no call counted and its call lock free, so that after the thread detaches
// another thread takes it over.
TEST_F(KestovaDispatch, ReturnedEventLeavesTheInstanceFree) {
    // Attaches and detaches explicitly on a thread of its own, which is joined before the next one
    // starts; the second thread can therefore find the instance only after the first has let go of
    // it.
    std::thread([&] {
        KestovaThreadAttach();
        auto block = MakeBlock(&m_list.List, kZoomFlags, kPlanReturnEvent, kEvent);
        block->Callback = &Continue;
        for (const int request : {kZelRequestInitialize, kZelRequestExecute, kZelRequestTerminate}) {
            EXPECT_EQ(KestovaRequest(block.get(), request), kZelResultDone);
        }
        EXPECT_EQ(Arrivals(*block, kZelRequestContinue), 1u);
        KestovaThreadDetach();
    }).join();
    std::thread([&] {
        KestovaThreadAttach();
        auto block = MakeBlock(&m_list.List, kZoomFlags);
        block->Callback = &Continue;
        for (const int request : {kZelRequestInitialize, kZelRequestExecute, kZelRequestTerminate}) {
            EXPECT_EQ(KestovaRequest(block.get(), request), kZelResultDone);
        }
        KestovaThreadDetach();
    }).join();
    // One load for two threads: the second ran on the instance the first had left. A call still
    // counted or a lock still held would have forced another load.
    EXPECT_EQ(Loads(), 1u);
}

// A coroutine that waits on an event is switched to only from the thread that dispatched it, even where
// NoThreadCheck lets other threads drive the block: it is ended instead.
TEST_F(KestovaDispatch, WaitingCoroutineOnlyFromItsDispatchingThread) {
    auto block = MakeBlock(&m_list.List, kCoroutineModeFlags | ZelParamBlock::NoThreadCheck, kPlanVersion101, kEvent);
    ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
    // The first plan was needed at request 1 to declare the version; the plan is then changed in
    // the block so that request 2 raises kEvent, the argument given to MakeBlock.
    SetWord(*block, kPlanWord, kPlanCallbackEvent); // the module has declared version 1.0.1
    ASSERT_EQ(KestovaRequest(block.get(), kZelRequestExecute), kEvent);
    int result = 0;
    // NoThreadCheck and version 1.0.1 would let this thread drive the block, as in
    // OtherThreadIsRefusedUnlessAllowed, but request 3 would have to enter the waiting coroutine.
    std::thread([&] { result = KestovaRequest(block.get(), kZelRequestContinue); }).join();
    EXPECT_EQ(result, kZelResultFailed);
    EXPECT_EQ(StatusOf(*block), kZelStatusWrongThread);
    EXPECT_EQ(Word(*block, kAnswerWord), 1u) << "the waiting module was told to abandon its request";
    EXPECT_EQ(Value(block->Coroutine), nullptr);
    // The instance survives the ended coroutine and is released from the thread that initialized
    // it.
    EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
    EXPECT_EQ(Value(block->ModuleInstance), nullptr);
}

// The callback entry serves only the thread dispatching the request.
TEST_F(KestovaDispatch, CallbackEntryFromAnotherThreadIsRefused) {
    Log() = {};
    auto block = MakeBlock(&m_list.List, kZoomFlags);
    block->Callback = &Continue;
    ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
    // Puts the block by hand into the state of a running callback-mode request, because the entry
    // is called directly here and not by a module.
    block->SavedCallback = &Continue;
    int answer = 0;
    std::thread([&] { answer = KestovaCallApplication(block.get(), kEvent); }).join();
    // Any non-zero answer tells the module to stop, so a module calling from the wrong thread
    // would abandon its request.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(StatusOf(*block), kZelStatusCallbackWrongThread);
    EXPECT_EQ(Log().calls, 0);
    // Both fields go back to their values between requests before the block is used again.
    block->Callback = &Continue;
    block->SavedCallback = nullptr;
    EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
}

// The module's thread waits on a semaphore and is still running at request 4. The module is
// terminated and the thread map released all the same, but the result reports the living thread.
TEST_F(KestovaDispatch, ModuleThreadAliveAtTerminateGivesTwentyThree) {
    auto block = MakeBlock(&m_list.List, kBinariseFlags, kPlanThreadWaits);
    ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
    ASSERT_EQ(KestovaRequest(block.get(), kZelRequestExecute), kZelResultDone);
    EXPECT_NE(Value(block->ThreadMap), nullptr);
    EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultThreadsAlive);
    EXPECT_EQ(Value(block->ThreadMap), nullptr);

    // Let the module's thread finish before its image goes away.
    ZelSemaphore* semaphore = nullptr;
    // The module left the semaphore's address in the block at this byte offset; memcpy reads it
    // without relying on the alignment there.
    std::memcpy(&semaphore, reinterpret_cast<uint8_t*>(block.get()) + kSemaphoreWord, sizeof semaphore);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(zelosPostSemaphore(semaphore), 0);
    // The module's thread writes this word while the test polls it, so the read has to be atomic.
    while (std::atomic_ref<uint32_t>(
               *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(block.get()) + kThreadDoneWord))
               .load() == 0) {
        std::this_thread::yield();
    }
    // The thread sets the word while it is still running module code; the pause gives it time to
    // return.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Comes last, since the thread waited on the semaphore until the post above.
    zelosDestroySemaphore(semaphore);
}

// The module joins its thread within request 2, so the done word is set when that request returns
// and can be read plainly. With no thread alive, request 4 gives the ordinary result.
TEST_F(KestovaDispatch, JoinedModuleThreadEndsCleanly) {
    auto block = MakeBlock(&m_list.List, kBinariseFlags, kPlanThreadJoined);
    ASSERT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
    ASSERT_EQ(KestovaRequest(block.get(), kZelRequestExecute), kZelResultDone);
    EXPECT_EQ(Word(*block, kThreadDoneWord), 1u);
    EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
    EXPECT_EQ(Value(block->ThreadMap), nullptr);
}

// A module's failure status reaches the caller unchanged; -2104 also drops the thread's own reference, so
// the instance is unloaded (and the block no longer names it), while after any other failure the thread
// keeps it.
TEST_F(KestovaDispatch, ModuleFailuresAndTheThreadsReference) {
    const struct {
        const char* name;
        uint32_t plan;
        int32_t status;
        // Unloads caused by the failure itself, before request 4. The terminate column is not used
        // by the rows that fail at request 1, as no request 4 follows there.
        size_t unloads;
        int terminate; // result of request 4 after a failed request 2
        size_t loads;  // after one more operation
    } rows[] = {
        {"-1201 at request 1", kPlanFailInitialize, -1201, 0, 0, 1},
        {"-2104 at request 1", kPlanFailInitialize, kZelStatusDropReference, 1, 0, 2},
        // Request 4 after a failure releases once more: the thread's own reference goes too.
        {"-1201 at request 2", kPlanFailExecute, -1201, 0, kZelResultDone, 2},
        {"-2104 at request 2", kPlanFailExecute, kZelStatusDropReference, 1, kZelResultFailed, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the instance the thread kept from the row before. The trace is cleared afterwards,
        // so that an unload caused here does not count for this row.
        KestovaTerminateForced();
        TraceRecorder::Clear();
        // The expected status is also the plan's argument: the module fails with the very number
        // the caller must see.
        auto block = MakeBlock(&m_list.List, kBinariseFlags, row.plan, row.status);
        const int first = KestovaRequest(block.get(), kZelRequestInitialize);
        if (row.plan == kPlanFailExecute) {
            ASSERT_EQ(first, kZelResultDone);
            EXPECT_EQ(KestovaRequest(block.get(), kZelRequestExecute), kZelResultFailed);
        } else {
            EXPECT_EQ(first, kZelResultFailed);
        }
        EXPECT_EQ(StatusOf(*block), row.status);
        EXPECT_EQ(Unloads(), row.unloads);
        // One load so far, so the instance is either unloaded or still held by the thread.
        EXPECT_EQ(zelRuntimeModuleInstances(), row.unloads == 0 ? 1 : 0);
        if (row.plan == kPlanFailExecute) {
            // After -1201 the module is still attached and request 4 succeeds; after -2104 the
            // block names no instance, so the request is refused.
            EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), row.terminate);
            if (row.terminate == kZelResultFailed) {
                EXPECT_EQ(StatusOf(*block), kZelStatusNotAttached) << "the unloaded module is not called";
            }
        }

        // A further operation shows whether the instance was kept. After -1201 at request 1 it is
        // reused and the loads stay at 1; in the other rows it is gone, and loading it again makes
        // 2.
        auto next = MakeBlock(&m_list.List);
        EXPECT_EQ(KestovaRequest(next.get(), kZelRequestInitialize), kZelResultDone);
        EXPECT_EQ(KestovaRequest(next.get(), kZelRequestTerminate), kZelResultDone);
        EXPECT_EQ(Loads(), row.loads);
    }
}

TEST_F(KestovaDispatch, NestedRequestMarkerIsRestored) {
    auto block = MakeBlock(&m_list.List);
    // A value that the call would not leave by chance, as if an outer request had set it. It must
    // come back even though the request is refused.
    block->NestedMarker = 1234;
    EXPECT_EQ(_ZelOp32(block.get(), kZelRequestExecute), kZelResultFailed);
    EXPECT_EQ(StatusOf(*block), kZelStatusNotAttached);
    EXPECT_EQ(Value(block->NestedMarker), 1234);
}

struct DriverLog {
    int data = 0;
    int space = 0;
};
// Static because the functions handed to KestovaRunToCompletion are lambdas without captures,
// which can reach no local of the test.
DriverLog& Driven() {
    static DriverLog log;
    return log;
}

// KestovaRunToCompletion makes all the requests itself and answers 1 for success and 0 for
// failure. Events 3 and 8 run the first function, 4 and 7 the second, and the module is then
// continued: for event 8 the data function runs once and the result is 1. Event 55 belongs to
// neither, so the run ends with kZelStatusUnexpectedResult.
TEST_F(KestovaDispatch, RunToCompletion) {
    const struct {
        const char* name;
        uint32_t plan;
        int32_t argument;
        int result;
        int32_t status;
        int data;
        int space;
    } rows[] = {
        {"no events", kPlanDone, 0, 1, 0, 0, 0},
        {"data event 8", kPlanReturnEvent, 8, 1, 0, 1, 0},
        {"data event 3", kPlanCallbackEvent, 3, 1, 0, 1, 0},
        {"space event 7", kPlanReturnEvent, 7, 1, 0, 0, 1},
        {"space event 4", kPlanCallbackEvent, 4, 1, 0, 0, 1},
        {"unknown event", kPlanReturnEvent, 55, 0, kZelStatusUnexpectedResult, 0, 0},
        {"module failure", kPlanFailExecute, -1201, 0, -1201, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Driven() = {};
        auto block = MakeBlock(&m_list.List, kBinariseFlags, row.plan, row.argument);
        EXPECT_EQ(KestovaRunToCompletion(
                      block.get(), [](ZelParamBlock*) { ++Driven().data; }, [](ZelParamBlock*) { ++Driven().space; }),
                  row.result);
        EXPECT_EQ(StatusOf(*block), row.status);
        EXPECT_EQ(Driven().data, row.data);
        EXPECT_EQ(Driven().space, row.space);
        // Success includes the release of the instance. After a failure it may still be attached,
        // and is then released here so that the next row starts without it.
        if (row.result == 1) {
            EXPECT_EQ(Value(block->ModuleInstance), nullptr);
        } else if (block->ModuleInstance != nullptr) {
            KestovaRequest(block.get(), kZelRequestTerminate);
        }
    }
    // The null block is answered before either function is needed, so those may be null too.
    EXPECT_EQ(KestovaRunToCompletion(nullptr, nullptr, nullptr), 0);
}

}} // namespace

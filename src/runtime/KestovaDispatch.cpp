#include "runtime/KestovaDispatch.h"

#include "runtime/KestovaEntries.h"
#include "runtime/KestovaRegistry.h"
#include "runtime/ZelMap.h"
#include "runtime/ZelParamBlock.h"
#include "runtime/ZelStatus.h"
#include "runtime/ZelSupport.h"

#include <memory>
#include <new>

namespace {

constexpr int kWrongThreadExitCode = 57005;

bool IsEvent(int result) {
    return result != kZelResultDone && result != kZelResultFailed;
}

bool HasFlag(const ZelParamBlock* block, uint32_t bit) {
    return (block->Flags & bit) != 0;
}

void SetFlag(ZelParamBlock* block, uint32_t bit, bool on) {
    const uint32_t flags = block->Flags;
    block->Flags = on ? flags | bit : flags & ~bit;
}

// Callback holds the runtime's own Windows-convention entries while a module runs; module code calls them.
ZelCallback ApplicationEntry() {
    return reinterpret_cast<ZelCallback>(reinterpret_cast<void*>(&zelCallApplicationWin64));
}

ZelCallback YieldEntry() {
    return reinterpret_cast<ZelCallback>(reinterpret_cast<void*>(&zelYieldWin64));
}

// A module that hands control back on another thread than the one that called it has broken the
// dispatcher's bookkeeping beyond repair.
[[noreturn]] void WrongThreadStop() {
    constexpr char kText[] = "internal error: Opcode returned to dispatcher in wrong thread";
    zelosTraceOutput(kText);
    zelosPrintError(kText);
    zelosFatalError(kWrongThreadExitCode);
}

void RaiseActiveCalls(ZelModule* module) {
    const ZelLockGuard stateLock(&module->StateLock);
    ++module->ActiveCalls;
}

void LowerActiveCalls(ZelModule* module) {
    const ZelLockGuard stateLock(&module->StateLock);
    if (module->ActiveCalls > 0) {
        --module->ActiveCalls;
    }
}

bool ModuleVersionAbove100(const ZelParamBlock* block) {
    return block->ModuleVersionMajor > 1 || block->ModuleVersionMinor != 0 || block->ModuleVersionRevision != 0;
}

// The caller's callback with the event. insideModuleCall: reached from module code through Callback, so
// the module's call lock and active call are given up while the caller's code runs. The dispatcher's own
// call for an event the module returned holds neither.
int CallApplication(ZelParamBlock* block, int event, bool insideModuleCall) {
    const ZelCallback caller = block->SavedCallback;
    block->Callback = caller;
    int result = 1;
    if (caller == nullptr) {
        block->Status = kZelStatusNoCallback;
    } else if (zelosGetCurrentThreadId() != block->DispatchThread) {
        block->Status = kZelStatusCallbackWrongThread;
    } else {
        ZelModule* module = block->Module;
        if (insideModuleCall) {
            zelosLeaveCriticalSection(&module->CallLock);
            LowerActiveCalls(module);
        }
        SetFlag(block, ZelParamBlock::InCallback, true);
        result = caller(block, event);
        if (result == 0 && HasFlag(block, ZelParamBlock::AbortAfterCallback)) {
            result = 1;
            if (block->Status == 0) {
                block->Status = kZelStatusRequestInCallback;
            }
        }
        SetFlag(block, ZelParamBlock::InCallback | ZelParamBlock::AbortAfterCallback, false);
        if (insideModuleCall) {
            RaiseActiveCalls(module);
            zelosEnterCriticalSection(&module->CallLock);
        }
    }
    block->SavedCallback = caller;
    block->Callback = ApplicationEntry();
    return result;
}

void CoroutineBody(void* argument) {
    auto* coroutine = static_cast<ZelCoroutine*>(argument);
    ZelParamBlock* block = coroutine->Block;
    coroutine->CoroutineThread = zelosGetCurrentThreadId();
    for (;;) {
        if (zelosYieldCoroutine(coroutine->Coroutine) == 0) {
            return;
        }
        SetFlag(block, ZelParamBlock::EventsViaCallback, true);
        block->Callback = YieldEntry();
        const int request = coroutine->PendingRequest;
        coroutine->LastResult = KestovaCallModule(coroutine->Module, block, request);
        if (zelosGetCurrentThreadId() != coroutine->CoroutineThread) {
            WrongThreadStop();
        }
        if (request == kZelRequestTerminate || coroutine->LastResult == kZelResultFailed) {
            return;
        }
    }
}

// Makes the block's coroutine record when absent, fills it and starts a coroutine thread unless one is
// waiting already. Without a coroutine thread the record is dropped and requests run on the caller.
void PrepareCoroutine(ZelParamBlock* block, ZelModule* module, int pending, uint64_t thread) {
    ZelCoroutine* coroutine = block->Coroutine;
    if (coroutine == nullptr) {
        coroutine = zelNewNothrow<ZelCoroutine>();
        if (coroutine == nullptr) {
            return;
        }
        // Nothing is outstanding: the requests before this one ended, on the caller when no record could be
        // made for them. A request 2 after a request 1 that ran so must not be taken for one out of order.
        coroutine->LastResult = kZelResultDone;
        block->Coroutine = coroutine;
    }
    coroutine->Block = block;
    coroutine->Module = module;
    coroutine->PendingRequest = pending;
    coroutine->DispatchThread = thread;
    if (coroutine->Coroutine == nullptr) {
        zelosCreateCoroutine(&CoroutineBody, coroutine, &coroutine->Coroutine, block);
    }
    if (coroutine->Coroutine == nullptr) {
        const std::unique_ptr<ZelCoroutine> dropped(coroutine);
        block->Coroutine = nullptr;
    }
}

// Tells the coroutine to finish (request 4, or abandon a pending event) unless its module already failed,
// ends its thread and frees the record.
// Nothing here may own the record across the resume: a module that raises there takes the record with it
// (KestovaCallModule), and the exception passes this frame by.
void EndCoroutine(ZelParamBlock* block) {
    ZelCoroutine* coroutine = block->Coroutine;
    if (coroutine == nullptr) {
        return;
    }
    coroutine->PendingRequest = kZelRequestTerminate;
    if (coroutine->LastResult != kZelResultFailed && coroutine->Coroutine != nullptr) {
        zelosResumeCoroutine(coroutine->Coroutine);
    }
    zelosDeleteCoroutine(coroutine->Coroutine);
    block->Coroutine = nullptr;
    delete coroutine;
}

// What the frames between the module call and the caller would have put back, had the module not raised:
// the caller's callback, the runtime's own events flag of a coroutine, and the coroutine record, whose
// coroutine ends with the exception (the OS layer deletes it as it raises again).
void AbandonDispatch(ZelParamBlock* block) {
    if (block->SavedCallback != nullptr) {
        block->Callback = block->SavedCallback;
        block->SavedCallback = nullptr;
    }
    if (HasFlag(block, ZelParamBlock::CoroutineMode)) {
        SetFlag(block, ZelParamBlock::EventsViaCallback, false);
    }
    const std::unique_ptr<ZelCoroutine> coroutine(block->Coroutine);
    block->Coroutine = nullptr;
}

// A request 3 or 4 on a block whose coroutine waits: only the dispatching thread may switch to it.
bool CoroutineReachable(ZelParamBlock* block, uint64_t thread) {
    const ZelCoroutine* coroutine = block->Coroutine;
    if (thread != coroutine->DispatchThread) {
        EndCoroutine(block);
        block->Status = kZelStatusWrongThread;
        return false;
    }
    if (zelosCheckCoroutineSwitch(coroutine->Coroutine) != 0) {
        EndCoroutine(block);
        block->Status = kZelStatusCannotSwitch;
        return false;
    }
    return true;
}

// Requests without EventsViaCallback: in a coroutine, or on the caller when none could be made.
// checkThreads comes back false for the refusals that skip the thread-consistency check.
int DispatchToCoroutine(ZelParamBlock* block, ZelModule* module, int request, uint64_t thread, bool& checkThreads) {
    const bool coroutineMode = HasFlag(block, ZelParamBlock::CoroutineMode);
    switch (request) {
    case kZelRequestInitialize:
        PrepareCoroutine(block, module, request, thread);
        return KestovaRunRequest(module, block, request);
    case kZelRequestExecute:
        if (coroutineMode) {
            PrepareCoroutine(block, module, request, thread);
        }
        return KestovaRunRequest(module, block, request);
    case kZelRequestContinue:
        if (coroutineMode && block->Coroutine != nullptr) {
            if (!CoroutineReachable(block, thread)) {
                checkThreads = false;
                return kZelResultFailed;
            }
        } else if (!coroutineMode && block->ThreadMap != nullptr && thread != block->DispatchThread) {
            block->Status = kZelStatusWrongThread;
            checkThreads = false;
            return kZelResultFailed;
        }
        return KestovaRunRequest(module, block, request);
    case kZelRequestTerminate: {
        // A record whose coroutine thread ended with its last request counts as absent: the module must
        // still see request 4.
        if (coroutineMode && block->Coroutine != nullptr && block->Coroutine->Coroutine != nullptr) {
            if (!CoroutineReachable(block, thread)) {
                checkThreads = false;
                return kZelResultFailed;
            }
            const int result = KestovaRunRequest(module, block, request);
            if (result == kZelResultDone) {
                EndCoroutine(block);
            }
            return result;
        }
        if (coroutineMode) {
            PrepareCoroutine(block, module, request, thread);
        }
        if (block->Coroutine != nullptr) {
            EndCoroutine(block);
            return kZelResultDone;
        }
        return KestovaCallModule(module, block, request);
    }
    default:
        if (block->Coroutine != nullptr) {
            EndCoroutine(block);
        } else {
            KestovaCallModule(module, block, kZelRequestTerminate);
        }
        block->Status = kZelStatusBadRequest;
        return kZelResultFailed;
    }
}

// Request 1: the module of the opcode registered for the calling thread and attached to the block.
bool AttachModule(ZelParamBlock* block, uint64_t thread) {
    SetFlag(block, ZelParamBlock::InCallback | ZelParamBlock::AbortAfterCallback, false);
    const uint32_t stamp = zelosRuntimeStamp();
    block->RuntimeVersion = kZelRuntimeVersion;
    block->RuntimeStampLow = static_cast<uint16_t>(stamp & 0xFFFFu);
    block->RuntimeStampHigh = static_cast<uint16_t>(stamp >> 16);
    block->RuntimeRevision = kZelRuntimeRevision;
    block->Services = zelRuntimeServices();
    if (block->Version != kZelBlockVersion) {
        block->Status = kZelStatusBadVersion;
        return false;
    }
    if (block->ModuleInstance != nullptr) {
        block->Status = kZelStatusAlreadyAttached;
        return false;
    }
    ZelThreadRecord* record = KestovaGetThreadRecord();
    if (record == nullptr) {
        block->Status = kZelStatusOutOfMemory;
        return false;
    }
    const int opcode = block->Opcode;
    const int version = block->Version;
    ZelLockGuard recordLock(&record->Lock);
    const int status = KestovaLoadFromRes(opcode, version, block->ModuleSource, block->CallerModule);
    block->Status = status;
    if (status != 0) {
        return false;
    }
    auto* ref = static_cast<ZelModuleRef*>(zelmapFind(record->Registrations, zelModuleKey(opcode, version), nullptr));
    if (ref == nullptr || ref->Module == nullptr) {
        recordLock.Unlock();
        KestovaUnload(opcode, version);
        block->Status = kZelStatusNoFamilyModule;
        return false;
    }
    ZelModule* module = ref->Module;
    block->Module = module;
    block->InitThread = thread;
    {
        const ZelLockGuard stateLock(&module->StateLock);
        ++module->Blocks;
    }
    // The thread keeps one reference after the block has ended, so the instance stays reserved for it.
    if (ref->Count == 1) {
        ref->Count = 2;
    }
    return true;
}

// Requests 2 to 4 (and others): refused unless a module is attached and the caller may drive the block.
bool MayDrive(ZelParamBlock* block, int request, uint64_t thread) {
    if (block->ModuleInstance == nullptr || block->Module == nullptr) {
        block->Status = kZelStatusNotAttached;
        return false;
    }
    if (HasFlag(block, ZelParamBlock::InCallback) &&
        !(request == kZelRequestTerminate && block->NestedMarker == kZelNestedMarker)) {
        SetFlag(block, ZelParamBlock::AbortAfterCallback, true);
        block->Status = kZelStatusRequestInCallback;
        return false;
    }
    if (thread != block->InitThread &&
        !(HasFlag(block, ZelParamBlock::NoThreadCheck) && ModuleVersionAbove100(block))) {
        block->Status = kZelStatusWrongThread;
        return false;
    }
    return true;
}

// After request 4 or a failure: the block's hold on the module ends, and with it the reference request 1
// took (a module's -2104 drops the thread's own reference too).
int ReleaseBlock(ZelParamBlock* block, ZelModule* module, int request, int result) {
    {
        const ZelLockGuard stateLock(&module->StateLock);
        if (module->Blocks > 0) {
            --module->Blocks;
        }
    }
    const int opcode = block->Opcode;
    const int version = block->Version;
    ZelThreadRecord* record = zelLockThreadRecord(block->InitThread);
    if (record != nullptr) {
        auto* ref =
            static_cast<ZelModuleRef*>(zelmapFind(record->Registrations, zelModuleKey(opcode, version), nullptr));
        if (ref != nullptr && ref->Module == module) {
            if (request != kZelRequestTerminate && block->Status == kZelStatusDropReference) {
                ref->Count = 1;
            }
        } else {
            zelosLeaveCriticalSection(&record->Lock);
            record = nullptr;
        }
    }
    KestovaReleaseModule(block, record, opcode, version);
    if (record != nullptr) {
        zelosLeaveCriticalSection(&record->Lock);
    }
    if (block->ThreadMap != nullptr && zelosCheckModuleThreads(block) != 0) {
        return kZelResultThreadsAlive;
    }
    return result;
}

int Dispatch(ZelParamBlock* block, int request, uint64_t thread) {
    ZelModule* module = block->Module;
    block->DispatchClock = zelosClockMs();
    if (request != kZelRequestContinue) {
        block->DispatchThread = thread;
    }
    block->SavedCallback = block->Callback;
    int result = kZelResultFailed;
    if (HasFlag(block, ZelParamBlock::EventsViaCallback)) {
        block->Callback = ApplicationEntry();
        result = KestovaCallModule(module, block, request);
        while (IsEvent(result)) {
            SetFlag(block, ZelParamBlock::EventsViaCallback, true);
            if (CallApplication(block, result, false) != 0) {
                const int32_t status = block->Status;
                KestovaCallModule(module, block, kZelRequestTerminate);
                block->Status = status;
                result = kZelResultFailed;
            } else {
                result = KestovaCallModule(module, block, kZelRequestContinue);
            }
        }
        if (zelosGetCurrentThreadId() != block->DispatchThread) {
            WrongThreadStop();
        }
        SetFlag(block, ZelParamBlock::EventsViaCallback, true);
    } else {
        bool checkThreads = true;
        result = DispatchToCoroutine(block, module, request, thread, checkThreads);
        if (checkThreads && block->ThreadMap != nullptr) {
            if (IsEvent(result) && thread != block->DispatchThread) {
                result = KestovaRunRequest(module, block, kZelRequestContinue);
            }
            if (thread != block->DispatchThread) {
                WrongThreadStop();
            }
        }
        ZelCoroutine* coroutine = block->Coroutine;
        if (result == kZelResultDone && HasFlag(block, ZelParamBlock::CoroutineMode) &&
            request != kZelRequestTerminate && coroutine != nullptr) {
            zelosDeleteCoroutine(coroutine->Coroutine);
            coroutine->Coroutine = nullptr;
        }
        SetFlag(block, ZelParamBlock::EventsViaCallback, false);
    }
    block->Callback = block->SavedCallback;
    block->SavedCallback = nullptr;
    if (request == kZelRequestTerminate || result == kZelResultFailed) {
        result = ReleaseBlock(block, module, request, result);
    }
    return result;
}

} // namespace

int KestovaCallModule(ZelModule* module, ZelParamBlock* block, int request) noexcept {
    RaiseActiveCalls(module);
    zelosEnterCriticalSection(&module->CallLock);
    uint32_t fault = 0;
    const int result = zelosCallModule(module->Entry, block, request, &fault);
    zelosLeaveCriticalSection(&module->CallLock);
    LowerActiveCalls(module);
    if (fault != 0) {
        // The lock and the count are given back as after a failing module; the block is left for request 4.
        AbandonDispatch(block);
        zelosRaise(fault);
    }
    return result;
}

int KestovaRunRequest(ZelModule* module, ZelParamBlock* block, int request) noexcept {
    ZelCoroutine* coroutine = block->Coroutine;
    if (coroutine == nullptr) {
        return KestovaCallModule(module, block, request);
    }
    if ((request == kZelRequestContinue && coroutine->LastResult == kZelResultDone) ||
        (request == kZelRequestExecute && coroutine->LastResult != kZelResultDone)) {
        EndCoroutine(block);
        block->Status = kZelStatusBadRequest;
        return kZelResultFailed;
    }
    if (coroutine->Coroutine == nullptr) {
        return KestovaCallModule(module, block, request);
    }
    coroutine->PendingRequest = request;
    zelosResumeCoroutine(coroutine->Coroutine);
    const int result = coroutine->LastResult;
    if (result == kZelResultFailed) {
        EndCoroutine(block);
    }
    return result;
}

int KestovaCallApplication(ZelParamBlock* block, int event) noexcept {
    return CallApplication(block, event, true);
}

int KestovaYield(ZelParamBlock* block, int event) noexcept {
    ZelCoroutine* coroutine = block->Coroutine;
    if (coroutine == nullptr) {
        return 1;
    }
    if (block->ThreadMap != nullptr && zelosGetCurrentThreadId() != coroutine->CoroutineThread) {
        block->Status = kZelStatusCallbackWrongThread;
        return 1;
    }
    coroutine->LastResult = event;
    ZelModule* module = coroutine->Module;
    zelosLeaveCriticalSection(&module->CallLock);
    LowerActiveCalls(module);
    const bool resumed = zelosYieldCoroutine(coroutine->Coroutine) != 0;
    RaiseActiveCalls(module);
    zelosEnterCriticalSection(&module->CallLock);
    SetFlag(block, ZelParamBlock::EventsViaCallback, true);
    block->Callback = YieldEntry();
    if (!resumed) {
        return 1;
    }
    return coroutine->PendingRequest == kZelRequestContinue ? 0 : 1;
}

int KestovaRequest(ZelParamBlock* block, int request) noexcept {
    if (!zelRuntimeInitialised() && KestovaInitializeLocked(nullptr) == 0) {
        if (block == nullptr) {
            return kZelResultNoBlock;
        }
        block->Status = kZelStatusInitFailed;
        return kZelResultFailed;
    }
    if (block == nullptr) {
        return kZelResultNoBlock;
    }
    const uint64_t thread = zelosGetCurrentThreadId();
    if (request == kZelRequestInitialize ? !AttachModule(block, thread) : !MayDrive(block, request, thread)) {
        return kZelResultFailed;
    }
    return Dispatch(block, request, thread);
}

int _ZelOp32(ZelParamBlock* block, int request) noexcept {
    if (block == nullptr) {
        return KestovaRequest(nullptr, request);
    }
    const int32_t marker = block->NestedMarker;
    block->NestedMarker = kZelNestedMarker;
    const int result = KestovaRequest(block, request);
    block->NestedMarker = marker;
    return result;
}

int KestovaRunToCompletion(ZelParamBlock* block, ZelDriverCallback data, ZelDriverCallback space) noexcept {
    if (block == nullptr) {
        return 0;
    }
    // One request, answering the module's data (3, 8) and space (4, 7) events until it ends otherwise.
    const auto drive = [&](int request) {
        int result = KestovaRequest(block, request);
        for (;;) {
            ZelDriverCallback answer = nullptr;
            if (result == 3 || result == 8) {
                answer = data;
            } else if (result == 4 || result == 7) {
                answer = space;
            } else {
                return result;
            }
            if (answer != nullptr) {
                answer(block);
            }
            result = KestovaRequest(block, kZelRequestContinue);
        }
    };
    for (const int request : {kZelRequestInitialize, kZelRequestExecute}) {
        const int result = drive(request);
        if (result != kZelResultDone) {
            if (result != kZelResultFailed) {
                block->Status = kZelStatusUnexpectedResult;
            }
            return 0;
        }
    }
    KestovaRequest(block, kZelRequestTerminate);
    return 1;
}

// The runtime's OS layer on Win32. Module code shares the platform's calling convention here, so module
// entries, module threads and the service entries are called directly; coroutines are fibers on the
// calling thread and exist only for blocks in CoroutineMode.
#include "platform/windows/ZelOsWin32.h"

#include "runtime/KestovaRegistry.h"
#include "runtime/ZelMap.h"
#include "runtime/ZelParamBlock.h"
#include "runtime/ZelStatus.h"
#include "runtime/os/ZelOs.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Allocated by zelosInitCriticalSection and released by zelosDeleteCriticalSection; callers hold
// only a pointer to it.
struct ZelCriticalSection {
    CRITICAL_SECTION Section;
};

// The coroutine of a CoroutineMode block: a fiber that runs the body, switched to from the dispatcher's fiber.
struct ZelCoroutineThread {
    ZelCoroutineBody Body;
    void* Argument;
    ZelParamBlock* Block;
    void* Fiber;
    // The fiber that created the coroutine. zelosCheckCoroutineSwitch compares the running fiber
    // with it.
    void* DispatcherFiber;
    uintptr_t Reserved;
    // Set by FiberMain when the body ended in an exception; RaiseRecorded tests it after each
    // switch back.
    int Raised;
    uint32_t Code;
    // The fiber the last resume came from, where yields and the end go back to: the dispatcher's, except
    // when another fiber of the thread ends the coroutine after being refused.
    void* ResumingFiber;
};

namespace {

// The Windows build's fixed runtime stamp, written into every block at request 1; modules only echo it.
constexpr uint32_t kRuntimeStamp = 0x57E01400;

using CreateFiberFn = void*(WINAPI*)(SIZE_T, LPFIBER_START_ROUTINE, void*);
using ConvertThreadToFiberFn = void*(WINAPI*)(void*);
using ConvertFiberToThreadFn = BOOL(WINAPI*)();
using SwitchToFiberFn = void(WINAPI*)(void*);
using DeleteFiberFn = void(WINAPI*)(void*);
using IsThreadAFiberFn = BOOL(WINAPI*)();
using AddFunctionTableFn = BOOLEAN(WINAPI*)(PRUNTIME_FUNCTION, DWORD, DWORD64);
using DeleteFunctionTableFn = BOOLEAN(WINAPI*)(PRUNTIME_FUNCTION);

// The layer's process-wide state; zelosInit fills it, zelosTerm empties it.
struct OsState {
    std::atomic<bool> Initialised{false};
    DWORD IdSlot = TLS_OUT_OF_INDEXES;
    // Holds a value only on threads that DispatcherFiber converted, which is how UndoConversion
    // knows to leave a host's own fibers alone.
    DWORD FiberSlot = TLS_OUT_OF_INDEXES;
    CRITICAL_SECTION IdLock;
    // Usable only between zelosInit and zelosTerm, like IdLock.
    CRITICAL_SECTION TempNameLock;
    // Guarded by IdLock.
    uint64_t LastId = 0;
    HMODULE Kernel = nullptr;
    CreateFiberFn CreateFiber = nullptr;
    ConvertThreadToFiberFn ConvertThreadToFiber = nullptr;
    ConvertFiberToThreadFn ConvertFiberToThread = nullptr;
    SwitchToFiberFn SwitchToFiber = nullptr;
    DeleteFiberFn DeleteFiber = nullptr;
    IsThreadAFiberFn IsThreadAFiber = nullptr;
    AddFunctionTableFn AddFunctionTable = nullptr;
    DeleteFunctionTableFn DeleteFunctionTable = nullptr;
    // True once the four functions that coroutines cannot do without are found.
    // ConvertFiberToThread and IsThreadAFiber may be missing, since their users test for null.
    bool Fibers = false;
    std::atomic<HANDLE> Heap{nullptr};
    // 0 when free, 1 when held.
    std::atomic<LONG> SpinWord{0};
};

OsState& State() {
    static OsState state;
    return state;
}

// Filled on first use, so memory can be had before zelosInit and after zelosTerm. Two threads that
// both find null do no harm, because both store the same process heap.
HANDLE Heap() {
    OsState& state = State();
    HANDLE heap = state.Heap.load(std::memory_order_acquire);
    if (heap == nullptr) {
        heap = GetProcessHeap();
        state.Heap.store(heap, std::memory_order_release);
    }
    return heap;
}

// Gives null when the module does not export the name. The step through void* keeps the compiler
// from warning about the change of function type.
template <typename Function> Function Lookup(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The system may reuse a handle's value once it is closed, so an entry has to leave the map when
// its handle does.
uint64_t ThreadKey(HANDLE thread) {
    return reinterpret_cast<uintptr_t>(thread);
}

// The fiber that the runtime made of this thread, if it made one: undone so that the thread leaves as it came.
void UndoConversion() {
    OsState& state = State();
    if (state.FiberSlot == TLS_OUT_OF_INDEXES || TlsGetValue(state.FiberSlot) == nullptr) {
        return;
    }
    if (state.ConvertFiberToThread != nullptr) {
        state.ConvertFiberToThread();
    }
    TlsSetValue(state.FiberSlot, nullptr);
}

// Returns the fiber of the calling thread and turns the thread into one if need be; null when that
// fails. The caller must have checked Fibers, as ConvertThreadToFiber is called without a test.
void* DispatcherFiber() {
    OsState& state = State();
    bool isFiber = false;
    if (state.IsThreadAFiber != nullptr) {
        isFiber = state.IsThreadAFiber() != FALSE;
    } else {
        // Without the query the fiber data tells: a value below 0x10000 is no fiber.
        isFiber = reinterpret_cast<uintptr_t>(GetCurrentFiber()) >= 0x10000;
    }
    if (isFiber) {
        return GetCurrentFiber();
    }
    void* fiber = state.ConvertThreadToFiber(nullptr);
    if (fiber != nullptr) {
        // Only a conversion made here is noted, so that it alone is undone later.
        TlsSetValue(state.FiberSlot, fiber);
    }
    return fiber;
}

// The body runs here, on the coroutine's own stack. A fiber routine that returns ends its thread,
// so after the body is done this one keeps switching back each time it is entered.
void WINAPI FiberMain(void* argument) {
    auto* coroutine = static_cast<ZelCoroutineThread*>(argument);
    zelosTraceOutput("coroutine fiber created");
    uint32_t code = 0;
    // An exception cannot unwind from one fiber's stack into another's. It is caught on this side,
    // and RaiseRecorded raises it again on the side that resumed.
    if (zelosGuardedCall(coroutine->Body, coroutine->Argument, &code) != 0) {
        coroutine->Raised = 1;
        // Only the low 24 bits of the system's code are kept: 0xC0000005 adds 0x000005 to the
        // base.
        coroutine->Code = kZelReraisedBase | (code & 0xFFFFFFu);
    }
    zelosTraceOutput("coroutine fiber exited");
    for (;;) {
        // ResumingFiber is read afresh in each round, since another fiber may have resumed this
        // one.
        State().SwitchToFiber(coroutine->ResumingFiber);
    }
}

// A recorded exception ends the coroutine and goes on in the dispatcher's context.
void RaiseRecorded(ZelCoroutineThread* coroutine) {
    if (coroutine->Raised == 0) {
        return;
    }
    // Copied out first, because the coroutine is freed before the exception is raised.
    const DWORD code = coroutine->Code;
    // This runs on the resuming fiber. Deleting the fiber that is running would end the thread.
    State().DeleteFiber(coroutine->Fiber);
    HeapFree(Heap(), 0, coroutine);
    RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

// Packs the call into one object, since zelosGuardedCall hands its body a single pointer.
struct ModuleCall {
    ZelWin64ModuleEntry Entry;
    ZelParamBlock* Block;
    int Request;
    int Result;
};

void CallModuleEntry(void* argument) {
    auto* call = static_cast<ModuleCall*>(argument);
    call->Result = call->Entry(call->Block, call->Request);
}

} // namespace

int zelosCallModule(ZelWin64ModuleEntry entry, ZelParamBlock* block, int request, uint32_t* fault) noexcept {
    // The result starts as failed and only a normal return of the entry replaces it, so an entry
    // that raises reports failure, with the exception code in *fault.
    ModuleCall call{entry, block, request, kZelResultFailed};
    *fault = 0;
    if (zelosGuardedCall(&CallModuleEntry, &call, fault) == 0) {
        *fault = 0;
    }
    return call.Result;
}

void zelosRaise(uint32_t code) noexcept {
    RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    // Keeps the function from returning to its caller should RaiseException come back.
    std::abort();
}

// Reports 1 even when kernel functions are missing; Fibers and the null tests on the pointers
// carry that news. A repeated call changes nothing. First calls have to be serialised by the
// caller, because two threads that both find Initialised false would both set up the state.
int zelosInit() noexcept {
    OsState& state = State();
    if (state.Initialised.load(std::memory_order_acquire)) {
        return 1;
    }
    state.IdSlot = TlsAlloc();
    state.FiberSlot = TlsAlloc();
    InitializeCriticalSection(&state.IdLock);
    InitializeCriticalSection(&state.TempNameLock);
    state.Fibers = false;
    // Takes a counted reference to the library, which zelosTerm gives back.
    state.Kernel = LoadLibraryA("kernel32");
    if (state.Kernel != nullptr) {
        state.CreateFiber = Lookup<CreateFiberFn>(state.Kernel, "CreateFiber");
        state.ConvertThreadToFiber = Lookup<ConvertThreadToFiberFn>(state.Kernel, "ConvertThreadToFiber");
        state.ConvertFiberToThread = Lookup<ConvertFiberToThreadFn>(state.Kernel, "ConvertFiberToThread");
        state.SwitchToFiber = Lookup<SwitchToFiberFn>(state.Kernel, "SwitchToFiber");
        state.DeleteFiber = Lookup<DeleteFiberFn>(state.Kernel, "DeleteFiber");
        state.IsThreadAFiber = Lookup<IsThreadAFiberFn>(state.Kernel, "IsThreadAFiber");
        state.AddFunctionTable = Lookup<AddFunctionTableFn>(state.Kernel, "RtlAddFunctionTable");
        state.DeleteFunctionTable = Lookup<DeleteFunctionTableFn>(state.Kernel, "RtlDeleteFunctionTable");
        state.Fibers = state.CreateFiber != nullptr && state.ConvertThreadToFiber != nullptr &&
                       state.SwitchToFiber != nullptr && state.DeleteFiber != nullptr;
    }
    // Stored last and with release order, so a thread that sees true also sees the slots and locks
    // ready.
    state.Initialised.store(true, std::memory_order_release);
    return 1;
}

// The exchange lets one caller do the work and makes a call without a preceding zelosInit
// harmless. The heap handle and the spin word are left as they are, so memory functions go on
// working. No thread may be using the two locks at this point.
void zelosTerm() noexcept {
    OsState& state = State();
    if (!state.Initialised.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    if (state.Kernel != nullptr) {
        FreeLibrary(state.Kernel);
        state.Kernel = nullptr;
    }
    // From here until the next zelosInit, zelosCreateCoroutine leaves its output null.
    state.Fibers = false;
    DeleteCriticalSection(&state.IdLock);
    DeleteCriticalSection(&state.TempNameLock);
    TlsFree(state.IdSlot);
    TlsFree(state.FiberSlot);
    state.IdSlot = TLS_OUT_OF_INDEXES;
    state.FiberSlot = TLS_OUT_OF_INDEXES;
}

void zelosFatalError(int code) noexcept {
    // Ends the process at once, without exit handlers or notices to the loaded libraries.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::abort();
}

void zelosPrintError(const char* text) noexcept {
    if (text != nullptr) {
        std::fputs(text, stderr);
        std::fputc('\n', stderr);
    }
}

uint32_t zelosRuntimeStamp() noexcept {
    return kRuntimeStamp;
}

// Reports version 0.0 whatever the text says; either output may be null.
void zelosParseKernelVersion(const char*, int* major, int* minor) noexcept {
    if (major != nullptr) {
        *major = 0;
    }
    if (minor != nullptr) {
        *minor = 0;
    }
}

namespace {

// The slot of every thread's failure count. Taken once for the process and never given back: zelosTerm, which undoes
// a failed runtime start, must not take the count of that start's failures with it. Without a slot nothing is counted.
DWORD OutOfMemorySlot() noexcept {
    // The language lets one thread initialise the static while others wait, so a single slot is
    // taken even when first calls coincide.
    static const DWORD slot = TlsAlloc();
    return slot;
}

} // namespace

// Counts for the calling thread only, and gives 0 both when nothing was noted and when there is no
// slot.
uint64_t zelosOutOfMemoryCount() noexcept {
    const DWORD slot = OutOfMemorySlot();
    return slot == TLS_OUT_OF_INDEXES ? 0 : reinterpret_cast<uintptr_t>(TlsGetValue(slot));
}

void zelosNoteOutOfMemory() noexcept {
    const DWORD slot = OutOfMemorySlot();
    if (slot != TLS_OUT_OF_INDEXES) {
        // The count is the slot's value itself, so that noting a failure needs no memory.
        const uintptr_t count = reinterpret_cast<uintptr_t>(TlsGetValue(slot));
        TlsSetValue(slot, reinterpret_cast<void*>(count + 1));
    }
}

// Null when the heap is exhausted. A size of 0 still yields a block of its own, to be released
// with zelosFree.
void* zelosMalloc(size_t size) noexcept {
    return HeapAlloc(Heap(), 0, size);
}

void zelosFree(void* memory) noexcept {
    if (memory != nullptr) {
        HeapFree(Heap(), 0, memory);
    }
}

void* zelosCalloc(size_t count, size_t size) noexcept {
    // Refuses a product that would wrap: for a size of 2^32 the quotient is 2^32 - 1, so a count
    // of 2^33 gives null and not a block that is too small.
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    return HeapAlloc(Heap(), HEAP_ZERO_MEMORY, count * size);
}

// A null block makes this an allocation, and a size of 0 makes it a release that returns null.
// When growing fails the result is null as well, but the old block stays valid and still belongs
// to the caller.
void* zelosRealloc(void* memory, size_t size) noexcept {
    if (memory == nullptr) {
        return zelosMalloc(size);
    }
    if (size == 0) {
        zelosFree(memory);
        return nullptr;
    }
    return HeapReAlloc(Heap(), 0, memory, size);
}

// Comes from the system in whole pages, not from the heap, so it is released with zelosExecuteFree
// and not with zelosFree.
void* zelosExecuteMalloc(size_t size) noexcept {
    return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
}

void zelosExecuteFree(void* memory) noexcept {
    if (memory != nullptr) {
        // MEM_RELEASE demands a size of 0 and the very address that VirtualAlloc returned.
        VirtualFree(memory, 0, MEM_RELEASE);
    }
}

// The Windows build runs no leak checker.
void zelosHeldByImage(const void*) noexcept {}

void* zelosHeapAlloc(void* heap, uint32_t flags, size_t size) noexcept {
    return HeapAlloc(heap, flags, size);
}

int zelosHeapFree(void* heap, uint32_t flags, void* memory) noexcept {
    return HeapFree(heap, flags, memory) != FALSE ? 1 : 0;
}

void* zelosHeapReAlloc(void* heap, uint32_t flags, void* memory, size_t size) noexcept {
    return HeapReAlloc(heap, flags, memory, size);
}

void* zelosGetProcessHeap() noexcept {
    return Heap();
}

// Starts a module thread and notes its handle in the block's map, which is made on first use. The
// handle is closed by zelosJoinThread, or by zelosCheckModuleThreads for threads that nobody
// joined. Null means that no thread was started.
void* zelosCreateThread(ZelWin64ThreadRoutine start, void* argument, ZelParamBlock* block) noexcept {
    if (start == nullptr || block == nullptr) {
        return nullptr;
    }
    zelmap* map = block->ThreadMap;
    if (map == nullptr) {
        // Made before the thread, so that a lack of memory here does not leave a running thread
        // behind.
        map = zelmapCreate(8);
        if (map == nullptr) {
            return nullptr;
        }
        block->ThreadMap = map;
    }
    HANDLE thread = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(start), argument, 0, nullptr);
    if (thread == nullptr) {
        return nullptr;
    }
    // The thread is already running, so a failed insert is only traced. The caller still gets the
    // handle and can join it, but zelosCheckModuleThreads will not know of it.
    if (zelmapInsert(map, ThreadKey(thread), thread) == 0) {
        zelosTraceOutput("internal error: Unable to add new thread to zelmap.");
    }
    return thread;
}

// Waits without limit. Returns 0 once the thread has ended and its handle is closed, and 1 for a
// null handle or a failed wait, in which case the handle stays open.
int zelosJoinThread(void* thread, ZelParamBlock* block) noexcept {
    if (thread == nullptr || WaitForSingleObject(thread, INFINITE) == WAIT_FAILED) {
        return 1;
    }
    if (block != nullptr && block->ThreadMap != nullptr) {
        // Taken out before the handle is closed, because the system may give the same value to a
        // new handle at once.
        zelmapRemove(block->ThreadMap, ThreadKey(thread), thread);
    }
    CloseHandle(thread);
    return 0;
}

// Empties and destroys the block's map and returns 1 if a thread in it was still running. Closing
// a handle does not stop its thread, and handles from this map must not be joined afterwards.
int zelosCheckModuleThreads(ZelParamBlock* block) noexcept {
    if (block == nullptr || block->ThreadMap == nullptr) {
        return 0;
    }
    zelmap* map = block->ThreadMap;
    int alive = 0;
    uint64_t key = 0;
    int position = -1;
    for (void* value = zelmapFirst(map, &key, &position); value != nullptr; value = zelmapNext(map, &key, &position)) {
        zelmapRemove(map, key, value);
        // A timeout of 0 only asks: WAIT_OBJECT_0 means the thread has ended, and nothing is
        // waited for.
        if (WaitForSingleObject(value, 0) != WAIT_OBJECT_0) {
            alive = 1;
        }
        // The handle is the map's only copy: dropping the entry without closing it would leak it.
        CloseHandle(value);
    }
    zelmapDestroy(map);
    block->ThreadMap = nullptr;
    return alive;
}

ZelSemaphore* zelosCreateSemaphore() noexcept {
    // One unit, available from the start: the first wait passes and the next one blocks until a
    // post.
    return reinterpret_cast<ZelSemaphore*>(CreateSemaphoreA(nullptr, 1, 1, nullptr));
}

int zelosDestroySemaphore(ZelSemaphore* semaphore) noexcept {
    // 0 is success here and in the wait and post functions, the reverse of the critical-section
    // functions.
    return semaphore != nullptr && CloseHandle(reinterpret_cast<HANDLE>(semaphore)) != FALSE ? 0 : 1;
}

int zelosWaitSemaphore(ZelSemaphore* semaphore) noexcept {
    if (semaphore == nullptr) {
        return 1;
    }
    const DWORD result = WaitForSingleObject(reinterpret_cast<HANDLE>(semaphore), INFINITE);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED ? 0 : 1;
}

int zelosPostSemaphore(ZelSemaphore* semaphore) noexcept {
    if (semaphore == nullptr) {
        return 2;
    }
    if (ReleaseSemaphore(reinterpret_cast<HANDLE>(semaphore), 1, nullptr) != FALSE) {
        return 0;
    }
    // 1 tells that the semaphore was already at its maximum of 1, as after a post without a wait;
    // 2 stands for any other failure, null included.
    return GetLastError() == ERROR_TOO_MANY_POSTS ? 1 : 2;
}

// Returns 1 with a new lock in *lock, or 0 without touching it when the pointer is null or memory
// runs out.
int zelosInitCriticalSection(ZelCriticalSection** lock) noexcept {
    if (lock == nullptr) {
        return 0;
    }
    auto* section = static_cast<ZelCriticalSection*>(zelosMalloc(sizeof(ZelCriticalSection)));
    if (section == nullptr) {
        return 0;
    }
    InitializeCriticalSection(&section->Section);
    *lock = section;
    return 1;
}

// Takes the address of the caller's pointer so as to clear it; a second call then does nothing,
// and entering reports 0. No thread may hold the lock or wait for it.
void zelosDeleteCriticalSection(ZelCriticalSection** lock) noexcept {
    if (lock == nullptr || *lock == nullptr) {
        return;
    }
    DeleteCriticalSection(&(*lock)->Section);
    zelosFree(*lock);
    *lock = nullptr;
}

// A result of 0 means that nothing was locked, so the caller runs unprotected.
int zelosEnterCriticalSection(ZelCriticalSection** lock) noexcept {
    if (lock == nullptr || *lock == nullptr) {
        return 0;
    }
    EnterCriticalSection(&(*lock)->Section);
    return 1;
}

void zelosLeaveCriticalSection(ZelCriticalSection** lock) noexcept {
    if (lock != nullptr && *lock != nullptr) {
        LeaveCriticalSection(&(*lock)->Section);
    }
}

// Returns 1 with the word held, or 0 when it gave up. Only after a 1 may zelosSpinUnlock follow,
// since that clears the word no matter who holds it. The lock is not recursive: a thread that
// takes it twice waits for itself.
int zelosSpinLock() noexcept {
    std::atomic<LONG>& word = State().SpinWord;
    while (word.exchange(1, std::memory_order_acquire) != 0) {
        // A forced termination holds the word: a waiting initialisation gives up instead of blocking it.
        if (zelRegistryTerminating()) {
            return 0;
        }
        // Gives the processor to the holder instead of burning it in the loop.
        Sleep(1);
    }
    return 1;
}

void zelosSpinUnlock() noexcept {
    State().SpinWord.exchange(0, std::memory_order_release);
}

// Numbers threads from 1 in the order in which they first ask; these are not the system's thread
// ids. 0 means that the layer is not initialised or that memory ran out, so callers must not take
// it for an id.
uint64_t zelosGetCurrentThreadId() noexcept {
    OsState& state = State();
    if (!state.Initialised.load(std::memory_order_acquire) || state.IdSlot == TLS_OUT_OF_INDEXES) {
        return 0;
    }
    // A slot holds a pointer: the id lives in a heap cell the thread keeps for its life.
    auto* known = static_cast<uint64_t*>(TlsGetValue(state.IdSlot));
    if (known != nullptr) {
        return *known;
    }
    auto* cell = static_cast<uint64_t*>(zelosMalloc(sizeof(uint64_t)));
    if (cell == nullptr) {
        return 0;
    }
    EnterCriticalSection(&state.IdLock);
    // Skips 0 should the counter ever wrap, because 0 is the failure value.
    do {
        ++state.LastId;
    } while (state.LastId == 0);
    *cell = state.LastId;
    LeaveCriticalSection(&state.IdLock);
    TlsSetValue(state.IdSlot, cell);
    return *cell;
}

uint32_t zelosClockMs() noexcept {
    // Wraps after about 49.7 days. An unsigned difference stays right across the wrap: from
    // 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
    return GetTickCount();
}

void zelosGetLocalTime(uint16_t out[8]) noexcept {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    out[0] = now.wYear;
    out[1] = now.wMonth;
    // The order is that of SYSTEMTIME, with the day of the week, 0 for Sunday, between the month
    // and the day.
    out[2] = now.wDayOfWeek;
    out[3] = now.wDay;
    out[4] = now.wHour;
    out[5] = now.wMinute;
    out[6] = now.wSecond;
    out[7] = now.wMilliseconds;
}

// Creates the coroutine and at once runs its body, up to the first yield or the end, before
// returning. *out stays null on unfit input, without fiber support, for a block not in
// CoroutineMode, or when memory or a fiber cannot be had. If the body raises during this first
// run, the coroutine is freed and the exception goes on from here.
void zelosCreateCoroutine(ZelCoroutineBody body, void* argument, ZelCoroutineThread** out,
                          ZelParamBlock* block) noexcept {
    if (out == nullptr) {
        return;
    }
    *out = nullptr;
    OsState& state = State();
    if (body == nullptr || !state.Fibers || block == nullptr || (block->Flags & ZelParamBlock::CoroutineMode) == 0) {
        return;
    }
    auto* coroutine = static_cast<ZelCoroutineThread*>(HeapAlloc(Heap(), HEAP_ZERO_MEMORY, sizeof(ZelCoroutineThread)));
    if (coroutine == nullptr) {
        return;
    }
    coroutine->Body = body;
    coroutine->Argument = argument;
    coroutine->Block = block;
    *out = coroutine;
    // *out is set by now, so the body can already find its handle and yield with it during the
    // first run; the failure path below clears it again.
    coroutine->DispatcherFiber = DispatcherFiber();
    if (coroutine->DispatcherFiber != nullptr) {
        // A stack size of 0 asks for the program's default.
        coroutine->Fiber = state.CreateFiber(0, &FiberMain, coroutine);
    }
    if (coroutine->Fiber == nullptr) {
        UndoConversion();
        HeapFree(Heap(), 0, coroutine);
        *out = nullptr;
        return;
    }
    // Has to be set before the first switch, as the body's first yield or its end goes there.
    coroutine->ResumingFiber = coroutine->DispatcherFiber;
    state.SwitchToFiber(coroutine->Fiber);
    RaiseRecorded(coroutine);
}

void zelosResumeCoroutine(ZelCoroutineThread* coroutine) noexcept {
    if (coroutine == nullptr) {
        return;
    }
    coroutine->ResumingFiber = GetCurrentFiber();
    State().SwitchToFiber(coroutine->Fiber);
    // If the body raised, the coroutine is already freed when the exception leaves here, and its
    // pointer must not be used again.
    RaiseRecorded(coroutine);
}

// Called on the coroutine's own fiber. The switch comes back only when the coroutine is next
// resumed, and then 1 is returned; a null coroutine gives 1 without switching.
int zelosYieldCoroutine(ZelCoroutineThread* coroutine) noexcept {
    if (coroutine != nullptr) {
        State().SwitchToFiber(coroutine->ResumingFiber);
    }
    return 1;
}

// Must be called from another fiber, since deleting the running one ends the thread. The stack is
// dropped without unwinding, so destructors in an unfinished body do not run.
void zelosDeleteCoroutine(ZelCoroutineThread* coroutine) noexcept {
    if (coroutine == nullptr) {
        return;
    }
    State().DeleteFiber(coroutine->Fiber);
    HeapFree(Heap(), 0, coroutine);
}

// Gives 1 when the caller runs on a fiber other than the one that created the coroutine, and 0 for
// null.
int zelosCheckCoroutineSwitch(ZelCoroutineThread* coroutine) noexcept {
    return coroutine != nullptr && GetCurrentFiber() != coroutine->DispatcherFiber ? 1 : 0;
}

void zelosDetachThreadFiber() noexcept {
    UndoConversion();
}

// The lock is initialised by zelosInit and deleted by zelosTerm, so the pointer is of use only in
// between.
CRITICAL_SECTION* zelosTempNameLock() noexcept {
    return &State().TempNameLock;
}

// Without the kernel's registration functions, registering reports success and does nothing.
int zelosAddFunctionTable(void* table, uint32_t count, uint64_t imageBase) noexcept {
    const OsState& state = State();
    if (state.AddFunctionTable == nullptr || state.DeleteFunctionTable == nullptr) {
        return 1;
    }
    // The entries hold addresses relative to imageBase. The system keeps using the table itself,
    // so it must stay in memory until zelosDeleteFunctionTable.
    return state.AddFunctionTable(static_cast<PRUNTIME_FUNCTION>(table), count, imageBase) != FALSE ? 1 : 0;
}

int zelosDeleteFunctionTable(void* table) noexcept {
    const OsState& state = State();
    if (state.AddFunctionTable == nullptr || state.DeleteFunctionTable == nullptr) {
        return 1;
    }
    // The table is known by its address, so this has to be the pointer that was registered.
    return state.DeleteFunctionTable(static_cast<PRUNTIME_FUNCTION>(table)) != FALSE ? 1 : 0;
}

namespace {

// Reverses the plus one of zelosFopen: handle 0x54 travels as 0x55. Null would turn into
// INVALID_HANDLE_VALUE, so the callers test for it first.
HANDLE SystemHandle(ZelFile* file) {
    return reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(file) - 1);
}

// size × count bytes, or the largest multiple of size that fits a 32-bit transfer.
DWORD TransferBytes(size_t size, size_t count) {
    if (size == 0 || count == 0) {
        return 0;
    }
    // Cuts at a whole element: for a size of 3000 and a count of 2,000,000, fit is 1,431,655 and
    // the transfer 4,294,965,000 bytes. A size above 32 bits makes fit 0 and the transfer empty.
    const size_t fit = UINT32_MAX / size;
    return static_cast<DWORD>((count < fit ? count : fit) * size);
}

} // namespace

// Looks only at the first letter and for a '+'. Other letters such as 'b' change nothing, and
// bytes pass without any line-end conversion.
ZelFile* zelosFopen(const char* name, const char* mode) noexcept {
    if (name == nullptr || mode == nullptr) {
        return nullptr;
    }
    const bool update = std::strchr(mode, '+') != nullptr;
    DWORD access = 0;
    // Others may read the file while it is open here, but not open it for writing.
    DWORD share = FILE_SHARE_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode[0]) {
    case 'r':
        access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        break;
    case 'w':
        access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        // Empties a file that already exists.
        disposition = CREATE_ALWAYS;
        break;
    case 'a':
        access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        break;
    default:
        share = 0;
        break;
    }
    HANDLE handle = CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Plus one, so that INVALID_HANDLE_VALUE becomes null.
    return reinterpret_cast<ZelFile*>(reinterpret_cast<uintptr_t>(handle) + 1);
}

int zelosFclose(ZelFile* file) noexcept {
    return file != nullptr && CloseHandle(SystemHandle(file)) != FALSE ? 0 : -1;
}

size_t zelosFwrite(const void* data, size_t size, size_t count, ZelFile* file) noexcept {
    DWORD done = 0;
    if (file == nullptr || size == 0 ||
        WriteFile(SystemHandle(file), data, TransferBytes(size, count), &done, nullptr) == FALSE) {
        return 0;
    }
    // Counts whole elements only: 10 bytes written with a size of 4 make 2. A request cut short by
    // TransferBytes shows as a smaller count, and the caller has to go on from there.
    return done / size;
}

// At the end of the file the read succeeds with no bytes, so the end and an error both return 0.
size_t zelosFread(void* data, size_t size, size_t count, ZelFile* file) noexcept {
    DWORD done = 0;
    if (file == nullptr || size == 0 ||
        ReadFile(SystemHandle(file), data, TransferBytes(size, count), &done, nullptr) == FALSE) {
        return 0;
    }
    return done / size;
}

int zelosFseek(ZelFile* file, long offset, int origin) noexcept {
    // Indexed by the C origins: 0 from the start, 1 from the current position, 2 from the end.
    static constexpr DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (file == nullptr || origin < 0 || origin > 2) {
        return -1;
    }
    LARGE_INTEGER distance{};
    // A long has 32 bits on Windows, so a single call moves at most 2 GiB either way, although the
    // system's distance has 64.
    distance.QuadPart = offset;
    return SetFilePointerEx(SystemHandle(file), distance, nullptr, kMethods[origin]) != FALSE ? 0 : -1;
}

long zelosFtell(ZelFile* file) noexcept {
    LARGE_INTEGER position{};
    // Moving by 0 from the current position leaves the file where it is and reports where that is.
    if (file == nullptr || SetFilePointerEx(SystemHandle(file), LARGE_INTEGER{}, &position, FILE_CURRENT) == FALSE) {
        return -1;
    }
    // A position above 2,147,483,647 does not fit the 32-bit result and is reported as -1, like a
    // failure.
    return position.QuadPart > LONG_MAX ? -1 : static_cast<long>(position.QuadPart);
}

int zelosFflush(ZelFile* file) noexcept {
    // This layer holds no buffer of its own; the call makes the system write its cached data to
    // the disk, which needs a file opened for writing.
    return file != nullptr && FlushFileBuffers(SystemHandle(file)) != FALSE ? 0 : -1;
}

int zelosRemove(const char* name) noexcept {
    return name != nullptr && DeleteFileA(name) != FALSE ? 0 : -1;
}

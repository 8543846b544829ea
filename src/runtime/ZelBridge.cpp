/*
 * Carries calls across the border between native code and code that uses the Windows x64
 * convention. A few functions call out through a foreign function pointer; the others are entries
 * that foreign code can call, and nearly all of them hand their arguments to one native function
 * and return its result unchanged. Nothing is stored here between calls. Every function is
 * noexcept, so an exception ends the program instead of unwinding through foreign frames.
 */
#include "runtime/ZelBridge.h"

#include "runtime/KestovaDispatch.h"
#include "runtime/KestovaEntries.h"
#include "runtime/ZelSupport.h"
#include "runtime/os/ZelOs.h"

// The foreign-convention attribute makes the compiler do the bridge's work on both sides: an outward call
// reserves the 32-byte home area, aligns the stack and passes the arguments in rcx, rdx, r8, r9; an
// inward entry saves rdi, rsi and xmm6-xmm15 (which native code may change) around its native call.

int zelCallWin64(ZelWin64ModuleEntry entry, ZelParamBlock* block, int request) noexcept {
    return entry(block, request);
}

// The result goes back untouched, because the image loader treats 0 from the load call as a failed
// load.
int zelCallImageEntryWin64(ZelWin64ImageEntry entry, void* imageBase, uint32_t reason, void* reserved) noexcept {
    return entry(imageBase, reason, reserved);
}

// Has the shape of a pthread start routine and takes a ZelThreadStart as its argument. The struct
// is neither copied nor freed here, so it must stay valid until both members are read, just before
// the routine runs. The integer result travels as a pointer value: 7 comes back as address 7.
void* zelThreadStartWin64(void* start) noexcept {
    const auto* routine = static_cast<const ZelThreadStart*>(start);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(routine->Routine(routine->Argument)));
}

SOLVAREN_WIN64ABI void* zelHeapAllocWin64(void* heap, uint32_t flags, uint64_t size) noexcept {
    return zelosHeapAlloc(heap, flags, size);
}

SOLVAREN_WIN64ABI int zelHeapFreeWin64(void* heap, uint32_t flags, void* memory) noexcept {
    return zelosHeapFree(heap, flags, memory);
}

SOLVAREN_WIN64ABI void* zelHeapReAllocWin64(void* heap, uint32_t flags, void* memory, uint64_t size) noexcept {
    return zelosHeapReAlloc(heap, flags, memory, size);
}

// The heap the heap functions take: none on Linux, the process heap on Windows.
SOLVAREN_WIN64ABI void* zelGetProcessHeapWin64() noexcept {
    return zelosGetProcessHeap();
}

SOLVAREN_WIN64ABI void* zelGlobalAllocWin64(uint32_t flags, uint64_t size) noexcept {
    // Only this bit is examined: 0x42 gives zeroed memory, while 0x02 gives a plain block at a
    // fixed address.
    return (flags & 0x40) != 0 ? zelosCalloc(1, size) : zelosMalloc(size); // 0x40: zero-initialised
}

SOLVAREN_WIN64ABI uintptr_t zelGlobalFreeWin64(void* memory) noexcept {
    zelosFree(memory);
    return 1;
}

// A global handle and its block's address are the same value, so no lookup is needed here or when
// locking.
SOLVAREN_WIN64ABI void* zelGlobalHandleWin64(void* pointer) noexcept {
    return pointer;
}

SOLVAREN_WIN64ABI void* zelGlobalLockWin64(void* handle) noexcept {
    return handle;
}

SOLVAREN_WIN64ABI void* zelGlobalReAllocWin64(void* memory, uint64_t size, uint32_t) noexcept {
    return zelosRealloc(memory, size);
}

// No lock count is kept, since blocks are not moved between lock and unlock; 0 is the Win32 answer
// for a block that is no longer locked.
SOLVAREN_WIN64ABI int zelGlobalUnlockWin64(void*) noexcept {
    return 0;
}

SOLVAREN_WIN64ABI void zelOutputDebugStringAWin64(const char* text) noexcept {
    zelosTraceOutput(text);
}

SOLVAREN_WIN64ABI int zelZelOp32Win64(ZelParamBlock* block, int request) noexcept {
    return _ZelOp32(block, request);
}

SOLVAREN_WIN64ABI int zelKestovaLoadFromResWin64(int opcode, int version, const void* source,
                                                 void* callerModule) noexcept {
    return KestovaLoadFromRes(opcode, version, source, callerModule);
}

SOLVAREN_WIN64ABI void zelKestovaUnloadWin64(int opcode, int version) noexcept {
    KestovaUnload(opcode, version);
}

SOLVAREN_WIN64ABI void zelKestovaTraceWin64(const char* text) noexcept {
    KestovaTrace(text);
}

SOLVAREN_WIN64ABI int zelCallApplicationWin64(ZelParamBlock* block, int event) noexcept {
    return KestovaCallApplication(block, event);
}

SOLVAREN_WIN64ABI int zelYieldWin64(ZelParamBlock* block, int event) noexcept {
    return KestovaYield(block, event);
}

// The start pointer refers to foreign-convention code; it is only passed on here, not called.
SOLVAREN_WIN64ABI void* zelosCreateThreadWin64(ZelWin64ThreadRoutine start, void* argument,
                                               ZelParamBlock* block) noexcept {
    return zelosCreateThread(start, argument, block);
}

SOLVAREN_WIN64ABI int zelosJoinThreadWin64(void* thread, ZelParamBlock* block) noexcept {
    return zelosJoinThread(thread, block);
}

// Foreign code receives the native semaphore pointer itself and gives it back to the wait, post
// and destroy entries, with destroy as the last use.
SOLVAREN_WIN64ABI ZelSemaphore* zelosCreateSemaphoreWin64() noexcept {
    return zelosCreateSemaphore();
}

SOLVAREN_WIN64ABI int zelosDestroySemaphoreWin64(ZelSemaphore* semaphore) noexcept {
    return zelosDestroySemaphore(semaphore);
}

SOLVAREN_WIN64ABI int zelosWaitSemaphoreWin64(ZelSemaphore* semaphore) noexcept {
    return zelosWaitSemaphore(semaphore);
}

SOLVAREN_WIN64ABI int zelosPostSemaphoreWin64(ZelSemaphore* semaphore) noexcept {
    return zelosPostSemaphore(semaphore);
}

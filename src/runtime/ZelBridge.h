#pragma once

#include <cstdint>

// The border between the runtime (System V x86-64 on Linux) and module code (Windows x64 convention).
// Outward calls run module code with its argument registers, home area and stack alignment; inward entries
// are what module code calls, and they preserve rbx, rbp, rdi, rsi, r12-r15 and xmm6-xmm15 around the
// native operation. The compiler's foreign-convention attribute produces both sides. A Windows build,
// whose own convention is the modules', replaces this header with direct calls.

#define SOLVAREN_WIN64ABI __attribute__((ms_abi))

struct ZelParamBlock;
struct ZelSemaphore;

// The module entry (export ordinal 6): 1 done, 2 failed, or an event code.
using ZelWin64ModuleEntry = int(SOLVAREN_WIN64ABI*)(ZelParamBlock* block, int request);
// The image entry point, called with reason 1 at load and 0 at unload; 0 means failure.
using ZelWin64ImageEntry = int(SOLVAREN_WIN64ABI*)(void* imageBase, uint32_t reason, void* reserved);
// A thread routine a module starts; its result becomes the thread's exit value.
using ZelWin64ThreadRoutine = uint32_t(SOLVAREN_WIN64ABI*)(void* argument);

// The start routine and argument of a module thread.
struct ZelThreadStart {
    ZelWin64ThreadRoutine Routine;
    void* Argument;
};

// Outward.
int zelCallWin64(ZelWin64ModuleEntry entry, ZelParamBlock* block, int request) noexcept;
int zelCallImageEntryWin64(ZelWin64ImageEntry entry, void* imageBase, uint32_t reason, void* reserved) noexcept;
// A pthread start routine: runs start->Routine (start->Argument) and returns its result as the exit value.
void* zelThreadStartWin64(void* start) noexcept;

// Inward: the emulated KERNEL32.DLL subset, over the runtime's allocator.
SOLVAREN_WIN64ABI void* zelHeapAllocWin64(void* heap, uint32_t flags, uint64_t size) noexcept;
SOLVAREN_WIN64ABI int zelHeapFreeWin64(void* heap, uint32_t flags, void* memory) noexcept;
SOLVAREN_WIN64ABI void* zelHeapReAllocWin64(void* heap, uint32_t flags, void* memory, uint64_t size) noexcept;
SOLVAREN_WIN64ABI void* zelGetProcessHeapWin64() noexcept;
SOLVAREN_WIN64ABI void* zelGlobalAllocWin64(uint32_t flags, uint64_t size) noexcept;
SOLVAREN_WIN64ABI uintptr_t zelGlobalFreeWin64(void* memory) noexcept;
SOLVAREN_WIN64ABI void* zelGlobalHandleWin64(void* pointer) noexcept;
SOLVAREN_WIN64ABI void* zelGlobalLockWin64(void* handle) noexcept;
SOLVAREN_WIN64ABI void* zelGlobalReAllocWin64(void* memory, uint64_t size, uint32_t flags) noexcept;
SOLVAREN_WIN64ABI int zelGlobalUnlockWin64(void* handle) noexcept;
SOLVAREN_WIN64ABI void zelOutputDebugStringAWin64(const char* text) noexcept;

// Inward: the runtime's import library "ZELX20.dll".
SOLVAREN_WIN64ABI int zelZelOp32Win64(ZelParamBlock* block, int request) noexcept;
SOLVAREN_WIN64ABI int zelKestovaLoadFromResWin64(int opcode, int version, const void* source,
                                                 void* callerModule) noexcept;
SOLVAREN_WIN64ABI void zelKestovaUnloadWin64(int opcode, int version) noexcept;
SOLVAREN_WIN64ABI void zelKestovaTraceWin64(const char* text) noexcept;

// Inward: the callbacks the dispatcher puts into a block's Callback (KestovaCallApplication, KestovaYield).
SOLVAREN_WIN64ABI int zelCallApplicationWin64(ZelParamBlock* block, int event) noexcept;
SOLVAREN_WIN64ABI int zelYieldWin64(ZelParamBlock* block, int event) noexcept;

// Inward: ZelServices entries 9 to 14.
SOLVAREN_WIN64ABI void* zelosCreateThreadWin64(ZelWin64ThreadRoutine start, void* argument,
                                               ZelParamBlock* block) noexcept;
SOLVAREN_WIN64ABI int zelosJoinThreadWin64(void* thread, ZelParamBlock* block) noexcept;
SOLVAREN_WIN64ABI ZelSemaphore* zelosCreateSemaphoreWin64() noexcept;
SOLVAREN_WIN64ABI int zelosDestroySemaphoreWin64(ZelSemaphore* semaphore) noexcept;
SOLVAREN_WIN64ABI int zelosWaitSemaphoreWin64(ZelSemaphore* semaphore) noexcept;
SOLVAREN_WIN64ABI int zelosPostSemaphoreWin64(ZelSemaphore* semaphore) noexcept;

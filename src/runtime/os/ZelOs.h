#pragma once

#include "runtime/ZelBridge.h"

#include <cstddef>
#include <cstdint>

// The runtime's only road to the operating system: memory, executable memory, module threads, semaphores,
// recursive locks, the spin lock, small thread ids, coroutine threads, time and trace output. One
// implementation per platform (os/ZelOsPosix.cpp on Linux). The C-style interface reports failure as
// null or 0. zelosInit must have succeeded before thread ids, locks, maps and coroutines are used.

struct ZelParamBlock;
struct ZelSemaphore;       // a counting semaphore
struct ZelCriticalSection; // a recursive lock; handled through a pointer to the lock's pointer
struct ZelCoroutineThread; // a thread that alternates with its dispatcher
struct ZelFile;            // an open file of the file wrappers

using ZelCoroutineBody = void (*)(void* argument);

// Life and diagnostics.
int zelosInit() noexcept; // 1, or 0 after passing the reason to the trace output; later calls return 1
void zelosTerm() noexcept;
[[noreturn]] void zelosFatalError(int code) noexcept; // aborts; the code is not passed on
// One line on stderr, only just before zelosFatalError: a library that goes on must not write to its host's
// streams, so every failure the runtime survives goes to the trace output.
void zelosPrintError(const char* text) noexcept;
// Receives every trace text of the runtime. The library's definition (os/ZelTraceOutput.cpp) writes
// nothing; a test executable that defines this function itself records the texts instead.
void zelosTraceOutput(const char* text) noexcept;
uint32_t zelosRuntimeStamp() noexcept;

// Allocation failures the runtime has met on the calling thread, kept with the thread like errno rather than with
// the layer's initialisation, so that a failure that ends a runtime start still counts. A request that compares the
// count before and after it sees its own thread's failures only.
uint64_t zelosOutOfMemoryCount() noexcept;
void zelosNoteOutOfMemory() noexcept;

// Memory. Realloc of null allocates; realloc to 0 frees and returns null.
void* zelosMalloc(size_t size) noexcept;
void zelosFree(void* memory) noexcept;
void* zelosCalloc(size_t count, size_t size) noexcept;
void* zelosRealloc(void* memory, size_t size) noexcept;
// Readable, writable and executable, page-aligned; null when the size cannot be mapped.
void* zelosExecuteMalloc(size_t size) noexcept;
void zelosExecuteFree(void* memory) noexcept;
// A heap block that a loaded image holds through a header word the leak checker cannot read (unaligned):
// under a sanitizer it is marked as held, not lost; otherwise nothing.
void zelosHeldByImage(const void* block) noexcept;
// Heap forms of the emulated kernel functions: flag 8 zeroes, the heap is always 0.
void* zelosHeapAlloc(void* heap, uint32_t flags, size_t size) noexcept;
int zelosHeapFree(void* heap, uint32_t flags, void* memory) noexcept;
void* zelosHeapReAlloc(void* heap, uint32_t flags, void* memory, size_t size) noexcept;
void* zelosGetProcessHeap() noexcept;

// Threads a module starts; recorded in the block's ThreadMap under the handle.
void* zelosCreateThread(ZelWin64ThreadRoutine start, void* argument, ZelParamBlock* block) noexcept;
int zelosJoinThread(void* thread, ZelParamBlock* block) noexcept; // 0, or 1 when the wait fails
// 1 when one of the block's module threads still runs, else 0. Drops every record (detaching running
// threads, joining ended ones) and destroys the map.
int zelosCheckModuleThreads(ZelParamBlock* block) noexcept;

// Semaphores.
ZelSemaphore* zelosCreateSemaphore() noexcept;               // value 1, or null
int zelosDestroySemaphore(ZelSemaphore* semaphore) noexcept; // 0 destroyed, 1 left as it is
int zelosWaitSemaphore(ZelSemaphore* semaphore) noexcept;    // 0, or -1 (interrupted waits are retried)
int zelosPostSemaphore(ZelSemaphore* semaphore) noexcept;    // 0, or 2

// Recursive locks; a null lock cannot be entered and leaving it does nothing.
int zelosInitCriticalSection(ZelCriticalSection** lock) noexcept;
void zelosDeleteCriticalSection(ZelCriticalSection** lock) noexcept;
int zelosEnterCriticalSection(ZelCriticalSection** lock) noexcept;
void zelosLeaveCriticalSection(ZelCriticalSection** lock) noexcept;
// The process-wide spin lock of runtime initialisation and termination; it sleeps 10 ms between attempts.
int zelosSpinLock() noexcept;
void zelosSpinUnlock() noexcept;

// Identity and time.
uint64_t zelosGetCurrentThreadId() noexcept; // from 1, never reused; 0 before zelosInit
uint32_t zelosClockMs() noexcept;            // processor time in milliseconds
// year, month (1-12), day of week (0 = Sunday), day, hour, minute, second, milliseconds of processor time
void zelosGetLocalTime(uint16_t out[8]) noexcept;
// The kernel version from a release string: "5.15.0-91-generic" is 5.15; anything else it cannot read
// completely ("4.19-rc1", "6", "") is 0.0.
void zelosParseKernelVersion(const char* release, int* major, int* minor) noexcept;

// Coroutine threads. Creation returns once the body has made its first yield; out is null when no
// coroutine came into being (NoCoroutine on a kernel newer than 2.3 without CoroutineMode, or a failure).
void zelosCreateCoroutine(ZelCoroutineBody body, void* argument, ZelCoroutineThread** out,
                          ZelParamBlock* block) noexcept;
void zelosResumeCoroutine(ZelCoroutineThread* coroutine) noexcept;     // returns when the body yields or ends
int zelosYieldCoroutine(ZelCoroutineThread* coroutine) noexcept;       // 1, or 0 when told to exit
void zelosDeleteCoroutine(ZelCoroutineThread* coroutine) noexcept;     // tells it to exit and joins it
int zelosCheckCoroutineSwitch(ZelCoroutineThread* coroutine) noexcept; // 0: can be switched to from here
// The calling thread leaves the runtime: Windows undoes the fiber conversion the runtime made of it.
void zelosDetachThreadFiber() noexcept;

// A module entry under the platform's guard. On Windows a structured exception that module code raises
// stops here with its code in *fault (0 when none), so that the caller can give back what the call holds
// before raising it again with zelosRaise; Linux has nothing to catch.
int zelosCallModule(ZelWin64ModuleEntry entry, ZelParamBlock* block, int request, uint32_t* fault) noexcept;
[[noreturn]] void zelosRaise(uint32_t code) noexcept;
// A loaded image's exception data (its ".pdata" entries of 12 bytes) made known to the system's unwinder, so
// that exceptions pass through module frames; 1, or 0 when the system refused. Linux has nothing to register.
int zelosAddFunctionTable(void* table, uint32_t count, uint64_t imageBase) noexcept;
int zelosDeleteFunctionTable(void* table) noexcept;

// Modules that the system must map itself (Windows: the modules on the temporary-file list) go through a file:
// zelosRebuildFileImage writes a skeleton of the image that the system loads, and the loader fills the
// mapping, making each range writable for the copy (zelosMakeWritable, then zelosRestoreProtection).
// zelosReleaseFileImage clears the loaded headers' import and entry fields, has the system release the
// mapping and deletes the file. Linux maps every module itself: nothing is listed there.
bool zelosLoadsThroughFile(const char* name) noexcept;
unsigned zelosRebuildFileImage(const void* image, size_t size, void** module, char** fileName) noexcept; // 0 or error
int zelosMakeWritable(void* address, size_t size, uint32_t* previous) noexcept;     // 1, or 0 when refused
int zelosRestoreProtection(void* address, size_t size, uint32_t previous) noexcept; // 1, or 0 when refused
void zelosReleaseFileImage(void* module, char* fileName) noexcept;

// A module stored as a resource of the given program module (type "SSM", the module's name, case-blind),
// loaded; null when there is none or it does not load. Linux programs carry no such resources.
void* zelosLoadFromResource(void* programModule, const char* name) noexcept;

// File wrappers: the standard streams on Linux, the system's file handles on Windows.
ZelFile* zelosFopen(const char* name, const char* mode) noexcept;
int zelosFclose(ZelFile* file) noexcept;
size_t zelosFwrite(const void* data, size_t size, size_t count, ZelFile* file) noexcept;
size_t zelosFread(void* data, size_t size, size_t count, ZelFile* file) noexcept;
int zelosFseek(ZelFile* file, long offset, int origin) noexcept;
long zelosFtell(ZelFile* file) noexcept;
int zelosFflush(ZelFile* file) noexcept;
int zelosRemove(const char* name) noexcept;

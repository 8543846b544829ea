#pragma once

#include <cstdint>

struct ZelParamBlock;
struct ZelThreadRecord;

// The runtime's public entries: the request entry that drives a module through a ZelParamBlock, the
// runtime's life, thread framing and the module registry. No exception crosses them.

// Request entry: 1 done, 2 failed (Status holds the reason), 9 no block, 23 a module thread still runs
// after a terminate or failure, anything else an event (answer with request 3 or 4). Initialises the
// runtime on first use.
int KestovaRequest(ZelParamBlock* block, int request) noexcept;
// The same for requests a module makes on a block while it runs (NestedMarker -11 for their duration).
int _ZelOp32(ZelParamBlock* block, int request) noexcept;

// Drives requests 1, 2 and 4, answering events 3 and 8 with the data callback and 4 and 7 with the space
// callback. 1 after request 4; 0 on any other result (the status becomes -1505 unless the result was 2).
using ZelDriverCallback = void (*)(ZelParamBlock* block);
int KestovaRunToCompletion(ZelParamBlock* block, ZelDriverCallback data, ZelDriverCallback space) noexcept;

// Life. The initialisers return 1 or 0; a null handle is the default.
int KestovaInitialize(void* moduleHandle) noexcept;
int KestovaInitializeLocked(void* moduleHandle) noexcept;
int KestovaInitializePinned(void* moduleHandle) noexcept; // KestovaTerminate does nothing while pinned
int KestovaInitializeCounted(void* moduleHandle) noexcept;
// Detaches every thread and unloads every module; nothing while pinned or not initialised.
void KestovaTerminate() noexcept;
void KestovaTerminateLocked() noexcept;
void KestovaTerminateCounted() noexcept;
void KestovaTerminateForced() noexcept; // also when pinned

// Thread framing: attach makes the calling thread's record, detach drops it with every registration
// (module instances stay loaded for reuse).
void KestovaThreadAttach() noexcept;
void KestovaThreadDetach() noexcept;
void KestovaThreadAttachCounted() noexcept;
void KestovaThreadDetachCounted() noexcept;
ZelThreadRecord* KestovaGetThreadRecord() noexcept;
void KestovaDetachThread(uint64_t threadId) noexcept;

// Registers the module of an opcode for the calling thread: 0 or a negative status. source is a
// ZelSsmList, a NUL-terminated directory or null.
int KestovaLoadFromRes(int opcode, int version, const void* source, void* callerModule) noexcept;
int KestovaLoadFromResNoHandle(int opcode, int version, const void* source) noexcept;
// Releases one reference of the calling thread's registration.
void KestovaUnload(int opcode, int version) noexcept;
// Releases one reference of record's registration of the opcode's family; the instance is unloaded when
// nobody uses it any more, and then block (when given) no longer names it.
void KestovaReleaseModule(ZelParamBlock* block, ZelThreadRecord* record, int opcode, int version) noexcept;

// Module search. Handles are the loader's module handles; texts are allocated by zelosMalloc.
void* zelFindSsmFile(const char* directory, const char* name) noexcept;
void* zelLoadSsmFile(const char* directory, const char* name) noexcept;
void* zelLoadSsmMemory(const char* name, const void* data, uint64_t size) noexcept;
char* zelGetModuleName(void* module) noexcept;
char* zelReadConfigFile(const char* name) noexcept;

#pragma once

struct ZelParamBlock;

// The runtime entries that its import library "ZELX20.dll" hands to modules besides KestovaTrace. Until the
// request dispatcher and the module registry land (issue #21), KestovaPlaceholders.cpp answers with failure.

// A request a module makes on a block while it runs: 1 done, 2 failed (Status holds the reason), or an event.
int _ZelOp32(ZelParamBlock* block, int request) noexcept;
// Registers the module of an opcode for the calling thread: 0 or a negative status.
int KestovaLoadFromRes(int opcode, int version, const void* source, void* callerModule) noexcept;
// Releases one reference of the calling thread's registration.
void KestovaUnload(int opcode, int version) noexcept;

#pragma once

// The Win32 layer's own operations beyond the shared OS interface, for the Windows-only sources.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "runtime/os/ZelOs.h"

#include <cstdint>
#include <windows.h>

// An exception that ends a coroutine fiber goes on in the dispatcher's context under this prefix.
inline constexpr uint32_t kZelReraisedBase = 0xEB000000u;

// Runs body (argument) under a structured-exception guard: 0, or 1 with the caught code in *code.
int zelosGuardedCall(ZelCoroutineBody body, void* argument, uint32_t* code) noexcept;
// Undoes the fiber conversion the runtime made of the calling thread, if it made one.
void zelosDetachThreadFiber() noexcept;
// Guards the running counter of temporary module names.
CRITICAL_SECTION* zelosTempNameLock() noexcept;
// The system's function-table registration for a loaded image's exception data; 1, or 0 without it.
int zelosAddFunctionTable(void* table, uint32_t count, uint64_t imageBase) noexcept;
int zelosDeleteFunctionTable(void* table) noexcept;

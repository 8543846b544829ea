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
extern "C" int zelosGuardedCall(ZelCoroutineBody body, void* argument, uint32_t* code) noexcept;
// Guards the running counter of temporary module names.
CRITICAL_SECTION* zelosTempNameLock() noexcept;

#pragma once

// The Win32 layer's own operations beyond the shared OS interface, for the Windows-only sources.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "runtime/os/ZelOs.h"

#include <cstdint>
#include <string>
#include <windows.h>

// An exception that ends a coroutine fiber goes on in the dispatcher's context under this prefix.
inline constexpr uint32_t kZelReraisedBase = 0xEB000000u;

// The Windows layer's path buffers hold 260 characters (MAX_PATH) and the terminator: a longer path is not tried.
inline constexpr size_t kWinPathLimit = 260;

// Runs body (argument) under a structured-exception guard: 0, or 1 with the caught code in *code.
extern "C" int zelosGuardedCall(ZelCoroutineBody body, void* argument, uint32_t* code) noexcept;
// Guards the running counter of temporary module names.
CRITICAL_SECTION* zelosTempNameLock() noexcept;

// The folder of a module's file (the program's for null), up to and including its last '\'; empty when the
// name has none or does not fit 260 characters.
std::string zelosModuleFolder(HMODULE module);
// The folder of temporary module files for a program in programFolder: the "tempdir" of section "zeldll" in
// its "kestovazeldll.ini" (a drive-letter or '\' path as it stands, anything else under programFolder), else
// the system's temporary folder; with a trailing '\', in short form when that is shorter. The process's folder
// is decided once, from the program's own folder.
std::string zelosChooseTempFolder(const std::string& programFolder);
// A name in the process's temporary folder, prefix and a running number, for which no file exists
// (zelosMalloc'd); null when folder, prefix and number would pass 260 characters or no number is free.
char* zelosMakeTempFileName(const char* prefix) noexcept;
// Writes the image (expanded first when it is a container) to a new temporary file and loads it with
// LoadLibraryA: the system's module handle and the file's name (zelosMalloc'd), or null with the file deleted.
void* zelosLoadViaTempFile(const void* image, size_t size, char** fileName) noexcept;
// The file form of an image that the system can map (zelosMalloc'd): 0, or loader error 4, 5 or 12.
unsigned zelosBuildFileSkeleton(const void* image, size_t size, uint8_t** skeleton, size_t* skeletonSize) noexcept;

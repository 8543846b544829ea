#pragma once

#include "runtime/ZelBridge.h"

#include <cstdint>

// The program-image loader: maps a PE32+ x64 module image, given plain or in an SSM container, into
// executable memory, applies its base relocations, binds its imports against the built-in import libraries
// (runtime/ImportLibrary.h) and calls its entry point. A module handle is the image base; the loader keeps
// its bookkeeping in reserved words of the loaded DOS header. Every size, offset and address taken from the
// image is checked against the data or the image before use, so a truncated or corrupt module fails to load
// instead of being read or written outside its memory. Images of different modules may load in parallel.

// Errors of peLoadLibrary, reported in the trace text "PELD:<name>:peLoadLibrary:error <n>".
inline constexpr unsigned kPeErrorEntryFailed = 1;         // the entry point returned 0
inline constexpr unsigned kPeErrorUnknownLibrary = 3;      // an import from a library that is not built in
inline constexpr unsigned kPeErrorNoMemory = 4;            // name copy, expansion buffer or executable memory
inline constexpr unsigned kPeErrorBadImage = 5;            // a header, section or directory outside its bounds
inline constexpr unsigned kPeErrorUnknownImport = 6;       // an imported name or ordinal its library lacks
inline constexpr unsigned kPeErrorTempFile = 9;            // writing or loading the temporary file failed
inline constexpr unsigned kPeErrorProtection = 10;         // a change of memory protection failed
inline constexpr unsigned kPeErrorBadRelocation = 11;      // a bad relocation block, type or target
inline constexpr unsigned kPeErrorNotMappable = 12;        // no file form: alignment below 512 or a CLR header
inline constexpr unsigned kPeErrorDebugWithoutMarker = 13; // a debug directory without "ZELaft"/"ZELnoaft"

// The largest SizeOfImage and SectionAlignment the loader maps: far above any module, far below what would
// let a corrupt header ask for the address space.
inline constexpr uint32_t kPeMaxImageSize = 256u << 20;

// Loads the image; the data is not kept after the call. Null after the failure trace.
void* peLoadLibrary(const char* name, const void* data, unsigned size) noexcept;
// Calls the entry point with reason 0, releases the imported libraries and frees the image.
void peFreeLibrary(void* module) noexcept;
// A value of at most 0xFFFF is an ordinal, anything else a name (compared exactly). Null when the export
// is absent or points outside the image.
void* peGetProcAddress(void* module, const char* nameOrOrdinal) noexcept;
// Copies the name the module was loaded under, cut to size - 1 bytes and terminated; returns its length.
unsigned peGetModuleFileName(void* module, char* buffer, unsigned size) noexcept;

// The one road by which the loader calls image entry points (reason 1 at load, 0 at unload). With no hook
// installed (the default) the entry runs through the call bridge. Tests that load hostile images install a
// hook that runs no module code; returns the hook installed before.
using PeImageEntryHook = int (*)(ZelWin64ImageEntry entry, void* imageBase, uint32_t reason) noexcept;
PeImageEntryHook peSetImageEntryHook(PeImageEntryHook hook) noexcept;

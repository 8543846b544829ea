#pragma once

#include <cstdint>

// The built-in import libraries that module images bind against: library 1 "ZELX20.dll" (the runtime's
// own entries, 12 rows) and library 2 "KERNEL32.DLL" (the emulated kernel subset, 11 rows). The handle of
// library n is the number n. The rows are constant; each library's instance count (how many loaded images
// import it) is a diagnostic, changed atomically so that images may load in parallel.

// One row: a name, or (Name null) an ordinal; the entry in the Windows x64 convention.
struct ZelImportEntry {
    const char* Name;
    uint16_t Ordinal;
    void* Entry;
    uint64_t ArgumentBytes; // stack size of the function's 32-bit form; not used by the loader
};

// The library whose name equals name with ASCII letters compared case-blind: its count rises and its
// handle (1 or 2) comes back. Any other name gives null.
void* ImportLoadLibrary(const char* name) noexcept;
// A value of at most 0xFFFF is an ordinal and matches the ordinal rows; anything else is a name and
// matches the name rows exactly. The first matching row's entry, or null (also for other handles).
void* ImportGetProcAddress(void* library, const char* nameOrOrdinal) noexcept;
// Lowers the count of the named library; at 0 it stays 0 and a trace text says so.
void ImportFreeLibrary(const char* name) noexcept;
// A trace text for every library whose count is not 0.
void ImportCheckNoLibraries() noexcept;

/*
 * Resolves the imports of module images against two constant tables of entry points built into the
 * runtime. ImportLoadLibrary turns a library name into a small number used as the handle, and
 * ImportGetProcAddress uses that handle to pick the table it scans. The tables are function-local
 * statics, built on first use. Each library also has an atomic counter that loading raises,
 * ImportFreeLibrary lowers and ImportCheckNoLibraries reports; lookups do not depend on it.
 */
#include "runtime/ImportLibrary.h"

#include "runtime/ZelBridge.h"
#include "runtime/ZelSupport.h"
#include "runtime/os/ZelOs.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <span>

namespace {

// Entries only views the rows, which must outlive it; the static arrays below do.
struct ZelImportLibrary {
    const char* Name;
    std::span<const ZelImportEntry> Entries;
};

template <typename Function> void* EntryOf(Function* function) {
    return reinterpret_cast<void*>(function);
}

// Each operation is offered under an ordinal, under its name and under its name with one more underscore,
// as the modules' own import libraries have asked for it.
const std::array<ZelImportEntry, 12>& ZelxRows() {
    // A row is found either by ordinal or by name, never both: ordinal 26, "_ZelOp32" and
    // "__ZelOp32" are three rows with the same entry.
    static const std::array<ZelImportEntry, 12> rows = {{
        {nullptr, 26, EntryOf(&zelZelOp32Win64), 8},
        {nullptr, 16, EntryOf(&zelKestovaLoadFromResWin64), 16},
        {nullptr, 8, EntryOf(&zelKestovaUnloadWin64), 8},
        {nullptr, 14, EntryOf(&zelKestovaTraceWin64), 4},
        {"_ZelOp32", 0, EntryOf(&zelZelOp32Win64), 8},
        {"KestovaLoadFromRes", 0, EntryOf(&zelKestovaLoadFromResWin64), 16},
        {"KestovaUnload", 0, EntryOf(&zelKestovaUnloadWin64), 8},
        {"KestovaTrace", 0, EntryOf(&zelKestovaTraceWin64), 4},
        {"__ZelOp32", 0, EntryOf(&zelZelOp32Win64), 8},
        {"_KestovaLoadFromRes", 0, EntryOf(&zelKestovaLoadFromResWin64), 16},
        {"_KestovaUnload", 0, EntryOf(&zelKestovaUnloadWin64), 8},
        {"_KestovaTrace", 0, EntryOf(&zelKestovaTraceWin64), 4},
    }};
    return rows;
}

// These rows have names only, so a lookup by ordinal in this library finds nothing.
const std::array<ZelImportEntry, 11>& KernelRows() {
    static const std::array<ZelImportEntry, 11> rows = {{
        {"HeapAlloc", 0, EntryOf(&zelHeapAllocWin64), 8},
        {"HeapFree", 0, EntryOf(&zelHeapFreeWin64), 4},
        {"HeapReAlloc", 0, EntryOf(&zelHeapReAllocWin64), 12},
        {"GetProcessHeap", 0, EntryOf(&zelGetProcessHeapWin64), 0},
        {"GlobalAlloc", 0, EntryOf(&zelGlobalAllocWin64), 8},
        {"GlobalFree", 0, EntryOf(&zelGlobalFreeWin64), 4},
        {"GlobalHandle", 0, EntryOf(&zelGlobalHandleWin64), 4},
        {"GlobalLock", 0, EntryOf(&zelGlobalLockWin64), 4},
        {"GlobalReAlloc", 0, EntryOf(&zelGlobalReAllocWin64), 12},
        {"GlobalUnlock", 0, EntryOf(&zelGlobalUnlockWin64), 4},
        {"OutputDebugStringA", 0, EntryOf(&zelOutputDebugStringAWin64), 4},
    }};
    return rows;
}

// Sizes the table and the counters, bounds the valid handles and doubles as Find's "not found"
// result, so it must change together with the rows of Libraries.
constexpr size_t kLibraryCount = 2;

const std::array<ZelImportLibrary, kLibraryCount>& Libraries() {
    static const std::array<ZelImportLibrary, kLibraryCount> libraries = {{
        {"ZELX20.dll", ZelxRows()},
        {"KERNEL32.DLL", KernelRows()},
    }};
    return libraries;
}

// How many loaded images import each library; index n - 1 for handle n.
std::atomic<uint32_t>& InstanceCount(size_t index) {
    static std::array<std::atomic<uint32_t>, kLibraryCount> counts{};
    return counts[index];
}

// The index of the library with this name (ASCII case-blind), or kLibraryCount.
size_t Find(const char* name) {
    if (name == nullptr) {
        return kLibraryCount;
    }
    for (size_t i = 0; i < kLibraryCount; ++i) {
        if (zelStrICmp(Libraries()[i].Name, name) == 0) {
            return i;
        }
    }
    return kLibraryCount;
}

} // namespace

void* ImportLoadLibrary(const char* name) noexcept {
    const size_t index = Find(name);
    if (index == kLibraryCount) {
        return nullptr;
    }
    // Relaxed order is enough because the count guards no other data; the rows are constant.
    InstanceCount(index).fetch_add(1, std::memory_order_relaxed);
    // The shift by one keeps null free to mean failure: index 0 becomes handle 1.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(index + 1));
}

void* ImportGetProcAddress(void* library, const char* nameOrOrdinal) noexcept {
    const auto handle = reinterpret_cast<uintptr_t>(library);
    if (handle < 1 || handle > kLibraryCount) {
        return nullptr;
    }
    const auto value = reinterpret_cast<uintptr_t>(nameOrOrdinal);
    for (const ZelImportEntry& row : Libraries()[handle - 1].Entries) {
        // Such a small value is compared as a number and never read as a string. Null therefore
        // counts as ordinal 0, which no ordinal row carries, and gives null.
        if (value <= 0xFFFF) {
            if (row.Name == nullptr && row.Ordinal == value) {
                return row.Entry;
            }
        } else if (row.Name != nullptr && zelStrCmp(row.Name, nameOrOrdinal) == 0) {
            return row.Entry;
        }
    }
    return nullptr;
}

void ImportFreeLibrary(const char* name) noexcept {
    const size_t index = Find(name);
    if (index == kLibraryCount) {
        return;
    }
    std::atomic<uint32_t>& count = InstanceCount(index);
    uint32_t current = count.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the test for 0 runs again before the next try. Were
    // two threads to lower a count of 1 with plain subtractions, the second would wrap it to
    // 0xFFFFFFFF; here the second sees 0 and only traces.
    do {
        if (current == 0) {
            zelosTraceOutput("ZELN: ImportFreeLibrary: instance count already 0");
            return;
        }
    } while (!count.compare_exchange_weak(current, current - 1, std::memory_order_relaxed));
}

// Reads the counters one after the other and changes none, so the report is exact only while no
// other thread loads or frees.
void ImportCheckNoLibraries() noexcept {
    for (size_t i = 0; i < kLibraryCount; ++i) {
        if (InstanceCount(i).load(std::memory_order_relaxed) != 0) {
            _ZelTracePrintf("ZELN: ImportCheckNoLibraries:%s instance count != 0", Libraries()[i].Name);
        }
    }
}

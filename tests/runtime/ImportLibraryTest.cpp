/*
 * Checks the table that binds a module's imports to functions of the runtime: a library name
 * yields a handle, and a handle with a name or ordinal yields an entry. Handles are small
 * integers, 1 for ZELX20.dll and 2 for KERNEL32.DLL, and null means that nothing was found. A
 * successful load raises the library's instance count and a free lowers it; the counts carry over
 * from test to test, so a test that loads a library also frees it. The last test reads the .def
 * files and puts their rows through the same lookup.
 */
#include "runtime/ImportLibrary.h"

#include "runtime/LoaderTesting.h"
#include "runtime/TraceRecorder.h"
#include "runtime/ZelBridge.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::InstanceCount;
using Solvaren::Test::TraceRecorder;

// The integer is compared as a pointer value and never dereferenced here, so 0 can stand for a
// failed load.
void* Handle(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

// An ordinal travels in the name parameter as a small pointer value, as with Win32 GetProcAddress.
// The result must never be read as text: Ordinal(6) would point at address 6.
const char* Ordinal(uintptr_t n) {
    return reinterpret_cast<const char*>(n);
}

// Takes a function of any signature, so that entries with different parameters fit the one void*
// column of the table.
template <typename Function> void* EntryOf(Function* function) {
    return reinterpret_cast<void*>(function);
}

class ImportLibrary : public ::testing::Test {
protected:
    // Several tests expect an empty trace or exactly one line, so lines of earlier tests must be
    // gone.
    void SetUp() override { TraceRecorder::Clear(); }
};

TEST_F(ImportLibrary, EveryRowGivesItsEntry) {
    struct Row {
        uintptr_t library;
        const char* name; // null: by ordinal
        uintptr_t ordinal;
        void* entry;
    };
    // Each runtime function is found by ordinal, by name and by the name with one more underscore
    // in front, which makes 4 x 3 = 12 rows; the kernel library has 11, by name alone.
    // ModuleDefinitionFilesMatchTheRows expects the same two numbers.
    const Row rows[] = {
        {1, nullptr, 26, EntryOf(&zelZelOp32Win64)},
        {1, nullptr, 16, EntryOf(&zelKestovaLoadFromResWin64)},
        {1, nullptr, 8, EntryOf(&zelKestovaUnloadWin64)},
        {1, nullptr, 14, EntryOf(&zelKestovaTraceWin64)},
        {1, "_ZelOp32", 0, EntryOf(&zelZelOp32Win64)},
        {1, "KestovaLoadFromRes", 0, EntryOf(&zelKestovaLoadFromResWin64)},
        {1, "KestovaUnload", 0, EntryOf(&zelKestovaUnloadWin64)},
        {1, "KestovaTrace", 0, EntryOf(&zelKestovaTraceWin64)},
        {1, "__ZelOp32", 0, EntryOf(&zelZelOp32Win64)},
        {1, "_KestovaLoadFromRes", 0, EntryOf(&zelKestovaLoadFromResWin64)},
        {1, "_KestovaUnload", 0, EntryOf(&zelKestovaUnloadWin64)},
        {1, "_KestovaTrace", 0, EntryOf(&zelKestovaTraceWin64)},
        {2, "HeapAlloc", 0, EntryOf(&zelHeapAllocWin64)},
        {2, "HeapFree", 0, EntryOf(&zelHeapFreeWin64)},
        {2, "HeapReAlloc", 0, EntryOf(&zelHeapReAllocWin64)},
        {2, "GetProcessHeap", 0, EntryOf(&zelGetProcessHeapWin64)},
        {2, "GlobalAlloc", 0, EntryOf(&zelGlobalAllocWin64)},
        {2, "GlobalFree", 0, EntryOf(&zelGlobalFreeWin64)},
        {2, "GlobalHandle", 0, EntryOf(&zelGlobalHandleWin64)},
        {2, "GlobalLock", 0, EntryOf(&zelGlobalLockWin64)},
        {2, "GlobalReAlloc", 0, EntryOf(&zelGlobalReAllocWin64)},
        {2, "GlobalUnlock", 0, EntryOf(&zelGlobalUnlockWin64)},
        {2, "OutputDebugStringA", 0, EntryOf(&zelOutputDebugStringAWin64)},
    };
    for (const Row& row : rows) {
        // Both arms become a std::string, which must not be built from null; hence the check
        // before the name is used.
        SCOPED_TRACE(row.name != nullptr ? row.name : std::to_string(row.ordinal));
        EXPECT_EQ(ImportGetProcAddress(Handle(row.library), row.name != nullptr ? row.name : Ordinal(row.ordinal)),
                  row.entry);
    }
}

TEST_F(ImportLibrary, LookupsThatFindNothing) {
    const struct {
        const char* name;
        uintptr_t library;
        // May be an ordinal in pointer form, so a failure is labelled with the name column instead
        // of this one.
        const char* wanted;
    } rows[] = {
        {"a kernel function outside the subset", 2, "HeapSize"},
        {"names compare exactly", 2, "heapalloc"},
        {"a name with a trailing blank", 2, "HeapAlloc "},
        {"a runtime name in the kernel library", 2, "KestovaTrace"},
        {"a kernel name in the runtime library", 1, "HeapAlloc"},
        {"an ordinal the runtime library lacks", 1, Ordinal(6)},
        {"ordinal 0", 1, Ordinal(0)},
        {"the kernel library has no ordinal rows", 2, Ordinal(1)},
        {"the empty name", 1, ""},
        {"handle 0", 0, "HeapAlloc"},
        {"handle 3", 3, "HeapAlloc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ImportGetProcAddress(Handle(row.library), row.wanted), nullptr);
    }
}

TEST_F(ImportLibrary, LibraryNamesCompareWithoutRegardToCase) {
    const struct {
        const char* name;
        uintptr_t handle; // 0: not a built-in library
    } rows[] = {
        {"ZELX20.dll", 1},   {"zelx20.DLL", 1}, {"KERNEL32.DLL", 2},  {"kernel32.dll", 2},
        {"Kernel32.Dll", 2}, {"KERNEL32", 0},   {"kernel32.dll ", 0}, {"kernel32.dl", 0},
        {"user32.dll", 0},   {"", 0},           {"ZELX20.dllx", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows with handle 0 watch the kernel library's count, which a refused name must leave as
        // it was.
        const char* canonical = row.handle == 1 ? "ZELX20.dll" : "KERNEL32.DLL";
        // Compared as a difference, so the test does not depend on the count it starts from.
        const uint32_t before = InstanceCount(canonical);
        EXPECT_EQ(ImportLoadLibrary(row.name), Handle(row.handle));
        if (row.handle != 0) {
            EXPECT_EQ(InstanceCount(canonical), before + 1);
            // Frees by the row's own spelling, so the free has to ignore case just as the load
            // does.
            ImportFreeLibrary(row.name);
        }
        EXPECT_EQ(InstanceCount(canonical), before);
    }
    EXPECT_EQ(ImportLoadLibrary(nullptr), nullptr);
    EXPECT_TRUE(TraceRecorder::Lines().empty());
}

TEST_F(ImportLibrary, FreeingAtCountZeroTracesAndStaysZero) {
    // The trace appears only when the count is already 0; with a library left loaded, the free
    // below would lower the count silently.
    ASSERT_EQ(InstanceCount("ZELX20.dll"), 0u) << "a test before left a library loaded";
    ImportFreeLibrary("zelx20.dll");
    EXPECT_EQ(InstanceCount("ZELX20.dll"), 0u);
    EXPECT_EQ(TraceRecorder::Lines(), std::vector<std::string>{"ZELN: ImportFreeLibrary: instance count already 0"});

    TraceRecorder::Clear();
    // A name that is not built in, or null, is ignored without a trace, unlike a built-in library
    // at count 0.
    ImportFreeLibrary("user32.dll");
    ImportFreeLibrary(nullptr);
    EXPECT_TRUE(TraceRecorder::Lines().empty());
}

TEST_F(ImportLibrary, CheckNoLibrariesNamesEachLibraryStillLoaded) {
    ImportCheckNoLibraries();
    EXPECT_TRUE(TraceRecorder::Lines().empty());
    ASSERT_NE(ImportLoadLibrary("kernel32.dll"), nullptr);
    ImportCheckNoLibraries();
    // The line gives the library's canonical spelling, although it was loaded as kernel32.dll.
    EXPECT_EQ(TraceRecorder::Lines(),
              std::vector<std::string>{"ZELN: ImportCheckNoLibraries:KERNEL32.DLL instance count != 0"});
    // Brings the count back down, which later tests and the empty trace at the start of this one
    // rely on.
    ImportFreeLibrary("KERNEL32.DLL");
}

// Eight threads make 20000 pairs each, 160000 in all. A thread's load comes before its own free,
// so no free meets count 0, and a lost update would show as a count different from the first.
TEST_F(ImportLibrary, CountsStayExactUnderConcurrentUse) {
    const uint32_t before = InstanceCount("KERNEL32.DLL");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 20000; ++i) {
                ImportLoadLibrary("kernel32.dll");
                ImportFreeLibrary("KERNEL32.dll");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(InstanceCount("KERNEL32.DLL"), before);
}

// The import libraries that modules link against are made from .def files; each of their rows must bind
// here, and they must hold as many rows as the built-in tables, so that a module links exactly when it loads.
TEST_F(ImportLibrary, ModuleDefinitionFilesMatchTheRows) {
    const struct {
        const char* file;
        size_t rows;
    } files[] = {{"ZELX20.def", 12}, {"KERNEL32.def", 11}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.file);
        std::ifstream in(std::string(SOLVAREN_MODULE_SDK_DIR) + "/" + file.file);
        ASSERT_TRUE(in) << "cannot open the file";
        void* library = nullptr;
        size_t rows = 0;
        bool inExports = false;
        for (std::string line; std::getline(in, line);) {
            // Cuts a comment off at the semicolon; without one, find gives npos and substr keeps
            // the whole line.
            std::istringstream words(line.substr(0, line.find(';')));
            std::string first;
            if (!(words >> first)) {
                continue;
            }
            if (first == "LIBRARY") {
                std::string name;
                words >> name;
                // A quoted name of 12 characters keeps the 10 between its quotes.
                name = name.substr(1, name.size() - 2); // the quotes
                library = ImportLoadLibrary(name.c_str());
                ASSERT_NE(library, nullptr) << name;
                // Freed at once because lookups need the handle value alone, as the tests above
                // show by looking up without a load.
                ImportFreeLibrary(name.c_str());
            } else if (first == "EXPORTS") {
                // LIBRARY has to come before the first row, since the handle is null until then
                // and handle 0 finds nothing.
                inExports = true;
            } else if (inExports) {
                SCOPED_TRACE(line);
                std::string ordinal;
                std::string noName;
                words >> ordinal >> noName;
                // A row with a name alone leaves both words empty; one with an ordinal must go on
                // with NONAME.
                if (ordinal.empty()) {
                    EXPECT_NE(ImportGetProcAddress(library, first.c_str()), nullptr);
                } else {
                    ASSERT_EQ(ordinal[0], '@');
                    EXPECT_EQ(noName, "NONAME");
                    // "@26" loses its first character and becomes ordinal 26.
                    EXPECT_NE(ImportGetProcAddress(library, Ordinal(std::stoul(ordinal.substr(1)))), nullptr);
                }
                ++rows;
            }
        }
        // The lookups prove that the file's rows bind; the number shows a row that the file lacks.
        EXPECT_EQ(rows, file.rows);
    }
}

}} // namespace

// The program-image loader on a module's bytes, plain or in an SSM container. Entry points are not run (a module
// that loads is only mapped, bound, looked up and unloaded). Nothing else loads libraries here, so every built-in
// import library must be back at count 0 afterwards and never freed below it, or the unload lost track of what
// the load bound: the library's own traces say either.
#include "runtime/ImportLibrary.h"
#include "runtime/PeLoader.h"
#include "runtime/os/ZelOs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

int SkipEntry(ZelWin64ImageEntry, void*, uint32_t) noexcept {
    return 1;
}

// Set when an import library traces a count that went wrong: freed at 0, or not 0 when checked.
bool countsWrong = false;

} // namespace

// In place of the library's silent trace output.
void zelosTraceOutput(const char* text) noexcept {
    if (text != nullptr && std::strncmp(text, "ZELN: Import", 12) == 0) {
        countsWrong = true;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (zelosInit() != 1) {
        __builtin_trap();
    }
    peSetImageEntryHook(&SkipEntry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    void* module = peLoadLibrary("fuzz", data, static_cast<unsigned>(size));
    if (module != nullptr) {
        char name[8];
        peGetModuleFileName(module, name, sizeof name);
        peGetProcAddress(module, "ModuleEntry");
        peGetProcAddress(module, reinterpret_cast<const char*>(uintptr_t{6}));
        peFreeLibrary(module);
    }
    ImportCheckNoLibraries();
    if (countsWrong) {
        __builtin_trap();
    }
    return 0;
}

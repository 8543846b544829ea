// The program-image loader on a module's bytes, plain or in an SSM container. Entry points are not run (a module
// that loads is only mapped, bound, looked up and unloaded); afterwards every built-in import library must be
// back at the instance count it had, or the unload lost track of what the load bound.
#include "runtime/ImportLibrary.h"
#include "runtime/PeLoader.h"
#include "runtime/os/ZelOs.h"

#include <cstddef>
#include <cstdint>

namespace {

int SkipEntry(ZelWin64ImageEntry, void*, uint32_t) noexcept {
    return 1;
}

struct Counts {
    uint32_t zelx = ImportInstanceCount("ZELX20.dll");
    uint32_t kernel = ImportInstanceCount("KERNEL32.DLL");

    bool operator==(const Counts&) const = default;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (zelosInit() != 1) {
        __builtin_trap();
    }
    peSetImageEntryHook(&SkipEntry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Counts before;
    void* module = peLoadLibrary("fuzz", data, static_cast<unsigned>(size));
    if (module != nullptr) {
        char name[8];
        peGetModuleFileName(module, name, sizeof name);
        peGetProcAddress(module, "ModuleEntry");
        peGetProcAddress(module, reinterpret_cast<const char*>(uintptr_t{6}));
        peFreeLibrary(module);
    }
    if (!(Counts{} == before)) {
        __builtin_trap();
    }
    return 0;
}

// Where the Windows build finds modules beyond the caller's list: the program module's resources.
#include "platform/windows/ZelOsWin32.h"
#include "runtime/PeLoader.h"

void* zelosLoadFromResource(void* programModule, const char* name) noexcept {
    if (programModule == nullptr || name == nullptr) {
        return nullptr;
    }
    auto* module = static_cast<HMODULE>(programModule);
    // Resource names match without regard to case: "zelx8820" finds "ZELX8820".
    HRSRC found = FindResourceA(module, name, "SSM");
    if (found == nullptr) {
        return nullptr;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return nullptr;
    }
    void* image = peLoadLibrary(name, data, SizeofResource(module, found));
    if (image == nullptr) {
        FreeResource(loaded);
    }
    return image;
}

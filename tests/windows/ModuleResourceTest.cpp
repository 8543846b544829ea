/*
 * Loads modules from the resources of the running test program, first by name, then through
 * KestovaLoadFromRes, and unloads what it loaded.
 */
#include "platform/windows/ZelOsWin32.h"
#include "runtime/KestovaEntries.h"
#include "runtime/PeLoader.h"
#include "runtime/ZelParamBlock.h"

#include <gtest/gtest.h>

// The linker defines this symbol at the start of the image, so its address serves as the module
// handle.
extern "C" const char __ImageBase[];

namespace {

void* ProgramModule() {
    return const_cast<char*>(__ImageBase);
}

TEST(ModuleResourceTest, ModuleLoadsFromItsResourceWhateverTheCase) {
    for (const char* name : {"zelx8820", "ZELX8820", "Zelx5420"}) {
        SCOPED_TRACE(name);
        void* module = zelosLoadFromResource(ProgramModule(), name);
        ASSERT_NE(module, nullptr);
        // The pointer's value is the number 6 itself, an ordinal in place of a name.
        EXPECT_NE(peGetProcAddress(module, reinterpret_cast<const char*>(static_cast<uintptr_t>(6))), nullptr);
        peFreeLibrary(module);
    }
    EXPECT_EQ(zelosLoadFromResource(ProgramModule(), "zelx7720"), nullptr);
    EXPECT_EQ(zelosLoadFromResource(nullptr, "zelx8820"), nullptr);
}

TEST(ModuleResourceTest, RegistryFindsTheCallersResource) {
    ASSERT_EQ(KestovaLoadFromRes(88010, kZelBlockVersion, nullptr, ProgramModule()), 0);
    KestovaUnload(88010, kZelBlockVersion);
}

} // namespace

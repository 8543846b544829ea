// The imaging runtime keeps binarise and zoom instances loaded for reuse. Their images live in mapped
// memory the leak checker does not scan, so unload them once every test of the process has run.
#include "runtime/KestovaEntries.h"

#include <gtest/gtest.h>

namespace {

class UnloadModulesAtExit : public ::testing::Environment {
public:
    void TearDown() override { KestovaTerminate(); }
};

[[maybe_unused]] ::testing::Environment* const unloadModulesAtExit =
    ::testing::AddGlobalTestEnvironment(new UnloadModulesAtExit);

} // namespace

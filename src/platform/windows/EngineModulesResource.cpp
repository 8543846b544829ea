#include "core/EngineModules.h"
#include "runtime/ZelParamBlock.h"

// The image base of the module this code is linked into: the DLL, or a test program.
extern "C" const char __ImageBase[];

namespace Solvaren {

// The modules are resources of the library itself ("ZELX5420", "ZELX8820"); the registry finds them there.
void SetEngineModuleSource(ZelParamBlock& block, ZelSsmList&, ZelSsmEntry&, EngineModule) noexcept {
    block.ModuleSource = nullptr;
    block.CallerModule = const_cast<char*>(__ImageBase);
}

} // namespace Solvaren

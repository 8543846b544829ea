#include "core/ModuleRuntime.h"

#include "runtime/ZelParamBlock.h"

#include <atomic>

namespace Solvaren {

namespace {

// The imaging runtime. Stand-in until the request dispatcher lands: every request fails as an unknown
// module would.
class KestovaRuntime final : public ModuleRuntime {
public:
    void ThreadAttach() noexcept override {}
    void ThreadDetach() noexcept override {}
    int Request(ZelParamBlock* block, int) noexcept override {
        if (block == nullptr) {
            return kZelResultNoBlock;
        }
        block->Status = kZelStatusModuleNotFound;
        return kZelResultFailed;
    }
};

std::atomic<ModuleRuntime*> g_installed{nullptr}; // a test seam; null in the library's own use

} // namespace

ModuleRuntime& CurrentModuleRuntime() noexcept {
    static KestovaRuntime kestova;
    ModuleRuntime* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : kestova;
}

ModuleRuntime* InstallModuleRuntime(ModuleRuntime* runtime) noexcept {
    return g_installed.exchange(runtime, std::memory_order_acq_rel);
}

} // namespace Solvaren

/*
 * Routes the engine's runtime calls through one process-wide atomic pointer. While it is null,
 * callers get a stateless forwarder built on first use; otherwise they get the installed object,
 * which this code does not own.
 */
#include "core/ModuleRuntime.h"

#include "runtime/KestovaEntries.h"
#include "runtime/ZelSupport.h"

#include <atomic>

namespace Solvaren {

namespace {

// The imaging runtime itself.
class KestovaRuntime final : public ModuleRuntime {
public:
    void ThreadAttach() noexcept override { KestovaThreadAttach(); }
    void ThreadDetach() noexcept override { KestovaThreadDetach(); }
    int Request(ZelParamBlock* block, int request) noexcept override { return KestovaRequest(block, request); }
};

std::atomic<ModuleRuntime*> g_installed{nullptr}; // a test seam; null in the library's own use

} // namespace

ModuleRuntime& CurrentModuleRuntime() noexcept {
    static KestovaRuntime kestova;
    // The acquire pairs with the release half of the exchange, so a thread that sees a new runtime
    // also sees it fully constructed.
    ModuleRuntime* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : kestova;
}

unsigned long long ThreadOutOfMemoryCount() noexcept {
    return zelOutOfMemoryCount();
}

ModuleRuntime* InstallModuleRuntime(ModuleRuntime* runtime) noexcept {
    return g_installed.exchange(runtime, std::memory_order_acq_rel);
}

} // namespace Solvaren

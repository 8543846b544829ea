#pragma once

#include "core/ModuleRuntime.h"

#include <atomic>
#include <map>
#include <mutex>

namespace Solvaren::Test {

// Runs each request block's module on the calling thread, loaded with the program-image loader straight from
// the block's module list at request 1 and unloaded after request 4 or a failed request 1: the engine's
// requests and the modules without the dispatcher and the registry. Installed for its lifetime; thread-safe.
class DirectModuleRuntime final : public ModuleRuntime {
public:
    DirectModuleRuntime() noexcept;
    ~DirectModuleRuntime() override;
    DirectModuleRuntime(const DirectModuleRuntime&) = delete;
    DirectModuleRuntime& operator=(const DirectModuleRuntime&) = delete;

    void ThreadAttach() noexcept override { ++m_attaches; }
    void ThreadDetach() noexcept override { ++m_detaches; }
    // Request 1 without a listed module for the opcode's family: status -2101, result 2.
    int Request(ZelParamBlock* block, int request) noexcept override;

    int Attaches() const noexcept { return m_attaches; }
    int Detaches() const noexcept { return m_detaches; }
    // Modules loaded and not yet unloaded.
    std::size_t Loaded() const;

private:
    struct Module {
        void* handle = nullptr;
        void* entry = nullptr;
    };
    ModuleRuntime* m_previous;
    std::atomic<int> m_attaches{0};
    std::atomic<int> m_detaches{0};
    mutable std::mutex m_mutex;
    std::map<const ZelParamBlock*, Module> m_modules;
};

} // namespace Solvaren::Test

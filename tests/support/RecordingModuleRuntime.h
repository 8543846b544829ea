#pragma once

#include "core/Dib.h"
#include "core/ModuleRuntime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Solvaren::Test {

// A fake imaging runtime for the engine's requests: records every attach, detach and request with a copy of
// the block as the engine handed it over, and answers each request through answer (done when unset).
// Installed for its lifetime; for one thread.
class RecordingModuleRuntime final : public ModuleRuntime {
public:
    using Answer = std::function<int(ZelParamBlock& block, int request)>;

    RecordingModuleRuntime() noexcept;
    explicit RecordingModuleRuntime(Answer answer) noexcept;
    ~RecordingModuleRuntime() override;
    RecordingModuleRuntime(const RecordingModuleRuntime&) = delete;
    RecordingModuleRuntime& operator=(const RecordingModuleRuntime&) = delete;

    void ThreadAttach() noexcept override { m_events.emplace_back("attach"); }
    void ThreadDetach() noexcept override { m_events.emplace_back("detach"); }
    int Request(ZelParamBlock* block, int request) noexcept override;

    // "attach", "request 1", ..., "detach" in call order.
    const std::vector<std::string>& Events() const { return m_events; }
    // The block's bytes as each request received them.
    const std::vector<std::vector<uint8_t>>& Blocks() const { return m_blocks; }

    // The module list a block names (ModuleSource), read while the request ran.
    struct ModuleList {
        std::string marker; // the 16 marker bytes
        uint64_t count = 0;
        std::string name; // of the first entry
        const uint8_t* data = nullptr;
        uint64_t size = 0;
        const char* next = nullptr;
    };
    const std::vector<ModuleList>& Lists() const { return m_lists; }

    Answer answer;

private:
    ModuleRuntime* m_previous;
    std::vector<std::string> m_events;
    std::vector<std::vector<uint8_t>> m_blocks;
    std::vector<ModuleList> m_lists;
};

// An answer that refuses request 1 with the status and accepts the rest.
RecordingModuleRuntime::Answer RefuseInitialisation(int status);

// An answer that acts as the binarise module towards the engine: at request 1 it writes the output header
// (depth from the options, 1 or 8) and palette, then lets edit change the header; at request 2 it fills the
// output window with the byte fill.
RecordingModuleRuntime::Answer BinariseLike(std::function<void(DibInfoHeader&)> edit = {}, uint8_t fill = 0xFF);

} // namespace Solvaren::Test

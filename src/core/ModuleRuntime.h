#pragma once

struct ZelParamBlock;

namespace Solvaren {

// The engine's road to the imaging runtime: the zoom and binarise requests attach the calling thread, drive
// one request block and detach again through it. Without an installed one it is the runtime itself; tests
// install a recording one. An installed runtime is used from every thread at once and must allow that.
class ModuleRuntime {
public:
    virtual ~ModuleRuntime() = default;
    virtual void ThreadAttach() noexcept = 0;
    virtual void ThreadDetach() noexcept = 0;
    // 1 done, 2 failed (the block's Status says why), or another result of the runtime.
    virtual int Request(ZelParamBlock* block, int request) noexcept = 0;
};

// Allocation failures the imaging runtime has met on the calling thread so far: a request that fails while it moves
// ran out of memory. Another thread's failures leave it as it is.
unsigned long long ThreadOutOfMemoryCount() noexcept;

// The installed runtime, else the imaging runtime.
ModuleRuntime& CurrentModuleRuntime() noexcept;

// Installs a runtime (null: the imaging runtime again) and returns the one installed before. For tests; the
// runtime must outlive its installation.
ModuleRuntime* InstallModuleRuntime(ModuleRuntime* runtime) noexcept;

// Attaches the calling thread for its lifetime, so that every exit detaches: no pooled caller thread keeps a
// thread record or a module registration after the operation.
class ModuleThreadAttachment {
public:
    explicit ModuleThreadAttachment(ModuleRuntime& runtime) noexcept : m_runtime(runtime) { m_runtime.ThreadAttach(); }
    ~ModuleThreadAttachment() { m_runtime.ThreadDetach(); }
    ModuleThreadAttachment(const ModuleThreadAttachment&) = delete;
    ModuleThreadAttachment& operator=(const ModuleThreadAttachment&) = delete;

private:
    ModuleRuntime& m_runtime;
};

} // namespace Solvaren

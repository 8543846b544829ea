#pragma once

#include "runtime/ZelBridge.h"
#include "runtime/os/ZelOs.h"

#include <cstdint>
#include <string>
#include <vector>

// The registry's records, shared by the registry and the request dispatcher. The registry owns them: a
// thread record lives from the thread's first use to its detach, a module instance from its load to the
// release that leaves it unused (or to termination).

struct zelmap;

// One loaded instance of a module. The three counts are guarded by StateLock; CallLock serialises the
// calls into Entry (null for opcode 24010, whose modules serve several threads at once).
struct ZelModule {
    void* Handle = nullptr;
    ZelWin64ModuleEntry Entry = nullptr;
    uint32_t ThreadReferences = 0;
    uint32_t ActiveCalls = 0;
    uint32_t Blocks = 0;
    ZelCriticalSection* StateLock = nullptr;
    ZelCriticalSection* CallLock = nullptr;
};

// A thread's registration of a module instance, kept in the thread's map under the module key.
struct ZelModuleRef {
    ZelModule* Module = nullptr;
    int Count = 0;
};

// One per thread that used the runtime; Lock guards Registrations.
struct ZelThreadRecord {
    zelmap* Registrations = nullptr;
    uint32_t AttachCount = 0;
    ZelCriticalSection* Lock = nullptr;
};

// Handed to every module through the block's Services: the size (120) and 14 entries. Entries 1 to 8 are
// native (modules reach those operations through the import library), 9 to 14 the Windows-convention
// thread and semaphore entries.
struct ZelServices {
    uint64_t Size;
    void* Entries[14];
};
static_assert(sizeof(ZelServices) == 120);

inline constexpr int kZelSharedOpcode = 24010; // modules of this opcode serve every thread at once
inline constexpr int kZelFamilyCount = 100;    // family lock slots, families 0 to 99

// family = Opcode / 1000 as an 8-bit number; the key joins it with the version.
inline uint32_t zelFamily(int opcode) noexcept {
    return static_cast<uint32_t>(opcode / 1000) & 0xFFu;
}
inline uint64_t zelModuleKey(int opcode, int version) noexcept {
    return (static_cast<uint64_t>(zelFamily(opcode)) << 8) | (static_cast<uint32_t>(version) & 0xFFu);
}

// Holds a recursive runtime lock for a scope; a null lock is not held.
class ZelLockGuard {
public:
    explicit ZelLockGuard(ZelCriticalSection** lock) noexcept
        : m_lock(lock), m_held(zelosEnterCriticalSection(lock) != 0) {}
    ~ZelLockGuard() { Unlock(); }
    ZelLockGuard(const ZelLockGuard&) = delete;
    ZelLockGuard& operator=(const ZelLockGuard&) = delete;
    void Unlock() noexcept {
        if (m_held) {
            zelosLeaveCriticalSection(m_lock);
            m_held = false;
        }
    }

private:
    ZelCriticalSection** m_lock;
    bool m_held;
};

bool zelRuntimeInitialised() noexcept;
ZelServices* zelRuntimeServices() noexcept;
// The module handle given at initialisation, or null.
void* zelRuntimeDefaultModule() noexcept;
// True while a forced termination runs: the OS layer's spin lock then stops waiting.
bool zelRegistryTerminating() noexcept;
// The record of a runtime thread id with its lock held, or null. Looked up under the thread-map lock so that
// it cannot race with the thread's detach; the caller leaves the record's lock.
ZelThreadRecord* zelLockThreadRecord(uint64_t threadId) noexcept;
// How many thread records and loaded module instances the runtime holds (0 when not initialised), for
// diagnostics and tests.
int zelRuntimeThreadRecords() noexcept;
int zelRuntimeModuleInstances() noexcept;

// The directories the file search tries for a null or empty source, in order: the library folder, then
// each entry of ssmPath (the SSMPATH value, or null) with an empty entry standing for the current
// directory (the empty string).
std::vector<std::string> zelSsmSearchDirectories(const char* ssmPath);

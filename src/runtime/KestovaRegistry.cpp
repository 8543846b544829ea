/*
 * Keeps track of which modules each thread has registered and which module instances are loaded in
 * the process, and loads or unloads instances as the counts on them change. A load looks in the
 * calling thread's record first, then for an instance it can claim, and only then searches the
 * list, the caller's resources or the disk. Registrations point into the instance map, so an
 * instance must outlive the registrations that name it. Locks nest in the order thread map, thread
 * record, family, instance state. The maps and locks exist only between KestovaInitialize and
 * KestovaTerminate.
 */
#include "runtime/KestovaRegistry.h"

#include "runtime/KestovaEntries.h"
#include "runtime/PeLoader.h"
#include "runtime/ZelMap.h"
#include "runtime/ZelParamBlock.h"
#include "runtime/ZelStatus.h"
#include "runtime/ZelSupport.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace {

constexpr unsigned kModuleNameStep = 4097;

// The runtime's process-wide state, the registry's designed exception to "no globals". Initialisation and
// termination run under the OS layer's spin lock; the maps carry their own locks; ThreadMapLock orders
// lookups against detaching; family locks serialise the search for idle instances of one family.
struct RegistryState {
    std::atomic<bool> Initialised{false};
    std::atomic<bool> Pinned{false};
    std::atomic<bool> Terminating{false};
    // A plain int is enough because the functions that touch it hold the spin lock.
    int InitCount = 0;
    void* DefaultModule = nullptr;
    // Keyed by thread id. The map holds raw pointers, and KestovaDetachThread takes ownership back
    // when it removes a record.
    zelmap* Threads = nullptr;
    // Several instances can stand under one key: when two threads use the same unshared module at
    // once, each gets its own copy, and ClaimInstance walks through them.
    zelmap* Modules = nullptr;
    ZelCriticalSection* ThreadMapLock = nullptr;
    ZelCriticalSection* FamilyCreationLock = nullptr;
    std::array<ZelCriticalSection*, kZelFamilyCount> FamilyLocks{};
    ZelServices Services{};
};

// A function-local static is built on first use, so it is ready even when a call arrives during
// the static initialisation of another source file.
RegistryState& State() {
    static RegistryState state;
    return state;
}

// The plain KestovaInitialize and KestovaTerminate do not take this lock themselves, so the
// wrappers can call them while holding it.
class SpinGuard {
public:
    SpinGuard() noexcept { zelosSpinLock(); }
    ~SpinGuard() { zelosSpinUnlock(); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;
};

template <typename Function> void* RegistryEntryOf(Function* function) {
    return reinterpret_cast<void*>(function);
}

// Each function is found by its slot number, so reordering the slots would make a reader of the
// table call the wrong function.
void FillServices(ZelServices& services) {
    services.Size = sizeof(ZelServices);
    services.Entries[0] = RegistryEntryOf(&zelosMalloc);
    services.Entries[1] = RegistryEntryOf(&zelosFree);
    services.Entries[2] = RegistryEntryOf(&zelosCalloc);
    services.Entries[3] = RegistryEntryOf(&zelosRealloc);
    services.Entries[4] = RegistryEntryOf(&_ZelOp32);
    services.Entries[5] = RegistryEntryOf(&KestovaLoadFromRes);
    services.Entries[6] = RegistryEntryOf(&KestovaUnload);
    services.Entries[7] = RegistryEntryOf(&_ZelTracePrintf);
    services.Entries[8] = RegistryEntryOf(&zelosCreateThreadWin64);
    services.Entries[9] = RegistryEntryOf(&zelosJoinThreadWin64);
    services.Entries[10] = RegistryEntryOf(&zelosCreateSemaphoreWin64);
    services.Entries[11] = RegistryEntryOf(&zelosDestroySemaphoreWin64);
    services.Entries[12] = RegistryEntryOf(&zelosWaitSemaphoreWin64);
    services.Entries[13] = RegistryEntryOf(&zelosPostSemaphoreWin64);
}

// Also runs after an initialisation that stopped halfway, when some maps and locks were not made.
// Pointers are set back to null so that a later KestovaInitialize starts afresh.
void FreeState(RegistryState& state) {
    zelmapDestroy(state.Threads);
    state.Threads = nullptr;
    zelmapDestroy(state.Modules);
    state.Modules = nullptr;
    for (ZelCriticalSection*& lock : state.FamilyLocks) {
        zelosDeleteCriticalSection(&lock);
    }
    zelosDeleteCriticalSection(&state.FamilyCreationLock);
    zelosDeleteCriticalSection(&state.ThreadMapLock);
}

// Unloads an instance that no map holds any more.
void DestroyModule(ZelModule* module) {
    // Takes ownership first but frees last: the locks and the handle are still read from the
    // module below.
    const std::unique_ptr<ZelModule> owned(module);
    zelosDeleteCriticalSection(&module->CallLock);
    zelosDeleteCriticalSection(&module->StateLock);
    peFreeLibrary(module->Handle);
}

// The family's lock, made on first use; null when it cannot be made.
ZelCriticalSection** FamilyLock(uint32_t family) {
    RegistryState& state = State();
    if (family >= kZelFamilyCount) {
        return nullptr;
    }
    // Without this lock two threads could both find the slot empty and each make a lock, and would
    // then not exclude each other.
    const ZelLockGuard creation(&state.FamilyCreationLock);
    ZelCriticalSection*& lock = state.FamilyLocks[family];
    if (lock == nullptr && zelosInitCriticalSection(&lock) == 0) {
        return nullptr;
    }
    // Returns the address of the slot, not a copy of the pointer. The slot lies in the static
    // state, so the address stays valid after the creation lock is left.
    return &lock;
}

// An instance under key that the caller may take (its thread-reference count already raised), or null.
// The caller holds the family lock.
ZelModule* ClaimInstance(uint64_t key, int opcode) {
    zelmap* modules = State().Modules;
    int slot = -1;
    for (void* value = zelmapFind(modules, key, &slot); value != nullptr; value = zelmapFindNext(modules, key, &slot)) {
        auto* module = static_cast<ZelModule*>(value);
        const ZelLockGuard stateLock(&module->StateLock);
        // A shared module may be taken however many threads already use it. Any other must be
        // wholly idle: an instance with no thread reference but one active call or one block is
        // passed over.
        if (opcode == kZelSharedOpcode ||
            (module->ThreadReferences == 0 && module->ActiveCalls == 0 && module->Blocks == 0)) {
            ++module->ThreadReferences;
            return module;
        }
    }
    return nullptr;
}

void DropThreadReference(ZelModule* module) {
    const ZelLockGuard stateLock(&module->StateLock);
    if (module->ThreadReferences > 0) {
        --module->ThreadReferences;
    }
}

// A registration {module, 1} in the thread's map: 0, or -7003 with the claimed reference given back.
int RegisterClaimed(ZelThreadRecord* record, uint64_t key, ZelModule* module) {
    // The claim has already raised the thread-reference count, so a failure here must lower it
    // again, or the instance would never count as idle.
    auto ref = std::unique_ptr<ZelModuleRef>(zelNewNothrow<ZelModuleRef>(module, 1));
    if (!ref || zelmapInsert(record->Registrations, key, ref.get()) == 0) {
        DropThreadReference(module);
        return kZelStatusOutOfMemory;
    }
    ref.release();
    return 0;
}

// The marker is compared byte by byte up to its NUL, so that a short directory string is never read past
// its first differing byte.
bool IsSsmList(const void* source) {
    const auto* bytes = static_cast<const char*>(source);
    for (size_t i = 0;; ++i) {
        if (bytes[i] != kZelSsmListMarker[i]) {
            return false;
        }
        // Tested after the comparison, so the marker's NUL has to match as well: a text that
        // merely begins with the marker is not taken for a list.
        if (kZelSsmListMarker[i] == '\0') {
            return true;
        }
    }
}

// The first entry named like the module (ASCII letters case-blind), loaded; null when none matches or the
// match does not load.
void* LoadFromList(const ZelSsmList& list, const char* name) {
    if (list.Entries == nullptr) {
        return nullptr;
    }
    for (uint64_t i = 0; i < list.EntryCount; ++i) {
        const ZelSsmEntry& entry = list.Entries[i];
        if (entry.Name != nullptr && zelStrICmp(entry.Name, name) == 0) {
            // The first match decides. A later entry of the same name is not tried, even when this
            // one does not load.
            return zelLoadSsmMemory(entry.Name, entry.Data, entry.Size);
        }
    }
    return nullptr;
}

} // namespace

bool zelRuntimeInitialised() noexcept {
    return State().Initialised.load(std::memory_order_acquire);
}

int zelRuntimeThreadRecords() noexcept {
    return zelRuntimeInitialised() ? zelmapCount(State().Threads) : 0;
}

int zelRuntimeModuleInstances() noexcept {
    return zelRuntimeInitialised() ? zelmapCount(State().Modules) : 0;
}

ZelServices* zelRuntimeServices() noexcept {
    // Points into static storage that KestovaTerminate leaves alone, so the address stays the same
    // from one initialisation to the next.
    return &State().Services;
}

void* zelRuntimeDefaultModule() noexcept {
    return State().DefaultModule;
}

int KestovaInitialize(void* moduleHandle) noexcept {
    RegistryState& state = State();
    // When the runtime is already up, this call's moduleHandle is ignored and the first one stays
    // in force.
    if (state.Pinned.load() || state.Initialised.load()) {
        return 1;
    }
    if (state.Terminating.load() || zelosInit() == 0) {
        return 0;
    }
    // The chain stops at the first failure, so FreeState may meet any mix of made and unmade
    // members.
    if (zelosInitCriticalSection(&state.ThreadMapLock) == 0 ||
        zelosInitCriticalSection(&state.FamilyCreationLock) == 0 || (state.Threads = zelmapCreate(16)) == nullptr ||
        (state.Modules = zelmapCreate(16)) == nullptr) {
        FreeState(state);
        zelosTerm();
        return 0;
    }
    FillServices(state.Services);
    state.DefaultModule = moduleHandle;
    // Stored after the maps, locks and services are in place, so a thread that reads true also
    // sees them. It must come before the attach below, which does nothing while the flag is false.
    state.Initialised.store(true, std::memory_order_release);
    KestovaThreadAttach();
    return 1;
}

int KestovaInitializeLocked(void* moduleHandle) noexcept {
    const SpinGuard spin;
    return KestovaInitialize(moduleHandle);
}

int KestovaInitializePinned(void* moduleHandle) noexcept {
    const SpinGuard spin;
    const int result = KestovaInitialize(moduleHandle);
    if (result != 0) {
        // Pins a runtime that was already up as well, since KestovaInitialize returns 1 for it.
        State().Pinned.store(true);
    }
    return result;
}

int KestovaInitializeCounted(void* moduleHandle) noexcept {
    const SpinGuard spin;
    RegistryState& state = State();
    // Only the step from 0 to 1 initialises. A failure puts the count back to 0, so the next call
    // tries again instead of reporting success.
    if (state.InitCount++ != 0) {
        return 1;
    }
    const int result = KestovaInitialize(moduleHandle);
    if (result == 0) {
        state.InitCount = 0;
    }
    return result;
}

void KestovaTerminate() noexcept {
    RegistryState& state = State();
    if (state.Pinned.load() || !state.Initialised.load()) {
        return;
    }
    // Cleared first so that threads asking for a record from here on get null. KestovaDetachThread
    // does not test the flag and therefore still works in the loop below.
    state.Initialised.store(false, std::memory_order_release);
    uint64_t key = 0;
    int position = -1;
    // Threads go before modules because dropping a registration locks and changes the instance it
    // names. The loop ends because each KestovaDetachThread removes the record just found.
    while (zelmapFirst(state.Threads, &key, &position) != nullptr) {
        KestovaDetachThread(key);
    }
    for (void* value = zelmapFirst(state.Modules, &key, &position); value != nullptr;
         value = zelmapFirst(state.Modules, &key, &position)) {
        zelmapRemove(state.Modules, key, value);
        DestroyModule(static_cast<ZelModule*>(value));
    }
    FreeState(state);
    state.DefaultModule = nullptr;
    zelosTerm();
}

void KestovaTerminateLocked() noexcept {
    const SpinGuard spin;
    KestovaTerminate();
    State().InitCount = 0;
}

void KestovaTerminateCounted() noexcept {
    const SpinGuard spin;
    RegistryState& state = State();
    if (state.InitCount > 0) {
        --state.InitCount;
    }
    // After two counted initialisations the first call leaves the count at 1 and the second brings
    // it to 0 and terminates. A call that finds the count already at 0 terminates too.
    if (state.InitCount == 0) {
        KestovaTerminate();
    }
}

void KestovaTerminateForced() noexcept {
    const SpinGuard spin;
    RegistryState& state = State();
    // KestovaTerminate returns at once while pinned, so the pin has to go first. Terminating makes
    // KestovaInitialize fail once the teardown has cleared Initialised.
    state.Pinned.store(false);
    state.Terminating.store(true);
    KestovaTerminate();
    state.Terminating.store(false);
    state.InitCount = 0;
}

bool zelRegistryTerminating() noexcept {
    return State().Terminating.load();
}

ZelThreadRecord* KestovaGetThreadRecord() noexcept {
    RegistryState& state = State();
    if (!zelRuntimeInitialised()) {
        return nullptr;
    }
    const uint64_t id = zelosGetCurrentThreadId();
    // Find and insert need no common lock: a thread inserts only under its own id, so no other
    // thread can add the same key in between.
    if (auto* known = static_cast<ZelThreadRecord*>(zelmapFind(state.Threads, id, nullptr)); known != nullptr) {
        return known;
    }
    auto record = std::unique_ptr<ZelThreadRecord>(zelNewNothrow<ZelThreadRecord>());
    if (!record) {
        return nullptr;
    }
    if (zelosInitCriticalSection(&record->Lock) == 0) {
        return nullptr;
    }
    record->Registrations = zelmapCreate(16);
    // The record enters the map last, when its lock and its own map exist, so other threads cannot
    // find a half-built one.
    if (record->Registrations == nullptr || zelmapInsert(state.Threads, id, record.get()) == 0) {
        zelmapDestroy(record->Registrations);
        zelosDeleteCriticalSection(&record->Lock);
        return nullptr;
    }
    return record.release();
}

// On success the record comes back with its lock held, and the caller must leave it. Null means an
// unknown thread or a lock that could not be entered, and then nothing is held.
ZelThreadRecord* zelLockThreadRecord(uint64_t threadId) noexcept {
    RegistryState& state = State();
    // Held from the lookup until the record is locked, so that KestovaDetachThread cannot free the
    // record in between.
    ZelLockGuard mapLock(&state.ThreadMapLock);
    auto* record = static_cast<ZelThreadRecord*>(zelmapFind(state.Threads, threadId, nullptr));
    if (record != nullptr && zelosEnterCriticalSection(&record->Lock) == 0) {
        return nullptr;
    }
    return record;
}

void KestovaThreadAttach() noexcept {
    if (zelRuntimeInitialised()) {
        KestovaGetThreadRecord();
    }
}

void KestovaThreadDetach() noexcept {
    if (zelRuntimeInitialised()) {
        KestovaDetachThread(zelosGetCurrentThreadId());
    }
}

void KestovaThreadAttachCounted() noexcept {
    if (!zelRuntimeInitialised()) {
        return;
    }
    if (ZelThreadRecord* record = KestovaGetThreadRecord(); record != nullptr) {
        const ZelLockGuard lock(&record->Lock);
        ++record->AttachCount;
    }
}

void KestovaThreadDetachCounted() noexcept {
    if (!zelRuntimeInitialised()) {
        return;
    }
    const uint64_t id = zelosGetCurrentThreadId();
    ZelThreadRecord* record = zelLockThreadRecord(id);
    if (record == nullptr) {
        return;
    }
    if (record->AttachCount > 0) {
        --record->AttachCount;
    }
    const bool last = record->AttachCount == 0;
    // Must be left before detaching, which takes the map lock and then the record lock. Keeping it
    // could deadlock with a thread in zelLockThreadRecord that holds the map lock and waits for
    // this record.
    zelosLeaveCriticalSection(&record->Lock);
    if (last) {
        KestovaDetachThread(id);
    }
}

void KestovaDetachThread(uint64_t threadId) noexcept {
    // The fiber step applies only to the calling thread; KestovaTerminate also comes here for
    // other threads' records.
    if (threadId == zelosGetCurrentThreadId()) {
        zelosDetachThreadFiber();
    }
    RegistryState& state = State();
    ZelLockGuard mapLock(&state.ThreadMapLock);
    auto* found = static_cast<ZelThreadRecord*>(zelmapFind(state.Threads, threadId, nullptr));
    if (found == nullptr) {
        return;
    }
    const std::unique_ptr<ZelThreadRecord> record(found);
    {
        // Waits for whoever got the record from zelLockThreadRecord to finish. Once it is out of
        // the map nobody can look it up again, so the rest runs without the map lock.
        const ZelLockGuard recordLock(&record->Lock);
        zelmapRemove(state.Threads, threadId, found);
    }
    mapLock.Unlock();
    uint64_t key = 0;
    int position = -1;
    for (void* value = zelmapFirst(record->Registrations, &key, &position); value != nullptr;
         value = zelmapFirst(record->Registrations, &key, &position)) {
        const std::unique_ptr<ZelModuleRef> ref(static_cast<ZelModuleRef*>(value));
        // One reference per registration, whatever its Count: three loads by one thread give Count
        // 3 but raised ThreadReferences only once. The instance stays in the module map, where
        // ClaimInstance can find it again.
        DropThreadReference(ref->Module);
        zelmapRemove(record->Registrations, key, value);
    }
    zelmapDestroy(record->Registrations);
    zelosDeleteCriticalSection(&record->Lock);
}

int KestovaLoadFromRes(int opcode, int version, const void* source, void* callerModule) noexcept {
    if (!zelRuntimeInitialised() && KestovaInitializeLocked(nullptr) == 0) {
        return kZelStatusInitFailed;
    }
    if (opcode == 10) {
        return kZelStatusOpcode10;
    }
    if (version != kZelBlockVersion) {
        return kZelStatusBadVersion;
    }
    // The family-lock table has 100 slots; opcodes of families 100 to 255 name no module of ours.
    const uint32_t family = zelFamily(opcode);
    if (family >= kZelFamilyCount) {
        return kZelStatusModuleNotFound;
    }
    ZelThreadRecord* record = KestovaGetThreadRecord();
    if (record == nullptr) {
        return kZelStatusOutOfMemory;
    }
    char name[16];
    // The precision pads to two digits: family 7 gives "zelx07", followed by the version in at
    // least two digits.
    zelSnprintf(name, sizeof name, "zelx%.2u%.2u", family, static_cast<unsigned>(kZelBlockVersion));
    const uint64_t key = zelModuleKey(opcode, version);

    // Held until the function returns, so the lookup here and the insert further down act as one
    // step on this thread's registrations.
    const ZelLockGuard recordLock(&record->Lock);
    if (auto* ref = static_cast<ZelModuleRef*>(zelmapFind(record->Registrations, key, nullptr)); ref != nullptr) {
        ++ref->Count;
        return 0;
    }
    ZelCriticalSection** familyLock = FamilyLock(family);
    if (familyLock == nullptr) {
        return kZelStatusOutOfMemory;
    }
    {
        ZelLockGuard familyGuard(familyLock);
        if (ZelModule* idle = ClaimInstance(key, opcode); idle != nullptr) {
            // The family lock can go now: the raised reference count already keeps the instance
            // from being claimed as idle or unloaded.
            familyGuard.Unlock();
            return RegisterClaimed(record, key, idle);
        }
    }

    void* handle = nullptr;
    const void* location = source;
    if (source != nullptr && IsSsmList(source)) {
        const auto* list = static_cast<const ZelSsmList*>(source);
        handle = LoadFromList(*list, name);
        // The list itself must not be used as a directory, so the search goes on with the location
        // it names.
        location = list->NextLocation;
    }
    if (handle == nullptr && callerModule != nullptr) {
        handle = zelosLoadFromResource(callerModule, name);
        // With a caller module and no directory the search ends at the resources. With neither,
        // the file search below still runs, with a null directory.
        if (handle == nullptr && location == nullptr) {
            return kZelStatusModuleNotFound;
        }
    }
    if (handle == nullptr) {
        handle = zelFindSsmFile(static_cast<const char*>(location), name);
        if (handle == nullptr) {
            return kZelStatusModuleNotFound;
        }
    }
    // The pointer's value is the number 6, not the address of a text. Win32's GetProcAddress reads
    // so small a value as an ordinal instead of a name.
    const auto entry = reinterpret_cast<ZelWin64ModuleEntry>(
        peGetProcAddress(handle, reinterpret_cast<const char*>(static_cast<uintptr_t>(6))));
    if (entry == nullptr) {
        peFreeLibrary(handle);
        return kZelStatusNoEntry;
    }

    // Shared modules: another thread may have loaded the instance meanwhile.
    ZelLockGuard sharedGuard(opcode == kZelSharedOpcode ? familyLock : nullptr);
    if (opcode == kZelSharedOpcode) {
        if (ZelModule* loaded = ClaimInstance(key, opcode); loaded != nullptr) {
            peFreeLibrary(handle);
            return RegisterClaimed(record, key, loaded);
        }
    }
    auto module = std::unique_ptr<ZelModule>(zelNewNothrow<ZelModule>());
    auto ref = std::unique_ptr<ZelModuleRef>(zelNewNothrow<ZelModuleRef>());
    // CallLock is made last, so when it fails only StateLock is left to delete. A shared module
    // gets no CallLock.
    if (!module || !ref || zelosInitCriticalSection(&module->StateLock) == 0 ||
        (opcode != kZelSharedOpcode && zelosInitCriticalSection(&module->CallLock) == 0)) {
        if (module) {
            zelosDeleteCriticalSection(&module->StateLock);
        }
        peFreeLibrary(handle);
        return kZelStatusOutOfMemory;
    }
    module->Handle = handle;
    module->Entry = entry;
    // Set before the instance enters the module map, so another thread's ClaimInstance never sees
    // it as idle.
    module->ThreadReferences = 1;
    ref->Module = module.get();
    ref->Count = 1;
    // The registration goes in first: until the instance is in the module map no other thread can
    // reach it, so either failure can destroy it without taking its locks. DestroyModule also
    // frees the library handle.
    if (zelmapInsert(record->Registrations, key, ref.get()) == 0) {
        DestroyModule(module.release());
        return kZelStatusOutOfMemory;
    }
    if (zelmapInsert(State().Modules, key, module.get()) == 0) {
        // Taken out before ref goes out of scope and frees it, or the thread's map would keep a
        // dangling pointer.
        zelmapRemove(record->Registrations, key, ref.get());
        DestroyModule(module.release());
        return kZelStatusOutOfMemory;
    }
    module.release();
    ref.release();
    return 0;
}

int KestovaLoadFromResNoHandle(int opcode, int version, const void* source) noexcept {
    return KestovaLoadFromRes(opcode, version, source, nullptr);
}

void KestovaUnload(int opcode, int version) noexcept {
    if (opcode == 10 || !zelRuntimeInitialised()) {
        return;
    }
    // Looks the record up directly because KestovaGetThreadRecord would create one just to find
    // nothing in it. A null record is handled by KestovaReleaseModule.
    auto* record = static_cast<ZelThreadRecord*>(zelmapFind(State().Threads, zelosGetCurrentThreadId(), nullptr));
    KestovaReleaseModule(nullptr, record, opcode, version);
}

void KestovaReleaseModule(ZelParamBlock* block, ZelThreadRecord* record, int opcode, int version) noexcept {
    if (record == nullptr) {
        return;
    }
    const uint64_t key = zelModuleKey(opcode, version);
    ZelLockGuard recordLock(&record->Lock);
    auto* found = static_cast<ZelModuleRef*>(zelmapFind(record->Registrations, key, nullptr));
    if (found == nullptr) {
        return;
    }
    // With Count 2 the first release leaves 1 and stops here; the second reaches 0 and gives up
    // the thread's hold on the instance.
    if (found->Count > 0 && --found->Count > 0) {
        return;
    }
    zelmapRemove(record->Registrations, key, found);
    recordLock.Unlock();
    const std::unique_ptr<ZelModuleRef> ref(found);
    ZelModule* module = ref->Module;

    // Claiming needs this lock too, so nobody can take the instance between the idle test and its
    // removal from the map.
    ZelLockGuard familyGuard(FamilyLock(zelFamily(opcode)));
    ZelLockGuard stateLock(&module->StateLock);
    if (module->ThreadReferences > 0) {
        --module->ThreadReferences;
    }
    if (module->ThreadReferences == 0 && module->ActiveCalls == 0 && module->Blocks == 0) {
        zelmapRemove(State().Modules, key, module);
        // Both guards must let go before DestroyModule, which deletes StateLock and frees the
        // module that holds it.
        stateLock.Unlock();
        familyGuard.Unlock();
        // A block that still names the instance must not reach it again: later requests get -1501.
        if (block != nullptr && block->Module == module) {
            block->Module = nullptr;
        }
        DestroyModule(module);
    }
}

void* zelLoadSsmMemory(const char* name, const void* data, uint64_t size) noexcept {
    // The loader takes an unsigned size: a larger container cannot be one of ours.
    if (data == nullptr || size > UINT_MAX) {
        return nullptr;
    }
    return peLoadLibrary(name, data, static_cast<unsigned>(size));
}

char* zelGetModuleName(void* module) noexcept {
    if (module == nullptr) {
        return nullptr;
    }
    // An exception leaving a noexcept function would end the process, so a failed buffer
    // allocation is noted and becomes null.
    try {
        std::vector<char> buffer;
        for (size_t size = kModuleNameStep; size <= UINT_MAX; size += kModuleNameStep) {
            buffer.resize(size);
            const unsigned length = peGetModuleFileName(module, buffer.data(), static_cast<unsigned>(size));
            // A name that fills the buffer may have been cut short, so it is read again with more
            // room. With 4097 bytes a length of 4095 is accepted, while 4096 leads to a second try
            // with 8194.
            if (length + 1 < size) {
                auto* copy = static_cast<char*>(zelosMalloc(length + 1));
                if (copy != nullptr) {
                    std::memcpy(copy, buffer.data(), length + 1);
                }
                return copy;
            }
        }
    } catch (const std::bad_alloc&) {
        zelNoteOutOfMemory();
    }
    return nullptr;
}

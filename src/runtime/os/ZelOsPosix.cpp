/*
 * Carries the runtime's operating-system layer on pthreads, unnamed POSIX semaphores, mmap and the
 * C library. zelosInit sets up the process-wide OsState, and from then on zelosGetCurrentThreadId
 * can hand out the ids by which the recursive locks know their holder. Module threads and
 * coroutines are pthreads: the first are recorded in the parameter block's ThreadMap until joined
 * or dropped, the second hand control back and forth through a pair of semaphores. Allocation
 * failures go into a per-thread count that does not depend on zelosInit. The functions that serve
 * only Windows answer with fixed results.
 */
#include "runtime/PeLoader.h"
#include "runtime/ZelMap.h"
#include "runtime/ZelParamBlock.h"
#include "runtime/ZelSupport.h"
#include "runtime/os/ZelOs.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <system_error>
#include <unistd.h>

// Under a sanitizer the leak checker is told of heap blocks that only a loaded image points to.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ZELOS_LEAK_CHECKER 1
#endif
#endif
#if !defined(ZELOS_LEAK_CHECKER) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__))
#define ZELOS_LEAK_CHECKER 1
#endif
#ifdef ZELOS_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

struct ZelSemaphore {
    sem_t Handle;
};

// Gate is taken once by the holder and kept for as long as the lock is held; Guard is taken only
// for moments, to read or change Recursion and Owner. Owner keeps its old value after the last
// leave, so it means something only while Recursion is above 0.
struct ZelCriticalSection {
    sem_t Gate;  // 1 when the lock is free
    sem_t Guard; // protects Recursion and Owner
    int Recursion = 0;
    uint32_t Owner = 0;       // runtime thread id of the holder
    std::atomic<int> Busy{0}; // set while held; finding it set on entry means the gate failed
};

// Both semaphores start at 0 and each side posts the other's before it waits on its own, so only
// one of the two threads runs at a time. Exit is read by the coroutine after each wake-up in
// zelosYieldCoroutine.
struct ZelCoroutineThread {
    ZelCoroutineBody Body = nullptr;
    void* Argument = nullptr;
    pthread_t Thread{};
    sem_t Resume; // wakes the coroutine
    sem_t Yield;  // wakes the dispatcher
    std::atomic<int> Exit{0};
};

namespace {

// The Linux build's fixed stamp, written into every block at request 1; modules only echo it.
constexpr uint32_t kRuntimeStamp = 0x4C58E014;

constexpr long kSpinSleepNs = 10'000'000;

// The process-wide state of the OS layer: thread ids, the kernel version, the spin-lock word. One per
// process by design; initialisation is serialised by Mutex, the id counter by IdSemaphore.
struct OsState {
    std::mutex Mutex;
    std::atomic<bool> Initialised{false};
    sem_t IdSemaphore{};
    pthread_key_t IdKey{};
    // The last id handed out, changed only under IdSemaphore. zelosTerm leaves it alone, so ids go
    // on from here after another zelosInit and none is given to two threads.
    uint64_t LastId = 0;
    int KernelMajor = 0;
    int KernelMinor = 0;
    std::atomic<int> SpinWord{0};
};

// The state is built on first use, which C++ makes safe against threads arriving together, so the
// spin lock works before zelosInit has run.
OsState& OsStateOfProcess() {
    static OsState state;
    return state;
}

// A signal handler can end sem_wait early with EINTR although nothing was posted. Going on then
// would let a thread past a lock it does not hold, so the wait starts again.
int WaitSem(sem_t* semaphore) {
    while (sem_wait(semaphore) != 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return 0;
}

// The destructor of the thread id slot. The slot's value is the id itself and not a pointer, so
// there is nothing to free when a thread ends.
void KeepThreadId(void*) {}

// Reads a decimal number; false when it does not fit an int.
bool ReadNumber(const char*& p, int& out) {
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Checked after each digit, so value stays far below the limit of long long however long
        // the digit string is.
        if (value > INT32_MAX) {
            return false;
        }
    }
    out = static_cast<int>(value);
    return true;
}

uint64_t ClockMilliseconds() {
    const clock_t ticks = std::clock();
    if (ticks < 0) {
        return 0;
    }
    const auto t = static_cast<uint64_t>(ticks);
    const auto perSecond = static_cast<uint64_t>(CLOCKS_PER_SEC);
    // Whole seconds and the rest are converted apart, so that a large tick count is never
    // multiplied by 1000. With 1,000,000 ticks a second, 2,345,678 ticks give 2 * 1000 + 345 =
    // 2345.
    return t / perSecond * 1000 + t % perSecond * 1000 / perSecond;
}

// A module thread: the handle the module receives is the record's address. The state the thread itself
// touches is shared, so that a record dropped while its thread still runs leaves the thread a live copy.
struct ModuleThreadShared {
    ZelThreadStart Start;
    std::atomic<bool> Running{true};
};

// Owned by the module through its handle and listed in the ThreadMap under its own address.
// zelosJoinThread and zelosCheckModuleThreads delete it; the thread itself never touches it, only
// what Shared points to.
struct ModuleThread {
    pthread_t Thread{};
    std::shared_ptr<ModuleThreadShared> Shared;
};

uint64_t ThreadKey(const ModuleThread* record) {
    return reinterpret_cast<uintptr_t>(record);
}

void* ModuleThreadMain(void* argument) {
    // The thread owns this heap copy of the shared pointer and deletes it on return, which gives
    // up its share of the state.
    const std::unique_ptr<std::shared_ptr<ModuleThreadShared>> shared(
        static_cast<std::shared_ptr<ModuleThreadShared>*>(argument));
    void* result = zelThreadStartWin64(&(*shared)->Start);
    (*shared)->Running.store(false, std::memory_order_release);
    return result;
}

// The body starts at once, without waiting on Resume; it is zelosCreateCoroutine that waits, on
// Yield, until the body first yields or ends.
void* CoroutineMain(void* argument) {
    auto* coroutine = static_cast<ZelCoroutineThread*>(argument);
    zelosTraceOutput("coroutine thread created");
    coroutine->Body(coroutine->Argument);
    zelosTraceOutput("coroutine thread exited");
    // One post for the dispatcher waiting now, one for a final resume that comes after the body ended.
    sem_post(&coroutine->Yield);
    sem_post(&coroutine->Yield);
    return nullptr;
}

bool KernelNewerThan23() {
    const OsState& state = OsStateOfProcess();
    // 2.3 gives false, 2.4 and 3.0 give true. A release that could not be read is kept as 0.0 and
    // so counts as old, which lets coroutines be made even under NoCoroutine.
    return state.KernelMajor > 2 || (state.KernelMajor == 2 && state.KernelMinor > 3);
}

} // namespace

int zelosInit() noexcept {
    OsState& state = OsStateOfProcess();
    // Locking the mutex can throw std::system_error, which must not leave a noexcept function
    // because the process would then be terminated; here it becomes a plain failure.
    try {
        const std::lock_guard lock(state.Mutex);
        if (state.Initialised.load(std::memory_order_acquire)) {
            return 1;
        }
        if (sem_init(&state.IdSemaphore, 0, 1) != 0) {
            zelosTraceOutput("zelosInit:unexpected error:sem_init");
            return 0;
        }
        if (pthread_key_create(&state.IdKey, KeepThreadId) != 0) {
            // A failed start gives back what it had already made, so that a later call can begin
            // afresh.
            sem_destroy(&state.IdSemaphore);
            zelosTraceOutput("zelosInit:unexpected error:pthread_key_create");
            return 0;
        }
        utsname name{};
        if (uname(&name) == 0) {
            zelosParseKernelVersion(name.release, &state.KernelMajor, &state.KernelMinor);
        } else {
            state.KernelMajor = 0;
            state.KernelMinor = 0;
        }
        // Set last and with release order: a thread that sees the flag in zelosGetCurrentThreadId
        // also sees the finished key and semaphore.
        state.Initialised.store(true, std::memory_order_release);
        return 1;
    } catch (const std::system_error&) {
        return 0;
    }
}

void zelosTerm() noexcept {
    OsState& state = OsStateOfProcess();
    try {
        const std::lock_guard lock(state.Mutex);
        if (!state.Initialised.load(std::memory_order_acquire)) {
            return;
        }
        // Cleared before the key and semaphore go, so that later callers get id 0 instead of using
        // them. Threads that are still inside zelosGetCurrentThreadId are not waited for; the
        // caller must have them out by now.
        state.Initialised.store(false, std::memory_order_release);
        pthread_key_delete(state.IdKey);
        sem_destroy(&state.IdSemaphore);
    } catch (const std::system_error&) {
    }
}

void zelosFatalError(int) noexcept {
    std::abort();
}

void zelosPrintError(const char* text) noexcept {
    if (text != nullptr) {
        std::fputs(text, stderr);
        std::fputc('\n', stderr);
    }
}

uint32_t zelosRuntimeStamp() noexcept {
    return kRuntimeStamp;
}

// The minor number must be followed by the end or another dot. "5.15.0-91-generic" stops at the
// second dot and gives 5.15, while "4.19-rc1" stops at the dash and gives 0.0. Major and minor are
// set or zeroed together, and either pointer may be null.
void zelosParseKernelVersion(const char* release, int* major, int* minor) noexcept {
    int first = 0;
    int second = 0;
    const char* p = release != nullptr ? release : "";
    bool ok = ReadNumber(p, first);
    if (ok && *p == '.') {
        ++p;
        ok = ReadNumber(p, second) && (*p == '\0' || *p == '.');
    } else {
        ok = false;
    }
    if (major != nullptr) {
        *major = ok ? first : 0;
    }
    if (minor != nullptr) {
        *minor = ok ? second : 0;
    }
}

namespace {

// The key of every thread's failure count. Made once for the process and never deleted: zelosTerm, which undoes a
// failed runtime start, must not take the count of that start's failures with it. Without a key nothing is counted.
struct OutOfMemoryKey {
    pthread_key_t Key{};
    bool Made = false;
    // No destructor is given, since the slot holds a count and not a pointer.
    OutOfMemoryKey() noexcept { Made = pthread_key_create(&Key, nullptr) == 0; }
};

const OutOfMemoryKey& OutOfMemoryKeyOfProcess() noexcept {
    static const OutOfMemoryKey key;
    return key;
}

} // namespace

uint64_t zelosOutOfMemoryCount() noexcept {
    const OutOfMemoryKey& key = OutOfMemoryKeyOfProcess();
    // A thread that has noted no failure has a null slot, which reads as 0.
    return key.Made ? reinterpret_cast<uintptr_t>(pthread_getspecific(key.Key)) : 0;
}

void zelosNoteOutOfMemory() noexcept {
    const OutOfMemoryKey& key = OutOfMemoryKeyOfProcess();
    if (key.Made) {
        // The count is the slot's value itself, so that noting a failure needs no memory.
        const uintptr_t count = reinterpret_cast<uintptr_t>(pthread_getspecific(key.Key));
        pthread_setspecific(key.Key, reinterpret_cast<void*>(count + 1));
    }
}

namespace {

// Counts a failed allocation of something: the engine reports the request as out of memory.
void* Noted(void* memory, bool wanted) noexcept {
    // A request for 0 bytes may rightly be answered with null, so the callers pass wanted as false
    // for it and no failure is counted.
    if (memory == nullptr && wanted) {
        zelNoteOutOfMemory();
    }
    return memory;
}

} // namespace

void* zelosMalloc(size_t size) noexcept {
    return Noted(std::malloc(size), size != 0);
}

void zelosFree(void* memory) noexcept {
    std::free(memory);
}

void* zelosCalloc(size_t count, size_t size) noexcept {
    return Noted(std::calloc(count, size), count != 0 && size != 0);
}

void* zelosRealloc(void* memory, size_t size) noexcept {
    if (memory == nullptr) {
        return Noted(std::malloc(size), size != 0);
    }
    if (size == 0) {
        std::free(memory);
        return nullptr;
    }
    // When this fails the old block is untouched and still belongs to the caller, who must not
    // overwrite the only pointer to it with the null.
    return Noted(std::realloc(memory, size), true);
}

void* zelosExecuteMalloc(size_t size) noexcept {
    const long systemPage = sysconf(_SC_PAGESIZE);
    // Also covers sysconf failing with -1: the page is then taken as 4096.
    const size_t page = systemPage > 4096 ? static_cast<size_t>(systemPage) : 4096;
    // The loader passes sizes taken from module headers: refuse one whose mapping length would wrap.
    if (size > SIZE_MAX - page - 15) {
        return nullptr;
    }
    // One page in front for the record, then the requested bytes. With 4096-byte pages a request
    // of 100 gives 4096 + 100 + 15 = 4211, for which the system maps two pages; the caller's
    // memory begins at the second.
    size_t length = page + size + 15;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        // Only a real shortage of memory is counted; a refusal for another reason, such as a
        // policy against executable pages, is just traced.
        if (errno == ENOMEM) {
            zelNoteOutOfMemory();
        }
        zelosTraceOutput("zelosExecuteMalloc:unexpected error:mmap failed");
        return nullptr;
    }
    // The first page boundary past the 16 bytes that record the mapping for zelosExecuteFree.
    auto* result = static_cast<unsigned char*>(start) + page;
    // The start lies in the 8 bytes before the result and the length in the 8 before those.
    // zelosExecuteFree reads the same places, so the two functions must change together.
    std::memcpy(result - 8, &start, sizeof start);
    std::memcpy(result - 16, &length, sizeof length);
    return result;
}

// Takes only the exact pointer that zelosExecuteMalloc returned, because the record is found by
// its distance from it. The record is copied out first, as it lies inside the mapping that munmap
// removes.
void zelosExecuteFree(void* memory) noexcept {
    if (memory == nullptr) {
        return;
    }
    auto* base = static_cast<unsigned char*>(memory);
    void* start = nullptr;
    size_t length = 0;
    std::memcpy(&start, base - 8, sizeof start);
    std::memcpy(&length, base - 16, sizeof length);
    munmap(start, length);
}

void zelosHeldByImage(const void* block) noexcept {
#ifdef ZELOS_LEAK_CHECKER
    if (block != nullptr) {
        __lsan_ignore_object(block);
    }
#else
    static_cast<void>(block);
#endif
}

void* zelosHeapAlloc(void*, uint32_t flags, size_t size) noexcept {
    return (flags & 8) != 0 ? zelosCalloc(1, size) : zelosMalloc(size);
}

int zelosHeapFree(void*, uint32_t, void* memory) noexcept {
    zelosFree(memory);
    return 1;
}

void* zelosHeapReAlloc(void*, uint32_t, void* memory, size_t size) noexcept {
    return zelosRealloc(memory, size);
}

void* zelosGetProcessHeap() noexcept {
    return nullptr;
}

void* zelosCreateThread(ZelWin64ThreadRoutine start, void* argument, ZelParamBlock* block) noexcept {
    if (start == nullptr || block == nullptr) {
        return nullptr;
    }
    try {
        // The map is made with the block's first thread, so a block that starts none has none to
        // destroy.
        zelmap* map = block->ThreadMap;
        if (map == nullptr) {
            map = zelmapCreate(8);
            if (map == nullptr) {
                return nullptr;
            }
            block->ThreadMap = map;
        }
        auto record = std::make_unique<ModuleThread>();
        record->Shared = std::make_shared<ModuleThreadShared>();
        record->Shared->Start = ZelThreadStart{start, argument};
        // The new thread gets its own share on the heap, because this function may return, and the
        // record may be deleted, before the thread has begun to run.
        auto threadShare = std::make_unique<std::shared_ptr<ModuleThreadShared>>(record->Shared);
        if (pthread_create(&record->Thread, nullptr, ModuleThreadMain, threadShare.get()) != 0) {
            return nullptr;
        }
        // Given up only once the thread exists, as ModuleThreadMain now deletes it. Had
        // pthread_create failed, it would still be freed here.
        threadShare.release();
        // A thread that cannot be recorded is running all the same, so its handle is still
        // returned and can be joined; zelosCheckModuleThreads will not know of it.
        if (zelmapInsert(map, ThreadKey(record.get()), record.get()) == 0) {
            zelosTraceOutput("internal error: Unable to add new thread to zelmap.");
        }
        return record.release();
    } catch (const std::bad_alloc&) {
        zelNoteOutOfMemory();
        return nullptr;
    }
}

int zelosJoinThread(void* thread, ZelParamBlock* block) noexcept {
    if (thread == nullptr) {
        return 1;
    }
    // Takes the record over, so after a successful join the handle is dead and must not be used
    // again.
    std::unique_ptr<ModuleThread> record(static_cast<ModuleThread*>(thread));
    if (pthread_join(record->Thread, nullptr) != 0) {
        record.release(); // still the module's handle
        return 1;
    }
    if (block != nullptr && block->ThreadMap != nullptr) {
        // The entry must go along with the record, or zelosCheckModuleThreads would later find a
        // deleted record in the map and delete it a second time.
        zelmapRemove(block->ThreadMap, ThreadKey(record.get()), record.get());
    }
    return 0;
}

int zelosCheckModuleThreads(ZelParamBlock* block) noexcept {
    if (block == nullptr || block->ThreadMap == nullptr) {
        return 0;
    }
    zelmap* map = block->ThreadMap;
    int alive = 0;
    uint64_t key = 0;
    int position = -1;
    for (void* value = zelmapFirst(map, &key, &position); value != nullptr; value = zelmapNext(map, &key, &position)) {
        // Each record is freed at the end of its turn, so handles the module still keeps are dead
        // after this function.
        const std::unique_ptr<ModuleThread> record(static_cast<ModuleThread*>(value));
        zelmapRemove(map, key, value);
        // Every dropped thread gives back its resources: a running one when it ends, an ended one now.
        if (record->Shared->Running.load(std::memory_order_acquire)) {
            alive = 1;
            pthread_detach(record->Thread);
        } else {
            // Running was cleared as the thread's last step but one, so this join waits briefly at
            // most.
            pthread_join(record->Thread, nullptr);
        }
    }
    zelmapDestroy(map);
    // With the pointer cleared, the next zelosCreateThread makes a new map and a repeated call
    // here returns 0.
    block->ThreadMap = nullptr;
    return alive;
}

ZelSemaphore* zelosCreateSemaphore() noexcept {
    std::unique_ptr<ZelSemaphore> semaphore(zelNewNothrow<ZelSemaphore>());
    if (!semaphore || sem_init(&semaphore->Handle, 0, 1) != 0) {
        return nullptr;
    }
    return semaphore.release();
}

int zelosDestroySemaphore(ZelSemaphore* semaphore) noexcept {
    // The memory is freed only when the system has given up the semaphore; on failure the caller
    // still owns it.
    if (semaphore == nullptr || sem_destroy(&semaphore->Handle) != 0) {
        return 1;
    }
    delete semaphore;
    return 0;
}

int zelosWaitSemaphore(ZelSemaphore* semaphore) noexcept {
    return semaphore == nullptr ? -1 : WaitSem(&semaphore->Handle);
}

int zelosPostSemaphore(ZelSemaphore* semaphore) noexcept {
    return semaphore != nullptr && sem_post(&semaphore->Handle) == 0 ? 0 : 2;
}

int zelosInitCriticalSection(ZelCriticalSection** lock) noexcept {
    if (lock == nullptr) {
        return 0;
    }
    std::unique_ptr<ZelCriticalSection> section(zelNewNothrow<ZelCriticalSection>());
    if (!section || sem_init(&section->Gate, 0, 1) != 0) {
        return 0;
    }
    if (sem_init(&section->Guard, 0, 1) != 0) {
        // Gate exists by now but the section's memory is about to be freed, so it has to be
        // destroyed by hand.
        sem_destroy(&section->Gate);
        return 0;
    }
    *lock = section.release();
    return 1;
}

// The lock must be free and no thread may be waiting for it, since both semaphores and their
// memory go. Clearing the caller's pointer makes later enter and leave calls do nothing.
void zelosDeleteCriticalSection(ZelCriticalSection** lock) noexcept {
    if (lock == nullptr || *lock == nullptr) {
        return;
    }
    const std::unique_ptr<ZelCriticalSection> section(*lock);
    *lock = nullptr;
    sem_destroy(&section->Gate);
    sem_destroy(&section->Guard);
}

int zelosEnterCriticalSection(ZelCriticalSection** lock) noexcept {
    if (lock == nullptr || *lock == nullptr) {
        return 0;
    }
    ZelCriticalSection* section = *lock;
    const auto me = static_cast<uint32_t>(zelosGetCurrentThreadId());
    if (me == 0 || WaitSem(&section->Guard) != 0) {
        return 0; // without a thread id there is no owner to record
    }
    // Only the holder can find its own id here with Recursion above 0, so it passes without
    // touching Gate, on which it would otherwise wait for itself.
    if (section->Recursion > 0 && section->Owner == me) {
        ++section->Recursion;
        sem_post(&section->Guard);
        return 1;
    }
    // Guard must be free before the wait on Gate. The holder needs it in zelosLeaveCriticalSection
    // to open Gate, so keeping it here would block both threads for good.
    sem_post(&section->Guard);
    if (WaitSem(&section->Gate) != 0) {
        return 0;
    }
    if (section->Busy.exchange(1, std::memory_order_acq_rel) != 0) {
        zelosTraceOutput("zelosEnterCriticalSection is broken");
    }
    if (WaitSem(&section->Guard) != 0) {
        // Without Guard the owner cannot be recorded, so the lock is given back and the caller
        // told that it does not hold it.
        section->Busy.store(0, std::memory_order_release);
        sem_post(&section->Gate);
        return 0;
    }
    section->Owner = me;
    ++section->Recursion;
    sem_post(&section->Guard);
    return 1;
}

void zelosLeaveCriticalSection(ZelCriticalSection** lock) noexcept {
    if (lock == nullptr || *lock == nullptr) {
        return;
    }
    ZelCriticalSection* section = *lock;
    const auto me = static_cast<uint32_t>(zelosGetCurrentThreadId());
    if (WaitSem(&section->Guard) != 0) {
        return;
    }
    // The tests run in order, so a thread that is not the holder changes nothing. After two enters
    // Recursion is 2; the first leave makes it 1 and keeps Gate shut, the second makes it 0 and
    // opens Gate for one waiter.
    if (section->Recursion > 0 && section->Owner == me && --section->Recursion == 0) {
        section->Busy.exchange(0, std::memory_order_acq_rel);
        sem_post(&section->Gate);
    }
    sem_post(&section->Guard);
}

// Not recursive: a thread that takes it twice sleeps here without end. The acquire exchange pairs
// with the release in zelosSpinUnlock, so the next holder sees what the last one wrote.
int zelosSpinLock() noexcept {
    std::atomic<int>& word = OsStateOfProcess().SpinWord;
    while (word.exchange(1, std::memory_order_acquire) != 0) {
        const timespec pause{0, kSpinSleepNs};
        nanosleep(&pause, nullptr);
    }
    return 1;
}

void zelosSpinUnlock() noexcept {
    OsStateOfProcess().SpinWord.exchange(0, std::memory_order_release);
}

uint64_t zelosGetCurrentThreadId() noexcept {
    OsState& state = OsStateOfProcess();
    if (!state.Initialised.load(std::memory_order_acquire)) {
        return 0;
    }
    // The id is kept as the slot's value, so after a thread's first call no semaphore is needed.
    if (const void* known = pthread_getspecific(state.IdKey); known != nullptr) {
        return reinterpret_cast<uintptr_t>(known);
    }
    while (sem_wait(&state.IdSemaphore) != 0) {
        if (errno != EINTR) {
            zelosTraceOutput("zelosGetCurrentThreadId:unexpected error:sem_wait");
        }
    }
    // 0 is skipped because it stands for having no id, and a null slot would look like a thread
    // not yet numbered.
    if (++state.LastId == 0) {
        ++state.LastId;
    }
    const uint64_t id = state.LastId;
    sem_post(&state.IdSemaphore);
    pthread_setspecific(state.IdKey, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    return id;
}

uint32_t zelosClockMs() noexcept {
    return static_cast<uint32_t>(ClockMilliseconds());
}

void zelosGetLocalTime(uint16_t out[8]) noexcept {
    const time_t now = std::time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        std::memset(out, 0, 8 * sizeof out[0]);
        return;
    }
    // The C library counts years from 1900 and months from 0: a tm_year of 124 and a tm_mon of 0
    // become 2024 and 1.
    out[0] = static_cast<uint16_t>(local.tm_year + 1900);
    out[1] = static_cast<uint16_t>(local.tm_mon + 1);
    out[2] = static_cast<uint16_t>(local.tm_wday);
    out[3] = static_cast<uint16_t>(local.tm_mday);
    out[4] = static_cast<uint16_t>(local.tm_hour);
    out[5] = static_cast<uint16_t>(local.tm_min);
    out[6] = static_cast<uint16_t>(local.tm_sec);
    out[7] = static_cast<uint16_t>(ClockMilliseconds() % 1000);
}

void zelosCreateCoroutine(ZelCoroutineBody body, void* argument, ZelCoroutineThread** out,
                          ZelParamBlock* block) noexcept {
    if (out == nullptr) {
        return;
    }
    *out = nullptr;
    const uint32_t flags = block != nullptr ? block->Flags : 0;
    if (body == nullptr || (KernelNewerThan23() && (flags & ZelParamBlock::NoCoroutine) != 0 &&
                            (flags & ZelParamBlock::CoroutineMode) == 0)) {
        return;
    }
    std::unique_ptr<ZelCoroutineThread> coroutine(zelNewNothrow<ZelCoroutineThread>());
    // Both semaphores begin at 0, so that each wait lasts until the other side has really posted.
    if (!coroutine || sem_init(&coroutine->Resume, 0, 0) != 0) {
        return;
    }
    if (sem_init(&coroutine->Yield, 0, 0) != 0) {
        sem_destroy(&coroutine->Resume);
        return;
    }
    coroutine->Body = body;
    coroutine->Argument = argument;
    // The body's first yield already goes through the record it finds in out.
    *out = coroutine.get();
    if (pthread_create(&coroutine->Thread, nullptr, CoroutineMain, coroutine.get()) != 0) {
        *out = nullptr;
        // No thread was started, so there is nothing to join; zelosDeleteCoroutine must not be
        // used here.
        sem_destroy(&coroutine->Resume);
        sem_destroy(&coroutine->Yield);
        return;
    }
    if (WaitSem(&coroutine->Yield) != 0) {
        *out = nullptr;
        zelosDeleteCoroutine(coroutine.release());
        return;
    }
    // From here the pointer in out is the only owner, and zelosDeleteCoroutine frees it.
    coroutine.release();
}

void zelosResumeCoroutine(ZelCoroutineThread* coroutine) noexcept {
    if (coroutine == nullptr) {
        return;
    }
    // The post must come before the wait, or both threads would sleep. Once the body has ended,
    // the spare post from CoroutineMain lets one more resume return, not several.
    sem_post(&coroutine->Resume);
    WaitSem(&coroutine->Yield);
}

int zelosYieldCoroutine(ZelCoroutineThread* coroutine) noexcept {
    if (coroutine == nullptr) {
        return 1;
    }
    sem_post(&coroutine->Yield);
    WaitSem(&coroutine->Resume);
    // On 0 the body has to return without yielding again: zelosDeleteCoroutine posts Resume just
    // once and then waits for the thread to end.
    return coroutine->Exit.load(std::memory_order_acquire) == 0 ? 1 : 0;
}

void zelosDeleteCoroutine(ZelCoroutineThread* coroutine) noexcept {
    if (coroutine == nullptr) {
        return;
    }
    const std::unique_ptr<ZelCoroutineThread> owned(coroutine);
    // Exit is set before the wake-up, so the coroutine sees it as soon as its yield returns.
    coroutine->Exit.store(1, std::memory_order_release);
    sem_post(&coroutine->Resume);
    // The thread posts Yield twice on its way out, so the semaphores and the record may go only
    // after it has ended.
    pthread_join(coroutine->Thread, nullptr);
    sem_destroy(&coroutine->Resume);
    sem_destroy(&coroutine->Yield);
}

int zelosCheckCoroutineSwitch(ZelCoroutineThread*) noexcept {
    // Each coroutine has a thread of its own and is resumed through a semaphore, so it does not
    // matter which thread asks.
    return 0;
}

void zelosDetachThreadFiber() noexcept {}

int zelosCallModule(ZelWin64ModuleEntry entry, ZelParamBlock* block, int request, uint32_t* fault) noexcept {
    *fault = 0;
    return zelCallWin64(entry, block, request);
}

void zelosRaise(uint32_t) noexcept {
    std::abort();
}

int zelosAddFunctionTable(void*, uint32_t, uint64_t) noexcept {
    return 1;
}

int zelosDeleteFunctionTable(void*) noexcept {
    return 1;
}

bool zelosLoadsThroughFile(const char*) noexcept {
    return false;
}

unsigned zelosRebuildFileImage(const void*, size_t, void** module, char** fileName) noexcept {
    *module = nullptr;
    *fileName = nullptr;
    // zelosLoadsThroughFile lists no module here, so a call is answered as a failure, with both
    // outputs cleared.
    return kPeErrorTempFile;
}

int zelosMakeWritable(void*, size_t, uint32_t* previous) noexcept {
    *previous = 0;
    // Reports success without changing anything; memory from zelosExecuteMalloc is writable from
    // the start.
    return 1;
}

int zelosRestoreProtection(void*, size_t, uint32_t) noexcept {
    return 1;
}

void zelosReleaseFileImage(void*, char*) noexcept {}

void* zelosLoadFromResource(void*, const char*) noexcept {
    return nullptr;
}

namespace {

// A ZelFile pointer is the C library's FILE pointer under another type, cast there in zelosFopen
// and back here. The wrappers add no checks, so a null from a failed open must not be passed on to
// them.
FILE* Stream(ZelFile* file) {
    return reinterpret_cast<FILE*>(file);
}

} // namespace

ZelFile* zelosFopen(const char* name, const char* mode) noexcept {
    return reinterpret_cast<ZelFile*>(std::fopen(name, mode));
}

int zelosFclose(ZelFile* file) noexcept {
    return std::fclose(Stream(file));
}

size_t zelosFwrite(const void* data, size_t size, size_t count, ZelFile* file) noexcept {
    return std::fwrite(data, size, count, Stream(file));
}

size_t zelosFread(void* data, size_t size, size_t count, ZelFile* file) noexcept {
    return std::fread(data, size, count, Stream(file));
}

int zelosFseek(ZelFile* file, long offset, int origin) noexcept {
    return std::fseek(Stream(file), offset, origin);
}

long zelosFtell(ZelFile* file) noexcept {
    return std::ftell(Stream(file));
}

int zelosFflush(ZelFile* file) noexcept {
    return std::fflush(Stream(file));
}

int zelosRemove(const char* name) noexcept {
    return std::remove(name);
}

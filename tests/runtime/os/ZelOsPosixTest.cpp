/*
 * Calls the zelos functions directly and judges them by return values, memory contents and the
 * messages the trace recorder holds. The fixture initialises the layer and empties the recorder
 * before its tests, so a message count covers one test alone. Lock tests share one contention loop
 * that looks for two threads inside at once. Coroutine tests pass control back and forth between
 * the test thread, which resumes, and a body, which yields. Module thread tests hang their threads
 * on a parameter block's map and watch that map shrink as threads are joined or dropped.
 */
#include "runtime/TraceRecorder.h"
#include "runtime/ZelMap.h"
#include "runtime/ZelParamBlock.h"
#include "runtime/os/ZelOs.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <memory>
#include <set>
#include <string>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::TraceRecorder;

// The recorder is cleared after initialisation, so messages traced by zelosInit don't add to the
// counts that tests compare with exact numbers.
class ZelOs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zelosInit(), 1);
        TraceRecorder::Clear();
    }
};

TEST(ZelOsKernelVersion, ParsesTheRelease) {
    struct Row {
        const char* release;
        int major;
        int minor;
    };
    // A release needs a major number, a dot and a minor part. An empty minor counts as 0, so "3."
    // gives 3 and 0, while a minor followed by a dash, as in "4.19-rc1", or a number too large for
    // int turns both results into 0.
    const Row rows[] = {
        {"5.15.0-91-generic", 5, 15},
        {"6.1.0", 6, 1},
        {"2.4", 2, 4},
        {"3.", 3, 0},
        {"4.19-rc1", 0, 0},
        {"6", 0, 0},
        {"", 0, 0},
        {"x.1", 0, 0},
        {"99999999999.1", 0, 0},
        {"5.99999999999", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.release);
        // Starting at -1 tells a parser that wrote 0 from one that left its outputs alone.
        int major = -1;
        int minor = -1;
        zelosParseKernelVersion(row.release, &major, &minor);
        EXPECT_EQ(major, row.major);
        EXPECT_EQ(minor, row.minor);
    }
}

TEST_F(ZelOs, ThreadIdIsStableAndDistinct) {
    constexpr int kThreads = 8;
    std::vector<uint64_t> ids(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> unstable{0};
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing i. Each thread writes
        // only its own element, so the vector needs no lock, and the main thread reads it after
        // the joins.
        threads.emplace_back([&ids, &unstable, i] {
            ids[static_cast<size_t>(i)] = zelosGetCurrentThreadId();
            for (int k = 0; k < 100; ++k) {
                if (zelosGetCurrentThreadId() != ids[static_cast<size_t>(i)]) {
                    ++unstable;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const uint64_t mine = zelosGetCurrentThreadId();
    EXPECT_EQ(zelosGetCurrentThreadId(), mine);
    EXPECT_EQ(unstable.load(), 0);
    std::set<uint64_t> distinct(ids.begin(), ids.end());
    distinct.insert(mine);
    // Eight workers and the calling thread must give nine different ids, and 0 must not be among
    // them.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads + 1));
    EXPECT_EQ(distinct.count(0), 0u);
}

// The counter is a plain long on purpose: only the lock under test protects it, so lost increments
// show up as a total below threadCount * rounds.
struct ExclusionResult {
    long counter = 0;
    int overlaps = 0;
    int failures = 0;
};

// Threads that increment a plain counter between enter and leave; overlaps counts entries that found
// another thread inside.
ExclusionResult RunExclusive(int threadCount, int rounds, const std::function<bool()>& enter,
                             const std::function<void()>& leave) {
    ExclusionResult result;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < rounds; ++k) {
                // A failed enter is counted but the round still runs to its end, so the counter
                // total stays comparable and the failure is reported separately.
                if (!enter()) {
                    ++failures;
                }
                // fetch_add returns the value before the addition, so anything but 0 means another
                // thread is between enter and leave.
                if (inside.fetch_add(1) != 0) {
                    ++overlaps;
                }
                ++result.counter;
                // The count must drop before leave. In the other order the next owner could enter
                // while this thread still counts as inside, and a correct lock would show
                // overlaps.
                inside.fetch_sub(1);
                leave();
            }
        });
    }
    // The lambdas hold references to locals of this function, so every thread has to end before it
    // returns.
    for (auto& t : threads) {
        t.join();
    }
    result.overlaps = overlaps.load();
    result.failures = failures.load();
    return result;
}

// Each round enters twice and leaves twice, which a lock that isn't reentrant can't get through.
// Eight threads at 100,000 rounds must bring the counter to 800,000.
TEST_F(ZelOs, RecursiveLockIsReentrantAndExclusive) {
    ZelCriticalSection* lock = nullptr;
    ASSERT_EQ(zelosInitCriticalSection(&lock), 1);
    const ExclusionResult result = RunExclusive(
        8, 100000, [&lock] { return zelosEnterCriticalSection(&lock) == 1 && zelosEnterCriticalSection(&lock) == 1; },
        [&lock] {
            zelosLeaveCriticalSection(&lock);
            zelosLeaveCriticalSection(&lock);
        });
    EXPECT_EQ(result.counter, 8L * 100000);
    EXPECT_EQ(result.overlaps, 0);
    EXPECT_EQ(result.failures, 0);
    EXPECT_EQ(TraceRecorder::Count("zelosEnterCriticalSection is broken"), 0u);
    zelosDeleteCriticalSection(&lock);
    // Deleting through the address also clears the caller's pointer.
    EXPECT_EQ(lock, nullptr);
}

// Both a null lock and a null address of one are refused with 0. Leave and delete return nothing,
// so for them the test only requires that the call comes back.
TEST_F(ZelOs, NullLockCannotBeEntered) {
    ZelCriticalSection* none = nullptr;
    EXPECT_EQ(zelosEnterCriticalSection(&none), 0);
    EXPECT_EQ(zelosEnterCriticalSection(nullptr), 0);
    zelosLeaveCriticalSection(&none);
    zelosLeaveCriticalSection(nullptr);
    zelosDeleteCriticalSection(&none);
}

// The spin lock takes no object, so all four threads compete for the same one; 4 times 25 rounds
// give 100.
TEST_F(ZelOs, SpinLockIsExclusive) {
    const ExclusionResult result = RunExclusive(
        4, 25, [] { return zelosSpinLock() == 1; }, [] { zelosSpinUnlock(); });
    EXPECT_EQ(result.counter, 4L * 25);
    EXPECT_EQ(result.overlaps, 0);
    EXPECT_EQ(result.failures, 0);
}

TEST_F(ZelOs, Semaphores) {
    ZelSemaphore* semaphore = zelosCreateSemaphore();
    ASSERT_NE(semaphore, nullptr);
    // The initial value of 1 lets this wait return without a post. The post that follows is what
    // lets the second wait through; without it the test would block.
    EXPECT_EQ(zelosWaitSemaphore(semaphore), 0) << "created with the value 1";
    EXPECT_EQ(zelosPostSemaphore(semaphore), 0);
    EXPECT_EQ(zelosWaitSemaphore(semaphore), 0);
    EXPECT_EQ(zelosDestroySemaphore(semaphore), 0);

    // Null handles are reported with a different value by each function: 1 for destroy, -1 for
    // wait and 2 for post.
    EXPECT_EQ(zelosDestroySemaphore(nullptr), 1);
    EXPECT_EQ(zelosWaitSemaphore(nullptr), -1);
    EXPECT_EQ(zelosPostSemaphore(nullptr), 2);
}

TEST_F(ZelOs, Memory) {
    void* grown = zelosRealloc(nullptr, 32);
    ASSERT_NE(grown, nullptr);
    std::memset(grown, 1, 32);
    // Resizing to 0 returns null, so grown must not be used or freed after this line.
    EXPECT_EQ(zelosRealloc(grown, 0), nullptr);

    auto* zeroed = static_cast<unsigned char*>(zelosHeapAlloc(zelosGetProcessHeap(), 8, 100));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_TRUE(std::all_of(zeroed, zeroed + 100, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(zelosHeapFree(nullptr, 0, zeroed), 1);
    zelosFree(nullptr);

    auto* counted = static_cast<unsigned char*>(zelosCalloc(10, 10));
    ASSERT_NE(counted, nullptr);
    EXPECT_TRUE(std::all_of(counted, counted + 100, [](unsigned char b) { return b == 0; }));
    zelosFree(counted);
}

// The copied bytes are x86 code whose immediate 0x2a is the 42 expected back. The block must
// therefore be writable for the copy and executable for the call, and it must start on a page
// boundary.
TEST_F(ZelOs, ExecutableMemoryRunsCopiedCode) {
    const unsigned char code[] = {0xb8, 0x2a, 0x00, 0x00, 0x00, 0xc3}; // mov eax, 42; ret
    void* memory = zelosExecuteMalloc(sizeof code);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
    std::memcpy(memory, code, sizeof code);
    const auto function = reinterpret_cast<int (*)()>(memory);
    EXPECT_EQ(function(), 42);
    zelosExecuteFree(memory);
    zelosExecuteFree(nullptr);
}

// Sizes from module headers whose mapping length would wrap are refused, not mapped short.
TEST_F(ZelOs, ExecutableMemoryRefusesWrappingSizes) {
    const size_t page = std::max<size_t>(static_cast<size_t>(sysconf(_SC_PAGESIZE)), 4096);
    // Adding 1, 16 and page + 15 to these sizes in turn gives exactly 0 in size_t arithmetic, so a
    // length computed with such an addition would come out tiny.
    const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 15, SIZE_MAX - page - 14};
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        EXPECT_EQ(zelosExecuteMalloc(size), nullptr);
    }
}

TEST_F(ZelOs, ClockCountsProcessorMilliseconds) {
    // The value is taken between two std::clock readings and must lie between them. Both bounds
    // use the same integer division, so truncation to whole milliseconds can't push a right value
    // outside.
    const clock_t before = std::clock();
    const uint32_t ms = zelosClockMs();
    const clock_t after = std::clock();
    EXPECT_GE(ms, static_cast<uint32_t>(before * 1000 / CLOCKS_PER_SEC));
    EXPECT_LE(ms, static_cast<uint32_t>(after * 1000 / CLOCKS_PER_SEC));
}

TEST_F(ZelOs, LocalTimeFieldsAreInRange) {
    // The eight fields are year, month, weekday from 0, day, hour, minute, second and millisecond.
    // They are unsigned, so those that may be 0 need only an upper bound; 60 seconds leaves room
    // for a leap second.
    uint16_t t[8] = {};
    zelosGetLocalTime(t);
    EXPECT_GE(t[0], 2024);
    EXPECT_GE(t[1], 1);
    EXPECT_LE(t[1], 12);
    EXPECT_LE(t[2], 6);
    EXPECT_GE(t[3], 1);
    EXPECT_LE(t[3], 31);
    EXPECT_LE(t[4], 23);
    EXPECT_LE(t[5], 59);
    EXPECT_LE(t[6], 60);
    EXPECT_LT(t[7], 1000);
}

TEST_F(ZelOs, FileWrappers) {
    const std::string path = ::testing::TempDir() + "zelos_file_wrappers.bin";
    ZelFile* file = zelosFopen(path.c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(zelosFwrite("kestova", 1, 7, file), 7u);
    EXPECT_EQ(zelosFflush(file), 0);
    EXPECT_EQ(zelosFtell(file), 7);
    // C requires a reposition between writing and reading the same stream. From offset 2 of the
    // seven bytes, five remain, and the zeroed sixth element of text ends the string.
    EXPECT_EQ(zelosFseek(file, 2, SEEK_SET), 0);
    char text[6] = {};
    EXPECT_EQ(zelosFread(text, 1, 5, file), 5u);
    EXPECT_STREQ(text, "stova");
    EXPECT_EQ(zelosFclose(file), 0);
    EXPECT_EQ(zelosRemove(path.c_str()), 0);
    // Opening for reading creates nothing, so null here shows that the file is really gone.
    EXPECT_EQ(zelosFopen(path.c_str(), "rb"), nullptr);
}

// --- coroutines

struct PingPong {
    ZelCoroutineThread* coroutine = nullptr;
    std::vector<char> log; // written by one side at a time only
    // This is 1 while a side is between Enter and Leave. If the dispatcher and the body ran
    // together, the second Enter would find it nonzero and count an overlap.
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    int yields = 0;

    void Enter() {
        if (running.fetch_add(1) != 0) {
            ++overlaps;
        }
    }
    void Leave() { running.fetch_sub(1); }
};

// Yields before doing any work, so nothing is logged until the first resume. A yield that returns
// 0 means the coroutine is being deleted, and the body must return.
void PingPongBody(void* argument) {
    auto* state = static_cast<PingPong*>(argument);
    for (;;) {
        if (zelosYieldCoroutine(state->coroutine) == 0) {
            return;
        }
        state->Enter();
        state->log.push_back('C');
        ++state->yields;
        state->Leave();
    }
}

TEST_F(ZelOs, CoroutineAlternatesWithItsDispatcher) {
    PingPong state;
    // The body's first yield goes through state.coroutine, which creation fills before the body starts.
    zelosCreateCoroutine(PingPongBody, &state, &state.coroutine, nullptr);
    ASSERT_NE(state.coroutine, nullptr);
    constexpr int kRounds = 1000;
    for (int i = 0; i < kRounds; ++i) {
        state.Enter();
        state.log.push_back('D');
        state.Leave();
        // Comes back only when the body has logged its 'C' and yielded again. A thousand rounds
        // thus give 2,000 entries, with 'D' at even places and 'C' at odd ones.
        zelosResumeCoroutine(state.coroutine);
    }
    zelosDeleteCoroutine(state.coroutine);
    EXPECT_EQ(state.overlaps.load(), 0);
    ASSERT_EQ(state.log.size(), 2u * kRounds);
    for (size_t i = 0; i < state.log.size(); ++i) {
        ASSERT_EQ(state.log[i], i % 2 == 0 ? 'D' : 'C') << "at " << i;
    }
    EXPECT_EQ(TraceRecorder::Count("coroutine thread created"), 1u);
    EXPECT_EQ(TraceRecorder::Count("coroutine thread exited"), 1u);
}

struct OneShot {
    ZelCoroutineThread* coroutine = nullptr;
    int runs = 0;
};

// Counts a run only for a real resume; a yield ended by deletion returns 0 and leaves runs alone.
void OneShotBody(void* argument) {
    auto* state = static_cast<OneShot*>(argument);
    if (zelosYieldCoroutine(state->coroutine) != 0) {
        ++state->runs;
    }
}

TEST_F(ZelOs, DeletingACoroutineWhoseBodyReturnedOnlyJoinsIt) {
    OneShot state;
    zelosCreateCoroutine(OneShotBody, &state, &state.coroutine, nullptr);
    ASSERT_NE(state.coroutine, nullptr);
    zelosResumeCoroutine(state.coroutine); // the body returns
    EXPECT_EQ(state.runs, 1);
    // The exit is traced before the resume returns, ahead of any delete. The same count after the
    // delete shows that the thread wasn't ended or traced a second time.
    EXPECT_EQ(TraceRecorder::Count("coroutine thread exited"), 1u);
    zelosResumeCoroutine(state.coroutine); // a resume after the end comes straight back
    zelosDeleteCoroutine(state.coroutine);
    EXPECT_EQ(state.runs, 1);
    EXPECT_EQ(TraceRecorder::Count("coroutine thread created"), 1u);
    EXPECT_EQ(TraceRecorder::Count("coroutine thread exited"), 1u);
}

TEST_F(ZelOs, DeletingASuspendedCoroutineTellsItToExit) {
    PingPong state;
    zelosCreateCoroutine(PingPongBody, &state, &state.coroutine, nullptr);
    ASSERT_NE(state.coroutine, nullptr);
    // One resume takes the body through one pass and back into its yield, so the delete meets a
    // suspended body. yields staying at 1 shows that this last wake-up did no work.
    zelosResumeCoroutine(state.coroutine);
    zelosDeleteCoroutine(state.coroutine);
    EXPECT_EQ(state.yields, 1);
    EXPECT_EQ(TraceRecorder::Count("coroutine thread exited"), 1u);
}

TEST_F(ZelOs, NullCoroutineIsANoOp) {
    zelosResumeCoroutine(nullptr);
    // A null handle yields 1, the answer that tells a body to carry on, and not the 0 that tells
    // it to exit.
    EXPECT_EQ(zelosYieldCoroutine(nullptr), 1);
    zelosDeleteCoroutine(nullptr);
    EXPECT_EQ(zelosCheckCoroutineSwitch(nullptr), 0);
}

TEST_F(ZelOs, NoCoroutineFlagOnANewKernel) {
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    int major = 0;
    int minor = 0;
    zelosParseKernelVersion(name.release, &major, &minor);
    // True above 2.3, so for 2.4 and 5.15 but not for 2.3. The expected result of the plain
    // NoCoroutine row follows the kernel the test runs on.
    const bool newer = major > 2 || (major == 2 && minor > 3);

    struct Row {
        const char* name;
        uint32_t flags;
        bool created;
    };
    const Row rows[] = {
        {"no flags", 0, true},
        {"NoCoroutine", ZelParamBlock::NoCoroutine, !newer},
        {"NoCoroutine with CoroutineMode", ZelParamBlock::NoCoroutine | ZelParamBlock::CoroutineMode, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto block = std::make_unique<ZelParamBlock>();
        block->Flags = row.flags;
        OneShot state;
        state.coroutine = reinterpret_cast<ZelCoroutineThread*>(uintptr_t{1}); // must be overwritten
        zelosCreateCoroutine(OneShotBody, &state, &state.coroutine, block.get());
        EXPECT_EQ(state.coroutine != nullptr, row.created);
        // No row resumes its coroutine, so the body's first yield returns 0 here and runs stays 0.
        // Where none was created the pointer is null and the delete does nothing.
        zelosDeleteCoroutine(state.coroutine);
        EXPECT_EQ(state.runs, 0);
    }
}

// --- module threads

// The field is not 8-aligned in the packed block: read it by value, never bind a reference to it.
zelmap* ThreadMapOf(const ZelParamBlock& block) {
    return block.ThreadMap;
}

SOLVAREN_WIN64ABI uint32_t CountAndEnd(void* ran) {
    static_cast<std::atomic<int>*>(ran)->fetch_add(1);
    return 0;
}

// Handshake between a test and its thread: the thread sets started, waits for open and sets done
// as its last access to the gate.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
};

SOLVAREN_WIN64ABI uint32_t WaitForGate(void* argument) {
    auto* gate = static_cast<Gate*>(argument);
    gate->started = true;
    while (!gate->open) {
        std::this_thread::yield();
    }
    gate->done = true;
    return 3;
}

// Reads the process's address space size in kB. The text after the seven characters of "VmSize:"
// starts with blanks, which stol skips, and ends with the unit, where it stops. Returns -1 if the
// line is missing.
long VmSizeKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stol(line.substr(7));
        }
    }
    return -1;
}

// Threads dropped by the check used to keep their stacks; 2,000 of them would hold gigabytes.
TEST_F(ZelOs, ModuleThreadCheckReleasesEveryThread) {
    // glibc reserves 64 MB of address space for each malloc arena and makes a new one for a thread that
    // frees while others run; one arena leaves VmSize to what this test is about, the thread stacks.
    mallopt(M_ARENA_MAX, 1);
    const auto block = std::make_unique<ZelParamBlock>();
    std::atomic<int> ran{0};
    const long before = VmSizeKb();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_NE(zelosCreateThread(CountAndEnd, &ran, block.get()), nullptr);
        ASSERT_NE(ThreadMapOf(*block), nullptr);
        // Once the routine has run the thread is about to end: on a loaded machine, checking at once would
        // leave many detached threads still unwinding when VmSize is read.
        while (ran.load() <= i) {
            std::this_thread::yield();
        }
        zelosCheckModuleThreads(block.get());
        // The check removes the whole map, not just its entries, so the next creation has to set
        // up a new one.
        ASSERT_EQ(ThreadMapOf(*block), nullptr);
    }
    // The limit of 256 MB over 2,000 threads is about 131 kB each, so stacks larger than that
    // can't be kept without failing here.
    EXPECT_LT(VmSizeKb() - before, 256L * 1024);
}

TEST_F(ZelOs, RunningModuleThreadIsReportedAndDropped) {
    const auto block = std::make_unique<ZelParamBlock>();
    Gate gate;
    ASSERT_NE(zelosCreateThread(WaitForGate, &gate, block.get()), nullptr);
    // Waiting for started makes sure the thread is inside its routine, held there by the closed
    // gate, when the check counts it.
    while (!gate.started) {
        std::this_thread::yield();
    }
    EXPECT_EQ(zelmapCount(block->ThreadMap), 1);
    EXPECT_EQ(zelosCheckModuleThreads(block.get()), 1);
    EXPECT_EQ(ThreadMapOf(*block), nullptr);
    EXPECT_EQ(zelosCheckModuleThreads(block.get()), 0);
    // The check dropped the thread without stopping it, and it still reads the gate on this stack
    // frame. Returning before done is set would pull the gate away from under it.
    gate.open = true;
    while (!gate.done) {
        std::this_thread::yield();
    }
}

TEST_F(ZelOs, JoinedModuleThreadLeavesTheMap) {
    const auto block = std::make_unique<ZelParamBlock>();
    Gate gate;
    // Opened in advance, because the join below waits for this thread and nobody else would open
    // the gate.
    gate.open = true;
    std::atomic<int> ran{0};
    void* first = zelosCreateThread(WaitForGate, &gate, block.get());
    void* second = zelosCreateThread(CountAndEnd, &ran, block.get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(zelmapCount(block->ThreadMap), 2);
    EXPECT_EQ(zelosJoinThread(first, block.get()), 0);
    EXPECT_TRUE(gate.done);
    EXPECT_EQ(zelmapCount(block->ThreadMap), 1);
    EXPECT_EQ(zelosJoinThread(second, block.get()), 0);
    EXPECT_EQ(ran.load(), 1);
    // Joins take single entries out, so the map here is present but empty, unlike after a check.
    EXPECT_EQ(zelmapCount(block->ThreadMap), 0);
    EXPECT_EQ(zelosCheckModuleThreads(block.get()), 0);
    EXPECT_EQ(zelosJoinThread(nullptr, block.get()), 1);
    EXPECT_EQ(zelosCreateThread(nullptr, nullptr, block.get()), nullptr);
}

}} // namespace

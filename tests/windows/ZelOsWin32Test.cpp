/*
 * Exercises the Windows zelos calls in small groups: semaphores, files, thread ids, locks, module
 * threads, executable memory and guarded calls. The fixture runs zelosInit before each of its
 * tests, while the guard test at the end is a plain TEST without it. Files go to the system's
 * temporary folder. The module-thread test follows one ZelParamBlock, whose ThreadMap appears when
 * a thread is created and is null again after the check.
 */
#include "platform/windows/ZelOsWin32.h"

#include "runtime/ZelParamBlock.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

class ZelOsWin32Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zelosInit(), 1); }
};

std::string TempPath(const char* name) {
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + name;
}

// The semaphore holds at most one and starts full, so the first post reports 1. The wait takes
// that one, and the next post fits and reports 0.
TEST_F(ZelOsWin32Test, FullSemaphorePostsOne) {
    ZelSemaphore* semaphore = zelosCreateSemaphore();
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(zelosPostSemaphore(semaphore), 1);
    EXPECT_EQ(zelosWaitSemaphore(semaphore), 0);
    EXPECT_EQ(zelosPostSemaphore(semaphore), 0);
    EXPECT_EQ(zelosDestroySemaphore(semaphore), 0);
}

TEST_F(ZelOsWin32Test, ReadModeOnMissingFileGivesNull) {
    EXPECT_EQ(zelosFopen(TempPath("solvaren-no-such-file.bin").c_str(), "r"), nullptr);
}

TEST_F(ZelOsWin32Test, FileRoundTripCountsWholeItems) {
    const std::string path = TempPath("solvaren-zelos-file.bin");
    ZelFile* file = zelosFopen(path.c_str(), "w+");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(zelosFwrite("kestova", 1, 7, file), 7u);
    EXPECT_EQ(zelosFwrite("kestova", 0, 7, file), 0u); // no item size: no items, no division by it
    EXPECT_EQ(zelosFflush(file), 0);
    EXPECT_EQ(zelosFtell(file), 7);
    // Origin 0 counts from the start, so reading resumes at the "s" of "kestova". Origin 3 does
    // not exist, and the refused seek leaves the position at 2.
    EXPECT_EQ(zelosFseek(file, 2, 0), 0);
    EXPECT_EQ(zelosFseek(file, 0, 3), -1);
    char text[8] = {};
    EXPECT_EQ(zelosFread(text, 2, 3, file), 2u); // five bytes left: two whole items of two
    EXPECT_STREQ(text, "stova");                 // the bytes of a partial item arrive too
    EXPECT_EQ(zelosFread(text, 0, 3, file), 0u);
    EXPECT_EQ(zelosFclose(file), 0);
    EXPECT_EQ(zelosRemove(path.c_str()), 0);
    EXPECT_EQ(zelosRemove(path.c_str()), -1);
}

TEST_F(ZelOsWin32Test, EightThreadsGetDistinctIds) {
    std::vector<uint64_t> ids(8);
    std::vector<std::thread> threads;
    for (uint64_t& id : ids) {
        // Each thread writes only its own element, and the vector is read after all the joins, so
        // no lock is needed.
        threads.emplace_back([&id] { id = zelosGetCurrentThreadId(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::set<uint64_t> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size());
    EXPECT_EQ(distinct.count(0), 0u);
    EXPECT_EQ(zelosGetCurrentThreadId(), zelosGetCurrentThreadId());
}

// Each enter by the same thread needs its own leave. The calls take the address of the pointer so
// that deleting can set it to null, and a later enter then reports 0 instead of locking.
TEST_F(ZelOsWin32Test, CriticalSectionIsRecursive) {
    ZelCriticalSection* lock = nullptr;
    ASSERT_EQ(zelosInitCriticalSection(&lock), 1);
    EXPECT_EQ(zelosEnterCriticalSection(&lock), 1);
    EXPECT_EQ(zelosEnterCriticalSection(&lock), 1);
    zelosLeaveCriticalSection(&lock);
    zelosLeaveCriticalSection(&lock);
    zelosDeleteCriticalSection(&lock);
    EXPECT_EQ(lock, nullptr);
    EXPECT_EQ(zelosEnterCriticalSection(&lock), 0);
}

uint32_t WaitForEvent(void* event) {
    WaitForSingleObject(event, INFINITE);
    return 7;
}

TEST_F(ZelOsWin32Test, ModuleThreadsAreJoinedAndChecked) {
    ZelParamBlock block{};
    // A manual-reset event stays set: without the ResetEvent below, the second thread could end
    // before the check that must find it running. The first thread needs the SetEvent before its
    // join, or the join would wait forever.
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    void* ended = zelosCreateThread(&WaitForEvent, release, &block);
    ASSERT_NE(ended, nullptr);
    ASSERT_NE(block.ThreadMap, nullptr);
    SetEvent(release);
    EXPECT_EQ(zelosJoinThread(ended, &block), 0);
    EXPECT_EQ(zelosCheckModuleThreads(&block), 0);
    EXPECT_EQ(block.ThreadMap, nullptr);

    ResetEvent(release);
    void* running = zelosCreateThread(&WaitForEvent, release, &block);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(zelosCheckModuleThreads(&block), 1);
    EXPECT_EQ(block.ThreadMap, nullptr);
    SetEvent(release);
    CloseHandle(release);
}

TEST_F(ZelOsWin32Test, ExecutableMemoryIsPageAligned) {
    // 10000 bytes are two pages of 4096 and 1808 over, so the size itself is no multiple of a
    // page.
    void* memory = zelosExecuteMalloc(10000);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 4096, 0u);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(memory, &info, sizeof info), 0u);
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
    zelosExecuteFree(memory);
    zelosExecuteFree(nullptr);
}

} // namespace

namespace {

// Volatile keeps the compiler from dropping the write, which must really fault when the target is
// null.
void WriteThroughNull(void* target) {
    *static_cast<volatile int*>(target) = 1;
}

void RaiseCode(void* code) {
    RaiseException(*static_cast<DWORD*>(code), 0, 0, nullptr);
}

TEST(ZelOsWin32Guard, CatchesFaultsAndRaisedCodes) {
    uint32_t code = 0;
    EXPECT_EQ(zelosGuardedCall(&WriteThroughNull, nullptr, &code), 1);
    EXPECT_EQ(code, 0xC0000005u);
    DWORD raised = 0xE1234567u;
    EXPECT_EQ(zelosGuardedCall(&RaiseCode, &raised, &code), 1);
    EXPECT_EQ(code, raised);
    int target = 0;
    // Cleared so that the code of the previous call cannot be mistaken for one from this call,
    // which ends normally and returns 0.
    code = 0;
    EXPECT_EQ(zelosGuardedCall(&WriteThroughNull, &target, &code), 0);
    EXPECT_EQ(target, 1);
    EXPECT_EQ(code, 0u);
}

} // namespace

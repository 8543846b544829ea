/*
 * Drives the module registry through its request, load, thread and termination calls, and judges
 * it by load and unload counts, live instances and thread records. Most tests send whole
 * operations through RunOperation, either on the test's own thread or on short-lived workers that
 * attach first and detach last. The file tests write module, junk or text files into temporary
 * folders and reach them through a directory source, a list's next location or SSMPATH. The
 * registry, SSMPATH and the current directory belong to the whole process, so the order of set-up,
 * lookup and termination inside a test matters.
 */
#include "runtime/KestovaRegistry.h"

#include "runtime/KestovaEntries.h"
#include "runtime/PeLoader.h"
#include "runtime/RuntimeTesting.h"
#include "runtime/ZelMap.h"
#include "runtime/ZelStatus.h"
#include "runtime/os/ZelOs.h"
#include "support/PeImageBuilder.h"

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using namespace Solvaren::Test;
namespace fs = std::filesystem;

// The tests compare absolute values, so each one relies on Loads() and Unloads() starting at 0.
class KestovaRegistry : public RuntimeTest {
protected:
    // Worker threads read this list through a plain pointer, so every thread has to be joined
    // before the test ends and the fixture goes away.
    DispatchModuleList m_list;
};

// One whole operation (requests 1, 2, 4) of the test module on the calling thread.
void RunOperation(const void* source) {
    // One block goes through all three requests, so whatever a request leaves in it is there for
    // the next.
    auto block = MakeBlock(source);
    for (const int request : {kZelRequestInitialize, kZelRequestExecute, kZelRequestTerminate}) {
        // EXPECT lets the loop go on after a failure, so the terminate request is still sent.
        EXPECT_EQ(KestovaRequest(block.get(), request), kZelResultDone) << request << " status " << StatusOf(*block);
    }
}

// The calling thread's registration count of the test module; 0 without one.
int RegistrationCount() {
    // Registrations hang off the thread's own record, so references held by other threads do not
    // show here.
    ZelThreadRecord* record = KestovaGetThreadRecord();
    if (record == nullptr) {
        return 0;
    }
    const auto* ref = static_cast<const ZelModuleRef*>(
        zelmapFind(record->Registrations, zelModuleKey(kDispatchOpcode, kZelBlockVersion), nullptr));
    return ref != nullptr ? ref->Count : 0;
}

// A directory of its own under the system's temporary folder, removed at the end.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string. If it fails, m_path stays empty.
        std::string pattern = (fs::temp_directory_path() / "kestova-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TemporaryDirectory() {
        // With an error_code, remove_all reports a failed removal instead of throwing
        // filesystem_error out of the destructor, which would end the test program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const fs::path& Path() const { return m_path; }
    void Write(const std::string& name, const void* data, size_t size) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file can be read as soon as Write returns.
        std::ofstream(m_path / name, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
    }
    void WriteModule(const std::string& name) const {
        // The bytes are the same whatever the name, so in the search tests only the file's name
        // and folder decide whether it is found.
        Write(name, Solvaren::Modules::kZelx9720Ssm, Solvaren::Modules::kZelx9720SsmSize);
    }

private:
    fs::path m_path;
};

TEST_F(KestovaRegistry, TwoThreadsAtOnceGetTwoInstancesThenOneIsReused) {
    // Without the barrier one thread could finish before the other starts; its idle instance would
    // be reused and Loads() would be 1 instead of 2.
    std::barrier both(2);
    const auto worker = [&] {
        KestovaThreadAttach();
        auto block = MakeBlock(&m_list.List);
        // This must not be an ASSERT: returning early would skip the barrier and leave the other
        // thread waiting forever.
        EXPECT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
        both.arrive_and_wait(); // both hold an instance now
        EXPECT_EQ(KestovaRequest(block.get(), kZelRequestExecute), kZelResultDone);
        EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
        KestovaThreadDetach();
    };
    std::thread first(worker);
    std::thread second(worker);
    first.join();
    second.join();
    EXPECT_EQ(Loads(), 2u);
    EXPECT_EQ(zelRuntimeModuleInstances(), 2) << "detaching does not unload";
    EXPECT_EQ(zelRuntimeThreadRecords(), 0) << "both threads detached";

    // Both workers are joined by now, so two idle instances are there to choose from and a third
    // load would mean that neither was taken.
    std::thread([&] {
        KestovaThreadAttach();
        RunOperation(&m_list.List);
        KestovaThreadDetach();
    }).join();
    EXPECT_EQ(Loads(), 2u) << "the third thread reused an idle instance";
    EXPECT_EQ(Unloads(), 0u);
}

TEST_F(KestovaRegistry, OneThreadTwoOperationsLoadsOnce) {
    RunOperation(&m_list.List);
    // The terminate request ends the operation but not the thread's registration, which is why the
    // second operation finds the instance again and the count stays at 1.
    EXPECT_EQ(RegistrationCount(), 1);
    RunOperation(&m_list.List);
    EXPECT_EQ(RegistrationCount(), 1);
    EXPECT_EQ(Loads(), 1u);
    // Detaching drops the registration from 1 to 0 but leaves the instance loaded; only the
    // termination below unloads it.
    KestovaThreadDetach();
    EXPECT_EQ(RegistrationCount(), 0);
    EXPECT_EQ(Unloads(), 0u);
    KestovaTerminate();
    EXPECT_EQ(Unloads(), 1u);
}

TEST_F(KestovaRegistry, ListNamesMatchCaseBlind) {
    DispatchModuleList upper("ZELX9720");
    RunOperation(&upper.List);
    EXPECT_EQ(Loads(), 1u);
}

// Two loads of the same opcode and version on one thread share an instance: the count goes to 2
// with one real load, then 2, 1, 0 as it is released.
TEST_F(KestovaRegistry, LoadAndUnloadCountReferences) {
    EXPECT_EQ(KestovaLoadFromRes(kDispatchOpcode, 20, &m_list.List, nullptr), 0);
    EXPECT_EQ(KestovaLoadFromResNoHandle(kDispatchOpcode, 20, &m_list.List), 0);
    EXPECT_EQ(RegistrationCount(), 2);
    EXPECT_EQ(Loads(), 1u);
    KestovaUnload(kDispatchOpcode, 20);
    EXPECT_EQ(Unloads(), 0u);
    KestovaUnload(kDispatchOpcode, 20);
    EXPECT_EQ(Unloads(), 1u) << "the last reference unloads an instance nobody else holds";
    KestovaUnload(kDispatchOpcode, 20); // nothing left to release
    EXPECT_EQ(zelRuntimeModuleInstances(), 0);
}

TEST_F(KestovaRegistry, LoadRefusals) {
    // The list offers a name made of 100 and 20, so the row for opcode 100010 is refused although
    // a matching entry seems to be present.
    DispatchModuleList tooHigh("zelx10020");
    const struct {
        const char* name;
        int opcode;
        int version;
        const void* source;
        int status;
    } rows[] = {
        {"opcode 10", 10, 20, &m_list.List, kZelStatusOpcode10},
        {"version 19", kDispatchOpcode, 19, &m_list.List, kZelStatusBadVersion},
        {"family 100", 100010, 20, &tooHigh.List, kZelStatusModuleNotFound},
        {"family 255", 255999, 20, &tooHigh.List, kZelStatusModuleNotFound},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KestovaLoadFromRes(row.opcode, row.version, row.source, nullptr), row.status);
    }
    // Each row is turned down before any module is loaded.
    EXPECT_EQ(Loads(), 0u);
}

// A loadable image without export ordinal 6 is no module: it is unloaded again and nothing is registered.
TEST_F(KestovaRegistry, ImageWithoutEntryIsRefused) {
    const PeImage image = PeImageBuilder().Build();
    DispatchModuleList list;
    // The entry only points at the image's bytes, so the image has to outlive every use of the
    // list.
    list.Entry.Data = image.bytes.data();
    list.Entry.Size = image.bytes.size();
    EXPECT_EQ(KestovaLoadFromRes(kDispatchOpcode, 20, &list.List, nullptr), kZelStatusNoEntry);
    EXPECT_EQ(zelRuntimeModuleInstances(), 0);
    EXPECT_EQ(RegistrationCount(), 0);
    // The same refusal seen through a request: the return value says only that it failed, and the
    // reason is in the block's status.
    auto block = MakeBlock(&list.List);
    EXPECT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultFailed);
    EXPECT_EQ(StatusOf(*block), kZelStatusNoEntry);
}

// The marker is compared up to its end only: a directory string shorter than it is never read past its
// NUL (ASan watches each exactly sized copy).
TEST_F(KestovaRegistry, ShortDirectorySourceIsNotOverRead) {
    for (const std::string text : {"", "/", "\\..\\Zel", "\\..\\ZelSsmLis", "\\..\\ZelSsmList2"}) {
        SCOPED_TRACE(text);
        // The heap block ends right after the NUL, so reading one byte more leaves it. A
        // std::string's own buffer may have spare room, which would hide such a read.
        const auto copy = std::make_unique<char[]>(text.size() + 1);
        std::copy(text.begin(), text.end() + 1, copy.get());
        EXPECT_EQ(KestovaLoadFromRes(kDispatchOpcode, 20, copy.get(), nullptr), kZelStatusModuleNotFound);
    }
}

// A container size above 4 GiB cannot be handed to the loader: the entry is not loadable, and the search
// goes on with the next location.
TEST_F(KestovaRegistry, EntryAboveFourGigabytesIsNotLoaded) {
    TemporaryDirectory folder;
    folder.WriteModule("zelx9720.ssm");
    const std::string next = folder.Path().string();
    // The first round has nowhere else to look and must report that the module is not found; the
    // second finds the file in the folder.
    for (const char* location : {static_cast<const char*>(nullptr), next.c_str()}) {
        SCOPED_TRACE(location != nullptr ? "with a next location" : "without");
        DispatchModuleList huge("zelx9720", location);
        // Adding 2^32 leaves the low 32 bits equal to the true size, so a size cut to 32 bits
        // would load without complaint and the first round would fail.
        huge.Entry.Size += uint64_t{1} << 32;
        EXPECT_EQ(KestovaLoadFromRes(kDispatchOpcode, 20, &huge.List, nullptr),
                  location != nullptr ? 0 : kZelStatusModuleNotFound);
    }
    // The one load is the file from the second round; neither huge entry was loaded.
    EXPECT_EQ(Loads(), 1u);
}

TEST_F(KestovaRegistry, SearchDirectoriesInOrder) {
    // The built-in directory comes first, then the parts of SSMPATH cut at each colon. A null path
    // adds nothing, while an empty one adds one empty entry; "/x/:" gives "/x/" and an empty
    // entry, and slashes are kept as written.
    const struct {
        const char* name;
        const char* ssmPath;
        std::vector<std::string> folders;
    } rows[] = {
        {"no SSMPATH", nullptr, {"/usr/local/lib/kestova/"}},
        {"/a::/b", "/a::/b", {"/usr/local/lib/kestova/", "/a", "", "/b"}},
        {"empty", "", {"/usr/local/lib/kestova/", ""}},
        {"trailing colon", "/x/:", {"/usr/local/lib/kestova/", "/x/", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zelSsmSearchDirectories(row.ssmPath), row.folders);
    }
}

// The file search through SSMPATH: an empty entry is the current directory, and the directories are tried
// in order until one holds a loadable module.
TEST_F(KestovaRegistry, FileSearchThroughSsmPath) {
    TemporaryDirectory empty;
    TemporaryDirectory broken;
    TemporaryDirectory good;
    TemporaryDirectory current;
    const char junk[] = "not a module";
    // A file with the right name that cannot be loaded must not end the search; the next directory
    // still gets its turn.
    broken.Write("zelx9720.ssm", junk, sizeof junk);
    good.WriteModule("zelx9720.ssm");
    current.WriteModule("zelx9720.ssm");
    const fs::path before = fs::current_path();

    const struct {
        const char* name;
        std::string ssmPath;
        bool chdirToCurrent;
        bool found;
    } rows[] = {
        {"no SSMPATH", "", false, false},
        {"after an empty and a broken one",
         empty.Path().string() + ":" + broken.Path().string() + ":" + good.Path().string(), false, true},
        {"empty entry is the current directory", empty.Path().string() + "::" + broken.Path().string(), true, true},
        {"empty entry, nothing there", empty.Path().string() + "::" + broken.Path().string(), false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty path in a row stands for SSMPATH not being set at all, not for one set to an
        // empty string.
        if (row.ssmPath.empty()) {
            unsetenv("SSMPATH");
        } else {
            setenv("SSMPATH", row.ssmPath.c_str(), 1);
        }
        // The last two rows use the same SSMPATH and differ only in the current directory, so the
        // result shows that the empty entry refers to it.
        fs::current_path(row.chdirToCurrent ? current.Path() : empty.Path());
        void* module = zelFindSsmFile(nullptr, "zelx9720");
        // Restored before the checks, so that a failing ASSERT cannot leave the process in a
        // folder that is about to be removed.
        fs::current_path(before);
        EXPECT_EQ(module != nullptr, row.found);
        if (module != nullptr) {
            const std::unique_ptr<char, decltype(&zelosFree)> name(zelGetModuleName(module), &zelosFree);
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name.get(), "zelx9720") << "loaded under the module name, not the path";
            peFreeLibrary(module);
        }
    }
    // From here on the module can only come from the directory named in the source, not from the
    // environment.
    unsetenv("SSMPATH");

    // Through a request: a directory source, and a list whose next location names the directory.
    auto block = MakeBlock(good.Path().c_str());
    EXPECT_EQ(KestovaRequest(block.get(), kZelRequestInitialize), kZelResultDone);
    EXPECT_EQ(KestovaRequest(block.get(), kZelRequestTerminate), kZelResultDone);
    // Drops the instance loaded above; otherwise the next operation could reuse it without
    // searching the list's next location.
    KestovaTerminate();
    const std::string next = good.Path().string();
    // The list's only stored module has another name, so the search has to move on to the
    // directory.
    DispatchModuleList elsewhere("zelx9620", next.c_str());
    RunOperation(&elsewhere.List);
}

TEST_F(KestovaRegistry, FileExtensions) {
    TemporaryDirectory dll;
    TemporaryDirectory ssm;
    dll.WriteModule("zelx9720.dll");
    ssm.WriteModule("zelx9720.ssm");
    // A name without extension is looked up as .ssm only. A .dll name is tried as given and then
    // as .ssm, but a .ssm name has no second try. The last row relies on a file system that tells
    // upper from lower case.
    const struct {
        const char* name;
        const TemporaryDirectory& folder;
        const char* module;
        bool found;
    } rows[] = {
        {".dll for a name without extension", dll, "zelx9720", false},
        {".ssm for a name without extension", ssm, "zelx9720", true},
        {".dll asked for by name", dll, "zelx9720.dll", true},
        {".ssm tried for a missing .dll", ssm, "zelx9720.dll", true},
        {".ssm is not tried twice", dll, "zelx9720.ssm", false},
        {"upper-case .SSM asked for", ssm, "zelx9720.SSM", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = row.folder.Path().string();
        void* module = zelLoadSsmFile(folder.c_str(), row.module);
        EXPECT_EQ(module != nullptr, row.found);
        if (module != nullptr) {
            peFreeLibrary(module);
        }
        // The same through the search with a directory.
        module = zelFindSsmFile((folder + "/").c_str(), row.module);
        // The folder is passed with a trailing slash here and without one above, and both must
        // give the same result. The first module was freed before, so this is a load of its own.
        EXPECT_EQ(module != nullptr, row.found);
        if (module != nullptr) {
            peFreeLibrary(module);
        }
    }
}

TEST_F(KestovaRegistry, TerminateWhilePinnedDoesNothing) {
    // Pinning makes the two ordinary terminations below leave the runtime, the instance and the
    // registration alone; only the forced one goes through.
    ASSERT_EQ(KestovaInitializePinned(nullptr), 1);
    RunOperation(&m_list.List);
    KestovaTerminate();
    KestovaTerminateLocked();
    EXPECT_TRUE(zelRuntimeInitialised());
    EXPECT_EQ(Unloads(), 0u);
    EXPECT_EQ(RegistrationCount(), 1);
    KestovaTerminateForced();
    EXPECT_FALSE(zelRuntimeInitialised());
    EXPECT_EQ(Unloads(), 1u);
}

// Starts and ends are paired by count: of two initialisations the first termination leaves one,
// and the second shuts the runtime down. Thread attachment follows the same rule with its own
// count.
TEST_F(KestovaRegistry, CountedInitialisationAndAttach) {
    EXPECT_EQ(KestovaInitializeCounted(nullptr), 1);
    EXPECT_EQ(KestovaInitializeCounted(nullptr), 1);
    KestovaTerminateCounted();
    EXPECT_TRUE(zelRuntimeInitialised());
    KestovaThreadAttachCounted();
    KestovaThreadAttachCounted();
    KestovaThreadDetachCounted();
    EXPECT_EQ(zelRuntimeThreadRecords(), 1);
    KestovaThreadDetachCounted();
    EXPECT_EQ(zelRuntimeThreadRecords(), 0);
    KestovaTerminateCounted();
    EXPECT_FALSE(zelRuntimeInitialised());
    // The runtime can be initialised again after termination.
    RunOperation(&m_list.List);
    // Nothing before this operation needed a module, so the one load belongs to the runtime's
    // second life.
    EXPECT_EQ(Loads(), 1u);
}

// Many short-lived threads, a few at a time: no thread record stays, and no more instances than ever ran at
// once stay loaded.
TEST_F(KestovaRegistry, ThreadChurn) {
    constexpr int kRounds = 8;
    constexpr int kAtOnce = 6;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < kAtOnce; ++i) {
            threads.emplace_back([&] {
                KestovaThreadAttach();
                RunOperation(&m_list.List);
                KestovaThreadDetach();
            });
        }
        // Joining the whole round before the next one starts is what limits the threads to 6 at
        // once, out of 48 in all.
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    // An upper bound, because scheduling decides how many of the 6 threads really overlap.
    EXPECT_LE(zelRuntimeModuleInstances(), kAtOnce);
    EXPECT_EQ(zelRuntimeThreadRecords(), 0);
}

TEST_F(KestovaRegistry, ReadConfigFile) {
    TemporaryDirectory first;
    TemporaryDirectory second;
    const char text[] = "temp=/var/tmp\n";
    // The terminating NUL is left out of the file, so the string comparison below also shows that
    // the reader adds its own.
    second.Write("kestova.ini", text, sizeof text - 1);
    first.Write("empty.ini", "", 0);
    // The first folder has no kestova.ini, so finding it proves that the search goes on to the
    // second.
    setenv("SSMPATH", (first.Path().string() + ":" + second.Path().string()).c_str(), 1);
    const auto read = [](const std::string& name) {
        return std::unique_ptr<char, decltype(&zelosFree)>(zelReadConfigFile(name.c_str()), &zelosFree);
    };
    const auto found = read("kestova.ini");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found.get(), text);
    const auto byPath = read((second.Path() / "kestova.ini").string());
    ASSERT_NE(byPath, nullptr);
    EXPECT_STREQ(byPath.get(), text);
    // An empty file gives null, just as a missing one does.
    EXPECT_EQ(read("empty.ini"), nullptr);
    EXPECT_EQ(read("missing.ini"), nullptr);
    EXPECT_EQ(read((first.Path() / "kestova.ini").string()), nullptr) << "a path is not searched";
    EXPECT_EQ(zelReadConfigFile(nullptr), nullptr);
}

}} // namespace

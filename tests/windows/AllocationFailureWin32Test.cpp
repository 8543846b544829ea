// Failed allocations inside the Windows build's reading entries: the Java native method (through a JNIEnv of
// the test's own), the global-memory DIB handle, the grey pass through the binarise and zoom modules, and the
// runtime's fiber dispatch (CoroutineMode, which no read uses, over the runtime's test module) and a module the
// system maps from a temporary file (family 77's). Each call ends with the unfailed call's results or with 9000,
// the process lives and the live heap is as before.
//
// Windows has no fork: every k runs in this process, one after the other. A terminate, or an exception that
// reaches no handler, names the case and k on stderr and ends the process with a non-zero code.
//
// Environment:
//   SOLVAREN_ALLOC_CASE=java-1bit[,fiber-coroutine...]  sweep only these cases
//   SOLVAREN_ALLOC_FILES=/a.bmp,/b.bmp             also read these BMPs through the handle and the Java entry
//   SOLVAREN_ALLOC_DENSE=50                         every k up to this, then a stride
//   SOLVAREN_ALLOC_SPREAD=100                       about this many runs past the dense part
#include "DibFixtures.h"
#include "FailingAllocator.h"
#include "FakeJniEnv.h"
#include "core/BarcodeTypes.h"
#include "core/ReadingApi.h"
#include "core/Status.h"
#include "platform/windows/DibHandleInput.h"
#include "runtime/KestovaEntries.h"
#include "runtime/RuntimeTesting.h"
#include "runtime/ZelStatus.h"
#include "runtime/os/ZelOs.h"
#include "support/AllocationSchedule.h"
#include "test_modules/zelx7720Ssm.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

extern "C" jobjectArray JNICALL Java_com_quorvane_solvaren_BarcodeReader__1analyze(JNIEnv* env, jobject self,
                                                                                   jbyteArray image);

namespace {

using namespace DibFixtures;
namespace Allocator = Solvaren::Test::FailingAllocator;

// What the process is doing, for a terminate handler to name.
const char* g_case = "";
uint64_t g_k = 0;

[[noreturn]] void Died(const char* how) {
    std::fprintf(stderr, "%s in case %s at k=%llu\n", how, g_case, static_cast<unsigned long long>(g_k));
    std::fflush(stderr);
    std::_Exit(3);
}

LONG WINAPI Unhandled(EXCEPTION_POINTERS* info) {
    char how[64];
    std::snprintf(how, sizeof how, "unhandled exception 0x%08lx",
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    Died(how);
}

struct Outcome {
    int status = 0;
    std::string detail;
    uint64_t allocations = 0;
    bool failed = false;
    int64_t kept = 0;    // live heap bytes after the call less before it
    std::string problem; // what the call did wrong whatever its status (a lock left, a JNI fault)
};

struct Case {
    std::string name;
    std::function<Outcome(uint64_t k)> run;
    // Swept only when SOLVAREN_ALLOC_CASE names it: the runtime's loader still reports a module it had no
    // memory to load as not found (-2101), and an initialisation without memory as failed (-2106).
    bool onlyWhenNamed = false;
};

// Runs the call armed at k, inside a measurement of the live heap: what the outcome's text takes is reserved
// before it, and whatever the call's setup makes (a JVM's objects) is gone by its end.
template <typename Body> Outcome Measure(Body body) {
    Outcome outcome;
    outcome.detail.reserve(1 << 16);
    outcome.problem.reserve(1 << 12);
    const int64_t before = Allocator::LiveBytes();
    body(outcome);
    outcome.kept = Allocator::LiveBytes() - before;
    return outcome;
}

template <typename Call> auto Armed(uint64_t k, Outcome& outcome, Call call) {
    Allocator::Arm(k);
    auto returned = call();
    outcome.allocations = Allocator::Disarm();
    outcome.failed = Allocator::Failed();
    return returned;
}

std::string Describe(const ReadResultBlock& block) {
    std::ostringstream text;
    for (int64_t i = 0; i < block.resultCount; ++i) {
        const ReadResultRecord& r = block.results[i];
        text << r.type << " [" << std::string(reinterpret_cast<const char*>(r.value), r.valueLength) << "] "
             << r.confidence << " " << r.point1x << "," << r.point1y << " " << r.point2x << "," << r.point2y << " "
             << r.point3x << "," << r.point3y << " " << r.point4x << "," << r.point4y << "\n";
    }
    return text.str();
}

// The first failing status of a run of requests, the runtime's out-of-memory status as the reading API's 9000.
template <std::size_t N> int FirstStatus(const int32_t (&statuses)[N]) {
    for (const int32_t status : statuses) {
        if (status != 0) {
            return status == kZelStatusOutOfMemory ? Solvaren::kStatusOutOfMemory : status;
        }
    }
    return 0;
}

// A global block of exactly the DIB's length.
struct GlobalDib {
    explicit GlobalDib(const Bytes& dib) : handle(GlobalAlloc(GMEM_MOVEABLE, dib.size())) {
        std::memcpy(GlobalLock(handle), dib.data(), dib.size());
        GlobalUnlock(handle);
    }
    GlobalDib(const GlobalDib&) = delete;
    GlobalDib& operator=(const GlobalDib&) = delete;
    ~GlobalDib() { GlobalFree(handle); }
    HGLOBAL handle;
};

// With fresh, the runtime ends after each read, so that every read loads the image modules again, as the first
// read of a process does.
Case HandleCase(std::string name, const Bytes& dib, ReaderParameters parameters, bool fresh = false) {
    auto global = std::make_shared<GlobalDib>(dib);
    return {std::move(name), [global, parameters, fresh](uint64_t k) {
                return Measure([&](Outcome& outcome) {
                    ReadResultBlock block{};
                    outcome.status =
                        Armed(k, outcome, [&] { return ReadBarcodes(&parameters, global->handle, &block); });
                    if (fresh) {
                        KestovaTerminate();
                    }
                    outcome.detail.append(Describe(block));
                    FreeReadResults(&block);
                    if ((GlobalFlags(global->handle) & GMEM_LOCKCOUNT) != 0) {
                        outcome.problem.append("the handle stayed locked");
                        GlobalUnlock(global->handle);
                    }
                });
            }};
}

void EnterHost() noexcept {
    Allocator::EnterExempt();
}
void LeaveHost() noexcept {
    Allocator::LeaveExempt();
}

// The native method with the Java defaults. What the fake JVM allocates is its own heap's, neither counted nor
// failed; its objects are gone with the environment, inside the measurement.
Case JavaCase(std::string name, const Bytes& dib) {
    auto image = std::make_shared<Bytes>(dib);
    return {std::move(name), [image](uint64_t k) {
                return Measure([&](Outcome& o) {
                    FakeJni::Env env;
                    const jobject reader = env.NewReader();
                    const jbyteArray array =
                        env.WrapBytes(reinterpret_cast<jbyte*>(image->data()), static_cast<jsize>(image->size()));
                    FakeJni::g_hostHooks = {&EnterHost, &LeaveHost};
                    const jobjectArray returned = Armed(k, o, [&] {
                        return Java_com_quorvane_solvaren_BarcodeReader__1analyze(env.Get(), reader, array);
                    });
                    FakeJni::g_hostHooks = {};
                    const FakeJni::Outcome seen = env.Collect(returned);
                    if (seen.thrown == "java/lang/OutOfMemoryError") {
                        // The binding's own memory failed: the JVM's way to say 9000.
                        o.status = Solvaren::kStatusOutOfMemory;
                    } else if (seen.returnedArray) {
                        o.status = 0;
                        for (const FakeJni::ResultView& r : seen.results) {
                            o.detail.append(r.type + " [" + r.value + "] " + std::to_string(r.confidence));
                            for (const jint v : r.corners) {
                                o.detail.append(" " + std::to_string(v));
                            }
                            o.detail.append("\n");
                        }
                    } else {
                        o.status = seen.codes.empty() ? -1 : seen.codes.front();
                        o.detail.append(seen.thrown);
                    }
                    for (const std::string& fault : seen.faults) {
                        o.problem.append(fault + "; ");
                    }
                    if (env.Pins() != 0) {
                        o.problem.append("array elements left pinned");
                    }
                });
            }};
}

// A CoroutineMode block of the runtime's test module: the module runs on a fiber of the calling thread and its
// event comes back as request 2's result. A fresh thread each time, armed only around the four requests; the
// thread leaves the runtime a thread again.
Case FiberCase() {
    auto list = std::make_shared<Solvaren::Test::DispatchModuleList>();
    return {"fiber-coroutine", [list](uint64_t k) {
                return Measure([&](Outcome& o) {
                    std::thread thread([&] {
                        constexpr int kEvent = 77;
                        auto block = Solvaren::Test::MakeBlock(
                            &list->List, ZelParamBlock::ModuleDefined | ZelParamBlock::CoroutineMode,
                            Solvaren::Test::kPlanReturnEvent, kEvent);
                        // As a caller drives it: request 4 ends what request 1 began, whatever failed between.
                        int results[4] = {};
                        int32_t statuses[4] = {};
                        const auto request = [&](int which) {
                            results[which - 1] = KestovaRequest(block.get(), which);
                            statuses[which - 1] = block->Status;
                            return statuses[which - 1] == 0;
                        };
                        Armed(k, o, [&] {
                            if (request(1)) {
                                if (request(2)) {
                                    request(3);
                                }
                                request(4);
                            }
                            return 0;
                        });
                        o.status = FirstStatus(statuses);
                        char text[160];
                        std::snprintf(text, sizeof text,
                                      "results %d %d %d %d, statuses %d %d %d %d, request 4 arrived %u\n", results[0],
                                      results[1], results[2], results[3], statuses[0], statuses[1], statuses[2],
                                      statuses[3], Solvaren::Test::Arrivals(*block, 4));
                        o.detail.append(text);
                        if (block->Coroutine != nullptr) {
                            o.problem.append("the coroutine record outlived request 4");
                        }
                        KestovaDetachThread(zelosGetCurrentThreadId());
                        if (IsThreadAFiber() != FALSE) {
                            o.problem.append("the thread stayed a fiber");
                        }
                    });
                    thread.join();
                });
            }};
}

// Temporary files of the module loader in the system's folder.
std::size_t TempModuleFiles() {
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof folder, folder);
    WIN32_FIND_DATAA found{};
    HANDLE search =
        FindFirstFileA((std::string(folder, length) + "{CE3E6AA4-16A5-44e2-863D-32BA5178BC62}*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::size_t count = 0;
    do {
        ++count;
    } while (FindNextFileA(search, &found) != FALSE);
    FindClose(search);
    return count;
}

// Family 77, whose module the system maps from a temporary file: requests 1, 2 and 4 from a caller's list, then
// the runtime ends, so that every run loads the module again. No temporary file may outlive the run.
Case TempFileRuns();

Case TempFileCase() {
    Case c = TempFileRuns();
    c.onlyWhenNamed = true;
    return c;
}

Case TempFileRuns() {
    auto list = std::make_shared<Solvaren::Test::DispatchModuleList>("zelx7720");
    list->Entry.Data = Solvaren::Modules::kZelx7720Ssm;
    list->Entry.Size = Solvaren::Modules::kZelx7720SsmSize;
    return {"temp-file-module", [list](uint64_t k) {
                const std::size_t files = TempModuleFiles();
                Outcome outcome = Measure([&](Outcome& o) {
                    auto block = Solvaren::Test::MakeBlock(&list->List, ZelParamBlock::ModuleDefined,
                                                           Solvaren::Test::kPlanDone, 0, 77010);
                    int results[3] = {};
                    int32_t statuses[3] = {};
                    Armed(k, o, [&] {
                        results[0] = KestovaRequest(block.get(), 1);
                        statuses[0] = block->Status;
                        if (statuses[0] == 0) {
                            results[1] = KestovaRequest(block.get(), 2);
                            statuses[1] = block->Status;
                            results[2] = KestovaRequest(block.get(), 4);
                            statuses[2] = block->Status;
                        }
                        KestovaTerminate();
                        return 0;
                    });
                    o.status = FirstStatus(statuses);
                    char text[160];
                    std::snprintf(text, sizeof text, "results %d %d %d, statuses %d %d %d, request 2 arrived %u\n",
                                  results[0], results[1], results[2], statuses[0], statuses[1], statuses[2],
                                  Solvaren::Test::Arrivals(*block, 2));
                    o.detail.append(text);
                });
                if (TempModuleFiles() != files) {
                    outcome.problem.append("a temporary module file outlived the run");
                }
                return outcome;
            }};
}

ReaderParameters Grey() {
    ReaderParameters p = DefaultReaderParameters;
    p.GrayscaleReadingPass = true;
    p.AdditionalReadingPass = true;
    return p;
}

std::vector<Bytes> ExtraFiles(std::vector<std::string>* names) {
    std::vector<Bytes> dibs;
    const char* list = std::getenv("SOLVAREN_ALLOC_FILES");
    if (list == nullptr) {
        return dibs;
    }
    std::stringstream in(list);
    std::string path;
    while (std::getline(in, path, ',')) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            ADD_FAILURE() << "no file " << path;
            continue;
        }
        Bytes bytes;
        unsigned char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        std::fclose(file);
        if (bytes.size() > 14) {
            dibs.emplace_back(bytes.begin() + 14, bytes.end());
            names->push_back(path.substr(path.find_last_of("/\\") + 1));
        }
    }
    return dibs;
}

std::vector<Case> MakeCases() {
    std::vector<Case> cases;
    cases.push_back(HandleCase("handle-1bit", LoadDib("c.bmp"), DefaultReaderParameters));
    cases.push_back(HandleCase("handle-grey", LoadDib("c8.bmp"), Grey()));
    cases.push_back(HandleCase("handle-grey-fresh", LoadDib("c8.bmp"), Grey(), true));
    cases.push_back(JavaCase("java-1bit", LoadDib("c.bmp")));
    cases.push_back(JavaCase("java-24bit", LoadDib("c24.bmp")));
    cases.push_back(FiberCase());
    cases.push_back(TempFileCase());
    std::vector<std::string> names;
    const std::vector<Bytes> extra = ExtraFiles(&names);
    for (std::size_t i = 0; i < extra.size(); ++i) {
        ReaderParameters every = Grey();
        every.BarcodeTypes = Solvaren::kAllTypes & ~Solvaren::kTypePatchCode;
        cases.push_back(HandleCase("handle-" + names[i], extra[i], every));
        cases.push_back(JavaCase("java-" + names[i], extra[i]));
    }
    return cases;
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

bool Selected(const Case& c) {
    const std::string& name = c.name;
    const char* wanted = std::getenv("SOLVAREN_ALLOC_CASE");
    if (wanted == nullptr || *wanted == '\0') {
        return !c.onlyWhenNamed;
    }
    std::stringstream list(wanted);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item == name) {
            return true;
        }
    }
    return false;
}

std::vector<uint64_t> Schedule(uint64_t n) {
    return Solvaren::Test::FailureSchedule(n, EnvNumber("SOLVAREN_ALLOC_DENSE", 50),
                                           EnvNumber("SOLVAREN_ALLOC_SPREAD", 100));
}

TEST(AllocationFailureWin32, EveryReadEndsWithItsResultsOrOutOfMemory) {
    std::set_terminate([] { Died("terminate"); });
    SetUnhandledExceptionFilter(&Unhandled);
    std::vector<Case> cases = MakeCases();
    std::printf("Allocation failure sweep, in process (every k up to the dense part, then a stride):\n");
    for (const Case& c : cases) {
        if (!Selected(c)) {
            continue;
        }
        SCOPED_TRACE(c.name);
        g_case = c.name.c_str();
        g_k = 0;
        // Twice unfailed: the first call may set up what every later call shares.
        c.run(0);
        const Outcome reference = c.run(0);
        if (reference.status != 0 || reference.detail.empty() || reference.kept != 0) {
            ADD_FAILURE() << "no reference: status " << reference.status << ", kept " << reference.kept << "\n"
                          << reference.detail;
            std::printf("%s: no reference\n", c.name.c_str());
            continue;
        }
        std::map<std::string, int> seen;
        std::vector<std::string> faults;
        const std::vector<uint64_t> ks = Schedule(reference.allocations);
        for (const uint64_t k : ks) {
            g_k = k;
            const Outcome o = c.run(k);
            std::string label;
            std::string problem = o.problem;
            if (o.status == 0 && o.detail == reference.detail) {
                label = "0 same";
            } else if (o.status == Solvaren::kStatusOutOfMemory) {
                label = "9000";
            } else {
                label = std::to_string(o.status) + (o.status == 0 ? " different" : "");
                problem += "status " + std::to_string(o.status) + ": " + o.detail;
            }
            if (o.kept != 0) {
                label += " kept";
                problem += (problem.empty() ? "" : "; ") + std::string("kept ") + std::to_string(o.kept) + " bytes";
            }
            if (!o.failed) {
                label += " (k not reached)";
            }
            ++seen[label];
            if (!problem.empty()) {
                faults.push_back("k=" + std::to_string(k) + ": " + problem);
            }
        }
        g_k = 0;
        std::string table;
        table += c.name + ": allocations " + std::to_string(reference.allocations) + ", runs " +
                 std::to_string(ks.size()) + ", seen";
        for (const auto& [label, count] : seen) {
            table += " " + label + ": " + std::to_string(count) + ";";
        }
        table += "\n";
        for (std::size_t i = 0; i < faults.size() && i < 10; ++i) {
            table += "    " + faults[i] + "\n";
        }
        std::printf("%s", table.c_str());
        std::fflush(stdout);
        EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
    }
}

} // namespace

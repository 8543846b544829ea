// The DLL as the JVM meets it: loaded with LoadLibrary, its one native method called with a JNIEnv of the
// test's own. The image arrays lie at the end of a guarded block, as a JVM's heap can end after them.
#include "DibFixtures.h"
#include "FakeJniEnv.h"
#include "GuardedBytes.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

using namespace DibFixtures;

using AnalyzeFunction = jobjectArray(JNICALL*)(JNIEnv*, jobject, jbyteArray);

// Loads the DLL on the first call and keeps the result, null included, for the whole run.
// Initialisation of a local static is thread-safe, so concurrent callers get the same pointer. In
// the exported name, JNI writes an underscore of the method name as _1.
AnalyzeFunction Analyze() {
    static const AnalyzeFunction analyze = [] {
        HMODULE dll = LoadLibraryA(SOLVAREN_JAVA_DLL);
        return dll != nullptr ? reinterpret_cast<AnalyzeFunction>(reinterpret_cast<void*>(
                                    GetProcAddress(dll, "Java_com_quorvane_solvaren_BarcodeReader__1analyze")))
                              : nullptr;
    }();
    return analyze;
}

// One call of the native method on a reader with the Java defaults, scanDistance aside.
FakeJni::Outcome Call(const Bytes& dib, jint scanDistance = 5) {
    const AnalyzeFunction analyze = Analyze();
    if (analyze == nullptr) {
        ADD_FAILURE() << "the DLL or its native method did not load: " << SOLVAREN_JAVA_DLL;
        return {};
    }
    // Declared before the environment and so destroyed after it: the array made below refers to
    // this memory for the whole call.
    const GuardedBytes guarded(dib);
    // Each call has its own environment, so calls on different threads share no JNI state.
    FakeJni::Env env;
    const jobject reader = env.NewReader();
    env.SetReaderInt(reader, "_scanDistance", scanDistance);
    const jbyteArray image = env.WrapBytes(reinterpret_cast<jbyte*>(guarded.Data()), static_cast<jsize>(dib.size()));
    return env.Collect(analyze(env.Get(), reader, image));
}

// Flattens an outcome into text so that two can be compared as strings or shown in a failure
// message. The faults and the raw value bytes are not part of it.
std::string Describe(const FakeJni::Outcome& outcome) {
    std::string text;
    for (const FakeJni::ResultView& result : outcome.results) {
        text += result.type + " [" + result.value + "] " + std::to_string(result.confidence);
        for (const jint value : result.area) {
            text += " " + std::to_string(value);
        }
        for (const jint value : result.corners) {
            text += " " + std::to_string(value);
        }
        text += "\n";
    }
    // Codes and messages are walked by one index, so there must be a message for each code.
    for (std::size_t i = 0; i < outcome.codes.size(); ++i) {
        text += outcome.thrown + " " + std::to_string(outcome.codes[i]) + " " + outcome.messages[i] + "\n";
    }
    return text;
}

TEST(JavaDllTest, EveryDepthReadsThroughTheNativeMethod) {
    for (const char* name : {"c.bmp", "c8.bmp", "c24.bmp"}) {
        SCOPED_TRACE(name);
        const FakeJni::Outcome outcome = Call(LoadDib(name));
        EXPECT_EQ(outcome.faults, std::vector<std::string>{});
        EXPECT_TRUE(outcome.returnedArray);
        EXPECT_EQ(outcome.thrown, "");
        ASSERT_EQ(outcome.results.size(), 1u);
        const FakeJni::ResultView& result = outcome.results[0];
        EXPECT_EQ(result.type, "CODE128");
        EXPECT_EQ(result.value, "HELLO-123");
        // Only the first 9 bytes, the length of the text, are compared; the array may be longer.
        EXPECT_EQ(std::string(result.valueAsByte.begin(), result.valueAsByte.end()).substr(0, 9), "HELLO-123");
        EXPECT_EQ(result.confidence, 100);
        EXPECT_EQ(result.area.size(), 4u);
        EXPECT_EQ(result.corners.size(), 8u);
    }
}

TEST(JavaDllTest, ScanDistanceZeroThrowsTheParameterError) {
    const FakeJni::Outcome outcome = Call(LoadDib("c.bmp"), 0);
    EXPECT_EQ(outcome.faults, std::vector<std::string>{});
    // A refused parameter gives no array at all, not an empty one, along with the exception.
    EXPECT_FALSE(outcome.returnedArray);
    EXPECT_EQ(outcome.thrown, "com/quorvane/solvaren/BarcodeException");
    EXPECT_EQ(outcome.codes, std::vector<jint>{9001});
    EXPECT_EQ(outcome.messages, std::vector<std::string>{"The ScanDistance must be > 0 and <= 10."});
}

// Damaged and hostile images whose last byte lies before a page that faults: 0 results or 9003, no fault.
TEST(JavaDllTest, HostileArraysEndingAtAGuardPage) {
    for (const NamedDib& c : HostileDibs()) {
        SCOPED_TRACE(c.name);
        const FakeJni::Outcome outcome = Call(c.bytes);
        EXPECT_EQ(outcome.faults, std::vector<std::string>{});
        // Either outcome is allowed, but never mixed: an array comes without an exception, and no
        // array means exactly one code, 9003.
        if (outcome.returnedArray) {
            EXPECT_EQ(outcome.thrown, "");
        } else {
            EXPECT_EQ(outcome.codes, std::vector<jint>{9003}) << Describe(outcome);
        }
    }
    // The image one row short must not read past its end.
    const FakeJni::Outcome outcome = Call(HostileDibs().at(0).bytes);
    // Stricter than the loop, which would also accept an empty array here. It relies on this image
    // staying first in HostileDibs().
    EXPECT_EQ(outcome.codes, std::vector<jint>{9003}) << Describe(outcome);
}

TEST(JavaDllTest, EightThreadsReadAsOne) {
    const char* const names[] = {"c.bmp", "c8.bmp", "c24.bmp"};
    std::vector<Bytes> images;
    std::vector<std::string> expected;
    for (const char* name : names) {
        images.push_back(LoadDib(name));
        // The expected texts are made on one thread before the others start.
        expected.push_back(Describe(Call(images.back())));
    }
    // All eight slots exist before any thread starts, so the references stay valid and each thread
    // fills its own vector without a lock.
    std::vector<std::vector<std::string>> seen(8);
    std::vector<std::thread> threads;
    for (std::vector<std::string>& mine : seen) {
        threads.emplace_back([&images, &mine] {
            for (int round = 0; round < 2; ++round) {
                for (const Bytes& image : images) {
                    mine.push_back(Describe(Call(image)));
                }
            }
        });
    }
    // Joined before the comparison, since the threads use the images and result vectors of this
    // function by reference.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t t = 0; t < seen.size(); ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        ASSERT_EQ(seen[t].size(), 2 * expected.size());
        for (std::size_t i = 0; i < seen[t].size(); ++i) {
            // Two rounds of three images give six texts; index 4 is image 4 % 3 = 1, c8.bmp, in
            // the second round.
            EXPECT_EQ(seen[t][i], expected[i % expected.size()]);
        }
    }
}

} // namespace

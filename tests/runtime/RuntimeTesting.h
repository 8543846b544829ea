#pragma once

#include "runtime/KestovaEntries.h"
#include "runtime/KestovaRegistry.h"
#include "runtime/TraceRecorder.h"
#include "runtime/ZelParamBlock.h"
#include "test_modules/zelx9720Ssm.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

// Helpers shared by the dispatcher's and the registry's tests, over the test module "zelx9720"
// (tests/runtime/modules/DispatchModule.c).
namespace Solvaren::Test {

inline constexpr int kDispatchOpcode = 97010;

// What the test module does (its plan word) and where it keeps its words in the module area.
enum DispatchPlan : uint32_t {
    kPlanDone = 0,
    kPlanCallbackEvent = 1,
    kPlanReturnEvent = 2,
    kPlanFailInitialize = 3,
    kPlanFailExecute = 4,
    kPlanThreadWaits = 5,
    kPlanThreadJoined = 6,
    kPlanVersion101 = 7,
};
inline constexpr size_t kPlanWord = 0x900;
inline constexpr size_t kArgumentWord = 0x904;
inline constexpr size_t kAnswerWord = 0x908;
inline constexpr size_t kCountWords = 0x90c; // requests 0 to 6, then any other
inline constexpr size_t kSemaphoreWord = 0x930;
inline constexpr size_t kThreadDoneWord = 0x938;

// The one-entry list the engine hands over, pointing at the embedded test module.
struct DispatchModuleList {
    ZelSsmEntry Entry{"zelx9720", Modules::kZelx9720Ssm, Modules::kZelx9720SsmSize};
    ZelSsmList List{};

    explicit DispatchModuleList(const char* name = "zelx9720", const char* next = nullptr) {
        Entry.Name = name;
        std::memcpy(List.Marker, kZelSsmListMarker, sizeof kZelSsmListMarker);
        List.EntryCount = 1;
        List.Entries = &Entry;
        List.NextLocation = next;
    }
    // The list points at its own entry.
    DispatchModuleList(const DispatchModuleList&) = delete;
    DispatchModuleList& operator=(const DispatchModuleList&) = delete;
};

inline uint32_t Word(const ZelParamBlock& block, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&block) + offset, sizeof value);
    return value;
}

inline void SetWord(ZelParamBlock& block, size_t offset, uint32_t value) {
    std::memcpy(reinterpret_cast<uint8_t*>(&block) + offset, &value, sizeof value);
}

// How often the module saw a request (0 to 6; 7 for any other).
inline uint32_t Arrivals(const ZelParamBlock& block, int request) {
    return Word(block, kCountWords + 4 * static_cast<size_t>(request));
}

// A zeroed block filled as the engine fills one, for the test module.
inline std::unique_ptr<ZelParamBlock> MakeBlock(const void* source, uint32_t flags = ZelParamBlock::ModuleDefined,
                                                uint32_t plan = kPlanDone, int32_t argument = 0,
                                                int opcode = kDispatchOpcode) {
    auto block = std::make_unique<ZelParamBlock>();
    std::memset(block.get(), 0, sizeof(ZelParamBlock));
    block->BlockSize = kZelBlockSize;
    block->Version = kZelBlockVersion;
    block->VersionMinor = kZelBlockVersionMinor;
    block->Opcode = opcode;
    block->Flags = flags;
    block->ModuleSource = const_cast<void*>(source);
    SetWord(*block, kPlanWord, plan);
    SetWord(*block, kArgumentWord, static_cast<uint32_t>(argument));
    return block;
}

// A field of the packed block by value: the test macros bind references, which a packed field cannot take.
template <typename T> T Value(T field) {
    return field;
}

inline int32_t StatusOf(const ZelParamBlock& block) {
    return block.Status;
}

// Loads and unloads of the test module so far (its image entry traces both).
inline size_t Loads() {
    return TraceRecorder::Count("zelx9720: attach");
}
inline size_t Unloads() {
    return TraceRecorder::Count("zelx9720: detach");
}

// Every case starts and ends with the runtime uninitialised, SSMPATH unset and the traces cleared.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        KestovaTerminateForced();
#ifndef _WIN32
        unsetenv("SSMPATH"); // the folders of the Linux module search
#endif
        TraceRecorder::Clear();
    }
    void TearDown() override {
        KestovaTerminateForced();
    }
};

} // namespace Solvaren::Test

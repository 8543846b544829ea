#pragma once

#include "runtime/ImportLibrary.h"
#include "runtime/PeLoader.h"
#include "runtime/SsmExpand.h"
#include "runtime/TraceRecorder.h"
#include "test_modules/zelx9920Ssm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Helpers shared by the loader's tests.
namespace Solvaren::Test {

// A little-endian field of any alignment.
template <typename T> T ReadAt(const void* memory, uint64_t offset) {
    T value{};
    std::memcpy(&value, static_cast<const uint8_t*>(memory) + offset, sizeof value);
    return value;
}

// Loads from a heap copy of exactly the data's size, so that ASan reports any read past its end.
inline void* LoadCopy(const std::vector<uint8_t>& data, const char* name) {
    const auto copy = std::make_unique<uint8_t[]>(std::max<size_t>(data.size(), 1));
    std::copy(data.begin(), data.end(), copy.get());
    return peLoadLibrary(name, copy.get(), static_cast<unsigned>(data.size()));
}

// A built-in library's instance count (0 for other names), as the library shows it: with one more load, the
// frees that pass before one traces "instance count already 0"; then it is loaded as often as it was and that
// trace line is forgotten. Not while other threads load or free libraries.
inline uint32_t InstanceCount(const char* name) {
    constexpr std::string_view kAlreadyZero = "ZELN: ImportFreeLibrary: instance count already 0";
    if (ImportLoadLibrary(name) == nullptr) {
        return 0;
    }
    const size_t traced = TraceRecorder::Count(kAlreadyZero);
    // Bounded, so that a trace that changed its text fails the test instead of hanging it.
    constexpr uint32_t kMostFrees = 1u << 20;
    uint32_t frees = 0;
    while (ImportFreeLibrary(name), TraceRecorder::Count(kAlreadyZero) == traced) {
        if (++frees == kMostFrees) {
            ADD_FAILURE() << name << ": no \"instance count already 0\" trace after " << frees << " frees";
            return 0;
        }
    }
    TraceRecorder::Forget(kAlreadyZero);
    for (uint32_t i = 1; i < frees; ++i) {
        ImportLoadLibrary(name);
    }
    return frees - 1;
}

// The built-in import libraries' instance counts.
struct LibraryCounts {
    uint32_t zelx = 0;
    uint32_t kernel = 0;

    static LibraryCounts Now() { return {InstanceCount("ZELX20.dll"), InstanceCount("KERNEL32.DLL")}; }
    bool operator==(const LibraryCounts&) const = default;
};

inline std::string LoadErrorTrace(const std::string& name, unsigned error) {
    return "PELD:" + name + ":peLoadLibrary:error " + std::to_string(error);
}

// While it lives, image entry points are not run: the hook answers 1 for them. Hostile images that pass
// every check would otherwise run whatever their entry point addresses.
class EntryPointsSkipped {
public:
    EntryPointsSkipped() : m_previous(peSetImageEntryHook(&Answer)) {}
    ~EntryPointsSkipped() { peSetImageEntryHook(m_previous); }
    EntryPointsSkipped(const EntryPointsSkipped&) = delete;
    EntryPointsSkipped& operator=(const EntryPointsSkipped&) = delete;

private:
    static int Answer(ZelWin64ImageEntry, void*, uint32_t) noexcept { return 1; }
    PeImageEntryHook m_previous;
};

inline std::vector<uint8_t> TestModuleContainer() {
    return {Modules::kZelx9920Ssm, Modules::kZelx9920Ssm + Modules::kZelx9920SsmSize};
}

// The plain program image inside a container; empty when it does not expand.
inline std::vector<uint8_t> ExpandedImage(const uint8_t* container, size_t size) {
    uint32_t expanded = 0;
    std::memcpy(&expanded, container + offsetof(SsmHeader, ExpandedSize), sizeof expanded);
    std::vector<uint8_t> image(expanded);
    if (ssmExpand(reinterpret_cast<const SsmHeader*>(container), static_cast<unsigned>(size),
                  reinterpret_cast<char*>(image.data())) != 1) {
        image.clear();
    }
    return image;
}

// The test module's plain program image.
inline std::vector<uint8_t> TestModuleImage() {
    return ExpandedImage(Modules::kZelx9920Ssm, Modules::kZelx9920SsmSize);
}

} // namespace Solvaren::Test

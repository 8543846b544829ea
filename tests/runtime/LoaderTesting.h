#pragma once

#include "runtime/ImportLibrary.h"
#include "runtime/PeLoader.h"
#include "runtime/SsmExpand.h"
#include "test_modules/zelx9920Ssm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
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

// The built-in import libraries' instance counts.
struct LibraryCounts {
    uint32_t zelx = 0;
    uint32_t kernel = 0;

    static LibraryCounts Now() { return {ImportInstanceCount("ZELX20.dll"), ImportInstanceCount("KERNEL32.DLL")}; }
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

// Hostile sweeps over the real test module: truncations and seeded mutations of its headers, section
// table and directories. Entry points are not run (EntryPointsSkipped), so an image that passes every check
// is only mapped, bound, looked up and unloaded. Run under the asan preset, any read or write outside a
// buffer, and anything left allocated, fails the run.
#include "runtime/LoaderTesting.h"
#include "runtime/PeFormat.h"
#include "runtime/TraceRecorder.h"
#include "runtime/os/ZelOs.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::EntryPointsSkipped;
using Solvaren::Test::LibraryCounts;
using Solvaren::Test::LoadCopy;
using Solvaren::Test::LoadErrorTrace;
using Solvaren::Test::TraceRecorder;

// The offset is not checked against the size, so this is for the intact module image only, not for
// truncated or mutated copies.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset) {
    return Solvaren::Test::ReadAt<uint32_t>(bytes.data(), offset);
}

uint16_t Get16(const std::vector<uint8_t>& bytes, size_t offset) {
    return Solvaren::Test::ReadAt<uint16_t>(bytes.data(), offset);
}

// A byte range of the image's file.
struct Range {
    // An offset in the file, not an address in the loaded image.
    size_t start;
    // The mutation test draws an offset from 0 to size - 1, so a range kept as a target must not
    // be empty.
    size_t size;
};

// Where the module's headers, section table and directories lie in its file.
struct ModuleLayout {
    // The end of the section data that lies furthest into the file; a file cut anywhere before it
    // lacks some section's bytes.
    size_t lastRawEnd = 0;
    std::vector<Range> targets; // headers with the section table, then each directory's bytes

    explicit ModuleLayout(const std::vector<uint8_t>& image) {
        const size_t nt = Get32(image, Pe::kDosNtHeaderOffset);
        const size_t sections = Get16(image, nt + Pe::kNumberOfSections);
        // The section table follows the optional header, whose length is read from the file rather
        // than assumed.
        const size_t table = nt + Pe::kOptionalHeader + Get16(image, nt + Pe::kSizeOfOptionalHeader);
        targets.push_back({0, table + sections * Pe::kSectionHeaderSize});
        // Turns an image address into a file range, cut at the end of the section's stored bytes.
        // With a section at 0x1000 that stores 0x200 bytes from file offset 0x400, address 0x1010
        // gives offset 0x410 and at most 0x1F0 bytes.
        const auto fileOffset = [&](uint32_t rva, uint32_t size) -> Range {
            for (size_t i = 0; i < sections; ++i) {
                const size_t header = table + i * Pe::kSectionHeaderSize;
                const uint32_t va = Get32(image, header + Pe::kSectionVirtualAddress);
                const uint32_t raw = Get32(image, header + Pe::kSectionSizeOfRawData);
                // The first comparison keeps the unsigned subtraction from wrapping for sections
                // that lie above the address.
                if (rva >= va && rva - va < raw) {
                    return {Get32(image, header + Pe::kSectionPointerToRawData) + (rva - va),
                            std::min<size_t>(size, raw - (rva - va))};
                }
            }
            // An address outside every section's stored bytes, such as that of an absent
            // directory, gives an empty range.
            return {0, 0};
        };
        for (size_t i = 0; i < sections; ++i) {
            const size_t header = table + i * Pe::kSectionHeaderSize;
            lastRawEnd = std::max<size_t>(lastRawEnd, Get32(image, header + Pe::kSectionPointerToRawData) +
                                                          Get32(image, header + Pe::kSectionSizeOfRawData));
        }
        for (size_t index : {Pe::kDirectoryExport, Pe::kDirectoryImport, Pe::kDirectoryBaseRelocation}) {
            const size_t entry = nt + Pe::kDataDirectories + index * Pe::kDataDirectorySize;
            // A directory entry is an address followed by a size, 4 bytes each.
            const Range range = fileOffset(Get32(image, entry), Get32(image, entry + 4));
            if (range.size != 0) {
                targets.push_back(range);
            }
        }
        // The import lookup and address tables and the names follow the descriptors in .idata.
        const size_t importEntry = nt + Pe::kDataDirectories + Pe::kDirectoryImport * Pe::kDataDirectorySize;
        // 0x10000 is only a generous upper limit; fileOffset cuts it to what is left of the
        // section.
        const Range idata = fileOffset(Get32(image, importEntry), 0x10000);
        targets.push_back(idata);
    }
};

class PeLoaderSweep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zelosInit(), 1);
        // The baseline is taken before any test loads the module, so a later difference is a
        // reference the loader failed to give back.
        m_before = LibraryCounts::Now();
        m_image = Solvaren::Test::TestModuleImage();
        ASSERT_FALSE(m_image.empty());
    }

    // Taking the counts loads and frees the built-in libraries and then restores them, so it can
    // be repeated after each load, as long as no other thread uses them.
    bool CountsUnchanged() const { return LibraryCounts::Now() == m_before; }

    std::vector<uint8_t> m_image;
    LibraryCounts m_before;
};

TEST_F(PeLoaderSweep, EveryPrefixShortOfTheLastSectionFailsWithErrorFive) {
    const EntryPointsSkipped skipped;
    const ModuleLayout layout(m_image);
    // The prefixes below are cut by iterator, so the last section's end must lie within the image.
    ASSERT_LE(layout.lastRawEnd, m_image.size());
    const std::string expected = LoadErrorTrace("zelx9920", 5);
    size_t prefixes = 0;
    // The step of 97 is odd, so the cuts fall on every alignment instead of only on section or
    // field boundaries.
    for (size_t size = 0; size < layout.lastRawEnd; size += 97, ++prefixes) {
        SCOPED_TRACE(size);
        TraceRecorder::Clear();
        const std::vector<uint8_t> prefix(m_image.begin(), m_image.begin() + static_cast<ptrdiff_t>(size));
        ASSERT_EQ(LoadCopy(prefix, "zelx9920"), nullptr);
        // The whole trace is compared: one error line and nothing else.
        ASSERT_EQ(TraceRecorder::Lines(), std::vector<std::string>{expected});
        ASSERT_TRUE(CountsUnchanged());
    }
    // Guards against a sweep that tests next to nothing: more than 40 steps of 97 need over 3880
    // bytes of image.
    EXPECT_GT(prefixes, 40u);

    // The same for every prefix of the packed module.
    const std::vector<uint8_t> container = Solvaren::Test::TestModuleContainer();
    // Here every length is tried, up to one byte short of the full container.
    for (size_t size = 0; size < container.size(); ++size) {
        SCOPED_TRACE(size);
        TraceRecorder::Clear();
        const std::vector<uint8_t> prefix(container.begin(), container.begin() + static_cast<ptrdiff_t>(size));
        ASSERT_EQ(LoadCopy(prefix, "zelx9920"), nullptr);
        ASSERT_EQ(TraceRecorder::Lines(), std::vector<std::string>{expected});
    }
}

TEST_F(PeLoaderSweep, SeededMutationsLoadCleanlyOrFail) {
    const EntryPointsSkipped skipped;
    const ModuleLayout layout(m_image);
    // The inner read finds the NT headers, the outer one the image size field inside them.
    const auto sizeOfImage = Get32(m_image, Get32(m_image, Pe::kDosNtHeaderOffset) + Pe::kSizeOfImage);
    // Values around which range checks tend to go wrong: zero, the signed and unsigned limits, and
    // the image's own sizes with their neighbours.
    const uint32_t interesting[] = {0,
                                    1,
                                    4,
                                    0x7F,
                                    0x80,
                                    0xFFFF,
                                    0x10000,
                                    0x7FFFFFFF,
                                    0x80000000,
                                    0xFFFFFFFF,
                                    sizeOfImage - 1,
                                    sizeOfImage,
                                    sizeOfImage - 8,
                                    static_cast<uint32_t>(m_image.size()),
                                    0x1000};
    // The fixed seed repeats the same mutations on each run with the same standard library, so the
    // traced round number is enough to find a failing image again.
    std::mt19937 random(0x5EED);
    size_t loaded = 0;
    size_t refused = 0;
    for (int round = 0; round < 5000; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from the intact image, so its 1 to 4 changes do not pile up on earlier
        // ones.
        std::vector<uint8_t> image = m_image;
        const int changes = std::uniform_int_distribution<int>(1, 4)(random);
        for (int c = 0; c < changes; ++c) {
            // Every target is equally likely whatever its length, so short directories are hit as
            // often as the long header range.
            const Range& target =
                layout.targets[std::uniform_int_distribution<size_t>(0, layout.targets.size() - 1)(random)];
            const size_t at = target.start + std::uniform_int_distribution<size_t>(0, target.size - 1)(random);
            switch (std::uniform_int_distribution<int>(0, 3)(random)) {
            case 0:
                image[at] = static_cast<uint8_t>(random());
                break;
            case 1:
                // Flipping one bit always changes the byte, whereas the random byte above may
                // happen to equal the old one.
                image[at] ^= static_cast<uint8_t>(1u << std::uniform_int_distribution<int>(0, 7)(random));
                break;
            // Covers draws 2 and 3, so about half of all changes are of this kind.
            default: { // a 32-bit field set to a value near a limit
                // Rounds down to a multiple of 4, for example 0x13F to 0x13C, and stays far enough
                // from the end for four bytes to fit.
                const size_t field = std::min(at & ~size_t{3}, image.size() - 4);
                const uint32_t value =
                    interesting[std::uniform_int_distribution<size_t>(0, std::size(interesting) - 1)(random)];
                std::memcpy(image.data() + field, &value, sizeof value);
                break;
            }
            }
        }
        TraceRecorder::Clear();
        void* module = LoadCopy(image, "zelx9920");
        if (module != nullptr) {
            ++loaded;
            // A small number in place of the name pointer asks for an export by ordinal. Both
            // lookups may fail on a mutated image; they only have to stay within its bounds.
            peGetProcAddress(module, reinterpret_cast<const char*>(uintptr_t{6}));
            peGetProcAddress(module, "ModuleEntry");
            char name[16];
            // The 8 characters of "zelx9920", without the NUL: the name comes from the load call,
            // so no mutation can change it.
            EXPECT_EQ(peGetModuleFileName(module, name, sizeof name), 8u);
            peFreeLibrary(module);
        } else {
            ++refused;
            const std::vector<std::string> lines = TraceRecorder::Lines();
            // A refusal leaves exactly one line. Its error number is left open, since it depends
            // on which check the mutation hits.
            ASSERT_EQ(lines.size(), 1u);
            ASSERT_EQ(lines[0].rfind("PELD:zelx9920:peLoadLibrary:error ", 0), 0u) << lines[0];
        }
        ASSERT_TRUE(CountsUnchanged()) << "library references left behind";
    }
    // Both outcomes must be common among the 5000 rounds; otherwise the mutations would be too
    // weak or too destructive to exercise both paths.
    EXPECT_GT(loaded, 500u);
    EXPECT_GT(refused, 500u);
}

}} // namespace

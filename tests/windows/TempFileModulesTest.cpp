// Modules the system maps itself: the file form of an image, its temporary file and folder, and family 77
// loaded through it by the runtime.
#include "GuardedBytes.h"
#include "platform/windows/ZelOsWin32.h"
#include "runtime/KestovaEntries.h"
#include "runtime/LoaderTesting.h"
#include "runtime/PeFormat.h"
#include "runtime/PeLoader.h"
#include "runtime/RuntimeTesting.h"
#include "test_modules/zelx7720Ssm.h"
#include "test_modules/zelx9620Ssm.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace Solvaren::Test;
using Image = std::vector<uint8_t>;

constexpr char kPrefix[] = "{CE3E6AA4-16A5-44e2-863D-32BA5178BC62}";

Image FaultModuleImage() {
    return ExpandedImage(Solvaren::Modules::kZelx9620Ssm, Solvaren::Modules::kZelx9620SsmSize);
}

uint32_t Nt(const Image& image) {
    return ReadAt<uint32_t>(image.data(), Pe::kDosNtHeaderOffset);
}

size_t SectionHeader(const Image& image, size_t index) {
    const uint32_t nt = Nt(image);
    return nt + Pe::kOptionalHeader + ReadAt<uint16_t>(image.data(), nt + Pe::kSizeOfOptionalHeader) +
           index * Pe::kSectionHeaderSize;
}

size_t SectionNamed(const Image& image, const char* name) {
    const uint16_t count = ReadAt<uint16_t>(image.data(), Nt(image) + Pe::kNumberOfSections);
    for (size_t i = 0; i < count; ++i) {
        if (std::strncmp(reinterpret_cast<const char*>(image.data() + SectionHeader(image, i)), name, 8) == 0) {
            return i;
        }
    }
    ADD_FAILURE() << "no section " << name;
    return 0;
}

size_t DirectoryField(const Image& image, size_t index) {
    return Nt(image) + Pe::kDataDirectories + index * Pe::kDataDirectorySize;
}

template <typename T> void WriteAt(Image& image, size_t offset, T value) {
    std::memcpy(image.data() + offset, &value, sizeof value);
}

// The skeleton of the image, or its error.
struct Skeleton {
    unsigned error = 0;
    Image bytes;
};

Skeleton BuildSkeleton(const Image& image) {
    // The image ends where a page that faults begins: no read may pass its size.
    const GuardedBytes guarded(image);
    uint8_t* out = nullptr;
    size_t size = 0;
    Skeleton result;
    result.error = zelosBuildFileSkeleton(guarded.Data(), image.size(), &out, &size);
    if (out != nullptr) {
        result.bytes.assign(out, out + size);
        zelosFree(out);
    }
    return result;
}

// The faulting module (exception data, "ZELaft", a CodeView debug entry): headers kept, one file-alignment unit
// per section, entry point and every directory but the exception and debug ones cleared, the first exception
// entry and the debug data copied to their new places.
TEST(TempFileModules, SkeletonOfAnImageWithExceptionAndDebugData) {
    const Image image = FaultModuleImage();
    ASSERT_FALSE(image.empty());
    const Skeleton skeleton = BuildSkeleton(image);
    ASSERT_EQ(skeleton.error, 0u);
    const Image& out = skeleton.bytes;
    ASSERT_LE(out.size(), image.size());
    const uint32_t nt = Nt(out);
    const uint32_t fileAlignment = ReadAt<uint32_t>(out.data(), nt + Pe::kFileAlignment);
    EXPECT_EQ(ReadAt<uint32_t>(out.data(), nt + Pe::kAddressOfEntryPoint), 0u);
    EXPECT_EQ(ReadAt<uint16_t>(out.data(), nt + Pe::kDllCharacteristics) & Pe::kDllCharacteristicsForceIntegrity, 0);
    for (size_t i = 0; i < Pe::kDataDirectoryCount; ++i) {
        SCOPED_TRACE(i);
        const uint64_t entry = ReadAt<uint64_t>(out.data(), DirectoryField(out, i));
        if (i == Pe::kDirectoryException || i == Pe::kDirectoryDebug) {
            EXPECT_EQ(entry, ReadAt<uint64_t>(image.data(), DirectoryField(image, i)));
            EXPECT_NE(entry, 0u);
        } else {
            EXPECT_EQ(entry, 0u);
        }
    }
    const uint16_t count = ReadAt<uint16_t>(out.data(), nt + Pe::kNumberOfSections);
    uint32_t place = ReadAt<uint32_t>(out.data(), SectionHeader(out, 0) + Pe::kSectionPointerToRawData);
    EXPECT_EQ(place % fileAlignment, 0u);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const size_t header = SectionHeader(out, i);
        EXPECT_EQ(ReadAt<uint32_t>(out.data(), header + Pe::kSectionPointerToRawData), place);
        const uint32_t raw = ReadAt<uint32_t>(out.data(), header + Pe::kSectionSizeOfRawData);
        EXPECT_EQ(raw, std::min(fileAlignment, ReadAt<uint32_t>(image.data(), header + Pe::kSectionSizeOfRawData)));
        place += raw;
    }
    EXPECT_EQ(place, out.size());

    const auto rawOf = [](const Image& bytes, size_t section) {
        return ReadAt<uint32_t>(bytes.data(), SectionHeader(bytes, section) + Pe::kSectionPointerToRawData);
    };
    const size_t pdata = SectionNamed(image, ".pdata");
    EXPECT_EQ(0, std::memcmp(out.data() + rawOf(out, pdata), image.data() + rawOf(image, pdata), 12));
    EXPECT_EQ(ReadAt<uint32_t>(out.data(), rawOf(out, pdata) + 12), 0u);

    // The debug entry lies in ".buildid"; its CodeView data moved with it.
    const size_t buildId = SectionNamed(image, ".buildid");
    const uint32_t debugRva = ReadAt<uint32_t>(image.data(), DirectoryField(image, Pe::kDirectoryDebug));
    const uint32_t va = ReadAt<uint32_t>(image.data(), SectionHeader(image, buildId) + Pe::kSectionVirtualAddress);
    const uint8_t* entryIn = image.data() + rawOf(image, buildId) + (debugRva - va);
    const uint8_t* entryOut = out.data() + rawOf(out, buildId) + (debugRva - va);
    const uint32_t dataSize = ReadAt<uint32_t>(entryIn, Pe::kDebugSizeOfData);
    ASSERT_GT(dataSize, 0u);
    EXPECT_EQ(ReadAt<uint32_t>(entryOut, Pe::kDebugAddressOfRawData), 0u);
    const uint32_t pointerIn = ReadAt<uint32_t>(entryIn, Pe::kDebugPointerToRawData);
    const uint32_t pointerOut = ReadAt<uint32_t>(entryOut, Pe::kDebugPointerToRawData);
    EXPECT_EQ(pointerOut - rawOf(out, buildId), pointerIn - rawOf(image, buildId));
    EXPECT_EQ(0, std::memcmp(out.data() + pointerOut, image.data() + pointerIn, dataSize));
}

// Every offset and size read from the image is checked: a bad one is error 5 (12 for what the system cannot
// map), never a read outside the image.
TEST(TempFileModules, SkeletonRefusesWhatItCannotBuild) {
    const Image image = FaultModuleImage();
    ASSERT_FALSE(image.empty());
    const uint32_t nt = Nt(image);
    const size_t buildId = SectionHeader(image, SectionNamed(image, ".buildid"));
    const size_t pdata = SectionHeader(image, SectionNamed(image, ".pdata"));
    const uint32_t debugRva = ReadAt<uint32_t>(image.data(), DirectoryField(image, Pe::kDirectoryDebug));
    const uint32_t buildIdVa = ReadAt<uint32_t>(image.data(), buildId + Pe::kSectionVirtualAddress);
    const uint32_t debugEntry =
        ReadAt<uint32_t>(image.data(), buildId + Pe::kSectionPointerToRawData) + (debugRva - buildIdVa);
    const struct {
        const char* name;
        std::function<void(Image&)> change;
        unsigned error;
    } rows[] = {
        {"as built", [](Image&) {}, 0},
        {"i386 machine", [&](Image& i) { WriteAt<uint16_t>(i, nt + Pe::kMachine, 0x14C); }, kPeErrorBadImage},
        {"not a DLL", [&](Image& i) { WriteAt<uint16_t>(i, nt + Pe::kCharacteristics, 0x0022); }, kPeErrorBadImage},
        {"PE32 magic", [&](Image& i) { WriteAt<uint16_t>(i, nt + Pe::kOptionalMagic, 0x10B); }, kPeErrorBadImage},
        {"NT headers past the end", [&](Image& i) { WriteAt<uint32_t>(i, Pe::kDosNtHeaderOffset, 0xFFFFFF00u); },
         kPeErrorBadImage},
        {"file alignment 256", [&](Image& i) { WriteAt<uint32_t>(i, nt + Pe::kFileAlignment, 256); },
         kPeErrorNotMappable},
        {"section alignment 256", [&](Image& i) { WriteAt<uint32_t>(i, nt + Pe::kSectionAlignment, 256); },
         kPeErrorNotMappable},
        {"CLR header", [&](Image& i) { WriteAt<uint32_t>(i, DirectoryField(i, Pe::kDirectoryClrHeader), 0x1000); },
         kPeErrorNotMappable},
        {"file alignment 768", [&](Image& i) { WriteAt<uint32_t>(i, nt + Pe::kFileAlignment, 768); }, kPeErrorBadImage},
        {"file alignment 2 GB", [&](Image& i) { WriteAt<uint32_t>(i, nt + Pe::kFileAlignment, 0x80000000u); },
         kPeErrorBadImage},
        {"65535 sections", [&](Image& i) { WriteAt<uint16_t>(i, nt + Pe::kNumberOfSections, 0xFFFF); },
         kPeErrorBadImage},
        {"SizeOfHeaders past the end", [&](Image& i) { WriteAt<uint32_t>(i, nt + Pe::kSizeOfHeaders, 0x7FFFFFFF); },
         kPeErrorBadImage},
        {"raw data past the end",
         [&](Image& i) { WriteAt<uint32_t>(i, pdata + Pe::kSectionSizeOfRawData, 0xFFFFFE00u); }, kPeErrorBadImage},
        {"debug directory in no section",
         [&](Image& i) { WriteAt<uint32_t>(i, DirectoryField(i, Pe::kDirectoryDebug), 0x7FFF0000u); },
         kPeErrorBadImage},
        {"debug directory longer than its section",
         [&](Image& i) { WriteAt<uint32_t>(i, DirectoryField(i, Pe::kDirectoryDebug) + 4, 0x10000); },
         kPeErrorBadImage},
        {"debug data longer than its section",
         [&](Image& i) { WriteAt<uint32_t>(i, debugEntry + Pe::kDebugSizeOfData, 0x7FFFFFFF); }, kPeErrorBadImage},
        {"debug data outside every section",
         [&](Image& i) { WriteAt<uint32_t>(i, debugEntry + Pe::kDebugPointerToRawData, 0x7FFFFFF0); }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Image changed = image;
        row.change(changed);
        EXPECT_EQ(BuildSkeleton(changed).error, row.error);
    }
    // Cut anywhere, the image never yields a skeleton that reads past its end.
    for (size_t size = 0; size < image.size(); size += 61) {
        SCOPED_TRACE(size);
        const Skeleton cut = BuildSkeleton(Image(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_EQ(cut.error == 0, cut.bytes.size() <= size && !cut.bytes.empty());
    }
}

std::string ParentOf(const std::string& path) {
    return path.substr(0, path.find_last_of('\\') + 1);
}

// Files of the temporary prefix in a folder.
size_t TempFilesIn(const std::string& folder) {
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + kPrefix + "*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    size_t count = 0;
    do {
        ++count;
    } while (FindNextFileA(search, &found) != FALSE);
    FindClose(search);
    return count;
}

std::string LongPath(const std::string& path) {
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
    return length != 0 && length < sizeof buffer ? std::string(buffer, length) : path;
}

std::string SystemTemp() {
    char buffer[MAX_PATH + 1] = {};
    return std::string(buffer, GetTempPathA(sizeof buffer, buffer));
}

class TempFileRuntime : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(zelosInit(), 1);
    }
};

// A name is the folder, the prefix and a number: with the 15 characters a number and ".tmp" may take, the
// name stays within 260; a prefix one longer gets none.
TEST_F(TempFileRuntime, NamesStopAtTwoHundredSixtyCharacters) {
    char* probe = zelosMakeTempFileName("p");
    ASSERT_NE(probe, nullptr);
    const size_t folder = ParentOf(probe).size();
    zelosFree(probe);
    ASSERT_LT(folder + 15, 260u);
    const size_t longest = 260 - 15 - folder;
    char* fits = zelosMakeTempFileName(std::string(longest, 'a').c_str());
    ASSERT_NE(fits, nullptr);
    EXPECT_LE(std::strlen(fits) + 4, 259u);
    zelosFree(fits);
    EXPECT_EQ(zelosMakeTempFileName(std::string(longest + 1, 'a').c_str()), nullptr);
    // Consecutive names differ.
    char* first = zelosMakeTempFileName("p");
    char* second = zelosMakeTempFileName("p");
    EXPECT_STRNE(first, second);
    zelosFree(first);
    zelosFree(second);
}

// Where the ini next to a program points temporary files, written in a folder of the test's own.
TEST(TempFileModules, FolderFromTheIniBesideTheProgram) {
    const std::string program = SystemTemp() + "slvini\\";
    CreateDirectoryA(program.c_str(), nullptr);
    CreateDirectoryA((program + "mods").c_str(), nullptr);
    const std::string absolute = SystemTemp() + "slvabs";
    CreateDirectoryA(absolute.c_str(), nullptr);
    const std::string ini = program + "kestovazeldll.ini";
    const std::string rooted = absolute.substr(2); // the folder without its drive letter: on the current drive
    char current[MAX_PATH + 1] = {};
    ASSERT_GT(GetCurrentDirectoryA(sizeof current, current), 2u);
    const std::string onCurrentDrive = std::string(current, 2) + rooted + "\\";
    const struct {
        const char* name;
        std::string value; // empty: no ini
        std::string folder;
    } rows[] = {
        {"no ini", "", SystemTemp()},
        {"relative", "mods", program + "mods\\"},
        {"drive letter", absolute, absolute + "\\"},
        {"drive letter with slash", absolute + "\\", absolute + "\\"},
        {"rooted", rooted, onCurrentDrive},
        {"too long for 260", std::string(250, 'd'), SystemTemp()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteFileA(ini.c_str());
        if (!row.value.empty()) {
            ASSERT_NE(WritePrivateProfileStringA("zeldll", "tempdir", row.value.c_str(), ini.c_str()), FALSE);
        }
        const std::string folder = zelosChooseTempFolder(program);
        EXPECT_EQ(folder.back(), '\\');
        EXPECT_EQ(LongPath(folder), LongPath(row.folder));
    }
    DeleteFileA(ini.c_str());
    RemoveDirectoryA((program + "mods").c_str());
    RemoveDirectoryA(program.c_str());
    RemoveDirectoryA(absolute.c_str());
}

// The folder this process puts temporary files in: the one a ctest run set up beside a copy of this program,
// else the system's.
std::string ExpectedModuleFolder() {
    const char* expected = std::getenv("SOLVAREN_EXPECTED_MODULE_FOLDER");
    return expected != nullptr ? std::string(expected) : SystemTemp();
}

// Loaded by the loader, zelx7720 is the system's module of a temporary file in the process's folder, which is
// gone once the image is unloaded; the module's requests run as any other's.
TEST_F(TempFileRuntime, FamilySeventySevenLoadsThroughATemporaryFile) {
    const std::string folder = ExpectedModuleFolder();
    const size_t before = TempFilesIn(folder);
    void* image = peLoadLibrary("zelx7720", Solvaren::Modules::kZelx7720Ssm,
                                static_cast<unsigned>(Solvaren::Modules::kZelx7720SsmSize));
    ASSERT_NE(image, nullptr);
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(image), path, sizeof path);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(LongPath(ParentOf(path)), LongPath(folder));
    EXPECT_EQ(std::string(path + ParentOf(path).size()).rfind(kPrefix, 0), 0u) << path;
    EXPECT_EQ(TempFilesIn(folder), before + 1);
    EXPECT_EQ(TraceRecorder::Count("zelx7720: attach"), 1u);
    char name[16] = {};
    EXPECT_EQ(peGetModuleFileName(image, name, sizeof name), 8u);
    EXPECT_STREQ(name, "zelx7720");
    peFreeLibrary(image);
    EXPECT_EQ(TraceRecorder::Count("zelx7720: detach"), 1u);
    EXPECT_EQ(GetFileAttributesA(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(TempFilesIn(folder), before);

    // Through the registry, from a caller's list: requests 1, 2 (an event raised through the callback, which
    // relocated code and bound imports deliver) and 4.
    DispatchModuleList list("zelx7720");
    list.Entry.Data = Solvaren::Modules::kZelx7720Ssm;
    list.Entry.Size = Solvaren::Modules::kZelx7720SsmSize;
    auto block = MakeBlock(&list.List, ZelParamBlock::ModuleDefined, kPlanDone, 0, 77010);
    EXPECT_EQ(KestovaRequest(block.get(), 1), 1);
    EXPECT_EQ(TempFilesIn(folder), before + 1);
    EXPECT_EQ(KestovaRequest(block.get(), 2), 1);
    EXPECT_EQ(KestovaRequest(block.get(), 4), 1);
    EXPECT_EQ(Arrivals(*block, 2), 1u);
    KestovaTerminate();
    EXPECT_EQ(TempFilesIn(folder), before);
}

} // namespace

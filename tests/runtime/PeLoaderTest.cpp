/*
 * Feeds PE images, plain or packed into a container, to the loader and checks what it maps,
 * relocates, binds, exports, refuses and releases. The table tests build an image in memory, often
 * change fields by file offset, and pass the bytes to LoadExpecting, which either returns a live
 * module or checks one specific error and returns null. The fixture takes a snapshot of the
 * built-in libraries' instance counts before a test and compares again afterwards, so a module
 * left loaded or a library left bound fails the test. Recorded traces are shared state, and checks
 * on them depend on clearing the recorder first. The last tests run the prebuilt test module
 * through its request codes.
 */
#include "runtime/PeLoader.h"

#include "SsmCompressor.h"
#include "runtime/ImportLibrary.h"
#include "runtime/LoaderTesting.h"
#include "runtime/PeFormat.h"
#include "runtime/TraceRecorder.h"
#include "runtime/ZelParamBlock.h"
#include "runtime/os/ZelOs.h"
#include "support/PeImageBuilder.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::InstanceCount;
using Solvaren::Test::LibraryCounts;
using Solvaren::Test::LoadCopy;
using Solvaren::Test::LoadErrorTrace;
using Solvaren::Test::PeImage;
using Solvaren::Test::PeImageBuilder;
using Solvaren::Test::TraceRecorder;

// Turns a function's address into a data pointer, so that the expected entry can be compared with
// the 64-bit value the loader wrote into an address table slot.
template <typename Function> void* EntryOf(Function* function) {
    return reinterpret_cast<void*>(function);
}

// Passes a small number where peGetProcAddress takes a name: Ordinal(6) is the pointer value 6. It
// points at no string and must not be dereferenced or printed as text.
const char* Ordinal(uintptr_t n) {
    return reinterpret_cast<const char*>(n);
}

// The offset counts from the start of the loaded image, so an RVA can be passed as it is.
uint64_t Read64(const void* module, uint64_t offset) {
    return Solvaren::Test::ReadAt<uint64_t>(module, offset);
}

// Changes an image that is already loaded, to corrupt its headers between load and unload. The
// copy through memcpy puts no alignment demand on the offset.
void Write32(void* module, uint64_t offset, uint32_t v) {
    std::memcpy(static_cast<uint8_t*>(module) + offset, &v, sizeof v);
}

uint64_t Address(const void* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

// Every test leaves the built-in libraries' instance counts as it found them.
class PeLoader : public ::testing::Test {
protected:
    // The runtime is initialised before anything is counted. The counts are taken anew for each
    // test, so tests compare with m_zelx + 1 or m_kernel + 1 and do not rely on a starting value.
    void SetUp() override {
        ASSERT_EQ(zelosInit(), 1);
        TraceRecorder::Clear();
        m_before = LibraryCounts::Now();
        m_zelx = m_before.zelx;
        m_kernel = m_before.kernel;
    }
    // Runs after the test body, also when an ASSERT ended it early, so a module that was not freed
    // shows up here even if the body's own checks passed.
    void TearDown() override { ExpectCountsUnchanged(); }

    void ExpectCountsUnchanged() const { EXPECT_EQ(LibraryCounts::Now(), m_before); }

    // The load fails with the error, traced once under the name, and leaves no library bound.
    void ExpectLoadError(const std::vector<uint8_t>& data, unsigned error, const char* name = "built") {
        // Without this, an earlier failure under the same name would be counted too and the check
        // for exactly one trace would be wrong.
        TraceRecorder::Clear();
        void* module = LoadCopy(data, name);
        EXPECT_EQ(module, nullptr);
        // An image that loads against expectation is still unloaded, so that its libraries do not
        // also upset the count check below and the rows that follow.
        if (module != nullptr) {
            peFreeLibrary(module);
        }
        EXPECT_EQ(TraceRecorder::Count(LoadErrorTrace(name, error)), 1u)
            << "traces: " << ::testing::PrintToString(TraceRecorder::Lines());
        // Compares with the snapshot from SetUp, not with the state on entry, so a test must free
        // its own modules before it calls ExpectLoadError.
        ExpectCountsUnchanged();
    }

    // The complete snapshot, compared as a whole; m_zelx and m_kernel are copies of two of its
    // members.
    LibraryCounts m_before;
    // The loaded image, or null after checking the expected error (0: none expected).
    void* LoadExpecting(const std::vector<uint8_t>& data, unsigned error) {
        // For an error row null is the expected outcome and the checks are already done, so
        // callers simply go on to the next row.
        if (error != 0) {
            ExpectLoadError(data, error);
            return nullptr;
        }
        // A failure is recorded with EXPECT because ASSERT macros cannot be used in a function
        // that returns a value. Callers must therefore test for null before they read the module,
        // and must free what they get.
        void* module = LoadCopy(data, "built");
        EXPECT_NE(module, nullptr) << ::testing::PrintToString(TraceRecorder::Lines());
        return module;
    }

    uint32_t m_zelx = 0;
    uint32_t m_kernel = 0;
};

// The base address that pointers in the test data are written against. Relocation replaces it with
// the real load address: 0x180001000 becomes module + 0x1000.
constexpr uint64_t kImageBase = 0x180000000;

// .text at 0x1000 (the entry), .data at 0x2000 holding a pointer to the entry with its 64-bit relocation,
// .edata (Base 1: six functions, "Entry" naming the sixth), .idata (two KERNEL32 imports), .reloc.
PeImageBuilder FullBuilder() {
    // Tests that patch single fields start from this image because it has exports, imports and
    // relocations at once; each call returns a fresh builder that can be extended before Build.
    PeImageBuilder b;
    std::vector<uint8_t> data(0x100, 0);
    const uint64_t pointer = kImageBase + 0x1000;
    std::memcpy(data.data(), &pointer, sizeof pointer);
    b.AddSection({".data", data, 0x2000, 0x100});
    // The name's index 5 counts from zero and leaves out the base, so "Entry" is the function at
    // 0x1005, which is ordinal 5 + 1 = 6.
    b.SetExports(1, {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005}, {"Entry"}, {5});
    b.AddImport("KERNEL32.dll", {{"HeapAlloc"}, {"HeapFree"}});
    // The top four bits of an entry are the type and the low twelve the offset in the page: 0xA000
    // is type 10 at 0x2000 + 0, the pointer stored above. The zero entry is padding that brings
    // the block to a multiple of four bytes.
    b.AddRelocationBlock(0x2000, {0xA000, 0x0000});
    return b;
}

// Positions in FullBuilder's section table. Sections added by hand come before the generated ones,
// so one more AddSection moves kEdata, kIdata and kReloc up by one.
enum SectionIndex : size_t { kText, kData, kEdata, kIdata, kReloc };

// The file offset of an RVA inside a section of a built image.
size_t FileOffset(const PeImage& image, size_t section, uint32_t rva) {
    // With a section at RVA 0x4000 and raw data at 0x800, RVA 0x4010 gives 0x800 + 0x10 = 0x810.
    // The RVA must lie in the given section, since nothing here checks it.
    return image.Get32(PeImage::Section(section, Pe::kSectionPointerToRawData)) + (rva - image.sectionRvas[section]);
}

TEST_F(PeLoader, LoadsRelocatesBindsAndUnloadsABuiltImage) {
    const PeImage image = FullBuilder().Build();
    void* module = LoadCopy(image.bytes, "built");
    ASSERT_NE(module, nullptr) << ::testing::PrintToString(TraceRecorder::Lines());
    EXPECT_EQ(Address(module) % 0x1000, 0u);
    // Applying the relocation twice would add the load offset twice, so the exact value also rules
    // that out.
    EXPECT_EQ(Read64(module, 0x2000), Address(module) + 0x1000); // relocated once
    // importAddressRvas lists the address table slots in the order the imports were added:
    // HeapAlloc first, then HeapFree.
    EXPECT_EQ(Read64(module, image.importAddressRvas[0]), Address(EntryOf(&zelHeapAllocWin64)));
    EXPECT_EQ(Read64(module, image.importAddressRvas[1]), Address(EntryOf(&zelHeapFreeWin64)));
    EXPECT_EQ(InstanceCount("KERNEL32.DLL"), m_kernel + 1);
    // The loader's bookkeeping in the DOS header.
    EXPECT_LT(Solvaren::Test::ReadAt<uint32_t>(module, 40), 0x1000u);
    // The 32-bit value at 40 and the 64-bit values at 44 and 52 end at byte 60, where the NT
    // header offset starts, so that offset is left intact for later calls on the handle. The
    // pointer at 44 is not 8-byte aligned.
    EXPECT_STREQ(reinterpret_cast<const char*>(Read64(module, 44)), "built");
    EXPECT_EQ(Read64(module, 52), 0u);
    EXPECT_EQ(peGetProcAddress(module, Ordinal(6)), static_cast<uint8_t*>(module) + 0x1005);
    // A load and a lookup that succeed are silent.
    EXPECT_TRUE(TraceRecorder::Lines().empty());
    peFreeLibrary(module);
}

TEST_F(PeLoader, EntryPointReturningZeroIsErrorOneAndReleasesTheLibraries) {
    PeImageBuilder b = FullBuilder();
    // A second library makes the check stronger: both have been bound by the time the entry
    // returns 0, and ExpectLoadError then requires both counts to be back at their start.
    b.AddImport("ZELX20.dll", {{"KestovaTrace"}});
    b.entryResult = 0;
    ExpectLoadError(b.Build().bytes, kPeErrorEntryFailed);
}

TEST_F(PeLoader, ContainersAreExpandedFirst) {
    const PeImage image = FullBuilder().Build();
    const std::vector<uint8_t> container = Solvaren::Tools::SsmPack(image.bytes, "built.dll");
    // Loads from the packed bytes; the relocated pointer then shows that the expanded image went
    // through the same steps as a plain one.
    void* module = LoadCopy(container, "packed");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(Read64(module, 0x2000), Address(module) + 0x1000);
    // Must come before the error cases, which compare the library counts with those from before
    // this load.
    peFreeLibrary(module);

    std::vector<uint8_t> notSsm = container;
    notSsm[2] = 'N'; // "SSN": taken for a container, refused
    ExpectLoadError(notSsm, kPeErrorBadImage);
    std::vector<uint8_t> badStream = container;
    badStream.back() = 0x00; // 255 followed by another byte
    ExpectLoadError(badStream, kPeErrorBadImage);
    std::vector<uint8_t> hugeClaim = container;
    const uint32_t claimed = 0xFFFFFFF0; // more than any stream of this length can produce
    // The four bytes at offset 20 hold the claimed expanded size. The claim has to be refused with
    // the ordinary image error.
    std::memcpy(hugeClaim.data() + 20, &claimed, 4);
    ExpectLoadError(hugeClaim, kPeErrorBadImage);
    // A container cut to its first 27 bytes must give the same error as the damaged ones.
    ExpectLoadError(std::vector<uint8_t>(container.begin(), container.begin() + 27), kPeErrorBadImage);
}

TEST_F(PeLoader, RelocationCases) {
    struct Block {
        // RVA that the offsets in the block's entries are added to.
        uint32_t page;
        std::vector<uint16_t> entries;
    };
    // Two sections sharing page 0x2000: A at 0x2000 (loaded length virtualSizeA, or all 0x200 bytes when 0)
    // and B at 0x2200, 0x200 bytes; every 8-byte field holds kImageBase + its own RVA.
    struct Row {
        const char* name;
        // Decides how far relocation reaches into A: with 0x100 it covers 0x2000 to 0x20FF,
        // although the raw bytes up to 0x21FF are still copied.
        uint32_t virtualSizeA;
        std::vector<Block> blocks;
        // Rows with an error leave the two lists below empty, because there is no module to read
        // from.
        unsigned error;                       // 0: loads
        std::vector<uint32_t> relocated = {}; // fields that hold the image base + their RVA after the load
        std::vector<uint32_t> untouched = {}; // fields that keep kImageBase + their RVA
    };
    // Entry 0xA1F8 in page 0x2000 is type 10 at 0x21F8, and 0xA208 reaches 0x2208 in B. A field
    // takes eight bytes: 0xA1FC covers 0x21FC to 0x2203 and straddles the sections. With A cut to
    // 0x100, 0xA0FC covers 0x20FC to 0x2103 and crosses the end at 0x2100, whereas 0xA100 starts
    // exactly there and is skipped. 0x0FFF is type 0, so it is padding despite its offset. Page
    // 0x9000 lies over neither section, so its type 3 entry does no harm.
    const Row rows[] = {
        {"one block across two sections relocates each field once",
         0,
         {{0x2000, {0xA008, 0xA1F8, 0xA208, 0xA3F0}}},
         0,
         {0x2008, 0x21F8, 0x2208, 0x23F0},
         {0x2000, 0x2200}},
        {"padding entries are skipped", 0, {{0x2000, {0x0000, 0xA010, 0x0000, 0x0FFF}}}, 0, {0x2010}, {0x2000}},
        {"a field past the loaded range is left alone",
         0x100,
         {{0x2000, {0xA008, 0xA100, 0xA1F8}}},
         0,
         {0x2008},
         {0x2100, 0x21F8}},
        {"a field across the loaded range's end is error 11", 0x100, {{0x2000, {0xA0FC}}}, kPeErrorBadRelocation},
        {"a field across the boundary of two sections is error 11", 0, {{0x2000, {0xA1FC}}}, kPeErrorBadRelocation},
        {"a field across a section's start is error 11", 0x100, {{0x2000, {0xA1FC}}}, kPeErrorBadRelocation},
        {"type 3 is error 11", 0, {{0x2000, {0xA008, 0x3010}}}, kPeErrorBadRelocation},
        {"type 3 in a block no section touches is never read",
         0,
         {{0x9000, {0x3010}}, {0x2000, {0xA008}}},
         0,
         {0x2008}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PeImageBuilder b;
        // The alignment lets B start at 0x2200, in the same 4 KB page as A, so that a single
        // relocation block spans both.
        b.sectionAlignment = 0x200;
        for (uint32_t va : {0x2000u, 0x2200u}) {
            std::vector<uint8_t> data(0x200);
            // Fills the 64 fields of the section. As each value contains its own RVA, a field that
            // was relocated wrongly or moved can be told from its neighbours.
            for (uint32_t i = 0; i + 8 <= data.size(); i += 8) {
                const uint64_t value = kImageBase + va + i;
                std::memcpy(data.data() + i, &value, 8);
            }
            // A virtual size of 0 stands for the whole data, so only A is ever shortened.
            b.AddSection({va == 0x2000 ? "A" : "B", data, va, va == 0x2000 ? row.virtualSizeA : 0});
        }
        for (const Block& block : row.blocks) {
            b.AddRelocationBlock(block.page, block.entries);
        }
        const PeImage image = b.Build();
        void* module = LoadExpecting(image.bytes, row.error);
        if (module == nullptr) {
            continue;
        }
        for (uint32_t rva : row.relocated) {
            // A field relocated once for each of the two sections would be off by another load
            // offset and fail here.
            EXPECT_EQ(Read64(module, rva), Address(module) + rva) << std::hex << rva;
        }
        for (uint32_t rva : row.untouched) {
            // These bytes must be present but unchanged, which separates a skipped relocation from
            // data that was never copied.
            EXPECT_EQ(Read64(module, rva), kImageBase + rva) << std::hex << rva;
        }
        peFreeLibrary(module);
    }
}

TEST_F(PeLoader, ImportBinding) {
    struct Row {
        const char* name;
        // Libraries in descriptor order, each with its items; an item with an empty name and a
        // number is imported by ordinal.
        std::vector<std::pair<std::string, std::vector<PeImageBuilder::ImportItem>>> imports;
        unsigned error;             // 0: loads
        // One flat list over all libraries, in the same order as importAddressRvas.
        std::vector<void*> entries; // the address table after the load
    };
    // Ordinal 26 and the name __ZelOp32 must give the same entry, and library names match in any
    // case while function names do not. In the HeapSize and USER32 rows the failure comes after
    // other imports were bound, so those rows also test that the partial binding is undone.
    const Row rows[] = {
        {"kernel32.dll in lower case binds",
         {{"kernel32.dll", {{"HeapAlloc"}, {"OutputDebugStringA"}}}},
         0,
         {EntryOf(&zelHeapAllocWin64), EntryOf(&zelOutputDebugStringAWin64)}},
        {"runtime entries by ordinal and by name",
         {{"ZELX20.dll", {{"", 26}, {"", 14}, {"__ZelOp32"}}}},
         0,
         {EntryOf(&zelZelOp32Win64), EntryOf(&zelKestovaTraceWin64), EntryOf(&zelZelOp32Win64)}},
        {"both libraries, one twice",
         {{"ZELX20.DLL", {{"KestovaTrace"}}}, {"KERNEL32.DLL", {{"HeapFree"}}}, {"Kernel32.dll", {{"GlobalLock"}}}},
         0,
         {EntryOf(&zelKestovaTraceWin64), EntryOf(&zelHeapFreeWin64), EntryOf(&zelGlobalLockWin64)}},
        {"HeapSize is error 6 and releases what was bound",
         {{"ZELX20.dll", {{"KestovaTrace"}}}, {"KERNEL32.dll", {{"HeapAlloc"}, {"HeapSize"}}}},
         kPeErrorUnknownImport,
         {}},
        {"an ordinal the runtime lacks is error 6", {{"ZELX20.dll", {{"", 99}}}}, kPeErrorUnknownImport, {}},
        {"names compare exactly", {{"KERNEL32.dll", {{"heapalloc"}}}}, kPeErrorUnknownImport, {}},
        {"another library is error 3 and releases what was bound",
         {{"KERNEL32.dll", {{"HeapAlloc"}}}, {"ZELX20.dll", {{"KestovaTrace"}}}, {"USER32.dll", {{"MessageBoxA"}}}},
         kPeErrorUnknownLibrary,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PeImageBuilder b;
        for (const auto& [library, items] : row.imports) {
            b.AddImport(library, items);
        }
        const PeImage image = b.Build();
        void* module = LoadExpecting(image.bytes, row.error);
        if (module == nullptr) {
            continue;
        }
        // Guards the loop below, which indexes both lists with one counter.
        ASSERT_EQ(image.importAddressRvas.size(), row.entries.size());
        for (size_t i = 0; i < row.entries.size(); ++i) {
            EXPECT_EQ(Read64(module, image.importAddressRvas[i]), Address(row.entries[i])) << i;
        }
        // Only asks that something was counted, since rows differ in which libraries they bind.
        // The exact balance is checked after the unload.
        EXPECT_GT(InstanceCount("ZELX20.dll") + InstanceCount("KERNEL32.DLL"), m_zelx + m_kernel);
        peFreeLibrary(module);
        // Checked per row as well as in TearDown, so that an imbalance is reported under the row
        // that caused it.
        ExpectCountsUnchanged();
    }
}

TEST_F(PeLoader, DebugDirectoryNeedsAMarkerSection) {
    // Either marker name is enough, and the last row puts the marker before .pdata to show that
    // section order does not matter. The .pdata section alone changes nothing: the first two rows
    // fail with the same error.
    const struct {
        const char* name;
        std::vector<std::string> sections;
        unsigned error;
    } rows[] = {
        {"debug and .pdata without a marker", {".pdata"}, kPeErrorDebugWithoutMarker},
        {"debug without .pdata or a marker", {}, kPeErrorDebugWithoutMarker},
        {"debug, .pdata and ZELnoaft", {".pdata", "ZELnoaft"}, 0},
        {"debug, .pdata and ZELaft", {"ZELaft", ".pdata"}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PeImageBuilder b;
        b.AddDebugDirectory();
        for (const std::string& name : row.sections) {
            // The added sections have the same contents, so the names are what decides the
            // outcome.
            b.AddSection({name, std::vector<uint8_t>(16, 1)});
        }
        const PeImage image = b.Build();
        void* module = LoadExpecting(image.bytes, row.error);
        if (module == nullptr) {
            continue;
        }
        peFreeLibrary(module);
    }
}

TEST_F(PeLoader, ExportsByOrdinalAndName) {
    PeImageBuilder b;
    // Eight slots with Base 1 give ordinals 1 to 8. Slot 6 is empty and slot 7 points outside the
    // image, and "Far" has index 9 where the last slot is 7. None of this stops the load: the bad
    // entries are only refused when they are looked up.
    b.SetExports(1, {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0, 0x7FFFFFF0}, {"Alpha", "Beta", "Far"},
                 {5, 1, 9});
    void* module = LoadCopy(b.Build().bytes, "built");
    ASSERT_NE(module, nullptr);
    auto* base = static_cast<uint8_t*>(module);
    // Ordinals have the base subtracted before they index the table, so 6 becomes slot 5. Indexes
    // from the name table are used directly, so "Alpha" with 5 reaches that same slot.
    const struct {
        const char* name;
        const char* wanted;
        void* expected;
    } rows[] = {
        {"ordinal 6 with Base 1 is AddressOfFunctions[5]", Ordinal(6), base + 0x1005},
        {"ordinal 1 is the first function", Ordinal(1), base + 0x1000},
        {"ordinal 0 is below the base", Ordinal(0), nullptr},
        {"ordinal 9 is past the table", Ordinal(9), nullptr},
        {"an empty slot is no entry", Ordinal(7), nullptr},
        {"an address outside the image is no entry", Ordinal(8), nullptr},
        {"a name maps through the ordinal table", "Alpha", base + 0x1005},
        {"the second name", "Beta", base + 0x1001},
        {"names compare exactly", "alpha", nullptr},
        {"a name whose index is past the table", "Far", nullptr},
        {"an unknown name", "Gamma", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(peGetProcAddress(module, row.wanted), row.expected);
    }
    peFreeLibrary(module);

    PeImageBuilder six;
    // With a single function and Base 6, ordinal 6 is slot 0. Ordinal 5 would be slot -1, which in
    // unsigned arithmetic is a huge index, so it has to be refused.
    six.SetExports(6, {0x1003});
    module = LoadCopy(six.Build().bytes, "built");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(peGetProcAddress(module, Ordinal(6)), static_cast<uint8_t*>(module) + 0x1003);
    EXPECT_EQ(peGetProcAddress(module, Ordinal(5)), nullptr);
    peFreeLibrary(module);
    // A lookup that finds nothing in a valid module returns null without a trace, unlike a lookup
    // on an invalid handle.
    EXPECT_TRUE(TraceRecorder::Lines().empty());
}

// Every header, section and directory field the loader indexes with, made bad.
TEST_F(PeLoader, CorruptFieldsAreRefusedWithErrorFive) {
    // Offsets and sizes are taken once from the intact image; the rows capture them by reference
    // and apply them to copies with the same layout.
    const PeImage good = FullBuilder().Build();
    const uint32_t sizeOfImage = good.sizeOfImage;
    const uint32_t dataSize = static_cast<uint32_t>(good.bytes.size());
    const uint32_t idata = good.sectionRvas[kIdata];
    const uint32_t edata = good.sectionRvas[kEdata];
    // The first import descriptor stands at the very start of .idata, just as the export directory
    // stands at the start of .edata.
    const size_t descriptor = FileOffset(good, kIdata, idata);
    const size_t exportDirectory = FileOffset(good, kEdata, edata);
    // The descriptor holds an RVA, which must be turned into a file offset because the patches
    // work on the bytes before loading.
    const size_t firstLookup = FileOffset(good, kIdata, good.Get32(descriptor + Pe::kImportOriginalFirstThunk));
    const size_t relocationBlock = FileOffset(good, kReloc, good.sectionRvas[kReloc]);
    const auto nt = [](size_t field) { return PeImage::Nt(field); };

    struct Row {
        const char* name;
        // Damages one aspect of a fresh copy, so that the error can be put down to that change.
        std::function<void(PeImage&)> patch;
        // 5 in all rows but the last two, where a malformed relocation block gives 11.
        unsigned error;
    };
    // Several values miss a limit by little: 63 bytes is one less than a DOS header, dataSize -
    // 263 leaves one byte less than the 264 of the 64-bit NT headers, and 0x10001000 is one page
    // above 256 MB. A hint/name entry at sizeOfImage - 2 has room for its two-byte hint but not
    // for a name.
    const Row rows[] = {
        {"data shorter than the DOS header", [](PeImage& i) { i.bytes.resize(63); }, 5},
        {"no MZ", [](PeImage& i) { i.bytes[1] = 'X'; }, 5},
        {"a negative NT header offset", [](PeImage& i) { i.Put32(Pe::kDosNtHeaderOffset, 0x80000000); }, 5},
        {"NT headers past the data", [&](PeImage& i) { i.Put32(Pe::kDosNtHeaderOffset, dataSize - 263); }, 5},
        {"no PE signature", [&](PeImage& i) { i.bytes[nt(2)] = 1; }, 5},
        {"a section table past the data", [&](PeImage& i) { i.Put16(nt(Pe::kNumberOfSections), 0xFFFF); }, 5},
        {"a section table moved past the data", [&](PeImage& i) { i.Put16(nt(Pe::kSizeOfOptionalHeader), 0xFFF0); }, 5},
        {"a section table past SizeOfHeaders", [&](PeImage& i) { i.Put16(nt(Pe::kNumberOfSections), 40); }, 5},
        {"SizeOfHeaders short of the section table", [&](PeImage& i) { i.Put32(nt(Pe::kSizeOfHeaders), 0x200); }, 5},
        {"SizeOfHeaders short of the NT headers", [&](PeImage& i) { i.Put32(nt(Pe::kSizeOfHeaders), 0x100); }, 5},
        {"SizeOfHeaders past the data", [&](PeImage& i) { i.Put32(nt(Pe::kSizeOfHeaders), dataSize + 1); }, 5},
        {"SizeOfHeaders past SizeOfImage", [&](PeImage& i) { i.Put32(nt(Pe::kSizeOfImage), 0x300); }, 5},
        {"SectionAlignment 0", [&](PeImage& i) { i.Put32(nt(Pe::kSectionAlignment), 0); }, 5},
        {"SectionAlignment not a power of two", [&](PeImage& i) { i.Put32(nt(Pe::kSectionAlignment), 0x1800); }, 5},
        {"SectionAlignment of 2 GB", [&](PeImage& i) { i.Put32(nt(Pe::kSectionAlignment), 0x80000000); }, 5},
        {"SizeOfImage 0", [&](PeImage& i) { i.Put32(nt(Pe::kSizeOfImage), 0); }, 5},
        {"SizeOfImage above 256 MB", [&](PeImage& i) { i.Put32(nt(Pe::kSizeOfImage), 0x10001000); }, 5},
        {"SizeOfImage that overflows with the alignment",
         [&](PeImage& i) {
             // Rounding 0xFFFFF000 up to a multiple of 0x80000000 in 32 bits wraps: the sum with
             // 0x7FFFFFFF is 0x7FFFEFFF, which rounds down to 0. The size has to be refused before
             // such a result could be used.
             i.Put32(nt(Pe::kSizeOfImage), 0xFFFFF000);
             i.Put32(nt(Pe::kSectionAlignment), 0x80000000);
         },
         5},
        {"the entry point inside the headers", [&](PeImage& i) { i.Put32(nt(Pe::kAddressOfEntryPoint), 0); }, 5},
        {"the entry point past the image", [&](PeImage& i) { i.Put32(nt(Pe::kAddressOfEntryPoint), sizeOfImage); }, 5},
        {"a relocation directory past the data",
         [&](PeImage& i) { i.Put32(PeImage::Directory(Pe::kDirectoryBaseRelocation) + 4, dataSize); }, 5},
        {"a relocation directory in no section",
         [&](PeImage& i) { i.Put32(PeImage::Directory(Pe::kDirectoryBaseRelocation), sizeOfImage + 0x1000); }, 5},
        {"section raw data past the data",
         [&](PeImage& i) { i.Put32(PeImage::Section(kData, Pe::kSectionPointerToRawData), dataSize - 0x10); }, 5},
        {"section raw data past the image",
         [&](PeImage& i) { i.Put32(PeImage::Section(kData, Pe::kSectionVirtualAddress), sizeOfImage - 0x10); }, 5},
        {"a section over the headers",
         [&](PeImage& i) { i.Put32(PeImage::Section(kData, Pe::kSectionVirtualAddress), 0x200); }, 5},
        {"an import directory outside the image",
         [&](PeImage& i) { i.Put32(PeImage::Directory(Pe::kDirectoryImport), 0xFFFFFFF0); }, 5},
        {"an import descriptor across the image's end",
         [&](PeImage& i) { i.Put32(PeImage::Directory(Pe::kDirectoryImport), sizeOfImage - 8); }, 5},
        {"a library name outside the image",
         [&](PeImage& i) { i.Put32(descriptor + Pe::kImportName, sizeOfImage + 0x100); }, 5},
        {"a lookup table outside the image",
         [&](PeImage& i) { i.Put32(descriptor + Pe::kImportOriginalFirstThunk, 0xFFFFFFF8); }, 5},
        {"an address table across the image's end",
         [&](PeImage& i) { i.Put32(descriptor + Pe::kImportFirstThunk, sizeOfImage - 4); }, 5},
        {"an address table over the headers", [&](PeImage& i) { i.Put32(descriptor + Pe::kImportFirstThunk, 0x40); },
         5},
        {"a hint/name entry outside the image", [&](PeImage& i) { i.Put64(firstLookup, 0x7FFFFFFF); }, 5},
        {"a hint/name entry with no room for a name", [&](PeImage& i) { i.Put64(firstLookup, sizeOfImage - 2); }, 5},
        {"an export directory across the image's end",
         [&](PeImage& i) { i.Put32(PeImage::Directory(Pe::kDirectoryExport), sizeOfImage - 8); }, 5},
        {"an export directory smaller than its header",
         [&](PeImage& i) { i.Put32(PeImage::Directory(Pe::kDirectoryExport) + 4, 20); }, 5},
        {"an export function table outside the directory",
         [&](PeImage& i) { i.Put32(exportDirectory + Pe::kExportAddressOfFunctions, edata + 0x1000); }, 5},
        {"an export function count past the directory",
         [&](PeImage& i) { i.Put32(exportDirectory + Pe::kExportNumberOfFunctions, 0x40000000); }, 5},
        {"an export name count past the directory",
         [&](PeImage& i) { i.Put32(exportDirectory + Pe::kExportNumberOfNames, 0x40000001); }, 5},
        {"an export name outside the directory",
         [&](PeImage& i) {
             // 0x10 lies inside the image but outside the export directory, so a check against the
             // image alone would let it through. The two count rows above it are similar: times
             // four bytes, 0x40000000 wraps to 0 and 0x40000001 to 4 in 32 bits, so the product
             // must be formed in a wider type or avoided.
             i.Put32(FileOffset(good, kEdata, i.Get32(exportDirectory + Pe::kExportAddressOfNames)), 0x10);
         },
         5},
        {"a relocation block past the directory", [&](PeImage& i) { i.Put32(relocationBlock + 4, 0x1000); }, 11},
        {"a relocation block smaller than its header", [&](PeImage& i) { i.Put32(relocationBlock + 4, 4); }, 11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy per row keeps one row's damage out of the next.
        PeImage image = good;
        row.patch(image);
        ExpectLoadError(image.bytes, row.error);
    }
    ExpectLoadError({}, kPeErrorBadImage);
    // The empty-data case above has just left a trace under the same name, which would spoil the
    // count of two.
    TraceRecorder::Clear();
    // Called directly because a null pointer with a size, or a valid pointer with size 0, cannot
    // be expressed through the vector that LoadCopy takes.
    EXPECT_EQ(peLoadLibrary("built", nullptr, 100), nullptr);
    EXPECT_EQ(peLoadLibrary("built", good.bytes.data(), 0), nullptr);
    EXPECT_EQ(TraceRecorder::Count(LoadErrorTrace("built", 5)), 2u);
}

// Binding must not overwrite what it reads: the unload finds the libraries to release through the same
// descriptors and names, so an address table over them would leave a library counted after the unload.
TEST_F(PeLoader, AddressTablesOverWhatTheBindingReadsAreRefused) {
    const PeImage good = FullBuilder().Build();
    const uint32_t idata = good.sectionRvas[kIdata];
    const size_t descriptor = FileOffset(good, kIdata, idata);
    const uint32_t lookup = good.Get32(descriptor + Pe::kImportOriginalFirstThunk);
    const uint32_t libraryName = good.Get32(descriptor + Pe::kImportName);
    // The second lookup entry is eight bytes after the first, and its low 32 bits are the RVA of
    // the hint/name entry for HeapFree.
    const uint32_t secondHintName = good.Get32(FileOffset(good, kIdata, lookup + 8));
    struct Row {
        const char* name;
        uint32_t firstThunk;
        // 0 means there is no separate lookup table, and the names are then read from the address
        // table itself.
        uint32_t originalFirstThunk;
        unsigned error;
    };
    // Slots are eight bytes and there are two imports. At secondHintName - 8 the second slot falls
    // on the HeapFree entry. At lookup + 8 the first slot falls on the second lookup entry, which
    // would be overwritten before it is read. In the last row each slot replaces just the entry it
    // was resolved from, so nothing still needed is lost and the load succeeds.
    const Row rows[] = {
        {"over its own descriptor", idata, lookup, kPeErrorBadImage},
        {"over the terminating descriptor", idata + uint32_t{Pe::kImportDescriptorSize}, lookup, kPeErrorBadImage},
        {"over the library name", libraryName, lookup, kPeErrorBadImage},
        {"over a hint/name entry", secondHintName - 8, lookup, kPeErrorBadImage},
        {"over the rest of a separate lookup table", lookup + 8, lookup, kPeErrorBadImage},
        {"the lookup table bound in place", lookup, 0, 0},
    };
    for (const Row& row : rows) {
        PeImage image = good;
        image.Put32(descriptor + Pe::kImportFirstThunk, row.firstThunk);
        image.Put32(descriptor + Pe::kImportOriginalFirstThunk, row.originalFirstThunk);
        // Packed after the patch, so that the same overlap is tried on both ways into the loader.
        const std::vector<uint8_t> container = Solvaren::Tools::SsmPack(image.bytes, "built.dll");
        const std::vector<uint8_t>* const shapes[] = {&image.bytes, &container};
        for (const std::vector<uint8_t>* data : shapes) {
            SCOPED_TRACE(std::string(row.name) + (data == &container ? ", container" : ", plain image"));
            void* module = LoadExpecting(*data, row.error);
            if (module == nullptr) {
                continue;
            }
            // Only the in-place row gets here, so the address table is where the lookup table was.
            EXPECT_EQ(Read64(module, lookup), Address(EntryOf(&zelHeapAllocWin64)));
            EXPECT_EQ(Read64(module, lookup + 8), Address(EntryOf(&zelHeapFreeWin64)));
            EXPECT_EQ(InstanceCount("KERNEL32.DLL"), m_kernel + 1);
            peFreeLibrary(module);
            ExpectCountsUnchanged();
        }
    }
}

// A library name that runs to the image's end without its NUL.
TEST_F(PeLoader, LibraryNameWithoutItsEndIsErrorFive) {
    PeImageBuilder b = FullBuilder();
    // A full page without a zero byte, so that a name read from it finds no end.
    b.AddSection({"tail", std::vector<uint8_t>(0x1000, 'A')});
    PeImage image = b.Build();
    // The 'A' section (after .text and .data, before the generated ones) moved to the end of the image.
    const size_t tail = 2;
    // The added section stands before the generated ones and shifts them by one from FullBuilder's
    // positions.
    const size_t idata = kIdata + 1;
    const uint32_t end = image.sizeOfImage;
    image.Put32(PeImage::Section(tail, Pe::kSectionVirtualAddress), end);
    // The image grows by exactly the moved section, so its last byte is an 'A'.
    image.Put32(PeImage::Nt(Pe::kSizeOfImage), end + 0x1000);
    const size_t descriptor = FileOffset(image, idata, image.sectionRvas[idata]);
    // The name starts 16 bytes before the image's end: the search for its NUL must stop there and
    // not run into memory behind the image.
    image.Put32(descriptor + Pe::kImportName, end + 0xFF0);
    ExpectLoadError(image.bytes, kPeErrorBadImage);
}

TEST_F(PeLoader, DirectoriesPastNumberOfRvaAndSizesAreAbsent) {
    PeImage image = FullBuilder().Build();
    // The import and relocation entries are still in the header bytes; lowering the count alone
    // must hide them.
    image.Put32(PeImage::Nt(Pe::kNumberOfRvaAndSizes), 1); // only the export directory counts
    void* module = LoadCopy(image.bytes, "built");
    ASSERT_NE(module, nullptr);
    // The pointer keeps its preferred-base value although the image was loaded elsewhere.
    EXPECT_EQ(Read64(module, 0x2000), kImageBase + 0x1000); // no relocation directory
    // Checked while the module is still loaded, which shows that nothing was bound at all rather
    // than bound and released.
    ExpectCountsUnchanged();                                // no import directory
    EXPECT_EQ(peGetProcAddress(module, Ordinal(6)), static_cast<uint8_t*>(module) + 0x1005);
    peFreeLibrary(module);

    image.Put32(PeImage::Nt(Pe::kNumberOfRvaAndSizes), 0);
    image.Put32(PeImage::Directory(Pe::kDirectoryExport), 0xFFFFFFF0); // would be refused if it counted
    module = LoadCopy(image.bytes, "built");
    ASSERT_NE(module, nullptr);
    // With no export directory a lookup in a valid module finds nothing.
    EXPECT_EQ(peGetProcAddress(module, Ordinal(6)), nullptr);
    peFreeLibrary(module);
}

// The unload reads the import descriptors from a copy of their section; corrupt loaded headers must not
// take it outside the image.
TEST_F(PeLoader, UnloadBoundsTheImportCopy) {
    const PeImage image = FullBuilder().Build();
    const uint32_t idata = image.sectionRvas[kIdata];

    // The header offsets computed for the built image also serve for the loaded one, as the
    // headers are mapped unchanged in position at its start.
    void* module = LoadCopy(image.bytes, "built");
    ASSERT_NE(module, nullptr);
    // The section that holds the descriptors now claims more than the image: the directory alone is copied.
    Write32(module, PeImage::Section(kIdata, Pe::kSectionSizeOfRawData), 0xFFFFFF00);
    peFreeLibrary(module);
    // KERNEL32 must have been released even though the section header was unusable.
    ExpectCountsUnchanged();

    module = LoadCopy(image.bytes, "built");
    ASSERT_NE(module, nullptr);
    // A name outside the image ends the walk: that library stays counted, nothing is read outside.
    Write32(module, idata + Pe::kImportName, image.sizeOfImage + 0x1000);
    peFreeLibrary(module);
    EXPECT_EQ(InstanceCount("KERNEL32.DLL"), m_kernel + 1);
    // Releases by hand the one instance that the broken-off walk left counted; otherwise TearDown
    // would report it.
    ImportFreeLibrary("KERNEL32.DLL");
}

// A 20-byte section placed at the import section's address, earlier in the table: the load maps the import
// section over it and binds both libraries, while the section the unload copies holds only the first
// descriptor. The unload must still release both.
TEST_F(PeLoader, UnloadReleasesDescriptorsPastTheCopiedSection) {
    PeImageBuilder b;
    // Filled with zeros, which would read as a terminating descriptor if the load did not put the
    // import section's data on top.
    b.AddSection({".rdata", std::vector<uint8_t>(Pe::kImportDescriptorSize, 0), 0x2000, 0});
    b.AddImport("ZELX20.dll", {{"KestovaTrace"}});
    b.AddImport("KERNEL32.dll", {{"HeapAlloc"}});
    PeImage image = b.Build();
    // Positions in the section table: .text is 0, and without exports the import section directly
    // follows .rdata.
    constexpr size_t kRdata = 1;
    constexpr size_t kImports = 2;
    // The overlap below only covers the first descriptor if the directory starts exactly where its
    // section does.
    ASSERT_EQ(image.Get32(PeImage::Directory(Pe::kDirectoryImport)), image.sectionRvas[kImports]);
    // Twenty bytes are one descriptor, the one for ZELX20.dll. The one for KERNEL32.dll starts at
    // the twenty-first byte, just outside the copied section.
    image.Put32(PeImage::Section(kRdata, Pe::kSectionSizeOfRawData), Pe::kImportDescriptorSize);
    image.Put32(PeImage::Section(kRdata, Pe::kSectionVirtualAddress), image.sectionRvas[kImports]);

    void* module = LoadCopy(image.bytes, "built");
    ASSERT_NE(module, nullptr) << ::testing::PrintToString(TraceRecorder::Lines());
    EXPECT_EQ(InstanceCount("ZELX20.dll"), m_zelx + 1);
    EXPECT_EQ(InstanceCount("KERNEL32.DLL"), m_kernel + 1);
    peFreeLibrary(module);
    // Passes only if KERNEL32.DLL was released too, although its descriptor was not part of the
    // copy.
    ExpectCountsUnchanged();
}

TEST_F(PeLoader, HandleOperationsRefuseWhatIsNoImage) {
    std::vector<uint8_t> notAnImage(4096, 0);
    // Passes the MZ check and leads to offset 0x80 through the field at byte 60, but finds "PX"
    // there, so the second signature must be checked as well.
    std::vector<uint8_t> wrongSignature(4096, 0);
    wrongSignature[0] = 'M';
    wrongSignature[1] = 'Z';
    wrongSignature[60] = 0x80;
    std::memcpy(wrongSignature.data() + 0x80, "PX\0\0", 4);
    for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(notAnImage.data()),
                         static_cast<void*>(wrongSignature.data())}) {
        TraceRecorder::Clear();
        peFreeLibrary(handle);
        EXPECT_EQ(peGetProcAddress(handle, Ordinal(6)), nullptr);
        // Filled beforehand to show that a refused call does not write to the caller's buffer.
        char buffer[16] = "unchanged";
        EXPECT_EQ(peGetModuleFileName(handle, buffer, sizeof buffer), 0u);
        EXPECT_STREQ(buffer, "unchanged");
        // Compares the whole list, so each operation must trace exactly once and in the order of
        // the calls above.
        EXPECT_EQ(
            TraceRecorder::Lines(),
            (std::vector<std::string>{"PELD: peFreeLibrary: invalid instance handle or corrupt memory image",
                                      "PELD: peGetProcAddress: invalid instance handle or corrupt memory image",
                                      "PELD: peGetModuleFileName: invalid instance handle or corrupt memory image"}));
    }
}

TEST_F(PeLoader, ModuleFileNameIsCutToTheBuffer) {
    void* module = LoadCopy(FullBuilder().Build().bytes, "zelx9920");
    ASSERT_NE(module, nullptr);
    // The length returned leaves out the NUL: size 5 gives "zelx" and 4, and size 9 is the
    // smallest that holds all eight characters. Size 0 must write nothing, not even a NUL.
    const struct {
        unsigned size;
        unsigned length;
        const char* text;
    } rows[] = {{0, 0, "########"}, {1, 0, ""},         {5, 4, "zelx"},
                {8, 7, "zelx992"},  {9, 8, "zelx9920"}, {64, 8, "zelx9920"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.size);
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        // Ends the filler after eight characters, so an untouched buffer compares equal to
        // "########" in the row with size 0.
        buffer[8] = '\0';
        EXPECT_EQ(peGetModuleFileName(module, buffer, row.size), row.length);
        EXPECT_STREQ(buffer, row.text);
    }
    // A null buffer gives 0 even though the size claims room.
    EXPECT_EQ(peGetModuleFileName(module, nullptr, 10), 0u);
    peFreeLibrary(module);
}

// The test module built by the mingw toolchain, packed by ssmpack and linked into this executable.
class TestModule : public PeLoader {};

TEST_F(TestModule, LoadsRunsItsRequestsAndUnloads) {
    void* module = LoadCopy(Solvaren::Test::TestModuleContainer(), "zelx9920");
    ASSERT_NE(module, nullptr) << ::testing::PrintToString(TraceRecorder::Lines());
    // The trace comes from the module itself and shows that its entry ran during the load.
    EXPECT_EQ(TraceRecorder::Lines(), std::vector<std::string>{"zelx9920: attach"});
    EXPECT_EQ(InstanceCount("ZELX20.dll"), m_zelx + 1);
    EXPECT_EQ(InstanceCount("KERNEL32.DLL"), m_kernel + 1);
    EXPECT_EQ(peGetProcAddress(module, "ModuleEntry"), nullptr); // exported without a name
    EXPECT_EQ(peGetProcAddress(module, Ordinal(7)), nullptr);
    // The lookup returns a data pointer; the entry is then run through zelCallWin64 and not called
    // directly.
    const auto entry = reinterpret_cast<ZelWin64ModuleEntry>(peGetProcAddress(module, Ordinal(6)));
    ASSERT_NE(entry, nullptr);

    auto block = std::make_unique<ZelParamBlock>();
    // Starts with ModuleInstance null and Status 0, so what is read later was written by the
    // calls.
    std::memset(block.get(), 0, sizeof(ZelParamBlock));
    TraceRecorder::Clear();
    // Request 1 must come first: it creates the instance that the block carries through the
    // following requests.
    ASSERT_EQ(zelCallWin64(entry, block.get(), 1), 1);
    void* instance = block->ModuleInstance;
    ASSERT_NE(instance, nullptr);
    EXPECT_GE(malloc_usable_size(instance), 256u); // HeapAlloc's memory, from the runtime's allocator
    const std::vector<uint8_t> zeroes(256, 0);
    EXPECT_EQ(std::memcmp(instance, zeroes.data(), zeroes.size()), 0);
    EXPECT_EQ(TraceRecorder::Lines(), std::vector<std::string>{"zelx9920: initialised"});

    // Requests 3, 5 and 9 return 2 and put the reason in Status, while 6 returns its code directly
    // and leaves Status at 0. Request 4 is kept out of the table because it ends the instance the
    // others work with.
    const struct {
        int request;
        int result;
        int32_t status;
        std::vector<std::string> traces;
    } rows[] = {
        {2, 1, 0, {"zelx9920: executed"}},
        {3, 2, kZelStatusNotAttached, {}}, // _ZelOp32 by name: the runtime attached no module to this block
        {5, 2, kZelStatusNotAttached, {}}, // the same by ordinal
        {6, kZelStatusModuleNotFound, 0, {}},
        {9, 2, kZelStatusBadRequest, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        TraceRecorder::Clear();
        // Status and the word at 0x900 are reset for each row, so that a value left by one request
        // cannot pass for the result of the next.
        block->Status = 0;
        uint32_t good = 0;
        std::memcpy(reinterpret_cast<uint8_t*>(block.get()) + 0x900, &good, 4);
        EXPECT_EQ(zelCallWin64(entry, block.get(), row.request), row.result);
        const int32_t status = block->Status; // a packed field: read by value
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(TraceRecorder::Lines(), row.traces);
        if (row.request == 2) {
            // Copied out with memcpy because the word is addressed by its byte offset in the
            // block; request 2 is expected to store 300 there.
            std::memcpy(&good, reinterpret_cast<uint8_t*>(block.get()) + 0x900, 4);
            EXPECT_EQ(good, 300u) << "zeroed, grown and kept memory through the kernel entries";
        }
    }

    TraceRecorder::Clear();
    EXPECT_EQ(zelCallWin64(entry, block.get(), 4), 1);
    // Copied into a local first, as with Status, so that the check does not bind a reference to a
    // packed field.
    const void* cleared = block->ModuleInstance;
    EXPECT_EQ(cleared, nullptr);
    EXPECT_EQ(TraceRecorder::Lines(), std::vector<std::string>{"zelx9920: terminated"});

    // Six bytes hold five characters and the NUL, so the eight-character name is cut to "zelx9".
    char name[6];
    EXPECT_EQ(peGetModuleFileName(module, name, sizeof name), 5u);
    EXPECT_STREQ(name, "zelx9");

    TraceRecorder::Clear();
    peFreeLibrary(module);
    EXPECT_EQ(TraceRecorder::Lines(), std::vector<std::string>{"zelx9920: detach"});
    // Compared with 0 and not with the counts from SetUp, so these two lines hold only if both
    // libraries had no instances when the test began.
    EXPECT_EQ(InstanceCount("ZELX20.dll"), 0u);
    EXPECT_EQ(InstanceCount("KERNEL32.DLL"), 0u);
}

TEST_F(TestModule, PlainImageAndTwoInstancesAtOnce) {
    const std::vector<uint8_t> image = Solvaren::Test::TestModuleImage();
    ASSERT_FALSE(image.empty());
    void* first = LoadCopy(image, "zelx9920");
    // Loaded under the same name while the first is still in use: the second load must give an
    // image of its own, not the existing one.
    void* second = LoadCopy(Solvaren::Test::TestModuleContainer(), "zelx9920");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(InstanceCount("KERNEL32.DLL"), m_kernel + 2);
    for (void* module : {first, second}) {
        const auto entry = reinterpret_cast<ZelWin64ModuleEntry>(peGetProcAddress(module, Ordinal(6)));
        ASSERT_NE(entry, nullptr);
        // Each module gets its own zeroed block and runs through create, execute and terminate
        // while the other stays loaded.
        auto block = std::make_unique<ZelParamBlock>();
        std::memset(block.get(), 0, sizeof(ZelParamBlock));
        EXPECT_EQ(zelCallWin64(entry, block.get(), 1), 1);
        EXPECT_EQ(zelCallWin64(entry, block.get(), 2), 1);
        EXPECT_EQ(zelCallWin64(entry, block.get(), 4), 1);
    }
    // The older module goes first, with the younger still bound to the same library; TearDown then
    // checks that both releases were counted.
    peFreeLibrary(first);
    peFreeLibrary(second);
}

}} // namespace

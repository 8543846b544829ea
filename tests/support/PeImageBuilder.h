#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Solvaren::Test {

// A PE32+ x64 image built in memory, with the places of what the builder laid out, and helpers to patch
// its fields in place (little-endian, any alignment).
struct PeImage {
    std::vector<uint8_t> bytes;
    uint32_t entryRva = 0;
    uint32_t sizeOfImage = 0;
    std::vector<uint32_t> importAddressRvas; // one per imported item, in the order they were added
    std::vector<uint32_t> sectionRvas;       // per section in table order

    // Offsets in bytes of header fields: NT-header-relative field offsets from runtime/PeFormat.h,
    // a data directory entry, a field of the i-th section header.
    static size_t Nt(size_t field);
    static size_t Directory(size_t index);
    static size_t Section(size_t index, size_t field);

    uint16_t Get16(size_t offset) const;
    uint32_t Get32(size_t offset) const;
    void Put16(size_t offset, uint16_t value);
    void Put32(size_t offset, uint32_t value);
    void Put64(size_t offset, uint64_t value);
};

// Builds the exact images the loader's cases need, including the ones no linker makes: sections at chosen
// addresses, hand-made relocation blocks, imports by name or ordinal from any library, export tables with
// any base, a debug directory. By default the image has a .text section at 0x1000 holding the entry
// "mov eax, <entryResult>; ret".
class PeImageBuilder {
public:
    static constexpr uint32_t kNtOffset = 0x80;

    struct Section {
        std::string name;            // at most 8 bytes
        std::vector<uint8_t> data;   // raw data; SizeOfRawData is its size rounded up to FileAlignment
        uint32_t virtualAddress = 0; // 0: the next free SectionAlignment boundary
        uint32_t virtualSize = 0;    // 0: the size of data
    };
    struct ImportItem {
        std::string name;     // imported by name when not empty
        uint16_t ordinal = 0; // otherwise by this ordinal
    };

    uint64_t imageBase = 0x180000000;
    uint32_t sectionAlignment = 0x1000;
    uint32_t fileAlignment = 0x200;
    uint32_t entryResult = 1;

    // Sections in table order after .text; generated sections (.edata, .idata, .reloc, .debug) follow them.
    void AddSection(Section section);
    void AddImport(std::string library, std::vector<ImportItem> items);
    // AddressOfFunctions holds functionRvas; names[i] maps to the function index nameIndices[i].
    void SetExports(uint32_t base, std::vector<uint32_t> functionRvas, std::vector<std::string> names = {},
                    std::vector<uint16_t> nameIndices = {});
    // One relocation block, written as given: page address, size 8 + 2 x entries, the entries.
    void AddRelocationBlock(uint32_t page, std::vector<uint16_t> entries);
    void AddDebugDirectory();

    PeImage Build() const;

private:
    struct Import {
        std::string library;
        std::vector<ImportItem> items;
    };
    struct Exports {
        uint32_t base = 0;
        std::vector<uint32_t> functions;
        std::vector<std::string> names;
        std::vector<uint16_t> nameIndices;
    };
    struct RelocationBlock {
        uint32_t page = 0;
        std::vector<uint16_t> entries;
    };

    std::vector<Section> m_sections;
    std::vector<Import> m_imports;
    std::optional<Exports> m_exports;
    std::vector<RelocationBlock> m_relocations;
    bool m_debug = false;
};

} // namespace Solvaren::Test

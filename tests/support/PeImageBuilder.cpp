/*
 * Builds a 64-bit PE DLL image in a byte vector and reads or patches fields of the result. The Add
 * and Set calls store their input, and Build, which is const and can be repeated, turns it into a
 * list of planned sections. It then assigns each one an address and a file position, and writes
 * headers, section table and contents through Writer. Import and export contents hold RVAs into
 * their own section, so Build generates them once when planning and again when the address is
 * known. The returned PeImage records where things ended up.
 */
#include "support/PeImageBuilder.h"

#include "runtime/PeFormat.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Solvaren::Test {
namespace {

// The .debug section is this many zero bytes, and its data directory entry reports the same size.
constexpr uint32_t kDebugDirectorySize = 28;

// Rounds up to a multiple of alignment, which must not be 0. The sum is formed in 64 bits so that
// it cannot wrap before the division: 0x201 with alignment 0x200 gives 0x400, while 0x200 and 0
// stay as they are.
uint32_t AlignUp(uint64_t value, uint32_t alignment) {
    return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

// Writes at absolute offsets in any order into a vector it only refers to, so the vector must
// outlive it.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : m_out(out) {}
    void At(size_t offset, const void* data, size_t size) {
        // Bytes skipped over by the growth are zero, and the table terminators below rely on that
        // instead of being written.
        if (offset + size > m_out.size()) {
            m_out.resize(offset + size);
        }
        std::memcpy(m_out.data() + offset, data, size);
    }
    void U16(size_t offset, uint16_t v) { At(offset, &v, 2); }
    void U32(size_t offset, uint32_t v) { At(offset, &v, 4); }
    void U64(size_t offset, uint64_t v) { At(offset, &v, 8); }
    // The extra byte is the terminating NUL that c_str() guarantees.
    void Text(size_t offset, const std::string& text) { At(offset, text.c_str(), text.size() + 1); }

private:
    std::vector<uint8_t>& m_out;
};

} // namespace

size_t PeImage::Nt(size_t field) {
    return PeImageBuilder::kNtOffset + field;
}

// Gives the offset of the entry's RVA; its size field lies 4 bytes further on.
size_t PeImage::Directory(size_t index) {
    return Nt(Pe::kDataDirectories + index * Pe::kDataDirectorySize);
}

// The section table directly follows the optional header, and index 0 is .text in a built image.
size_t PeImage::Section(size_t index, size_t field) {
    return Nt(Pe::kOptionalHeader + Pe::kOptionalHeaderSize + index * Pe::kSectionHeaderSize + field);
}

// memcpy allows odd offsets. The caller must keep the whole field inside bytes.
uint16_t PeImage::Get16(size_t offset) const {
    uint16_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

uint32_t PeImage::Get32(size_t offset) const {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Unlike Writer::At, the Put helpers never grow bytes, so the field must already lie inside the
// image.
void PeImage::Put16(size_t offset, uint16_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void PeImage::Put32(size_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void PeImage::Put64(size_t offset, uint64_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

void PeImageBuilder::AddSection(Section section) {
    // Build copies the name into a char[8] by its length, so a longer one would overrun that
    // array.
    if (section.name.size() > 8) {
        throw std::invalid_argument("section names have at most 8 bytes");
    }
    m_sections.push_back(std::move(section));
}

void PeImageBuilder::AddImport(std::string library, std::vector<ImportItem> items) {
    m_imports.push_back({std::move(library), std::move(items)});
}

void PeImageBuilder::SetExports(uint32_t base, std::vector<uint32_t> functionRvas, std::vector<std::string> names,
                                std::vector<uint16_t> nameIndices) {
    // exportData reads nameIndices[i] for each name, so the two lists must be equally long. The
    // names keep the order given, and a second call replaces the first table.
    if (names.size() != nameIndices.size()) {
        throw std::invalid_argument("one function index per export name");
    }
    m_exports = Exports{base, std::move(functionRvas), std::move(names), std::move(nameIndices)};
}

// Entries are neither sorted nor padded: three of them give a block size of 8 + 2 * 3 = 14.
void PeImageBuilder::AddRelocationBlock(uint32_t page, std::vector<uint16_t> entries) {
    m_relocations.push_back({page, std::move(entries)});
}

void PeImageBuilder::AddDebugDirectory() {
    m_debug = true;
}

PeImage PeImageBuilder::Build() const {
    enum class Kind { Text, User, ExportData, ImportData, RelocationData, DebugData };
    // One section on its way into the image. A va of 0 means not placed yet, and a virtualSize of
    // 0 means the size of data.
    struct Planned {
        std::string name;
        Kind kind;
        std::vector<uint8_t> data;
        uint32_t va = 0;
        uint32_t virtualSize = 0;
        uint32_t rawPointer = 0;
        uint32_t rawSize = 0;
    };
    std::vector<Planned> plan;
    // mov eax, entryResult; ret
    std::vector<uint8_t> text = {0xB8,
                                 static_cast<uint8_t>(entryResult),
                                 static_cast<uint8_t>(entryResult >> 8),
                                 static_cast<uint8_t>(entryResult >> 16),
                                 static_cast<uint8_t>(entryResult >> 24),
                                 0xC3};
    // .text must stay first, because the entry RVA is later taken from plan.front().
    plan.push_back({".text", Kind::Text, text});
    for (const Section& s : m_sections) {
        plan.push_back({s.name, Kind::User, s.data, s.virtualAddress, s.virtualSize});
    }

    // Generated sections: sized first (their layout does not depend on where they go), filled once placed.
    std::vector<uint32_t> iat;
    // Lays out the descriptors, then the lookup tables of all libraries, then all address tables,
    // then the strings. For a single library with two items each table takes (2 + 1) * 8 = 24
    // bytes, so its address table starts 24 bytes after its lookup table.
    const auto importData = [&](uint32_t base) {
        std::vector<uint8_t> out;
        Writer w(out);
        // The lambda runs twice; without this the offsets from the run at base 0 would stay in
        // front of the real RVAs.
        iat.clear();
        // The extra descriptor stays zero and ends the list, as the extra thunk does in each table
        // below.
        size_t cursor = (m_imports.size() + 1) * Pe::kImportDescriptorSize;
        std::vector<size_t> lookups;
        std::vector<size_t> addresses;
        for (const Import& import : m_imports) {
            lookups.push_back(cursor);
            cursor += (import.items.size() + 1) * 8;
        }
        for (const Import& import : m_imports) {
            addresses.push_back(cursor);
            cursor += (import.items.size() + 1) * 8;
        }
        for (size_t i = 0; i < m_imports.size(); ++i) {
            const Import& import = m_imports[i];
            for (size_t j = 0; j < import.items.size(); ++j) {
                uint64_t thunk = 0;
                if (import.items[j].name.empty()) {
                    thunk = Pe::kImportByOrdinal | import.items[j].ordinal;
                } else {
                    // An import by name points at a hint/name entry, which is written at the
                    // cursor.
                    thunk = base + cursor;
                    w.U16(cursor, 0); // hint
                    w.Text(cursor + 2, import.items[j].name);
                    // Hint, name and NUL, rounded up to an even length: "Beep" takes 2 + 4 + 1 = 7
                    // bytes and advances the cursor by 8.
                    cursor += (2 + import.items[j].name.size() + 1 + 1) & ~size_t{1};
                }
                // Both tables start out with the same thunk; a loader overwrites the copy in the
                // address table with the resolved address.
                w.U64(lookups[i] + 8 * j, thunk);
                w.U64(addresses[i] + 8 * j, thunk);
                iat.push_back(static_cast<uint32_t>(base + addresses[i] + 8 * j));
            }
            const size_t descriptor = i * Pe::kImportDescriptorSize;
            w.U32(descriptor + Pe::kImportOriginalFirstThunk, static_cast<uint32_t>(base + lookups[i]));
            w.U32(descriptor + Pe::kImportName, static_cast<uint32_t>(base + cursor));
            w.U32(descriptor + Pe::kImportFirstThunk, static_cast<uint32_t>(base + addresses[i]));
            w.Text(cursor, import.library);
            cursor += import.library.size() + 1;
        }
        out.resize(std::max(out.size(), cursor));
        return out;
    };
    // Needs m_exports to be set. The directory is followed by the function RVAs, the name RVAs,
    // the name ordinals and the strings: with 3 functions and 2 names, the names table starts 12
    // bytes after the functions, the ordinals 8 bytes later and the strings 4 bytes after that.
    const auto exportData = [&](uint32_t base) {
        std::vector<uint8_t> out;
        Writer w(out);
        const Exports& e = *m_exports;
        const size_t functions = Pe::kExportDirectorySize;
        const size_t names = functions + 4 * e.functions.size();
        const size_t ordinals = names + 4 * e.names.size();
        size_t cursor = ordinals + 2 * e.names.size();
        w.U32(Pe::kExportBase, e.base);
        w.U32(Pe::kExportNumberOfFunctions, static_cast<uint32_t>(e.functions.size()));
        w.U32(Pe::kExportNumberOfNames, static_cast<uint32_t>(e.names.size()));
        w.U32(Pe::kExportAddressOfFunctions, static_cast<uint32_t>(base + functions));
        w.U32(Pe::kExportAddressOfNames, static_cast<uint32_t>(base + names));
        w.U32(Pe::kExportAddressOfNameOrdinals, static_cast<uint32_t>(base + ordinals));
        for (size_t i = 0; i < e.functions.size(); ++i) {
            // The caller's RVAs are stored as given; base is not added.
            w.U32(functions + 4 * i, e.functions[i]);
        }
        for (size_t i = 0; i < e.names.size(); ++i) {
            w.U32(names + 4 * i, static_cast<uint32_t>(base + cursor));
            // This table holds plain function indices without the ordinal base: with base 5, index
            // 2 belongs to ordinal 7.
            w.U16(ordinals + 2 * i, e.nameIndices[i]);
            w.Text(cursor, e.names[i]);
            cursor += e.names[i].size() + 1;
        }
        w.U32(12, static_cast<uint32_t>(base + cursor)); // the image's own name
        w.Text(cursor, "built.dll");
        return out;
    };
    // Takes no base, since each page is already an RVA chosen by the caller, so one run is enough.
    const auto relocationData = [&] {
        std::vector<uint8_t> out;
        Writer w(out);
        size_t cursor = 0;
        for (const RelocationBlock& block : m_relocations) {
            w.U32(cursor, block.page);
            w.U32(cursor + 4, static_cast<uint32_t>(8 + 2 * block.entries.size()));
            for (size_t i = 0; i < block.entries.size(); ++i) {
                w.U16(cursor + 8 + 2 * i, block.entries[i]);
            }
            cursor += 8 + 2 * block.entries.size();
        }
        return out;
    };
    // Base 0 only serves to get the section into the plan; the placement loop replaces these
    // contents.
    if (m_exports) {
        plan.push_back({".edata", Kind::ExportData, exportData(0)});
    }
    if (!m_imports.empty()) {
        plan.push_back({".idata", Kind::ImportData, importData(0)});
    }
    if (!m_relocations.empty()) {
        plan.push_back({".reloc", Kind::RelocationData, relocationData()});
    }
    if (m_debug) {
        plan.push_back({".debug", Kind::DebugData, std::vector<uint8_t>(kDebugDirectorySize)});
    }

    // The plan must be complete here, because every section adds a header and so can push the
    // first section further back.
    const size_t headersEnd =
        Pe::kOptionalHeader + Pe::kOptionalHeaderSize + kNtOffset + plan.size() * Pe::kSectionHeaderSize;
    const uint32_t sizeOfHeaders = AlignUp(headersEnd, fileAlignment);
    uint32_t nextVa = AlignUp(sizeOfHeaders, sectionAlignment);
    uint32_t fileCursor = sizeOfHeaders;
    uint32_t sizeOfImage = nextVa;
    for (Planned& p : plan) {
        // An address chosen by the caller is kept as it is, without rounding.
        if (p.va == 0) {
            p.va = nextVa;
        }
        // The address must be settled first, as the RVAs inside the contents are computed from it.
        if (p.kind == Kind::ImportData) {
            p.data = importData(p.va);
        } else if (p.kind == Kind::ExportData) {
            p.data = exportData(p.va);
        }
        p.rawSize = AlignUp(p.data.size(), fileAlignment);
        p.rawPointer = fileCursor;
        fileCursor += p.rawSize;
        // The larger size counts: at 0x3000, a virtual size of 0x1800 with 0x200 raw bytes moves
        // the next free address to 0x5000.
        const uint32_t extent = std::max<uint32_t>(p.virtualSize, p.rawSize);
        // The maximum keeps a section placed at a low address from pulling the next free address
        // back.
        nextVa = std::max(nextVa, AlignUp(uint64_t{p.va} + extent, sectionAlignment));
        sizeOfImage = std::max(sizeOfImage, AlignUp(uint64_t{p.va} + extent, sectionAlignment));
    }

    PeImage image;
    // Zero filling supplies the padding after each section's data and every header field not
    // written below.
    image.bytes.assign(fileCursor, 0);
    image.sizeOfImage = sizeOfImage;
    image.entryRva = plan.front().va;
    // Must come after the placement loop, whose importData call filled iat with final RVAs.
    image.importAddressRvas = iat;
    Writer w(image.bytes);
    w.At(0, "MZ", 2);
    w.U32(Pe::kDosNtHeaderOffset, kNtOffset);
    w.At(kNtOffset, "PE\0\0", 4);
    w.U16(PeImage::Nt(Pe::kFileHeader), Pe::kMachineAmd64);
    w.U16(PeImage::Nt(Pe::kNumberOfSections), static_cast<uint16_t>(plan.size()));
    w.U16(PeImage::Nt(Pe::kSizeOfOptionalHeader), static_cast<uint16_t>(Pe::kOptionalHeaderSize));
    w.U16(PeImage::Nt(Pe::kFileHeader + 18), 0x2022); // executable, large-address aware, DLL
    w.U16(PeImage::Nt(Pe::kOptionalMagic), Pe::kPe32PlusMagic);
    w.U32(PeImage::Nt(Pe::kAddressOfEntryPoint), image.entryRva);
    w.U64(PeImage::Nt(Pe::kImageBase), imageBase);
    w.U32(PeImage::Nt(Pe::kSectionAlignment), sectionAlignment);
    w.U32(PeImage::Nt(Pe::kFileAlignment), fileAlignment);
    w.U16(PeImage::Nt(Pe::kOptionalHeader + 48), 5); // subsystem version 5.2
    w.U16(PeImage::Nt(Pe::kOptionalHeader + 50), 2);
    w.U32(PeImage::Nt(Pe::kSizeOfImage), sizeOfImage);
    w.U32(PeImage::Nt(Pe::kSizeOfHeaders), sizeOfHeaders);
    w.U16(PeImage::Nt(Pe::kOptionalHeader + 68), 3); // console subsystem
    w.U16(PeImage::Nt(Pe::kDllCharacteristics), 0x160);
    w.U32(PeImage::Nt(Pe::kNumberOfRvaAndSizes), Pe::kDataDirectoryCount);
    for (size_t i = 0; i < plan.size(); ++i) {
        const Planned& p = plan[i];
        // Shorter names are padded with zeros; a name of 8 bytes has no terminator.
        char name[8] = {};
        std::memcpy(name, p.name.data(), p.name.size());
        w.At(PeImage::Section(i, Pe::kSectionName), name, sizeof name);
        // The fallback is the exact data size, not the rounded raw size: 6 for .text, against
        // 0x200 raw bytes by default.
        w.U32(PeImage::Section(i, Pe::kSectionVirtualSize),
              p.virtualSize != 0 ? p.virtualSize : static_cast<uint32_t>(p.data.size()));
        w.U32(PeImage::Section(i, Pe::kSectionVirtualAddress), p.va);
        w.U32(PeImage::Section(i, Pe::kSectionSizeOfRawData), p.rawSize);
        w.U32(PeImage::Section(i, Pe::kSectionPointerToRawData), p.rawPointer);
        // .text is readable, executable code; all other sections are readable, writable
        // initialized data.
        w.U32(PeImage::Section(i, Pe::kSectionCharacteristics), p.kind == Kind::Text ? 0x60000020 : 0xC0000040);
        if (!p.data.empty()) {
            w.At(p.rawPointer, p.data.data(), p.data.size());
        }
        image.sectionRvas.push_back(p.va);
        // Points a data directory at the whole section p, with the size unrounded.
        const auto directory = [&](size_t index, uint32_t size) {
            w.U32(PeImage::Directory(index), p.va);
            w.U32(PeImage::Directory(index) + 4, size);
        };
        switch (p.kind) {
        case Kind::ExportData:
            directory(Pe::kDirectoryExport, static_cast<uint32_t>(p.data.size()));
            break;
        case Kind::ImportData:
            directory(Pe::kDirectoryImport, static_cast<uint32_t>(p.data.size()));
            break;
        case Kind::RelocationData:
            directory(Pe::kDirectoryBaseRelocation, static_cast<uint32_t>(p.data.size()));
            break;
        case Kind::DebugData:
            directory(Pe::kDirectoryDebug, kDebugDirectorySize);
            break;
        // No directory refers to these sections; a test that wants one for its own data can patch
        // it in through PeImage::Directory.
        case Kind::Text:
        case Kind::User:
            break;
        }
    }
    return image;
}

} // namespace Solvaren::Test

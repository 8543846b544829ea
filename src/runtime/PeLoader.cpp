#include "runtime/PeLoader.h"

#include "runtime/ImportLibrary.h"
#include "runtime/PeFormat.h"
#include "runtime/SsmExpand.h"
#include "runtime/ZelSupport.h"
#include "runtime/os/ZelOs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<PeImageEntryHook> g_entryHook{nullptr}; // a test seam; null in the library's own use

using Pe::Get16;
using Pe::Get32;
using Pe::Get64;
using Pe::Inside;
using Pe::Put32;
using Pe::Put64;

// A NUL-terminated text at offset that ends before size.
bool TextInside(const uint8_t* memory, uint64_t offset, uint64_t size) {
    return offset < size && std::memchr(memory + offset, 0, size - offset) != nullptr;
}

bool SectionNameIs(const uint8_t* header, const char* name) {
    char field[9] = {};
    std::memcpy(field, header + Pe::kSectionName, 8);
    return std::strcmp(field, name) == 0;
}

// Runs write over [address, address + size). An image the system mapped from a file keeps its pages
// protected: the range is made writable around the write and given back its protection after.
template <typename Write> unsigned WriteInto(bool systemMapped, uint8_t* address, size_t size, Write write) {
    if (!systemMapped) {
        return write();
    }
    uint32_t previous = 0;
    if (zelosMakeWritable(address, size, &previous) == 0) {
        return kPeErrorProtection;
    }
    const unsigned error = write();
    return zelosRestoreProtection(address, size, previous) != 0 || error != 0 ? error : kPeErrorProtection;
}

int CallImageEntry(uint8_t* base, uint32_t entryPoint, uint32_t reason) {
    const auto entry = reinterpret_cast<ZelWin64ImageEntry>(base + entryPoint);
    if (const PeImageEntryHook hook = g_entryHook.load(std::memory_order_acquire); hook != nullptr) {
        return hook(entry, base, reason);
    }
    return zelCallImageEntryWin64(entry, base, reason, nullptr);
}

struct Directory {
    uint32_t Address = 0;
    uint32_t Size = 0;
};

// The NT headers' fields, read from an image's data or from a loaded image. Offsets are from the start
// of the data or the image.
struct Headers {
    size_t Nt = 0;
    uint16_t NumberOfSections = 0;
    size_t SectionTable = 0;
    size_t SectionTableEnd = 0;
    uint32_t EntryPoint = 0;
    uint64_t ImageBase = 0;
    uint32_t SectionAlignment = 0;
    uint32_t SizeOfImage = 0;
    uint32_t SizeOfHeaders = 0;
    uint32_t NumberOfRvaAndSizes = 0;
    std::array<Directory, Pe::kDataDirectoryCount> Directories{};

    // Entries at or beyond NumberOfRvaAndSizes are absent.
    Directory Dir(size_t index) const { return index < NumberOfRvaAndSizes ? Directories[index] : Directory{}; }
    size_t Section(size_t index) const { return SectionTable + index * Pe::kSectionHeaderSize; }
};

// Reads the NT headers at the DOS header's offset from memory of size bytes and checks everything the
// loader and the handle operations index with: the headers and the section table inside the data and
// inside SizeOfHeaders, SizeOfHeaders within SizeOfImage, SizeOfImage and SectionAlignment non-zero and
// bounded, the alignment a power of two, the entry point past the headers inside the image. The NT headers
// and the section table must lie inside SizeOfHeaders, which is how every linker lays them out.
bool ReadHeaders(const uint8_t* memory, uint64_t size, Headers& h) {
    if (!Inside(0, Pe::kDosHeaderSize, size) || memory[0] != 'M' || memory[1] != 'Z') {
        return false;
    }
    const auto ntOffset = static_cast<int32_t>(Get32(memory + Pe::kDosNtHeaderOffset));
    if (ntOffset < 0 || !Inside(static_cast<uint64_t>(ntOffset), Pe::kNtHeadersSize, size)) {
        return false;
    }
    h.Nt = static_cast<size_t>(ntOffset);
    const uint8_t* nt = memory + h.Nt;
    if (std::memcmp(nt, "PE\0\0", Pe::kSignatureSize) != 0) {
        return false;
    }
    h.NumberOfSections = Get16(nt + Pe::kNumberOfSections);
    h.SectionTable = h.Nt + Pe::kOptionalHeader + Get16(nt + Pe::kSizeOfOptionalHeader);
    h.SectionTableEnd = h.SectionTable + size_t{h.NumberOfSections} * Pe::kSectionHeaderSize;
    h.EntryPoint = Get32(nt + Pe::kAddressOfEntryPoint);
    h.ImageBase = Get64(nt + Pe::kImageBase);
    h.SectionAlignment = Get32(nt + Pe::kSectionAlignment);
    h.SizeOfImage = Get32(nt + Pe::kSizeOfImage);
    h.SizeOfHeaders = Get32(nt + Pe::kSizeOfHeaders);
    h.NumberOfRvaAndSizes = Get32(nt + Pe::kNumberOfRvaAndSizes);
    for (size_t i = 0; i < Pe::kDataDirectoryCount; ++i) {
        const uint8_t* entry = nt + Pe::kDataDirectories + i * Pe::kDataDirectorySize;
        h.Directories[i] = {Get32(entry), Get32(entry + 4)};
    }
    const bool alignmentOk = h.SectionAlignment != 0 && (h.SectionAlignment & (h.SectionAlignment - 1)) == 0 &&
                             h.SectionAlignment <= kPeMaxImageSize;
    const bool imageOk = h.SizeOfImage != 0 && h.SizeOfImage <= kPeMaxImageSize;
    // The loaded copy of the headers must hold everything that is read from it after the load.
    const bool headersOk = h.Nt + Pe::kNtHeadersSize <= h.SizeOfHeaders && h.SectionTableEnd <= h.SizeOfHeaders &&
                           h.SizeOfHeaders <= h.SizeOfImage && h.SizeOfHeaders <= size;
    const bool entryOk = h.EntryPoint >= h.SizeOfHeaders && h.EntryPoint < h.SizeOfImage;
    return alignmentOk && imageOk && headersOk && entryOk;
}

// The headers of a module handle: the loaded copy, which the load checked.
bool ReadLoadedHeaders(const void* module, Headers& h) {
    if (module == nullptr) {
        return false;
    }
    const auto* base = static_cast<const uint8_t*>(module);
    if (base[0] != 'M' || base[1] != 'Z') {
        return false;
    }
    // The NT headers' size bounds the first read; SizeOfImage read from them bounds the rest.
    const auto ntOffset = static_cast<int32_t>(Get32(base + Pe::kDosNtHeaderOffset));
    if (ntOffset < 0 || std::memcmp(base + ntOffset, "PE\0\0", Pe::kSignatureSize) != 0) {
        return false;
    }
    return ReadHeaders(base, Get32(base + ntOffset + Pe::kSizeOfImage), h);
}

// The export directory's tables, checked to lie inside the directory (at dir, of the given size).
struct Exports {
    const uint8_t* Dir = nullptr;
    uint32_t Address = 0;
    uint32_t Size = 0;
    uint32_t Base = 0;
    uint32_t NumberOfFunctions = 0;
    uint32_t NumberOfNames = 0;
    const uint8_t* Functions = nullptr;
    const uint8_t* Names = nullptr;
    const uint8_t* Ordinals = nullptr;

    // The name at table index i, or null when it does not lie inside the directory.
    const char* Name(uint32_t i) const {
        const uint32_t rva = Get32(Names + size_t{i} * 4);
        if (rva < Address || !TextInside(Dir, rva - Address, Size)) {
            return nullptr;
        }
        return reinterpret_cast<const char*>(Dir + (rva - Address));
    }
};

bool ReadExports(const uint8_t* dir, const Directory& directory, Exports& e) {
    if (directory.Size < Pe::kExportDirectorySize) {
        return false;
    }
    e.Dir = dir;
    e.Address = directory.Address;
    e.Size = directory.Size;
    e.Base = Get32(dir + Pe::kExportBase);
    e.NumberOfFunctions = Get32(dir + Pe::kExportNumberOfFunctions);
    e.NumberOfNames = Get32(dir + Pe::kExportNumberOfNames);
    const auto table = [&](size_t field, uint64_t entrySize, uint32_t count, const uint8_t*& out) {
        const uint32_t rva = Get32(dir + field);
        if (count == 0) {
            out = dir;
            return true;
        }
        if (rva < directory.Address || !Inside(rva - directory.Address, entrySize * count, directory.Size)) {
            return false;
        }
        out = dir + (rva - directory.Address);
        return true;
    };
    return table(Pe::kExportAddressOfFunctions, 4, e.NumberOfFunctions, e.Functions) &&
           table(Pe::kExportAddressOfNames, 4, e.NumberOfNames, e.Names) &&
           table(Pe::kExportAddressOfNameOrdinals, 2, e.NumberOfNames, e.Ordinals);
}

// One load: each stage returns 0 or its error, and the destructor is the single place that gives back
// what a failed load took (bound libraries, executable memory, name copy) and the expansion buffer.
class ImageLoad {
public:
    ImageLoad(const char* name, const void* data, unsigned size)
        : m_name(name != nullptr ? name : ""), m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

    ImageLoad(const ImageLoad&) = delete;
    ImageLoad& operator=(const ImageLoad&) = delete;

    ~ImageLoad() {
        if (!m_done) {
            if (m_registered) {
                zelosDeleteFunctionTable(m_base + m_exceptionData);
            }
            for (auto library = m_bound.rbegin(); library != m_bound.rend(); ++library) {
                ImportFreeLibrary(library->c_str());
            }
            if (m_fileName != nullptr) {
                zelosReleaseFileImage(m_base, m_fileName);
            }
            zelosExecuteFree(m_allocation);
            zelosFree(m_nameCopy);
        }
        zelosFree(m_expanded);
    }

    unsigned Run() {
        if (m_data == nullptr || m_size == 0) {
            return kPeErrorBadImage;
        }
        unsigned error = Expand();
        if (error == 0) {
            error = CopyName();
        }
        if (error == 0) {
            if (!ReadHeaders(m_data, m_size, m_headers)) {
                error = kPeErrorBadImage;
            } else {
                error = zelosLoadsThroughFile(m_name) ? MapThroughFile() : Map();
            }
        }
        if (error == 0) {
            error = FindRelocations();
        }
        if (error == 0) {
            error = LoadSections();
        }
        if (error == 0 && m_hasDebug && !m_hasNoAft) {
            error = m_hasAft ? RegisterExceptionData() : kPeErrorDebugWithoutMarker;
        }
        if (error == 0) {
            error = FinishHeaders();
        }
        if (error == 0) {
            error = CheckExports();
        }
        if (error == 0) {
            error = BindImports();
        }
        if (error == 0 && CallImageEntry(m_base, m_headers.EntryPoint, 1) == 0) {
            error = kPeErrorEntryFailed;
        }
        return error;
    }

    // After a successful Run: the image, its name copy and its libraries stay with the handle. The name copy's
    // only pointer is the header word at offset 44, which the leak checker does not read.
    void* Keep() {
        m_done = true;
        zelosHeldByImage(m_nameCopy);
        return m_base;
    }

private:
    // Data that starts with "SS" is a container; its expansion replaces the data for the rest of the load.
    unsigned Expand() {
        if (m_size < 2 || m_data[0] != 'S' || m_data[1] != 'S') {
            return 0;
        }
        if (m_size < kSsmHeaderSize || std::memcmp(m_data, "SSM", 4) != 0) {
            return kPeErrorBadImage;
        }
        const uint32_t expanded = Get32(m_data + offsetof(SsmHeader, ExpandedSize));
        // No code yields more than 67 bytes from 3: a larger size is a corrupt header, not worth allocating.
        if (expanded / 23 > m_size - kSsmHeaderSize) {
            return kPeErrorBadImage;
        }
        m_expanded = static_cast<char*>(zelosMalloc(size_t{expanded} + 4));
        if (m_expanded == nullptr) {
            return kPeErrorNoMemory;
        }
        if (ssmExpand(reinterpret_cast<const SsmHeader*>(m_data), m_size, m_expanded) == 0) {
            return kPeErrorBadImage;
        }
        m_data = reinterpret_cast<const uint8_t*>(m_expanded);
        m_size = expanded;
        return 0;
    }

    unsigned CopyName() {
        const size_t length = std::strlen(m_name);
        m_nameCopy = static_cast<char*>(zelosMalloc(length + 1));
        if (m_nameCopy == nullptr) {
            return kPeErrorNoMemory;
        }
        std::memcpy(m_nameCopy, m_name, length + 1);
        return 0;
    }

    // The image at the first SectionAlignment boundary of its allocation, headers copied, bookkeeping set.
    unsigned Map() {
        const Headers& h = m_headers;
        m_allocation = static_cast<uint8_t*>(zelosExecuteMalloc(size_t{h.SectionAlignment} + h.SizeOfImage - 1));
        if (m_allocation == nullptr) {
            return kPeErrorNoMemory;
        }
        const uintptr_t start = reinterpret_cast<uintptr_t>(m_allocation);
        const uintptr_t aligned = (start + h.SectionAlignment - 1) & ~uintptr_t{h.SectionAlignment - 1};
        m_base = m_allocation + (aligned - start);
        std::memcpy(m_base, m_data, h.SizeOfHeaders);
        Put32(m_base + Pe::kDosLoaderAllocDelta, static_cast<uint32_t>(m_base - m_allocation));
        Put64(m_base + Pe::kDosLoaderName, reinterpret_cast<uintptr_t>(m_nameCopy));
        Put64(m_base + Pe::kDosLoaderTempFile, 0);
        const Directory debug = h.Dir(Pe::kDirectoryDebug);
        m_hasDebug = debug.Address != 0 && debug.Size != 0;
        return 0;
    }

    // The image as the system mapped the file form of it: the base is the system's, and the loader's words
    // (no allocation delta, the name copy, the file's name) go into the mapped headers.
    unsigned MapThroughFile() {
        void* module = nullptr;
        if (const unsigned error = zelosRebuildFileImage(m_data, m_size, &module, &m_fileName); error != 0) {
            m_fileName = nullptr;
            return error;
        }
        m_base = static_cast<uint8_t*>(module);
        const Directory debug = m_headers.Dir(Pe::kDirectoryDebug);
        m_hasDebug = debug.Address != 0 && debug.Size != 0;
        return WriteInto(true, m_base, Pe::kDosHeaderSize, [this] {
            Put32(m_base + Pe::kDosLoaderAllocDelta, 0);
            Put64(m_base + Pe::kDosLoaderName, reinterpret_cast<uintptr_t>(m_nameCopy));
            Put64(m_base + Pe::kDosLoaderTempFile, reinterpret_cast<uintptr_t>(m_fileName));
            return 0u;
        });
    }

    bool SystemMapped() const { return m_fileName != nullptr; }

    // The relocation blocks are read from the data, in the first section with raw data that holds the
    // directory's address.
    unsigned FindRelocations() {
        const Directory reloc = m_headers.Dir(Pe::kDirectoryBaseRelocation);
        if (reloc.Address == 0) {
            return 0;
        }
        for (size_t i = 0; i < m_headers.NumberOfSections; ++i) {
            const uint8_t* section = m_data + m_headers.Section(i);
            const uint32_t va = Get32(section + Pe::kSectionVirtualAddress);
            const uint32_t rawSize = Get32(section + Pe::kSectionSizeOfRawData);
            const uint32_t rawPointer = Get32(section + Pe::kSectionPointerToRawData);
            if (rawPointer == 0 || rawSize == 0 || reloc.Address < va || reloc.Address - va >= rawSize) {
                continue;
            }
            const uint64_t position = uint64_t{reloc.Address} - va + rawPointer;
            if (!Inside(position, reloc.Size, m_size)) {
                return kPeErrorBadImage;
            }
            m_relocations = m_data + position;
            m_relocationSize = reloc.Size;
            return 0;
        }
        return kPeErrorBadImage; // no section holds it: the image could not be relocated
    }

    unsigned LoadSections() {
        for (size_t i = 0; i < m_headers.NumberOfSections; ++i) {
            const uint8_t* section = m_data + m_headers.Section(i);
            const uint32_t va = Get32(section + Pe::kSectionVirtualAddress);
            const uint32_t virtualSize = Get32(section + Pe::kSectionVirtualSize);
            const uint32_t rawSize = Get32(section + Pe::kSectionSizeOfRawData);
            const uint32_t rawPointer = Get32(section + Pe::kSectionPointerToRawData);
            if (va == 0 || rawSize == 0 || rawPointer == 0) {
                continue;
            }
            const uint32_t loaded = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
            // A section over the headers would overwrite what the handle operations read back.
            if (!Inside(rawPointer, rawSize, m_size) || va < m_headers.SizeOfHeaders ||
                !Inside(va, rawSize, m_headers.SizeOfImage)) {
                return kPeErrorBadImage;
            }
            const unsigned error = WriteInto(SystemMapped(), m_base + va, rawSize, [&] {
                std::memcpy(m_base + va, m_data + rawPointer, rawSize);
                return Relocate(va, loaded);
            });
            if (error != 0) {
                return error;
            }
            m_hasAft = m_hasAft || SectionNameIs(section, "ZELaft");
            m_hasNoAft = m_hasNoAft || SectionNameIs(section, "ZELnoaft");
            if (SectionNameIs(section, ".pdata")) {
                m_exceptionData = va;
                m_exceptionDataSize = loaded;
            }
        }
        return 0;
    }

    // The ".pdata" entries, inside the image as its section copy found them, for the system's unwinder. A
    // refusal leaves the image loaded: only an exception inside it would then go unhandled.
    unsigned RegisterExceptionData() {
        // The system finds the exception directory of an image it mapped itself.
        if (!SystemMapped() && m_exceptionDataSize >= Pe::kRuntimeFunctionSize) {
            m_registered =
                zelosAddFunctionTable(m_base + m_exceptionData, m_exceptionDataSize / Pe::kRuntimeFunctionSize,
                                      reinterpret_cast<uintptr_t>(m_base)) != 0;
        }
        return 0;
    }

    // Applies the blocks that touch the loaded range [va, va + length) to the fields inside it. A field that
    // lies wholly outside is left for the section that holds it, so no field is relocated twice.
    unsigned Relocate(uint32_t va, uint32_t length) {
        const uint64_t delta = reinterpret_cast<uintptr_t>(m_base) - m_headers.ImageBase;
        const uint64_t start = va;
        const uint64_t end = start + length;
        size_t offset = 0;
        while (Inside(offset, Pe::kRelocationBlockHeaderSize, m_relocationSize)) {
            const uint8_t* block = m_relocations + offset;
            const uint64_t page = Get32(block);
            const uint32_t blockSize = Get32(block + 4);
            if (blockSize == 0) {
                break;
            }
            if (page < end && page + 4096 > start) {
                if (blockSize < Pe::kRelocationBlockHeaderSize || !Inside(offset, blockSize, m_relocationSize)) {
                    return kPeErrorBadRelocation;
                }
                const size_t entries = (blockSize - Pe::kRelocationBlockHeaderSize) / 2;
                for (size_t i = 0; i < entries; ++i) {
                    const uint16_t entry = Get16(block + Pe::kRelocationBlockHeaderSize + 2 * i);
                    const unsigned type = entry >> 12;
                    if (type == Pe::kRelocationAbsolute) {
                        continue;
                    }
                    if (type != Pe::kRelocationDir64) {
                        return kPeErrorBadRelocation;
                    }
                    const uint64_t target = page + (entry & 0xFFF);
                    if (target + 8 <= start || target >= end) {
                        continue;
                    }
                    if (target < start || target + 8 > end) {
                        return kPeErrorBadRelocation;
                    }
                    Put64(m_base + target, Get64(m_base + target) + delta);
                }
            }
            offset += blockSize;
        }
        return 0;
    }

    // The data directories and the section table once more from the data, as sections may not change them.
    unsigned FinishHeaders() {
        return WriteInto(SystemMapped(), m_base, m_headers.SectionTableEnd, [this] {
            CopyHeaderFields();
            return 0u;
        });
    }

    void CopyHeaderFields() {
        const size_t dirs = m_headers.Nt + Pe::kDataDirectories;
        std::memcpy(m_base + dirs, m_data + dirs, Pe::kDataDirectoryCount * Pe::kDataDirectorySize);
        std::memcpy(m_base + m_headers.SectionTable, m_data + m_headers.SectionTable,
                    m_headers.SectionTableEnd - m_headers.SectionTable);
        std::memset(m_base + dirs + Pe::kDirectoryCertificate * Pe::kDataDirectorySize, 0, Pe::kDataDirectorySize);
        std::memset(m_base + dirs + Pe::kDirectoryLoadConfig * Pe::kDataDirectorySize, 0, Pe::kDataDirectorySize);
        uint8_t* nt = m_base + m_headers.Nt;
        Put32(nt + Pe::kAddressOfEntryPoint, m_headers.EntryPoint);
        const uint16_t characteristics = Get16(nt + Pe::kDllCharacteristics) & ~Pe::kDllCharacteristicsForceIntegrity;
        std::memcpy(nt + Pe::kDllCharacteristics, &characteristics, sizeof characteristics);
    }

    // peGetProcAddress reads the export directory later; one that does not hold its own tables and names
    // inside the image refuses the load now.
    unsigned CheckExports() const {
        const Directory exports = m_headers.Dir(Pe::kDirectoryExport);
        if (exports.Address == 0 || exports.Size == 0) {
            return 0;
        }
        Exports e;
        if (!Inside(exports.Address, exports.Size, m_headers.SizeOfImage) ||
            !ReadExports(m_base + exports.Address, exports, e)) {
            return kPeErrorBadImage;
        }
        for (uint32_t i = 0; i < e.NumberOfNames; ++i) {
            if (e.Name(i) == nullptr) {
                return kPeErrorBadImage;
            }
        }
        return 0;
    }

    const char* TextAt(uint64_t rva) const {
        return TextInside(m_base, rva, m_headers.SizeOfImage) ? reinterpret_cast<const char*>(m_base + rva) : nullptr;
    }

    // Every lookup entry, name and descriptor is read from the image as it was loaded, and the address tables
    // are written once all of them are bound. A table that would overwrite what the walk reads is refused: the
    // unload finds the libraries to release through the same descriptors and names.
    unsigned BindImports() {
        try {
            return BindImportsReadingFirst();
        } catch (const std::bad_alloc&) {
            zelNoteOutOfMemory();
            return kPeErrorNoMemory;
        }
    }

    struct Span {
        uint64_t Begin = 0;
        uint64_t End = 0; // past the last byte
    };

    unsigned BindImportsReadingFirst() {
        const Directory imports = m_headers.Dir(Pe::kDirectoryImport);
        if (imports.Address == 0 || imports.Size == 0) {
            return 0;
        }
        const uint32_t sizeOfImage = m_headers.SizeOfImage;
        std::vector<Span> read;
        std::vector<Span> tables;
        std::vector<uint64_t> bound; // the address of each slot, in slot order
        for (uint64_t descriptor = imports.Address;; descriptor += Pe::kImportDescriptorSize) {
            if (!Inside(descriptor, Pe::kImportDescriptorSize, sizeOfImage)) {
                return kPeErrorBadImage;
            }
            const uint8_t* d = m_base + descriptor;
            const uint32_t nameRva = Get32(d + Pe::kImportName);
            const uint32_t originalFirstThunk = Get32(d + Pe::kImportOriginalFirstThunk);
            const uint32_t firstThunk = Get32(d + Pe::kImportFirstThunk);
            if (nameRva == 0 || (originalFirstThunk == 0 && firstThunk == 0)) {
                read.push_back({imports.Address, descriptor + Pe::kImportDescriptorSize});
                return WriteAddressTables(read, tables, bound);
            }
            const char* libraryName = TextAt(nameRva);
            if (libraryName == nullptr) {
                return kPeErrorBadImage;
            }
            read.push_back({nameRva, nameRva + std::strlen(libraryName) + 1});
            void* library = ImportLoadLibrary(libraryName);
            if (library == nullptr) {
                return kPeErrorUnknownLibrary;
            }
            try {
                m_bound.emplace_back(libraryName);
            } catch (const std::bad_alloc&) {
                zelNoteOutOfMemory();
                ImportFreeLibrary(libraryName);
                return kPeErrorNoMemory;
            }
            const uint64_t lookup = originalFirstThunk != 0 ? originalFirstThunk : firstThunk;
            const uint64_t addresses = firstThunk != 0 ? firstThunk : lookup;
            uint64_t i = 0;
            for (;; ++i) {
                // The address table is written: inside the image, and past the headers the handle relies on.
                const uint64_t slot = addresses + 8 * i;
                if (!Inside(lookup + 8 * i, 8, sizeOfImage) || slot < m_headers.SizeOfHeaders ||
                    !Inside(slot, 8, sizeOfImage)) {
                    return kPeErrorBadImage;
                }
                const uint64_t entry = Get64(m_base + lookup + 8 * i);
                if (entry == 0) {
                    break;
                }
                const char* wanted = nullptr;
                if ((entry & Pe::kImportByOrdinal) != 0) {
                    wanted = reinterpret_cast<const char*>(static_cast<uintptr_t>(entry & 0xFFFF));
                } else {
                    // A hint/name entry: the 2-byte hint, then the name.
                    wanted = TextAt(entry + 2);
                    if (wanted == nullptr) {
                        return kPeErrorBadImage;
                    }
                    read.push_back({entry, entry + 2 + std::strlen(wanted) + 1});
                }
                void* address = ImportGetProcAddress(library, wanted);
                if (address == nullptr) {
                    return kPeErrorUnknownImport;
                }
                bound.push_back(reinterpret_cast<uintptr_t>(address));
            }
            // A table bound in place replaces each lookup entry after reading it; a separate one must stay.
            if (lookup != addresses) {
                read.push_back({lookup, lookup + 8 * (i + 1)});
            }
            tables.push_back({addresses, addresses + 8 * i});
        }
    }

    unsigned WriteAddressTables(std::vector<Span>& read, const std::vector<Span>& tables,
                                const std::vector<uint64_t>& bound) {
        std::sort(read.begin(), read.end(), [](const Span& a, const Span& b) { return a.Begin < b.Begin; });
        // Merged, the spans are disjoint and their ends ascend with their starts.
        std::vector<Span> merged;
        for (const Span& span : read) {
            if (!merged.empty() && span.Begin <= merged.back().End) {
                merged.back().End = std::max(merged.back().End, span.End);
            } else {
                merged.push_back(span);
            }
        }
        for (const Span& table : tables) {
            const auto next = std::upper_bound(merged.begin(), merged.end(), table.Begin,
                                               [](uint64_t begin, const Span& span) { return begin < span.End; });
            if (table.Begin < table.End && next != merged.end() && next->Begin < table.End) {
                return kPeErrorBadImage;
            }
        }
        size_t next = 0;
        for (const Span& table : tables) {
            const unsigned error = WriteInto(SystemMapped(), m_base + table.Begin, table.End - table.Begin, [&] {
                for (uint64_t slot = table.Begin; slot < table.End; slot += 8) {
                    Put64(m_base + slot, bound[next++]);
                }
                return 0u;
            });
            if (error != 0) {
                return error;
            }
        }
        return 0;
    }

    const char* m_name;
    const uint8_t* m_data;
    uint64_t m_size;
    char* m_expanded = nullptr;
    char* m_nameCopy = nullptr;
    char* m_fileName = nullptr; // the temporary file of an image the system mapped
    uint8_t* m_allocation = nullptr;
    uint8_t* m_base = nullptr;
    Headers m_headers;
    const uint8_t* m_relocations = nullptr;
    uint32_t m_relocationSize = 0;
    bool m_hasDebug = false;
    bool m_hasAft = false;
    bool m_hasNoAft = false;
    uint32_t m_exceptionData = 0; // the ".pdata" section's address and loaded length
    uint32_t m_exceptionDataSize = 0;
    bool m_registered = false;
    std::vector<std::string> m_bound; // names of the libraries bound so far, in binding order
    bool m_done = false;
};

// Releases the libraries a loaded image imports. The descriptors are read from a copy of the section whose
// raw range holds the import directory (or of the directory itself when no section does). Without memory for the
// copy they are read from the image, within the bounds the load read them in: an unload that gave up would leave
// every library's instance count raised.
void ReleaseImports(const uint8_t* base, const Headers& h) {
    const Directory imports = h.Dir(Pe::kDirectoryImport);
    if (imports.Address == 0 || imports.Size == 0) {
        return;
    }
    uint64_t copyStart = imports.Address;
    uint64_t copySize = imports.Size;
    for (size_t i = 0; i < h.NumberOfSections; ++i) {
        const uint8_t* section = base + h.Section(i);
        const uint32_t va = Get32(section + Pe::kSectionVirtualAddress);
        const uint32_t rawSize = Get32(section + Pe::kSectionSizeOfRawData);
        if (imports.Address >= va && imports.Address - va < rawSize && Inside(va, rawSize, h.SizeOfImage)) {
            copyStart = va;
            copySize = rawSize;
            break;
        }
    }
    if (!Inside(copyStart, copySize, h.SizeOfImage)) {
        return;
    }
    auto* copy = static_cast<uint8_t*>(zelosMalloc(copySize));
    if (copy == nullptr) {
        zelosTraceOutput("PELD: peFreeLibrary: zelosMalloc error");
        copySize = 0;
    } else {
        std::memcpy(copy, base + copyStart, copySize);
    }
    // The walk ends where the load's did, so every library the load bound is released once. The load read the
    // descriptors from the loaded image up to its end, so those past the copy (a section whose raw data ends
    // early, a later section mapped over it, a directory size that is too small) are read from there too.
    for (uint64_t rva = imports.Address;; rva += Pe::kImportDescriptorSize) {
        const uint8_t* d = nullptr;
        if (Inside(rva - copyStart, Pe::kImportDescriptorSize, copySize)) {
            d = copy + (rva - copyStart);
        } else if (Inside(rva, Pe::kImportDescriptorSize, h.SizeOfImage)) {
            d = base + rva;
        } else {
            break;
        }
        const uint32_t nameRva = Get32(d + Pe::kImportName);
        if (nameRva == 0 ||
            (Get32(d + Pe::kImportOriginalFirstThunk) == 0 && Get32(d + Pe::kImportFirstThunk) == 0)) {
            break;
        }
        const char* name = nullptr;
        if (nameRva >= copyStart && TextInside(copy, nameRva - copyStart, copySize)) {
            name = reinterpret_cast<const char*>(copy + (nameRva - copyStart));
        } else if (TextInside(base, nameRva, h.SizeOfImage)) {
            name = reinterpret_cast<const char*>(base + nameRva);
        } else {
            break;
        }
        ImportFreeLibrary(name);
    }
    zelosFree(copy);
}

// The exception data registered at load: an image with a debug directory, "ZELaft" and ".pdata" that the
// loader mapped itself (no temporary file's name at offset 52).
void UnregisterExceptionData(uint8_t* base, const Headers& h) {
    const Directory debug = h.Dir(Pe::kDirectoryDebug);
    if (debug.Address == 0 || debug.Size == 0 || Get64(base + Pe::kDosLoaderTempFile) != 0) {
        return;
    }
    bool aft = false;
    const uint8_t* exceptionData = nullptr;
    for (size_t i = 0; i < h.NumberOfSections; ++i) {
        const uint8_t* section = base + h.Section(i);
        aft = aft || SectionNameIs(section, "ZELaft");
        const uint32_t va = Get32(section + Pe::kSectionVirtualAddress);
        if (SectionNameIs(section, ".pdata") && Inside(va, Pe::kRuntimeFunctionSize, h.SizeOfImage)) {
            exceptionData = base + va;
        }
    }
    if (aft && exceptionData != nullptr) {
        zelosDeleteFunctionTable(const_cast<uint8_t*>(exceptionData));
    }
}

} // namespace

void* peLoadLibrary(const char* name, const void* data, unsigned size) noexcept {
    ImageLoad load(name, data, size);
    const unsigned error = load.Run();
    if (error != 0) {
        _ZelTracePrintf("PELD:%s:peLoadLibrary:error %u", name != nullptr ? name : "", error);
        return nullptr;
    }
    return load.Keep();
}

void peFreeLibrary(void* module) noexcept {
    Headers h;
    if (!ReadLoadedHeaders(module, h)) {
        zelosTraceOutput("PELD: peFreeLibrary: invalid instance handle or corrupt memory image");
        return;
    }
    auto* base = static_cast<uint8_t*>(module);
    CallImageEntry(base, h.EntryPoint, 0);
    auto* fileName = reinterpret_cast<char*>(static_cast<uintptr_t>(Get64(base + Pe::kDosLoaderTempFile)));
    zelosFree(reinterpret_cast<void*>(static_cast<uintptr_t>(Get64(base + Pe::kDosLoaderName))));
    WriteInto(fileName != nullptr, base, Pe::kDosHeaderSize, [base] {
        Put64(base + Pe::kDosLoaderName, 0);
        return 0u;
    });
    UnregisterExceptionData(base, h);
    ReleaseImports(base, h);
    if (fileName != nullptr) {
        zelosReleaseFileImage(base, fileName);
        return;
    }
    zelosExecuteFree(base - Get32(base + Pe::kDosLoaderAllocDelta));
}

void* peGetProcAddress(void* module, const char* nameOrOrdinal) noexcept {
    Headers h;
    if (!ReadLoadedHeaders(module, h)) {
        zelosTraceOutput("PELD: peGetProcAddress: invalid instance handle or corrupt memory image");
        return nullptr;
    }
    const auto* base = static_cast<const uint8_t*>(module);
    const Directory directory = h.Dir(Pe::kDirectoryExport);
    if (directory.Address == 0 || directory.Size == 0 || !Inside(directory.Address, directory.Size, h.SizeOfImage)) {
        return nullptr;
    }
    // A copy, so that the tables checked are the tables read.
    auto* copy = static_cast<uint8_t*>(zelosMalloc(directory.Size));
    if (copy == nullptr) {
        zelosTraceOutput("PELD: peGetProcAddress: zelosMalloc error");
        return nullptr;
    }
    std::memcpy(copy, base + directory.Address, directory.Size);
    uint32_t function = 0;
    bool found = false;
    Exports e;
    if (ReadExports(copy, directory, e)) {
        const auto value = reinterpret_cast<uintptr_t>(nameOrOrdinal);
        if (value <= 0xFFFF) {
            const auto index = static_cast<uint16_t>(value - e.Base);
            found = index < e.NumberOfFunctions;
            function = found ? Get32(e.Functions + size_t{index} * 4) : 0;
        } else {
            for (uint32_t i = 0; i < e.NumberOfNames; ++i) {
                const char* name = e.Name(i);
                if (name == nullptr) {
                    break;
                }
                if (std::strcmp(name, nameOrOrdinal) == 0) {
                    const uint16_t index = Get16(e.Ordinals + size_t{i} * 2);
                    found = index < e.NumberOfFunctions;
                    function = found ? Get32(e.Functions + size_t{index} * 4) : 0;
                    break;
                }
            }
        }
    }
    zelosFree(copy);
    // An empty slot or an address outside the image is no entry to call.
    if (!found || function == 0 || function >= h.SizeOfImage) {
        return nullptr;
    }
    return static_cast<uint8_t*>(module) + function;
}

unsigned peGetModuleFileName(void* module, char* buffer, unsigned size) noexcept {
    Headers h;
    const char* name = nullptr;
    if (ReadLoadedHeaders(module, h)) {
        name = reinterpret_cast<const char*>(
            static_cast<uintptr_t>(Get64(static_cast<const uint8_t*>(module) + Pe::kDosLoaderName)));
    }
    if (name == nullptr) {
        zelosTraceOutput("PELD: peGetModuleFileName: invalid instance handle or corrupt memory image");
        return 0;
    }
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const size_t length = std::min<size_t>(std::strlen(name), size - 1);
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
    return static_cast<unsigned>(length);
}

PeImageEntryHook peSetImageEntryHook(PeImageEntryHook hook) noexcept {
    return g_entryHook.exchange(hook, std::memory_order_acq_rel);
}

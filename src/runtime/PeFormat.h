#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Offsets and sizes of the PE32+ program-image layout that the loader reads: the DOS header, the NT headers
// (signature, file header, 64-bit optional header with its data directories), section headers, import
// descriptors, the export directory and base-relocation blocks. All fields are little-endian and many are
// unaligned, so they are read through these offsets rather than through records.
namespace Pe {

// DOS header (64 bytes). The loader keeps its bookkeeping in reserved words of the loaded copy.
inline constexpr size_t kDosHeaderSize = 64;
inline constexpr size_t kDosNtHeaderOffset = 60;   // signed 32-bit offset of the NT headers
inline constexpr size_t kDosLoaderAllocDelta = 40; // 32-bit: image base minus the allocation's start
inline constexpr size_t kDosLoaderName = 44;       // 64-bit: the loader's copy of the module name
inline constexpr size_t kDosLoaderTempFile = 52;   // 64-bit: 0 (a temporary file's name on Windows)

// NT headers: "PE" 0 0, the 20-byte file header, the 240-byte PE32+ optional header.
inline constexpr size_t kSignatureSize = 4;
inline constexpr size_t kFileHeader = 4; // offsets below are from the NT headers' start
inline constexpr size_t kMachine = kFileHeader + 0;
inline constexpr size_t kNumberOfSections = kFileHeader + 2;
inline constexpr size_t kSizeOfOptionalHeader = kFileHeader + 16;
inline constexpr size_t kCharacteristics = kFileHeader + 18;
inline constexpr size_t kOptionalHeader = kFileHeader + 20;
inline constexpr size_t kOptionalMagic = kOptionalHeader + 0;
inline constexpr size_t kAddressOfEntryPoint = kOptionalHeader + 16;
inline constexpr size_t kImageBase = kOptionalHeader + 24;
inline constexpr size_t kSectionAlignment = kOptionalHeader + 32;
inline constexpr size_t kFileAlignment = kOptionalHeader + 36;
inline constexpr size_t kSizeOfImage = kOptionalHeader + 56;
inline constexpr size_t kSizeOfHeaders = kOptionalHeader + 60;
inline constexpr size_t kDllCharacteristics = kOptionalHeader + 70;
inline constexpr size_t kNumberOfRvaAndSizes = kOptionalHeader + 108;
inline constexpr size_t kDataDirectories = kOptionalHeader + 112;
inline constexpr size_t kDataDirectoryCount = 16;
inline constexpr size_t kDataDirectorySize = 8; // 32-bit address, 32-bit size
inline constexpr size_t kOptionalHeaderSize = 112 + kDataDirectoryCount * kDataDirectorySize;
inline constexpr size_t kNtHeadersSize = kOptionalHeader + kOptionalHeaderSize;
static_assert(kNtHeadersSize == 264);

inline constexpr uint16_t kPe32PlusMagic = 0x20B;
inline constexpr uint16_t kMachineAmd64 = 0x8664;
inline constexpr uint16_t kDllCharacteristicsForceIntegrity = 0x80;
inline constexpr uint16_t kCharacteristicsExecutableDll = 0x2002; // IMAGE_FILE_DLL | IMAGE_FILE_EXECUTABLE_IMAGE

// Data directory indices.
inline constexpr size_t kDirectoryExport = 0;
inline constexpr size_t kDirectoryImport = 1;
inline constexpr size_t kDirectoryException = 3;
inline constexpr size_t kDirectoryCertificate = 4;
inline constexpr size_t kDirectoryBaseRelocation = 5;
inline constexpr size_t kDirectoryDebug = 6;
inline constexpr size_t kDirectoryLoadConfig = 10;
inline constexpr size_t kDirectoryBoundImport = 11;
inline constexpr size_t kDirectoryImportAddressTable = 12;
inline constexpr size_t kDirectoryClrHeader = 14;

// Debug directory entry (28 bytes): the data's size, its address when loaded and its place in the file.
inline constexpr size_t kDebugEntrySize = 28;
inline constexpr size_t kDebugSizeOfData = 16;
inline constexpr size_t kDebugAddressOfRawData = 20;
inline constexpr size_t kDebugPointerToRawData = 24;

// Section header (40 bytes).
inline constexpr size_t kSectionHeaderSize = 40;
inline constexpr size_t kSectionName = 0; // 8 bytes, NUL-padded
inline constexpr size_t kSectionVirtualSize = 8;
inline constexpr size_t kSectionVirtualAddress = 12;
inline constexpr size_t kSectionSizeOfRawData = 16;
inline constexpr size_t kSectionPointerToRawData = 20;
inline constexpr size_t kSectionCharacteristics = 36;

// An exception-data entry of ".pdata": begin, end and unwind-information addresses, 32 bits each.
inline constexpr size_t kRuntimeFunctionSize = 12;

// Import descriptor (20 bytes); the table ends with a descriptor whose Name is 0 or whose thunks are both 0.
inline constexpr size_t kImportDescriptorSize = 20;
inline constexpr size_t kImportOriginalFirstThunk = 0;
inline constexpr size_t kImportName = 12;
inline constexpr size_t kImportFirstThunk = 16;
inline constexpr uint64_t kImportByOrdinal = uint64_t{1} << 63;

// Export directory (40 bytes).
inline constexpr size_t kExportDirectorySize = 40;
inline constexpr size_t kExportBase = 16;
inline constexpr size_t kExportNumberOfFunctions = 20;
inline constexpr size_t kExportNumberOfNames = 24;
inline constexpr size_t kExportAddressOfFunctions = 28;
inline constexpr size_t kExportAddressOfNames = 32;
inline constexpr size_t kExportAddressOfNameOrdinals = 36;

// Base-relocation block: 32-bit page address, 32-bit block size, then 16-bit entries (type << 12 | offset).
inline constexpr size_t kRelocationBlockHeaderSize = 8;
inline constexpr unsigned kRelocationAbsolute = 0; // padding
inline constexpr unsigned kRelocationHighLow = 3;  // 32-bit address: not accepted
inline constexpr unsigned kRelocationDir64 = 10;   // 64-bit address

// Little-endian fields of any alignment.
inline uint16_t Get16(const uint8_t* p) {
    uint16_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t Get32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t Get64(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Put16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, sizeof v);
}

inline void Put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

inline void Put64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, sizeof v);
}

// [offset, offset + length) lies inside [0, size), without overflow.
inline bool Inside(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

} // namespace Pe

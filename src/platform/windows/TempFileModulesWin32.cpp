// Modules that the system maps itself: a skeleton of the image (headers, one file-alignment unit per
// section, the exception and debug data) is written to a temporary file and loaded with LoadLibraryA; the
// loader then fills the system's mapping with the real sections, relocations and imports.
#include "platform/windows/ZelOsWin32.h"
#include "runtime/KestovaRegistry.h"
#include "runtime/PeFormat.h"
#include "runtime/PeLoader.h"
#include "runtime/SsmExpand.h"
#include "runtime/SsmFormat.h"
#include "runtime/ZelSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The families whose modules go through a temporary file.
constexpr unsigned kFileFamilies[] = {77};
// Printed together with the family by zelosLoadsThroughFile: family 77 and version 20 make the one
// listed name, "zelx7720".
constexpr unsigned kFileVersion = 20;
// DeleteStaleFiles recognises leftovers by this prefix alone, so files written under another
// prefix would stay in the folder.
constexpr char kTempPrefix[] = "{CE3E6AA4-16A5-44e2-863D-32BA5178BC62}";
// The counter's digits (at most 10), ".tmp" and the terminator.
constexpr size_t kNameReserve = 15;
// Lower bound for the section alignment and the file alignment alike; an image below it gets
// kPeErrorNotMappable, not kPeErrorBadImage.
constexpr uint32_t kMinFileAlignment = 512;

using Pe::Get16;
using Pe::Get32;
using Pe::Inside;
using Pe::Put16;
using Pe::Put32;

// Works for any alignment but zero, which would divide by zero: with 512, 1000 becomes (1000 +
// 511) / 512 * 512 = 1024, and 1024 stays 1024. The skeleton builder refuses file alignments below
// 512 before it calls this.
uint64_t RoundUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// An empty folder stays empty; a lone backslash would turn "no folder" into the root of the
// current drive.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') {
        folder += '\\';
    }
    return folder;
}

// The short form of a path when the system has one that is shorter.
std::string Shorter(const std::string& path) {
    char buffer[kWinPathLimit + 1] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    // A length of 0 means the call failed; then, or when the short form saves nothing, the path
    // stays as given.
    return length != 0 && length < path.size() ? std::string(buffer, length) : path;
}

std::string SystemTempFolder() {
    char buffer[kWinPathLimit + 1] = {};
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    // When the buffer is too small the call returns the size it needs, so a length that is not
    // below the buffer's size means no usable text was written.
    return length != 0 && length < sizeof buffer ? WithSlash(std::string(buffer, length)) : std::string();
}

// Decided once per process; callers that find the decision in progress wait for it.
struct TempSettings {
    // Set to 2 with release order after Folder is written and read with acquire order, so a thread
    // that sees 2 also sees the finished Folder.
    std::atomic<int> Stage{0}; // 0 undecided, 1 deciding, 2 decided
    // Written only by the thread that moved Stage from 0 to 1 and left alone once Stage is 2,
    // which is why TempFolder can hand out a reference without a lock.
    std::string Folder;
    // Guarded by zelosTempNameLock. It runs on from call to call, so each search for a name starts
    // behind the numbers already tried.
    uint32_t Counter = 0;
    // Set by the first load in the process, so that stale files are swept once.
    std::atomic<bool> Cleaned{false};
};

TempSettings& Settings() {
    static TempSettings settings;
    return settings;
}

// The thread that wins the exchange decides the folder, and the others sleep in steps of 1 ms
// until it is done. The result can be empty; zelosMakeTempFileName then gives no name.
const std::string& TempFolder() {
    TempSettings& settings = Settings();
    int expected = 0;
    if (settings.Stage.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        // Stage must not stay at 1, or the waiting threads would sleep without end. Running out of
        // memory therefore settles on an empty folder for the rest of the process.
        try {
            settings.Folder = zelosChooseTempFolder(zelosModuleFolder(nullptr));
        } catch (const std::bad_alloc&) {
            zelNoteOutOfMemory();
            settings.Folder.clear();
        }
        settings.Stage.store(2, std::memory_order_release);
    }
    while (settings.Stage.load(std::memory_order_acquire) != 2) {
        Sleep(1);
    }
    return settings.Folder;
}

// Files that an earlier process left behind: every one that can be opened for writing is not in use.
void DeleteStaleFiles(const std::string& folder) {
    WIN32_FIND_DATAA found{};
    const std::string pattern = folder + kTempPrefix + "*";
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        // The search yields bare file names, so the folder has to be put in front again.
        const std::string path = folder + found.cFileName;
        // Share mode 0 asks for exclusive use, so the open fails while another handle to the file
        // exists. A file mapped as a loaded module refuses write access as well.
        HANDLE file =
            CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // This handle does not share deletion, so it must be closed before DeleteFileA can
            // succeed.
            CloseHandle(file);
            DeleteFileA(path.c_str());
        }
    } while (FindNextFileA(search, &found) != FALSE);
    FindClose(search);
}

// The copy lives on the runtime's heap and is released with zelosFree. A failed allocation gives
// null here, not an exception.
char* CopyText(const std::string& text) {
    auto* copy = static_cast<char*>(zelosMalloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
    while (size > 0) {
        // WriteFile takes a 32-bit count, so the data goes out in pieces of at most 1 GiB: 2.5 GiB
        // needs writes of 1, 1 and 0.5 GiB if each one completes.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD written = 0;
        // A call that succeeds but writes nothing counts as a failure, since size would not shrink
        // and the loop would not end.
        if (WriteFile(file, data, chunk, &written, nullptr) == FALSE || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// One section's way from the image into the skeleton. The header values are read first, Need grows
// while the exception and debug data are measured, and Place and Space are settled only when every
// Need is known.
struct SectionPlan {
    size_t Header = 0; // offset of the section header
    uint32_t Va = 0;
    // Zero marks a section without file data: it gets no room in the skeleton and its header is
    // copied unchanged.
    uint32_t RawSize = 0;
    uint32_t RawPointer = 0;
    uint64_t Need = 0;  // bytes from the section's start that the skeleton must hold
    uint64_t Place = 0; // offset in the skeleton
    uint64_t Space = 0; // raw space in the skeleton
    bool ExceptionData = false;
};

// The section whose raw data holds the file offset, or null.
SectionPlan* HoldingFileOffset(std::vector<SectionPlan>& sections, uint64_t offset) {
    for (SectionPlan& s : sections) {
        // Comparing the difference avoids RawPointer + RawSize, a 32-bit sum that could wrap for
        // large values.
        if (s.RawSize != 0 && offset >= s.RawPointer && offset - s.RawPointer < s.RawSize) {
            return &s;
        }
    }
    return nullptr;
}

// The range is RawSize bytes from Va, not the virtual size, because the caller goes on to read the
// bytes from the file. An address in the part of a section that has no file data finds nothing.
SectionPlan* HoldingAddress(std::vector<SectionPlan>& sections, uint64_t rva) {
    for (SectionPlan& s : sections) {
        if (s.RawSize != 0 && rva >= s.Va && rva - s.Va < s.RawSize) {
            return &s;
        }
    }
    return nullptr;
}

} // namespace

std::string zelosChooseTempFolder(const std::string& programFolder) {
    std::string folder;
    if (!programFolder.empty()) {
        const std::string base = WithSlash(Shorter(programFolder));
        const std::string ini = base + "kestovazeldll.ini";
        char value[kWinPathLimit + 1] = {};
        const DWORD length = GetPrivateProfileStringA("zeldll", "tempdir", "", value, sizeof value, ini.c_str());
        if (length != 0) {
            const std::string text(value, length);
            // The size test protects text[1] when the value is one character long; text[0] exists
            // because length is not 0. "D:work" counts as a drive path too, and GetFullPathNameA
            // completes it from that drive's current directory.
            if ((text.size() > 1 && text[1] == ':') || text[0] == '\\') {
                char full[kWinPathLimit + 1] = {};
                const DWORD made = GetFullPathNameA(text.c_str(), sizeof full, full, nullptr);
                // A path that cannot be completed or does not fit leaves folder empty, which leads
                // to the system's folder below.
                folder = made != 0 && made < sizeof full ? std::string(full, made) : std::string();
            } else {
                folder = base + text;
            }
            folder = folder.empty() ? folder : WithSlash(Shorter(folder));
        }
    }
    // A folder that a 261-byte path buffer cannot hold is no folder: the system's temporary one serves.
    if (folder.empty() || folder.size() > kWinPathLimit) {
        folder = SystemTempFolder();
    }
    return folder;
}

// Builds folder, prefix and a number for which no file was found. The name is not reserved, so the
// caller must create its file in a way that fails if the name has been taken since. The caller
// releases the text with zelosFree; null stands for no folder, a path that would be too long, no
// free number or no memory.
char* zelosMakeTempFileName(const char* prefix) noexcept {
    if (prefix == nullptr) {
        return nullptr;
    }
    try {
        const std::string& folder = TempFolder();
        // The reserve counts ten digits, the four characters of ".tmp" that zelosLoadViaTempFile
        // appends and the terminator, so both the name and its longer form stay within the path
        // limit.
        if (folder.empty() || folder.size() + std::strlen(prefix) + kNameReserve > kWinPathLimit) {
            return nullptr;
        }
        TempSettings& settings = Settings();
        // The lock belongs to the OS layer and exists only after zelosInit. It keeps two threads
        // from drawing the same number.
        EnterCriticalSection(zelosTempNameLock());
        const uint32_t start = settings.Counter;
        char* result = nullptr;
        char name[kWinPathLimit + 1];
        // The 32-bit counter may wrap; coming back to start means that every number was tried, and
        // the result stays null.
        do {
            std::snprintf(name, sizeof name, "%s%s%lu", folder.c_str(), prefix,
                          static_cast<unsigned long>(settings.Counter++));
            // A failed query is taken to mean that no such file exists. The name is tested without
            // ".tmp", so a clash with the suffixed name shows only when the file is created.
            if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
                result = CopyText(name);
                break;
            }
        } while (settings.Counter != start);
        LeaveCriticalSection(zelosTempNameLock());
        return result;
    } catch (const std::bad_alloc&) {
        zelNoteOutOfMemory();
        return nullptr;
    }
}

// Writes the image to a new temporary file and lets the system load it, after expanding it if it
// carries the SSM mark. On success the module and the name in *fileName belong to the caller, who
// hands both to zelosReleaseFileImage. On failure both are null and a file that was created is
// deleted again.
void* zelosLoadViaTempFile(const void* image, size_t size, char** fileName) noexcept {
    *fileName = nullptr;
    const auto* data = static_cast<const uint8_t*>(image);
    char* expanded = nullptr;
    // Four bytes are compared, so the zero that ends the literal has to be in the data too: "SSM"
    // followed by another character is not taken as compressed.
    if (data != nullptr && size >= kSsmHeaderSize && std::memcmp(data, "SSM", 4) == 0) {
        uint32_t expandedSize = 0;
        std::memcpy(&expandedSize, data + offsetof(SsmHeader, ExpandedSize), sizeof expandedSize);
        // Widened before the addition, so that an expanded size close to 4 GiB cannot wrap to a
        // tiny allocation.
        expanded = static_cast<char*>(zelosMalloc(size_t{expandedSize} + 4));
        if (expanded == nullptr ||
            ssmExpand(reinterpret_cast<const SsmHeader*>(data), static_cast<unsigned>(size), expanded) == 0) {
            zelosFree(expanded);
            return nullptr;
        }
        data = reinterpret_cast<const uint8_t*>(expanded);
        size = expandedSize;
    }
    if (data == nullptr || size == 0) {
        return nullptr;
    }
    // The exchange gives the old value false to a single thread. That thread sweeps before it
    // creates its own file; the others go on without waiting.
    if (!Settings().Cleaned.exchange(true)) {
        try {
            DeleteStaleFiles(TempFolder());
        } catch (const std::bad_alloc&) {
            zelNoteOutOfMemory();
        }
    }
    HANDLE write = INVALID_HANDLE_VALUE;
    char* name = nullptr;
    // Each turn takes a new name. Only ERROR_FILE_EXISTS is worth another turn, as the name was in
    // use after all; any other error, such as a folder that refuses writing, would come back with
    // the next name too and ends the loop.
    for (;;) {
        char* base = zelosMakeTempFileName(kTempPrefix);
        if (base == nullptr) {
            break;
        }
        // Five more bytes: four for ".tmp" and one for the terminator.
        name = static_cast<char*>(zelosMalloc(std::strlen(base) + 5));
        if (name != nullptr) {
            std::strcpy(name, base);
            std::strcat(name, ".tmp");
        }
        zelosFree(base);
        if (name == nullptr) {
            break;
        }
        // CREATE_NEW makes the test for an existing file and the creation one step. Sharing for
        // reading lets the second handle below open while this one is still held.
        write =
            CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (write != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
        zelosFree(name);
        name = nullptr;
    }
    if (write == INVALID_HANDLE_VALUE) {
        zelosFree(name);
        zelosFree(expanded);
        return nullptr;
    }
    // A failed write is only remembered here, so that the handles are closed and the file is
    // deleted on the common path below.
    const bool written = WriteAll(write, data, size);
    zelosFree(expanded);
    // Opened before the writing handle closes, so the file is held without a gap: another process
    // in DeleteStaleFiles asks for exclusive access and cannot remove it in between. Writing has
    // to be shared because the first handle is still open for it.
    HANDLE read = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(write);
    HMODULE module = nullptr;
    if (written) {
        // Keeps the system from showing its critical-error box during the load. The mode belongs
        // to the whole process, so the old one is put back right after.
        const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS);
        module = LoadLibraryA(name);
        SetErrorMode(mode);
    }
    // A loaded module keeps its file in use by itself. After a failed load the handle must be gone
    // before DeleteFileA, as it does not share deletion.
    if (read != INVALID_HANDLE_VALUE) {
        CloseHandle(read);
    }
    if (module == nullptr) {
        DeleteFileA(name);
        zelosFree(name);
        return nullptr;
    }
    *fileName = name;
    return module;
}

// Turns a 64-bit x86 DLL image into a small file that the system can map with the same section
// addresses. It checks the headers, collects the sections, measures the exception and debug data,
// gives each section its place, then copies and patches. Returns 0 and a buffer that the caller
// releases with zelosFree, or an error code with both outputs empty.
unsigned zelosBuildFileSkeleton(const void* image, size_t size, uint8_t** skeleton, size_t* skeletonSize) noexcept {
    *skeleton = nullptr;
    *skeletonSize = 0;
    const auto* in = static_cast<const uint8_t*>(image);
    if (in == nullptr || !Inside(0, Pe::kDosHeaderSize, size) || in[0] != 'M' || in[1] != 'Z') {
        return kPeErrorBadImage;
    }
    const uint32_t nt = Get32(in + Pe::kDosNtHeaderOffset);
    if (!Inside(nt, Pe::kNtHeadersSize, size) || std::memcmp(in + nt, "PE\0\0", Pe::kSignatureSize) != 0 ||
        Get16(in + nt + Pe::kOptionalMagic) != Pe::kPe32PlusMagic) {
        return kPeErrorBadImage;
    }
    // The whole mask has to be present, hence the comparison with the mask and not with zero.
    if (Get16(in + nt + Pe::kMachine) != Pe::kMachineAmd64 ||
        (Get16(in + nt + Pe::kCharacteristics) & Pe::kCharacteristicsExecutableDll) !=
            Pe::kCharacteristicsExecutableDll) {
        return kPeErrorBadImage;
    }
    const uint32_t sectionAlignment = Get32(in + nt + Pe::kSectionAlignment);
    const uint32_t fileAlignment = Get32(in + nt + Pe::kFileAlignment);
    // The header's count may exceed the size of the table; the cap keeps reads and the clearing
    // loop at the end within it.
    const uint32_t directoryCount =
        std::min<uint32_t>(Get32(in + nt + Pe::kNumberOfRvaAndSizes), Pe::kDataDirectoryCount);
    // An entry beyond the image's count reads as 0, just like an absent one. The field is a byte
    // offset in the entry: 0 for the address, 4 for the size.
    const auto directory = [&](size_t index, size_t field) {
        return index < directoryCount ? Get32(in + nt + Pe::kDataDirectories + index * Pe::kDataDirectorySize + field)
                                      : 0;
    };
    // Such an image may be intact and merely not suited to this way of loading, so it gets an
    // error code of its own.
    if (sectionAlignment < kMinFileAlignment || fileAlignment < kMinFileAlignment ||
        directory(Pe::kDirectoryClrHeader, 0) != 0) {
        return kPeErrorNotMappable;
    }
    // A power of two shares no bit with the number below it: 0x200 & 0x1FF is 0, but 0x300 & 0x2FF
    // is 0x200.
    if ((fileAlignment & (fileAlignment - 1)) != 0) {
        return kPeErrorBadImage;
    }
    // Computed in 64 bits, so that a large header offset cannot wrap and slip past the bounds
    // check below.
    const uint64_t sectionTable = uint64_t{nt} + Pe::kOptionalHeader + Get16(in + nt + Pe::kSizeOfOptionalHeader);
    const uint16_t sectionCount = Get16(in + nt + Pe::kNumberOfSections);
    const uint64_t tableEnd = sectionTable + uint64_t{sectionCount} * Pe::kSectionHeaderSize;
    // The stated header size may be smaller than what the headers take, so the furthest of the
    // three ends counts. The later writes to section headers rely on it, as they go into the part
    // of the skeleton copied up to here.
    const uint64_t headerSpan =
        std::max({uint64_t{Get32(in + nt + Pe::kSizeOfHeaders)}, tableEnd, uint64_t{nt} + Pe::kNtHeadersSize});
    if (!Inside(0, headerSpan, size)) {
        return kPeErrorBadImage;
    }

    std::vector<SectionPlan> sections;
    try {
        for (uint16_t i = 0; i < sectionCount; ++i) {
            const size_t header = static_cast<size_t>(sectionTable) + size_t{i} * Pe::kSectionHeaderSize;
            SectionPlan s;
            s.Header = header;
            s.Va = Get32(in + header + Pe::kSectionVirtualAddress);
            s.RawSize = Get32(in + header + Pe::kSectionSizeOfRawData);
            s.RawPointer = Get32(in + header + Pe::kSectionPointerToRawData);
            // Without a pointer there is no file data, whatever the size field says; a zero
            // RawSize makes the later passes skip the section.
            if (s.RawPointer == 0) {
                s.RawSize = 0;
            }
            if (s.RawSize != 0 && !Inside(s.RawPointer, s.RawSize, size)) {
                return kPeErrorBadImage;
            }
            // A name of eight characters fills the field without a terminator; the ninth byte
            // supplies it.
            char name[9] = {};
            std::memcpy(name, in + header + Pe::kSectionName, 8);
            if (std::strcmp(name, ".pdata") == 0 && s.RawSize != 0) {
                s.ExceptionData = true;
                // Room for the first function entry is enough, as only that one is copied; a
                // smaller section needs just its own bytes.
                s.Need = std::min<uint64_t>(Pe::kRuntimeFunctionSize, s.RawSize);
            }
            sections.push_back(s);
        }
    } catch (const std::bad_alloc&) {
        zelNoteOutOfMemory();
        return kPeErrorNoMemory;
    }

    // The debug directory and every entry's data, each inside the raw data of the section that holds it.
    const uint32_t debugAddress = directory(Pe::kDirectoryDebug, 0);
    const uint32_t debugSize = directory(Pe::kDirectoryDebug, 4);
    SectionPlan* debugSection = nullptr;
    uint64_t debugOffset = 0;
    if (debugAddress != 0 && debugSize != 0) {
        // Pointers into the vector are taken only now that it is complete; a later push_back could
        // move the elements.
        debugSection = HoldingAddress(sections, debugAddress);
        if (debugSection == nullptr || !Inside(debugAddress - debugSection->Va, debugSize, debugSection->RawSize)) {
            return kPeErrorBadImage;
        }
        debugOffset = debugSection->RawPointer + (debugAddress - debugSection->Va);
        // Need counts from the section's start because the data keeps its offset within the
        // section: a directory of 0x38 bytes at offset 0x300 needs 0x338 bytes.
        debugSection->Need = std::max<uint64_t>(debugSection->Need, debugAddress - debugSection->Va + debugSize);
        // Only whole entries are visited; a remainder shorter than an entry is ignored.
        for (uint64_t entry = 0; entry + Pe::kDebugEntrySize <= debugSize; entry += Pe::kDebugEntrySize) {
            const uint8_t* e = in + debugOffset + entry;
            const uint32_t dataSize = Get32(e + Pe::kDebugSizeOfData);
            const uint32_t pointer = Get32(e + Pe::kDebugPointerToRawData);
            SectionPlan* holder = dataSize != 0 ? HoldingFileOffset(sections, pointer) : nullptr;
            // An entry without data, or with data outside every section, asks for no room; the
            // copying pass sets its file pointer to 0.
            if (holder == nullptr) {
                continue;
            }
            if (!Inside(pointer - holder->RawPointer, dataSize, holder->RawSize)) {
                return kPeErrorBadImage;
            }
            holder->Need = std::max<uint64_t>(holder->Need, pointer - holder->RawPointer + dataSize);
        }
    }

    const uint64_t headerSize = RoundUp(headerSpan, fileAlignment);
    uint64_t total = headerSize;
    // With a file alignment of 0x200 and headers of 0x250 bytes, the sections start at 0x400. A
    // section of 0x3000 raw bytes with no Need takes 0x200 there, and a following large one with a
    // Need of 0x338 takes 0x400 from 0x600.
    for (SectionPlan& s : sections) {
        if (s.RawSize == 0) {
            continue;
        }
        s.Place = total;
        s.Space = std::min<uint64_t>(fileAlignment, s.RawSize);
        if (s.Need > s.Space) {
            s.Space = RoundUp(s.Need, fileAlignment);
        }
        total += s.Space;
    }
    // The skeleton is never larger than the image it stands for.
    if (total > size) {
        return kPeErrorBadImage;
    }
    // Zeroed, so section bytes that are not copied below read as 0 until the loader fills the
    // mapping.
    auto* out = static_cast<uint8_t*>(zelosCalloc(1, static_cast<size_t>(total)));
    if (out == nullptr) {
        return kPeErrorNoMemory;
    }

    std::memcpy(out, in, static_cast<size_t>(headerSpan));
    uint8_t* ntOut = out + nt;
    // The skeleton's bytes differ from the image's, so a signature made for the image cannot match
    // it, and with this flag set the system would refuse to load it.
    Put16(ntOut + Pe::kDllCharacteristics,
          static_cast<uint16_t>(Get16(ntOut + Pe::kDllCharacteristics) & ~Pe::kDllCharacteristicsForceIntegrity));
    for (const SectionPlan& s : sections) {
        if (s.RawSize == 0) {
            continue;
        }
        uint8_t* header = out + s.Header;
        Put32(header + Pe::kSectionPointerToRawData, static_cast<uint32_t>(s.Place));
        // For a virtual size of 0 the system takes the raw size as the section's size in memory.
        // The raw size shrinks in the next step, so the old one is saved here first; otherwise the
        // mapping would be too small for the real section.
        if (s.RawSize > fileAlignment && Get32(header + Pe::kSectionVirtualSize) == 0) {
            Put32(header + Pe::kSectionVirtualSize, s.RawSize);
        }
        Put32(header + Pe::kSectionSizeOfRawData, static_cast<uint32_t>(s.Space));
        if (s.ExceptionData) {
            std::memcpy(out + s.Place, in + s.RawPointer, std::min<size_t>(Pe::kRuntimeFunctionSize, s.RawSize));
        }
    }
    if (debugSection != nullptr) {
        uint8_t* debugOut = out + debugSection->Place + (debugAddress - debugSection->Va);
        std::memcpy(debugOut, in + debugOffset, debugSize);
        for (uint64_t entry = 0; entry + Pe::kDebugEntrySize <= debugSize; entry += Pe::kDebugEntrySize) {
            uint8_t* e = debugOut + entry;
            const uint32_t dataSize = Get32(e + Pe::kDebugSizeOfData);
            const uint32_t pointer = Get32(e + Pe::kDebugPointerToRawData);
            // The same lookup as in the measuring pass, which already bounded this entry's data
            // and reserved room for it in the holder.
            SectionPlan* holder = dataSize != 0 ? HoldingFileOffset(sections, pointer) : nullptr;
            uint32_t placed = 0;
            if (holder != nullptr) {
                // Data at file offset 0x2400, in a section that starts at 0x2000 and is placed at
                // 0x600, lands at 0x600 + 0x400 = 0xA00.
                placed = static_cast<uint32_t>(holder->Place + (pointer - holder->RawPointer));
                std::memcpy(out + placed, in + pointer, dataSize);
            }
            Put32(e + Pe::kDebugPointerToRawData, placed);
            Put32(e + Pe::kDebugAddressOfRawData, 0);
        }
    }
    // The system must not act on imports, relocations or the like while the sections that hold
    // them are still zero. Only the exception and debug entries have their data in the skeleton.
    for (size_t i = 0; i < directoryCount; ++i) {
        if (i != Pe::kDirectoryException && i != Pe::kDirectoryDebug) {
            std::memset(ntOut + Pe::kDataDirectories + i * Pe::kDataDirectorySize, 0, Pe::kDataDirectorySize);
        }
    }
    // Without an entry point LoadLibraryA runs no code of the module, whose sections are not
    // filled yet.
    Put32(ntOut + Pe::kAddressOfEntryPoint, 0);
    *skeleton = out;
    *skeletonSize = static_cast<size_t>(total);
    return 0;
}

// The match is exact, case included: "zelx7720" passes, "ZELX7720" does not.
bool zelosLoadsThroughFile(const char* name) noexcept {
    if (name == nullptr) {
        return false;
    }
    for (const unsigned family : kFileFamilies) {
        char listed[16];
        std::snprintf(listed, sizeof listed, "zelx%.2u%.2u", family, kFileVersion);
        if (std::strcmp(name, listed) == 0) {
            return true;
        }
    }
    return false;
}

// On success the module is mapped but its sections do not yet hold the real contents; filling them
// is left to the caller. Errors of the skeleton builder are passed on, and a failure after that
// becomes kPeErrorTempFile.
unsigned zelosRebuildFileImage(const void* image, size_t size, void** module, char** fileName) noexcept {
    *module = nullptr;
    *fileName = nullptr;
    uint8_t* skeleton = nullptr;
    size_t skeletonSize = 0;
    if (const unsigned error = zelosBuildFileSkeleton(image, size, &skeleton, &skeletonSize); error != 0) {
        return error;
    }
    *module = zelosLoadViaTempFile(skeleton, skeletonSize, fileName);
    // The file holds its own copy of the bytes by now, so the buffer goes whether or not the load
    // succeeded.
    zelosFree(skeleton);
    return *module != nullptr ? 0 : kPeErrorTempFile;
}

// Protection changes by whole pages, and the value in *previous is that of the first page only, so
// the range should lie in pages that share one protection. Returns 1 on success.
int zelosMakeWritable(void* address, size_t size, uint32_t* previous) noexcept {
    DWORD old = 0;
    const BOOL done = VirtualProtect(address, size, PAGE_EXECUTE_READWRITE, &old);
    *previous = old;
    return done != FALSE ? 1 : 0;
}

int zelosRestoreProtection(void* address, size_t size, uint32_t previous) noexcept {
    DWORD old = 0;
    // VirtualProtect fails without a place for the old protection, so it gets one although the
    // value is not used.
    return VirtualProtect(address, size, previous, &old) != FALSE ? 1 : 0;
}

// Unloads first and deletes the file second, because the system does not delete a file that is
// still mapped as a module. Takes over the module and the name from zelosLoadViaTempFile.
void zelosReleaseFileImage(void* module, char* fileName) noexcept {
    auto* base = static_cast<uint8_t*>(module);
    const uint32_t nt = Get32(base + Pe::kDosNtHeaderOffset);
    uint8_t* ntHeaders = base + nt;
    // The system must neither run the entry nor release imports that the loader bound itself.
    uint32_t previous = 0;
    if (zelosMakeWritable(ntHeaders, Pe::kNtHeadersSize, &previous) != 0) {
        for (const size_t index : {Pe::kDirectoryImport, Pe::kDirectoryBoundImport, Pe::kDirectoryImportAddressTable}) {
            std::memset(ntHeaders + Pe::kDataDirectories + index * Pe::kDataDirectorySize, 0, Pe::kDataDirectorySize);
        }
        Put32(ntHeaders + Pe::kAddressOfEntryPoint, 0);
        zelosRestoreProtection(ntHeaders, Pe::kNtHeadersSize, previous);
    }
    // During termination the module stays mapped, so its file may survive the deletion below; the
    // sweep of a later process then removes it.
    if (!zelRegistryTerminating()) {
        FreeLibrary(static_cast<HMODULE>(module));
    }
    if (fileName != nullptr) {
        DeleteFileA(fileName);
        zelosFree(fileName);
    }
}

// The Linux module files: ".ssm" files in the library folder and the SSMPATH folders, and the configuration
// reader. The Windows build searches its own places (platform/windows).
#include "runtime/KestovaEntries.h"
#include "runtime/KestovaRegistry.h"
#include "runtime/ZelSupport.h"
#include "runtime/os/ZelOs.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// Finds module files and configuration files by trying folders in a fixed order, and reads each
// candidate whole into memory before using it. A module request goes through the search list, or
// straight to one given folder, and the bytes end up in zelLoadSsmMemory. Configuration text takes
// a similar path but is returned as a terminated string. Both rely on telling a file that did not
// open, where the next candidate is tried, from one that opened and failed. The entry points are
// noexcept, so they catch bad_alloc from strings and vectors, note it and return null.
constexpr char kLibraryFolder[] = "/usr/local/lib/kestova/";
constexpr char kConfigFolder[] = "/etc/kestova/";

enum class FileRead { NotOpened, Failed, Read };

// The whole file; Failed for one that opened but could not be read or is too large to load.
FileRead ReadFile(const std::string& path, std::vector<uint8_t>& data) {
    // Closes the file on every return path; unique_ptr skips the deleter when fopen gave null.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        return FileRead::NotOpened;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        return FileRead::Failed;
    }
    const long size = std::ftell(file.get());
    // ftell reports errors as -1, so the sign is tested before the cast. The same condition
    // rewinds the file for the read below.
    if (size < 0 || static_cast<unsigned long>(size) > UINT_MAX || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return FileRead::Failed;
    }
    data.resize(static_cast<size_t>(size));
    if (std::fread(data.data(), 1, data.size(), file.get()) != data.size()) {
        return FileRead::Failed;
    }
    return FileRead::Read;
}

// An empty optional means the file did not open, so another name may be tried; a contained null
// means it was there but could not be read or loaded.
std::optional<void*> LoadFile(const std::string& path, const char* name) {
    std::vector<uint8_t> data;
    switch (ReadFile(path, data)) {
    case FileRead::NotOpened:
        return std::nullopt;
    case FileRead::Failed:
        return nullptr;
    case FileRead::Read:
        break;
    }
    // The bytes live only until this function returns. The loader gets the name as requested, even
    // when the path had its extension replaced.
    return zelLoadSsmMemory(name, data.data(), data.size());
}

// An empty directory gets no slash, so the name stays relative to the current directory instead of
// moving to the root.
std::string JoinPath(const char* directory, const char* name) {
    std::string path = directory;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + name;
}

} // namespace

// The library folder is always element 0, followed by the entries of ssmPath in order. Empty
// entries are kept: "a::b" adds "a", "" and "b".
std::vector<std::string> zelSsmSearchDirectories(const char* ssmPath) {
    std::vector<std::string> directories{kLibraryFolder};
    if (ssmPath == nullptr) {
        return directories;
    }
    const char* start = ssmPath;
    for (;;) {
        const char* end = std::strchr(start, ':');
        directories.emplace_back(start, end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start));
        if (end == nullptr) {
            return directories;
        }
        start = end + 1;
    }
}

void* zelFindSsmFile(const char* directory, const char* name) noexcept {
    if (directory != nullptr && *directory != '\0') {
        return zelLoadSsmFile(directory, name);
    }
    try {
        for (const std::string& folder : zelSsmSearchDirectories(std::getenv("SSMPATH"))) {
            // Null for any reason moves on to the next folder, so a file that fails to load here
            // does not hide a loadable one later.
            if (void* module = zelLoadSsmFile(folder.c_str(), name); module != nullptr) {
                return module;
            }
        }
    } catch (const std::bad_alloc&) {
        zelNoteOutOfMemory();
    }
    return nullptr;
}

void* zelLoadSsmFile(const char* directory, const char* name) noexcept {
    if (directory == nullptr || name == nullptr) {
        return nullptr;
    }
    try {
        std::string path = JoinPath(directory, name);
        const char* extension = std::strrchr(name, '.');
        if (extension == nullptr) {
            return LoadFile(path + ".ssm", name).value_or(nullptr);
        }
        // Any file that opened settles the result, even with null; the .ssm name is tried only
        // when this one did not open.
        if (const std::optional<void*> module = LoadFile(path, name); module.has_value()) {
            return *module;
        }
        if (zelStrICmp(extension, ".ssm") == 0) {
            return nullptr;
        }
        // The path ends with the name, so cutting the extension's length leaves the stem:
        // "tool.dll" becomes "tool", then "tool.ssm".
        path.resize(path.size() - std::strlen(extension));
        return LoadFile(path + ".ssm", name).value_or(nullptr);
    } catch (const std::bad_alloc&) {
        zelNoteOutOfMemory();
        return nullptr;
    }
}

char* zelReadConfigFile(const char* name) noexcept {
    if (name == nullptr) {
        return nullptr;
    }
    try {
        std::vector<std::string> candidates;
        // A name containing a slash is taken as a path and skips the folders.
        if (std::strchr(name, '/') == nullptr) {
            if (const char* ssmPath = std::getenv("SSMPATH"); ssmPath != nullptr) {
                std::vector<std::string> folders = zelSsmSearchDirectories(ssmPath);
                // Starts at 1 to leave out the library folder, which holds no place in the
                // configuration search.
                for (size_t i = 1; i < folders.size(); ++i) {
                    candidates.push_back(JoinPath(folders[i].c_str(), name));
                }
            }
            candidates.push_back(JoinPath(kConfigFolder, name));
        }
        candidates.emplace_back(name);
        for (const std::string& path : candidates) {
            std::vector<uint8_t> data;
            const FileRead read = ReadFile(path, data);
            if (read == FileRead::NotOpened) {
                continue;
            }
            // An empty or unreadable file ends the search; later candidates are not consulted.
            if (read == FileRead::Failed || data.empty()) {
                return nullptr;
            }
            // The extra byte holds the terminator. The buffer passes to the caller, and a failed
            // allocation is returned as null.
            auto* text = static_cast<char*>(zelosMalloc(data.size() + 1));
            if (text != nullptr) {
                std::memcpy(text, data.data(), data.size());
                text[data.size()] = '\0';
            }
            return text;
        }
    } catch (const std::bad_alloc&) {
        zelNoteOutOfMemory();
    }
    return nullptr;
}

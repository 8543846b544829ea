// Where the Windows build finds module files: ".SSM" or ".DLL" files in the runtime's folder, the program's,
// ".", the system folders and the PATH folders.
#include "platform/windows/ZelOsWin32.h"
#include "runtime/KestovaEntries.h"
#include "runtime/KestovaRegistry.h"
#include "runtime/ZelSupport.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string SystemFolder(UINT(WINAPI* query)(LPSTR, UINT)) {
    // When the buffer is too small the query returns the size it needs, so a length at or above
    // the buffer size means no usable path.
    char path[kWinPathLimit + 1] = {};
    const UINT length = query(path, sizeof path);
    return length == 0 || length >= sizeof path ? std::string() : std::string(path, length);
}

// The whole file loaded as a module; nothing when it does not open (null when it opened but did not load).
std::optional<void*> LoadPath(const std::string& path, const char* name) {
    // A path over the limit counts as a file that does not open, so the caller goes on to its next
    // candidate.
    if (path.size() > kWinPathLimit) {
        return std::nullopt;
    }
    ZelFile* file = zelosFopen(path.c_str(), "r");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    const bool sized = zelosFseek(file, 0, 2) == 0;
    // The -1 of a failed seek is turned away by the range test below, before any cast to unsigned.
    const long size = sized ? zelosFtell(file) : -1;
    bool read = size >= 0 && static_cast<unsigned long>(size) <= UINT_MAX && zelosFseek(file, 0, 0) == 0;
    if (read) {
        data.resize(static_cast<size_t>(size));
        read = data.empty() || zelosFread(data.data(), 1, data.size(), file) == data.size();
    }
    zelosFclose(file);
    // A file that opened but could not be read gives a null module, not an empty optional; the
    // caller treats the two differently.
    return read ? zelLoadSsmMemory(name, data.data(), data.size()) : nullptr;
}

} // namespace

std::string zelosModuleFolder(HMODULE module) {
    char path[kWinPathLimit + 1] = {};
    // A null module means the program's own file. A truncated path comes back with the full buffer
    // size as its length and is refused.
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        return {};
    }
    const std::string text(path, length);
    const size_t slash = text.find_last_of('\\');
    // The backslash is kept: C:\app\run.exe gives C:\app\.
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

void* zelLoadSsmFile(const char* folder, const char* name) noexcept {
    if (folder == nullptr || name == nullptr) {
        return nullptr;
    }
    try {
        std::string path = folder;
        // An empty folder gets no backslash, so the path is then the bare name.
        if (!path.empty() && path.back() != '\\') {
            path += '\\';
        }
        path += name;
        // The dot is searched in the name alone, so one in the folder is no extension. ABC is
        // tried as ABC.SSM and then ABC.DLL; ABC.DLL is followed by ABC.SSM.
        const char* dot = std::strrchr(name, '.');
        std::string extension = dot != nullptr ? dot : "";
        if (extension.empty()) {
            extension = ".SSM";
            path += extension;
        }
        // A file that opened ends the attempt even if it did not load; the second name is tried
        // only when the first did not open.
        if (const std::optional<void*> module = LoadPath(path, name); module.has_value()) {
            return *module;
        }
        // The second name: ".DLL" for ".SSM", ".SSM" for any other extension.
        path.resize(path.size() - extension.size());
        path += zelStrICmp(extension.c_str(), ".SSM") == 0 ? ".DLL" : ".SSM";
        return LoadPath(path, name).value_or(nullptr);
    } catch (const std::bad_alloc&) {
        // The function is noexcept, so an exception leaving it would end the process.
        zelNoteOutOfMemory();
        return nullptr;
    }
}

void* zelFindSsmFile(const char* directory, const char* name) noexcept {
    // A given directory is the only place searched; the folders below are not tried after it
    // fails.
    if (directory != nullptr && *directory != '\0') {
        return zelLoadSsmFile(directory, name);
    }
    try {
        const std::string program = zelosModuleFolder(nullptr);
        auto* runtime = static_cast<HMODULE>(zelRuntimeDefaultModule());
        // The order decides which copy wins. Without a runtime module the program's folder is
        // simply listed twice.
        std::vector<std::string> folders{runtime != nullptr ? zelosModuleFolder(runtime) : program, program, ".",
                                         SystemFolder(&GetSystemDirectoryA), SystemFolder(&GetWindowsDirectoryA)};
        for (const std::string& folder : folders) {
            // Null covers both a missing file and one that did not load, so a bad file in one
            // folder does not stop the search.
            if (void* module = zelLoadSsmFile(folder.c_str(), name); module != nullptr) {
                return module;
            }
        }
        // The PATH folders, up to the first empty entry.
        const DWORD length = GetEnvironmentVariableA("PATH", nullptr, 0);
        std::string path(length, '\0');
        // The first call counts the terminating NUL and a successful second one does not, so a
        // result of length or more means that the variable grew in between.
        if (length == 0 || GetEnvironmentVariableA("PATH", path.data(), length) >= length) {
            return nullptr;
        }
        // Cuts off the terminator, which would otherwise count as part of the last entry.
        path.resize(std::strlen(path.c_str()));
        for (size_t start = 0; start < path.size();) {
            // The last entry has no semicolon after it, and min turns npos into the end of the
            // text. With C:\A;;C:\B only C:\A is searched.
            const size_t end = std::min(path.find(';', start), path.size());
            if (end == start) {
                break;
            }
            if (void* module = zelLoadSsmFile(path.substr(start, end - start).c_str(), name); module != nullptr) {
                return module;
            }
            start = end + 1;
        }
    } catch (const std::bad_alloc&) {
        zelNoteOutOfMemory();
    }
    return nullptr;
}

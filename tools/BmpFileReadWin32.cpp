#include "BmpFileRead.h"
#include "platform/windows/DibHandleInput.h"
#include "platform/windows/ZelOsWin32.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t kFileHeaderSize = 14;

// The file's DIB (all after the 14-byte file header) in a new movable block of exactly its length; null when
// the file cannot be read or is no BMP.
HGLOBAL LoadDib(const char* path) {
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
        return nullptr;
    }
    const long size = std::ftell(file.get());
    unsigned char magic[kFileHeaderSize] = {};
    if (size <= static_cast<long>(kFileHeaderSize) || std::fseek(file.get(), 0, SEEK_SET) != 0 ||
        std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic || magic[0] != 'B' || magic[1] != 'M') {
        return nullptr;
    }
    const std::size_t length = static_cast<std::size_t>(size) - kFileHeaderSize;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, length);
    void* data = handle != nullptr ? GlobalLock(handle) : nullptr;
    if (data == nullptr) {
        if (handle != nullptr) {
            GlobalFree(handle);
        }
        return nullptr;
    }
    const bool read = std::fread(data, 1, length, file.get()) == length;
    GlobalUnlock(handle);
    if (!read) {
        GlobalFree(handle);
        return nullptr;
    }
    return handle;
}

} // namespace

int ReadBmpFile(const ReaderParameters* parameters, const char* path, ReadResultBlock* block) noexcept {
    HGLOBAL dib = path != nullptr ? LoadDib(path) : nullptr;
    if (dib == nullptr) {
        // The file entry reports a missing, unreadable or malformed file as on every platform.
        return ReadBarcodesFromFile(parameters, path, block);
    }
    const int status = ReadBarcodes(parameters, dib, block);
    GlobalFree(dib);
    return status;
}

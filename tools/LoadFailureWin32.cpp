#include "LoadFailure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

// The Windows build carries no format identifier: the system's error, or whether the file starts as a BMP.
std::string LoadFailureReason(const char* path) {
    const std::string file = path;
    errno = 0;
    const std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path, "rb"), &std::fclose);
    if (!in) {
        return file + ": " + (errno == ENOENT ? std::string("no such file") : std::strerror(errno));
    }
    char magic[2] = {};
    if (std::fread(magic, 1, sizeof magic, in.get()) != sizeof magic || magic[0] != 'B' || magic[1] != 'M') {
        return file + ": not a BMP file (solvaren-read reads BMP files)";
    }
    return file + ": a BMP image the reader cannot load (damaged, or a kind it does not read)";
}

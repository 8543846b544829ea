#include "support/ZintRunner.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Solvaren::Test {

std::string FixtureDir() { return SOLVAREN_FIXTURE_DIR; }

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ZintBmp(const std::vector<std::string>& args, const std::string& name) {
    const std::string out = FixtureDir() + "/" + name + ".bmp";
    // ctest runs tests in parallel processes that may ask for the same fixture: each writes its own
    // file and renames it into place, so a reader never sees a half-written one.
    const std::string partial = out + "." + std::to_string(getpid()) + ".part.bmp";
    std::vector<std::string> argv{SOLVAREN_ZINT};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("-o");
    argv.push_back(partial);
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);

    // fork/exec rather than a shell, so texts pass through unquoted.
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        execve(cargv[0], cargv.data(), environ);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::remove(partial.c_str());
        throw std::runtime_error("zint failed for " + name);
    }
    if (std::rename(partial.c_str(), out.c_str()) != 0) {
        throw std::runtime_error("cannot move the fixture into place for " + name);
    }
    return out;
}

std::vector<uint8_t> ZintDib(const std::vector<std::string>& args, const std::string& name) {
    std::vector<uint8_t> bytes = ReadFileBytes(ZintBmp(args, name));
    if (bytes.size() < 14) {
        throw std::runtime_error("zint wrote a truncated file for " + name);
    }
    bytes.erase(bytes.begin(), bytes.begin() + 14);
    return bytes;
}

} // namespace Solvaren::Test

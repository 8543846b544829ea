#include "support/ZintRunner.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Solvaren::Test {

std::string FixtureDir() {
    return SOLVAREN_FIXTURE_DIR;
}

std::string SharedFixtureFolder(const std::string& name, const std::string& key,
                                const std::function<void(const std::string& folder)>& make) {
    const std::string shared = FixtureDir() + "/shared";
    ::mkdir(shared.c_str(), 0755);
    const std::string folder = shared + "/" + name;
    const std::string stamp = folder + "/.made-by";
    // The lock lies beside the shared folders, so that emptying them never pulls it from under a waiting process.
    const std::string lockPath = FixtureDir() + "/.shared-" + name + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        throw std::runtime_error("cannot open " + lockPath);
    }
    if (::flock(lock, LOCK_EX) != 0) {
        ::close(lock);
        throw std::runtime_error("cannot lock " + lockPath);
    }
    try {
        std::string made;
        if (std::ifstream in(stamp, std::ios::binary); in) {
            made.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (made != key) {
            const std::string partial = folder + ".partial";
            if (RunProgram({"/bin/sh", "-c", "rm -rf '" + folder + "' '" + partial + "' && mkdir -p '" + partial + "'"},
                           nullptr) != 0) {
                throw std::runtime_error("cannot make " + partial);
            }
            make(partial);
            std::ofstream(partial + "/.made-by", std::ios::binary) << key;
            if (std::rename(partial.c_str(), folder.c_str()) != 0) {
                throw std::runtime_error("cannot move " + partial + " into place");
            }
        }
    } catch (...) {
        ::close(lock);
        throw;
    }
    ::close(lock);
    return folder;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    if (argv.empty()) {
        throw std::invalid_argument("no program to run");
    }
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (output != nullptr && pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }

    // posix_spawn rather than a shell, so texts pass through unquoted; and rather than fork, whose copy of a
    // large test process's page tables (ASan's shadow above all) cost more than the program run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        // The peer's own chatter on standard error is of no interest.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr) {
        close(pipeFds[1]);
    }
    if (spawned != 0) {
        if (output != nullptr) {
            close(pipeFds[0]);
        }
        // As a shell reports a program it cannot run.
        return 127;
    }
    if (output != nullptr) {
        output->clear();
        char buffer[4096];
        while (true) {
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            output->append(buffer, static_cast<std::size_t>(got));
        }
        close(pipeFds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Copies a whole file; false when from cannot be read or to cannot be written whole.
bool CopyWholeFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    if (!out) {
        std::remove(to.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string ZintCacheFile(const std::vector<std::string>& args, const std::string& suffix) {
    std::string key;
    for (const std::string& arg : args) {
        key += arg;
        key.push_back('\0');
    }
    uint64_t fnv = 14695981039346656037ull;
    for (const unsigned char c : key) {
        fnv = (fnv ^ c) * 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, "%016llx%016llx", static_cast<unsigned long long>(fnv),
                  static_cast<unsigned long long>(std::hash<std::string>{}(key)));
    return FixtureDir() + "/shared/zint/" + name + suffix;
}

void KeepInZintCache(const std::string& cached, const std::string& bytes) {
    const std::string shared = FixtureDir() + "/shared";
    ::mkdir(shared.c_str(), 0755);
    ::mkdir((shared + "/zint").c_str(), 0755);
    // Under a name of its own first, so that no process reads half of it.
    const std::string offer = cached + "." + std::to_string(getpid()) + ".part";
    // A cache that cannot be written only costs later asks a zint start.
    std::ofstream out(offer, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out || std::rename(offer.c_str(), cached.c_str()) != 0) {
        std::remove(offer.c_str());
    }
}

std::string ZintBmp(const std::vector<std::string>& args, const std::string& name) {
    const std::string out = FixtureDir() + "/" + name + ".bmp";
    // ctest runs tests in parallel processes that may ask for the same fixture: each writes its own
    // file and renames it into place, so a reader never sees a half-written one.
    const std::string partial = out + "." + std::to_string(getpid()) + ".part.bmp";
    // A copy, not a link: a test may change its fixture file in place.
    const std::string cached = ZintCacheFile(args, ".bmp");
    if (!CopyWholeFile(cached, partial)) {
        std::vector<std::string> argv{SOLVAREN_ZINT};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back("-o");
        argv.push_back(partial);
        if (RunProgram(argv, nullptr) != 0) {
            std::remove(partial.c_str());
            throw std::runtime_error("zint failed for " + name);
        }
        const std::vector<uint8_t> drawn = ReadFileBytes(partial);
        KeepInZintCache(cached, std::string(drawn.begin(), drawn.end()));
    }
    if (std::rename(partial.c_str(), out.c_str()) != 0) {
        throw std::runtime_error("cannot move the fixture into place for " + name);
    }
    return out;
}

std::string ZbarRaw(const std::string& path, const std::vector<std::string>& options) {
    std::vector<std::string> argv{SOLVAREN_ZBARIMG, "--raw", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    std::string output;
    if (RunProgram(argv, &output) != 0) {
        return {};
    }
    if (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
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

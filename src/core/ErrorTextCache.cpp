#include "core/ErrorTextCache.h"

#include <map>
#include <mutex>

namespace {

// The one cache of the process. A node-based map, so that references into it survive later insertions;
// error entries of finished calls keep pointing at its texts.
struct ErrorTextCache {
    std::mutex mutex;
    std::map<int, std::string> texts;
};

ErrorTextCache &Cache() {
    static ErrorTextCache cache;
    return cache;
}

} // namespace

const std::string &GetErrorMessageText(int status) {
    ErrorTextCache &cache = Cache();
    const std::lock_guard lock(cache.mutex);
    if (const auto found = cache.texts.find(status); found != cache.texts.end()) {
        return found->second;
    }
    // Built whole before it is published: another thread may read the entry as soon as the lock is released.
    std::string text = "Internal error status of " + std::to_string(status) + " occurred.";
    return cache.texts.emplace(status, std::move(text)).first->second;
}

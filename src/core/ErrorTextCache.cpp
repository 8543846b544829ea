#include "core/ErrorTextCache.h"

#include "core/Status.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// The library's own statuses: reporting one, 9000 above all, allocates nothing and leaves nothing behind.
struct OwnText {
    int status;
    const char *text;
};
#define SOLVAREN_STATUS_TEXT(status) {status, "Internal error status of " #status " occurred."}
constexpr OwnText kOwnTexts[] = {
    SOLVAREN_STATUS_TEXT(9000), SOLVAREN_STATUS_TEXT(9001), SOLVAREN_STATUS_TEXT(9002), SOLVAREN_STATUS_TEXT(9003),
    SOLVAREN_STATUS_TEXT(9004), SOLVAREN_STATUS_TEXT(9005), SOLVAREN_STATUS_TEXT(9007), SOLVAREN_STATUS_TEXT(9008),
    SOLVAREN_STATUS_TEXT(9009), SOLVAREN_STATUS_TEXT(9010), SOLVAREN_STATUS_TEXT(9012), SOLVAREN_STATUS_TEXT(9014),
    SOLVAREN_STATUS_TEXT(9015), SOLVAREN_STATUS_TEXT(9022), SOLVAREN_STATUS_TEXT(9023), SOLVAREN_STATUS_TEXT(9024),
    SOLVAREN_STATUS_TEXT(9100), SOLVAREN_STATUS_TEXT(9101), SOLVAREN_STATUS_TEXT(9102), SOLVAREN_STATUS_TEXT(9103),
    SOLVAREN_STATUS_TEXT(9104), SOLVAREN_STATUS_TEXT(9105), SOLVAREN_STATUS_TEXT(9106), SOLVAREN_STATUS_TEXT(9107),
    SOLVAREN_STATUS_TEXT(9400),
};
#undef SOLVAREN_STATUS_TEXT
static_assert(kOwnTexts[0].status == Solvaren::kStatusOutOfMemory);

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

const char *GetErrorMessageText(int status) {
    for (const OwnText &own : kOwnTexts) {
        if (own.status == status) {
            return own.text;
        }
    }
    ErrorTextCache &cache = Cache();
    const std::lock_guard lock(cache.mutex);
    if (const auto found = cache.texts.find(status); found != cache.texts.end()) {
        return found->second.c_str();
    }
    // Built whole before it is published: another thread may read the entry as soon as the lock is released.
    std::string text = "Internal error status of " + std::to_string(status) + " occurred.";
    return cache.texts.emplace(status, std::move(text)).first->second.c_str();
}

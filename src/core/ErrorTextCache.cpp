#include "core/ErrorTextCache.h"

#include "core/Status.h"

namespace {

// The library's own statuses: reporting one allocates nothing and leaves nothing behind.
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

// Every other value: none the library reports, so one text serves them all, and a caller that passes values of its
// own cannot make the process keep a text for each.
constexpr char kUnknownText[] = "Internal error status of an unknown value occurred.";

} // namespace

const char* GetErrorMessageText(int status) noexcept {
    for (const OwnText &own : kOwnTexts) {
        if (own.status == status) {
            return own.text;
        }
    }
    return kUnknownText;
}

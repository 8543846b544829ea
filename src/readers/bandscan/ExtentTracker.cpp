/*
 * Keeps the last three accepted positions in 64 bits, so that Reach can tell an isolated jump from
 * a continued run.
 */
#include "readers/bandscan/ExtentTracker.h"

#include "core/SaturatingCast.h"

void ExtentTracker::Start(int position, bool isForward) {
    forward = isForward;
    const long long step = forward ? 1 : -1;
    oldest = position - 3 * step;
    middle = position - 2 * step;
    latest = position - step;
}

void ExtentTracker::Accept(int position) {
    const long long step = forward ? 1 : -1;
    // After 9 and 10, a jump to 15 leaves Reach at 10 until 16 confirms it.
    if (latest + step == position || middle + step == latest) {
        oldest = middle;
        middle = latest;
    }
    latest = position;
}

int ExtentTracker::Reach() const {
    const long long step = forward ? 1 : -1;
    return Solvaren::ClampToInt(latest == middle + step ? latest : middle);
}

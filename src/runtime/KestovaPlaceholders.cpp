#include "runtime/KestovaEntries.h"
#include "runtime/ZelParamBlock.h"

// Stand-ins until the dispatcher and the registry exist (issue #21): every nested request fails as an
// unknown request would, and no module can be found.

int _ZelOp32(ZelParamBlock* block, int) noexcept {
    if (block == nullptr) {
        return kZelResultNoBlock;
    }
    block->Status = kZelStatusBadRequest;
    return kZelResultFailed;
}

int KestovaLoadFromRes(int, int, const void*, void*) noexcept {
    return kZelStatusModuleNotFound;
}

void KestovaUnload(int, int) noexcept {}

#include "support/DataMatrixZint.h"

namespace Solvaren::Test {

std::vector<std::string> DataMatrixZintArgs(int version, int scale, int rotation, bool reverse) {
    const std::string data = std::string("A") + (version < 10 ? "0" : "") + std::to_string(version);
    std::vector<std::string> args{"-b",
                                  "71",
                                  "--vers=" + std::to_string(version),
                                  "--quietzones",
                                  "--scale=" + std::to_string(scale),
                                  "--rotate=" + std::to_string(rotation),
                                  "-d",
                                  data};
    if (reverse) {
        args.push_back("--reverse");
    }
    return args;
}

std::array<IntPoint, 4> DataMatrixInkCorners(const IntRect& b, int rotation) {
    const IntPoint tl(b.left, b.top);
    const IntPoint tr(b.right, b.top);
    const IntPoint br(b.right, b.bottom);
    const IntPoint bl(b.left, b.bottom);
    switch (rotation) {
    case 90:
        return {tr, br, bl, tl};
    case 180:
        return {br, bl, tl, tr};
    case 270:
        return {bl, tl, tr, br};
    default:
        return {tl, tr, br, bl};
    }
}

} // namespace Solvaren::Test

#pragma once

#include "readers/bandscan/Rect.h"

#include <optional>
#include <string>
#include <vector>

struct tagBITMAP;

namespace dravel::Test {

// One record of a band-scan pass.
struct PassRecord {
    std::string name;
    std::string text;
    std::optional<Rect> rect;
};

// The first pass of a read over the view with the GS1 DataBar and Limited decoders and the default options:
// rows and columns in both directions, the edge reading, the pairing and each decoder's merge.
std::vector<PassRecord> ReadFirstPass(const tagBITMAP& view);

} // namespace dravel::Test

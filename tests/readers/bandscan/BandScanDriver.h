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

// The first pass of a read over the view, stage by stage: rows in both directions, then columns in both
// directions (threshold 128, every 5th line, one band), then for the GS1 DataBar and Limited decoders the edge
// reading, the pairing and the merge.
std::vector<PassRecord> ReadFirstPass(const tagBITMAP& view);

} // namespace dravel::Test

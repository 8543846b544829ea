#pragma once

#include "readers/bandscan/DecodedBarcode.h"

#include <memory>
#include <string>
#include <vector>

struct tagBITMAP;

// The band-scan reader's options: the symbologies to read and the scan directions.
struct ReadOptions {
    bool readRss14 = true;
    bool readRssExpanded = true;
    bool readRssLimited = true;
    bool scanAngle90 = true;
    bool scanAngle360 = true;
    bool scanAngle180 = true;
    bool scanAngle270 = true;
};

namespace dravel {

// The band-scan reader of GS1 DataBar over a 1-bit view that must outlive it.
// Placeholder until the reader is built: finds nothing.
class BarReader {
public:
    explicit BarReader(const tagBITMAP&) {}
    std::vector<std::unique_ptr<DecodedBarcode>> Read(const ReadOptions& options);
};

} // namespace dravel

#pragma once

#include "readers/bandscan/Rect.h"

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

// One symbol the band-scan reader decoded; owned by the caller of Read.
class DecodedBarcode {
public:
    std::string GetSymbologyName() const { return {}; }
    std::string GetText() const { return {}; }
    int GetConfidence() const { return 0; }
    // Null until the rectangle is known.
    const dravel::Rect* GetBoundingRect() const { return nullptr; }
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

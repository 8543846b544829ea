#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

struct tagBITMAP;
class ReaderLogSink;

namespace Solvaren {

// What one reader of a read leaves for a later reader of the same bitmap (PostNet's rows, for the 4-state
// reader). A reader family derives from it; the reader context owns it and drops it after each bitmap.
class ReaderHandOff {
public:
    virtual ~ReaderHandOff() = default;
};

// Per-read state the dispatcher hands to every reader it runs on one bitmap.
struct ReaderCall {
    ReaderLogSink* log = nullptr;
    std::unique_ptr<ReaderHandOff> postalRows;
};

// Runs one reader once: constructs it (with the context's log sink where it takes one), reads the bitmap
// into the results, releases it, and returns the reader's status. May throw; the dispatcher catches.
using ReaderRun = std::function<int(ReaderCall& call, const ReaderSettings& settings, const tagBITMAP& bitmap,
                                    BarcodeResultList& results)>;

// One row of the dispatcher's table.
struct ReaderEntry {
    std::string_view name;
    uint64_t typeBits; // the reader runs when the type mask holds any of these bits
    bool gated;        // it also needs a 1-bit bitmap and fewer valid results than MaximumBarcodes
    ReaderRun run;
};

using ReaderTable = std::vector<ReaderEntry>;

// Every reader of the engine in the dispatcher's fixed order. This is the one place that knows them all;
// a reader context may be given another table (tests run recording readers).
const ReaderTable& DefaultReaderTable();

} // namespace Solvaren

#pragma once

#include "core/IntPoint.h"
#include "core/ReadingApi.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Solvaren::Test {

// One result record of the reading API, copied out of the caller's block.
struct ReadRecord {
    std::string name;
    // The value bytes as long as the value length says (the counted final NUL included).
    std::string value;
    int64_t confidence = 0;
    int64_t skew = 0;
    uint64_t type = 0;
    bool checksumValid = false;
    std::array<IntPoint, 4> corners{};
    // The five symbol cells (PDF417: rows, columns, rows read, columns read, level).
    std::array<int64_t, 5> cells{};
};

struct ReadOutcome {
    int status = 0;
    std::vector<ReadRecord> records;
    std::vector<int> errors;
};

// The default parameters with every field the tests set.
ReaderParameters Parameters(uint64_t types = 0, int orientation = 0);

// Arguments for a program: the common ones, then those of one case.
std::vector<std::string> Joined(std::vector<std::string> common, const std::vector<std::string>& own);

// Reads a packed DIB through ReadBarcodesChecked and frees the block.
ReadOutcome ReadDib(const std::vector<uint8_t>& dib, const ReaderParameters& parameters);

// zint's QR Code "HELLO" (--scale=4, 8 px modules) with the modules of rows and columns 9 to 20 (pixels 104 to 199)
// painted white: 18 of its 26 codewords change, no format cell does.
std::vector<uint8_t> QRHelloWithDataPainted();
// zint's HELLO at 8 px modules with white lines, two pixels wide, across its top-right finder: a cross through the
// middle of the core, so that no row or column of that finder shows its 1:1:3:1:1 runs whole.
std::vector<uint8_t> QRHelloWithTopRightFinderCut(int version);

// Expects exactly one record, a located but undecoded symbol: no name, type 0, confidence 30, the given corners.
void ExpectOneUndecoded(const ReadOutcome& outcome, const std::array<IntPoint, 4>& corners);

// One line per record for messages and comparisons.
std::string Describe(const ReadOutcome& outcome);

} // namespace Solvaren::Test

#pragma once

#include <cstdint>

// The decoding switches copied into every reader and every symbology object.
struct DecodeOptions {
    bool AppendCheckCharacters = false;
    bool InsertControlCharacters = false;
    int32_t AustralianPostDecodeType = 0;
    bool RoyalMailVariableLengthDecoding = false;
    bool Code39StartStopPatternsAreMandatory = true;
};

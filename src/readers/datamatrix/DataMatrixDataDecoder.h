#pragma once

#include "readers/datamatrix/DataMatrixRecords.h"

#include <cstdint>

// The data codewords of one ECC 200 symbol (check codewords excluded) into the value bytes: ASCII, C40, Text,
// X12, EDIFACT and Base 256, the 05 and 06 macros, structured append and FNC1. ECI, reader programming and FNC1
// inside C40 or Text fail. False on any invalid codeword, with the bytes written so far left in the value.
bool DecodeDataMatrixData(const uint8_t* codewords, int n, DataMatrixSampleResult* sample);

// What FNC1 at a 1-based position means: 0 nothing (the symbol starts with FNC1), 1 nothing, 2 the group
// separator 29.
int DataMatrixFnc1Meaning(int position, bool structuredAppend, bool startsWithFnc1);

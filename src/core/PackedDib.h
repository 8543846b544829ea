#pragma once

#include "runtime/DibHeader.h"

// A packed device-independent bitmap: header, palette at offset biSize, then rows padded to 4 bytes
// (bottom-up for a positive height). Only the header is declared; the rest follows in the same block.
struct PackedDib {
    DibInfoHeader header;
};

#pragma once

#include <array>
#include <string>
#include <string_view>

// The symbology names that a decoded record's symbology index points into. Only 18, 19 and 28 reach results.
inline constexpr std::array<std::string_view, 30> SymbologyNames = {
    "CODABAR",
    "CODE11",
    "CODE128",
    "CODE39",
    "CODE93",
    "DATAMATRIX",
    "EAN13",
    "EAN8",
    "I2OF5",
    "PATCH",
    "PDF417",
    "PLUS2",
    "PLUS5",
    "TELEPEN",
    "UPCA",
    "UPCE",
    "CODE32",
    "QR",
    "GS1 DataBar",
    "GS1 DataBar Limited",
    "PLANET",
    "POSTNET",
    "RM4SCC",
    "ITF14",
    "MICROQR",
    "AUSTRALIAPOST",
    "INTELLIGENTMAIL",
    "GS1-128",
    "GS1 DataBar Expanded",
    "MICROPDF417",
};

// The name at an index; empty outside 0..29.
std::string SymbologyName(int index);

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The type mask: one bit per symbology, named as the Java BarcodeType constants.
namespace Solvaren {

struct BarcodeTypeName {
    uint64_t mask;
    std::string_view name;
};

inline constexpr std::array<BarcodeTypeName, 36> kBarcodeTypeNames{{
    {0x1, "INDUSTRY2OF5"},           {0x2, "INTERLEAVED2OF5"},     {0x4, "IATA2OF5"},
    {0x8, "DATALOGIC2OF5"},          {0x10, "INVERTED2OF5"},       {0x20, "BCDMATRIX"},
    {0x40, "MATRIX2OF5"},            {0x80, "CODE32"},             {0x100, "CODE39"},
    {0x200, "CODABAR"},              {0x400, "CODE93"},            {0x800, "CODE128"},
    {0x1000, "EAN13"},               {0x2000, "EAN8"},             {0x4000, "UPCA"},
    {0x8000, "UPCE"},                {0x10000, "ADD5"},            {0x20000, "ADD2"},
    {0x40000, "EAN128"},             {0x80000, "PATCHCODE"},       {0x100000, "POSTNET"},
    {0x200000, "PDF417"},            {0x400000, "DATAMATRIX"},     {0x800000, "CODE39EXTENDED"},
    {0x1000000, "CODE93EXTENDED"},   {0x2000000, "QRCODE"},        {0x4000000, "INTELLIGENTMAIL"},
    {0x8000000, "ROYALPOST4STATE"},  {0x10000000, "AUSTRALIANPOST4STATE"}, {0x20000000, "AZTEC"},
    {0x40000000, "GS1DATABAR"},      {0x80000000, "UPU4STATE"},    {0x100000000, "MICROPDF417"},
    {0x200000000, "PLANET"},         {0x400000000, "MICROQRCODE"}, {0, "UNKNOWN"},
}};

// An empty type mask is read as this set: the linear symbologies without Patch code and GS1 DataBar.
inline constexpr uint64_t kDefaultTypeMask = 0x187ffff;

// The name of a single type bit (or "UNKNOWN" for 0); nothing for a value the table does not name.
constexpr std::optional<std::string_view> TypeNameOf(uint64_t mask) {
    for (const auto& entry : kBarcodeTypeNames) {
        if (entry.mask == mask) {
            return entry.name;
        }
    }
    return std::nullopt;
}

constexpr std::optional<uint64_t> TypeMaskOf(std::string_view name) {
    for (const auto& entry : kBarcodeTypeNames) {
        if (entry.name == name) {
            return entry.mask;
        }
    }
    return std::nullopt;
}

} // namespace Solvaren

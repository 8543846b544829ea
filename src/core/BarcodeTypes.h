/*
 * Maps symbology names to single bits of a 64-bit mask and builds the groups of bits that the
 * readers serve. The table is the one source: the lookups scan it, the per-type constants are
 * looked up in it by name, and the groups are combined from those constants. All of this is
 * evaluated at compile time, and the assertions pin the resulting masks, so an accidental change
 * of a bit stops the build.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The type mask: one bit per symbology, named as the Java BarcodeType constants.
namespace Solvaren {

// One row of the table. The name is a view, which is sound for the string literals used below
// because they live as long as the program.
struct BarcodeTypeName {
    uint64_t mask;
    std::string_view name;
};

// clang-format off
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
// clang-format on

// The name of a single type bit (or "UNKNOWN" for 0); nothing for a value the table does not name.
constexpr std::optional<std::string_view> TypeNameOf(uint64_t mask) {
    // Only an exact match counts, so a combination such as 0x3 (two types) has no name. A caller
    // holding a mask of several types has to split it into bits first.
    for (const auto& entry : kBarcodeTypeNames) {
        if (entry.mask == mask) {
            return entry.name;
        }
    }
    return std::nullopt;
}

// The reverse lookup, exact and case-sensitive. "UNKNOWN" is found and gives 0, so a caller must
// test whether the optional holds a value, not whether the mask is nonzero.
constexpr std::optional<uint64_t> TypeMaskOf(std::string_view name) {
    for (const auto& entry : kBarcodeTypeNames) {
        if (entry.name == name) {
            return entry.mask;
        }
    }
    return std::nullopt;
}

// One constant per type bit, taken from the table above so that each value is written once.
inline constexpr uint64_t kTypeIndustry2of5 = *TypeMaskOf("INDUSTRY2OF5");
// Dereferencing an empty optional is not a constant expression, so a name missing from the table
// fails to compile instead of yielding a wrong bit.
inline constexpr uint64_t kTypeInterleaved2of5 = *TypeMaskOf("INTERLEAVED2OF5");
inline constexpr uint64_t kTypeIata2of5 = *TypeMaskOf("IATA2OF5");
inline constexpr uint64_t kTypeDatalogic2of5 = *TypeMaskOf("DATALOGIC2OF5");
inline constexpr uint64_t kTypeInverted2of5 = *TypeMaskOf("INVERTED2OF5");
inline constexpr uint64_t kTypeBcdMatrix = *TypeMaskOf("BCDMATRIX");
inline constexpr uint64_t kTypeMatrix2of5 = *TypeMaskOf("MATRIX2OF5");
inline constexpr uint64_t kTypeCode32 = *TypeMaskOf("CODE32");
inline constexpr uint64_t kTypeCode39 = *TypeMaskOf("CODE39");
inline constexpr uint64_t kTypeCodabar = *TypeMaskOf("CODABAR");
inline constexpr uint64_t kTypeCode93 = *TypeMaskOf("CODE93");
inline constexpr uint64_t kTypeCode128 = *TypeMaskOf("CODE128");
inline constexpr uint64_t kTypeEan13 = *TypeMaskOf("EAN13");
inline constexpr uint64_t kTypeEan8 = *TypeMaskOf("EAN8");
inline constexpr uint64_t kTypeUpcA = *TypeMaskOf("UPCA");
inline constexpr uint64_t kTypeUpcE = *TypeMaskOf("UPCE");
inline constexpr uint64_t kTypeAdd5 = *TypeMaskOf("ADD5");
inline constexpr uint64_t kTypeAdd2 = *TypeMaskOf("ADD2");
inline constexpr uint64_t kTypeEan128 = *TypeMaskOf("EAN128");
inline constexpr uint64_t kTypePatchCode = *TypeMaskOf("PATCHCODE");
inline constexpr uint64_t kTypePostNet = *TypeMaskOf("POSTNET");
inline constexpr uint64_t kTypePdf417 = *TypeMaskOf("PDF417");
inline constexpr uint64_t kTypeDataMatrix = *TypeMaskOf("DATAMATRIX");
// The extended variants have bits of their own, far from those of Code 39 (0x100) and Code 93
// (0x400). Asking for one does not set the other.
inline constexpr uint64_t kTypeCode39Extended = *TypeMaskOf("CODE39EXTENDED");
inline constexpr uint64_t kTypeCode93Extended = *TypeMaskOf("CODE93EXTENDED");
inline constexpr uint64_t kTypeQrCode = *TypeMaskOf("QRCODE");
inline constexpr uint64_t kTypeIntelligentMail = *TypeMaskOf("INTELLIGENTMAIL");
inline constexpr uint64_t kTypeRoyalPost4State = *TypeMaskOf("ROYALPOST4STATE");
inline constexpr uint64_t kTypeAustralianPost4State = *TypeMaskOf("AUSTRALIANPOST4STATE");
inline constexpr uint64_t kTypeAztec = *TypeMaskOf("AZTEC");
inline constexpr uint64_t kTypeGs1DataBar = *TypeMaskOf("GS1DATABAR");
inline constexpr uint64_t kTypeUpu4State = *TypeMaskOf("UPU4STATE");
// From this constant on, the bits lie above the low 32, as with PLANET and MICROQRCODE. A mask
// narrowed to 32 bits anywhere would silently drop these three types.
inline constexpr uint64_t kTypeMicroPdf417 = *TypeMaskOf("MICROPDF417");
inline constexpr uint64_t kTypePlanet = *TypeMaskOf("PLANET");
inline constexpr uint64_t kTypeMicroQrCode = *TypeMaskOf("MICROQRCODE");

// Every type bit.
inline constexpr uint64_t kAllTypes = [] {
    // The "UNKNOWN" row contributes 0, so it can stay in the table without affecting the union.
    uint64_t all = 0;
    for (const auto& entry : kBarcodeTypeNames) {
        all |= entry.mask;
    }
    return all;
}();
// Bits 0 to 34 without a gap, 35 types. A new symbology needs a new row and a new value here.
static_assert(kAllTypes == 0x7ffffffff);

// Code 128 and EAN 128: one symbol set, read by the same edge-difference pass.
inline constexpr uint64_t kCode128Types = kTypeCode128 | kTypeEan128;
static_assert(kCode128Types == 0x40800);

// The linear symbologies the width decoder serves: every linear type but Patch code, the postal codes and
// GS1 DataBar. An empty type mask is read as this set.
inline constexpr uint64_t kLinearTypes =
    kTypeIndustry2of5 | kTypeInterleaved2of5 | kTypeIata2of5 | kTypeDatalogic2of5 | kTypeInverted2of5 | kTypeBcdMatrix |
    kTypeMatrix2of5 | kTypeCode32 | kTypeCode39 | kTypeCodabar | kTypeCode93 | kTypeCode128 | kTypeEan13 | kTypeEan8 |
    kTypeUpcA | kTypeUpcE | kTypeAdd5 | kTypeAdd2 | kTypeEan128 | kTypeCode39Extended | kTypeCode93Extended;
// Bits 0 to 18 plus the two extended types at bits 23 and 24: 0x7ffff + 0x800000 + 0x1000000. Bit
// 19, Patch code, is left out.
static_assert(kLinearTypes == 0x187ffff);
inline constexpr uint64_t kDefaultTypeMask = kLinearTypes;

// The type bits of each reader of the dispatcher's table.
inline constexpr uint64_t kReader1DTypes = kLinearTypes | kTypePatchCode;
// Patch code adds 0x80000 to the linear set. It belongs to this reader but not to the default
// mask, so it has to be requested explicitly.
static_assert(kReader1DTypes == 0x18fffff);
inline constexpr uint64_t kPostNetReaderTypes = kTypePostNet | kTypePlanet;
// 0x100000 for POSTNET and 0x200000000 for PLANET; the two bits are far apart, so the group is not
// a contiguous range.
static_assert(kPostNetReaderTypes == 0x200100000);
inline constexpr uint64_t kPdf417ReaderTypes = kTypePdf417;
static_assert(kPdf417ReaderTypes == 0x200000);
inline constexpr uint64_t kMicroPdf417ReaderTypes = kTypeMicroPdf417;
static_assert(kMicroPdf417ReaderTypes == 0x100000000);
inline constexpr uint64_t kDataMatrixReaderTypes = kTypeDataMatrix;
static_assert(kDataMatrixReaderTypes == 0x400000);
inline constexpr uint64_t kAztecReaderTypes = kTypeAztec;
static_assert(kAztecReaderTypes == 0x20000000);
inline constexpr uint64_t kQrReaderTypes = kTypeQrCode | kTypeMicroQrCode;
// 0x2000000 for QR and 0x400000000 for Micro QR.
static_assert(kQrReaderTypes == 0x402000000);
inline constexpr uint64_t kFourStateReaderTypes =
    kTypeIntelligentMail | kTypeRoyalPost4State | kTypeAustralianPost4State | kTypeUpu4State;
// 0x4000000, 0x8000000, 0x10000000 and 0x80000000. The bits between them, 0x20000000 and
// 0x40000000, belong to the Aztec and DataBar groups.
static_assert(kFourStateReaderTypes == 0x9c000000);
inline constexpr uint64_t kDataBarReaderTypes = kTypeGs1DataBar;
// The nine reader groups share no bit and together make up kAllTypes. A new type bit has to join
// one of them, or no group covers it.
static_assert(kDataBarReaderTypes == 0x40000000);

} // namespace Solvaren

#pragma once

#include "symbologies/Barcodes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Solvaren {

// One Code 128 symbol character: its six element widths and what it means in code sets A, B and C.
struct Code128TableEntry {
    const char* pattern;
    const char* setA;
    const char* setB;
    const char* setC;
    int value;
};

inline constexpr int kCode128StartA = 103;
inline constexpr int kCode128StartB = 104;
inline constexpr int kCode128StartC = 105;
inline constexpr int kCode128Stop = 106;
inline constexpr std::string_view kCode128StopPattern = "2331112";

// The width strings of ISO/IEC 15417: values 0..102, the starts A, B, C (103..105) and the stop (106).
inline constexpr std::array<std::string_view, 107> kCode128PatternStrings{
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312",  "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211",  "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",  "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113",  "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113",  "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",  "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112",  "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112",  "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113",  "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};

// The decoding tree of the 103 table patterns (six elements, widths 1..4).
inline constexpr std::span<const std::string_view> kCode128DataPatterns{kCode128PatternStrings.data(), 103};
inline constexpr auto kCode128Tree =
    BuildDecodingTree<DecodingTreeSize(kCode128DataPatterns, 4)>(kCode128DataPatterns, 4);

// Code 128 with code sets A, B and C, the shift, the function characters and the modulo-103 check; one
// unreadable symbol is restored from the check. Used by one thread at a time.
class Code128Barcode : public Barcodes {
public:
    // A decode holds at most this many symbols between start and stop.
    static constexpr int kMaxSymbols = 1000;

    ~Code128Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    long GetCheckCharacterCount() const override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    long GetTextLength() const override;
    int GetMaxElementWidth() const override;
    std::string EncodeText(const std::string& text) const override;
    int GetCharacterCount() const override;
    int ValidateText(std::string& text, long* characterCount, bool addCheck) const override;
    virtual std::span<const Code128TableEntry> GetCharacterTable() const;

protected:
    // Where the symbols of a width string lie: the start value, the symbols between start and stop (the
    // check included) and the confidence the stop position gives; symbols is 0 when the guards do not fit.
    struct SymbolSpan {
        int startValue = 0;
        int symbols = 0;
        int confidence = 0;
    };
    static SymbolSpan LocateSymbols(std::string_view widths, std::size_t shortest, bool stopFallback);

    // Reads n symbols (the last the check) that follow the start into the text; widths and hints (null for
    // an exact reading) point at the first symbol.
    int DecodeSymbols(char* widths, char* hints, int n, int startValue);

private:
    int DecodeLocated(char* widths, char* hints, const SymbolSpan& span);
    bool AppendByte(char byte);
    bool AppendText(const char* text);
    int FailDecode();
};

// Code 128 with FNC1 right after the start (GS1-128): the leading FNC1 is dropped from the text when
// reading and put in when writing.
class EAN128Barcode : public Code128Barcode {
public:
    ~EAN128Barcode() override;
    int DecodeWidthString(char* widths) override;
    int DecodeWidthStringWithHints(char* widths, char* hints) override;
    uint64_t GetTypeBit() const override;
    const char* GetDisplayName() const override;
    std::string EncodeText(const std::string& text) const override;

private:
    int Decode(char* widths, char* hints);
};

// One entry of the edge-to-edge map: the four neighbour sums of a symbol's first six elements, as digits,
// its value (106 the stop, 107 the stop read backwards) and its bar modules.
struct EdgeToEdgeEntry {
    std::array<char, 4> key;
    int value;
    int barModules;
};

// The 108 entries sorted by key.
std::span<const EdgeToEdgeEntry> EdgeToEdgeMap();
const EdgeToEdgeEntry* FindEdgeToEdge(std::string_view key);

// Classifies the raw pixel widths of one scan (averaged over the scan lines when there are any) by the
// distances between edges, which ink spread does not change, and writes the clean width string of the whole
// symbol into out. True when every symbol was classified and the check holds; out is "" otherwise.
bool DecodeCode128EdgeToEdge(int count, std::span<const std::vector<uint16_t>> lines, std::span<const uint16_t> widths,
                             std::span<char> out);

} // namespace Solvaren

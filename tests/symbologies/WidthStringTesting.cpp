/*
 * Gives the symbology tests a common way to get width strings, read them and compare what the
 * object holds afterwards. Strings come from zint, or from a readable symbol that OneModuleOff
 * spoils, and are read plainly or with one hint byte per element.
 */
#include "symbologies/WidthStringTesting.h"

#include "support/ZintDump.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

namespace Solvaren::Test {

std::string TextOf(const Barcodes& symbology) {
    // GetTextLength counts the terminator, hence the - 1. Building from pointer and length keeps a
    // zero byte that stands inside the text.
    return std::string(symbology.GetText(), static_cast<std::size_t>(symbology.GetTextLength() - 1));
}

int DecodePlain(Barcodes& symbology, std::string widths) {
    return symbology.DecodeWidthString(widths.data());
}

int DecodeHinted(Barcodes& symbology, std::string widths, std::string hints) {
    return symbology.DecodeWidthStringWithHints(widths.data(), hints.data());
}

std::string ZintWidths(const std::vector<std::string>& args, bool twoWidths) {
    const std::vector<std::string> rows = ZintDumpRows(args);
    // A width string describes one row, so a stacked symbol, or no row at all, throws here.
    if (rows.size() != 1) {
        throw std::runtime_error("zint drew more than one row");
    }
    std::string widths = DumpRowToWidths(rows[0]);
    if (twoWidths) {
        for (char& w : widths) {
            w = w == '1' ? '1' : '2';
        }
    }
    return widths;
}

std::vector<uint16_t> WidthsToPixels(std::string_view widths, int pixelsPerModule) {
    std::vector<uint16_t> pixels;
    pixels.reserve(widths.size());
    for (char w : widths) {
        // A '3' at 4 pixels per module gives 12. The product must not exceed 65535, the most an
        // element can hold.
        pixels.push_back(static_cast<uint16_t>((w - '0') * pixelsPerModule));
    }
    return pixels;
}

void ExpectDecode(const DecodeCase& decode, Reading reading) {
    for (const bool hinted : {false, true}) {
        if ((hinted && reading == Reading::kPlain) || (!hinted && reading == Reading::kAllHintsFixed)) {
            continue;
        }
        SCOPED_TRACE(hinted ? "all hints 6" : "plain");
        // A new object for each reading, so that the hinted one cannot inherit text or flags from
        // the plain one.
        const std::unique_ptr<Barcodes> symbology = decode.make();
        symbology->SetOptions(decode.options);
        const int result = hinted ? DecodeHinted(*symbology, decode.widths, FixedHints(decode.widths.size()))
                                  : DecodePlain(*symbology, decode.widths);
        EXPECT_EQ(result, decode.result);
        EXPECT_EQ(symbology->GetConfidence(), decode.result);
        EXPECT_EQ(TextOf(*symbology), decode.text);
        EXPECT_EQ(symbology->IsChecksumValid(), decode.checksumValid);
        EXPECT_EQ(symbology->GetCheckCharactersKept(), decode.kept);
    }
}

std::string FixedHints(std::size_t count) {
    // The byte value 6, not the character '6'.
    return std::string(count, '\x06');
}

Misread OneModuleOff(const std::string& widths, std::size_t index) {
    Misread misread{widths, FixedHints(widths.size())};
    // at() throws on an index past the end, before the same index is used on hints with a plain
    // [].
    char& w = misread.widths.at(index);
    if (w == '1') {
        w = '2';
        misread.hints[index] = 1;
    } else {
        --w;
        misread.hints[index] = 3;
    }
    return misread;
}

int ExpectHintedRepair(const DecodeCase& readable, std::size_t element) {
    const std::unique_ptr<Barcodes> symbology = readable.make();
    symbology->SetOptions(readable.options);
    const Misread misread = OneModuleOff(readable.widths, element);
    // The same object reads plainly first, so a failed reading must leave nothing behind that
    // disturbs the hinted one.
    const int plain = DecodePlain(*symbology, misread.widths);
    std::string widths = misread.widths;
    std::string hints = misread.hints;
    EXPECT_EQ(symbology->DecodeWidthStringWithHints(widths.data(), hints.data()), readable.result);
    EXPECT_EQ(TextOf(*symbology), readable.text);
    EXPECT_EQ(symbology->IsChecksumValid(), readable.checksumValid);
    EXPECT_EQ(symbology->GetCheckCharactersKept(), readable.kept);
    EXPECT_EQ(widths, misread.widths);
    EXPECT_EQ(hints, misread.hints);
    // One hint too many, then one too few. These calls follow the comparisons because a further
    // decode replaces the text that TextOf returns.
    EXPECT_EQ(DecodeHinted(*symbology, misread.widths, misread.hints + '\x06'), 0);
    EXPECT_EQ(DecodeHinted(*symbology, misread.widths, misread.hints.substr(1)), 0);
    return plain;
}

} // namespace Solvaren::Test

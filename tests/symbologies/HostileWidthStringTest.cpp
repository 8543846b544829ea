/*
 * Drives fifteen symbology decoders with random and damaged width strings and checks that
 * confidence, text length and terminator still agree. A table pairs each decoder's factory with a
 * builder for one readable symbol. The test first requires that symbol to decode, then keeps the
 * same decoder object for 400 rounds, which alternate random text with a changed copy of the
 * symbol. Each round decodes in three ways, and the checks read the decoder's own state, so they
 * must directly follow the decode they judge.
 */
#include "symbologies/AddOnBarcode.h"
#include "symbologies/CodabarBarcode.h"
#include "symbologies/Code32Barcode.h"
#include "symbologies/EanUpcBarcode.h"
#include "symbologies/TwoOfFiveBarcode.h"
#include "symbologies/WidthStringTesting.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace Solvaren {
namespace { namespace SOLVAREN_UNITY_ID {

using Factory = Test::SymbologyFactory;
using Test::Make;

std::string Zint(std::vector<std::string> args, bool twoWidths = false) {
    return Solvaren::Test::ZintWidths(args, twoWidths);
}

// Joins start, the ten patterns in table order and stop, so one symbol holds each table entry
// once. Inverted and BCD Matrix get their readable symbol this way, without zint.
std::string FromTable(const std::string& start, const std::array<std::string_view, 10>& patterns,
                      const std::string& stop) {
    std::string widths = start;
    for (const std::string_view pattern : patterns) {
        widths += pattern;
    }
    return widths + stop;
}

// One row of the test table. The symbol is held as a function, so it is built when the test
// reaches the row, not while the table is filled.
struct Symbology {
    const char* name;
    Factory make;
    // A readable symbol to change, so that random changes reach past the guards.
    std::function<std::string()> readable;
};

const std::vector<Symbology>& Symbologies() {
    static const std::vector<Symbology> symbologies{
        {"EAN-13", Make<EAN13Barcode>(),
         [] {
             return Zint({"-b", "13", "-d", "978020137962"});
         }},
        {"UPC-A", Make<UPCABarcode>(),
         [] {
             return Zint({"-b", "34", "-d", "01234567890"});
         }},
        {"EAN-8", Make<EAN8Barcode>(),
         [] {
             return Zint({"-b", "13", "-d", "1234567"});
         }},
        {"UPC-E", Make<UPCEBarcode>(),
         [] {
             return Zint({"-b", "37", "-d", "0123456"});
         }},
        {"Add 2", Make<Add2Barcode>(),
         [] {
             return Zint({"-b", "13", "-d", "12"});
         }},
        {"Add 5", Make<Add5Barcode>(),
         [] {
             return Zint({"-b", "13", "-d", "12345"});
         }},
        {"Code 32", Make<Code32Barcode>(),
         [] {
             return Zint({"-b", "129", "-d", "12345678"});
         }},
        {"Codabar", Make<Codabar2Barcode>(),
         [] {
             return Zint({"-b", "18", "-d", "A1234B"});
         }},
        {"Industrial", Make<Industrie2of5Barcode>(),
         [] {
             return Zint({"-b", "7", "-d", "1234567"}, true);
         }},
        {"Interleaved", Make<Interleaved2of5Barcode>(),
         [] {
             return Zint({"-b", "3", "-d", "1234567", "--vers=1"}, true);
         }},
        {"IATA", Make<IATA2of5Barcode>(),
         [] {
             return Zint({"-b", "4", "-d", "1234567"}, true);
         }},
        {"Datalogic", Make<DataLogic2of5Barcode>(),
         [] {
             return Zint({"-b", "6", "-d", "1234567"}, true);
         }},
        {"Inverted", Make<Invertiert2of5Barcode>(),
         [] { return FromTable("1212111", kInvertiert2of5Patterns, "211121"); }},
        {"BCD Matrix", Make<BCDMatrixBarcode>(), [] { return FromTable("112211", kBCDMatrixPatterns, "11221"); }},
        {"Matrix", Make<Matrix2of5Barcode>(),
         [] {
             return Zint({"-b", "2", "-d", "1234567"}, true);
         }},
    };
    return symbologies;
}

// With widthLike set, about 97 of 100 characters are digits from '1' to '4'; a 1000-character text
// still gets some 30 draws from the full byte range. That range includes 0, which ends a C string
// early. Without widthLike the short circuit skips the percent draw, so the generator advances by
// fewer steps.
std::string RandomBytes(std::mt19937& random, std::size_t length, bool widthLike) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> width('1', '4');
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text(length, '1');
    for (char& c : text) {
        c = static_cast<char>(widthLike && percent(random) < 97 ? width(random) : byte(random));
    }
    return text;
}

std::string RandomHints(std::mt19937& random, std::size_t length) {
    // The 6 is listed twice, so an even pick among the four entries gives 6 half of the time, and
    // 1 and 3 a quarter each.
    static constexpr char kHints[] = {1, 3, 6, 6};
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string hints(length, '\x06');
    for (char& h : hints) {
        h = percent(random) < 95 ? kHints[pick(random)] : static_cast<char>(byte(random));
    }
    return hints;
}

void ExpectSoundResult(const Barcodes& symbology, int result) {
    EXPECT_EQ(result, symbology.GetConfidence());
    EXPECT_TRUE(result == 0 || result == 30 || result == 50 || result == 70 || result == 100) << result;
    // The length counts the terminator: empty text gives 1, and "12345" gives 6 with a strnlen of
    // 5. At the limit of 1000 the terminator must stand at index 999; without one, strnlen returns
    // 1000 and the comparison below fails.
    const long length = symbology.GetTextLength();
    EXPECT_GE(length, 1);
    EXPECT_LE(length, 1000);
    EXPECT_EQ(strnlen(symbology.GetText(), 1000), static_cast<std::size_t>(length - 1));
}

// Random strings and random changes of readable symbols: no read outside the strings (the asan preset),
// and every text within its buffer.
TEST(HostileWidthStrings, EveryClassStaysInBounds) {
    // One generator with a fixed seed serves the whole table, so a failure can be repeated, but
    // adding or moving a row changes the strings that later rows receive.
    std::mt19937 random(0x5eed1234);
    std::uniform_int_distribution<std::size_t> length(0, 1000);
    std::uniform_int_distribution<int> percent(0, 99);
    for (const Symbology& s : Symbologies()) {
        SCOPED_TRACE(s.name);
        const std::string readable = s.readable();
        const std::unique_ptr<Barcodes> symbology = s.make();
        ASSERT_GT(Solvaren::Test::DecodePlain(*symbology, readable), 0);
        int decoded = 0;
        for (int round = 0; round < 400; ++round) {
            DecodeOptions options;
            options.InsertControlCharacters = round % 2 == 0;
            options.AppendCheckCharacters = round % 3 == 0;
            symbology->SetOptions(options);
            std::string widths;
            if (round % 2 == 0) {
                widths = RandomBytes(random, length(random), round % 4 == 0);
            } else {
                widths = readable;
                // The upper bound is inclusive, hence the minus one; it would wrap on an empty
                // string, so the readable symbol must hold at least one character.
                std::uniform_int_distribution<std::size_t> at(0, widths.size() - 1);
                // Makes one to three changes. Two may hit the same position, and a new byte may
                // equal the old one, so the string can come out unchanged.
                for (int changes = 1 + percent(random) % 3; changes > 0; --changes) {
                    widths[at(random)] = RandomBytes(random, 1, percent(random) < 90)[0];
                }
            }
            // About one time in ten the hints get a length of their own and can be shorter or
            // longer than the widths.
            std::string hints = RandomHints(random, percent(random) < 90 ? widths.size() : length(random));
            const int plain = Solvaren::Test::DecodePlain(*symbology, widths);
            ExpectSoundResult(*symbology, plain);
            ExpectSoundResult(*symbology, symbology->DecodeWidthStringWithHints(widths.data(), hints.data()));
            ExpectSoundResult(*symbology, symbology->DecodeMeasuredWidths(widths.data(), {}));
            decoded += plain > 0 ? 1 : 0;
        }
        // Some changes leave a readable symbol: the reading itself was reached.
        EXPECT_GT(decoded, 0);
    }
}

}} // namespace
} // namespace Solvaren

/*
 * Reads Codabar symbols from width strings and prepares text for encoding. Both decode entry
 * points go through Decode, which checks the frame first, then looks up each seven-element symbol
 * in a tree built at compile time and stores the text only if no start or stop letter stands among
 * the data. In the other direction, ValidateText completes a text with its start and stop letters
 * and rejects such letters inside it.
 */
#include "symbologies/CodabarBarcode.h"

#include "core/BarcodeTypes.h"
#include "core/Status.h"

#include <cstring>

namespace Solvaren {

namespace {

constexpr std::size_t kSymbolElements = 7;
// Seven elements plus the gap that separates a symbol from the next one.
constexpr std::size_t kSymbolStep = 8;
// Start, its gap and stop: a symbol holds 15 + 8k elements for k data characters.
constexpr std::size_t kFrameElements = 15;

constexpr std::array<std::string_view, 20> SymbolPatterns() {
    std::array<std::string_view, 20> symbols{};
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        // The gap is cut off so that the stop symbol, which has none after it, matches the same
        // patterns as the others.
        symbols[i] = kCodabarPatterns[i].substr(0, kSymbolElements);
    }
    return symbols;
}

constexpr std::array<std::string_view, 20> kSymbolPatterns = SymbolPatterns();
constexpr auto kCodabarTree = BuildDecodingTree<DecodingTreeSize(kSymbolPatterns, 2)>(kSymbolPatterns, 2);

bool IsStartStop(std::string_view elements) {
    for (std::size_t v = Codabar2Barcode::kDataCharacters; v < kSymbolPatterns.size(); ++v) {
        if (elements == kSymbolPatterns[v]) {
            return true;
        }
    }
    return false;
}

bool IsDataCharacter(char ch) {
    const std::size_t index = kCodabarCharacters.find(ch);
    // For an unknown character find returns npos, which is above the limit, so this is false as
    // well.
    return index < static_cast<std::size_t>(Codabar2Barcode::kDataCharacters);
}

bool IsUpperCaseLetter(char ch) {
    return ch >= 'A' && ch <= 'Z';
}

} // namespace

Codabar2Barcode::~Codabar2Barcode() = default;

int Codabar2Barcode::DecodeWidthString(char* widths) {
    return Decode(widths, nullptr);
}

int Codabar2Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return Decode(widths, hints);
}

int Codabar2Barcode::Decode(char* widths, char* hints) {
    ClearDecode();
    // Hints are read at the same offsets as the widths, so both strings must have equal length.
    if (hints != nullptr && strlen(hints) != strlen(widths)) {
        return ClearDecode();
    }
    const std::string_view symbol(widths);
    const std::size_t length = symbol.size();
    // The length test comes first because it keeps the substring offsets and the subtraction from
    // wrapping. It also demands at least one data character: the shortest symbol has 15 + 8 = 23
    // elements.
    if (length <= 22 || !IsStartStop(symbol.substr(0, kSymbolElements)) ||
        !IsStartStop(symbol.substr(length - kSymbolElements)) || (length - kFrameElements) % kSymbolStep != 0) {
        return ClearDecode();
    }
    // A length of 39 gives (39 - 15) / 8 = 3 data characters, or 5 symbols when the start and stop
    // letters are wanted.
    const std::size_t characters = (length - kFrameElements) / kSymbolStep;
    const bool withLetters = m_options.InsertControlCharacters;
    const std::size_t symbols = withLetters ? characters + 2 : characters;
    // One text character per symbol, and the text buffer keeps its terminator.
    if (symbols >= kTextCapacity) {
        return ClearDecode();
    }
    std::string text;
    bool letterInside = false;
    for (std::size_t s = 0; s < symbols; ++s) {
        // Without the letters, reading begins one step in, past the start symbol. For length 39
        // the offsets are 8, 16 and 24; with letters they run from 0 to 32.
        const std::size_t offset = withLetters ? kSymbolStep * s : kSymbolStep * (s + 1);
        int16_t value = 0;
        if (ReadPattern(widths + offset, hints == nullptr ? nullptr : hints + offset, kCodabarTree,
                        static_cast<int>(kSymbolElements), &value) == 0) {
            return ClearDecode();
        }
        const bool mustBeData = !withLetters || (s >= 1 && s <= characters);
        // The loop carries on after such a letter, so a later unreadable symbol still makes the
        // result 0 instead of 30.
        if (mustBeData && value >= kDataCharacters) {
            letterInside = true;
        }
        text += kCodabarCharacters[static_cast<std::size_t>(value)];
    }
    // A start or stop letter among the data: found, but not decoded.
    if (letterInside) {
        m_confidence = 30;
        return 30;
    }
    // This cannot be refused for size, because the symbol count was checked against the capacity
    // above.
    StoreText(text);
    m_confidence = 100;
    return 100;
}

uint64_t Codabar2Barcode::GetTypeBit() const {
    return kTypeCodabar;
}

const char* Codabar2Barcode::GetDisplayName() const {
    return "Codabar 2 / ABC-Codabar";
}

int Codabar2Barcode::GetMaxElementWidth() const {
    return 2;
}

std::string Codabar2Barcode::GetCharacterPattern(char ch) const {
    const std::size_t index = kCodabarCharacters.find(ch);
    return index == std::string_view::npos ? std::string() : std::string(kCodabarPatterns[index]);
}

// The start may be any of several letters, so there is no fixed guard pattern to give; Decode
// tests the frame itself with IsStartStop.
std::string Codabar2Barcode::GetStartPattern() const {
    return {};
}

std::string Codabar2Barcode::GetStopPattern() const {
    return {};
}

int Codabar2Barcode::GetCharacterCount() const {
    return 20;
}

int Codabar2Barcode::ValidateText(std::string& text, long* characterCount, bool /*addCheck*/) const {
    // This pass runs before anything is changed, so a character outside the table leaves both the
    // text and the count as they were.
    for (char ch : text) {
        if (kCodabarCharacters.find(ch) == std::string_view::npos) {
            return kStatusNotEncodable;
        }
    }
    *characterCount = static_cast<long>(text.size());
    // The default start and stop letters where the text brings none.
    if (text.empty() || !IsUpperCaseLetter(text.front())) {
        text = "A" + text;
    }
    // The text is never empty at this point, so back() is valid. "123" has become "A123" and ends
    // as "A123B", while the count stays at 3.
    if (!IsUpperCaseLetter(text.back())) {
        text += 'B';
    }
    if (text.size() <= 2) {
        return kStatusOk;
    }
    // Letters are allowed only at the two ends: "1A2" becomes "A1A2B" and is refused for its inner
    // 'A'. By then the caller's text already carries the added letters.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (!IsDataCharacter(text[i])) {
            return kStatusNotEncodable;
        }
    }
    return kStatusOk;
}

} // namespace Solvaren

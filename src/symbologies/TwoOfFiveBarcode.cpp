/*
 * Reads the 2 of 5 family and BCD Matrix from strings of element widths, and supplies digit
 * patterns and check digit steps for writing Industrial and Interleaved. The symbologies differ
 * mainly in their Layout: DecodeDigits matches the guards, ReadDigits picks each digit's elements
 * out of its block and looks them up in the layout's tree, and Finish judges the check digit and
 * fills the result members. The guard match has to come before ReadDigits, because it yields the
 * number of blocks to read. A failure at any of these steps ends in ClearDecode.
 */
#include "symbologies/TwoOfFiveBarcode.h"

#include "core/BarcodeTypes.h"
#include "core/Status.h"

#include <cstring>

namespace Solvaren {

namespace {

// The row number is the digit's value: DigitIndex returns it and AccumulateDigit weighs it, so the
// rows must stay in digit order.
constexpr std::array<CharacterTableEntry, 10> kTwoOfFiveDigitTable{{
    {kTwoOfFivePatterns[0].data(), "0", 0},
    {kTwoOfFivePatterns[1].data(), "1", 1},
    {kTwoOfFivePatterns[2].data(), "2", 2},
    {kTwoOfFivePatterns[3].data(), "3", 3},
    {kTwoOfFivePatterns[4].data(), "4", 4},
    {kTwoOfFivePatterns[5].data(), "5", 5},
    {kTwoOfFivePatterns[6].data(), "6", 6},
    {kTwoOfFivePatterns[7].data(), "7", 7},
    {kTwoOfFivePatterns[8].data(), "8", 8},
    {kTwoOfFivePatterns[9].data(), "9", 9},
}};

// The check digit of the data digits: weight 3 for the rightmost data digit and every second one before it,
// 1 for the others; from the left, the first data digit weighs 3. No data digits give 0.
int CheckDigit(std::string_view data, bool fromLeft) {
    // For "1234" the weights from the right give 12 + 3 + 6 + 1 = 22 and check digit 8; from the
    // left they give 3 + 2 + 9 + 4 = 18 and check digit 2. With an odd number of digits both
    // directions weigh alike.
    int sum = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::size_t place = fromLeft ? i : data.size() - 1 - i;
        sum += (place % 2 == 0 ? 3 : 1) * (data[i] - '0');
    }
    // The outer remainder turns 10 into 0 when the sum is a multiple of 10.
    return (10 - sum % 10) % 10;
}

using CheckUse = TwoOfFiveBarcode::CheckUse;

// Start guard, elements per block, elements per digit, stride, digits per block, equal spaces, check from the
// left, what the check does, tree.
constexpr int kIndustrialStart = 6;
// The bars at offsets 0, 2, 4, 6 and 8 carry the digit; the spaces inside it carry nothing and
// must agree in width.
constexpr TwoOfFiveBarcode::Layout kIndustrial{kIndustrialStart, 10, 5, 2, 1, true, false, CheckUse::kFlagOnly,
                                               kTwoOfFiveTree};
// The block is as long as the Industrial one, but its spaces carry a second digit, so they cannot
// be required to be equal.
constexpr TwoOfFiveBarcode::Layout kInterleaved{4, 10, 5, 2, 2, false, false, CheckUse::kFlagOnly, kTwoOfFiveTree};
// The digits lie in the bars as in Industrial, behind a start of four elements instead of six.
constexpr TwoOfFiveBarcode::Layout kIata{4, 10, 5, 2, 1, true, false, CheckUse::kDataDigitsOnly, kTwoOfFiveTree};
// The sixth element, the space after the digit's last bar, goes into the lookup too.
constexpr TwoOfFiveBarcode::Layout kDataLogic{4, 6, 6, 1, 1, false, false, CheckUse::kNone, kDataLogic2of5Tree};
// All ten elements of a block, bars and spaces alike, go into one lookup.
constexpr TwoOfFiveBarcode::Layout kInvertiert{7, 10, 10, 1, 1, false, false, CheckUse::kFlagOnly, kInvertiert2of5Tree};
// This layout weighs the check digit from the left, unlike the others.
constexpr TwoOfFiveBarcode::Layout kBCDMatrix{6, 4, 4, 1, 1, false, true, CheckUse::kFlagOnly, kBCDMatrixTree};
// A block has six elements but a digit is read from five: the space that follows it is skipped.
constexpr TwoOfFiveBarcode::Layout kMatrix{6, 6, 5, 1, 1, false, false, CheckUse::kLowersResult, kTwoOfFiveTree};

// The most elements one digit is read from.
constexpr int kMaxDigitElements = 10;

// Hints are read at the same offsets as the widths, so both strings must be equally long. Having
// no hints is allowed.
bool TwoOfFiveHintsFit(const char* widths, const char* hints) {
    return hints == nullptr || strlen(hints) == strlen(widths);
}

} // namespace

// Shared reading

TwoOfFiveBarcode::~TwoOfFiveBarcode() = default;

int TwoOfFiveBarcode::GetMaxElementWidth() const {
    return 2;
}

int TwoOfFiveBarcode::DecodeDigits(char* widths, char* hints, const Layout& layout) {
    ClearDecode();
    if (!TwoOfFiveHintsFit(widths, hints)) {
        return ClearDecode();
    }
    // n is the number of blocks to read. It is tested before the start offset is applied, so the
    // body is reached only after a successful guard match.
    const int n = MatchGuardPatterns(widths, nullptr);
    std::string digits;
    if (n < 1 ||
        !ReadDigits(widths + layout.start, hints == nullptr ? nullptr : hints + layout.start, n, layout, digits)) {
        return ClearDecode();
    }
    return Finish(digits, layout);
}

bool TwoOfFiveBarcode::ReadDigits(const char* body, const char* hints, int n, const Layout& layout,
                                  std::string& digits) const {
    // The buffers hold ten elements, and the last offset read must lie inside the block.
    // Interleaved reaches 1 + 4 * 2 = 9 of 10, Matrix reaches 4 of 6.
    if (layout.elements > kMaxDigitElements ||
        layout.digitsPerCharacter - 1 + (layout.elements - 1) * layout.stride >= layout.perCharacter) {
        return false;
    }
    std::array<char, kMaxDigitElements + 1> element{};
    std::array<char, kMaxDigitElements + 1> hint{};
    // body must hold n whole blocks, since the loop counts blocks and does not look for the
    // terminator.
    for (int c = 0; c < n; ++c) {
        const std::size_t blockStart = static_cast<std::size_t>(c) * static_cast<std::size_t>(layout.perCharacter);
        const char* block = body + blockStart;
        if (layout.equalSpaces) {
            // Compares the spaces inside the digit, at offsets 1, 3, 5 and 7. Offset 9 is the gap
            // before the next digit and may differ.
            for (int s = 3; s <= 7; s += 2) {
                if (block[s] != block[1]) {
                    return false;
                }
            }
        }
        for (int d = 0; d < layout.digitsPerCharacter; ++d) {
            for (int e = 0; e < layout.elements; ++e) {
                // In an Interleaved block d = 0 picks offsets 0, 2, 4, 6, 8 and d = 1 picks 1, 3,
                // 5, 7, 9, so the digit in the bars comes first in the text.
                const std::size_t at = static_cast<std::size_t>(d + e * layout.stride);
                element[e] = block[at];
                hint[e] = hints == nullptr ? 0 : hints[blockStart + at];
            }
            element[layout.elements] = 0;
            hint[layout.elements] = 0;
            int16_t value = 0;
            // A result of 0 means no digit was found, and one unreadable digit fails the whole
            // symbol.
            if (ReadPattern(element.data(), hints == nullptr ? nullptr : hint.data(), layout.tree, layout.elements,
                            &value) == 0) {
                return false;
            }
            digits += static_cast<char>('0' + value);
        }
    }
    return true;
}

int TwoOfFiveBarcode::Finish(const std::string& digits, const Layout& layout) {
    // The text buffer bounds the digits a symbol may carry.
    if (digits.empty() || digits.size() >= kTextCapacity) {
        return ClearDecode();
    }
    // The last digit is taken as the check digit: "12348" leaves "1234", which weighed from the
    // right asks for 8 and so passes. A single digit leaves no data, so "0" alone would pass.
    const std::string_view data = std::string_view(digits).substr(0, digits.size() - 1);
    const bool valid = CheckDigit(data, layout.weightFromLeft) == digits.back() - '0';
    switch (layout.check) {
    // A wrong check digit is merely recorded; text and confidence are the same as for a right one.
    case CheckUse::kFlagOnly:
        StoreText(digits);
        m_checksumValid = valid;
        m_checkCharactersKept = valid ? 1 : 0;
        m_confidence = 100;
        break;
    case CheckUse::kDataDigitsOnly:
        // The check digit stays out of the text unless the option asks for it.
        StoreText(m_options.AppendCheckCharacters ? std::string_view(digits) : data);
        m_checksumValid = valid;
        m_checkCharactersKept = 1;
        m_confidence = valid ? 100 : 50;
        break;
    case CheckUse::kNone:
        StoreText(digits);
        // The last digit is ordinary data here, so valid is ignored.
        m_checksumValid = false;
        m_checkCharactersKept = 0;
        m_confidence = 100;
        break;
    case CheckUse::kLowersResult:
        StoreText(digits);
        m_checksumValid = valid;
        m_checkCharactersKept = valid ? 1 : 0;
        // The text keeps its last digit either way; a wrong check digit shows in the flag and in
        // the halved confidence.
        m_confidence = valid ? 100 : 50;
        break;
    }
    // The confidence doubles as the result, so a caller can get 50 for a symbol that was read but
    // failed its check.
    return static_cast<int>(m_confidence);
}

std::span<const CharacterTableEntry> TwoOfFiveBarcode::WriterTable() {
    return kTwoOfFiveDigitTable;
}

int TwoOfFiveBarcode::DigitIndex(char ch) {
    return FindTableCharacter(ch, kTwoOfFiveDigitTable);
}

std::string TwoOfFiveBarcode::DigitCharacterPattern(char ch) {
    const int index = DigitIndex(ch);
    // A character that is not a digit gives an empty string, so callers can test for that.
    return index < 0 ? std::string() : AddNarrowSpaces(kTwoOfFiveDigitTable[index].pattern);
}

// Stops at the first character that is not a digit and then leaves characterCount untouched. An
// empty text passes with a count of 0.
int TwoOfFiveBarcode::ValidateDigitText(const std::string& text, long* characterCount) {
    for (char ch : text) {
        if (DigitIndex(ch) < 0) {
            return kStatusNotEncodable;
        }
    }
    *characterCount = static_cast<long>(text.size());
    return kStatusOk;
}

// Even positions weigh 3 and odd ones 1, which agrees with CheckDigit from the right when position
// 0 is the rightmost data digit. ch must be a digit, because the negative index of any other
// character would lower the sum.
long TwoOfFiveBarcode::AccumulateDigit(long accumulator, char ch, int position) {
    const long index = DigitIndex(ch);
    return accumulator + (position % 2 != 0 ? index : 3 * index);
}

long TwoOfFiveBarcode::FinishDigitChecksum(long accumulator) {
    // Adding 10 brings a negative remainder into the range 0 to 9. An accumulator of 22 gives r =
    // 2 and the check value 8.
    const long r = (accumulator % 10 + 10) % 10;
    return r == 0 ? 0 : 10 - r;
}

// Industrial 2 of 5

Industrie2of5Barcode::~Industrie2of5Barcode() = default;

// Reads the widths as they are and turns to an evened-out copy only if that fails. The guards are
// matched once: the copy is as long as the original body, so n still holds for it.
int Industrie2of5Barcode::DecodeWidthString(char* widths) {
    ClearDecode();
    const int n = MatchGuardPatterns(widths, nullptr);
    if (n < 1) {
        return ClearDecode();
    }
    std::string digits;
    if (ReadDigits(widths + kIndustrialStart, nullptr, n, kIndustrial, digits)) {
        return Finish(digits, kIndustrial);
    }
    // Wide elements measured wider than 2 modules: read them as wide, the stop guard left as it is.
    std::string normalised(widths + kIndustrialStart);
    // Stops five elements before the end, the length of the stop pattern. Before that, anything
    // but '1' becomes '2', so bars measured as 1, 1, 3, 3, 1 are looked up as "11221".
    for (std::size_t i = 0; i + 5 < normalised.size(); ++i) {
        if (normalised[i] != '1') {
            normalised[i] = '2';
        }
    }
    digits.clear();
    if (ReadDigits(normalised.c_str(), nullptr, n, kIndustrial, digits)) {
        return Finish(digits, kIndustrial);
    }
    return ClearDecode();
}

// Takes the shared path, which has no second reading for wide elements measured too wide.
int Industrie2of5Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return DecodeDigits(widths, hints, kIndustrial);
}

long Industrie2of5Barcode::GetCheckCharacterCount() const {
    return 1;
}

bool Industrie2of5Barcode::IsCheckCharacterMandatory() const {
    return false;
}

uint64_t Industrie2of5Barcode::GetTypeBit() const {
    return kTypeIndustry2of5;
}

const char* Industrie2of5Barcode::GetDisplayName() const {
    return "Code 2/5 Industry";
}

std::string Industrie2of5Barcode::GetCharacterPattern(char ch) const {
    return DigitCharacterPattern(ch);
}

std::string Industrie2of5Barcode::GetStartPattern() const {
    return "212111";
}

std::string Industrie2of5Barcode::GetStopPattern() const {
    return "21112";
}

// One less than the length of the start pattern, so the space before the first digit is not
// compared.
int Industrie2of5Barcode::GetStartMatchLength() const {
    return 5;
}

int Industrie2of5Barcode::GetCharacterIndex(char ch) const {
    return DigitIndex(ch);
}

int Industrie2of5Barcode::GetCharacterCount() const {
    return 10;
}

int Industrie2of5Barcode::ValidateText(std::string& text, long* characterCount, bool /*addCheck*/) const {
    return ValidateDigitText(text, characterCount);
}

long Industrie2of5Barcode::AccumulateChecksum(long accumulator, char ch, int position) const {
    return AccumulateDigit(accumulator, ch, position);
}

long Industrie2of5Barcode::FinishChecksum(long accumulator) const {
    return FinishDigitChecksum(accumulator);
}

// Meant for what FinishChecksum returns, 0 to 9, so the narrowing cast loses nothing.
char Industrie2of5Barcode::GetCharacterForValue(long value) const {
    return GetTableCharacter(WriterTable(), static_cast<int>(value));
}

// Start 6, one digit 10 and stop 5.
int Industrie2of5Barcode::GetMinimumElementCount() const {
    return 21;
}

int Industrie2of5Barcode::GetElementsPerCharacter() const {
    return 10;
}

// Interleaved 2 of 5

Interleaved2of5Barcode::~Interleaved2of5Barcode() = default;

int Interleaved2of5Barcode::DecodeWidthString(char* widths) {
    // The guard match compares three elements; a plain reading wants the whole start.
    if (strncmp(widths, "1111", 4) != 0) {
        // DecodeDigits is not reached on this exit, so the result is cleared here.
        return ClearDecode();
    }
    return DecodeDigits(widths, nullptr, kInterleaved);
}

// Leaves out the test of the whole start that the plain reading makes, so the fourth start element
// is not checked here.
int Interleaved2of5Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return DecodeDigits(widths, hints, kInterleaved);
}

long Interleaved2of5Barcode::GetCheckCharacterCount() const {
    return 1;
}

bool Interleaved2of5Barcode::IsCheckCharacterMandatory() const {
    return false;
}

uint64_t Interleaved2of5Barcode::GetTypeBit() const {
    return kTypeInterleaved2of5;
}

const char* Interleaved2of5Barcode::GetDisplayName() const {
    return "Code 2/5 Interleaved";
}

// The pattern is that of one digit with narrow spaces, not of an interleaved pair.
std::string Interleaved2of5Barcode::GetCharacterPattern(char ch) const {
    return DigitCharacterPattern(ch);
}

std::string Interleaved2of5Barcode::GetStartPattern() const {
    return "1111";
}

std::string Interleaved2of5Barcode::GetStopPattern() const {
    return "211";
}

int Interleaved2of5Barcode::GetStartMatchLength() const {
    return 3;
}

int Interleaved2of5Barcode::GetCharacterIndex(char ch) const {
    return DigitIndex(ch);
}

int Interleaved2of5Barcode::GetCharacterCount() const {
    return 10;
}

int Interleaved2of5Barcode::ValidateText(std::string& text, long* characterCount, bool addCheck) const {
    const int status = ValidateDigitText(text, characterCount);
    if (status != kStatusOk) {
        return status;
    }
    // Digits go in pairs: with the check digit to come, the data must be odd in number.
    if ((text.size() % 2 != 0) != addCheck) {
        // "1234" with a check digit to come turns into "01234", and "123" without one into "0123".
        // In front, the zero leaves a check digit weighed from the right unchanged. An empty text
        // with a check digit to come turns into "0".
        text = "0" + text;
    }
    return kStatusOk;
}

long Interleaved2of5Barcode::AccumulateChecksum(long accumulator, char ch, int position) const {
    return AccumulateDigit(accumulator, ch, position);
}

long Interleaved2of5Barcode::FinishChecksum(long accumulator) const {
    return FinishDigitChecksum(accumulator);
}

char Interleaved2of5Barcode::GetCharacterForValue(long value) const {
    return GetTableCharacter(WriterTable(), static_cast<int>(value));
}

// Start 4, one pair of digits 10 and stop 3.
int Interleaved2of5Barcode::GetMinimumElementCount() const {
    return 17;
}

// These ten elements carry two digits, five in the bars and five in the spaces.
int Interleaved2of5Barcode::GetElementsPerCharacter() const {
    return 10;
}

// IATA 2 of 5

IATA2of5Barcode::~IATA2of5Barcode() = default;

// Start and stop patterns equal those of Interleaved, so the guards cannot tell the two apart; the
// equal spaces that kIata requires narrow it down.
int IATA2of5Barcode::DecodeWidthString(char* widths) {
    return DecodeDigits(widths, nullptr, kIata);
}

int IATA2of5Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return DecodeDigits(widths, hints, kIata);
}

uint64_t IATA2of5Barcode::GetTypeBit() const {
    return kTypeIata2of5;
}

const char* IATA2of5Barcode::GetDisplayName() const {
    return "Code 2/5 IATA";
}

std::string IATA2of5Barcode::GetStartPattern() const {
    return "1111";
}

std::string IATA2of5Barcode::GetStopPattern() const {
    return "211";
}

int IATA2of5Barcode::GetStartMatchLength() const {
    return 3;
}

// Start 4, one digit 10 and stop 3.
int IATA2of5Barcode::GetMinimumElementCount() const {
    return 17;
}

int IATA2of5Barcode::GetElementsPerCharacter() const {
    return 10;
}

// Datalogic 2 of 5

DataLogic2of5Barcode::~DataLogic2of5Barcode() = default;

// The symbology has no check digit, so a symbol that is read gives 100 with m_checksumValid false.
int DataLogic2of5Barcode::DecodeWidthString(char* widths) {
    return DecodeDigits(widths, nullptr, kDataLogic);
}

int DataLogic2of5Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return DecodeDigits(widths, hints, kDataLogic);
}

uint64_t DataLogic2of5Barcode::GetTypeBit() const {
    return kTypeDatalogic2of5;
}

const char* DataLogic2of5Barcode::GetDisplayName() const {
    return "Code 2/5 Datalogic";
}

std::string DataLogic2of5Barcode::GetStartPattern() const {
    return "1111";
}

std::string DataLogic2of5Barcode::GetStopPattern() const {
    return "211";
}

// Start 4, one digit 6 and stop 3.
int DataLogic2of5Barcode::GetMinimumElementCount() const {
    return 13;
}

int DataLogic2of5Barcode::GetElementsPerCharacter() const {
    return 6;
}

// Inverted 2 of 5

Invertiert2of5Barcode::~Invertiert2of5Barcode() = default;

int Invertiert2of5Barcode::DecodeWidthString(char* widths) {
    return DecodeDigits(widths, nullptr, kInvertiert);
}

int Invertiert2of5Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return DecodeDigits(widths, hints, kInvertiert);
}

uint64_t Invertiert2of5Barcode::GetTypeBit() const {
    return kTypeInverted2of5;
}

const char* Invertiert2of5Barcode::GetDisplayName() const {
    return "Code 2/5 Inverted";
}

// Its seven elements are the start offset in kInvertiert, so the two must change together.
std::string Invertiert2of5Barcode::GetStartPattern() const {
    return "1212111";
}

std::string Invertiert2of5Barcode::GetStopPattern() const {
    return "211121";
}

// Start 7, one digit 10 and stop 6.
int Invertiert2of5Barcode::GetMinimumElementCount() const {
    return 23;
}

int Invertiert2of5Barcode::GetElementsPerCharacter() const {
    return 10;
}

// BCD Matrix

BCDMatrixBarcode::~BCDMatrixBarcode() = default;

int BCDMatrixBarcode::DecodeWidthString(char* widths) {
    return DecodeDigits(widths, nullptr, kBCDMatrix);
}

int BCDMatrixBarcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return DecodeDigits(widths, hints, kBCDMatrix);
}

uint64_t BCDMatrixBarcode::GetTypeBit() const {
    return kTypeBcdMatrix;
}

const char* BCDMatrixBarcode::GetDisplayName() const {
    return "Code BCD Matrix";
}

std::string BCDMatrixBarcode::GetStartPattern() const {
    return "112211";
}

std::string BCDMatrixBarcode::GetStopPattern() const {
    return "11221";
}

// Leaves out the sixth start element, the space before the first digit; the stop pattern is
// compared over its full five elements.
int BCDMatrixBarcode::GetStartMatchLength() const {
    return 5;
}

int BCDMatrixBarcode::GetStopMatchLength() const {
    return 5;
}

int BCDMatrixBarcode::GetMinimumElementCount() const {
    return 10;
}

// Must agree with the block length in kBCDMatrix, by which ReadDigits steps from digit to digit.
int BCDMatrixBarcode::GetElementsPerCharacter() const {
    return 4;
}

// Matrix 2 of 5

Matrix2of5Barcode::~Matrix2of5Barcode() = default;

// Returns 50 instead of 100 when the check digit is wrong, so testing for nonzero accepts such a
// symbol.
int Matrix2of5Barcode::DecodeWidthString(char* widths) {
    return DecodeDigits(widths, nullptr, kMatrix);
}

int Matrix2of5Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return DecodeDigits(widths, hints, kMatrix);
}

uint64_t Matrix2of5Barcode::GetTypeBit() const {
    return kTypeMatrix2of5;
}

const char* Matrix2of5Barcode::GetDisplayName() const {
    return "Code 2/5 Matrix";
}

std::string Matrix2of5Barcode::GetStartPattern() const {
    return "211111";
}

std::string Matrix2of5Barcode::GetStopPattern() const {
    return "21111";
}

int Matrix2of5Barcode::GetStartMatchLength() const {
    return 5;
}

// Start 6, one digit 6 and stop 5.
int Matrix2of5Barcode::GetMinimumElementCount() const {
    return 17;
}

// One more than the five elements a digit is read from, to count the gap after it.
int Matrix2of5Barcode::GetElementsPerCharacter() const {
    return 6;
}

} // namespace Solvaren

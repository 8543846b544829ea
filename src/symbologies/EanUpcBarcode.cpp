/*
 * Turns strings of element widths into the digits of EAN-13, UPC-A, EAN-8 and UPC-E symbols, and
 * gives the writer side patterns, length checks and check digits. A decode clears the previous
 * result, matches the guards, reads the digits four elements at a time through the set A and set B
 * trees, then stores the text with its checksum flag and confidence in the object. A read whose
 * check fails is still reported, with confidence 50 instead of 100; a structural failure goes out
 * through ClearDecode. UPC-A runs the EAN-13 decode and strips the zero, while EAN-8 and UPC-E
 * each use one routine for reads with and without hints.
 */
#include "symbologies/EanUpcBarcode.h"

#include "core/BarcodeTypes.h"
#include "core/Status.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Solvaren {

namespace {

// Rows stand in value order, so a row's index is also the digit. The widths are those of set A and
// add up to 7 in each row.
constexpr std::array<CharacterTableEntry, 10> kDigitTable{{
    {"3211", "0", 0},
    {"2221", "1", 1},
    {"2122", "2", 2},
    {"1411", "3", 3},
    {"1132", "4", 4},
    {"1231", "5", 5},
    {"1114", "6", 6},
    {"1312", "7", 7},
    {"1213", "8", 8},
    {"3112", "9", 9},
}};

// Elements of a symbol before the first digit (the start guard), and before the first right-hand digit of
// EAN-13 and EAN-8 (start, left digits, centre guard).
constexpr int kFirstDigit = 3;
// 3 start elements, 6 digits of 4 elements and 5 centre elements: 3 + 24 + 5 = 32.
constexpr int kEan13RightHalf = 32;
// Four digits on the left instead of six: 3 + 16 + 5 = 24.
constexpr int kEan8RightHalf = 24;

// Weight of digit i of an EAN-13 body after the leading digit (the check digit is i = 11).
constexpr int Ean13Weight(int i) {
    // The leading digit weighs 1, so the body starts with 3 and the check digit at i = 11 gets 1.
    return i % 2 == 0 ? 3 : 1;
}

// The check digit the leading digit and the eleven data digits call for.
int Ean13Check(int leading, const std::array<int, 12>& digits) {
    // For 1234567890128 the leading 1 and the weighted digits 2 to 2 sum to 92, so the check digit
    // is 8.
    int sum = leading;
    for (int i = 0; i < 11; ++i) {
        sum += Ean13Weight(i) * digits[i];
    }
    // The outer modulo turns the 10 that a sum ending in 0 would give into 0.
    return (10 - sum % 10) % 10;
}

// Each digit must be 0 to 9, since it is added to '0' without a check.
std::string DigitText(std::string_view prefix, std::span<const int> digits) {
    std::string text(prefix);
    for (int d : digits) {
        text += static_cast<char>('0' + d);
    }
    return text;
}

// Weights run 3, 1, 3, ... from the first character, and start is a sum brought in from outside,
// such as a digit that weighs 1 and stands before the text. The characters must be digits; nothing
// here checks them.
char WeightedCheckDigit(const std::string& digits, int count, int start) {
    // A count beyond the text only weights the digits there are.
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), digits.size());
    long sum = start;
    for (std::size_t i = 0; i < n; ++i) {
        sum += (i % 2 == 0 ? 3 : 1) * static_cast<long>(digits[i] - '0');
    }
    // C++ keeps the sign in a remainder, so a negative start needs the added 10: a sum of -3 gives
    // r = 7 and the check digit 3.
    const long r = (sum % 10 + 10) % 10;
    return static_cast<char>('0' + (10 - r) % 10);
}

// Every character a digit of the table, then a length from shortest to longest.
int ValidateDigits(const std::string& text, long* characterCount, std::size_t shortest, std::size_t longest) {
    // A character outside the table returns before the count is written; a wrong length returns
    // after it.
    for (char ch : text) {
        if (Barcodes::FindTableCharacter(ch, kDigitTable) < 0) {
            return kStatusNotEncodable;
        }
    }
    *characterCount = static_cast<long>(text.size());
    if (!Barcodes::IsAllDigits(text) || text.size() < shortest || text.size() > longest) {
        return kStatusNotEncodable;
    }
    return kStatusOk;
}

// The parity argument picks a row of parityPatterns and position a column. With the EAN-13 rows,
// digit '5', parity 4 and position 1 meet the '2' in "121122" and give the set B pattern "1321".
// An empty string means there is no pattern.
std::string DigitPatternWithParity(char digit, int parity, int position,
                                   const std::array<std::string_view, 10>& parityPatterns) {
    if (digit < '0' || digit > '9' || position < 0) {
        return {};
    }
    const int d = digit - '0';
    // Right-hand digits use the set A widths whatever the parity, so this comes before the parity
    // range check.
    if (position > 5) {
        return std::string(kEanSetAPatterns[d]);
    }
    // Only the six left-hand positions have a number set; an index without a row has no pattern.
    if (parity < 0 || parity > 9) {
        return {};
    }
    return std::string(parityPatterns[parity][position] == '2' ? kEanSetBPatterns[d] : kEanSetAPatterns[d]);
}

std::string SetAPattern(char ch) {
    const int index = Barcodes::FindTableCharacter(ch, kDigitTable);
    return index < 0 ? std::string() : std::string(kDigitTable[index].pattern);
}

// How many settings of the ambiguous left-hand positions (each set A or set B) give EAN-13 number sets that name a
// leading digit, the other positions keeping their sets.
int SettingsNamingALeadingDigit(const Barcodes& symbology, std::string parity, const std::vector<int>& ambiguous) {
    // The parity string is a copy, so the caller's choice of sets survives the trials.
    int named = 0;
    // Bit j of setting belongs to ambiguous[j]. The caller passes positions 1 to 5 at the utmost,
    // so there are no more than 32 settings; with no ties the single pass tests the parity as it
    // stands.
    for (unsigned setting = 0; setting < (1u << ambiguous.size()); ++setting) {
        for (std::size_t j = 0; j < ambiguous.size(); ++j) {
            parity[ambiguous[j]] = (setting >> j & 1) != 0 ? '1' : '2';
        }
        int16_t leading = 0;
        // With ties at 2, 4 and 5 and set A elsewhere, "112122" names 1 and "111111" names 0, so
        // the count is 2.
        if (symbology.LookupWidthPattern(parity.c_str(), kEan13ParityTree, 6, &leading) > 0) {
            ++named;
        }
    }
    return named;
}

} // namespace

// The decoders use one offset for both strings, so unequal lengths would pair hints with the wrong
// elements. Both are measured up to their zero byte, so a hint of value 0 would end the string
// early.
bool EanHintsFit(const char* widths, const char* hints) {
    return hints == nullptr || strlen(hints) == strlen(widths);
}

// Both trees are always tried, so that the caller can compare scores. No width pattern belongs to
// both sets, so an exact read can succeed in one of them at most. A value counts only when its
// score is above 0.
EanDigitReading ReadEanDigit(const Barcodes& symbology, char* widths, char* hints) {
    EanDigitReading reading;
    reading.scoreA = symbology.ReadPattern(widths, hints, kEanSetATree, kEanDigitElements, &reading.valueA);
    reading.scoreB = symbology.ReadPattern(widths, hints, kEanSetBTree, kEanDigitElements, &reading.valueB);
    return reading;
}

// EAN-13

EAN13Barcode::~EAN13Barcode() = default;

// Reads exact widths. The first left-hand digit or one right-hand digit may fail to read, but not
// left-hand digits 1 to 5, because their number sets are needed to find the leading digit.
int EAN13Barcode::DecodeWidthString(char* widths) {
    ClearDecode();
    if (MatchGuardPatterns(widths, nullptr) != 12) {
        return ClearDecode();
    }
    std::array<int, 12> digits{};
    // The first left-hand digit is in set A for every leading digit, so position 0 keeps its '1'
    // even when that digit does not read.
    std::string parity(6, '1');
    // One digit may stay unread: the check restores it.
    int unread = -1;
    int16_t value = 0;
    if (LookupWidthPattern(widths + kFirstDigit, kEanSetATree, kEanDigitElements, &value) > 0) {
        digits[0] = value;
    } else {
        unread = 0;
    }
    for (int i = 1; i < 6; ++i) {
        const EanDigitReading reading = ReadEanDigit(*this, widths + kFirstDigit + kEanDigitElements * i, nullptr);
        if (!reading.Read()) {
            return ClearDecode();
        }
        digits[i] = reading.TakesSetB() ? reading.valueB : reading.valueA;
        parity[i] = reading.TakesSetB() ? '2' : '1';
    }
    int16_t leading = 0;
    // Positions 1 to 5 allow 32 mixes of sets and only ten of them name a leading digit, so this
    // also rejects many misreads.
    if (LookupWidthPattern(parity.c_str(), kEan13ParityTree, 6, &leading) == 0) {
        return ClearDecode();
    }
    for (int i = 6; i < 12; ++i) {
        if (LookupWidthPattern(widths + kEan13RightHalf + kEanDigitElements * (i - 6), kEanSetATree, kEanDigitElements,
                               &value) > 0) {
            // One check equation can restore one digit, so a second failure ends the decode.
            digits[i] = value;
        } else if (unread >= 0) {
            return ClearDecode();
        } else {
            unread = i;
        }
    }
    if (unread >= 0) {
        // The weighted sum with the check digit is a multiple of 10; 7 is the inverse of 3 modulo 10.
        int sum = leading;
        // The check digit takes part too, as it may itself be the unread one.
        for (int i = 0; i < 12; ++i) {
            if (i != unread) {
                sum += Ean13Weight(i) * digits[i];
            }
        }
        const int missing = (10 - sum % 10) % 10;
        // Take 1234567890128 with the 2 at i = 0 unread: the rest sums to 94, so missing is 6, and
        // 7 * 6 = 42 gives back 2. With weight 1 the missing amount is the digit itself.
        digits[unread] = Ean13Weight(unread) == 1 ? missing : 7 * missing % 10;
    }
    StoreText(DigitText(std::string(1, static_cast<char>('0' + leading)), digits));
    m_checkCharactersKept = 1;
    m_checksumValid = Ean13Check(leading, digits) == digits[11];
    // A restored digit makes the check agree by construction, so it proves nothing and the
    // confidence stays at 50.
    m_confidence = m_checksumValid && unread < 0 ? 100 : 50;
    return static_cast<int>(m_confidence);
}

int EAN13Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return DecodeHinted(widths, hints);
}

// Reads tolerantly, and a digit can then score in both number sets. All twelve digits must read,
// as the check is spent on settling ties rather than on restoring a digit.
int EAN13Barcode::DecodeHinted(char* widths, char* hints) {
    ClearDecode();
    // EanHintsFit accepts null, so null is refused separately before the hints are offset below.
    if (hints == nullptr || !EanHintsFit(widths, hints) || MatchGuardPatterns(widths, nullptr) != 12) {
        return ClearDecode();
    }
    std::array<int, 12> digits{};
    // Both readings are kept because changing a position's set later also changes its digit. Index
    // 0 stays unused, since that position has set A only.
    std::array<int, 6> setADigit{};
    std::array<int, 6> setBDigit{};
    std::string parity(6, '1');
    // Left-hand positions whose two readings scored alike, in symbol order.
    std::vector<int> ambiguous;
    int16_t value = 0;
    if (ReadPattern(widths + kFirstDigit, hints + kFirstDigit, kEanSetATree, kEanDigitElements, &value) == 0) {
        return ClearDecode();
    }
    digits[0] = value;
    for (int i = 1; i < 6; ++i) {
        const int offset = kFirstDigit + kEanDigitElements * i;
        const EanDigitReading reading = ReadEanDigit(*this, widths + offset, hints + offset);
        if (!reading.Read()) {
            return ClearDecode();
        }
        setADigit[i] = reading.valueA;
        setBDigit[i] = reading.valueB;
        // Read() has passed, so equal scores are both above 0 and both values can be used.
        if (reading.scoreA == reading.scoreB) {
            ambiguous.push_back(i);
        }
        const bool setB = reading.scoreB >= reading.scoreA;
        digits[i] = setB ? reading.valueB : reading.valueA;
        parity[i] = setB ? '2' : '1';
    }
    int16_t leading = 0;
    // The bound of two settings below rests on this test: the parity starts with three or no set B
    // digits, and turning ties to set A can then reach no other valid row than "111111".
    if (LookupWidthPattern(parity.c_str(), kEan13ParityTree, 6, &leading) == 0) {
        return ClearDecode();
    }
    for (int i = 6; i < 12; ++i) {
        const int offset = kEan13RightHalf + kEanDigitElements * (i - 6);
        if (ReadPattern(widths + offset, hints + offset, kEanSetATree, kEanDigitElements, &value) == 0) {
            return ClearDecode();
        }
        digits[i] = value;
    }

    // Every leading digit but 0 puts exactly three left-hand digits in set B, so at most two settings of the
    // ambiguous positions name a leading digit: all B, and all A when the three ties are those three digits.
    // With two, the check picks the reading rather than confirms it, as when it restores a digit.
    const bool checkPicks = SettingsNamingALeadingDigit(*this, parity, ambiguous) > 1;

    // Try the number sets of the ambiguous positions like an odometer, set B first, position 5 turning fastest.
    bool consistent = false;
    // With ties at 2, 4 and 5 the sets run 222, 221, 212, 211, 122 and so on to 111. The first
    // setting that both names a leading digit and satisfies the check wins.
    for (;;) {
        int16_t found = 0;
        if (LookupWidthPattern(parity.c_str(), kEan13ParityTree, 6, &found) > 0) {
            leading = found;
            if (Ean13Check(leading, digits) == digits[11]) {
                consistent = true;
                break;
            }
        }
        // Searching from the back finds the fastest position still in set B; when there is none,
        // all settings have been tried.
        const auto next = std::find_if(ambiguous.rbegin(), ambiguous.rend(), [&](int p) { return parity[p] == '2'; });
        if (next == ambiguous.rend()) {
            break;
        }
        // The set and the digit must change together, or the check would be computed from a
        // reading that does not belong to the parity.
        parity[*next] = '1';
        digits[*next] = setADigit[*next];
        // The faster positions have already turned to set A and start again at set B.
        for (auto lower = ambiguous.rbegin(); lower != next; ++lower) {
            parity[*lower] = '2';
            digits[*lower] = setBDigit[*lower];
        }
    }
    StoreText(DigitText(std::string(1, static_cast<char>('0' + leading)), digits));
    m_checkCharactersKept = 1;
    m_checksumValid = consistent;
    m_confidence = consistent && !checkPicks ? 100 : 50;
    return static_cast<int>(m_confidence);
}

long EAN13Barcode::GetCheckCharacterCount() const {
    return 1;
}

uint64_t EAN13Barcode::GetTypeBit() const {
    return kTypeEan13;
}

const char* EAN13Barcode::GetDisplayName() const {
    return "EAN 13";
}

// The widest element of the digit patterns, as in "1411" for 3 in set A.
int EAN13Barcode::GetMaxElementWidth() const {
    return 4;
}

// Here parity is the leading digit of the number, and position counts the digits drawn after it.
std::string EAN13Barcode::GetDigitPatternWithParity(char digit, int parity, int position) const {
    return DigitPatternWithParity(digit, parity, position, kEan13ParityPatterns);
}

std::string EAN13Barcode::GetStartPattern() const {
    return "111";
}

std::string EAN13Barcode::GetCenterPattern() const {
    return "11111";
}

std::string EAN13Barcode::GetStopPattern() const {
    return "111";
}

int EAN13Barcode::GetCharacterCount() const {
    return 10;
}

// Takes 12 digits without the check digit or 13 with it.
int EAN13Barcode::ValidateText(std::string& text, long* characterCount, bool /*addCheck*/) const {
    return ValidateDigits(text, characterCount, 12, 13);
}

// The weights begin with 3, so the leading digit of an EAN-13 number belongs in start:
// "23456789012" with count 11 and start 1 sums to 92 and gives '8'.
char EAN13Barcode::ComputeCheckDigit(const std::string& digits, int count, int start) const {
    return WeightedCheckDigit(digits, count, start);
}

// Guards of 3, 5 and 3 elements and twelve digits of 4: 11 + 48 = 59.
int EAN13Barcode::GetMinimumElementCount() const {
    return 59;
}

int EAN13Barcode::GetElementsPerCharacter() const {
    return kEanDigitElements;
}

std::span<const CharacterTableEntry> EAN13Barcode::GetCharacterTable() const {
    return kDigitTable;
}

// UPC-A

UPCABarcode::~UPCABarcode() = default;

int UPCABarcode::DecodeWidthString(char* widths) {
    // The call must name the base class; an unqualified one would come back to this override.
    return DropLeadingZero(EAN13Barcode::DecodeWidthString(widths));
}

int UPCABarcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return DropLeadingZero(EAN13Barcode::DecodeWidthStringWithHints(widths, hints));
}

// Turns an EAN-13 result into a UPC-A one: 0123456789012 becomes 123456789012. The dropped zero
// adds nothing to the weighted sum, so the checksum verdict still holds.
int UPCABarcode::DropLeadingZero(int result) {
    if (result <= 0) {
        return result;
    }
    // Any other leading digit makes this an EAN-13 number that has no UPC-A form, so the whole
    // result is withdrawn.
    if (m_text[0] != '0') {
        return ClearDecode();
    }
    // The remainder is copied out first because StoreText is about to replace the text it comes
    // from.
    const std::string rest(m_text.data() + 1);
    StoreText(rest);
    return result;
}

uint64_t UPCABarcode::GetTypeBit() const {
    return kTypeUpcA;
}

const char* UPCABarcode::GetDisplayName() const {
    return "UPC Version A Code";
}

// Leading digit 0 puts all six left-hand digits in set A, so one pattern per digit serves both
// halves.
std::string UPCABarcode::GetCharacterPattern(char ch) const {
    return SetAPattern(ch);
}

int UPCABarcode::ValidateText(std::string& text, long* characterCount, bool /*addCheck*/) const {
    return ValidateDigits(text, characterCount, 11, 12);
}

// EAN-8

EAN8Barcode::~EAN8Barcode() = default;

int EAN8Barcode::DecodeWidthString(char* widths) {
    return Decode(widths, nullptr);
}

int EAN8Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return Decode(widths, hints);
}

// Null hints ask for an exact read. There are no number sets to tell apart, so every digit is read
// with set A alone, and one unread digit ends the decode.
int EAN8Barcode::Decode(char* widths, char* hints) {
    ClearDecode();
    if (!EanHintsFit(widths, hints) || MatchGuardPatterns(widths, nullptr) != 8) {
        return ClearDecode();
    }
    std::array<int, 8> digits{};
    for (int i = 0; i < 8; ++i) {
        // Digit 3 starts at 3 + 12 = 15 and digit 4 at 24, past the centre guard.
        const int offset = i < 4 ? kFirstDigit + kEanDigitElements * i : kEan8RightHalf + kEanDigitElements * (i - 4);
        int16_t value = 0;
        if (ReadPattern(widths + offset, EanHintsAt(hints, offset), kEanSetATree, kEanDigitElements, &value) == 0) {
            return ClearDecode();
        }
        digits[i] = value;
    }
    int sum = 0;
    for (int i = 0; i < 7; ++i) {
        // The first of the seven digits weighs 3: 1234567 sums to 60, so its check digit is 0.
        sum += (i % 2 == 0 ? 3 : 1) * digits[i];
    }
    StoreText(DigitText("", digits));
    m_checkCharactersKept = 1;
    m_checksumValid = (10 - sum % 10) % 10 == digits[7];
    m_confidence = m_checksumValid ? 100 : 50;
    return static_cast<int>(m_confidence);
}

long EAN8Barcode::GetCheckCharacterCount() const {
    return 1;
}

uint64_t EAN8Barcode::GetTypeBit() const {
    return kTypeEan8;
}

const char* EAN8Barcode::GetDisplayName() const {
    return "EAN 8";
}

int EAN8Barcode::GetMaxElementWidth() const {
    return 4;
}

std::string EAN8Barcode::GetCharacterPattern(char ch) const {
    return SetAPattern(ch);
}

std::string EAN8Barcode::GetStartPattern() const {
    return "111";
}

std::string EAN8Barcode::GetCenterPattern() const {
    return "11111";
}

std::string EAN8Barcode::GetStopPattern() const {
    return "111";
}

int EAN8Barcode::GetCharacterCount() const {
    return 10;
}

int EAN8Barcode::ValidateText(std::string& text, long* characterCount, bool /*addCheck*/) const {
    return ValidateDigits(text, characterCount, 7, 8);
}

char EAN8Barcode::ComputeCheckDigit(const std::string& digits, int count, int start) const {
    return WeightedCheckDigit(digits, count, start);
}

// Guards of 3, 5 and 3 elements and eight digits of 4: 11 + 32 = 43.
int EAN8Barcode::GetMinimumElementCount() const {
    return 43;
}

int EAN8Barcode::GetElementsPerCharacter() const {
    return kEanDigitElements;
}

// UPC-E

UPCEBarcode::~UPCEBarcode() = default;

int UPCEBarcode::DecodeWidthString(char* widths) {
    return Decode(widths, nullptr);
}

int UPCEBarcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return Decode(widths, hints);
}

// Reads six digits with their number sets, expands them to the full number and compares the check
// digit computed from that number with the one the sets name.
int UPCEBarcode::Decode(char* widths, char* hints) {
    ClearDecode();
    if (!EanHintsFit(widths, hints) || MatchGuardPatterns(widths, nullptr) != 6) {
        return ClearDecode();
    }
    std::string body(6, '0');
    std::string parity(6, '1');
    for (int i = 0; i < 6; ++i) {
        const int offset = kFirstDigit + kEanDigitElements * i;
        const EanDigitReading reading = ReadEanDigit(*this, widths + offset, EanHintsAt(hints, offset));
        if (!reading.Read()) {
            return ClearDecode();
        }
        body[i] = static_cast<char>('0' + (reading.TakesSetB() ? reading.valueB : reading.valueA));
        parity[i] = reading.TakesSetB() ? '2' : '1';
    }
    // The number sets carry the check digit; number system 1 has no pattern here.
    int16_t encodedCheck = 0;
    // Each row of this table has three set B digits, the first of them at position 0, so a mix
    // such as "111111" is rejected.
    if (LookupWidthPattern(parity.c_str(), kUpcEParityTree, 6, &encodedCheck) == 0) {
        return ClearDecode();
    }
    std::array<char, 11> expanded{};
    if (!ExpandUpcE(body.c_str(), expanded, nullptr)) {
        return ClearDecode();
    }
    // Number system 0 weighs 3 and adds nothing; the ten digits after it weigh 1, 3, 1, ...
    int sum = 0;
    for (int j = 0; j < 10; ++j) {
        // The six digits 123456 stand for 1234500006, whose sum 1 + 6 + 3 + 12 + 5 + 18 = 45 gives
        // check digit 5; the sets must then be "211221".
        sum += (j % 2 == 0 ? 1 : 3) * (expanded[j] - '0');
    }
    const int check = (10 - sum % 10) % 10;
    StoreText("0" + std::string(expanded.data(), 10) + static_cast<char>('0' + check));
    m_checkCharactersKept = 1;
    m_checksumValid = check == encodedCheck;
    m_confidence = m_checksumValid ? 100 : 50;
    return static_cast<int>(m_confidence);
}

long UPCEBarcode::GetCheckCharacterCount() const {
    return 1;
}

uint64_t UPCEBarcode::GetTypeBit() const {
    return kTypeUpcE;
}

const char* UPCEBarcode::GetDisplayName() const {
    return "UPC Version E Code";
}

int UPCEBarcode::GetMaxElementWidth() const {
    return 4;
}

std::string UPCEBarcode::GetDigitPatternWithParity(char digit, int parity, int position) const {
    return DigitPatternWithParity(digit, parity, position, kUpcEParityPatterns);
}

std::string UPCEBarcode::GetStartPattern() const {
    return "111";
}

// The six elements end the symbol directly after the last digit, as there is no centre guard.
std::string UPCEBarcode::GetStopPattern() const {
    return "111111";
}

int UPCEBarcode::GetCharacterCount() const {
    return 10;
}

// Tells text that is no UPC-E input at all from a proper number that lacks the zeros needed to
// shorten it, by returning different statuses.
int UPCEBarcode::ValidateText(std::string& text, long* characterCount, bool /*addCheck*/) const {
    for (char ch : text) {
        if (FindTableCharacter(ch, kDigitTable) < 0) {
            return kStatusNotEncodable;
        }
    }
    *characterCount = static_cast<long>(text.size());
    std::size_t p = 0;
    // Six digits are already the short form. Ten are the number alone, eleven add the number
    // system in front, and twelve also have the check digit behind.
    switch (text.size()) {
    case 6:
        return kStatusOk;
    case 10:
        break;
    case 11:
    case 12:
        if (text[0] != '0') {
            return kStatusNotCompressible;
        }
        p = 1;
        break;
    default:
        return kStatusNotEncodable;
    }
    // The ten manufacturer and product digits from p must have the zeros one of the four UPC-E forms drops.
    const std::string_view number = std::string_view(text).substr(p, 10);
    const std::string_view from2 = number.substr(2, 5);
    // The tests follow the forms in order: 1220000345 passes by "20000" from index 2, and
    // 1234500006 by four zeros from index 5 with a last digit above 4. 1234500004 fits none of
    // them.
    if (from2 == "00000" || from2 == "10000" || from2 == "20000" || number.substr(3, 5) == "00000" ||
        number.substr(4, 5) == "00000" || (number.substr(5, 4) == "0000" && number[9] > '4')) {
        return kStatusOk;
    }
    return kStatusNotCompressible;
}

// Meant for the expanded number, not the six drawn digits: "01234500006" with count 11 and start 0
// gives '5'.
char UPCEBarcode::ComputeCheckDigit(const std::string& digits, int count, int start) const {
    return WeightedCheckDigit(digits, count, start);
}

// Start 3, six digits of 4 and stop 6: 3 + 24 + 6 = 33.
int UPCEBarcode::GetMinimumElementCount() const {
    return 33;
}

int UPCEBarcode::GetElementsPerCharacter() const {
    return kEanDigitElements;
}

} // namespace Solvaren

/*
 * Decodes Code 93 symbols, in plain and full-ASCII form, and supplies the patterns and running
 * check sums for writing them. Both decode methods follow one path: match the guards, turn each
 * group of six elements into a value 0..46, use the two check characters to repair or choose
 * values, then store the text through BuildText. The extended class reuses that path and only
 * changes how shift values enter the text, converting the pairs afterwards. When writing,
 * GetChecksumStart must come first, then one accumulation per symbol character in order, then
 * ComputeSecondCheckValue, because m_scratch counts the positions between these calls.
 */
#include "symbologies/Code93Barcode.h"

#include "core/BarcodeTypes.h"
#include "core/Status.h"
#include "symbologies/FullAsciiTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace Solvaren {

namespace {

constexpr int kCode93Modulus = 47;
constexpr int kFirstShift = 43;
// The shifts ($), (%), (/), (+) while a full-ASCII text is decoded: bytes no Code 93 text holds.
constexpr std::string_view kShiftCodes = "\x80\x81\x82\x83";

// The index in kShiftCodes is added to 43, so both strings must list the shifts in the same order:
// byte 0x82 is at index 2 and gives entry 45, '/'. Other bytes give NUL.
char ShiftOfCode(char c) {
    const std::size_t at = kShiftCodes.find(c);
    return at == std::string_view::npos ? '\0' : kCode93Characters[kFirstShift + at];
}
constexpr std::size_t kCode93Elements = 6;
// C weights cycle through 1..20, K weights through 1..15.
constexpr int kCWeights = 20;
constexpr int kKWeights = 15;

// The value of a shift character.
constexpr std::size_t ShiftValue(char shift) {
    // Anything other than '$', '%' or '/' falls through to 46, the value of (+), so callers may
    // pass shift characters only.
    return shift == '$' ? 43 : shift == '%' ? 44 : shift == '/' ? 45 : 46;
}

constexpr auto kCode93Storage = MakeSymbologyTableStorage<47, kCode93Elements>(
    kCode93Characters, std::span<const std::string_view, 47>(kCode93Patterns), ShiftValue);
constexpr auto kCode93Table =
    MakeCharacterTable(kCode93Storage, std::span<const std::string_view, 47>(kCode93Patterns));
constexpr auto kCode93PairTable = MakePairTable(kCode93Storage);

// The C++ remainder takes the sign of the dividend, and differences of check sums can be negative:
// -5 gives 42, not -5.
constexpr int Mod47(int64_t x) {
    const int64_t r = x % kCode93Modulus;
    return static_cast<int>(r < 0 ? r + kCode93Modulus : r);
}

// Entry w is the inverse of w modulo 47 (entry 0 unused).
constexpr std::array<int, kCode93Modulus> MakeCode93Inverses() {
    std::array<int, kCode93Modulus> inverse{};
    for (int w = 1; w < kCode93Modulus; ++w) {
        // 47 is prime, so a search over 1..46 finds exactly one inverse for each w; for w = 2 it
        // is 24, since 48 % 47 = 1.
        for (int x = 1; x < kCode93Modulus; ++x) {
            if (w * x % kCode93Modulus == 1) {
                inverse[w] = x;
            }
        }
    }
    return inverse;
}

constexpr std::array<int, kCode93Modulus> kCode93Inverse = MakeCode93Inverses();

// The weights of the data character j places left of the first check character.
int CWeight(std::size_t j) {
    // j = 0 has weight 1, j = 19 weight 20, and j = 20 starts again at 1.
    return static_cast<int>(j % kCWeights) + 1;
}

int KWeight(std::size_t j) {
    // One step ahead of the C weight because the first check character itself takes weight 1 in
    // the K sum: j = 0 gives 2, j = 13 gives 15, j = 14 gives 1.
    return static_cast<int>((j + 1) % kKWeights) + 1;
}

} // namespace

Code93Barcode::~Code93Barcode() = default;

std::span<const CharacterTableEntry> Code93Barcode::GetCharacterTable() const {
    return kCode93Table;
}

std::span<const PairTableEntry> Code93Barcode::PairTable() {
    return kCode93PairTable;
}

long Code93Barcode::GetCheckCharacterCount() const {
    return 2;
}

uint64_t Code93Barcode::GetTypeBit() const {
    return kTypeCode93;
}

const char* Code93Barcode::GetDisplayName() const {
    return "Code 93";
}

int Code93Barcode::GetMaxElementWidth() const {
    return 4;
}

std::string Code93Barcode::GetCharacterPattern(char ch) const {
    return GetTablePattern(kCode93Table, FindTableCharacter(ch, kCode93Table));
}

// Check values need a lookup by number: 39 and 43 share the character '$' but have different
// patterns. A value outside the table gives an empty string.
std::string Code93Barcode::GetValuePattern(long value) const {
    if (value < 0 || value >= static_cast<long>(kCode93Table.size())) {
        return {};
    }
    return GetTablePattern(kCode93Table, static_cast<int>(value));
}

std::string Code93Barcode::GetStartPattern() const {
    return std::string(kCode93StartPattern);
}

std::string Code93Barcode::GetStopPattern() const {
    return std::string(kCode93StopPattern);
}

bool Code93Barcode::AllowsShiftedStartMatch() const {
    return true;
}

int Code93Barcode::GetCharacterIndex(char ch) const {
    return FindTableCharacter(ch, kCode93Table);
}

int Code93Barcode::GetCharacterCount() const {
    return 47;
}

// Stops at the first character without a table entry; the count then holds the characters accepted
// before it.
int Code93Barcode::ValidateText(std::string& text, long* characterCount, bool /*addCheck*/) const {
    *characterCount = 0;
    for (const char ch : text) {
        if (FindTableCharacter(ch, kCode93Table) < 0) {
            return kStatusNotEncodable;
        }
        ++*characterCount;
    }
    return kStatusOk;
}

// Packs the state of both sums into one number: the character count in bits 24..31, K in bits
// 8..15, C in bits 0..7. Resetting m_scratch to 1 is essential, since a counter left from an
// earlier text would shift every weight.
long Code93Barcode::GetChecksumStart(long characterCount) const {
    m_scratch = 1;
    const uint32_t n = static_cast<uint32_t>(characterCount) & 0xFFu;
    return static_cast<long>(n << 24);
}

// Takes the position from m_scratch and not from the caller, so each call moves on by one
// character. With n = 3 the calls see p = 2, 1, 0, which gives C weights 3, 2, 1 and K weights 4,
// 3, 2.
long Code93Barcode::AccumulateValue(long accumulator, int value) const {
    const uint32_t a = static_cast<uint32_t>(accumulator);
    const int c = static_cast<int>(a & 0xFFu);
    const int k = static_cast<int>((a >> 8) & 0xFFu);
    const int n = static_cast<int>(a >> 24);
    const int f = m_scratch++;
    // The last of n characters has C weight 1 and K weight 2; the second check value comes at p = -1.
    const int64_t p = static_cast<int64_t>(n) - f;
    // For the first check character p is -1 and -1 % 20 stays -1, so its C weight is 0 and C is
    // unchanged, while its K weight is 1.
    const int cNext = Mod47(static_cast<int64_t>(value) * (p % kCWeights + 1) + c);
    const int kNext = Mod47(static_cast<int64_t>(value) * ((p + 1) % kKWeights + 1) + k);
    return static_cast<long>((a & 0xFF000000u) | (static_cast<uint32_t>(kNext) << 8) | static_cast<uint32_t>(cNext));
}

long Code93Barcode::AccumulateChecksum(long accumulator, char ch, int /*position*/) const {
    return AccumulateValue(accumulator, GetCharacterIndex(ch));
}

// Valid only after all n characters were accumulated, as the counter must stand at n + 1. The
// finished K is in bits 8..15 of the result.
long Code93Barcode::ComputeSecondCheckValue(long accumulator, long firstCheckValue) const {
    return AccumulateValue(accumulator, Mod47(firstCheckValue));
}

// Nothing is left to reduce: AccumulateValue keeps both sums below 47 at every step.
long Code93Barcode::FinishChecksum(long accumulator) const {
    return accumulator;
}

char Code93Barcode::GetCharacterForValue(long value) const {
    if (value < 0 || value >= static_cast<long>(kCode93Table.size())) {
        return 0;
    }
    return GetTableCharacter(kCode93Table, static_cast<int>(value));
}

// Equals six start elements, three characters of six (one data, two check) and the seven elements
// of the stop pattern.
int Code93Barcode::GetMinimumElementCount() const {
    return 31;
}

int Code93Barcode::GetElementsPerCharacter() const {
    return static_cast<int>(kCode93Elements);
}

int Code93Barcode::GetElementsPerCharacterNoGap() const {
    return static_cast<int>(kCode93Elements);
}

// Walks from the last data character leftwards, so j is the distance the weights depend on. An
// unread character counts as 47 times its weight, which is 0 modulo 47 and leaves the reduced sums
// untouched. Fewer than two values give zero sums.
Code93Barcode::CheckSums Code93Barcode::ComputeCheckSums(std::span<const int> values) {
    CheckSums sums;
    const std::size_t m = values.size();
    if (m < 2) {
        return sums;
    }
    // The read first check character has K weight 1.
    sums.k = values[m - 2];
    for (std::size_t j = 0; j + 2 < m; ++j) {
        const int64_t x = values[m - 3 - j];
        sums.c += x * CWeight(j);
        sums.k += x * KWeight(j);
    }
    return sums;
}

// The sums are not recomputed here, so a caller that changes a value must first bring them up to
// date.
bool Code93Barcode::CheckHolds(std::span<const int> values, const CheckSums& sums) {
    const std::size_t m = values.size();
    if (m < 3) {
        return false;
    }
    // An unread character never passes, whatever the sums say.
    if (std::any_of(values.begin(), values.end(), [](int v) { return v < 0 || v >= kCode93Modulus; })) {
        return false;
    }
    return Mod47(sums.c) == values[m - 2] && Mod47(sums.k) == values[m - 1];
}

// One wrong character shifts C and K by the same error times its two weights, so the error and its
// place follow from both differences. A last character read as 5 for 8 gives dC = 3 and dK = 6; at
// j = 0 the error 3 times weight 2 is 6, a match, while j = 1 would need an error of 25, and 25 *
// 3 is 28 modulo 47. The first match from the right wins; without one nothing changes, so callers
// test CheckHolds afterwards.
void Code93Barcode::CorrectSingleValue(std::vector<int>& values, CheckSums& sums) {
    const std::size_t m = values.size();
    if (m < 3) {
        return;
    }
    const int dC = Mod47(values[m - 2] - sums.c);
    const int dK = Mod47(values[m - 1] - sums.k);
    for (bool unreadOnly : {true, false}) {
        for (std::size_t j = 0; j + 2 < m; ++j) {
            int& x = values[m - 3 - j];
            if (unreadOnly && x < kCode93Modulus) {
                continue;
            }
            const int wc = CWeight(j);
            const int wk = KWeight(j);
            // (t - x) wc = dC and (t - x) wk = dK, modulo 47.
            const int delta = Mod47(static_cast<int64_t>(dC) * kCode93Inverse[static_cast<std::size_t>(wc)]);
            if (Mod47(static_cast<int64_t>(delta) * wk) != dK) {
                continue;
            }
            const int t = Mod47(static_cast<int64_t>(x) + delta);
            // Uses t - x and not delta: they can differ by 47, and the sums must stay exactly
            // those of the new values.
            sums.c += static_cast<int64_t>(t - x) * wc;
            sums.k += static_cast<int64_t>(t - x) * wk;
            x = t;
            return;
        }
    }
}

std::vector<double> Code93Barcode::ModuleWidths(const MeasuredLines& lines, int characters) {
    const std::size_t wanted = characters > 0 ? kCode93Elements * static_cast<std::size_t>(characters) : 0;
    std::vector<double> modules(wanted, 0.0);
    int64_t total = 0;
    std::size_t longest = 0;
    for (const std::vector<uint16_t>& line : lines) {
        for (uint16_t w : line) {
            total += w;
        }
        longest = std::max(longest, line.size());
    }
    // Without a measurement every entry stays 0, so every distance is 0.
    if (lines.empty() || total == 0 || characters <= 0) {
        return modules;
    }
    // The average line is divided by its nominal modules: nine per character plus nine for the
    // start and ten for the stop. A line of 460 with three characters has 46 modules of width 10,
    // so an element averaging 21 becomes 2.1.
    const double module = static_cast<double>(total) / static_cast<double>(lines.size()) / (9.0 * characters + 19.0);
    // The start character's six elements are dropped.
    for (std::size_t e = kCode93Elements; e < longest && e - kCode93Elements < wanted; ++e) {
        int64_t sum = 0;
        int count = 0;
        for (const std::vector<uint16_t>& line : lines) {
            // Lines may differ in length, and a 0 means no measurement; neither may pull the
            // average down.
            if (e < line.size() && line[e] != 0) {
                sum += line[e];
                ++count;
            }
        }
        if (count > 0) {
            modules[e - kCode93Elements] = static_cast<double>(sum) / count / module;
        }
    }
    return modules;
}

int Code93Barcode::Fail() {
    m_confidence = 0;
    return 0;
}

// Characters come from the virtual TextCharacter, which lets the extended class store its shift
// codes. A value outside 0..46 becomes '?', so the text keeps its length.
bool Code93Barcode::BuildText(std::span<const int> values) {
    const bool withChecks = m_options.AppendCheckCharacters;
    // The min keeps the unsigned subtraction from wrapping when there are fewer than two values.
    const std::size_t count = withChecks ? values.size() : values.size() - std::min<std::size_t>(values.size(), 2);
    std::string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        text += values[i] >= 0 && values[i] < kCode93Modulus ? TextCharacter(values[i]) : '?';
    }
    if (!StoreText(text)) {
        return false;
    }
    m_checkCharactersKept = withChecks ? 2 : 0;
    return true;
}

char Code93Barcode::TextCharacter(int value) const {
    return kCode93Characters[static_cast<std::size_t>(value)];
}

int Code93Barcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    const std::size_t length = strlen(widths);
    // The hints are read at the same offsets as the widths, so both must have equal length; the
    // bound stops the scan one past that length.
    if (strnlen(hints, length + 1) != length) {
        return 0;
    }
    char* body = nullptr;
    const int m = MatchGuardPatterns(widths, &body);
    // Two check characters and at least one data character; a stop found far in can leave fewer.
    if (m < 3) {
        return Fail();
    }
    const std::size_t offset = static_cast<std::size_t>(body - widths) + kCode93Elements;
    // The offset is tested first because length - offset is unsigned and would wrap. After this
    // test every group of six lies inside both strings.
    if (offset > length || static_cast<std::size_t>(m) > (length - offset) / kCode93Elements) {
        return Fail();
    }
    std::vector<int> values(static_cast<std::size_t>(m), 0);
    int unread = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t at = offset + kCode93Elements * i;
        int16_t value = 0;
        if (LookupWidthPatternTolerant(widths + at, kCode93Tree, static_cast<int>(kCode93Elements), hints + at,
                                       &value) == 0 ||
            value < 0 || value >= kCode93Modulus) {
            // The first unreadable character is left to the check characters.
            if (++unread > 1) {
                return Fail();
            }
            // 0 and not kUnread, so the character is treated as a misread one and an unread check
            // character can be replaced by the branches below.
            value = 0;
        }
        values[i] = value;
    }
    CheckSums sums = ComputeCheckSums(values);
    const std::size_t c = values.size() - 2;
    const std::size_t k = values.size() - 1;
    if (Mod47(sums.c) != values[c]) {
        // Swaps the read C inside the K sum for the computed one. If the data give 60 for C and
        // 100 for K, the right C is 13 and K is 113 modulo 47 = 19; with C misread as 20 the test
        // is 60 + 120 - 20 = 160, again 19.
        if (values[k] == Mod47(sums.c + sums.k - values[c])) {
            // The first check character was misread; K still agrees with the right one.
            sums.k += Mod47(sums.c) - values[c];
            values[c] = Mod47(sums.c);
        } else {
            // K disagrees even with the computed C, so a data character is taken to be wrong.
            CorrectSingleValue(values, sums);
        }
    } else if (Mod47(sums.k) != values[k]) {
        // C confirms the data, so K alone is replaced. The sums do not contain K and need no
        // update.
        values[k] = Mod47(sums.k);
    }
    const bool holds = CheckHolds(values, sums);
    if (!BuildText(values)) {
        return ClearDecode();
    }
    if (!holds) {
        m_confidence = m_confidence * 50 / 100;
    }
    m_checksumValid = holds;
    return static_cast<int>(m_confidence);
}

int Code93Barcode::DecodeMeasuredWidths(char* widths, const MeasuredLines& lines) {
    char* body = nullptr;
    const int m = MatchGuardPatterns(widths, &body);
    if (m <= 2) {
        return Fail();
    }
    std::vector<CandidateList> lists;
    const int u =
        CollectCharacterCandidates(body + kCode93Elements, m, kCode93Tree, static_cast<int>(kCode93Elements), 4, lists);
    if (u < 0 || u >= 6 || lists.size() != static_cast<std::size_t>(m)) {
        return Fail();
    }
    long confidence = m_confidence;
    std::vector<int> values;
    bool holds = false;
    // With one position open the check characters can solve for it directly, so no combinations
    // are tried. A list without exactly one candidate becomes kUnread, which CorrectSingleValue
    // tries before any character that was read.
    if (u == 1) {
        for (const CandidateList& list : lists) {
            values.push_back(list.size() == 1 ? list.front() : kUnread);
        }
        CheckSums sums = ComputeCheckSums(values);
        CorrectSingleValue(values, sums);
        holds = CheckHolds(values, sums);
    } else {
        // Otherwise the candidates are combined, and the combination closest to the measured
        // widths wins.
        const std::vector<double> modules = ModuleWidths(lines, m);
        std::optional<double> best;
        for (CandidateCombination combination(lists), end = CandidateCombination::End(lists); combination != end;
             combination.Next()) {
            std::vector<int> candidate = combination.GetValues();
            const CheckSums sums = ComputeCheckSums(candidate);
            const int checkC = Mod47(sums.c);
            // K as it would be with the computed first check character.
            const int checkK = Mod47(sums.k - candidate[candidate.size() - 2] + checkC);
            const bool agrees = checkC == candidate[candidate.size() - 2] && checkK == candidate.back();
            // With u = 0 a failed check is still accepted and later halves the confidence; with
            // more open positions only a combination that agrees counts.
            if (u != 0 && !agrees) {
                continue;
            }
            double distance = 0.0;
            for (std::size_t i = 0; i < modules.size(); ++i) {
                if (modules[i] != 0.0) {
                    const std::string_view pattern =
                        kCode93Patterns[static_cast<std::size_t>(candidate[i / kCode93Elements])];
                    // Adds the distance in modules: a measured 2.1 costs 0.1 against the digit 2
                    // and 0.9 against 3.
                    distance += std::fabs(modules[i] - (pattern[i % kCode93Elements] - '0'));
                }
            }
            // The strict comparison keeps the earliest combination on a tie, also when nothing was
            // measured and all distances are 0.
            if (!best || distance < *best) {
                best = distance;
                values = std::move(candidate);
                holds = agrees;
            }
        }
        if (!best) {
            return Fail();
        }
    }
    // At most 50 is taken off, since u is below 6 here. The local copy taken before BuildText is
    // the one that is adjusted and stored.
    confidence -= 10 * u;
    if (!BuildText(values)) {
        return ClearDecode();
    }
    if (!holds) {
        confidence = confidence * 50 / 100;
    }
    m_checksumValid = holds;
    // A text read is never reported as merely found.
    m_confidence = std::max(confidence, 31L);
    return static_cast<int>(m_confidence);
}

Code93ExtBarcode::~Code93ExtBarcode() = default;

int Code93ExtBarcode::DecodeWidthStringWithHints(char* widths, char* hints) {
    return ConvertTextShiftPairs(Code93Barcode::DecodeWidthStringWithHints(widths, hints), ShiftOfCode);
}

int Code93ExtBarcode::DecodeMeasuredWidths(char* widths, const MeasuredLines& lines) {
    return ConvertTextShiftPairs(Code93Barcode::DecodeMeasuredWidths(widths, lines), ShiftOfCode);
}

// Value 45 is stored as byte 0x82, which ShiftOfCode turns back into '/' during the pair
// conversion; the data character '/' has value 40 and stays as it is.
char Code93ExtBarcode::TextCharacter(int value) const {
    return value >= kFirstShift ? kShiftCodes[static_cast<std::size_t>(value - kFirstShift)]
                                : Code93Barcode::TextCharacter(value);
}

uint64_t Code93ExtBarcode::GetTypeBit() const {
    return kTypeCode93Extended;
}

const char* Code93ExtBarcode::GetDisplayName() const {
    return "Code 93 Extended";
}

std::string Code93ExtBarcode::GetCharacterPattern(char ch) const {
    return FullAsciiPattern(ch, kCode93PairTable, kCode93Table);
}

int Code93ExtBarcode::GetCharacterCount() const {
    return 89;
}

int Code93ExtBarcode::ValidateText(std::string& text, long* characterCount, bool /*addCheck*/) const {
    return ValidateFullAsciiText(text, kCode93PairTable, kCode93Table, characterCount);
}

// A character written as a shift pair moves the position counter twice, so the count given to
// GetChecksumStart must be that of symbol characters, not text characters. A character without a
// pair is added as one value.
long Code93ExtBarcode::AccumulateChecksum(long accumulator, char ch, int position) const {
    int first = -1;
    int second = -1;
    if (!FullAsciiPairValues(ch, kCode93PairTable, kCode93Table, &first, &second)) {
        return Code93Barcode::AccumulateChecksum(accumulator, ch, position);
    }
    // The two halves at consecutive positions, as the writer draws them.
    return AccumulateValue(AccumulateValue(accumulator, first), second);
}

} // namespace Solvaren

/*
 * Encodes bytes as Data Matrix codewords, changing between ASCII, C40, Text, X12, EDIFACT and Base
 * 256 to keep the result short. Run calls the handler of the current mode until the text is used
 * up; a handler either writes bytes and moves p_, or switches mode. Choose decides on the mode
 * from the cost estimate of LookAhead, with guards against going round in circles. Each codeword
 * is stored with its mode in a parallel list, which later steps need to find the Base 256 runs.
 * C40 and Text runs keep their values so that an end that does not fit can be rewritten.
 */
#include "writer/DataMatrixEncoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace Solvaren {

namespace {

// The latch codewords are understood in ASCII, which is why Switch leaves the old mode before
// writing one.
constexpr int32_t kLatchC40 = 230;
constexpr int32_t kLatchBase256 = 231;
constexpr int32_t kUpperShift = 235;
constexpr int32_t kLatchX12 = 238;
constexpr int32_t kLatchText = 239;
constexpr int32_t kLatchEdifact = 240;
constexpr int32_t kUnlatch = 254;
// A six-bit EDIFACT value, not a whole codeword; Switch shifts it into the upper bits of a byte.
constexpr int32_t kEdifactUnlatch = 31;

// Per byte: the C40 and the Text values in the basic set and the shift sets 1..3, then EDIFACT and X12;
// -1 where absent. Bytes from 128 on go through the upper shift and have no entry of their own.
struct CharacterValues {
    std::array<int8_t, 4> c40{-1, -1, -1, -1};
    std::array<int8_t, 4> text{-1, -1, -1, -1};
    int8_t edifact = -1;
    int8_t x12 = -1;
};

struct CharacterTable {
    std::array<CharacterValues, 128> byByte{};

    // Each byte below 128 ends up in exactly one of the four C40 sets and one of the four Text
    // sets, which AppendC40TextValues relies on to find a value. C40 and Text differ just in which
    // letter case is basic and which needs shift 3.
    CharacterTable() {
        for (int b = 0; b < 32; ++b) {
            byByte[b].c40[1] = static_cast<int8_t>(b);
            byByte[b].text[1] = static_cast<int8_t>(b);
        }
        // The counter runs on across the three ranges: 33 to 47 get 0 to 14, 58 to 64 get 15 to
        // 21, and 91 to 95 get 22 to 26.
        int value = 0;
        for (int b = 33; b <= 47; ++b) {
            SetShift2(b, value++);
        }
        for (int b = 58; b <= 64; ++b) {
            SetShift2(b, value++);
        }
        for (int b = 91; b <= 95; ++b) {
            SetShift2(b, value++);
        }
        // Basic values begin at 3 because 0, 1 and 2 in the basic set are the shifts.
        SetBasic(' ', 3);
        for (int d = 0; d < 10; ++d) {
            SetBasic('0' + d, 4 + d);
        }
        for (int k = 0; k < 26; ++k) {
            byByte['A' + k].c40[0] = static_cast<int8_t>(14 + k);
            byByte['a' + k].text[0] = static_cast<int8_t>(14 + k);
            byByte['a' + k].c40[3] = static_cast<int8_t>(1 + k);
            byByte['A' + k].text[3] = static_cast<int8_t>(1 + k);
        }
        byByte['`'].c40[3] = 0;
        byByte['`'].text[3] = 0;
        for (int b = '{'; b <= 127; ++b) {
            byByte[b].c40[3] = static_cast<int8_t>(b - '{' + 27);
            byByte[b].text[3] = static_cast<int8_t>(b - '{' + 27);
        }
        // Stops at 94 because 95 & 63 is 31, the value that ends EDIFACT. 'A' (65) becomes 1,
        // while '0' stays 48.
        for (int b = 32; b <= 94; ++b) {
            byByte[b].edifact = static_cast<int8_t>(b & 63);
        }
        byByte['\r'].x12 = 0;
        byByte['*'].x12 = 1;
        byByte['>'].x12 = 2;
        byByte[' '].x12 = 3;
        for (int d = 0; d < 10; ++d) {
            byByte['0' + d].x12 = static_cast<int8_t>(4 + d);
        }
        for (int k = 0; k < 26; ++k) {
            byByte['A' + k].x12 = static_cast<int8_t>(14 + k);
        }
    }

private:
    void SetShift2(int b, int value) {
        byByte[b].c40[2] = static_cast<int8_t>(value);
        byByte[b].text[2] = static_cast<int8_t>(value);
    }
    void SetBasic(int b, int value) {
        byByte[b].c40[0] = static_cast<int8_t>(value);
        byByte[b].text[0] = static_cast<int8_t>(value);
    }
};

const CharacterTable& Characters() {
    // Built on first use; the language makes this initialisation happen once even when several
    // threads arrive together.
    static const CharacterTable table;
    return table;
}

bool IsDigit(uint8_t b) {
    return b >= '0' && b <= '9';
}

int X12Value(uint8_t b) {
    // The range test keeps the index inside the 128 entries; high bytes report -1 like any other
    // byte the mode cannot hold.
    return b < 128 ? Characters().byByte[b].x12 : -1;
}

int EdifactValue(uint8_t b) {
    return b < 128 ? Characters().byByte[b].edifact : -1;
}

// The set values of one byte in C40 or Text: the basic value alone, or a shift and its value.
int AppendC40TextValues(uint8_t b, bool text, int32_t* values) {
    int n = 0;
    // A high byte is announced by shift 2 and value 30, then its low seven bits are encoded as
    // usual. Byte 233 becomes 1, 30, 22 in Text but 1, 30, 2, 9 in C40, so values needs room for
    // four numbers.
    if (b >= 128) {
        values[n++] = 1;
        values[n++] = 30;
        b = static_cast<uint8_t>(b - 128);
    }
    const std::array<int8_t, 4>& sets = text ? Characters().byByte[b].text : Characters().byByte[b].c40;
    if (sets[0] >= 0) {
        values[n++] = sets[0];
        return n;
    }
    for (int k = 1; k < 4; ++k) {
        if (sets[k] >= 0) {
            // Set k is selected by shift value k - 1, so 'a' in C40 gives 2, 1.
            values[n++] = k - 1;
            values[n++] = sets[k];
            break;
        }
    }
    return n;
}

// Costs are counted in twelfths of a codeword so the thirds and quarters add up exactly; rounding up at the
// end of the data must not turn 2 into 3 through an accumulated error.
constexpr int64_t kUnit = 12;

// A byte is always written within a few mode changes; more means the choices go round in a circle.
constexpr int32_t kMaxStalledSwitches = 6;

int64_t RoundUp(int64_t cost) {
    // Rounds up to whole codewords: 25 twelfths become 36, while 24 stay 24.
    return (cost + kUnit - 1) / kUnit * kUnit;
}

class Encoder {
public:
    Encoder(const uint8_t* text, int32_t length) : text_(text), length_(length) {}

    // Call once per object, since the result is moved out at the end.
    DataMatrixEncodation Run() {
        while (p_ < length_) {
            const int32_t before = p_;
            switch (mode_) {
            case kDataMatrixAscii:
                Ascii();
                break;
            case kDataMatrixC40:
            case kDataMatrixText:
                C40Text();
                break;
            case kDataMatrixX12:
                X12();
                break;
            case kDataMatrixEdifact:
                Edifact();
                break;
            default:
                Base256();
                break;
            }
            // A mode change alone leaves p_ where it was and raises the count; writing a byte
            // clears it. Choose reads the count to break endless switching.
            stalled_ = p_ == before ? stalled_ + 1 : 0;
        }
        // Closes a run still open at the end of the data, which adds an unlatch for C40, Text, X12
        // and EDIFACT.
        Switch(kDataMatrixAscii);
        return std::move(out_);
    }

private:
    // The one place that adds to both lists, apart from the length insertion in Base256, so they
    // stay equally long. A latch carries the mode it opens, an unlatch the mode it ends.
    void Append(int32_t codeword, int32_t mode) {
        out_.codewords.push_back(codeword);
        out_.modes.push_back(mode);
    }

    // Leaves the current mode through ASCII and enters the new one. Callers must stand on a group
    // boundary, with no values waiting. Base 256 needs no unlatch, as its length codeword tells
    // where it ends.
    void Switch(int32_t mode) {
        if (mode == mode_) {
            return;
        }
        if (mode_ == kDataMatrixC40 || mode_ == kDataMatrixText || mode_ == kDataMatrixX12) {
            Append(kUnlatch, mode_);
        } else if (mode_ == kDataMatrixEdifact) {
            // Gives 124: the six-bit value sits at the top of a fresh byte, which works because
            // Edifact writes whole groups of three codewords.
            Append(kEdifactUnlatch << 2, mode_);
        }
        switch (mode) {
        case kDataMatrixC40:
            Append(kLatchC40, mode);
            break;
        case kDataMatrixText:
            Append(kLatchText, mode);
            break;
        case kDataMatrixX12:
            Append(kLatchX12, mode);
            break;
        case kDataMatrixEdifact:
            Append(kLatchEdifact, mode);
            break;
        case kDataMatrixBase256:
            Append(kLatchBase256, mode);
            // The length is not known yet, so a placeholder is written and its index remembered
            // for Base256 to fill in.
            base256LengthIndex_ = static_cast<int32_t>(out_.codewords.size());
            Append(0, mode);
            break;
        default:
            break;
        }
        mode_ = mode;
        // Starts the run records afresh. runStart_ points just behind the latch, so CloseSplitRun
        // can cut the run off and find the latch as the entry before it.
        if (mode == kDataMatrixC40 || mode == kDataMatrixText) {
            runStart_ = static_cast<int32_t>(out_.codewords.size());
            runValues_.clear();
            runBytes_.clear();
            pending_ = 0;
        }
    }

    // Tells whether a carriage return, '*' or '>' turns up before the first byte X12 cannot hold.
    // "AB*" gives true, "ABc*" gives false at the 'c'.
    bool X12Terminator(int32_t from) const {
        for (int32_t i = from; i < length_ && X12Value(text_[i]) >= 0; ++i) {
            if (X12Value(text_[i]) <= 2) {
                return true;
            }
        }
        return false;
    }

    // Estimates what each mode would cost from here on and returns the best one. It changes
    // nothing, and the mode it returns may still be turned down by Choose.
    int32_t LookAhead(int32_t from, int32_t mode) const {
        if (from >= length_) {
            return kDataMatrixAscii;
        }
        // Opening costs from ASCII: none to stay, one codeword for a latch, and 15 twelfths for
        // Base 256 to allow for its length.
        int64_t ascii = 0, c40 = kUnit, text = kUnit, x12 = kUnit, edifact = kUnit, base256 = 15;
        // From another mode, ASCII costs one unlatch and the rest an unlatch and a latch, while
        // staying is free. This keeps the encoder from leaving a mode for a tiny gain.
        if (mode != kDataMatrixAscii) {
            ascii = kUnit;
            c40 = text = x12 = edifact = 2 * kUnit;
            base256 = 27;
            switch (mode) {
            case kDataMatrixC40:
                c40 = 0;
                break;
            case kDataMatrixText:
                text = 0;
                break;
            case kDataMatrixX12:
                x12 = 0;
                break;
            case kDataMatrixEdifact:
                edifact = 0;
                break;
            default:
                base256 = 0;
                break;
            }
        }
        int32_t looked = 0;
        for (int32_t i = from; i < length_; ++i) {
            const uint8_t b = text_[i];
            const bool high = b >= 128;
            // A digit costs half a codeword because two share one; a high byte costs two for the
            // upper shift.
            ascii += IsDigit(b) ? 6 : (high ? 24 : 12);
            const CharacterValues* values = high ? nullptr : &Characters().byByte[b];
            // Three C40 values fill two codewords, so a value costs 8 twelfths: a basic byte 8, a
            // shifted one 16, and a high byte is put at 32. EDIFACT fits four bytes in three
            // codewords, hence 9.
            c40 += high ? 32 : (values->c40[0] >= 0 ? 8 : 16);
            text += high ? 32 : (values->text[0] >= 0 ? 8 : 16);
            x12 += high ? 52 : (values->x12 >= 0 ? 8 : 40);
            edifact += high ? 51 : (values->edifact >= 0 ? 9 : 39);
            base256 += (b == 232 || b == 233 || b == 234 || b == 241) ? 48 : 12;
            ++looked;
            // No early decision before four bytes have been weighed; shorter texts go to the
            // rounded comparison after the loop.
            if (looked < 4) {
                continue;
            }
            // An early choice asks for a lead of a whole codeword; ASCII may win with exactly that
            // lead, most others need more.
            if (ascii + kUnit <= std::min({c40, text, x12, edifact, base256})) {
                return kDataMatrixAscii;
            }
            if (base256 + kUnit <= ascii || base256 + kUnit < std::min({c40, text, x12, edifact})) {
                return kDataMatrixBase256;
            }
            if (edifact + kUnit < std::min({ascii, c40, text, x12, base256})) {
                return kDataMatrixEdifact;
            }
            if (text + kUnit < std::min({ascii, c40, x12, edifact, base256})) {
                return kDataMatrixText;
            }
            if (x12 + kUnit < std::min({ascii, c40, text, edifact, base256})) {
                return kDataMatrixX12;
            }
            // X12 is left out of this comparison because it ties with C40 on capitals, digits and
            // spaces. From ASCII, 13 capitals cost 116 in both, against 129 in EDIFACT and 156 in
            // ASCII, so the C40 branch is reached; a terminator ahead then tips the tie to X12.
            if (c40 + kUnit < std::min({ascii, edifact, text, base256})) {
                if (c40 < x12) {
                    return kDataMatrixC40;
                }
                return X12Terminator(from) ? kDataMatrixX12 : kDataMatrixC40;
            }
        }
        // The data ended before a clear winner, so part codewords now count as whole ones.
        ascii = RoundUp(ascii);
        c40 = RoundUp(c40);
        text = RoundUp(text);
        x12 = RoundUp(x12);
        edifact = RoundUp(edifact);
        base256 = RoundUp(base256);
        // Ties go to ASCII: "ABC" costs 36 in both ASCII and C40 and stays in ASCII, while
        // "ABCDEF" costs 72 against 60 and goes to C40.
        if (ascii <= std::min({c40, text, x12, edifact, base256})) {
            return kDataMatrixAscii;
        }
        if (base256 < std::min({ascii, c40, text, x12, edifact})) {
            return kDataMatrixBase256;
        }
        if (edifact < std::min({ascii, c40, text, x12, base256})) {
            // EDIFACT writes four bytes at a time and X12 three, so with fewer left the answer is
            // ASCII.
            return looked >= 4 ? kDataMatrixEdifact : kDataMatrixAscii;
        }
        if (text < std::min({ascii, c40, x12, edifact, base256})) {
            return kDataMatrixText;
        }
        if (x12 < std::min({ascii, c40, text, edifact, base256})) {
            return looked >= 3 ? kDataMatrixX12 : kDataMatrixAscii;
        }
        return kDataMatrixC40;
    }

    // The length is tested first, so the look at the next two bytes stays inside the text.
    bool X12Triple(int32_t from) const {
        return from + 2 < length_ && X12Value(text_[from]) >= 0 && X12Value(text_[from + 1]) >= 0 &&
               X12Value(text_[from + 2]) >= 0;
    }

    bool EdifactQuad(int32_t from) const {
        return from + 3 < length_ && EdifactValue(text_[from]) >= 0 && EdifactValue(text_[from + 1]) >= 0 &&
               EdifactValue(text_[from + 2]) >= 0 && EdifactValue(text_[from + 3]) >= 0;
    }

    // Filters the estimate of LookAhead through what the encoder can really do at this position.
    // Handlers ask here, not LookAhead directly.
    int32_t Choose(int32_t from) const {
        const int32_t mode = LookAhead(from, mode_);
        // A mode whose run had to be taken back over its tail is not entered again there: the tail cannot close
        // it.
        if ((mode == kDataMatrixC40 && from < c40BarredUntil_) ||
            (mode == kDataMatrixText && from < textBarredUntil_)) {
            return kDataMatrixAscii;
        }
        // X12 and EDIFACT cannot start on bytes they cannot hold; latching from ASCII would unlatch at once and
        // the same choice would come back forever.
        if (mode_ == kDataMatrixAscii &&
            ((mode == kDataMatrixX12 && !X12Triple(from)) || (mode == kDataMatrixEdifact && !EdifactQuad(from)))) {
            return kDataMatrixAscii;
        }
        // Backstop: after several switches without a byte written, stay where a byte can be written.
        if (stalled_ >= kMaxStalledSwitches) {
            // X12 and EDIFACT depend on a full group of suitable bytes; the other modes can write
            // any byte, so staying in them makes progress.
            return mode_ == kDataMatrixX12 || mode_ == kDataMatrixEdifact ? kDataMatrixAscii : mode_;
        }
        return mode;
    }

    void Ascii() {
        // Digit pairs are taken before any mode is considered, since two bytes in one codeword is
        // hard to beat. "42" becomes 130 + 42 = 172.
        if (p_ + 1 < length_ && IsDigit(text_[p_]) && IsDigit(text_[p_ + 1])) {
            Append(130 + 10 * (text_[p_] - '0') + (text_[p_ + 1] - '0'), kDataMatrixAscii);
            p_ += 2;
            return;
        }
        const int32_t next = Choose(p_);
        if (next != kDataMatrixAscii) {
            Switch(next);
            return;
        }
        const uint8_t b = text_[p_++];
        // The upper shift adds 128 to the next character, and ASCII codewords are the character
        // plus 1: 233 is written as 235, 106.
        if (b >= 128) {
            Append(kUpperShift, kDataMatrixAscii);
            Append(b - 127, kDataMatrixAscii);
        } else {
            Append(b + 1, kDataMatrixAscii);
        }
    }

    // Packs three values of 0 to 39 into two codewords. "ABC" in C40 is 14, 15, 16, so w is 23017
    // and the codewords are 89 and 233. The largest w is 64000, so the first codeword stays at 250
    // or below and cannot be mistaken for the unlatch 254.
    void AppendTriple(int32_t first, int32_t second, int32_t third, int32_t mode) {
        const int32_t w = 1600 * first + 40 * second + third + 1;
        Append(w / 256, mode);
        Append(w % 256, mode);
    }

    void C40Text() {
        // The mode may change only between triples; with values pending, an unlatch would cut a
        // byte in half.
        if (pending_ == 0) {
            const int32_t next = Choose(p_);
            if (next != mode_) {
                Switch(next);
                return;
            }
        }
        // Recorded before the values are added, so the index is that of the byte's first value.
        runBytes_.push_back({p_, static_cast<int32_t>(runValues_.size())});
        int32_t values[4];
        const int n = AppendC40TextValues(text_[p_], mode_ == kDataMatrixText, values);
        runValues_.insert(runValues_.end(), values, values + n);
        pending_ += n;
        ++p_;
        // Up to two values may wait and a byte adds up to four, so two triples can come due at
        // once.
        while (pending_ >= 3) {
            const size_t first = runValues_.size() - static_cast<size_t>(pending_);
            AppendTriple(runValues_[first], runValues_[first + 1], runValues_[first + 2], mode_);
            pending_ -= 3;
        }
        if (p_ < length_) {
            return;
        }
        // Two leftover values are filled up with a 0, which as a trailing shift 1 adds no
        // character. With none left over, Run writes the closing unlatch.
        if (pending_ == 2) {
            const size_t first = runValues_.size() - 2;
            AppendTriple(runValues_[first], runValues_[first + 1], 0, mode_);
            Switch(kDataMatrixAscii);
        } else if (pending_ == 1) {
            CloseSplitRun();
        }
    }

    // One value left over at the end. When it is a whole byte, that byte goes to ASCII. When it is the tail of a
    // byte whose first values already sit in the last pair, stepping back one byte would leave a dangling shift:
    // go back over whole bytes to where the values still pending close cleanly.
    void CloseSplitRun() {
        const int32_t total = static_cast<int32_t>(runValues_.size());
        int32_t keep = static_cast<int32_t>(runBytes_.size()) - 1;
        // The last byte is this single value, and all values before it are already written in full
        // triples. Stepping back one byte is enough; ASCII takes it after the unlatch.
        if (total - runBytes_[keep].second == 1) {
            p_ = runBytes_[keep].first;
            Switch(kDataMatrixAscii);
            return;
        }
        // A boundary with remainder 1 cannot be closed, 0 closes as it is and 2 takes a filler.
        // For "ABa" in C40 the values are 14, 15, 2, 1; the last byte starts at index 2, so A and
        // B stay and 'a' goes to ASCII. Index 0 ends the search at the latest.
        while (keep > 0 && runBytes_[keep].second % 3 == 1) {
            --keep;
        }
        const int32_t boundary = runBytes_[keep].second;
        p_ = runBytes_[keep].first;
        (mode_ == kDataMatrixText ? textBarredUntil_ : c40BarredUntil_) = length_;
        // Drops the run's codewords and modes, keeping the latch, because triples already written
        // may hold values of bytes being given back.
        out_.codewords.resize(static_cast<size_t>(runStart_));
        out_.modes.resize(static_cast<size_t>(runStart_));
        if (boundary == 0) {
            // Nothing of the run is left: the latch goes too.
            out_.codewords.pop_back();
            out_.modes.pop_back();
            mode_ = kDataMatrixAscii;
            return;
        }
        int32_t v = 0;
        for (; v + 3 <= boundary; v += 3) {
            AppendTriple(runValues_[v], runValues_[v + 1], runValues_[v + 2], mode_);
        }
        // The remainder can only be 2 here, as the search above ruled out 1.
        if (v < boundary) {
            AppendTriple(runValues_[v], runValues_[v + 1], 0, mode_);
        }
        Switch(kDataMatrixAscii);
    }

    void X12() {
        const int32_t next = Choose(p_);
        // The choice is renewed before each triple, so leaving X12 falls between triples and the
        // unlatch can follow directly.
        if (next == kDataMatrixX12 && X12Triple(p_)) {
            AppendTriple(X12Value(text_[p_]), X12Value(text_[p_ + 1]), X12Value(text_[p_ + 2]), kDataMatrixX12);
            p_ += 3;
            return;
        }
        // X12 may still look cheapest when the next three bytes do not all fit or are not there;
        // ASCII then takes over.
        Switch(next == kDataMatrixX12 ? kDataMatrixAscii : next);
    }

    void Edifact() {
        const int32_t next = Choose(p_);
        if (next != kDataMatrixEdifact) {
            Switch(next);
            return;
        }
        if (!EdifactQuad(p_)) {
            Switch(kDataMatrixAscii);
            return;
        }
        // Packs four six-bit values into 24 bits, then three codewords: "ABCD" is 1, 2, 3, 4 and
        // gives 4, 32, 196.
        const int32_t bits = EdifactValue(text_[p_]) << 18 | EdifactValue(text_[p_ + 1]) << 12 |
                             EdifactValue(text_[p_ + 2]) << 6 | EdifactValue(text_[p_ + 3]);
        Append(bits >> 16, kDataMatrixEdifact);
        Append(bits >> 8 & 0xFF, kDataMatrixEdifact);
        Append(bits & 0xFF, kDataMatrixEdifact);
        p_ += 4;
    }

    void Base256() {
        // The run takes at least one byte: a length codeword of 0 would mean "to the end of the symbol".
        int32_t count = 0;
        int32_t next = kDataMatrixBase256;
        do {
            Append(text_[p_++], kDataMatrixBase256);
            ++count;
            // At the end of the text the look-ahead answers ASCII, but the backstop can still
            // return the current mode; the test of p_ in the loop condition stops the run in that
            // case.
            next = Choose(p_);
        } while (next == kDataMatrixBase256 && p_ < length_);
        if (count <= 249) {
            out_.codewords[static_cast<size_t>(base256LengthIndex_)] = count;
        } else {
            // From 250 bytes on the length takes two codewords: 550 gives 249 + 2 = 251 and then
            // 50. The second one is inserted behind the first, in both lists, shifting the run's
            // bytes by one.
            out_.codewords[static_cast<size_t>(base256LengthIndex_)] = 249 + count / 250;
            const auto at = static_cast<std::ptrdiff_t>(base256LengthIndex_) + 1;
            out_.codewords.insert(out_.codewords.begin() + at, count % 250);
            out_.modes.insert(out_.modes.begin() + at, kDataMatrixBase256);
        }
        Switch(next);
    }

    // Borrowed, not copied: the caller's bytes must stay valid until Run has returned.
    const uint8_t* text_;
    int32_t length_;
    int32_t p_ = 0;
    int32_t mode_ = kDataMatrixAscii;
    int32_t base256LengthIndex_ = 0;
    // The current C40 or Text run: where its codewords start, all its values, and per byte its text position
    // and the index of its first value.
    int32_t runStart_ = 0;
    std::vector<int32_t> runValues_;
    std::vector<std::pair<int32_t, int32_t>> runBytes_;
    // How many values at the end of runValues_ are not yet in a codeword; 0 to 2 between calls
    // while a run goes on.
    int32_t pending_ = 0;
    // Text positions below these limits may not enter the mode again. They start at 0, barring
    // nothing, and CloseSplitRun raises the one concerned to the text length.
    int32_t c40BarredUntil_ = 0;
    int32_t textBarredUntil_ = 0;
    // Handler calls in a row that wrote no byte.
    int32_t stalled_ = 0;
    DataMatrixEncodation out_;
};

} // namespace

DataMatrixEncodation EncodeDataMatrixText(const uint8_t* text, int32_t length) {
    DataMatrixEncodation result;
    // Null or empty input gives no codewords at all, not an error; BuildDataMatrixCodewords would
    // then fill the whole capacity with pads.
    if (text == nullptr || length <= 0) {
        return result;
    }
    return Encoder(text, length).Run();
}

} // namespace Solvaren

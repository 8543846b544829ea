#include "readers/datamatrix/DataMatrixDataDecoder.h"

#include <vector>

namespace {

enum class Segment { kAscii, kSuccess, kFail };

// Results of a C40 or Text value besides a byte.
constexpr int kFnc1 = -1;
constexpr int kUpperShift = -2;
constexpr int kInvalid = -3;

constexpr uint8_t kGroupSeparator = 29;

// Pairs of a C40, Text or X12 segment: ISO/IEC 16022's limit on the triples of one symbol.
constexpr std::size_t kMaxTriples = 1099;

struct DecodeState {
    const uint8_t* w;
    int n;
    std::vector<uint8_t>& out;
    bool structuredAppend = false;
    bool startsWithFnc1 = false;
};

int BasicValue(int v, bool text) {
    if (v == 3) {
        return ' ';
    }
    if (v >= 4 && v <= 13) {
        return '0' + v - 4;
    }
    return (text ? 'a' : 'A') + v - 14;
}

int ShiftValue(int set, int v, bool text) {
    switch (set) {
    case 1:
        return v <= 31 ? v : kInvalid;
    case 2:
        if (v <= 14) {
            return 33 + v;
        }
        if (v >= 15 && v <= 21) {
            return 58 + v - 15;
        }
        if (v >= 22 && v <= 26) {
            return 91 + v - 22;
        }
        return v == 27 ? kFnc1 : v == 30 ? kUpperShift : kInvalid;
    default:
        if (v == 0) {
            return 96;
        }
        if (v <= 26) {
            return (text ? 'A' : 'a') + v - 1;
        }
        return v <= 31 ? 123 + v - 27 : kInvalid;
    }
}

// The value at k through the basic set, or through its shift set with the value after it; k moves past what
// was used. kInvalid with k at the end when a shift is the last value (it is dropped).
int TranslateC40(const std::vector<int>& values, std::size_t& k, bool text, bool& dropped) {
    const int v = values[k++];
    if (v > 2) {
        return BasicValue(v, text);
    }
    if (k >= values.size()) {
        dropped = true;
        return kInvalid;
    }
    return ShiftValue(v + 1, values[k++], text);
}

// Pairs of values from j on until 254, the end or a single codeword left; false when a pair lies outside 0..63999
// or the segment holds too many. j ends where ASCII resumes (or at n).
bool ReadTriples(const DecodeState& s, int& j, std::vector<int>& values) {
    while (j + 1 < s.n) {
        if (s.w[j] == 254) {
            ++j;
            return true;
        }
        // The pair 0 0 gives -1, which no table has a place for.
        const int value = s.w[j] * 256 + s.w[j + 1] - 1;
        if (value < 0 || value > 63999 || values.size() / 3 >= kMaxTriples) {
            return false;
        }
        values.push_back(value / 1600);
        values.push_back((value % 1600) / 40);
        values.push_back(value % 40);
        j += 2;
    }
    return true;
}

// The values of the C40, Text or X12 segment latched at i: the end of the data ends decoding, a first 254
// unlatches at once; j is where ASCII resumes.
Segment SegmentValues(const DecodeState& s, int i, int& j, std::vector<int>& values) {
    j = i + 1;
    if (j >= s.n) {
        return Segment::kSuccess;
    }
    if (s.w[j] == 254) {
        ++j;
        return Segment::kAscii;
    }
    return ReadTriples(s, j, values) ? Segment::kAscii : Segment::kFail;
}

Segment C40Text(DecodeState& s, int& i, bool text) {
    int j = 0;
    std::vector<int> values;
    const Segment segment = SegmentValues(s, i, j, values);
    if (segment != Segment::kAscii) {
        return segment;
    }
    for (std::size_t k = 0; k < values.size();) {
        bool dropped = false;
        int byte = TranslateC40(values, k, text, dropped);
        if (dropped) {
            break;
        }
        if (byte == kUpperShift) {
            if (k >= values.size()) {
                break;
            }
            byte = TranslateC40(values, k, text, dropped);
            if (dropped) {
                break;
            }
            if (byte < 0) {
                return Segment::kFail;
            }
            byte = (byte + 128) & 0xFF;
        }
        if (byte < 0) {
            return Segment::kFail;
        }
        s.out.push_back(static_cast<uint8_t>(byte));
    }
    i = j;
    return Segment::kAscii;
}

Segment X12(DecodeState& s, int& i) {
    int j = 0;
    std::vector<int> values;
    const Segment segment = SegmentValues(s, i, j, values);
    if (segment != Segment::kAscii) {
        return segment;
    }
    static constexpr uint8_t kFirst[4] = {13, 42, 62, 32};
    for (const int v : values) {
        s.out.push_back(v < 4 ? kFirst[v] : static_cast<uint8_t>(BasicValue(v, false)));
    }
    i = j;
    return Segment::kAscii;
}

Segment Edifact(DecodeState& s, int& i) {
    int j = i + 1;
    while (s.n - j >= 3) {
        const uint32_t bits = uint32_t{s.w[j]} << 16 | uint32_t{s.w[j + 1]} << 8 | s.w[j + 2];
        for (int k = 0; k < 4; ++k) {
            const int v = static_cast<int>(bits >> (18 - 6 * k)) & 0x3F;
            if (v == 31) {
                // Unlatched: the bits after the unlatch up to the codeword boundary are padding, so ASCII resumes
                // after the codeword that holds the unlatch's last bit (bit 6 k + 5 of the triple).
                i = j + (6 * k + 5) / 8 + 1;
                return Segment::kAscii;
            }
            s.out.push_back(static_cast<uint8_t>(v <= 30 ? 64 + v : v));
        }
        j += 3;
    }
    i = j;
    return Segment::kAscii;
}

// The 255-state randomising undone for the codeword at the 1-based position.
int Derandomise255(int w, int position) {
    const int d = w - (149 * position) % 255 - 1;
    return d < 0 ? d + 256 : d;
}

Segment Base256(DecodeState& s, int& i) {
    int j = i + 1;
    if (j >= s.n) {
        return Segment::kFail;
    }
    const int d1 = Derandomise255(s.w[j], j + 1);
    ++j;
    int length = d1;
    if (d1 == 0) {
        length = s.n - j;
    } else if (d1 >= 250) {
        if (j >= s.n) {
            return Segment::kFail;
        }
        length = (d1 - 249) * 250 + Derandomise255(s.w[j], j + 1);
        ++j;
    }
    if (length > s.n - j) {
        return Segment::kFail;
    }
    for (int k = 0; k < length; ++k, ++j) {
        s.out.push_back(static_cast<uint8_t>(Derandomise255(s.w[j], j + 1)));
    }
    i = j;
    return Segment::kAscii;
}

// One ASCII codeword at i (and what it latches to); i moves past what was consumed.
Segment Ascii(DecodeState& s, int& i, bool& macro) {
    const int w = s.w[i];
    const int position = i + 1;
    if (w >= 1 && w <= 128) {
        s.out.push_back(static_cast<uint8_t>(w - 1));
        ++i;
        return Segment::kAscii;
    }
    if (w >= 130 && w <= 229) {
        s.out.push_back(static_cast<uint8_t>('0' + (w - 130) / 10));
        s.out.push_back(static_cast<uint8_t>('0' + (w - 130) % 10));
        ++i;
        return Segment::kAscii;
    }
    switch (w) {
    case 129:
        return Segment::kSuccess;
    case 230:
        return C40Text(s, i, false);
    case 239:
        return C40Text(s, i, true);
    case 238:
        return X12(s, i);
    case 240:
        return Edifact(s, i);
    case 231:
        return Base256(s, i);
    case 232: {
        const int meaning = DataMatrixFnc1Meaning(position, s.structuredAppend, s.startsWithFnc1);
        if (meaning == 0) {
            s.startsWithFnc1 = true;
        } else if (meaning == 2) {
            s.out.push_back(kGroupSeparator);
        }
        ++i;
        return Segment::kAscii;
    }
    case 235:
        if (i + 1 >= s.n) {
            return Segment::kSuccess;
        }
        s.out.push_back(static_cast<uint8_t>(s.w[i + 1] + 127));
        i += 2;
        return Segment::kAscii;
    case 236:
    case 237:
        if (position != 1) {
            return Segment::kFail;
        }
        // The ISO/IEC 15434 header of format 05 or 06.
        for (const uint8_t byte : {91, 41, 62, 30, 48}) {
            s.out.push_back(byte);
        }
        s.out.push_back(w == 236 ? 53 : 54);
        s.out.push_back(kGroupSeparator);
        macro = true;
        ++i;
        return Segment::kAscii;
    case 254:
        // Only as the end of the data, or before the first pad.
        return i + 1 >= s.n || s.w[i + 1] == 129 ? Segment::kSuccess : Segment::kFail;
    default:
        // 0, 233 after the first codeword, reader programming (234), ECI (241) and 242 to 255.
        return Segment::kFail;
    }
}

} // namespace

int DataMatrixFnc1Meaning(int position, bool structuredAppend, bool startsWithFnc1) {
    if (position == 1 || (structuredAppend && position == 5)) {
        return 0;
    }
    if (position == 2 || (structuredAppend && position == 6)) {
        return startsWithFnc1 ? 2 : 1;
    }
    return 2;
}

bool DecodeDataMatrixData(const uint8_t* codewords, int n, DataMatrixSampleResult* sample) {
    std::vector<uint8_t>& out = sample->value;
    out.clear();
    if (n <= 0) {
        return false;
    }
    out.reserve(2 * static_cast<std::size_t>(n) + 10);
    DecodeState state{codewords, n, out};
    int i = 0;
    if (codewords[0] == 233) {
        // Structured append: position, count and file identification, which nothing reads.
        if (n < 5) {
            return false;
        }
        state.structuredAppend = true;
        i = 4;
    }
    bool macro = false;
    Segment segment = Segment::kAscii;
    while (segment == Segment::kAscii && i < n) {
        segment = Ascii(state, i, macro);
    }
    if (segment == Segment::kFail) {
        return false;
    }
    if (macro) {
        out.push_back(30);
        out.push_back(4);
    }
    return true;
}

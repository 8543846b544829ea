#include "core/EccConfidence.h"
#include "core/ReedSolomon.h"
#include "readers/qr/QRLayoutTables.h"
#include "readers/qr/QRMatrix.h"
#include "readers/qr/QRModeTables.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace Solvaren {

namespace {

// Fields of a level record after the level bits.
enum RecordField : std::size_t {
    kCheckPerBlock = 3,
    kDataPerBlock = 4,
    kGroup1Blocks = 5,
    kGroup2Blocks = 6,
};

constexpr std::size_t kMaxDataCodewords = 3010;
constexpr std::size_t kMaxCheckCodewords = 2430;

// Every mask condition repeats every 12 rows and every 6 columns: a cell's phase, (row mod 12) x 6 + column mod 6,
// tells whether a mask inverts it.
constexpr std::size_t kMaskPhases = 72;
uint8_t MaskPhase(std::size_t row, std::size_t column) {
    return static_cast<uint8_t>(row % 12 * 6 + column % 6);
}

int CheckCodewordCount(const int* record) {
    return (record[kGroup1Blocks] + record[kGroup2Blocks]) * record[kCheckPerBlock];
}

// Calls visit(index, kind) for each codeword of the level's record in the order of transmission: interleaved
// data, the longer blocks' extra codewords, interleaved checks.
template <class Visit> void ForEachCodeword(const int* record, const Visit& visit) {
    const int d1 = record[kDataPerBlock];
    const int g1 = record[kGroup1Blocks];
    const int g2 = record[kGroup2Blocks];
    const int e = record[kCheckPerBlock];
    for (int i = 0; i < d1; ++i) {
        for (int b = 0; b < g1; ++b) {
            visit(b * d1 + i, kQRData);
        }
        for (int b = 0; b < g2; ++b) {
            visit(g1 * d1 + b * (d1 + 1) + i, kQRData);
        }
    }
    for (int b = 0; b < g2; ++b) {
        visit((g1 + 1) * d1 + b * (d1 + 1), kQRData);
    }
    for (int i = 0; i < e; ++i) {
        for (int b = 0; b < g1 + g2; ++b) {
            visit(b * e + i, kQRCheck);
        }
    }
}

// The block's value at alpha^0: its coefficients summed.
uint8_t XorOfBytes(const uint8_t* bytes, int count) {
    uint8_t sum = 0;
    for (int k = 0; k < count; ++k) {
        sum ^= bytes[k];
    }
    return sum;
}

} // namespace

const int* QRMatrix::LevelRecord() const {
    if (version < 1 || version > 40 || eccLevel < 0 || eccLevel > 3) {
        return nullptr;
    }
    // The records follow the version, size, total codewords and remainder bits, in the level bits' order.
    return &QRVersionRecords[static_cast<std::size_t>(version - 1)][4 + 8 * static_cast<std::size_t>(eccLevel)];
}

bool QRMatrix::PlaceCodeword(int storageIndex, int* row, int* column, int* state, int kind) {
    int bit = 7;
    while (*column >= 0) {
        if (*row < 0 || *row >= rows || *column >= columns) {
            return false;
        }
        QRModule& cell = modules[static_cast<std::size_t>(*row)][static_cast<std::size_t>(*column)];
        const bool placed = cell.kind == kQRFree;
        if (placed) {
            cell.SetCodewordBit(storageIndex, static_cast<uint8_t>(bit), kind);
        }
        // Two-column strips from the right, right cell before left, up and down in turn.
        switch (*state) {
        case 0:
            --*column;
            *state = 1;
            break;
        case 1:
            if (*row > 0) {
                --*row;
                ++*column;
                *state = 0;
            } else {
                *row = 0;
                --*column;
                *state = 2;
            }
            break;
        case 2:
            --*column;
            *state = 3;
            break;
        default:
            if (*row < rows - 1) {
                ++*row;
                ++*column;
                *state = 2;
            } else {
                *row = rows - 1;
                --*column;
                *state = 0;
            }
            break;
        }
        // The vertical timing pattern takes column 6 out of the strips.
        if (*column == 6) {
            *column = 5;
        }
        if (placed && bit-- == 0) {
            return true;
        }
    }
    return false;
}

bool QRMatrix::AssignCodewords() {
    const int* record = LevelRecord();
    if (rows <= 0 || columns <= 0 || record == nullptr) {
        return false;
    }
    int row = rows - 1;
    int column = columns - 1;
    int state = 0;
    ForEachCodeword(record, [&](int index, int kind) { PlaceCodeword(index, &row, &column, &state, kind); });
    return true;
}

const QRMatrix::KeptPlacement* QRMatrix::KeptPlacementOf(int ofVersion) const {
    for (const KeptPlacement& kept : m_placements) {
        if (kept.version == ofVersion) {
            return &kept;
        }
    }
    return nullptr;
}

const QRMatrix::KeptPlacement* QRMatrix::KeepPlacement() {
    // AssignCodewords places each codeword's 8 bits in the next free cells of its walk, codewords in the order of
    // transmission: the walk's first free cells, as many as there are codeword bits (fewer when the walk runs out).
    // Its walk takes two-column strips from the right, column 6 left out, up and down in turn.
    const auto size = static_cast<std::size_t>(rows);
    const auto bits = 8 * static_cast<std::size_t>(QRVersionRecords[static_cast<std::size_t>(version - 1)][2]);
    static_assert(kMaximumSize * kMaximumSize <= 0x10000);
    KeptPlacement kept{version, std::vector<uint16_t>(bits), std::vector<uint8_t>(bits)};
    std::size_t n = 0;
    bool upward = true;
    for (int right = rows - 1; right >= 1 && n < bits; right -= 2) {
        if (right == 6) {
            right = 5;
        }
        const auto strip = static_cast<std::size_t>(right);
        for (std::size_t k = 0; k < size && n < bits; ++k) {
            const std::size_t row = upward ? size - 1 - k : k;
            const QRModule* line = modules[row];
            // The phases of the strip's two cells in this row, MaskPhase's sums.
            const uint8_t rightPhase = MaskPhase(row, strip);
            const uint8_t leftPhase = MaskPhase(row, strip - 1);
            const auto take = [&](std::size_t column, uint8_t phase) {
                if (n < bits && line[column].kind == kQRFree) {
                    kept.cells[n] = static_cast<uint16_t>(row * size + column);
                    kept.phases[n] = phase;
                    ++n;
                }
            };
            take(strip, rightPhase);
            take(strip - 1, leftPhase);
        }
        upward = !upward;
    }
    kept.cells.resize(n);
    kept.phases.resize(n);
    const std::size_t bytes = n * (sizeof(uint16_t) + sizeof(uint8_t));
    if (m_placementBytes + bytes > kKeptPlacementBytes) {
        m_placements.clear();
        m_placementBytes = 0;
    }
    m_placementBytes += bytes;
    m_placements.push_back(std::move(kept));
    return &m_placements.back();
}

bool QRMatrix::ReadLaidOutCodewords() {
    const int* record = LevelRecord();
    if (record == nullptr || rows != columns || modules.Size() != static_cast<std::size_t>(rows)) {
        AssignCodewords();
        return ReadCodewords();
    }
    const KeptPlacement* kept = KeptPlacementOf(version);
    if (kept == nullptr) {
        kept = KeepPlacement();
    }
    const int checkCount = CheckCodewordCount(record);
    const int dataCount = QRVersionRecords[static_cast<std::size_t>(version - 1)][2] - checkCount;
    if (!codewords.SetSizeInBytes(dataCount)) {
        return false;
    }
    std::array<uint8_t, kMaskPhases> inverted{};
    for (std::size_t p = 0; p < kMaskPhases; ++p) {
        inverted[p] = IsMasked(static_cast<int>(p / 6), static_cast<int>(p % 6)) ? 1 : 0;
    }
    // The codewords in the walk's order, each its eight bits along the walk, unmasked; the bits past a walk that
    // ran out are 0.
    const QRModule* cells = modules[0];
    const uint16_t* walk = kept->cells.data();
    const uint8_t* phases = kept->phases.data();
    const std::size_t placed = kept->cells.size();
    m_walkBytes.assign(static_cast<std::size_t>(QRVersionRecords[static_cast<std::size_t>(version - 1)][2]), 0);
    uint8_t* bytes = m_walkBytes.data();
    // Bit `at` of the walk moved to place `to` of its byte (7 the first).
    const auto bit = [&](std::size_t at, unsigned to) {
        return ((cells[walk[at]].value != 0 ? 1u : 0u) ^ inverted[phases[at]]) << to;
    };
    std::size_t at = 0;
    for (; at + 8 <= placed; at += 8) {
        bytes[at >> 3] = static_cast<uint8_t>(bit(at, 7) | bit(at + 1, 6) | bit(at + 2, 5) | bit(at + 3, 4) |
                                              bit(at + 4, 3) | bit(at + 5, 2) | bit(at + 6, 1) | bit(at + 7, 0));
    }
    unsigned last = 0;
    for (std::size_t k = at; k < placed; ++k) {
        last |= bit(k, static_cast<unsigned>(7 - (k - at)));
    }
    if (at < placed) {
        bytes[at >> 3] = static_cast<uint8_t>(last);
    }
    std::array<uint8_t, kMaxDataCodewords> data{};
    ForEachCodeword(record, [&](int index, int kind) {
        (kind == kQRData ? data[static_cast<std::size_t>(index)] : checkCodewords[static_cast<std::size_t>(index)]) =
            *bytes++;
    });
    for (int k = 0; k < dataCount; ++k) {
        codewords.WriteByteAt(k, data[static_cast<std::size_t>(k)]);
    }
    codewords.SetLengthToCapacity();
    codewords.SetPosition(0);
    return true;
}

bool QRMatrix::IsMasked(int i, int j) const {
    return QRMaskCondition(mask, i, j);
}

bool QRMatrix::ReadCodewords() {
    const int* record = LevelRecord();
    if (record == nullptr) {
        return false;
    }
    const int checkCount = CheckCodewordCount(record);
    const int dataCount = QRVersionRecords[static_cast<std::size_t>(version - 1)][2] - checkCount;
    if (!codewords.SetSizeInBytes(dataCount)) {
        return false;
    }
    // Gathered here byte by byte; an index at or past the data count has no byte in the stream.
    std::array<uint8_t, kMaxDataCodewords> data{};
    std::fill_n(checkCodewords.begin(), checkCount, uint8_t{0});
    for (int i = 0; i < rows; ++i) {
        // Every mask condition repeats every 6 columns.
        std::array<bool, 6> maskedAt{};
        for (int j = 0; j < 6; ++j) {
            maskedAt[static_cast<std::size_t>(j)] = IsMasked(i, j);
        }
        const QRModule* line = modules[static_cast<std::size_t>(i)];
        for (int j = 0, phase = 0; j < columns; ++j, phase = phase == 5 ? 0 : phase + 1) {
            const QRModule& cell = line[static_cast<std::size_t>(j)];
            if (cell.index < 0 || cell.bit > 7) {
                continue;
            }
            // A light (unset) bit ORs nothing: no branch on the sampled value, which no predictor guesses.
            const unsigned set = (cell.value != 0) != maskedAt[static_cast<std::size_t>(phase)] ? 1u : 0u;
            const auto index = static_cast<std::size_t>(cell.index);
            if (cell.kind == kQRData && index < kMaxDataCodewords) {
                data[index] = static_cast<uint8_t>(data[index] | (set << cell.bit));
            } else if (cell.kind == kQRCheck && index < kMaxCheckCodewords) {
                checkCodewords[index] = static_cast<uint8_t>(checkCodewords[index] | (set << cell.bit));
            }
        }
    }
    // Sizing to the previous length keeps the old contents: every byte is written.
    for (int k = 0; k < dataCount; ++k) {
        codewords.WriteByteAt(k, data[static_cast<std::size_t>(k)]);
    }
    codewords.SetLengthToCapacity();
    codewords.SetPosition(0);
    return true;
}

void QRMatrix::RecordCorrectionInput() {
    QRCorrectionInput& input = correctionInputs.emplace_back();
    input.strategy = m_attemptStrategy;
    input.repeat = m_attemptRepeat;
    input.version = version;
    input.eccLevel = eccLevel;
    input.mask = mask;
    input.color = color;
    input.skew = skew;
    input.corners = corners;
    input.codewords = codewords;
    // The correction reads no check codeword past the level's count.
    const int* record = LevelRecord();
    const int checkCount = record == nullptr ? 0 : CheckCodewordCount(record);
    input.checkCodewords.assign(checkCodewords.begin(), checkCodewords.begin() + checkCount);
}

void QRMatrix::RestoreCorrectionInput(const QRCorrectionInput& input) {
    version = input.version;
    if (version >= 1 && version <= 40) {
        rows = columns = QRVersionRecords[static_cast<std::size_t>(version - 1)][1];
    }
    eccLevel = input.eccLevel;
    mask = input.mask;
    color = input.color;
    skew = input.skew;
    corners = input.corners;
    codewords = input.codewords;
    std::copy_n(input.checkCodewords.begin(), std::min(input.checkCodewords.size(), checkCodewords.size()),
                checkCodewords.begin());
}

int QRMatrix::CorrectErrors() {
    if (version < 1 || version > 40) {
        return -1;
    }
    const int* record = LevelRecord();
    if (record == nullptr) {
        return 30;
    }
    const int d1 = record[kDataPerBlock];
    const int g1 = record[kGroup1Blocks];
    const int blocks = g1 + record[kGroup2Blocks];
    const int e = record[kCheckPerBlock];
    ReedSolomon8Bit codec = m_fieldTables;
    int corrected = 0;
    int cursor = 0;
    std::array<uint8_t, 255> block{};
    for (int b = 0; b < blocks; ++b) {
        const int n = b < g1 ? d1 : d1 + 1;
        for (int k = 0; k < n; ++k) {
            if (!codewords.ReadByteAt(cursor + k, &block[static_cast<std::size_t>(k)])) {
                return 30;
            }
        }
        for (int k = 0; k < e; ++k) {
            block[static_cast<std::size_t>(n + k)] = checkCodewords[static_cast<std::size_t>(b * e + k)];
        }
        const int length = n + e;
        // The codec's syndromes start at alpha^1, the generator's roots at alpha^0: the first run leaves one check
        // codeword unused. The second scales the coefficient of x^i by alpha^-i, which turns the codec's syndrome
        // at alpha^j into the block's at alpha^(j - 1), and back after the correction.
        const auto scale = [&](bool down) {
            for (int p = 0; p < length; ++p) {
                const int power = length - 1 - p;
                block[static_cast<std::size_t>(p)] = static_cast<uint8_t>(
                    codec.Multiply(block[static_cast<std::size_t>(p)], codec.Exp(down ? 255 - power : power)));
            }
        };
        if (allCheckCodewords) {
            scale(true);
        }
        const int status = codec.Correct(block.data(), length, allCheckCodewords ? e : e - 1);
        if (allCheckCodewords) {
            scale(false);
        }
        // A correction is a codeword only when every check codeword agrees: all e syndromes, alpha^0 included. The
        // codec answers 0 only for a block whose syndromes it evaluated all vanish, alpha^1 .. alpha^(e-1) here
        // (alpha^0 .. alpha^(e-1) of the scaled block for all check codewords): alpha^0 alone is left, where a block
        // evaluates to the XOR of its bytes.
        if (status != 0 || (!allCheckCodewords && XorOfBytes(block.data(), length) != 0)) {
            correctionFailed = true;
            return 30;
        }
        for (int k = 0; k < n; ++k) {
            codewords.WriteByteAt(cursor + k, block[static_cast<std::size_t>(k)]);
        }
        for (int k = 0; k < e; ++k) {
            checkCodewords[static_cast<std::size_t>(b * e + k)] = block[static_cast<std::size_t>(n + k)];
        }
        corrected += codec.GetCorrected();
        cursor += n;
    }
    codewords.SetPosition(0);
    return EccConfidence(corrected, 0, blocks * e).GetScore();
}

} // namespace Solvaren

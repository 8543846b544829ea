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

bool QRMatrix::AssignLaidOutCodewords() {
    const int* record = LevelRecord();
    const auto size = static_cast<std::size_t>(rows);
    if (record == nullptr || rows != columns || modules.Size() != size) {
        return AssignCodewords();
    }
    QRModule* cells = modules[0];
    for (const KeptPlacement& kept : m_placements) {
        if (kept.version == version) {
            std::size_t at = 0;
            ForEachCodeword(record, [&](int index, int kind) {
                for (int bit = 7; bit >= 0 && at < kept.cells.size(); --bit) {
                    cells[kept.cells[at++]].SetCodewordBit(index, static_cast<uint8_t>(bit), kind);
                }
            });
            return true;
        }
    }
    if (!AssignCodewords()) {
        return false;
    }
    // Each placed bit's place in the walk: its codeword's in the order of transmission, then its bit. The laid-out
    // grid holds no codeword cell before the walk, so every one now is a placed bit.
    static_assert(kMaximumSize * kMaximumSize <= 0x10000);
    // Data codewords first, then checks.
    std::array<int, kMaxDataCodewords + kMaxCheckCodewords> places{};
    const auto slot = [](int index, int kind) {
        return static_cast<std::size_t>(index) + (kind == kQRData ? 0 : kMaxDataCodewords);
    };
    int transmitted = 0;
    ForEachCodeword(record, [&](int index, int kind) { places[slot(index, kind)] = transmitted++; });
    std::vector<uint16_t> walk(8 * static_cast<std::size_t>(transmitted), 0xFFFF);
    std::size_t placed = 0;
    for (std::size_t at = 0; at < size * size; ++at) {
        const QRModule& cell = cells[at];
        if (cell.kind == kQRData || cell.kind == kQRCheck) {
            const int place = places[slot(cell.index, cell.kind)];
            walk[8 * static_cast<std::size_t>(place) + static_cast<std::size_t>(7 - cell.bit)] =
                static_cast<uint16_t>(at);
            ++placed;
        }
    }
    // A walk that ran out of cells placed a prefix of the bits.
    walk.resize(placed);
    if (std::find(walk.begin(), walk.end(), uint16_t{0xFFFF}) != walk.end()) {
        return true;
    }
    const std::size_t bytes = placed * sizeof(uint16_t);
    if (m_placementBytes + bytes > kKeptPlacementBytes) {
        m_placements.clear();
        m_placementBytes = 0;
    }
    m_placementBytes += bytes;
    m_placements.push_back({version, std::move(walk)});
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
    ReedSolomon8Bit codec(256, 0x11D);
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
        // A correction is a codeword only when every check codeword agrees: all e syndromes, alpha^0 included.
        if (status != 0 || !codec.VanishesAtFirstRoots(block.data(), length, e)) {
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

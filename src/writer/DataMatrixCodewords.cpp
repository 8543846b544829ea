/*
 * Builds the full codeword sequence of a Data Matrix symbol from the encoder's output. The data
 * are copied in, Base 256 runs are randomised, the free space is padded, and each interleaved
 * block gets its Reed-Solomon check codewords. The order matters: check codewords are computed
 * over the randomised and padded data, so they must come last.
 */
#include "writer/DataMatrixCodewords.h"

#include "core/ReedSolomon.h"
#include "core/Status.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"

#include <algorithm>

namespace Solvaren {

namespace {

// Written plain as the first pad after the data; pads after it are randomised.
constexpr int32_t kPad = 129;

int Randomise255(int value, int position) {
    // Adds a position-dependent number from 1 to 255 and wraps at 256. Value 200 at position 1
    // gives 200 + 150 = 350, stored as 94. Positions count from 1.
    const int r = value + (149 * position) % 255 + 1;
    return r <= 255 ? r : r - 256;
}

int Randomise253(int position) {
    // Gives 1 to 254 and skips 129, the plain pad. Position 2 leaves 45 and gives 175; position 5
    // leaves 239 and gives 115.
    const int r = 149 * position % 253;
    return r <= 124 ? r + 130 : r - 124;
}

// A run starts at its latch; its length codewords and data are randomised, never past the data, and the walk
// resumes after it. A length 0 runs to the end of the data.
void RandomiseBase256Runs(const DataMatrixEncodation& data, std::vector<uint8_t>* symbol) {
    const int n = static_cast<int>(data.codewords.size());
    int i = 0;
    while (i < n) {
        // Because whole runs are skipped below, the first Base 256 entry met is a latch. One with
        // nothing after it has no length to read.
        if (data.modes[static_cast<size_t>(i)] != kDataMatrixBase256 || i + 1 >= n) {
            ++i;
            continue;
        }
        int j = i + 1;
        const int first = data.codewords[static_cast<size_t>(j)];
        int lengthCodewords = 1;
        int length = first;
        if (first >= 250 && j + 1 < n) {
            // Lengths are read from the untouched data, not from the symbol being changed.
            // Codewords 251 and 50 mean 2 * 250 + 50 = 550 bytes.
            length = (first - 249) * 250 + data.codewords[static_cast<size_t>(j + 1)];
            lengthCodewords = 2;
        }
        const int end = first == 0 ? n : std::min(n, j + lengthCodewords + length);
        for (; j < end; ++j) {
            (*symbol)[static_cast<size_t>(j)] =
                static_cast<uint8_t>(Randomise255((*symbol)[static_cast<size_t>(j)], j + 1));
        }
        i = end;
    }
}

bool KnownCheckCount(int k) {
    static constexpr int kCounts[] = {5, 7, 10, 11, 12, 14, 18, 20, 24, 28, 36, 42, 48, 56, 62, 68};
    return std::find(std::begin(kCounts), std::end(kCounts), k) != std::end(kCounts);
}

} // namespace

int DataMatrixCheckPosition(const DataMatrixSymbolTableRow& size, int block, int j) {
    const int capacity = DataMatrixDataCodewords(size);
    const int blocks = size[kBlocks];
    // The second modulo is needed because % keeps the sign of a negative left side. With capacity
    // 1558 and 10 blocks, block 0 gets -8, then 2, so its first check codeword lies at 1560.
    const int first = ((block - capacity) % blocks + blocks) % blocks;
    return capacity + j * blocks + first;
}

int BuildDataMatrixCodewords(const DataMatrixEncodation& data, const DataMatrixSymbolTableRow& size,
                             std::vector<uint8_t>* symbol) {
    const int capacity = DataMatrixDataCodewords(size);
    const int totalCheck = size[kCheckCodewords];
    const int blocks = size[kBlocks];
    const int n = static_cast<int>(data.codewords.size());
    // Also guards the division by blocks below. The failure returns come before symbol is touched.
    if (n > capacity || blocks <= 0) {
        return kStatusDataTooLarge;
    }
    const int check = totalCheck / blocks;
    if (!KnownCheckCount(check)) {
        return kStatusInternalError;
    }
    symbol->assign(static_cast<size_t>(capacity + totalCheck), kPad);
    for (int i = 0; i < n; ++i) {
        (*symbol)[static_cast<size_t>(i)] = static_cast<uint8_t>(data.codewords[static_cast<size_t>(i)]);
    }
    RandomiseBase256Runs(data, symbol);
    // Starts at n + 1 so that index n keeps the plain 129.
    for (int i = n + 1; i < capacity; ++i) {
        (*symbol)[static_cast<size_t>(i)] = static_cast<uint8_t>(Randomise253(i + 1));
    }

    // g(x) = (x + a)(x + a^2)...(x + a^k), lowest power first; the leading 1 sits at index k.
    const ReedSolomon field(256, 0x12D);
    std::vector<int> generator(static_cast<size_t>(check + 1), 0);
    generator[0] = 1;
    for (int root = 1; root <= check; ++root) {
        const int a = field.Exp(root);
        // Runs downwards so each step still reads the old lower coefficient. With a = 2, two roots
        // take 1 to 2, 1 and then to 8, 6, 1.
        for (int d = root; d > 0; --d) {
            generator[static_cast<size_t>(d)] =
                generator[static_cast<size_t>(d - 1)] ^ field.Multiply(generator[static_cast<size_t>(d)], a);
        }
        generator[0] = field.Multiply(generator[0], a);
    }
    std::vector<int> remainder(static_cast<size_t>(check));
    for (int b = 0; b < blocks; ++b) {
        std::fill(remainder.begin(), remainder.end(), 0);
        // A block owns every blocks-th data codeword, starting at its own number.
        for (int i = b; i < capacity; i += blocks) {
            // Polynomial division as a shift register: the incoming codeword plus the top
            // remainder term decides what multiple of the generator is added.
            const int feedback = (*symbol)[static_cast<size_t>(i)] ^ remainder[static_cast<size_t>(check - 1)];
            for (int d = check - 1; d > 0; --d) {
                remainder[static_cast<size_t>(d)] =
                    remainder[static_cast<size_t>(d - 1)] ^ field.Multiply(feedback, generator[static_cast<size_t>(d)]);
            }
            remainder[0] = field.Multiply(feedback, generator[0]);
        }
        // The remainder is stored lowest power first but placed highest power first, hence the
        // reversed index.
        for (int j = 0; j < check; ++j) {
            (*symbol)[static_cast<size_t>(DataMatrixCheckPosition(size, b, j))] =
                static_cast<uint8_t>(remainder[static_cast<size_t>(check - 1 - j)]);
        }
    }
    return 0;
}

} // namespace Solvaren

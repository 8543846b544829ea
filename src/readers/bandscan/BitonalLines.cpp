#include "readers/bandscan/BitonalLines.h"

#include "core/BitmapView.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace dravel {

namespace {

constexpr uint64_t kTop = uint64_t{1} << 63;

// Row r in word r with column c in bit 63 - c becomes column c in word c with row r in bit 63 - r: each step
// swaps the off-diagonal blocks of the blocks of the step before.
void Transpose(std::array<uint64_t, 64>& square) {
    uint64_t keep = 0x00000000FFFFFFFFULL;
    for (int j = 32; j != 0; j >>= 1, keep ^= keep << j) {
        for (int k = 0; k < 64; k = (k + j + 1) & ~j) {
            const uint64_t swapped = (square[k] ^ (square[k + j] >> j)) & keep;
            square[k] ^= swapped;
            square[k + j] ^= swapped << j;
        }
    }
}

// The word that turns the image's bits into light bits.
uint64_t LightFlip(const BitonalSource& source) {
    const bool polarity = (source.image->bmType & kBitmapPolarity) != 0;
    return polarity == source.inverted ? ~uint64_t{0} : 0;
}

void ClearPast(std::span<uint64_t> words, int64_t length) {
    if (length % 64 != 0) {
        words.back() &= ~(~uint64_t{0} >> (length % 64));
    }
}

} // namespace

std::span<uint64_t> BitonalLines::Line(int64_t length) {
    const auto count = static_cast<std::size_t>((length + 63) / 64);
    if (line.size() < count) {
        line.resize(count);
    }
    return {line.data(), count};
}

std::span<uint64_t> BitonalLines::Row(const BitonalSource& source, int y) {
    const tagBITMAP& image = *source.image;
    const std::span<uint64_t> words = Line(image.bmWidth);
    const uint64_t flip = LightFlip(source);
    for (std::size_t k = 0; k < words.size(); ++k) {
        words[k] = BitmapRowBits(image, y, static_cast<int64_t>(k) * 64) ^ flip;
    }
    ClearPast(words, image.bmWidth);
    return words;
}

std::span<uint64_t> BitonalLines::Column(const BitonalSource& source, int x) {
    const tagBITMAP& image = *source.image;
    const std::span<uint64_t> words = Line(image.bmHeight);
    if (columnsImage != &image || columnsBlock != x / 64) {
        CutColumns(image, x / 64);
    }
    const uint64_t* column = columns.data() + static_cast<std::size_t>(x % 64) * words.size();
    const uint64_t flip = LightFlip(source);
    for (std::size_t k = 0; k < words.size(); ++k) {
        words[k] = column[k] ^ flip;
    }
    ClearPast(words, image.bmHeight);
    return words;
}

void BitonalLines::Forget() {
    columnsImage = nullptr;
    columnsBlock = -1;
}

void BitonalLines::CutColumns(const tagBITMAP& image, int64_t block) {
    const auto groups = static_cast<std::size_t>((int64_t{image.bmHeight} + 63) / 64);
    columns.resize(64 * groups);
    std::array<uint64_t, 64> square{};
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::size_t r = 0; r < 64; ++r) {
            const int64_t y = static_cast<int64_t>(g * 64 + r);
            square[r] = y < image.bmHeight ? BitmapRowBits(image, static_cast<int>(y), block * 64) : 0;
        }
        Transpose(square);
        for (std::size_t c = 0; c < 64; ++c) {
            columns[c * groups + g] = square[c];
        }
    }
    columnsImage = &image;
    columnsBlock = block;
}

bool HasWholeRows(const tagBITMAP& image) {
    return image.bmBits != nullptr && image.bmWidth >= 0 && image.bmHeight >= 0 &&
           int64_t{image.bmWidthBytes} * 8 >= image.bmWidth;
}

void SetBits(std::span<uint64_t> words, int64_t from, int64_t to) {
    for (int64_t k = from; k < to;) {
        const int64_t word = k / 64;
        const int64_t end = std::min(to, (word + 1) * 64);
        // Bits k % 64 .. end - 1 - 64 * word of the word, counted from the top.
        const uint64_t upTo = end - word * 64 == 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> (end - word * 64));
        words[static_cast<std::size_t>(word)] |= upTo & (~uint64_t{0} >> (k % 64));
        k = end;
    }
}

int64_t CountSetBits(std::span<const uint64_t> words) {
    int64_t count = 0;
    for (const uint64_t word : words) {
        count += std::popcount(word);
    }
    return count;
}

int RunsOfBits(std::span<const uint64_t> words, int64_t length, int* runs) {
    int count = 0;
    int64_t start = 0;
    // Taking a light pixel before the line gives a line that starts dark its empty light run.
    ForEachBitChange(
        length, kTop, [&](int64_t at) { return words[static_cast<std::size_t>(at / 64)]; },
        [&](int64_t at) {
            runs[count++] = static_cast<int>(at - start);
            start = at;
        });
    runs[count++] = static_cast<int>(length - start);
    return count;
}

int ReverseRuns(int* runs, int count) {
    // Only the first run can be empty; read backwards, the line starts with the colour of the last run.
    const int empty = count > 1 && runs[0] == 0 ? 1 : 0;
    std::reverse(runs + empty, runs + count);
    const bool endsDark = (count - 1) % 2 == 1;
    if (endsDark && empty == 0) {
        std::memmove(runs + 1, runs, static_cast<std::size_t>(count) * sizeof(int));
        runs[0] = 0;
        return count + 1;
    }
    if (!endsDark && empty == 1) {
        std::memmove(runs, runs + 1, static_cast<std::size_t>(count - 1) * sizeof(int));
        return count - 1;
    }
    return count;
}

} // namespace dravel

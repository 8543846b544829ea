/*
 * Computes check symbols by polynomial division: the generator is built one root at a time, then
 * the data runs through a shift register whose final content is the remainder. Addition in the
 * field is XOR.
 */
#include "support/ReedSolomonEncoder.h"

#include <cstddef>

namespace Solvaren::Test {

std::vector<int> ReedSolomonCheckSymbols(const ReedSolomon& field, const std::vector<int>& data, int checks,
                                         int firstRoot) {
    // g(x) = (x + alpha^firstRoot)...(x + alpha^(firstRoot + checks - 1)), highest power first, monic.
    std::vector<int> generator{1};
    for (int i = firstRoot; i < firstRoot + checks; ++i) {
        std::vector<int> next(generator.size() + 1, 0);
        for (size_t j = 0; j < generator.size(); ++j) {
            // Multiplying by x keeps a coefficient's place in the longer vector, and multiplying
            // by the root moves it one place down: {1} becomes {1, root}.
            next[j] ^= generator[j];
            next[j + 1] ^= field.Multiply(generator[j], field.Exp(i));
        }
        generator = std::move(next);
    }
    std::vector<int> remainder(static_cast<size_t>(checks), 0);
    for (const int symbol : data) {
        // The guard lets zero checks return an empty result.
        const int feedback = symbol ^ (checks > 0 ? remainder[0] : 0);
        for (int j = 0; j < checks; ++j) {
            const int shifted = j + 1 < checks ? remainder[static_cast<size_t>(j + 1)] : 0;
            remainder[static_cast<size_t>(j)] =
                shifted ^ field.Multiply(feedback, generator[static_cast<size_t>(j + 1)]);
        }
    }
    return remainder;
}

// Uses the default first root of 1.
std::vector<int> ReedSolomonEncode(const ReedSolomon& field, const std::vector<int>& data, int checks) {
    std::vector<int> word = data;
    const std::vector<int> check = ReedSolomonCheckSymbols(field, data, checks);
    word.insert(word.end(), check.begin(), check.end());
    return word;
}

} // namespace Solvaren::Test

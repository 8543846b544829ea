#include "core/ReedSolomon.h"

#include "support/ReedSolomonEncoder.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::ReedSolomon;
using Solvaren::ReedSolomon8Bit;
using Solvaren::ReedSolomonInt;
using Solvaren::Test::ReedSolomonEncode;

template <typename Symbol> std::vector<Symbol> As(const std::vector<int>& v) {
    return {v.begin(), v.end()};
}

std::vector<int> RandomData(std::mt19937& rng, int count, int size) {
    std::uniform_int_distribution<int> symbol(0, size - 1);
    std::vector<int> data(static_cast<size_t>(count));
    for (int& d : data) {
        d = symbol(rng);
    }
    return data;
}

// count distinct positions in 0 .. n - 1.
std::vector<int> RandomPositions(std::mt19937& rng, int n, int count) {
    std::vector<int> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        all[static_cast<size_t>(i)] = i;
    }
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(static_cast<size_t>(count));
    return all;
}

int RandomNonZero(std::mt19937& rng, int size) {
    return std::uniform_int_distribution<int>(1, size - 1)(rng);
}

template <typename Symbol>
std::vector<int> Syndromes(const ReedSolomon& field, const std::vector<Symbol>& word, int t) {
    std::vector<int> s(static_cast<size_t>(t) + 1, 0);
    for (int i = 1; i <= t; ++i) {
        if constexpr (sizeof(Symbol) == 1) {
            s[static_cast<size_t>(i)] =
                field.EvaluateBytes(static_cast<int>(word.size()) - 1, word.data(), field.Exp(i));
        } else {
            s[static_cast<size_t>(i)] =
                field.EvaluateInts(static_cast<int>(word.size()) - 1, word.data(), field.Exp(i));
        }
    }
    return s;
}

// The two situations in which the errors-only corrector refuses a word with e errors on purpose: the
// non-zero syndromes span fewer than t / 2 steps, or the syndromes above the highest non-zero one, S_k,
// are dropped and the k left cannot locate e errors (2e > k; over an even t this happens when S_t is 0).
bool RefusedByDesign(const std::vector<int>& s, int t, int errors) {
    int k = 0;
    int j = 0;
    for (int i = t; i >= 1; --i) {
        if (s[static_cast<size_t>(i)] != 0) {
            k = std::max(k, i);
            j = i;
        }
    }
    return k - j < t / 2 || 2 * errors > k;
}

TEST(ReedSolomonTables, KnownEntries) {
    struct Row {
        const char* name;
        int size;
        int polynomial;
        int builtSize;
        int exponent;
        int power;
    };
    const Row rows[] = {
        {"GF(256) 0x11D alpha^8", 256, 0x11D, 256, 8, 0x1D},
        {"GF(256) 0x11D alpha^255 wraps to 1", 256, 0x11D, 256, 255, 1},
        {"size 100 builds GF(256)", 100, 0x11D, 256, 8, 0x1D},
        {"GF(64) 0x43 alpha^6", 64, 0x43, 64, 6, 0x03},
        {"GF(16) 0x13 alpha^4", 16, 0x13, 16, 4, 0x03},
        {"GF(1024) 0x409 alpha^10", 1024, 0x409, 1024, 10, 0x09},
        {"GF(256) 0x12D alpha^8", 256, 0x12D, 256, 8, 0x2D},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReedSolomon field(row.size, row.polynomial);
        EXPECT_TRUE(field.HasTables());
        EXPECT_EQ(field.GetFieldSize(), row.builtSize);
        EXPECT_EQ(field.GetPolynomial(), row.polynomial);
        EXPECT_EQ(field.Exp(row.exponent), row.power);
        EXPECT_EQ(field.Log(2), 1);
        EXPECT_EQ(field.Log(1), row.builtSize - 1);
        EXPECT_EQ(field.Log(0), 0);
        EXPECT_EQ(field.Divide(5, 0), row.builtSize - 1);
        EXPECT_EQ(field.Divide(0, 7), 0);
        EXPECT_EQ(field.Multiply(0, 7), 0);
        // Every non-zero element has an inverse, and log/exp round-trip.
        for (int a = 1; a < row.builtSize; ++a) {
            ASSERT_EQ(field.Exp(field.Log(a)), a);
            ASSERT_EQ(field.Multiply(a, field.Divide(1, a)), 1);
            ASSERT_EQ(field.Divide(field.Multiply(a, 3), 3), a);
        }
    }
}

// Products and quotients reduce their log sums by comparisons; they must equal the exponent reduced by division,
// for primitive polynomials and for one that is not (0x11B: 2 does not generate the field), and for operands
// beyond the field.
TEST(ReedSolomonTables, ProductsAndQuotientsMatchTheDividedExponent) {
    const struct {
        int size;
        int polynomial;
    } fields[] = {{16, 0x13}, {64, 0x43}, {256, 0x12D}, {256, 0x11D}, {256, 0x11B}, {1024, 0x409}, {4096, 0x1069}};
    for (const auto& f : fields) {
        SCOPED_TRACE(testing::Message() << f.size << " 0x" << std::hex << f.polynomial);
        const ReedSolomon field(f.size, f.polynomial);
        ASSERT_TRUE(field.HasTables());
        const int order = f.size - 1;
        const int step = f.size > 256 ? 7 : 1;
        for (int a = 0; a < f.size + 3; ++a) {
            for (int b = 0; b < f.size + 3; b += step) {
                const int ma = a & order;
                const int mb = b & order;
                const int product = ma == 0 || mb == 0 ? 0 : field.Exp(field.Log(ma) + field.Log(mb));
                const int quotient = mb == 0 ? order : ma == 0 ? 0 : field.Exp(order + field.Log(ma) - field.Log(mb));
                ASSERT_EQ(field.Multiply(a, b), product) << a << " x " << b;
                ASSERT_EQ(field.Divide(a, b), quotient) << a << " / " << b;
            }
        }
    }
}

TEST(ReedSolomonTables, EvaluateUsesHighestPowerFirst) {
    const ReedSolomon field(256, 0x11D);
    const uint8_t bytes[] = {1, 0, 5}; // x^2 + 5
    const uint32_t ints[] = {1, 0, 5};
    EXPECT_EQ(field.EvaluateBytes(2, bytes, 2), 4 ^ 5);
    EXPECT_EQ(field.EvaluateInts(2, ints, 2), 4 ^ 5);
    EXPECT_EQ(field.EvaluateBytes(0, bytes, 2), 1);
    EXPECT_EQ(field.EvaluateBytes(-3, bytes, 2), 1);
}

TEST(ReedSolomon8Bit, CleanAndSingleError) {
    ReedSolomon8Bit codec(256, 0x11D);
    std::mt19937 rng(11);
    const auto sent = As<uint8_t>(ReedSolomonEncode(codec, RandomData(rng, 20, 256), 10));
    auto word = sent;
    EXPECT_EQ(codec.Correct(word.data(), static_cast<int>(word.size()), 10), 0);
    EXPECT_EQ(codec.GetCorrected(), 0);
    word[7] ^= 0x5A;
    EXPECT_EQ(codec.Correct(word.data(), static_cast<int>(word.size()), 10), 0);
    EXPECT_EQ(codec.GetCorrected(), 1);
    EXPECT_EQ(word, sent);
}

struct ErrorsOnlyCase {
    const char* name;
    int size;
    int polynomial;
    int t;
    int errors;
    int minLength;
    int maxLength;
};

// Random words with the given number of errors: repaired exactly, unless the word is one the corrector
// refuses by design, which must then come back non-zero (never a wrong word reported clean).
TEST(ReedSolomon8Bit, RepairsErrorsWithinCapacity) {
    const ErrorsOnlyCase cases[] = {
        {"GF(256) t=10 five errors", 256, 0x11D, 10, 5, 15, 255},
        {"GF(64) t=4 two errors", 64, 0x43, 4, 2, 11, 63},
        {"GF(64) t=4 Australia Post length", 64, 0x43, 4, 2, 21, 21},
        {"GF(256) t=7 three errors", 256, 0x11D, 7, 3, 26, 26},
    };
    for (const ErrorsOnlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReedSolomon8Bit codec(c.size, c.polynomial);
        std::mt19937 rng(1234);
        int refused = 0;
        for (int trial = 0; trial < 2000; ++trial) {
            const int n = std::uniform_int_distribution<int>(c.minLength, c.maxLength)(rng);
            const auto sent = As<uint8_t>(ReedSolomonEncode(codec, RandomData(rng, n - c.t, c.size), c.t));
            auto word = sent;
            for (const int p : RandomPositions(rng, n, c.errors)) {
                word[static_cast<size_t>(p)] ^= static_cast<uint8_t>(RandomNonZero(rng, c.size));
            }
            const bool byDesign = RefusedByDesign(Syndromes(codec, word, c.t), c.t, c.errors);
            const int result = codec.Correct(word.data(), n, c.t);
            if (byDesign) {
                ++refused;
                ASSERT_NE(result, 0) << "trial " << trial;
            } else {
                ASSERT_EQ(result, 0) << "trial " << trial;
                ASSERT_EQ(codec.GetCorrected(), c.errors) << "trial " << trial;
                ASSERT_EQ(word, sent) << "trial " << trial;
            }
        }
        // The refused share stays the small one the rules predict (roughly 1 / size and below).
        EXPECT_LT(refused, 2000 / 8);
    }
}

// Five errors over GF(256) with t = 10 whose S_10 is 0: S_10 is dropped, the remaining nine syndromes
// cannot locate five errors, and the word is refused rather than miscorrected.
TEST(ReedSolomon8Bit, FiveErrorsWithZeroHighestSyndromeAreRefused) {
    ReedSolomon8Bit codec(256, 0x11D);
    std::mt19937 rng(77);
    const int n = 40;
    const auto sent = As<uint8_t>(ReedSolomonEncode(codec, RandomData(rng, n - 10, 256), 10));
    const std::vector<int> positions{3, 9, 17, 22, 35};
    // Y_5 X_5^10 = sum of the other four terms makes S_10 = 0.
    std::vector<int> values{0x11, 0x22, 0x33, 0x44, 0};
    int sum = 0;
    for (size_t l = 0; l < 4; ++l) {
        sum ^= codec.Multiply(values[l], codec.Exp(10 * (n - 1 - positions[l])));
    }
    values[4] = codec.Divide(sum, codec.Exp(10 * (n - 1 - positions[4])));
    ASSERT_NE(values[4], 0);
    auto word = sent;
    for (size_t l = 0; l < 5; ++l) {
        word[static_cast<size_t>(positions[l])] ^= static_cast<uint8_t>(values[l]);
    }
    ASSERT_EQ(Syndromes(codec, word, 10)[10], 0);
    EXPECT_NE(codec.Correct(word.data(), n, 10), 0);
}

// Beyond capacity a word may be miscorrected into another codeword, but a result of 0 must always mean
// that every one of the t syndromes is 0. Over GF(64) with t = 4 a word whose S_4 is 0 is located from
// S_1..S_3 alone; checking only those three would pass some wrong repairs.
TEST(ReedSolomon8Bit, CleanResultMeansAllSyndromesZero) {
    const ErrorsOnlyCase cases[] = {
        {"GF(64) t=4 three errors", 64, 0x43, 4, 3, 21, 21},
        {"GF(64) t=4 two errors with S_4 forced to 0", 64, 0x43, 4, 2, 21, 21},
        {"GF(16) t=4 three errors", 16, 0x13, 4, 3, 15, 15},
    };
    for (const ErrorsOnlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReedSolomon8Bit codec(c.size, c.polynomial);
        std::mt19937 rng(99);
        for (int trial = 0; trial < 3000; ++trial) {
            const int n = c.minLength;
            auto word = As<uint8_t>(ReedSolomonEncode(codec, RandomData(rng, n - c.t, c.size), c.t));
            const auto positions = RandomPositions(rng, n, c.errors);
            std::vector<int> values(positions.size());
            for (int& v : values) {
                v = RandomNonZero(rng, c.size);
            }
            if (c.errors == 2) {
                // Choose Y_2 so that S_4 = Y_1 X_1^4 + Y_2 X_2^4 = 0.
                values[1] = codec.Divide(codec.Multiply(values[0], codec.Exp(4 * (n - 1 - positions[0]))),
                                         codec.Exp(4 * (n - 1 - positions[1])));
            }
            for (size_t l = 0; l < positions.size(); ++l) {
                word[static_cast<size_t>(positions[l])] ^= static_cast<uint8_t>(values[l]);
            }
            if (codec.Correct(word.data(), n, c.t) == 0) {
                const auto s = Syndromes(codec, word, c.t);
                ASSERT_TRUE(std::all_of(s.begin(), s.end(), [](int v) { return v == 0; })) << "trial " << trial;
            }
        }
    }
}

// The table-driven corrector against the one on vector polynomials: the same status, the same count and the
// same word, for clean words, words with any number of errors up to past capacity, and random words; lengths
// from t (no data) to the field's longest, odd and even t.
TEST(ReedSolomon8Bit, CorrectMatchesThePolynomialForm) {
    const struct {
        const char* name;
        int size;
        int polynomial;
        int minT;
        int maxT;
        int maxLength;
    } cases[] = {
        {"GF(16)", 16, 0x13, 1, 8, 15},
        {"GF(64) Australia Post field", 64, 0x43, 1, 16, 63},
        {"GF(256) DataMatrix field", 256, 0x12D, 1, 68, 255},
        {"GF(256) QR Code field", 256, 0x11D, 1, 30, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReedSolomon8Bit fast(c.size, c.polynomial);
        ReedSolomon8Bit slow(c.size, c.polynomial);
        ASSERT_TRUE(fast.IsPrimitive());
        std::mt19937 rng(2024);
        for (int trial = 0; trial < 3000; ++trial) {
            const int t = std::uniform_int_distribution<int>(c.minT, c.maxT)(rng);
            const int n = std::uniform_int_distribution<int>(t, std::min(c.maxLength, t + 60))(rng);
            std::vector<uint8_t> word;
            if (trial % 4 == 3) {
                word = As<uint8_t>(RandomData(rng, n, c.size));
            } else {
                word = As<uint8_t>(ReedSolomonEncode(fast, RandomData(rng, n - t, c.size), t));
                const int errors = std::uniform_int_distribution<int>(0, std::min(n, t / 2 + 3))(rng);
                for (const int p : RandomPositions(rng, n, errors)) {
                    word[static_cast<size_t>(p)] ^= static_cast<uint8_t>(RandomNonZero(rng, c.size));
                }
            }
            auto slowWord = word;
            auto freshWord = word;
            const int expected = slow.CorrectByPolynomials(slowWord.data(), n, t);
            ASSERT_EQ(fast.Correct(word.data(), n, t), expected) << "trial " << trial << " n " << n << " t " << t;
            ASSERT_EQ(fast.GetCorrected(), slow.GetCorrected()) << "trial " << trial;
            ASSERT_EQ(word, slowWord) << "trial " << trial;
            // A codec that has corrected often multiplies from a table of products, a fresh one from its logs; in
            // DataMatrix's field both from the constant table of products.
            ReedSolomon8Bit fresh(c.size, c.polynomial);
            ASSERT_EQ(fresh.Correct(freshWord.data(), n, t), expected) << "trial " << trial;
            ASSERT_EQ(fresh.GetCorrected(), slow.GetCorrected()) << "trial " << trial;
            ASSERT_EQ(freshWord, slowWord) << "trial " << trial;
        }
    }
}

// A codec that meets one t often takes the syndromes from its rows of nibble sums: held to the polynomial form at
// the ends of the rows' range (t = 1, the largest t with rows, the first without), at both ends of each width of
// the rows' sums (16 syndromes per two words) and in the small fields.
TEST(ReedSolomon8Bit, SyndromeRowsMatchThePolynomialForm) {
    const struct {
        int size;
        int polynomial;
        int t;
        int n;
    } cases[] = {
        {256, 0x12D, 1, 2},    {256, 0x12D, 96, 255}, {256, 0x11D, 97, 255}, {256, 0x12D, 68, 242},
        {64, 0x43, 62, 63},    {16, 0x13, 14, 15},    {256, 0x12D, 16, 60},  {256, 0x12D, 17, 60},
        {256, 0x12D, 32, 90},  {256, 0x12D, 33, 90},  {256, 0x12D, 48, 120}, {256, 0x12D, 49, 120},
        {256, 0x12D, 64, 160}, {256, 0x12D, 65, 160}, {256, 0x12D, 80, 200}, {256, 0x12D, 81, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " t " + std::to_string(c.t));
        ReedSolomon8Bit tabled(c.size, c.polynomial);
        ReedSolomon8Bit slow(c.size, c.polynomial);
        std::mt19937 rng(77);
        // The rows come after a few calls; words with no error, some, one past t / 2, and random ones.
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<uint8_t> word;
            if (trial % 5 == 4) {
                word = As<uint8_t>(RandomData(rng, c.n, c.size));
            } else {
                word = As<uint8_t>(ReedSolomonEncode(tabled, RandomData(rng, c.n - c.t, c.size), c.t));
                const int errors = std::min(c.n, (trial % 5) * (c.t / 2 + 1) / 3);
                for (const int p : RandomPositions(rng, c.n, errors)) {
                    word[static_cast<size_t>(p)] ^= static_cast<uint8_t>(RandomNonZero(rng, c.size));
                }
            }
            auto slowWord = word;
            const int expected = slow.CorrectByPolynomials(slowWord.data(), c.n, c.t);
            ASSERT_EQ(tabled.Correct(word.data(), c.n, c.t), expected) << "trial " << trial;
            ASSERT_EQ(tabled.GetCorrected(), slow.GetCorrected()) << "trial " << trial;
            ASSERT_EQ(word, slowWord) << "trial " << trial;
        }
    }
}

// CorrectOrRefuse gives 0 exactly where Correct does, with the same symbols and count; elsewhere some non-zero
// status. The DataMatrix block shapes, the longest ones where the split test runs, from clean words to past
// capacity and random words, on fresh codecs and on ones that multiply from their tables.
TEST(ReedSolomon8Bit, CorrectOrRefuseAgreesWithCorrect) {
    const struct {
        int n;
        int t;
    } shapes[] = {{242, 68}, {200, 56}, {218, 62}, {72, 28}, {30, 12}, {144, 10}, {255, 20}};
    ReedSolomon8Bit checked(256, 0x12D);
    ReedSolomon8Bit refusing(256, 0x12D);
    std::mt19937 rng(4242);
    int refused = 0;
    int agreedOnZero = 0;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.n) + "/" + std::to_string(shape.t));
        const int n = shape.n;
        const int t = shape.t;
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<uint8_t> word;
            if (trial % 5 == 4) {
                word = As<uint8_t>(RandomData(rng, n, 256));
            } else {
                word = As<uint8_t>(ReedSolomonEncode(checked, RandomData(rng, n - t, 256), t));
                const int errors = std::uniform_int_distribution<int>(0, t / 2 + 3)(rng);
                for (const int p : RandomPositions(rng, n, errors)) {
                    word[static_cast<size_t>(p)] ^= static_cast<uint8_t>(RandomNonZero(rng, 256));
                }
            }
            auto refusedWord = word;
            const int expected = checked.Correct(word.data(), n, t);
            const int status = refusing.CorrectOrRefuse(refusedWord.data(), n, t);
            ASSERT_EQ(status == 0, expected == 0) << "trial " << trial;
            if (expected == 0) {
                ++agreedOnZero;
                ASSERT_EQ(refusedWord, word) << "trial " << trial;
                ASSERT_EQ(refusing.GetCorrected(), checked.GetCorrected()) << "trial " << trial;
            } else {
                refused += status != expected ? 1 : 0;
            }
        }
    }
    // Both outcomes are met, and the early refusal with them.
    EXPECT_GT(agreedOnZero, 500);
    EXPECT_GT(refused, 100);
}

// Words of n symbols with t check symbols over the field of size elements and the polynomial.
struct FieldCase {
    const char* name;
    int size;
    int polynomial;
    int n;
    int t;
};

// The split test holds a field's elements in byte lanes up to 256 elements and in 16-bit lanes above: in each size,
// CorrectOrRefuse gives 0 exactly where Correct does, refuses some words, and leaves a refused word as it came.
// The zero word plus a few byte-valued errors is a codeword within capacity in every field.
TEST(ReedSolomon8Bit, CorrectOrRefuseAgreesWithCorrectInEveryFieldSize) {
    const FieldCase cases[] = {
        {"GF(16)", 16, 0x13, 15, 8},
        {"GF(64)", 64, 0x43, 63, 20},
        {"GF(1024)", 1024, 0x409, 255, 40},
        {"GF(4096)", 4096, 0x1053, 255, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReedSolomon8Bit checked(c.size, c.polynomial);
        ReedSolomon8Bit refusing(c.size, c.polynomial);
        ASSERT_TRUE(checked.IsPrimitive());
        std::mt19937 rng(99);
        int corrected = 0;
        int refused = 0;
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<uint8_t> word(static_cast<size_t>(c.n), 0);
            if (trial % 2 == 1) {
                word = As<uint8_t>(RandomData(rng, c.n, std::min(c.size, 256)));
            } else {
                const int errors = std::uniform_int_distribution<int>(1, c.t / 2 + 2)(rng);
                for (const int p : RandomPositions(rng, c.n, errors)) {
                    word[static_cast<size_t>(p)] = static_cast<uint8_t>(RandomNonZero(rng, std::min(c.size, 256)));
                }
            }
            const auto received = word;
            auto refusedWord = word;
            const int expected = checked.Correct(word.data(), c.n, c.t);
            const int status = refusing.CorrectOrRefuse(refusedWord.data(), c.n, c.t);
            ASSERT_EQ(status == 0, expected == 0) << "trial " << trial;
            if (expected == 0) {
                ++corrected;
                ASSERT_EQ(refusedWord, word) << "trial " << trial;
            } else if (status != expected) {
                ++refused;
                ASSERT_EQ(refusedWord, received) << "trial " << trial;
            }
        }
        EXPECT_GT(corrected, 20);
        EXPECT_GT(refused, 5);
    }
}

// The words where the refusal could part from Correct: at capacity, where the locator is the syndromes' shortest
// recurrence; at capacity with S_t = 0, which Correct refuses by design over an even t although the recurrence
// splits; one past capacity; random words with a syndrome of 0. Odd t (the recurrence of a random word is then longer
// than t / 2) and fields above 256 elements; each codec meets every kind before and after it multiplies from its
// tables.
TEST(ReedSolomon8Bit, CorrectOrRefuseAgreesWithCorrectAroundCapacity) {
    const FieldCase cases[] = {
        {"GF(256) odd t", 256, 0x12D, 255, 41},
        {"GF(256) largest DataMatrix block", 256, 0x12D, 218, 62},
        {"GF(1024) odd t", 1024, 0x409, 255, 33},
        {"GF(4096)", 4096, 0x1053, 200, 48},
    };
    enum Kind { kAtCapacity, kLastSyndromeZero, kPastCapacity, kZeroSyndrome, kKinds };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReedSolomon8Bit checked(c.size, c.polynomial);
        ReedSolomon8Bit refusing(c.size, c.polynomial);
        std::mt19937 rng(606);
        const int symbols = std::min(c.size, 256);
        const int capacity = c.t / 2;
        int corrected[kKinds] = {};
        int refused[kKinds] = {};
        for (int trial = 0; trial < 160; ++trial) {
            const auto kind = static_cast<Kind>(trial % kKinds);
            std::vector<uint8_t> word;
            if (kind == kZeroSyndrome) {
                const auto anyZero = [&] {
                    const auto s = Syndromes(checked, word, c.t);
                    return std::find(s.begin() + 1, s.end(), 0) != s.end();
                };
                do {
                    word = As<uint8_t>(RandomData(rng, c.n, symbols));
                } while (!anyZero());
            } else {
                // Check symbols above 255 do not fit a byte: the larger fields correct the zero word.
                word = c.size <= 256 ? As<uint8_t>(ReedSolomonEncode(checked, RandomData(rng, c.n - c.t, symbols), c.t))
                                     : std::vector<uint8_t>(static_cast<size_t>(c.n), 0);
                const auto positions = RandomPositions(rng, c.n, kind == kPastCapacity ? capacity + 1 : capacity);
                std::vector<int> values;
                for (std::size_t l = 0; l < positions.size(); ++l) {
                    values.push_back(RandomNonZero(rng, symbols));
                }
                if (kind == kLastSyndromeZero) {
                    // Y_e X_e^t = the sum of the other terms makes S_t = 0; all drawn again until Y_e is a byte.
                    const auto term = [&](std::size_t l) {
                        return checked.Multiply(values[l], checked.Exp(c.t * (c.n - 1 - positions[l])));
                    };
                    int last = 0;
                    while (last == 0 || last >= symbols) {
                        int sum = 0;
                        for (std::size_t l = 0; l + 1 < positions.size(); ++l) {
                            values[l] = RandomNonZero(rng, symbols);
                            sum ^= term(l);
                        }
                        last = checked.Divide(sum, checked.Exp(c.t * (c.n - 1 - positions.back())));
                    }
                    values.back() = last;
                }
                for (std::size_t l = 0; l < positions.size(); ++l) {
                    word[static_cast<size_t>(positions[l])] ^= static_cast<uint8_t>(values[l]);
                }
                if (kind == kLastSyndromeZero) {
                    ASSERT_EQ(Syndromes(checked, word, c.t)[static_cast<size_t>(c.t)], 0);
                }
            }
            const auto received = word;
            auto refusedWord = word;
            const bool byDesign = RefusedByDesign(Syndromes(checked, word, c.t), c.t, capacity);
            const int expected = checked.Correct(word.data(), c.n, c.t);
            const int status = refusing.CorrectOrRefuse(refusedWord.data(), c.n, c.t);
            ASSERT_EQ(status == 0, expected == 0) << "trial " << trial;
            if (kind == kAtCapacity || kind == kLastSyndromeZero) {
                ASSERT_EQ(expected != 0, byDesign) << "trial " << trial;
            }
            if (expected == 0) {
                ++corrected[kind];
                ASSERT_EQ(refusedWord, word) << "trial " << trial;
                ASSERT_EQ(refusing.GetCorrected(), checked.GetCorrected()) << "trial " << trial;
            } else {
                ++refused[kind];
                if (kind != kAtCapacity && kind != kLastSyndromeZero) {
                    ASSERT_EQ(refusedWord, received) << "trial " << trial;
                }
            }
        }
        // Words at capacity are corrected unless refused by design, as those with S_t = 0 all are over an even t; the
        // others fail.
        EXPECT_GT(corrected[kAtCapacity], 30);
        if (c.t % 2 == 0) {
            EXPECT_EQ(refused[kLastSyndromeZero], 40);
        }
        EXPECT_EQ(refused[kPastCapacity], 40);
        EXPECT_EQ(refused[kZeroSyndrome], 40);
    }
}

// A field whose alpha does not generate it keeps to the polynomial form.
TEST(ReedSolomonTables, PrimitiveFields) {
    const struct {
        int size;
        int polynomial;
        bool primitive;
    } rows[] = {{16, 0x13, true},    {64, 0x43, true},  {256, 0x12D, true}, {256, 0x11D, true},
                {256, 0x11B, false}, {16, 0x1F, false}, {256, 0x8D, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size << " 0x" << std::hex << row.polynomial);
        EXPECT_EQ(ReedSolomon(row.size, row.polynomial).IsPrimitive(), row.primitive);
    }
}

struct ErasureCase {
    const char* name;
    int size;
    int polynomial;
    int t;
    int minLength;
    int maxLength;
};

// f erasures and e errors with 2e + f <= T are repaired exactly; corrected = e + f.
template <typename Codec, typename Symbol, typename Position>
void CheckErasureCapacity(const ErasureCase& c, int trials,
                          int (*correct)(Codec&, Symbol*, int, int, const Position*, int)) {
    Codec codec(c.size, c.polynomial);
    const int checks = 2 * (c.t / 2);
    std::mt19937 rng(4321);
    for (int trial = 0; trial < trials; ++trial) {
        const int n = std::uniform_int_distribution<int>(c.minLength, c.maxLength)(rng);
        const int f = std::uniform_int_distribution<int>(0, checks)(rng);
        const int e = std::uniform_int_distribution<int>(0, (checks - f) / 2)(rng);
        const auto sent = As<Symbol>(ReedSolomonEncode(codec, RandomData(rng, n - c.t, c.size), c.t));
        auto word = sent;
        const auto positions = RandomPositions(rng, n, e + f);
        std::vector<Position> erasures;
        for (int k = 0; k < e + f; ++k) {
            const int p = positions[static_cast<size_t>(k)];
            word[static_cast<size_t>(p)] ^= static_cast<Symbol>(RandomNonZero(rng, c.size));
            if (k >= e) {
                erasures.push_back(static_cast<Position>(p));
            }
        }
        const int result = correct(codec, word.data(), n, c.t, erasures.data(), f);
        ASSERT_EQ(result, 0) << "trial " << trial << " n " << n << " e " << e << " f " << f;
        ASSERT_EQ(codec.GetCorrected(), e + f) << "trial " << trial;
        ASSERT_EQ(word, sent) << "trial " << trial;
    }
}

int Correct8(ReedSolomon8Bit& codec, uint8_t* word, int n, int t, const uint8_t* erasures, int f) {
    return codec.CorrectWithErasures(word, n, t, erasures, f);
}

int CorrectInt(ReedSolomonInt& codec, uint32_t* word, int n, int t, const int* erasures, int f) {
    return codec.Correct(word, n, t, erasures, f);
}

TEST(ReedSolomon8Bit, ErasuresAndErrorsWithinCapacity) {
    const ErasureCase cases[] = {
        {"GF(64) t=12 UPU length", 64, 0x43, 12, 25, 25},
        {"GF(64) t=12 any length", 64, 0x43, 12, 13, 63},
        {"GF(64) t=13 acts as t=12", 64, 0x43, 13, 13, 63},
        {"GF(256) t=12", 256, 0x11D, 12, 13, 255},
    };
    for (const ErasureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckErasureCapacity<ReedSolomon8Bit, uint8_t, uint8_t>(c, 1500, Correct8);
    }
}

TEST(ReedSolomon8Bit, TwelveErasuresAlone) {
    ReedSolomon8Bit codec(64, 0x43);
    std::mt19937 rng(5);
    const auto sent = As<uint8_t>(ReedSolomonEncode(codec, RandomData(rng, 13, 64), 12));
    auto word = sent;
    std::vector<uint8_t> erasures;
    for (int p = 0; p < 25; p += 2) {
        if (erasures.size() < 12) {
            erasures.push_back(static_cast<uint8_t>(p));
            word[static_cast<size_t>(p)] ^= 0x2A;
        }
    }
    EXPECT_EQ(codec.CorrectWithErasures(word.data(), 25, 12, erasures.data(), 12), 0);
    EXPECT_EQ(codec.GetCorrected(), 12);
    EXPECT_EQ(word, sent);
}

TEST(ReedSolomonInt, ErasuresAndErrorsWithinCapacity) {
    const ErasureCase cases[] = {
        {"GF(16) 0x13 t=5 mode message", 16, 0x13, 5, 7, 7}, {"GF(16) 0x13 t=6", 16, 0x13, 6, 7, 15},
        {"GF(1024) 0x409 t=12", 1024, 0x409, 12, 13, 200},   {"GF(1024) 0x409 t=20", 1024, 0x409, 20, 21, 1023},
        {"GF(64) 0x43 t=12", 64, 0x43, 12, 13, 63},
    };
    for (const ErasureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckErasureCapacity<ReedSolomonInt, uint32_t, int>(c, c.size == 1024 ? 200 : 1500, CorrectInt);
    }
}

// Over a primitive field the erasure corrector takes its syndromes and roots from the log tables: a word it calls
// clean or corrected has every syndrome zero by the field's own Horner products, and a word within capacity comes
// back exactly. Clean words, errors and erasures up to past capacity and random words; the Aztec fields up to their
// longest words, and the 8-bit codec's form of the same corrector.
TEST(ReedSolomonInt, TableCorrectionLeavesNoSyndrome) {
    const struct {
        const char* name;
        int size;
        int polynomial;
        int maxT;
        int trials;
    } cases[] = {
        {"GF(64) Aztec 6-bit", 64, 0x43, 40, 600},
        {"GF(256) Aztec 8-bit", 256, 0x12D, 120, 300},
        {"GF(1024) Aztec 10-bit", 1024, 0x409, 300, 60},
        {"GF(4096) Aztec 12-bit", 4096, 0x1069, 600, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReedSolomonInt codec(c.size, c.polynomial);
        ReedSolomon8Bit bytes(c.size, c.polynomial);
        ASSERT_TRUE(codec.IsPrimitive());
        std::mt19937 rng(77);
        for (int trial = 0; trial < c.trials; ++trial) {
            const int t = std::uniform_int_distribution<int>(2, c.maxT)(rng);
            // Every tenth word has the field's longest length.
            const int n = trial % 10 == 9 ? c.size - 1 : std::uniform_int_distribution<int>(t + 1, c.size - 1)(rng);
            const auto sent = As<uint32_t>(ReedSolomonEncode(codec, RandomData(rng, n - t, c.size), t));
            auto word = trial % 5 == 4 ? As<uint32_t>(RandomData(rng, n, c.size)) : sent;
            const int checks = 2 * (t / 2);
            const int f = std::uniform_int_distribution<int>(0, checks / 2)(rng);
            const int e = std::uniform_int_distribution<int>(0, (checks - f) / 2 + 2)(rng);
            const auto positions = RandomPositions(rng, n, e + f);
            std::vector<int> erasures(positions.begin() + e, positions.end());
            for (const int p : positions) {
                word[static_cast<size_t>(p)] ^= static_cast<uint32_t>(RandomNonZero(rng, c.size));
            }
            auto byteWord = As<uint8_t>(std::vector<int>(word.begin(), word.end()));
            const bool within = trial % 5 != 4 && 2 * e + f <= checks;
            const int status = codec.Correct(word.data(), n, t, erasures.data(), f);
            if (status == 0) {
                const auto s = Syndromes(codec, word, checks);
                ASSERT_TRUE(std::all_of(s.begin(), s.end(), [](int v) { return v == 0; })) << "trial " << trial;
            }
            if (within) {
                ASSERT_EQ(status, 0) << "trial " << trial << " n " << n << " t " << t;
                ASSERT_EQ(word, sent) << "trial " << trial;
            }
            if (c.size <= 256) {
                const std::vector<uint8_t> bytePositions(erasures.begin(), erasures.end());
                ASSERT_EQ(bytes.CorrectWithErasures(byteWord.data(), n, t, bytePositions.data(), f), status)
                    << "trial " << trial;
                ASSERT_EQ(bytes.GetCorrected(), codec.GetCorrected()) << "trial " << trial;
                ASSERT_EQ(std::vector<int>(byteWord.begin(), byteWord.end()),
                          std::vector<int>(word.begin(), word.end()))
                    << "trial " << trial;
            }
        }
    }
}

// Hostile arguments: each gives -1 (asan/ubsan watch the reads).
TEST(ReedSolomonHostile, ByteCodecRefuses) {
    std::mt19937 rng(8);
    ReedSolomon8Bit gf64(64, 0x43);
    ReedSolomon8Bit gf256(256, 0x11D);
    auto word25 = As<uint8_t>(ReedSolomonEncode(gf64, RandomData(rng, 13, 64), 12));
    word25[0] ^= 1;
    std::vector<uint8_t> word256(256, 7);
    std::vector<uint8_t> word64(64, 1);
    const uint8_t atN[] = {25};
    const uint8_t at255[] = {255};
    const uint8_t repeated[] = {3, 3};
    std::vector<uint8_t> thirteen;
    for (int p = 0; p < 13; ++p) {
        thirteen.push_back(static_cast<uint8_t>(p));
    }
    std::vector<uint8_t> outside{0, 1, 64, 3};

    struct Row {
        std::string name;
        int result;
    };
    std::vector<Row> rows;
    auto withErasures = [&](ReedSolomon8Bit& codec, std::vector<uint8_t> word, int n, int t, const uint8_t* e, int f) {
        return codec.CorrectWithErasures(word.data(), n, t, e, f);
    };
    auto errorsOnly = [&](ReedSolomon8Bit& codec, std::vector<uint8_t> word, int n, int t) {
        return codec.Correct(word.data(), n, t);
    };
    rows.push_back({"erasure at n", withErasures(gf64, word25, 25, 12, atN, 1)});
    rows.push_back({"erasure at 255", withErasures(gf64, word25, 25, 12, at255, 1)});
    rows.push_back({"repeated erasure", withErasures(gf64, word25, 25, 12, repeated, 2)});
    rows.push_back({"13 erasures with t = 12", withErasures(gf64, word25, 25, 12, thirteen.data(), 13)});
    rows.push_back({"negative erasure count", withErasures(gf64, word25, 25, 12, atN, -1)});
    rows.push_back({"null erasure list", withErasures(gf64, word25, 25, 12, nullptr, 2)});
    rows.push_back({"n = 256", errorsOnly(gf256, word256, 256, 10)});
    rows.push_back({"n = 256 with erasures", withErasures(gf256, word256, 256, 10, nullptr, 0)});
    rows.push_back({"n < t", errorsOnly(gf64, word25, 3, 4)});
    rows.push_back({"n < t with erasures", withErasures(gf64, word25, 11, 12, nullptr, 0)});
    rows.push_back({"n = 64 over GF(64)", errorsOnly(gf64, word64, 64, 4)});
    rows.push_back({"n = 64 over GF(64) with erasures", withErasures(gf64, word64, 64, 12, nullptr, 0)});
    rows.push_back({"symbol outside GF(64)", withErasures(gf64, outside, 4, 2, nullptr, 0)});
    rows.push_back({"symbol outside GF(64), errors only", errorsOnly(gf64, outside, 4, 2)});
    for (const int polynomial : {0x211, 0x8D, 0x11, -1}) {
        ReedSolomon8Bit bad(256, polynomial);
        EXPECT_FALSE(bad.HasTables());
        rows.push_back({"polynomial " + std::to_string(polynomial), errorsOnly(bad, word256, 20, 4)});
        rows.push_back(
            {"polynomial with erasures " + std::to_string(polynomial), withErasures(bad, word256, 20, 4, nullptr, 0)});
        // The arithmetic stays inside its tables.
        EXPECT_EQ(bad.Multiply(200, 300), 0);
        EXPECT_EQ(bad.Divide(200, 0), 255);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.result, -1);
    }
}

TEST(ReedSolomonHostile, IntCodecRefuses) {
    std::mt19937 rng(9);
    ReedSolomonInt gf1024(1024, 0x409);
    ReedSolomonInt gf64(64, 0x43);
    auto word = As<uint32_t>(ReedSolomonEncode(gf1024, RandomData(rng, 20, 1024), 12));
    word[4] ^= 9;
    const int n = static_cast<int>(word.size());
    std::vector<uint32_t> word64(64, 1);
    std::vector<uint32_t> big{1, 2, 5000, 4, 5, 6, 7, 8};

    struct Row {
        const char* name;
        std::vector<uint32_t> word;
        int n;
        int t;
        std::vector<int> erasures;
        int f;
        ReedSolomonInt* codec;
    };
    std::vector<int> thirteen;
    for (int p = 0; p < 13; ++p) {
        thirteen.push_back(p);
    }
    const Row rows[] = {
        {"erasure at -1", word, n, 12, {-1}, 1, &gf1024},
        {"erasure at n", word, n, 12, {n}, 1, &gf1024},
        {"erasure at 300", word, n, 12, {300}, 1, &gf1024},
        {"repeated erasure", word, n, 12, {5, 6, 5}, 3, &gf1024},
        {"13 erasures with t = 12", word, n, 12, thirteen, 13, &gf1024},
        {"null erasures with a count", word, n, 12, {}, 2, &gf1024},
        {"n equal to T", word, 12, 12, {}, 0, &gf1024},
        {"n below T", word, 5, 12, {}, 0, &gf1024},
        {"n zero", word, 0, 0, {}, 0, &gf1024},
        {"n = 64 over GF(64)", word64, 64, 4, {}, 0, &gf64},
        {"symbol outside GF(1024)", big, 8, 4, {}, 0, &gf1024},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto copy = row.word;
        EXPECT_EQ(
            row.codec->Correct(copy.data(), row.n, row.t, row.erasures.empty() ? nullptr : row.erasures.data(), row.f),
            -1);
    }
    for (const int polynomial : {0x211, 0x8D}) {
        ReedSolomonInt bad(256, polynomial);
        auto copy = word;
        EXPECT_EQ(bad.Correct(copy.data(), 30, 4, nullptr, 0), -1);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace

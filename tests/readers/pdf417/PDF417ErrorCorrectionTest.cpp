/*
 * Tests a Reed-Solomon encoder and two correctors, one for errors alone and one that is also told
 * erasure positions, over the integers modulo 929. Words are encoded from seeded random data,
 * damaged at chosen positions and corrected, and the result is held against the clean word or
 * against syndromes computed here with slow, simple arithmetic. Each correction goes through a
 * wrapper that runs both the vector and the portable path and demands equal outcomes. Fixed tables
 * cover limits and rejected input, sweeps cover many lengths, and a last test runs the same jobs
 * on several threads. The random draws depend on call order, so inserting a draw changes all later
 * damage in that test.
 */
#include "readers/pdf417/PDF417ErrorCorrection.h"

#include "support/FixtureTable.h"
#include "support/SanitizerBuild.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

// A prime, so every non-zero value has an inverse. The powers of 3 run through all 928 non-zero
// values before repeating, which is why exponents may be reduced modulo kField - 1.
constexpr int kField = 929;

// Plain reference arithmetic, independent of the corrector's tables.
int PowerOfThree(int exponent) {
    // Reducing at each step keeps the product small: 3^6 is 729, and 3^7 is 2187, which leaves
    // 329.
    int value = 1;
    for (int i = 0; i < exponent; ++i) {
        value = value * 3 % kField;
    }
    return value;
}

// Tries each candidate in turn, which is slow but plainly correct: for 3 it finds 310, since 930 =
// 929 + 1. Zero has no inverse and gives 0, so callers must make sure that the value is non-zero.
int InverseOf(int value) {
    for (int k = 1; k < kField; ++k) {
        if (value * k % kField == 1) {
            return k;
        }
    }
    return 0;
}

// r(3^j), codeword[0] the highest power.
int Syndrome(const std::vector<int>& word, int j) {
    // Horner's scheme: each step multiplies what has been gathered by x and adds the next
    // codeword. For the word {1, 2} and j = 1 the value goes 1, then 1 * 3 + 2 = 5. The largest
    // intermediate, 928 * 928 + 928, fits an int easily.
    const int x = PowerOfThree(j);
    int value = 0;
    for (int c : word) {
        value = (value * x + c) % kField;
    }
    return value;
}

// A word is valid when it vanishes at 3^1 up to 3^checkCount. The roots start at exponent 1, so j
// = 0 is not tested.
bool AllSyndromesZero(const std::vector<int>& word, int checkCount) {
    for (int j = 1; j <= checkCount; ++j) {
        if (Syndrome(word, j) != 0) {
            return false;
        }
    }
    return true;
}

std::vector<int> EncodedWord(std::mt19937& random, int dataCount, int checkCount) {
    std::vector<int> word(static_cast<size_t>(dataCount + checkCount));
    std::uniform_int_distribution<int> value(0, kField - 1);
    for (int i = 0; i < dataCount; ++i) {
        word[static_cast<size_t>(i)] = value(random);
    }
    // The check positions are still zero here and the encoder fills them in place. ASSERT_TRUE
    // cannot be used, because it needs a function that returns void.
    EXPECT_TRUE(EncodePDF417ErrorCorrection(word, dataCount, checkCount));
    return word;
}

// `amount` distinct positions of the word, in random order.
std::vector<int> DistinctPositions(std::mt19937& random, int count, int amount) {
    std::vector<int> all(static_cast<size_t>(count));
    std::iota(all.begin(), all.end(), 0);
    std::shuffle(all.begin(), all.end(), random);
    // The amount must not exceed count: a longer resize would append zeros and so repeat position
    // 0.
    all.resize(static_cast<size_t>(amount));
    return all;
}

void AddErrors(std::mt19937& random, std::vector<int>& word, const std::vector<int>& positions) {
    // Zero is left out of the range, so a single hit does change the codeword: 900 plus 100
    // becomes 71. Positions should be distinct, since two hits on one codeword could cancel out.
    std::uniform_int_distribution<int> delta(1, kField - 1);
    for (int p : positions) {
        int& c = word[static_cast<size_t>(p)];
        c = (c + delta(random)) % kField;
    }
}

// Changes the codeword at `position` so that S_checkCount becomes zero.
void ZeroTopSyndrome(std::vector<int>& word, int checkCount, int position) {
    const int count = static_cast<int>(word.size());
    // A change of 1 at this position changes S_checkCount by x^(count - 1 - position) with x =
    // 3^checkCount, which is this power of three.
    const int weight = PowerOfThree(checkCount * (count - 1 - position) % (kField - 1));
    // Solves S + delta * weight = 0. With S = 5 and weight 3 this is 924 * 310 modulo 929 = 308,
    // and 308 * 3 = 924 cancels the 5. If S is zero already, delta is 0 and the word stays as it
    // is.
    const int delta = (kField - Syndrome(word, checkCount)) * InverseOf(weight) % kField;
    int& c = word[static_cast<size_t>(position)];
    c = (c + delta) % kField;
}

// Everything a correction call leaves behind. The defaulted comparison covers all three fields, so
// the two paths must agree on the word even when the correction fails.
struct Outcome {
    int result;
    int corrected;
    std::vector<int> word;
    bool operator==(const Outcome&) const = default;
};

// Every correction runs with the field lanes and with their portable twin, which must leave the same.
Outcome Correct(const std::vector<int>& word, int checkCount) {
    Outcome out[2];
    for (const bool vectorPaths : {true, false}) {
        Outcome& o = out[vectorPaths ? 0 : 1];
        // Each path gets its own fresh copy of the word, as correction works in place. The count
        // starts at -7, which no test expects, so a corrector that forgets to set it is noticed.
        o = {0, -7, word};
        o.result = CorrectPDF417Errors(o.word, checkCount, o.corrected, vectorPaths);
    }
    EXPECT_EQ(out[0], out[1]) << "the vector path and its portable twin differ";
    return out[0];
}

// Works like Correct, but passes the erasure positions on unfiltered, so invalid lists reach the
// corrector. An empty list leaves it to find the errors by itself.
Outcome CorrectWithErasures(const std::vector<int>& word, int checkCount, const std::vector<int>& erasures) {
    Outcome out[2];
    for (const bool vectorPaths : {true, false}) {
        Outcome& o = out[vectorPaths ? 0 : 1];
        o = {0, -7, word};
        o.result = CorrectPDF417ErrorsWithErasures(o.word, checkCount, erasures, o.corrected, vectorPaths);
    }
    EXPECT_EQ(out[0], out[1]) << "the vector path and its portable twin differ";
    return out[0];
}

TEST(PDF417ErrorCorrection, GeneratorsMatchTheStandardsCoefficients) {
    // Encoding the single data codeword 1 leaves x^k mod g(x) = -(g(x) - x^k), so the check codewords are the
    // generator's coefficients, highest power first.
    const auto rows = ::Solvaren::Test::ReadFixtureTable("pdf417-ec-coefficients.tsv");
    // One row for each level from 0 to 8, where k = 2 << level runs from 2 to 512.
    ASSERT_EQ(rows.size(), 9u);
    for (const auto& row : rows) {
        SCOPED_TRACE("level " + row[0]);
        const int k = std::stoi(row[1]);
        EXPECT_EQ(k, 2 << std::stoi(row[0]));
        std::vector<int> expected;
        std::istringstream coefficients(row[2]);
        for (int a; coefficients >> a;) {
            // The table lists the lowest power first, so inserting at the front reverses it. For k
            // = 2 the generator (x - 3)(x - 9) is x^2 - 12x + 27, which gives the check codewords
            // 917 and 27.
            expected.insert(expected.begin(), a);
        }
        std::vector<int> word(static_cast<size_t>(1 + k), 0);
        word[0] = 1;
        ASSERT_TRUE(EncodePDF417ErrorCorrection(word, 1, k));
        EXPECT_EQ(std::vector<int>(word.begin() + 1, word.end()), expected);
        EXPECT_TRUE(AllSyndromesZero(word, k));
    }
}

TEST(PDF417ErrorCorrection, EncoderRejectsBadParameters) {
    struct Case {
        const char* name;
        int dataCount;
        int checkCount;
        size_t size;
    };
    // Each row breaks one rule while the others hold: 417 + 512 is one codeword over the limit of
    // 928, and 13 places are one short of 10 + 4.
    const std::vector<Case> cases = {
        {"one check codeword", 10, 1, 11}, {"513 check codewords", 10, 513, 523},     {"929 codewords", 417, 512, 929},
        {"negative data count", -1, 4, 8}, {"span shorter than the word", 10, 4, 13},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<int> word(row.size, 5);
        EXPECT_FALSE(EncodePDF417ErrorCorrection(word, row.dataCount, row.checkCount));
        // A refused call must not have written anything, so the filler value 5 is still in every
        // place.
        EXPECT_EQ(word, std::vector<int>(row.size, 5));
    }
    // The largest word accepted, 416 + 512 = 928, stands right beside the rejected 929.
    std::vector<int> largest(928, 1);
    EXPECT_TRUE(EncodePDF417ErrorCorrection(largest, 416, 512));
    EXPECT_TRUE(AllSyndromesZero(largest, 512));
}

TEST(PDF417ErrorCorrection, EdgeCases) {
    std::mt19937 random(929);
    // 20 data and 8 check codewords give positions 0 to 27, so 27 is the last valid erasure and 28
    // the first invalid one.
    const std::vector<int> clean = EncodedWord(random, 20, 8);

    struct Case {
        const char* name;
        std::vector<int> word;
        int checkCount;
        std::vector<int> errors;   // positions damaged by a random non-zero amount
        std::vector<int> erasures; // the erasure corrector's positions (also damaged)
        bool withErasures;
        int result;
        int corrected;
    };
    const std::vector<int> shortClean = EncodedWord(random, 6, 2);
    // An unknown error costs two syndromes, one for its place and one for its amount, and an
    // erasure costs one. Two errors and four erasures thus use 2 * 2 + 4 = 8, all that k = 8
    // offers, as do eight erasures. With k = 2 a single error would use up both syndromes and
    // leave nothing to confirm it, so the expected answer is -1.
    const std::vector<Case> cases = {
        {"no errors", clean, 8, {}, {}, false, 0, 0},
        {"three errors with k = 8", clean, 8, {2, 11, 25}, {}, false, 0, 3},
        {"three errors with k = 8, erasure corrector", clean, 8, {2, 11, 25}, {}, true, 0, 3},
        {"two errors and four erasures", clean, 8, {0, 17}, {3, 9, 22, 27}, true, 0, 6},
        {"an error in the last codeword", clean, 8, {27}, {}, false, 0, 1},
        {"an error in the first codeword", clean, 8, {0}, {}, false, 0, 1},
        {"eight erasures", clean, 8, {}, {0, 4, 8, 12, 16, 20, 24, 27}, true, 0, 8},
        {"k = 2 detects one error", shortClean, 2, {3}, {}, false, -1, 0},
        {"k = 2 detects one error, erasure corrector", shortClean, 2, {3}, {}, true, -1, 0},
        {"k = 1", clean, 1, {3}, {}, false, -1, 0},
        {"k = 513", clean, 513, {}, {}, false, -1, 0},
        {"k = 1, erasure corrector", clean, 1, {}, {}, true, -1, 0},
        {"k = 513, erasure corrector", clean, 513, {}, {}, true, -1, 0},
        {"count 929", std::vector<int>(929, 0), 8, {}, {}, false, -1, 0},
        {"count 929, erasure corrector", std::vector<int>(929, 0), 8, {}, {}, true, -1, 0},
        {"more erasures than check codewords", clean, 8, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, true, -1, 0},
        {"an erasure past the end", clean, 8, {}, {28}, true, -1, 0},
        {"a negative erasure position", clean, 8, {}, {-1}, true, -1, 0},
        {"a repeated erasure position", clean, 8, {}, {5, 9, 5}, true, -1, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<int> damaged = row.word;
        AddErrors(random, damaged, row.errors);
        // Only valid positions are damaged, because AddErrors indexes the word without a check.
        // The corrector still receives the full list, invalid entries included.
        std::vector<int> inRange;
        std::copy_if(row.erasures.begin(), row.erasures.end(), std::back_inserter(inRange),
                     [&](int p) { return p >= 0 && p < static_cast<int>(damaged.size()); });
        AddErrors(random, damaged, inRange);
        const Outcome out = row.withErasures ? CorrectWithErasures(damaged, row.checkCount, row.erasures)
                                             : Correct(damaged, row.checkCount);
        EXPECT_EQ(out.result, row.result);
        EXPECT_EQ(out.corrected, row.corrected);
        // Success must restore the undamaged word, while a refusal must leave the damaged one
        // exactly as it was passed in.
        if (row.result == 0) {
            EXPECT_EQ(out.word, row.word);
        } else if (row.result == -1 && row.corrected == 0) {
            EXPECT_EQ(out.word, damaged) << "a rejected call leaves the word alone";
        }
    }
}

TEST(PDF417ErrorCorrection, CleanWordWithErasurePositionsIsLeftAlone) {
    std::mt19937 random(17);
    const std::vector<int> clean = EncodedWord(random, 20, 8);
    // The positions are only marked as doubtful; their codewords are right. The expected count of
    // 0 shows that corrected counts changed codewords, not listed positions.
    const Outcome out = CorrectWithErasures(clean, 8, {1, 2, 3, 27});
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.corrected, 0);
    EXPECT_EQ(out.word, clean);
}

// The corrected word of a miscorrection: S_1..S_(k-1) are zero afterwards, S_k is not. With S_k zero before
// correction, only k - 1 syndromes are solved; checking just those would report success with wrong data.
TEST(PDF417ErrorCorrection, MiscorrectionThatClearsOnlyTheLowSyndromesFails) {
    std::mt19937 random(4109);
    for (const int k : {4, 8, 16, 64}) {
        SCOPED_TRACE(k);
        const int dataCount = 30;
        const int count = dataCount + k;
        const std::vector<int> clean = EncodedWord(random, dataCount, k);
        // A word whose S_1..S_(k-1) vanish: check codewords for the roots 3^1..3^(k-1) only.
        std::vector<int> alias = EncodedWord(random, count - (k - 1), k - 1);
        ASSERT_NE(Syndrome(alias, k), 0);
        std::vector<int> damaged = clean;
        const std::vector<int> errors = DistinctPositions(random, count, k / 2 - 1);
        // Damage of k / 2 - 1 errors needs k - 2 syndromes, for example 6 with k = 8. The k - 1
        // low ones are therefore enough to remove it.
        AddErrors(random, damaged, errors);
        // damaged + lambda * alias, lambda chosen so that S_k becomes zero.
        const int lambda = (kField - Syndrome(damaged, k)) * InverseOf(Syndrome(alias, k)) % kField;
        for (size_t i = 0; i < damaged.size(); ++i) {
            // Adding a multiple of alias leaves S_1 to S_(k-1) as they were and moves only S_k. A
            // corrector that trusts the low syndromes would remove the errors and stop at clean +
            // lambda * alias, where S_k is not zero.
            damaged[i] = (damaged[i] + lambda * alias[i]) % kField;
        }
        ASSERT_EQ(Syndrome(damaged, k), 0);
        // Makes sure that S_k is the only syndrome missing at the top, so that exactly k - 1
        // remain to work with.
        ASSERT_NE(Syndrome(damaged, k - 1), 0);
        for (const bool withErasures : {false, true}) {
            SCOPED_TRACE(withErasures ? "erasure corrector" : "errors only");
            const Outcome out = withErasures ? CorrectWithErasures(damaged, k, {}) : Correct(damaged, k);
            // Only a non-zero result is required, not a particular one, since the word may already
            // have been altered when the failure shows.
            EXPECT_NE(out.result, 0);
            EXPECT_NE(out.word, clean);
        }
    }
}

// With S_k zero by chance, k - 1 syndromes remain for k - 2 erasures: still within what the code corrects.
TEST(PDF417ErrorCorrection, ErasuresCorrectedWhenTheTopSyndromeHappensToBeZero) {
    std::mt19937 random(3);
    for (const int k : {4, 6, 8, 16, 64}) {
        SCOPED_TRACE(k);
        const int count = 40 + k;
        const std::vector<int> clean = EncodedWord(random, 40, k);
        // With k = 4 this is two erasures against the three syndromes that are left once S_4 is
        // zero.
        const std::vector<int> erased = DistinctPositions(random, count, k - 2);
        std::vector<int> damaged = clean;
        AddErrors(random, damaged, erased);
        // The adjustment goes to a codeword that is already erased, so the damage stays within the
        // listed positions. At any other place it would add an unknown error.
        ZeroTopSyndrome(damaged, k, erased.front());
        ASSERT_EQ(Syndrome(damaged, k), 0);
        ASSERT_NE(Syndrome(damaged, k - 1), 0);
        const Outcome out = CorrectWithErasures(damaged, k, erased);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.corrected, k - 2);
        EXPECT_EQ(out.word, clean);
    }
}

// Size of a sweep: the step between values of k, and how many random data lengths are added to the
// two extreme ones.
struct SweepCounts {
    int kStep;
    int lengthsPerK;
};

// Every k = 2, 4, ..., 512 in the default build; a smaller table under the sanitizers.
SweepCounts Sweep() {
    // The full table gives 256 values of k with five lengths each, 1280 words. The small one
    // visits k = 2, 64, 126 and so on up to 498 with three lengths each, 27 words.
    return ::Solvaren::Test::kSanitizerBuild ? SweepCounts{62, 1} : SweepCounts{2, 3};
}

std::vector<int> DataLengths(std::mt19937& random, int k, int perK) {
    // The shortest and the longest data part are in every list; for k = 512 the longest is 416,
    // which fills the 928 codewords.
    std::vector<int> lengths = {1, 928 - k};
    std::uniform_int_distribution<int> length(1, 928 - k);
    for (int i = 0; i < perK; ++i) {
        lengths.push_back(length(random));
    }
    return lengths;
}

// Calls check(random, k, clean word) for every k of the sweep and several data lengths each.
template <typename Check> void SweepEncodedWords(unsigned seed, Check check) {
    // One generator serves the lengths, the words and the check itself, which gets it by
    // reference. A seed therefore fixes the whole sweep. An ASSERT that fails inside a check
    // leaves only that call, and the sweep goes on.
    std::mt19937 random(seed);
    const SweepCounts sweep = Sweep();
    for (int k = 2; k <= 512; k += sweep.kStep) {
        for (const int dataCount : DataLengths(random, k, sweep.lengthsPerK)) {
            SCOPED_TRACE("k " + std::to_string(k) + ", data " + std::to_string(dataCount));
            check(random, k, EncodedWord(random, dataCount, k));
        }
    }
}

TEST(PDF417ErrorCorrection, SeededSweepWithinCapacity) {
    SweepEncodedWords(15438, [](std::mt19937& random, int k, const std::vector<int>& clean) {
        const int count = static_cast<int>(clean.size());
        // The limit keeps two syndromes in reserve: k = 8 allows 3 errors, and k = 2 allows none.
        // The test takes the limit itself and a random number up to it.
        const int maxErrors = std::min(k / 2 - 1, count);
        for (const int t : {maxErrors, std::uniform_int_distribution<int>(0, maxErrors)(random)}) {
            std::vector<int> damaged = clean;
            AddErrors(random, damaged, DistinctPositions(random, count, t));
            const Outcome out = Correct(damaged, k);
            ASSERT_EQ(out.result, 0) << t << " errors";
            EXPECT_EQ(out.corrected, t);
            EXPECT_EQ(out.word, clean);
        }
        const int e = std::min(std::uniform_int_distribution<int>(0, k - 2)(random), count);
        // Spends what the erasures leave over: for k = 16 and e = 5 this is (14 - 5) / 2 = 4
        // errors, and 2 * 4 + 5 = 13 stays within k - 2 = 14. The second pair below uses the whole
        // allowance on erasures.
        const int t = std::min((k - 2 - e) / 2, count - e);
        for (const auto& [errors, erasures] : {std::pair{t, e}, std::pair{0, std::min(k - 2, count)}}) {
            const std::vector<int> positions = DistinctPositions(random, count, errors + erasures);
            // The first positions stay unknown to the corrector and only the rest are reported,
            // though all of them are damaged.
            const std::vector<int> erased(positions.begin() + errors, positions.end());
            std::vector<int> damaged = clean;
            AddErrors(random, damaged, positions);
            const Outcome out = CorrectWithErasures(damaged, k, erased);
            ASSERT_EQ(out.result, 0) << errors << " errors, " << erasures << " erasures";
            EXPECT_EQ(out.corrected, errors + erasures);
            EXPECT_EQ(out.word, clean);
        }
    });
}

TEST(PDF417ErrorCorrection, SeededSweepBeyondCapacityNeverClaimsSuccessWithSyndromesLeft) {
    SweepEncodedWords(92900, [](std::mt19937& random, int k, const std::vector<int>& clean) {
        const int count = static_cast<int>(clean.size());
        // Starts two above the k / 2 - 1 errors of the other sweep, so k = 8 gets 5 to 10 errors.
        // Short words need the cap: k = 2 with one data codeword has only three positions.
        const int t = std::min(std::uniform_int_distribution<int>(k / 2 + 1, k + 2)(random), count);
        for (const bool zeroTop : {false, true}) {
            SCOPED_TRACE(zeroTop ? "S_k zero before correction" : "random damage");
            std::vector<int> damaged = clean;
            const std::vector<int> positions = DistinctPositions(random, count, t);
            AddErrors(random, damaged, positions);
            if (zeroTop) {
                ZeroTopSyndrome(damaged, k, positions.front());
            }
            const Outcome plain = Correct(damaged, k);
            // So much damage can bring a word close to a different valid one, so success with
            // other data is accepted. What must not happen is a result of 0 while a syndrome is
            // still non-zero.
            EXPECT_TRUE(plain.result != 0 || AllSyndromesZero(plain.word, k)) << plain.result;
            // Reports some of the damaged positions, from none up to k, so the remaining ones act
            // as unknown errors.
            const int e = std::uniform_int_distribution<int>(0, std::min(k, t))(random);
            const std::vector<int> erased(positions.begin(), positions.begin() + e);
            const Outcome withErasures = CorrectWithErasures(damaged, k, erased);
            EXPECT_TRUE(withErasures.result != 0 || AllSyndromesZero(withErasures.word, k)) << withErasures.result;
        }
    });
}

TEST(PDF417ErrorCorrection, EightThreadsAtOnceGiveTheSingleThreadResults) {
    std::mt19937 random(8);
    struct Job {
        std::vector<int> word;
        std::vector<int> erasures;
        int k;
    };
    std::vector<Job> jobs;
    for (int i = 0; i < 64; ++i) {
        // Cycles through the nine sizes 2, 4, ..., 512, so the threads work on short and long
        // words side by side.
        const int k = 2 << (i % 9);
        const int dataCount = std::uniform_int_distribution<int>(1, 928 - k)(random);
        std::vector<int> word = EncodedWord(random, dataCount, k);
        // Damages k / 2 codewords, so some jobs may fail. That does no harm, as the test compares
        // outcomes with each other and not with the clean word.
        const std::vector<int> positions = DistinctPositions(random, dataCount + k, k / 2);
        AddErrors(random, word, positions);
        // Reports none, an eighth or a quarter of k as erasures, rounded down: k = 8 comes with i
        // % 3 = 2 and gets 2, while k = 4 gets 4 / 8 = 0.
        jobs.push_back({word, std::vector<int>(positions.begin(), positions.begin() + (i % 3) * k / 8), k});
    }
    // The job list is only read, since the wrappers copy each word, so the threads can share it.
    // Every job adds two outcomes in a fixed order, which lets the lists be compared by index.
    const auto runAll = [&jobs](std::vector<Outcome>& outcomes) {
        for (const Job& job : jobs) {
            outcomes.push_back(Correct(job.word, job.k));
            outcomes.push_back(CorrectWithErasures(job.word, job.k, job.erasures));
        }
    };
    // Has its full size before the first thread starts, so the references handed out below stay
    // valid. Each thread writes to its own list.
    std::vector<std::vector<Outcome>> threaded(8);
    {
        // The inner block matters: a jthread joins when destroyed, so all eight lists are complete
        // once the block ends and may then be read.
        std::vector<std::jthread> threads;
        for (auto& outcomes : threaded) {
            threads.emplace_back([&runAll, &outcomes] { runAll(outcomes); });
        }
    }
    // The reference run comes after the threads. When this test runs alone, the first correction
    // calls are thus made concurrently, which would also expose trouble in anything set up on
    // first use.
    std::vector<Outcome> single;
    runAll(single);
    for (const auto& outcomes : threaded) {
        ASSERT_EQ(outcomes.size(), single.size());
        for (size_t i = 0; i < single.size(); ++i) {
            EXPECT_EQ(outcomes[i].result, single[i].result) << i;
            EXPECT_EQ(outcomes[i].corrected, single[i].corrected) << i;
            EXPECT_EQ(outcomes[i].word, single[i].word) << i;
        }
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren

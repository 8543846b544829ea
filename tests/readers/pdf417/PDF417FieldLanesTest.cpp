/*
 * Checks arithmetic modulo 929 done in four float lanes against the plain integer remainder. The
 * first test feeds the lane reduction runs of consecutive integers; the second sends residue
 * factors and an addend through both the lane form and the one-value form. Results are compared
 * exactly, with no tolerance, because the integers involved stay far below 2^24, up to which a
 * float holds every integer.
 */
#include "readers/pdf417/PDF417FieldLanes.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

constexpr int kField = 929;

// The lanes against the plain remainder for every value in a range, four consecutive values a call.
TEST(PDF417FieldLanes, ReduceMatchesTheRemainderOverEveryReachableValue) {
    struct Case {
        const char* name;
        int first;
        int last;
    };
    // The last range ends at 928 x 928 + 928 = 862112, the largest a x b + c can be for residues.
    // The range before it goes on past 929^2 = 863041.
    const std::vector<Case> cases = {
        {"residues", 0, kField - 1},
        {"around the first multiples", kField - 4, 3 * kField + 4},
        {"around 929^2", kField * kField - 8, kField * kField + kField - 1},
        {"everything a product of residues plus a residue reaches", 0, (kField - 1) * (kField - 1) + kField - 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        int mismatches = 0;
        for (int x = row.first; x <= row.last; x += 4) {
            alignas(16) std::array<float, 4> lanes;
            for (int i = 0; i < 4; ++i) {
                // The clamp to row.last fills up the final call: the 929 values from 0 leave 928
                // alone, so that call carries 928 four times.
                lanes[static_cast<size_t>(i)] = static_cast<float>(std::min(x + i, row.last));
            }
            alignas(16) std::array<float, 4> reduced;
            _mm_store_ps(reduced.data(), ReducePDF417Lanes(_mm_load_ps(lanes.data())));
            for (int i = 0; i < 4; ++i) {
                const int value = std::min(x + i, row.last);
                // The counter grows only on a difference, since && skips it otherwise, and the
                // first five differences are printed.
                if (reduced[static_cast<size_t>(i)] != static_cast<float>(value % kField) && ++mismatches <= 5) {
                    ADD_FAILURE() << value << " gives " << reduced[static_cast<size_t>(i)];
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Every pair of residues with the extreme addends, in the lanes and in their portable twin.
TEST(PDF417FieldLanes, MulAddMatchesTheIntegerForm) {
    for (const int addend : {0, 1, kField - 1}) {
        SCOPED_TRACE(addend);
        int mismatches = 0;
        for (int a = 0; a < kField; ++a) {
            for (int b = 0; b < kField; b += 4) {
                alignas(16) std::array<float, 4> factors;
                for (int i = 0; i < 4; ++i) {
                    // 929 is 4 x 232 + 1, so the last call starts at b = 928 and wraps to the
                    // factors 928, 0, 1, 2.
                    factors[static_cast<size_t>(i)] = static_cast<float>((b + i) % kField);
                }
                alignas(16) std::array<float, 4> out;
                _mm_store_ps(out.data(),
                             MulAddPDF417Lanes(_mm_set1_ps(static_cast<float>(a)), _mm_load_ps(factors.data()),
                                               _mm_set1_ps(static_cast<float>(addend))));
                for (int i = 0; i < 4; ++i) {
                    const int expected = (a * ((b + i) % kField) + addend) % kField;
                    mismatches += out[static_cast<size_t>(i)] != static_cast<float>(expected);
                    mismatches += MulAddPDF417(static_cast<float>(a), factors[static_cast<size_t>(i)],
                                               static_cast<float>(addend)) != static_cast<float>(expected);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren

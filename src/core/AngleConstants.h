#pragma once

// Pi and the degree factor in the precisions the readers compute with. Each call site keeps the value and the
// order of operations it has: the factors differ in the last bits, and a skew or octant truncated from them
// moves by one at the quarter turns (the ten-place factor turns -90 degrees into 269.99999999999997), so two
// of them are never merged into one.
namespace Solvaren {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kPiTo11Places = 3.14159265359;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kDegreesPerRadianTo10Places = 57.2957795131;

// Multiples of the 11-place pi, as the octant folding of the trace reader's skew uses them.
inline constexpr double kHalfPiTo11Places = kPiTo11Places / 2;
inline constexpr double kThreeQuarterPiTo11Places = kPiTo11Places * 3 / 4;
inline constexpr double kTwoPiTo11Places = kPiTo11Places * 2;
static_assert(kHalfPiTo11Places == 1.570796326795 && kThreeQuarterPiTo11Places == 2.3561944901925003 &&
              kTwoPiTo11Places == 6.28318530718);
// One unit in the last place above a quarter of the 11-place pi, as the folding has always added it.
inline constexpr double kQuarterPiTo11PlacesAndUlp = 0.7853981633975001;
static_assert(kQuarterPiTo11PlacesAndUlp != kPiTo11Places / 4);

} // namespace Solvaren

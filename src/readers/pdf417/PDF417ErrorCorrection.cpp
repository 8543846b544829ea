#include "readers/pdf417/PDF417ErrorCorrection.h"

#include "readers/pdf417/PDF417FieldLanes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Solvaren {

namespace {

constexpr int kField = 929;
constexpr int kMaxCheck = 512;
constexpr int kMaxCount = 928;
// The longest polynomial formed: a quotient of degree up to 513 times a locator of degree up to 256.
constexpr int kTerms = 776;

// Powers of the primitive element 3, discrete logarithms (log 1 = 928, so the root 1 names the last
// codeword) and inverses; 0 has no logarithm and no inverse (-1), which the correctors never look up.
struct GaloisTables {
    std::array<int, kField> powers;
    std::array<int, kField> logs;
    std::array<int, kField> inverses;
};

constexpr GaloisTables MakeGaloisTables() {
    GaloisTables t{};
    int power = 1;
    for (int i = 0; i < kField; ++i) {
        t.powers[static_cast<size_t>(i)] = power;
        power = power * 3 % kField;
    }
    t.logs[0] = -1;
    for (int i = 1; i < kField; ++i) {
        t.logs[static_cast<size_t>(t.powers[static_cast<size_t>(i)])] = i;
    }
    t.inverses[0] = -1;
    for (int i = 1; i < kField; ++i) {
        const int log = t.logs[static_cast<size_t>(i)];
        t.inverses[static_cast<size_t>(i)] = t.powers[static_cast<size_t>((kField - 1 - log) % (kField - 1))];
    }
    return t;
}

constexpr GaloisTables kGalois = MakeGaloisTables();

constexpr bool IsFieldOfThree() {
    for (int i = 1; i < kField; ++i) {
        const auto index = static_cast<size_t>(i);
        if (kGalois.powers[static_cast<size_t>(kGalois.logs[index])] != i ||
            i * kGalois.inverses[index] % kField != 1) {
            return false;
        }
    }
    return kGalois.logs[1] == kField - 1;
}
static_assert(IsFieldOfThree(), "3 generates GF(929)");

int Power(int exponent) {
    return kGalois.powers[static_cast<size_t>(exponent)];
}
int Log(int element) {
    return kGalois.logs[static_cast<size_t>(element)];
}
int Inverse(int element) {
    return kGalois.inverses[static_cast<size_t>(element)];
}

int Mul(int a, int b) {
    return a * b % kField;
}
// Add and Sub take residues in 0..928, so one comparison reduces.
int Add(int a, int b) {
    const int sum = a + b;
    return sum >= kField ? sum - kField : sum;
}
int Sub(int a, int b) {
    const int difference = a - b;
    return difference < 0 ? difference + kField : difference;
}
// A received codeword outside 0..928 counts by its residue, so field arithmetic never sees it.
int Reduce(int value) {
    const int r = value % kField;
    return r < 0 ? r + kField : r;
}

// Coefficients lowest power first; degree -1 is the zero polynomial.
struct Poly {
    std::array<int, kTerms> c;
    int degree;
};

void Trim(Poly& p) {
    while (p.degree >= 0 && p.c[static_cast<size_t>(p.degree)] == 0) {
        --p.degree;
    }
}

Poly Monomial(int degree, int coefficient) {
    Poly p{};
    p.c[static_cast<size_t>(degree)] = coefficient;
    p.degree = coefficient == 0 ? -1 : degree;
    return p;
}

int Evaluate(const Poly& p, int x) {
    int value = 0;
    for (int i = p.degree; i >= 0; --i) {
        value = (value * x + p.c[static_cast<size_t>(i)]) % kField;
    }
    return value;
}

// Every field element as a float lane, padded to whole groups of four (the pad lanes are never read).
constexpr size_t kLaneCount = (kField + 3) / 4 * 4;
struct alignas(16) FieldLanes {
    std::array<float, kLaneCount> v;
};
constexpr FieldLanes MakeElementLanes() {
    FieldLanes lanes{};
    for (size_t x = 0; x < kLaneCount; ++x) {
        lanes.v[x] = static_cast<float>(x % kField);
    }
    return lanes;
}
constexpr FieldLanes kElementLanes = MakeElementLanes();

// p(x) for every field element x at once (the root search), four lanes over x at a time with vectorPaths.
void EvaluateEverywhere(const Poly& p, FieldLanes& values, bool vectorPaths) {
    values.v.fill(0.0f);
    for (int i = p.degree; i >= 0; --i) {
#if defined(__SSE2__)
        if (vectorPaths) {
            const __m128 c = _mm_set1_ps(static_cast<float>(p.c[static_cast<size_t>(i)]));
            for (size_t x = 0; x < kLaneCount; x += 4) {
                const __m128 value = _mm_load_ps(&values.v[x]);
                _mm_store_ps(&values.v[x], MulAddPDF417Lanes(value, _mm_load_ps(&kElementLanes.v[x]), c));
            }
            continue;
        }
#endif
        const auto c = static_cast<float>(p.c[static_cast<size_t>(i)]);
        for (size_t x = 0; x < kLaneCount; ++x) {
            values.v[x] = MulAddPDF417(values.v[x], kElementLanes.v[x], c);
        }
    }
}

int EvaluateDerivative(const Poly& p, int x) {
    int value = 0;
    for (int i = p.degree; i >= 1; --i) {
        value = (value * x + Mul(i, p.c[static_cast<size_t>(i)])) % kField;
    }
    return value;
}

// a * b, keeping the terms up to x^maxDegree. The sums are reduced once at the end: at most kTerms products
// below 929^2 each stay below 2^32.
Poly Product(const Poly& a, const Poly& b, int maxDegree) {
    static_assert(static_cast<uint64_t>(kTerms) * (kField - 1) * (kField - 1) < (uint64_t{1} << 32));
    Poly p{};
    p.degree = a.degree < 0 || b.degree < 0 ? -1 : std::min({a.degree + b.degree, maxDegree, kTerms - 1});
    std::array<uint32_t, kTerms> sums{};
    for (int i = 0; i <= a.degree && i <= p.degree; ++i) {
        const auto ai = static_cast<uint32_t>(a.c[static_cast<size_t>(i)]);
        for (int j = 0; j <= b.degree && i + j <= p.degree; ++j) {
            sums[static_cast<size_t>(i + j)] += ai * static_cast<uint32_t>(b.c[static_cast<size_t>(j)]);
        }
    }
    for (int k = 0; k <= p.degree; ++k) {
        p.c[static_cast<size_t>(k)] = static_cast<int>(sums[static_cast<size_t>(k)] % kField);
    }
    Trim(p);
    return p;
}

Poly Difference(const Poly& a, const Poly& b) {
    Poly p{};
    p.degree = std::max(a.degree, b.degree);
    for (int i = 0; i <= p.degree; ++i) {
        const auto k = static_cast<size_t>(i);
        p.c[k] = Sub(i <= a.degree ? a.c[k] : 0, i <= b.degree ? b.c[k] : 0);
    }
    Trim(p);
    return p;
}

// Long division a = quotient * b + remainder; b is not the zero polynomial. The working remainder is kept in float
// lanes, each step adding factor times the negated divisor four terms at a time; the divisor's pad lanes are zero,
// so the lanes past its end add nothing.
void Divide(const Poly& a, const Poly& b, Poly& quotient, Poly& remainder, bool vectorPaths) {
    std::array<float, kTerms + 4> work;
    std::array<float, kTerms + 4> negated;
    for (int i = 0; i <= a.degree; ++i) {
        work[static_cast<size_t>(i)] = static_cast<float>(a.c[static_cast<size_t>(i)]);
    }
    std::fill(work.begin() + (a.degree + 1), work.begin() + (a.degree + 5), 0.0f);
    for (int i = 0; i <= b.degree; ++i) {
        negated[static_cast<size_t>(i)] = static_cast<float>(Sub(0, b.c[static_cast<size_t>(i)]));
    }
    std::fill(negated.begin() + (b.degree + 1), negated.begin() + (b.degree + 5), 0.0f);
    remainder = a;
    quotient = Poly{};
    quotient.degree = std::max(a.degree - b.degree, -1);
    const int leadInverse = Inverse(b.c[static_cast<size_t>(b.degree)]);
    for (int d = a.degree; d >= b.degree; --d) {
        const auto lead = static_cast<int>(work[static_cast<size_t>(d)]);
        if (lead == 0) {
            continue;
        }
        const int factor = Mul(lead, leadInverse);
        const int shift = d - b.degree;
        quotient.c[static_cast<size_t>(shift)] = factor;
        float* const row = work.data() + shift;
#if defined(__SSE2__)
        if (vectorPaths) {
            const __m128 f = _mm_set1_ps(static_cast<float>(factor));
            for (int i = 0; i <= b.degree; i += 4) {
                const __m128 value = _mm_loadu_ps(row + i);
                _mm_storeu_ps(row + i, MulAddPDF417Lanes(_mm_loadu_ps(negated.data() + i), f, value));
            }
            continue;
        }
#endif
        // The same whole groups of four as the lanes.
        for (int i = 0; i < (b.degree + 4) / 4 * 4; ++i) {
            row[i] = MulAddPDF417(negated[static_cast<size_t>(i)], static_cast<float>(factor), row[i]);
        }
    }
    // Every term from x^b.degree up was eliminated.
    const int kept = std::min(a.degree, b.degree - 1);
    for (int i = 0; i <= kept; ++i) {
        remainder.c[static_cast<size_t>(i)] = static_cast<int>(work[static_cast<size_t>(i)]);
    }
    for (int i = kept + 1; i <= a.degree; ++i) {
        remainder.c[static_cast<size_t>(i)] = 0;
    }
    remainder.degree = kept;
    Trim(remainder);
    Trim(quotient);
}

// Euclid's algorithm on x^top and start, ending after the first step whose remainder has degree
// stopDegree or less: locator = the last t, evaluator = that remainder. False when a t grows past
// maxLocatorDegree. Every divisor has degree above stopDegree >= -1, so none is zero.
bool SolveKeyEquation(int top, const Poly& start, int stopDegree, int maxLocatorDegree, Poly& locator, Poly& evaluator,
                      bool vectorPaths) {
    Poly rPrev = Monomial(top, 1);
    Poly rCur = start;
    Poly tPrev{};
    tPrev.degree = -1;
    Poly tCur = Monomial(0, 1);
    while (true) {
        Poly quotient;
        Poly remainder;
        Divide(rPrev, rCur, quotient, remainder, vectorPaths);
        Poly tNew = Difference(tPrev, Product(quotient, tCur, kTerms - 1));
        if (tNew.degree > maxLocatorDegree) {
            return false;
        }
        rPrev = rCur;
        rCur = remainder;
        tPrev = tCur;
        tCur = tNew;
        if (rCur.degree <= stopDegree) {
            locator = tCur;
            evaluator = rCur;
            return true;
        }
    }
}

// 3^(j + 1) in lane j.
struct alignas(16) RootLanes {
    std::array<float, kMaxCheck> v;
};
constexpr RootLanes MakeRootLanes() {
    RootLanes lanes{};
    for (size_t j = 0; j < kMaxCheck; ++j) {
        lanes.v[j] = static_cast<float>(kGalois.powers[j + 1]);
    }
    return lanes;
}
constexpr RootLanes kRootLanes = MakeRootLanes();

// S_j = r(3^j) for j = from + 1 .. to (whole groups of four, to <= kMaxCheck) into values.v[j - 1], all in one
// pass over the codewords, four lanes of j at a time with vectorPaths.
void ComputeSyndromeLanes(std::span<const int> codewords, size_t from, size_t to, RootLanes& values, bool vectorPaths) {
    std::fill(values.v.begin() + static_cast<std::ptrdiff_t>(from), values.v.begin() + static_cast<std::ptrdiff_t>(to),
              0.0f);
    for (const int codeword : codewords) {
#if defined(__SSE2__)
        if (vectorPaths) {
            const __m128 c = _mm_set1_ps(static_cast<float>(Reduce(codeword)));
            for (size_t j = from; j < to; j += 4) {
                const __m128 value = _mm_load_ps(&values.v[j]);
                _mm_store_ps(&values.v[j], MulAddPDF417Lanes(value, _mm_load_ps(&kRootLanes.v[j]), c));
            }
            continue;
        }
#endif
        const auto c = static_cast<float>(Reduce(codeword));
        for (size_t j = from; j < to; ++j) {
            values.v[j] = MulAddPDF417(values.v[j], kRootLanes.v[j], c);
        }
    }
}

size_t WholeLanes(int count) {
    return (static_cast<size_t>(count) + 3) / 4 * 4;
}

// S_j = r(3^j) for j = 1..checkCount into syndromes[j - 1].
void ComputeSyndromes(std::span<const int> codewords, int checkCount, std::array<int, kMaxCheck>& syndromes,
                      bool vectorPaths) {
    RootLanes values;
    ComputeSyndromeLanes(codewords, 0, WholeLanes(checkCount), values, vectorPaths);
    for (size_t j = 0; j < static_cast<size_t>(checkCount); ++j) {
        syndromes[j] = static_cast<int>(values.v[j]);
    }
}

// The first four syndromes alone settle most failed corrections, so they are tested before the rest.
bool AllSyndromesZero(std::span<const int> codewords, int checkCount, bool vectorPaths) {
    RootLanes values;
    const size_t first = std::min<size_t>(4, WholeLanes(checkCount));
    const auto count = static_cast<std::ptrdiff_t>(checkCount);
    const auto nonZero = [](float s) { return s != 0.0f; };
    ComputeSyndromeLanes(codewords, 0, first, values, vectorPaths);
    if (std::any_of(values.v.begin(), values.v.begin() + std::min<std::ptrdiff_t>(4, count), nonZero)) {
        return false;
    }
    ComputeSyndromeLanes(codewords, first, WholeLanes(checkCount), values, vectorPaths);
    return std::none_of(values.v.begin(), values.v.begin() + count, nonZero);
}

// The syndrome steps both correctors share. S_j = r(3^j); m is the highest j with S_j non-zero, and
// syndromes becomes S(x) = S_m x^(m-1) + ... + S_1. Returns 0 when every syndrome is zero, -1 for a pattern
// that cannot be solved, 1 to go on.
int PrepareSyndromes(std::span<const int> codewords, int checkCount, Poly& syndromes, int& m, bool vectorPaths) {
    syndromes = Poly{};
    syndromes.degree = -1;
    m = 0;
    int lowest = 0;
    std::array<int, kMaxCheck> values;
    ComputeSyndromes(codewords, checkCount, values, vectorPaths);
    for (int j = checkCount; j >= 1; --j) {
        const int s = values[static_cast<size_t>(j - 1)];
        syndromes.c[static_cast<size_t>(j - 1)] = s;
        if (s != 0) {
            m = std::max(m, j);
            lowest = j;
        }
    }
    if (m == 0) {
        return 0;
    }
    // Two check codewords detect errors but cannot locate one.
    if (checkCount == 2) {
        return -1;
    }
    // m - lowest is the index of the last non-zero value in the list S_m .. S_1.
    if (m - lowest < m / 2) {
        return -1;
    }
    syndromes.degree = m - 1;
    return 1;
}

// Writes codeword[p] += value; false (nothing written) for a zero derivative, whose inverse does not exist.
bool AddCorrection(std::span<int> codewords, size_t p, int numerator, int derivative, int& correctedCount) {
    if (derivative == 0) {
        return false;
    }
    codewords[p] = Add(Reduce(codewords[p]), Mul(numerator, Inverse(derivative)));
    ++correctedCount;
    return true;
}

bool ParametersValid(std::span<const int> codewords, int checkCount) {
    return checkCount >= 2 && checkCount <= kMaxCheck && codewords.size() <= static_cast<size_t>(kMaxCount);
}

// Position in the symbol named by a root (an inverse error locator) of a locator polynomial.
int RootPosition(int count, int root) {
    return count - kField + Log(root);
}

} // namespace

int CorrectPDF417Errors(std::span<int> codewords, int checkCount, int& correctedCount, bool vectorPaths) {
    correctedCount = 0;
    if (!ParametersValid(codewords, checkCount)) {
        return -1;
    }
    const int count = static_cast<int>(codewords.size());
    Poly syndromes;
    int m = 0;
    const int status = PrepareSyndromes(codewords, checkCount, syndromes, m, vectorPaths);
    if (status <= 0) {
        return status;
    }
    Poly locator;
    Poly evaluator;
    if (!SolveKeyEquation(m, syndromes, m / 2 - 1, m / 2, locator, evaluator, vectorPaths)) {
        return -1;
    }
    const int unsolved = std::max(locator.degree, 1);
    if (locator.c[0] == 0) {
        return unsolved;
    }
    FieldLanes values;
    EvaluateEverywhere(locator, values, vectorPaths);
    std::array<int, kMaxCheck> roots{};
    int rootCount = 0;
    for (int i = 1; i < kField && rootCount < locator.degree; ++i) {
        if (values.v[static_cast<size_t>(i)] == 0.0f) {
            roots[static_cast<size_t>(rootCount++)] = i;
        }
    }
    if (rootCount == 0) {
        return unsolved;
    }
    int remaining = locator.degree;
    for (int r = 0; r < rootCount; ++r) {
        const int root = roots[static_cast<size_t>(r)];
        const int p = RootPosition(count, root);
        if (p < 0 || p >= count) {
            continue;
        }
        if (!AddCorrection(codewords, static_cast<size_t>(p), Evaluate(evaluator, root),
                           EvaluateDerivative(locator, root), correctedCount)) {
            return -1;
        }
        --remaining;
    }
    if (remaining != 0) {
        return remaining;
    }
    // Every syndrome, not only S_1..S_m: a correction that clears those but not the higher ones is wrong.
    return AllSyndromesZero(codewords, checkCount, vectorPaths) ? 0 : 1;
}

int CorrectPDF417ErrorsWithErasures(std::span<int> codewords, int checkCount, std::span<const int> erasurePositions,
                                    int& correctedCount, bool vectorPaths) {
    correctedCount = 0;
    if (!ParametersValid(codewords, checkCount) || erasurePositions.size() > static_cast<size_t>(checkCount)) {
        return -1;
    }
    const int count = static_cast<int>(codewords.size());
    const int erasureCount = static_cast<int>(erasurePositions.size());
    // A repeated position would make the errata locator's derivative vanish at it.
    std::array<bool, kMaxCount> erased{};
    for (const int p : erasurePositions) {
        if (p < 0 || p >= count || erased[static_cast<size_t>(p)]) {
            return -1;
        }
        erased[static_cast<size_t>(p)] = true;
    }
    Poly syndromes;
    int m = 0;
    const int status = PrepareSyndromes(codewords, checkCount, syndromes, m, vectorPaths);
    if (status <= 0) {
        return status;
    }

    // Erasure locator: the product of (1 - X_e x), X_e = 3^(count - 1 - position).
    Poly gamma = Monomial(0, 1);
    for (const int p : erasurePositions) {
        Poly factor = Monomial(0, 1);
        factor.c[1] = Sub(0, Power(count - 1 - p));
        factor.degree = 1;
        gamma = Product(gamma, factor, kTerms - 1);
    }
    // Modified syndromes: gamma * (1 + x S(x)) mod x^(m+1).
    Poly shifted = Monomial(0, 1);
    std::copy_n(syndromes.c.begin(), m, shifted.c.begin() + 1);
    shifted.degree = m;
    const Poly xi = Product(gamma, shifted, m);

    const int bound = erasureCount / 2 + m / 2;
    const int errorCapacity = m / 2 - erasureCount / 2;
    Poly locator = Monomial(0, 1);
    if (xi.degree > bound) {
        Poly unused;
        if (!SolveKeyEquation(m + 1, xi, bound, m / 2, locator, unused, vectorPaths) ||
            locator.degree > errorCapacity) {
            return -1;
        }
    } else if (errorCapacity < 0) {
        return -1;
    }
    // Otherwise erasures alone explain the syndromes, whatever the degree of xi: with S_k zero by chance,
    // k - 2 erasures give it degree m - 1 and are still correctable. A wrong solution fails the final check.
    const int leadInverse = Inverse(locator.c[static_cast<size_t>(locator.degree)]);
    for (int i = 0; i <= locator.degree; ++i) {
        locator.c[static_cast<size_t>(i)] = Mul(locator.c[static_cast<size_t>(i)], leadInverse);
    }
    if (locator.c[0] == 0) {
        return -1;
    }

    // Error positions in the order their roots are found, then the erasures.
    std::array<int, kMaxCheck + kMaxCheck / 2 + 1> positions{};
    int positionCount = 0;
    FieldLanes values;
    EvaluateEverywhere(locator, values, vectorPaths);
    for (int i = 1; i < kField && positionCount <= locator.degree; ++i) {
        if (values.v[static_cast<size_t>(i)] == 0.0f) {
            positions[static_cast<size_t>(positionCount++)] = RootPosition(count, i);
        }
    }
    if (positionCount != locator.degree) {
        return -1;
    }
    std::copy(erasurePositions.begin(), erasurePositions.end(), positions.begin() + positionCount);
    positionCount += erasureCount;

    const Poly omega = Product(locator, xi, m);
    const Poly psi = Product(locator, gamma, kTerms - 1);
    int remaining = positionCount;
    for (int n = 0; n < positionCount; ++n) {
        const int p = positions[static_cast<size_t>(n)];
        if (p < 0 || p >= count) {
            continue;
        }
        const int x = Power(count - 1 - p);
        const int xInverse = Inverse(x);
        if (!AddCorrection(codewords, static_cast<size_t>(p), Mul(x, Evaluate(omega, xInverse)),
                           EvaluateDerivative(psi, xInverse), correctedCount)) {
            return -1;
        }
        --remaining;
    }
    if (remaining > 0) {
        return remaining;
    }
    return AllSyndromesZero(codewords, checkCount, vectorPaths) ? 0 : 1;
}

bool EncodePDF417ErrorCorrection(std::span<int> codewords, int dataCount, int checkCount) {
    if (checkCount < 2 || checkCount > kMaxCheck || dataCount < 0 || dataCount + checkCount > kMaxCount ||
        codewords.size() < static_cast<size_t>(dataCount + checkCount)) {
        return false;
    }
    const auto k = static_cast<size_t>(checkCount);
    // Generator (x - 3)(x - 3^2)...(x - 3^k), lowest power first, monic.
    std::array<int, kMaxCheck + 1> generator{};
    generator[0] = 1;
    for (size_t j = 1; j <= k; ++j) {
        const int root = Power(static_cast<int>(j));
        for (size_t i = j; i >= 1; --i) {
            generator[i] = Sub(generator[i - 1], Mul(root, generator[i]));
        }
        generator[0] = Sub(0, Mul(root, generator[0]));
    }
    // Remainder of data(x) * x^k divided by the generator, shifted in one data codeword at a time.
    std::array<int, kMaxCheck> remainder{};
    for (size_t n = 0; n < static_cast<size_t>(dataCount); ++n) {
        const int feedback = Add(Reduce(codewords[n]), remainder[k - 1]);
        for (size_t j = k - 1; j >= 1; --j) {
            remainder[j] = Sub(remainder[j - 1], Mul(feedback, generator[j]));
        }
        remainder[0] = Sub(0, Mul(feedback, generator[0]));
    }
    for (size_t j = 0; j < k; ++j) {
        codewords[static_cast<size_t>(dataCount) + j] = (kField - remainder[k - 1 - j]) % kField;
    }
    return true;
}

} // namespace Solvaren

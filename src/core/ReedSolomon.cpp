#include "core/ReedSolomon.h"

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstring>

namespace Solvaren {

namespace {

// Polynomials below are held lowest power first: p[i] is the coefficient of x^i.
using Poly = std::vector<int>;

bool IsFieldSize(int size) {
    return size >= 4 && size <= 4096 && (size & (size - 1)) == 0;
}

int Degree(const Poly& p) {
    for (int i = static_cast<int>(p.size()) - 1; i >= 0; --i) {
        if (p[static_cast<size_t>(i)] != 0) {
            return i;
        }
    }
    return -1;
}

void Trim(Poly& p) {
    p.resize(static_cast<size_t>(Degree(p) + 1));
}

Poly PolyAdd(const Poly& a, const Poly& b) {
    Poly sum(std::max(a.size(), b.size()), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        sum[i] ^= a[i];
    }
    for (size_t i = 0; i < b.size(); ++i) {
        sum[i] ^= b[i];
    }
    Trim(sum);
    return sum;
}

Poly PolyMultiply(const ReedSolomon& field, const Poly& a, const Poly& b) {
    if (a.empty() || b.empty()) {
        return {};
    }
    Poly product(a.size() + b.size() - 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j) {
            product[i + j] ^= field.Multiply(a[i], b[j]);
        }
    }
    Trim(product);
    return product;
}

Poly Truncate(Poly p, int terms) {
    if (p.size() > static_cast<size_t>(terms)) {
        p.resize(static_cast<size_t>(terms));
    }
    Trim(p);
    return p;
}

// Quotient and remainder of num / den; den must not be zero.
void DivideWithRemainder(const ReedSolomon& field, const Poly& num, const Poly& den, Poly& quotient, Poly& remainder) {
    const int dd = Degree(den);
    const int lead = den[static_cast<size_t>(dd)];
    remainder = num;
    Trim(remainder);
    quotient.assign(static_cast<size_t>(std::max(0, Degree(remainder) - dd + 1)), 0);
    for (int dr = Degree(remainder); dr >= dd; dr = Degree(remainder)) {
        const int coef = field.Divide(remainder[static_cast<size_t>(dr)], lead);
        const int shift = dr - dd;
        quotient[static_cast<size_t>(shift)] ^= coef;
        for (int i = 0; i < dd; ++i) {
            remainder[static_cast<size_t>(i + shift)] ^= field.Multiply(coef, den[static_cast<size_t>(i)]);
        }
        // Cleared explicitly: with a polynomial that is not primitive the tables need not round-trip,
        // and the loop must still end.
        remainder[static_cast<size_t>(dr)] = 0;
    }
    Trim(quotient);
    Trim(remainder);
}

// State of the Euclidean algorithm on r(-1), r(0) with A(-1) = 0, A(0) = 1.
struct Euclid {
    Poly rPrev;
    Poly r;
    Poly aPrev;
    Poly a;
};

// One division r(i-1) / r(i) with A(i+1) := A(i-1) + q A(i); false when A(i+1) has a degree above
// maxDegree (more errors than the check symbols can locate). r(i) must not be zero.
bool EuclidStep(const ReedSolomon& field, Euclid& e, int maxDegree) {
    Poly q;
    Poly rem;
    DivideWithRemainder(field, e.rPrev, e.r, q, rem);
    Poly aNext = PolyAdd(e.aPrev, PolyMultiply(field, q, e.a));
    if (Degree(aNext) > maxDegree) {
        return false;
    }
    e.rPrev = std::move(e.r);
    e.r = std::move(rem);
    e.aPrev = std::move(e.a);
    e.a = std::move(aNext);
    return true;
}

int Evaluate(const ReedSolomon& field, const Poly& p, int x) {
    int value = 0;
    for (size_t i = p.size(); i-- > 0;) {
        value = field.Multiply(value, x) ^ p[i];
    }
    return value;
}

// Formal derivative over characteristic 2: only the odd powers survive.
Poly Derivative(const Poly& p) {
    Poly d(p.size() > 1 ? p.size() - 1 : 0, 0);
    for (size_t i = 1; i < p.size(); i += 2) {
        d[i - 1] = p[i];
    }
    Trim(d);
    return d;
}

Poly Monomial(int degree) {
    Poly p(static_cast<size_t>(degree + 1), 0);
    p[static_cast<size_t>(degree)] = 1;
    return p;
}

int Syndrome(const ReedSolomon& field, const uint8_t* codeword, int n, int i) {
    return field.EvaluateBytes(n - 1, codeword, field.Exp(i));
}

int Syndrome(const ReedSolomon& field, const uint32_t* codeword, int n, int i) {
    return field.EvaluateInts(n - 1, codeword, field.Exp(i));
}

template <typename Symbol> bool SymbolsInField(const Symbol* codeword, int n, int size) {
    return std::all_of(codeword, codeword + n,
                       [size](Symbol s) { return static_cast<uint32_t>(s) < static_cast<uint32_t>(size); });
}

template <typename Symbol> bool AnySyndrome(const ReedSolomon& field, const Symbol* codeword, int n, int count) {
    for (int i = 1; i <= count; ++i) {
        if (Syndrome(field, codeword, n, i) != 0) {
            return true;
        }
    }
    return false;
}

// Erasure positions must lie in the codeword, be distinct and number no more than the check symbols:
// each one becomes a factor of the locator and an exponent n - 1 - p.
template <typename Position> bool ValidErasures(const Position* positions, int count, int n, int checkSymbols) {
    if (count < 0 || count > checkSymbols || (count > 0 && positions == nullptr)) {
        return false;
    }
    std::vector<bool> seen(static_cast<size_t>(n), false);
    for (int k = 0; k < count; ++k) {
        const long long p = static_cast<long long>(positions[k]);
        if (p < 0 || p >= n || seen[static_cast<size_t>(p)]) {
            return false;
        }
        seen[static_cast<size_t>(p)] = true;
    }
    return true;
}

// Arithmetic of a primitive field straight on its tables: a log sum of up to 2 (size - 1) indexes the doubled
// antilog table without a reduction, and the log of 0 lands on its zeros.
struct LogField {
    const int* exp;
    const int* log;
    int size;

    // v -> v alpha^logX for logX in 0 .. size - 1, taken apart so that loops multiplying by one power set it once.
    struct Multiplier {
        const int* exp;
        const int* log;
        int operator()(int v) const { return exp[log[v]]; }
    };
    Multiplier By(int logX) const { return {exp + logX, log}; }
    // v -> 0: every log, 0's included, lands on the antilog table's zeros past 2 size - 2.
    Multiplier Zero() const { return {exp + 2 * size - 1, log}; }
};

// The row of ProductField's zero multiplier.
constexpr std::array<uint8_t, 256> kZeroRow{};

// The same arithmetic read from a table of every product, row logX holding v alpha^logX for each v: one read in
// place of two and a sum.
struct ProductField : LogField {
    const uint8_t* products;
    int m;

    struct Multiplier {
        const uint8_t* row;
        int operator()(int v) const { return row[v]; }
    };
    Multiplier By(int logX) const { return {products + (logX << m)}; }
    Multiplier Zero() const { return {kZeroRow.data()}; }
};

// S_i for i = first .. last into s[i - first], by Horner at alpha^i; four syndromes share a pass over the codeword so
// that their chains of table reads overlap.
template <typename Field, typename Symbol>
void Syndromes(const Field& f, const Symbol* c, int n, int first, int last, int* s) {
    const int order = f.size - 1;
    int i = first;
    for (; i + 3 <= last; i += 4) {
        const auto m0 = f.By(i % order);
        const auto m1 = f.By((i + 1) % order);
        const auto m2 = f.By((i + 2) % order);
        const auto m3 = f.By((i + 3) % order);
        const int c0 = static_cast<int>(c[0]);
        int v0 = c0;
        int v1 = c0;
        int v2 = c0;
        int v3 = c0;
        for (int j = 1; j < n; ++j) {
            const int cj = static_cast<int>(c[j]);
            v0 = cj ^ m0(v0);
            v1 = cj ^ m1(v1);
            v2 = cj ^ m2(v2);
            v3 = cj ^ m3(v3);
        }
        s[i - first] = v0;
        s[i + 1 - first] = v1;
        s[i + 2 - first] = v2;
        s[i + 3 - first] = v3;
    }
    for (; i <= last; ++i) {
        const auto times = f.By(i % order);
        int v = static_cast<int>(c[0]);
        for (int j = 1; j < n; ++j) {
            v = static_cast<int>(c[j]) ^ times(v);
        }
        s[i - first] = v;
    }
}

// The words of a syndrome row of t: eight syndromes a word, whole pairs of words (a pair is one vector XOR).
std::size_t SyndromeRowWords(int t) {
    return 2 * ((static_cast<std::size_t>(t) + 15) / 16);
}

// S_1 .. S_t of the remainder r (t symbols, highest power first) into s[0 .. t - 1], from the syndrome rows of t:
// the syndromes are linear in the symbols, so each nibble adds its row, eight syndromes a word. Words is the row's
// width, fixed so that the sums stay in registers and the loop over them unrolls.
template <std::size_t Words> void SyndromesOfRemainderIn(const uint64_t* rows, const uint8_t* r, int t, int* s) {
    std::array<uint64_t, Words> sum{};
    for (int j = 0; j < t; ++j) {
        const unsigned v = r[j];
        if (v == 0) {
            continue;
        }
        const uint64_t* low = rows + (static_cast<size_t>(32 * j) + (v & 15)) * Words;
        const uint64_t* high = rows + (static_cast<size_t>(32 * j + 16) + (v >> 4)) * Words;
        for (size_t q = 0; q < Words; ++q) {
            sum[q] ^= low[q] ^ high[q];
        }
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(sum.data());
    for (int i = 0; i < t; ++i) {
        s[i] = bytes[i];
    }
}
void SyndromesOfRemainder(const uint64_t* rows, const uint8_t* r, int t, int* s) {
    switch (SyndromeRowWords(t)) {
    case 2:
        return SyndromesOfRemainderIn<2>(rows, r, t, s);
    case 4:
        return SyndromesOfRemainderIn<4>(rows, r, t, s);
    case 6:
        return SyndromesOfRemainderIn<6>(rows, r, t, s);
    case 8:
        return SyndromesOfRemainderIn<8>(rows, r, t, s);
    case 10:
        return SyndromesOfRemainderIn<10>(rows, r, t, s);
    default: // 12: rows are made for t up to 96 only.
        return SyndromesOfRemainderIn<12>(rows, r, t, s);
    }
}

// Held to the table fields: the polynomial forms have an overload of this name (and of Evaluate).
template <typename Field, typename Symbol>
requires std::derived_from<Field, LogField>
bool AnySyndrome(const Field& f, const Symbol* c, int n, int count) {
    int s[4];
    for (int i = 1; i <= count; i += 4) {
        const int last = std::min(i + 3, count);
        Syndromes(f, c, n, i, last, s);
        for (int k = 0; k <= last - i; ++k) {
            if (s[k] != 0) {
                return true;
            }
        }
    }
    return false;
}

// Horner on a polynomial lowest power first at alpha^logX, logX in 0 .. size - 1.
int Evaluate(const LogField& f, const Poly& p, int logX) {
    const auto times = f.By(logX);
    int value = 0;
    for (size_t i = p.size(); i-- > 0;) {
        value = times(value) ^ p[i];
    }
    return value;
}

// Errors and erasures (shared by the byte and the integer codec). The caller has checked the lengths,
// the tables, the erasure positions and the symbols; T = 2 (t / 2) >= 2. tables, given for a primitive field,
// takes the syndromes and the root search straight on the log tables: the same values with fewer steps.
template <typename Symbol, typename Position>
int CorrectErrata(const ReedSolomon& field, const LogField* tables, Symbol* codeword, int n, int t,
                  const Position* erasures, int f, int& corrected) {
    const int size = field.GetFieldSize();
    const int checks = 2 * (t / 2);

    Poly syndromes(static_cast<size_t>(checks) + 1, 0);
    syndromes[0] = 1;
    if (tables != nullptr) {
        Syndromes(*tables, codeword, n, 1, checks, syndromes.data() + 1);
    } else {
        for (int i = checks; i >= 1; --i) {
            syndromes[static_cast<size_t>(i)] = Syndrome(field, codeword, n, i);
        }
    }
    if (std::all_of(syndromes.begin() + 1, syndromes.end(), [](int s) { return s == 0; })) {
        return 0;
    }

    Poly gamma{1};
    for (int k = 0; k < f; ++k) {
        const int p = static_cast<int>(erasures[k]);
        gamma = PolyMultiply(field, gamma, Poly{1, field.Exp(n - 1 - p)});
    }
    const Poly modified = Truncate(PolyMultiply(field, syndromes, gamma), checks + 1);

    // Euclidean algorithm on x^(T+1) and M(x).
    Euclid euclid{Monomial(checks + 1), modified, {}, {1}};
    while (Degree(euclid.r) > t / 2 + f / 2) {
        if (!EuclidStep(field, euclid, t / 2)) {
            return -1;
        }
    }
    Poly lambda = euclid.a;
    if (Degree(lambda) > t / 2 - f / 2 || lambda.empty() || lambda[0] == 0) {
        return -1;
    }
    const int scale = lambda[0];
    for (int& c : lambda) {
        c = field.Divide(c, scale);
    }

    std::vector<int> positions;
    if (field.IsPrimitive()) {
        // Only the roots alpha^L with L = p + size - n name a position p of the word. A locator with a root
        // elsewhere finds fewer roots here than its degree and fails the count, as it would fail on that root's
        // position.
        for (int p = 0; p < n; ++p) {
            const int root = tables != nullptr ? Evaluate(*tables, lambda, p + size - n)
                                               : Evaluate(field, lambda, field.Exp(p + size - n));
            if (root == 0) {
                positions.push_back(p);
            }
        }
    } else {
        // Powers of alpha repeat before they cover the field: every element is tried, each at its logarithm.
        for (int x = 1; x < size; ++x) {
            if (Evaluate(field, lambda, x) == 0) {
                positions.push_back(n - size + field.Log(x));
            }
        }
    }
    if (static_cast<int>(positions.size()) != Degree(lambda)) {
        return -1;
    }
    const int errors = static_cast<int>(positions.size());
    for (int k = 0; k < f; ++k) {
        positions.push_back(static_cast<int>(erasures[k]));
    }

    const Poly omega = Truncate(PolyMultiply(field, modified, lambda), checks + 1);
    const Poly psiPrime = Derivative(PolyMultiply(field, lambda, gamma));
    for (const int p : positions) {
        if (p < 0 || p >= n) {
            return -1;
        }
        const int x = field.Exp(n - 1 - p);
        const int xInverse = field.Exp(p + size - n);
        const int value =
            field.Divide(field.Multiply(x, Evaluate(field, omega, xInverse)), Evaluate(field, psiPrime, xInverse));
        codeword[p] ^= static_cast<Symbol>(value);
    }
    corrected = errors + f;
    const bool left =
        tables != nullptr ? AnySyndrome(*tables, codeword, n, checks) : AnySyndrome(field, codeword, n, checks);
    return left ? 1 : 0;
}

// The lengths are checked by the caller; validates the erasures and the symbols, then corrects (on the tables when
// given).
template <typename Symbol, typename Position>
int CorrectWithErasureList(const ReedSolomon& field, const LogField* tables, Symbol* codeword, int n, int t,
                           const Position* erasures, int f, int& corrected) {
    const int checks = std::max(2 * (t / 2), 0);
    if (!ValidErasures(erasures, f, n, checks)) {
        return -1;
    }
    if (checks < 2) {
        return 0;
    }
    if (!SymbolsInField(codeword, n, field.GetFieldSize())) {
        return -1;
    }
    return CorrectErrata(field, tables, codeword, n, t, erasures, f, corrected);
}

// A polynomial lowest power first with its degree (-1 for zero); room for the product of two of degree 255.
struct FixedPoly {
    int degree = -1;
    std::array<int, 512> c;
};

void Trim(FixedPoly& p) {
    while (p.degree >= 0 && p.c[static_cast<size_t>(p.degree)] == 0) {
        --p.degree;
    }
}

template <typename Field>
requires std::derived_from<Field, LogField>
int Evaluate(const Field& f, const FixedPoly& p, int logX) {
    const auto times = f.By(logX);
    int value = 0;
    for (int i = p.degree; i >= 0; --i) {
        value = times(value) ^ p.c[static_cast<size_t>(i)];
    }
    return value;
}

// One Euclid step on fixed polynomials: rPrev / r gives q and the remainder, A(i+1) = A(i-1) + q A(i); false when
// A(i+1) has a degree above maxDegree. r must not be zero. Quotient and remainder are unique, so they equal the
// vector form's.
template <typename Field>
bool EuclidStep(const Field& f, FixedPoly*& rPrevIn, FixedPoly*& rIn, FixedPoly*& aPrevIn, FixedPoly*& aIn,
                int maxDegree) {
    FixedPoly& rPrev = *rPrevIn;
    const FixedPoly& r = *rIn;
    FixedPoly& aPrev = *aPrevIn;
    const FixedPoly& a = *aIn;
    const int order = f.size - 1;
    const int dd = r.degree;
    const int leadLog = f.log[r.c[static_cast<size_t>(dd)]];
    // rPrev becomes the remainder in place; its quotient goes to q.
    FixedPoly q;
    q.degree = std::max(-1, rPrev.degree - dd);
    std::fill(q.c.begin(), q.c.begin() + (q.degree + 1), 0);
    // log(v / lead) in 0 .. size - 2 for v != 0.
    const auto quotientLog = [&](int v) {
        const int l = f.log[v] + order - leadLog;
        return l >= order ? l - order : l;
    };
    // The usual quotient of two non-zero terms in one pass: each coefficient takes both terms' products at once,
    // the same sums as one pass a term.
    const int highest = rPrev.degree;
    bool fused = false;
    if (highest == dd + 1 && dd >= 1 && rPrev.c[static_cast<size_t>(highest)] != 0) {
        const int highLog = quotientLog(rPrev.c[static_cast<size_t>(highest)]);
        const auto high = f.By(highLog);
        const int next = rPrev.c[static_cast<size_t>(dd)] ^ high(r.c[static_cast<size_t>(dd - 1)]);
        if (next != 0) {
            const int lowLog = quotientLog(next);
            const auto low = f.By(lowLog);
            q.c[1] = f.exp[highLog];
            q.c[0] = f.exp[lowLog];
            rPrev.c[0] ^= low(r.c[0]);
            for (int i = 1; i < dd; ++i) {
                rPrev.c[static_cast<size_t>(i)] ^=
                    low(r.c[static_cast<size_t>(i)]) ^ high(r.c[static_cast<size_t>(i - 1)]);
            }
            rPrev.c[static_cast<size_t>(dd)] = 0;
            rPrev.c[static_cast<size_t>(highest)] = 0;
            fused = true;
        }
    }
    for (int d = rPrev.degree; d >= dd && !fused; --d) {
        const int top = rPrev.c[static_cast<size_t>(d)];
        if (top == 0) {
            continue;
        }
        const int coefLog = quotientLog(top);
        const int shift = d - dd;
        q.c[static_cast<size_t>(shift)] = f.exp[coefLog];
        const auto times = f.By(coefLog);
        for (int i = 0; i < dd; ++i) {
            rPrev.c[static_cast<size_t>(i + shift)] ^= times(r.c[static_cast<size_t>(i)]);
        }
        rPrev.c[static_cast<size_t>(d)] = 0;
    }
    rPrev.degree = std::min(rPrev.degree, dd - 1);
    Trim(rPrev);
    Trim(q);

    // aPrev becomes A(i+1) = aPrev + q a in place.
    const int productDegree = q.degree < 0 || a.degree < 0 ? -1 : q.degree + a.degree;
    for (int i = aPrev.degree + 1; i <= productDegree; ++i) {
        aPrev.c[static_cast<size_t>(i)] = 0;
    }
    aPrev.degree = std::max(aPrev.degree, productDegree);
    if (fused && a.degree >= 0) {
        const auto low = f.By(f.log[q.c[0]]);
        const auto high = f.By(f.log[q.c[1]]);
        aPrev.c[0] ^= low(a.c[0]);
        for (int j = 1; j <= a.degree; ++j) {
            aPrev.c[static_cast<size_t>(j)] ^= low(a.c[static_cast<size_t>(j)]) ^ high(a.c[static_cast<size_t>(j - 1)]);
        }
        aPrev.c[static_cast<size_t>(a.degree) + 1] ^= high(a.c[static_cast<size_t>(a.degree)]);
    }
    for (int i = 0; i <= q.degree && !(fused && a.degree >= 0); ++i) {
        const int qi = q.c[static_cast<size_t>(i)];
        if (qi == 0) {
            continue;
        }
        const auto times = f.By(f.log[qi]);
        for (int j = 0; j <= a.degree; ++j) {
            aPrev.c[static_cast<size_t>(i + j)] ^= times(a.c[static_cast<size_t>(j)]);
        }
    }
    Trim(aPrev);
    if (aPrev.degree > maxDegree) {
        return false;
    }
    std::swap(rPrevIn, rIn);
    std::swap(aPrevIn, aIn);
    return true;
}
// The bytes of a remainder row: t rounded up to whole pairs of words, the rest zeros (a pair is one vector XOR).
std::size_t RemainderRowStride(int t) {
    return (static_cast<std::size_t>(t) + 15) & ~std::size_t{15};
}

// s[1..t]: k := the highest index of a non-zero syndrome. 0 when all are zero (nothing to correct), -1 when the
// non-zero ones span fewer than t / 2 places (no locator of degree t / 2 fits), 1 to go on.
int NonZeroSyndromeSpan(const int* s, int t, int& k) {
    k = 0;
    int j = 0;
    for (int i = t; i >= 1; --i) {
        if (s[i] != 0) {
            k = std::max(k, i);
            j = i;
        }
    }
    if (k == 0) {
        return 0;
    }
    return k - j < t / 2 ? -1 : 1;
}

// The lowest bit of each byte lane of a word.
constexpr uint64_t kByteLanes = 0x0101010101010101u;

// Every lane of x times alpha in GF(2^m), lanes holding the lowest bit of each lane: a shift, with alpha^m (the
// polynomial below x^m) added where a lane's top bit leaves. Nothing carries out of a lane.
uint64_t TimesAlphaInLanes(uint64_t x, uint64_t lanes, int m, uint64_t alphaM) {
    const uint64_t kept = lanes * ((uint64_t{1} << (m - 1)) - 1);
    return ((x & kept) << 1) ^ (((x >> (m - 1)) & lanes) * alphaM);
}

// x^size modulo the monic locator, lowest power first, into p (its e lowest terms): x squared m times, each square
// reduced. Elements are held in lanes of Lane, eight bytes a word, so that a reduction step adds the rows of the top
// term's nibbles (each bit b of the top adds alpha^b times the locator: the element 2^b is alpha^b) a word at a time.
// monic holds the locator's e terms below its leading 1, e from 2 to 127.
template <typename Lane, typename Field>
void PowerOfXModulo(const Field& f, const std::array<int, 256>& monic, int e, std::array<int, 256>& result) {
    constexpr std::size_t kLanes = 8 / sizeof(Lane);
    const int m = std::countr_zero(static_cast<unsigned>(f.size));
    const int nibbles = (m + 3) / 4;
    const auto words = (static_cast<std::size_t>(e) + kLanes - 1) / kLanes;
    // Only the words read are written: the lanes past e are zeros, and so are the rows of bits from m up to the
    // last nibble's.
    std::array<std::array<Lane, 128>, 12> bitRows;
    std::fill(bitRows[0].begin(), bitRows[0].begin() + static_cast<std::ptrdiff_t>(kLanes * words), Lane{0});
    for (int i = 0; i < e; ++i) {
        bitRows[0][static_cast<std::size_t>(i)] = static_cast<Lane>(monic[static_cast<std::size_t>(i)]);
    }
    for (int b = m; b < 4 * nibbles; ++b) {
        std::fill(bitRows[static_cast<std::size_t>(b)].begin(),
                  bitRows[static_cast<std::size_t>(b)].begin() + static_cast<std::ptrdiff_t>(kLanes * words), Lane{0});
    }
    // Times alpha a word's lanes at once.
    constexpr uint64_t kLaneOnes = ~uint64_t{0} / ((uint64_t{1} << (8 * sizeof(Lane))) - 1);
    const auto alphaM = static_cast<uint64_t>(f.exp[m]);
    for (int b = 1; b < m; ++b) {
        for (std::size_t q = 0; q < words; ++q) {
            uint64_t x = 0;
            std::memcpy(&x, bitRows[static_cast<std::size_t>(b - 1)].data() + kLanes * q, 8);
            x = TimesAlphaInLanes(x, kLaneOnes, m, alphaM);
            std::memcpy(bitRows[static_cast<std::size_t>(b)].data() + kLanes * q, &x, 8);
        }
    }
    // Row v of nibble h at (16 h + v) words: that of v without its lowest set bit, plus the bit's row.
    std::array<uint64_t, 3 * 16 * 32> rows;
    std::fill(rows.begin() + static_cast<std::ptrdiff_t>(16 * words),
              rows.begin() + static_cast<std::ptrdiff_t>(17 * words), uint64_t{0});
    for (int h = 0; h < nibbles; ++h) {
        uint64_t* block = rows.data() + static_cast<std::size_t>(16 * h) * words;
        std::fill(block, block + words, 0);
        for (std::size_t v = 1; v < 16; ++v) {
            const uint64_t* rest = block + (v & (v - 1)) * words;
            const auto bit = static_cast<std::size_t>(4 * h + std::countr_zero(static_cast<unsigned>(v)));
            for (std::size_t q = 0; q < words; ++q) {
                uint64_t b = 0;
                std::memcpy(&b, bitRows[bit].data() + kLanes * q, 8);
                block[v * words + q] = rest[q] ^ b;
            }
        }
    }
    // Only the 2 e lowest terms are ever read; a reduction's words reach 7 lanes past them.
    std::array<Lane, 2 * 128 + 8> p;
    std::fill(p.begin(), p.begin() + 2 * e + 8, Lane{0});
    p[1] = 1;
    // A bound on p's degree, below e between the squarings; the terms above it are zeros.
    int degree = 1;
    for (int k = 0; k < m; ++k) {
        for (int i = degree; i >= 0; --i) {
            const int v = p[static_cast<std::size_t>(i)];
            p[static_cast<std::size_t>(2 * i)] = static_cast<Lane>(v == 0 ? 0 : f.By(f.log[v])(v));
            p[static_cast<std::size_t>(2 * i + 1)] = 0;
        }
        degree *= 2;
        for (int d = degree; d >= e; --d) {
            const unsigned top = p[static_cast<std::size_t>(d)];
            if (top == 0) {
                continue;
            }
            // The lanes past the e terms add the rows' zeros; so does the row of a nibble 0 past the field's bits.
            Lane* window = p.data() + (d - e);
            const uint64_t* low = rows.data() + static_cast<std::size_t>(top & 15) * words;
            const uint64_t* middle = rows.data() + static_cast<std::size_t>(16 + ((top >> 4) & 15)) * words;
            for (std::size_t q = 0; q < words; ++q) {
                uint64_t a = 0;
                std::memcpy(&a, window + kLanes * q, 8);
                a ^= low[q] ^ middle[q];
                std::memcpy(window + kLanes * q, &a, 8);
            }
            if (nibbles > 2) {
                const uint64_t* high = rows.data() + static_cast<std::size_t>(32 + (top >> 8)) * words;
                for (std::size_t q = 0; q < words; ++q) {
                    uint64_t a = 0;
                    std::memcpy(&a, window + kLanes * q, 8);
                    a ^= high[q];
                    std::memcpy(window + kLanes * q, &a, 8);
                }
            }
            p[static_cast<std::size_t>(d)] = 0;
        }
        degree = std::min(degree, e - 1);
    }
    for (int i = 0; i < e; ++i) {
        result[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(i)];
    }
}

// Whether MaySplit tests a locator of degree e over a field of size elements for a word of n symbols.
bool SplitTestPays(int size, int e, int n) {
    const int m = std::countr_zero(static_cast<unsigned>(size));
    // x^(2^k) needs a reduction from the k with 2^k >= e on, each some e^2 products; the search takes n e.
    const int reductions = m - std::bit_width(static_cast<unsigned>(e - 1)) + 1;
    return e >= 2 && reductions * e < n;
}

// False when the locator cannot have e = degree distinct roots in the field, so that the root search would find
// fewer than e: then x^size differs from x modulo it, as x^size - x is the product of x - a over every element a.
// Also true, untested, when the test costs more than the search over n positions.
template <typename Field>
requires std::derived_from<Field, LogField>
bool MaySplit(const Field& f, const FixedPoly& lambda, int n) {
    const int e = lambda.degree;
    const int order = f.size - 1;
    if (!SplitTestPays(f.size, e, n)) {
        return true;
    }
    // The monic locator below its leading term.
    const int inverseLead = (order - f.log[lambda.c[static_cast<size_t>(e)]]) % order;
    std::array<int, 256> monic;
    const auto byInverse = f.By(inverseLead);
    for (int i = 0; i < e; ++i) {
        monic[static_cast<size_t>(i)] = byInverse(lambda.c[static_cast<size_t>(i)]);
    }
    std::array<int, 256> p;
    if (f.size <= 256) {
        PowerOfXModulo<uint8_t>(f, monic, e, p);
    } else {
        PowerOfXModulo<uint16_t>(f, monic, e, p);
    }
    if (p[1] != 1) {
        return false;
    }
    for (int i = 0; i < e; ++i) {
        if (i != 1 && p[static_cast<size_t>(i)] != 0) {
            return false;
        }
    }
    return true;
}

// The shortest linear recurrence of the syndromes s[1] .. s[t] (Berlekamp-Massey): its length, and its connection
// polynomial, lowest power first with c[0] = 1, into c. The errors of a word within capacity, e <= t / 2 of them at
// distinct places, give a recurrence of length e, and as 2 e <= t it is the only one that short: the locator.
template <typename Field>
requires std::derived_from<Field, LogField>
int ShortestRecurrence(const Field& f, const int* s, int t, FixedPoly& c) {
    const int order = f.size - 1;
    // Each syndrome's multiplier, taken once: the discrepancies read each about t / 2 times.
    std::array<typename Field::Multiplier, 256> bySyndrome;
    for (int j = 1; j <= t; ++j) {
        bySyndrome[static_cast<size_t>(j)] = s[j] != 0 ? f.By(f.log[s[j]]) : f.Zero();
    }
    // c and the recurrence before the last change of length, b (its discrepancy there of log bLog), both zero past
    // their degrees up to t.
    FixedPoly before;
    FixedPoly kept;
    FixedPoly* b = &before;
    FixedPoly* spare = &kept;
    std::fill(c.c.begin(), c.c.begin() + t + 1, 0);
    std::fill(b->c.begin(), b->c.begin() + t + 1, 0);
    c.c[0] = 1;
    c.degree = 0;
    b->c[0] = 1;
    b->degree = 0;
    int bLog = 0;
    int length = 0;
    // The shift of b against c: the steps since the length last changed.
    int shift = 1;
    for (int r = 1; r <= t; ++r) {
        // s[r - i] for i = 1 .. length, at ending[-i]; two sums, so that their chains of table reads overlap.
        const auto* ending = bySyndrome.data() + r;
        const int* terms = c.c.data();
        int d = s[r];
        int odd = 0;
        int i = 1;
        for (; i < length; i += 2) {
            odd ^= ending[-i](terms[i]);
            d ^= ending[-i - 1](terms[i + 1]);
        }
        if (i == length) {
            odd ^= ending[-i](terms[i]);
        }
        d ^= odd;
        if (d == 0) {
            ++shift;
            continue;
        }
        const int dLog = f.log[d];
        const int coefLog = dLog >= bLog ? dLog - bLog : dLog - bLog + order;
        const auto times = f.By(coefLog);
        const bool longer = 2 * length < r;
        if (longer) {
            std::copy(c.c.begin(), c.c.begin() + t + 1, spare->c.begin());
            spare->degree = c.degree;
        }
        // c - (d / b) x^shift b. Its degree never passes the length, so the terms kept up to t are all there are.
        const int top = std::min(b->degree, t - shift);
        int* const target = c.c.data() + shift;
        const int* const source = b->c.data();
        int j = 0;
        for (; j < top; j += 2) {
            target[j] ^= times(source[j]);
            target[j + 1] ^= times(source[j + 1]);
        }
        if (j == top) {
            target[j] ^= times(source[j]);
        }
        c.degree = std::max(c.degree, top + shift);
        Trim(c);
        if (longer) {
            length = r - length;
            std::swap(b, spare);
            bLog = dLog;
            shift = 1;
        } else {
            ++shift;
        }
    }
    return length;
}

// Every product v alpha^l of GF(256) over the polynomial, row l of 256 entries (the table ProductRows builds): row 0
// multiplies by 1, each next row is the one before times alpha.
constexpr std::array<uint8_t, 256 * 256> MakeProducts256(unsigned polynomial) {
    std::array<uint8_t, 256 * 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        table[v] = static_cast<uint8_t>(v);
    }
    for (std::size_t i = 256; i < table.size(); ++i) {
        const unsigned doubled = static_cast<unsigned>(table[i - 256]) << 1;
        table[i] = static_cast<uint8_t>((doubled & 256u) != 0 ? doubled ^ polynomial : doubled);
    }
    return table;
}

// DataMatrix's field, which every DataMatrix read corrects in: its products made at compile time.
constexpr unsigned kDataMatrixPolynomial = 0x12D;
constexpr std::array<uint8_t, 256 * 256> kDataMatrixProducts = MakeProducts256(kDataMatrixPolynomial);

} // namespace

ReedSolomon::ReedSolomon(int fieldSize, int polynomial)
    : m_size(IsFieldSize(fieldSize) ? fieldSize : 256), m_polynomial(polynomial) {
    m_exp.assign(4 * static_cast<size_t>(m_size), 0);
    m_log.assign(static_cast<size_t>(m_size), 0);
    const int m = std::countr_zero(static_cast<unsigned>(m_size));
    // A polynomial of another degree would leave values of size or more in the antilog table, and the
    // log table would be written outside its end.
    if (polynomial < 0 || (polynomial >> m) != 1) {
        return;
    }
    m_exp[0] = 1;
    for (int i = 1; i < m_size; ++i) {
        int v = 2 * m_exp[static_cast<size_t>(i - 1)];
        if (v >= m_size) {
            v ^= polynomial;
        }
        m_exp[static_cast<size_t>(i)] = v;
    }
    m_log[0] = 0;
    for (int i = 1; i < m_size; ++i) {
        m_log[static_cast<size_t>(m_exp[static_cast<size_t>(i)])] = i;
        m_exp[static_cast<size_t>(i + m_size - 1)] = m_exp[static_cast<size_t>(i)];
    }
    m_hasTables = true;
    m_primitive = m_exp[static_cast<size_t>(m_size - 1)] == 1 &&
                  std::find(m_exp.begin() + 1, m_exp.begin() + (m_size - 1), 1) == m_exp.begin() + (m_size - 1);
    m_logOrZero = m_log;
    m_logOrZero[0] = 2 * m_size - 1;
}

int ReedSolomon::Exp(int i) const {
    const int order = m_size - 1;
    const int reduced = ((i % order) + order) % order;
    return m_exp[static_cast<size_t>(reduced)];
}

int ReedSolomon::Log(int a) const {
    return m_log[static_cast<size_t>(a & (m_size - 1))];
}

bool ReedSolomon::VanishesAtFirstRoots(const uint8_t* codeword, int n, int roots) const {
    for (int i = 0; i < roots; ++i) {
        if (EvaluateBytes(n - 1, codeword, Exp(i)) != 0) {
            return false;
        }
    }
    return true;
}

int ReedSolomon::EvaluateBytes(int degree, const uint8_t* coeffs, int x) const {
    if (coeffs == nullptr) {
        return 0;
    }
    int v = coeffs[0];
    for (int i = 1; i <= degree; ++i) {
        v = coeffs[i] ^ Multiply(v, x);
    }
    return v;
}

int ReedSolomon::EvaluateInts(int degree, const uint32_t* coeffs, int x) const {
    if (coeffs == nullptr) {
        return 0;
    }
    int v = static_cast<int>(coeffs[0]);
    for (int i = 1; i <= degree; ++i) {
        v = static_cast<int>(coeffs[i]) ^ Multiply(v, x);
    }
    return v;
}

int ReedSolomon8Bit::Correct(uint8_t* codeword, int n, int t) {
    return CorrectChecked(codeword, n, t, false);
}

int ReedSolomon8Bit::CorrectOrRefuse(uint8_t* codeword, int n, int t) {
    return CorrectChecked(codeword, n, t, true);
}

int ReedSolomon8Bit::CorrectChecked(uint8_t* codeword, int n, int t, bool refuseEarly) {
    if (!IsPrimitive()) {
        return CorrectByPolynomials(codeword, n, t);
    }
    m_corrected = 0;
    const int size = GetFieldSize();
    // A Reed-Solomon codeword over GF(2^m) has at most 2^m - 1 symbols; beyond that the positions
    // found by the search would be negative.
    if (n < t || n > 255 || n > size - 1 || (codeword == nullptr && n > 0)) {
        return -1;
    }
    if (t < 1) {
        return 0;
    }
    // Every byte lies in a field of 256 or more.
    if (size < 256 && !SymbolsInField(codeword, n, size)) {
        return -1;
    }
    const LogField logField{ExpTable(), LogOrZeroTable(), size};
    if (const uint8_t* products = ProductRows(); products != nullptr) {
        return CorrectOn(ProductField{logField, products, std::countr_zero(static_cast<unsigned>(size))}, codeword, n,
                         t, refuseEarly);
    }
    return CorrectOn(logField, codeword, n, t, refuseEarly);
}

template <typename Field>
int ReedSolomon8Bit::CorrectOn(const Field& f, uint8_t* codeword, int n, int t, bool refuseEarly) {
    const int size = f.size;
    // s[1] .. s[t] are all written below; s[0] is never read.
    std::array<int, 256> s;
    s[0] = 0;
    if (const RemainderTable* tables = RemainderTables(t); tables != nullptr && n > t) {
        const uint8_t* rows = tables->rows.data();
        const std::size_t stride = RemainderRowStride(t);
        // c(alpha^i) = r(alpha^i) for the remainder r of c by g, as g(alpha^i) = 0: long division by table rows,
        // then t syndromes of t symbols in place of n. A row is taken two words at a time, its zero padding landing
        // on the symbols after it (or the slack past n) unchanged.
        std::array<uint8_t, 255 + 16> w;
        std::copy(codeword, codeword + n, w.begin());
        std::fill(w.begin() + n, w.begin() + n + 16, 0);
        for (int j = 0; j + t < n; ++j) {
            const uint8_t lead = w[static_cast<size_t>(j)];
            if (lead != 0) {
                const uint8_t* row = rows + static_cast<size_t>(lead) * stride;
                uint8_t* tail = w.data() + j + 1;
                for (std::size_t i = 0; i < stride; i += 16) {
                    uint64_t a[2];
                    uint64_t b[2];
                    std::memcpy(a, tail + i, 16);
                    std::memcpy(b, row + i, 16);
                    a[0] ^= b[0];
                    a[1] ^= b[1];
                    std::memcpy(tail + i, a, 16);
                }
            }
        }
        if (!tables->syndromeRows.empty()) {
            SyndromesOfRemainder(tables->syndromeRows.data(), w.data() + (n - t), t, s.data() + 1);
        } else {
            Syndromes(f, w.data() + (n - t), t, 1, t, s.data() + 1);
        }
    } else {
        Syndromes(f, codeword, n, 1, t, s.data() + 1);
    }
    int k = 0;
    if (const int early = NonZeroSyndromeSpan(s.data(), t, k); early != 1) {
        return early;
    }
    // Correct gives 0 only for a word within capacity, whose errors' locator is the syndromes' shortest recurrence and
    // splits. A recurrence longer than t / 2, or one that cannot split, is refused here: it takes half the products of
    // the Euclid steps below, which also make omega. Where the split test would not run, neither does this.
    if (refuseEarly && SplitTestPays(size, t / 2, n)) {
        FixedPoly recurrence;
        const int length = ShortestRecurrence(f, s.data(), t, recurrence);
        if (length > t / 2 || recurrence.degree != length || !MaySplit(f, recurrence, n)) {
            return length;
        }
    }

    // S(x) = S_k x^(k-1) + ... + S_1; the syndromes above k are dropped.
    std::array<FixedPoly, 4> polys;
    FixedPoly* rPrev = &polys[0];
    FixedPoly* r = &polys[1];
    FixedPoly* aPrev = &polys[2];
    FixedPoly* a = &polys[3];
    std::fill(rPrev->c.begin(), rPrev->c.begin() + k, 0);
    rPrev->c[static_cast<size_t>(k)] = 1;
    rPrev->degree = k;
    std::copy(s.begin() + 1, s.begin() + 1 + k, r->c.begin());
    r->degree = k - 1;
    a->c[0] = 1;
    a->degree = 0;
    do {
        if (!EuclidStep(f, rPrev, r, aPrev, a, t / 2)) {
            return -1;
        }
    } while (r->degree >= k / 2);
    const FixedPoly& lambda = *a;
    const FixedPoly& omega = *r;
    FixedPoly lambdaPrime;
    for (int i = 1; i <= lambda.degree; ++i) {
        lambdaPrime.c[static_cast<size_t>(i - 1)] = i % 2 == 1 ? lambda.c[static_cast<size_t>(i)] : 0;
    }
    lambdaPrime.degree = lambda.degree - 1;
    Trim(lambdaPrime);

    // A constant locator has no root, a zero one has every root; one vanishing at 0 locates nothing.
    int e = lambda.degree;
    if (e <= 0 || lambda.c[0] == 0) {
        return e;
    }
    if (refuseEarly && !MaySplit(f, lambda, n)) {
        return e;
    }
    // Only the roots alpha^L with L = p + size - n name a position p of the word; the others cannot lower e, so
    // the search walks the positions, four at a time so that their chains of table reads overlap.
    const auto correctAt = [&](int p) {
        const int logX = p + size - n;
        ++m_corrected;
        --e;
        codeword[p] ^= static_cast<uint8_t>(Divide(Evaluate(f, omega, logX), Evaluate(f, lambdaPrime, logX)));
    };
    int p = 0;
    for (; p + 4 <= n; p += 4) {
        const int logX = p + size - n;
        const auto m0 = f.By(logX);
        const auto m1 = f.By(logX + 1);
        const auto m2 = f.By(logX + 2);
        const auto m3 = f.By(logX + 3);
        int v0 = 0;
        int v1 = 0;
        int v2 = 0;
        int v3 = 0;
        for (int i = lambda.degree; i >= 0; --i) {
            const int c = lambda.c[static_cast<size_t>(i)];
            v0 = m0(v0) ^ c;
            v1 = m1(v1) ^ c;
            v2 = m2(v2) ^ c;
            v3 = m3(v3) ^ c;
        }
        if ((v0 == 0) | (v1 == 0) | (v2 == 0) | (v3 == 0)) {
            const int values[4] = {v0, v1, v2, v3};
            for (int q = 0; q < 4; ++q) {
                if (values[q] == 0) {
                    correctAt(p + q);
                }
            }
        }
    }
    for (; p < n; ++p) {
        if (Evaluate(f, lambda, p + size - n) == 0) {
            correctAt(p);
        }
    }
    if (e != 0) {
        return e;
    }
    // All t syndromes are checked: a locator found from the first k alone can "repair" a word into one
    // whose dropped syndromes are still non-zero.
    return AnySyndrome(f, codeword, n, t) ? 1 : 0;
}

const uint8_t* ReedSolomon8Bit::ProductRows() {
    if (GetFieldSize() == 256 && static_cast<unsigned>(GetPolynomial()) == kDataMatrixPolynomial) {
        return kDataMatrixProducts.data();
    }
    // size^2 products build the table; a correction reads some thousands, so a few calls repay it.
    constexpr int kCallsBeforeProducts = 8;
    if (m_products.empty()) {
        // A byte holds the products of fields of up to 256 elements only.
        if (GetFieldSize() > 256 || ++m_productCalls < kCallsBeforeProducts) {
            return nullptr;
        }
        const auto size = static_cast<size_t>(GetFieldSize());
        const auto polynomial = static_cast<unsigned>(GetPolynomial());
        m_products.resize(size * size);
        const int m = std::countr_zero(static_cast<unsigned>(size));
        const unsigned low = polynomial & static_cast<unsigned>(size - 1);
        // Row 0 multiplies by 1; each next row is the one before times alpha, eight products a word.
        for (size_t v = 0; v < size; ++v) {
            m_products[v] = static_cast<uint8_t>(v);
        }
        for (size_t row = size; row < size * size; row += size) {
            const uint8_t* before = m_products.data() + row - size;
            uint8_t* next = m_products.data() + row;
            size_t v = 0;
            for (; v + 8 <= size; v += 8) {
                uint64_t x = 0;
                std::memcpy(&x, before + v, 8);
                x = TimesAlphaInLanes(x, kByteLanes, m, low);
                std::memcpy(next + v, &x, 8);
            }
            for (; v < size; ++v) {
                const unsigned doubled = static_cast<unsigned>(before[v]) << 1;
                next[v] = static_cast<uint8_t>((doubled & size) != 0 ? doubled ^ polynomial : doubled);
            }
        }
    }
    return m_products.data();
}

const ReedSolomon8Bit::RemainderTable* ReedSolomon8Bit::RemainderTables(int t) {
    // 256 t products build the rows; a word of n symbols saves about (n - t) t, so a few calls repay them.
    constexpr int kCallsBeforeRows = 4;
    // A byte holds the rows' products only in fields of up to 256 elements.
    if (t < 1 || t > 255 || GetFieldSize() > 256 || !IsPrimitive()) {
        return nullptr;
    }
    auto table = std::find_if(m_remainders.begin(), m_remainders.end(),
                              [t](const RemainderTable& known) { return known.t == t; });
    if (table == m_remainders.end()) {
        table = m_remainders.insert(m_remainders.end(), RemainderTable{t, 0, {}, {}});
    }
    if (++table->calls < kCallsBeforeRows) {
        return nullptr;
    }
    const std::size_t slot = RemainderRowStride(t);
    std::vector<uint8_t>& rows = table->rows;
    if (rows.empty()) {
        // g lowest power first.
        std::vector<int> g{1};
        for (int i = 1; i <= t; ++i) {
            const int root = Exp(i);
            g.push_back(0);
            for (int k = i; k >= 1; --k) {
                g[static_cast<size_t>(k)] = g[static_cast<size_t>(k - 1)] ^ Multiply(g[static_cast<size_t>(k)], root);
            }
            g[0] = Multiply(g[0], root);
        }
        // Row 1 holds g below its leading term; row alpha^j is row alpha^(j - 1) times alpha, a word at a time (the
        // zeros past t stay zeros): every non-zero v once, the field being primitive.
        rows.assign(256 * slot, 0);
        const int* exp = ExpTable();
        for (int i = 0; i < t; ++i) {
            rows[slot + static_cast<size_t>(i)] = static_cast<uint8_t>(g[static_cast<size_t>(t - 1 - i)]);
        }
        const int m = std::countr_zero(static_cast<unsigned>(GetFieldSize()));
        const auto alphaM = static_cast<uint64_t>(exp[m]);
        for (int j = 1; j < GetFieldSize() - 1; ++j) {
            const uint8_t* before = rows.data() + static_cast<size_t>(exp[j - 1]) * slot;
            uint8_t* row = rows.data() + static_cast<size_t>(exp[j]) * slot;
            for (std::size_t q = 0; q < slot; q += 8) {
                uint64_t x = 0;
                std::memcpy(&x, before + q, 8);
                x = TimesAlphaInLanes(x, kByteLanes, m, alphaM);
                std::memcpy(row + q, &x, 8);
            }
        }
        MakeSyndromeRows(*table);
    }
    return &*table;
}

void ReedSolomon8Bit::MakeSyndromeRows(RemainderTable& table) const {
    // 32 t^2 bytes: a word's syndromes then take t row sums in place of t^2 products.
    constexpr int kLargestT = 96;
    const int t = table.t;
    if (t > kLargestT) {
        return;
    }
    const std::size_t words = SyndromeRowWords(t);
    std::vector<uint64_t>& rows = table.syndromeRows;
    rows.assign(32 * static_cast<size_t>(t) * words, 0);
    const int order = GetFieldSize() - 1;
    const int bits = std::countr_zero(static_cast<unsigned>(GetFieldSize()));
    const int* exp = ExpTable();
    const auto alphaM = static_cast<uint64_t>(exp[bits]);
    for (int j = 0; j < t; ++j) {
        const int power = t - 1 - j;
        // The row of each bit b of symbol j: S_i gets alpha^b (alpha^i)^power, alpha^b = 2^b below x^m; the row of
        // bit b is that of bit b - 1 times alpha.
        std::array<std::array<uint64_t, 12>, 8> bitRows{};
        int logX = 0;
        for (int i = 1; i <= t; ++i) {
            logX = (logX + power) % order;
            reinterpret_cast<uint8_t*>(bitRows[0].data())[i - 1] = static_cast<uint8_t>(exp[logX]);
        }
        for (int b = 1; b < bits && b < 8; ++b) {
            for (size_t q = 0; q < words; ++q) {
                bitRows[static_cast<size_t>(b)][q] =
                    TimesAlphaInLanes(bitRows[static_cast<size_t>(b - 1)][q], kByteLanes, bits, alphaM);
            }
        }
        // Each nibble's row: that of the nibble without its lowest set bit, plus the bit's row.
        for (int h = 0; h < 2; ++h) {
            uint64_t* block = rows.data() + static_cast<size_t>(32 * j + 16 * h) * words;
            for (size_t v = 1; v < 16; ++v) {
                const uint64_t* rest = block + (v & (v - 1)) * words;
                const auto& bit = bitRows[static_cast<size_t>(4 * h + std::countr_zero(static_cast<unsigned>(v)))];
                for (size_t q = 0; q < words; ++q) {
                    block[v * words + q] = rest[q] ^ bit[q];
                }
            }
        }
    }
}

int ReedSolomon8Bit::CorrectByPolynomials(uint8_t* codeword, int n, int t) {
    m_corrected = 0;
    const int size = GetFieldSize();
    // A Reed-Solomon codeword over GF(2^m) has at most 2^m - 1 symbols; beyond that the positions
    // found by the search would be negative.
    if (n < t || n > 255 || n > size - 1 || !HasTables() || (codeword == nullptr && n > 0)) {
        return -1;
    }
    if (t < 1) {
        return 0;
    }
    if (!SymbolsInField(codeword, n, size)) {
        return -1;
    }

    std::vector<int> s(static_cast<size_t>(t) + 1, 0);
    for (int i = t; i >= 1; --i) {
        s[static_cast<size_t>(i)] = Syndrome(*this, codeword, n, i);
    }
    int k = 0;
    if (const int early = NonZeroSyndromeSpan(s.data(), t, k); early != 1) {
        return early;
    }

    // S(x) = S_k x^(k-1) + ... + S_1; the syndromes above k are dropped.
    Euclid euclid{Monomial(k), Poly(s.begin() + 1, s.begin() + 1 + k), {}, {1}};
    do {
        if (!EuclidStep(*this, euclid, t / 2)) {
            return -1;
        }
    } while (Degree(euclid.r) >= k / 2);
    const Poly& lambda = euclid.a;
    const Poly& omega = euclid.r;
    const Poly lambdaPrime = Derivative(lambda);
    int e = Degree(lambda);

    struct Root {
        int x;
        int position;
        int derivative;
    };
    std::vector<Root> roots;
    for (int x = 0; x < size; ++x) {
        if (Evaluate(*this, lambda, x) != 0) {
            continue;
        }
        if (x == 0) {
            return e;
        }
        roots.push_back({x, n - size + Log(x), Evaluate(*this, lambdaPrime, x)});
    }
    if (roots.empty()) {
        return e;
    }
    for (const Root& root : roots) {
        if (root.position < 0 || root.position >= n) {
            continue;
        }
        ++m_corrected;
        --e;
        codeword[root.position] ^= static_cast<uint8_t>(Divide(Evaluate(*this, omega, root.x), root.derivative));
    }
    if (e != 0) {
        return e;
    }
    // All t syndromes are checked: a locator found from the first k alone can "repair" a word into one
    // whose dropped syndromes are still non-zero.
    return AnySyndrome(*this, codeword, n, t) ? 1 : 0;
}

int ReedSolomon8Bit::CorrectWithErasures(uint8_t* codeword, int n, int t, const uint8_t* erasurePositions,
                                         int erasures) {
    m_corrected = 0;
    if (n > 255 || n < t || n > GetFieldSize() - 1 || !HasTables() || (codeword == nullptr && n > 0)) {
        return -1;
    }
    const LogField tables{ExpTable(), LogOrZeroTable(), GetFieldSize()};
    return CorrectWithErasureList(*this, IsPrimitive() ? &tables : nullptr, codeword, n, t, erasurePositions, erasures,
                                  m_corrected);
}

int ReedSolomonInt::Correct(uint32_t* codeword, int n, int t, const int* erasurePositions, int erasures) {
    m_corrected = 0;
    // n <= T leaves no data symbol; such a word is refused before any buffer is sized.
    if (n < t || n <= 2 * (t / 2) || n > GetFieldSize() - 1 || !HasTables() || codeword == nullptr) {
        return -1;
    }
    const LogField tables{ExpTable(), LogOrZeroTable(), GetFieldSize()};
    return CorrectWithErasureList(*this, IsPrimitive() ? &tables : nullptr, codeword, n, t, erasurePositions, erasures,
                                  m_corrected);
}

} // namespace Solvaren

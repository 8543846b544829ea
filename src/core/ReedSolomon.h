#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Solvaren {

// Arithmetic of GF(2^m) given by its size and primitive polynomial, with the Reed-Solomon correctors
// derived from it. Each codec object owns its tables; an object is used by one reader call at a time.
//
// Codewords are passed highest power first: codeword[0] is the coefficient of x^(n-1). Syndrome S_i is
// the codeword evaluated at alpha^i, i = 1 .. t. A correction returns 0 for a clean or corrected codeword
// and non-zero otherwise (-1, the remaining error count, or 1); a failed call may already have changed
// symbols, so callers that need the received word keep a copy.
class ReedSolomon {
public:
    // A size that is not a power of two from 4 to 4096 becomes 256. A polynomial whose degree is not m
    // builds no tables: every correction then returns -1.
    ReedSolomon(int fieldSize, int polynomial);
    virtual ~ReedSolomon() = default;

    ReedSolomon(const ReedSolomon&) = default;
    ReedSolomon& operator=(const ReedSolomon&) = default;
    ReedSolomon(ReedSolomon&&) = default;
    ReedSolomon& operator=(ReedSolomon&&) = default;

    // Operands outside the field count by their low m bits, so a table is never read out of range.
    int Multiply(int a, int b) const {
        a &= m_size - 1;
        b &= m_size - 1;
        if (a == 0 || b == 0) {
            return 0;
        }
        return m_exp[static_cast<std::size_t>(
            ReduceLog(m_log[static_cast<std::size_t>(a)] + m_log[static_cast<std::size_t>(b)]))];
    }
    // a / b; division by zero gives size - 1 and is not reported.
    int Divide(int a, int b) const {
        a &= m_size - 1;
        b &= m_size - 1;
        if (b == 0) {
            return m_size - 1;
        }
        if (a == 0) {
            return 0;
        }
        return m_exp[static_cast<std::size_t>(
            ReduceLog(m_size - 1 + m_log[static_cast<std::size_t>(a)] - m_log[static_cast<std::size_t>(b)]))];
    }

    // Horner over coefficients highest power first: coeffs[0] when degree <= 0.
    int EvaluateBytes(int degree, const uint8_t* coeffs, int x) const;
    int EvaluateInts(int degree, const uint32_t* coeffs, int x) const;
    // True when the n codewords vanish at alpha^0 .. alpha^(roots - 1): every check codeword agrees.
    bool VanishesAtFirstRoots(const uint8_t* codeword, int n, int roots) const;

    int GetFieldSize() const { return m_size; }
    int GetPolynomial() const { return m_polynomial; }
    bool HasTables() const { return m_hasTables; }
    // alpha generates every non-zero element: the tables then round-trip and a log sum up to 2 (size - 1) indexes
    // the antilog table directly.
    bool IsPrimitive() const { return m_primitive; }
    // Symbols changed by the last correction.
    int GetCorrected() const { return m_corrected; }

    // alpha^i for i in 0 .. 2 (size - 1); log of a field element (log[1] = size - 1, log[0] = 0).
    int Exp(int i) const;
    int Log(int a) const;

protected:
    // The antilog table, zero from 2 size - 1 to 4 size - 1, and the log table with log 0 = 2 size - 1: over a
    // primitive field v alpha^l = exp[logOrZero[v] + l] for l in 0 .. size - 1, zero included, without a branch.
    const int* ExpTable() const { return m_exp.data(); }
    const int* LogOrZeroTable() const { return m_logOrZero.data(); }

    int m_corrected = 0;

private:
    // s mod (size - 1) for s in 0 .. 2 (size - 1), the range of sums and differences of logs: two comparisons
    // in place of a division in every product.
    int ReduceLog(int s) const {
        const int order = m_size - 1;
        s = s >= order ? s - order : s;
        return s >= order ? s - order : s;
    }

    int m_size = 256;
    int m_polynomial = 0;
    bool m_hasTables = false;
    bool m_primitive = false;
    std::vector<int> m_exp;
    std::vector<int> m_log;
    std::vector<int> m_logOrZero;
};

// Corrects byte codewords of up to 255 symbols (QR Code, Micro QR, Australia Post, UPU).
class ReedSolomon8Bit : public ReedSolomon {
public:
    using ReedSolomon::ReedSolomon;

    // Errors only, t check symbols.
    int Correct(uint8_t* codeword, int n, int t);
    // Correct for callers that only tell 0 from non-zero: 0 exactly when Correct gives 0, with the same symbols
    // and count. A locator that cannot have all its roots in the field is refused before the root search, with
    // some non-zero status and the symbols as they came; a test holds it to Correct.
    int CorrectOrRefuse(uint8_t* codeword, int n, int t);
    // The same correction on vector polynomials; Correct takes it only over a field that is not primitive, and a
    // test holds the two to the same results.
    int CorrectByPolynomials(uint8_t* codeword, int n, int t);
    // Errors and erasures at known positions (0 .. n - 1, no repeats, at most t rounded down to even).
    int CorrectWithErasures(uint8_t* codeword, int n, int t, const uint8_t* erasurePositions, int erasures);

private:
    // Correct past its checks, with the field's products taken from f (tables of logs, or of products).
    template <typename Field> int CorrectOn(const Field& f, uint8_t* codeword, int n, int t, bool refuseEarly);
    int CorrectChecked(uint8_t* codeword, int n, int t, bool refuseEarly);
    // Every product v alpha^l, row l of size entries for l in 0 .. size - 1, once the codec has corrected often
    // enough to repay the table (DataMatrix's field: at once, from a constant table); null before.
    const uint8_t* ProductRows();
    // Per t met so far: its calls, then the 256 rows of v g(x) below the leading term, g = (x - alpha) .. (x -
    // alpha^t), row v at v s for t rounded up to a multiple s of 16, zeros after the t terms. A reader meets a few t
    // at most.
    struct RemainderTable {
        int t = 0;
        int calls = 0;
        std::vector<uint8_t> rows;
        // S_1 .. S_t of a remainder of t symbols as the sum of one row per nibble: the row of the low (h = 0) or
        // high (h = 1) nibble v of symbol j (of x^(t - 1 - j)) at words ((2 j + h) 16 + v), S_i in byte i - 1,
        // 2 ((t + 15) / 16) words a row, zeros past S_t. Empty for t above 96.
        std::vector<uint64_t> syndromeRows;
    };
    // The tables of t (see Correct) once t has recurred often enough to repay them; null before.
    const RemainderTable* RemainderTables(int t);
    // The table's syndrome rows, from its t.
    void MakeSyndromeRows(RemainderTable& table) const;

    std::vector<RemainderTable> m_remainders;
    int m_productCalls = 0;
    std::vector<uint8_t> m_products;
};

// Corrects 32-bit codewords with erasures (Aztec); work buffers live for one call only.
class ReedSolomonInt : public ReedSolomon {
public:
    using ReedSolomon::ReedSolomon;

    // erasurePositions may be null when erasures is 0.
    int Correct(uint32_t* codeword, int n, int t, const int* erasurePositions, int erasures);
};

} // namespace Solvaren

#include "writer/QRWriterSymbol.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>

namespace Solvaren {

namespace {

using Module = std::function<bool(int along)>;

int Size(const QRModuleMatrix& matrix) {
    return static_cast<int>(matrix.size());
}

bool At(const QRModuleMatrix& matrix, int column, int row) {
    const auto& line = matrix[static_cast<std::size_t>(column)];
    return row < static_cast<int>(line.size()) && line[static_cast<std::size_t>(row)];
}

// True when the n modules from p read the pattern, '1' dark.
bool Reads(const Module& module, int p, const char* pattern) {
    for (int k = 0; pattern[k] != '\0'; ++k) {
        if (module(p + k) != (pattern[k] == '1'))
            return false;
    }
    return true;
}

int RunsAlong(const Module& module, int size) {
    int penalty = 0;
    int run = 0;
    for (int k = 0; k < size; ++k) {
        run = k > 0 && module(k) == module(k - 1) ? run + 1 : 1;
        const bool ends = k + 1 == size || module(k + 1) != module(k);
        if (ends && run >= 5)
            penalty += 3 + (run - 5);
    }
    return penalty;
}

constexpr const char* kFinderDarkFirst = "10111010000";
constexpr const char* kFinderLightFirst = "00001011101";

} // namespace

int QRPenaltyRuns(const QRModuleMatrix& matrix) {
    const int size = Size(matrix);
    int penalty = 0;
    for (int n = 0; n < size; ++n) {
        penalty += RunsAlong([&](int k) { return At(matrix, k, n); }, size);
        penalty += RunsAlong([&](int k) { return At(matrix, n, k); }, size);
    }
    return penalty;
}

int QRPenaltyBlocks(const QRModuleMatrix& matrix) {
    const int size = Size(matrix);
    int penalty = 0;
    for (int column = 0; column + 1 < size; ++column) {
        for (int row = 0; row + 1 < size; ++row) {
            const bool dark = At(matrix, column, row);
            if (At(matrix, column + 1, row) == dark && At(matrix, column, row + 1) == dark &&
                At(matrix, column + 1, row + 1) == dark)
                penalty += 3;
        }
    }
    return penalty;
}

int QRPenaltyFinderLike(const QRModuleMatrix& matrix) {
    const int size = Size(matrix);
    int penalty = 0;
    for (int n = 0; n < size; ++n) {
        const Module row = [&](int k) { return At(matrix, k, n); };
        const Module column = [&](int k) { return At(matrix, n, k); };
        // Rows take every 11-module window; columns stop one short of the bottom row.
        for (int p = 0; p <= size - 11; ++p) {
            penalty += Reads(row, p, kFinderDarkFirst) ? 40 : 0;
            penalty += Reads(row, p, kFinderLightFirst) ? 40 : 0;
            if (p <= size - 12) {
                penalty += Reads(column, p, kFinderDarkFirst) ? 40 : 0;
                penalty += Reads(column, p, kFinderLightFirst) ? 40 : 0;
            }
            if (p <= size - 16) {
                penalty += Reads(row, p + 1, "00010111010000") ? 40 : 0;
                penalty += Reads(column, p, "000010111010000") ? 40 : 0;
            }
        }
    }
    return penalty;
}

int QRPenaltyBalance(const QRModuleMatrix& matrix) {
    const int size = Size(matrix);
    if (size == 0)
        return 0;
    int dark = 0;
    for (int column = 0; column < size; ++column) {
        for (int row = 0; row < size; ++row)
            dark += At(matrix, column, row) ? 1 : 0;
    }
    const double percent = 100.0 * dark / (static_cast<double>(size) * size);
    return 2 * std::abs(static_cast<int>(std::floor(percent - 50.0)));
}

int QRScoreMask(const QRModuleMatrix& matrix) {
    return QRPenaltyRuns(matrix) + QRPenaltyBlocks(matrix) + QRPenaltyFinderLike(matrix) + QRPenaltyBalance(matrix);
}

} // namespace Solvaren

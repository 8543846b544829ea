#pragma once

#include <vector>

// The QR Code writer's symbol stage: module matrices and the penalty that chooses the mask.
namespace Solvaren {

// Modules by [column][row], row 0 at the top; true is dark.
using QRModuleMatrix = std::vector<std::vector<bool>>;

// The four penalty terms over a square matrix, function patterns included.
int QRPenaltyRuns(const QRModuleMatrix& matrix);
int QRPenaltyBlocks(const QRModuleMatrix& matrix);
int QRPenaltyFinderLike(const QRModuleMatrix& matrix);
int QRPenaltyBalance(const QRModuleMatrix& matrix);

// Their sum: the lower, the better the mask.
int QRScoreMask(const QRModuleMatrix& matrix);

} // namespace Solvaren

#pragma once

#include <array>
#include <cstdint>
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

// A size x size matrix, all light.
QRModuleMatrix QRLightMatrix(int size);

// Finders with separators, timing, the dark module, alignment patterns, the format information of level (0 L,
// 1 M, 2 Q, 3 H) and mask, and from version 7 the version information, into modules; function marks each module
// set. Both are resized to the version's size; false outside versions 1..40, levels 0..3 and masks 0..7.
bool QRPlaceFunctionPatterns(int version, int level, int mask, QRModuleMatrix& modules, QRModuleMatrix& function);

// The message bits, most significant first, along the placement walk into the modules function leaves free,
// each inverted where the mask's condition holds. The remainder modules the walk leaves over stay as they are.
void QRPlaceMessage(const std::vector<uint8_t>& message, int mask, const QRModuleMatrix& function,
                    QRModuleMatrix& modules);

// The complete symbol of one mask; empty when the version, level or mask is out of range.
QRModuleMatrix QRBuildCandidate(const std::vector<uint8_t>& message, int version, int level, int mask);

// The mask of the lowest penalty: a tie of masks 0 and 1 keeps 0, any later tie goes to the higher mask.
int QRChooseMask(const std::array<int, 8>& penalties);

// All eight candidates scored; the chosen one, its mask in *mask when asked.
QRModuleMatrix QRBuildSymbol(const std::vector<uint8_t>& message, int version, int level, int* mask = nullptr);

} // namespace Solvaren

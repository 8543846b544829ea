#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"
#include "readers/aztec/AztecLocator.h"
#include "readers/aztec/AztecMatrix.h"

#include <array>
#include <functional>
#include <memory>

struct tagBITMAP;

namespace Solvaren {

// Aztec (compact, full-range, runes): locates bull's-eyes, reads each candidate through a symbol matrix of its
// kind and hands the results to the caller's list, dropping repeats. One object per Read call; one thread.
class ReaderAztec {
public:
    // The symbol matrix for a candidate kind (1 compact, 2 full-range, 3 rune); null skips the candidate.
    using MatrixFactory = std::function<std::unique_ptr<AztecMatrix>(int kind)>;

    ReaderAztec();
    explicit ReaderAztec(MatrixFactory factory);
    virtual ~ReaderAztec() = default;

    // Always 0: copies the settings, reads ink colour 0 as 1, clamps the area into the image and reads.
    int Read(const ReaderSettings& settings, const tagBITMAP& image, BarcodeResultList* results);
    // Whether the locator found at least one candidate.
    bool LocateCandidates(const ReaderSettings& settings, const tagBITMAP& image);
    // Locates, reads every candidate, sorts best first and moves the results over. Returns 0.
    int ReadSymbols(const ReaderSettings& settings, const tagBITMAP& image, BarcodeResultList* results);

    // Four zeros become the whole image; otherwise each side is raised to 0 and lowered to W-1 or H-1.
    static IntRect ClampArea(IntRect area, const tagBITMAP& image);

    // False for a candidate not worth sampling: its mode message was corrected with no check codeword spare, or
    // less than half of its claimed symbol, at the bull's eye's module sizes, lies in the image.
    static bool WorthSampling(const AztecCandidate& candidate, const tagBITMAP& image);

    ReaderSettings settings;

private:
    // The stage of the attempts that read a candidate (kStageUnread when none did).
    enum Stage {
        kStageUnread = 0,
        kStageWeighted = 1,
        kStageShifted = 2,
        kStageGrid = 3,
        kStageMeasured = 4,
        kStageRestored = 5,
    };
    // The attempts for one candidate; the stage that decoded it.
    int ReadCandidate(AztecMatrix& matrix, const tagBITMAP& image, AztecCandidate& candidate);

    std::unique_ptr<AztecLocator> locator;
    MatrixFactory m_factory;
};

// The symbol matrix of a candidate kind; null for any other kind.
std::unique_ptr<AztecMatrix> MakeAztecMatrix(int kind);

// Whether at least half of the outline's extent, across and down, lies in the image.
bool AztecSymbolFitsImage(const std::array<DoublePoint, 4>& outline, const tagBITMAP& image);

// Moves the local results (best first) to the end of the caller's list, deleting each one whose centre lies
// within 19 pixels in both axes of a result already there with a confidence above 30.
void MoveAztecResults(BarcodeResultList& local, BarcodeResultList& results);

} // namespace Solvaren

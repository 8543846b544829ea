/*
 * Samples the ring of cells around an Aztec core, reads the mode message from it and puts the
 * candidate's corners in upright order. ReadModeMessage drives this: at each trial radius it fills
 * ringCells, then turns the ring one side at a time, looking for corner classes that give a
 * readable orientation. RingToModeCodewords packs the cells into modeCodewords, and
 * CorrectModeMessage repairs those in place and rates them. Both arrays are shared working state,
 * so the order sample, orient, pack, correct must hold. ApplyOrientation reorders corners and side
 * lines only after a correction has succeeded.
 */
#include "readers/aztec/AztecModeMessage.h"

#include "core/BitStream.h"
#include "core/BitmapView.h"
#include "core/ReedSolomon.h"
#include "core/SaturatingCast.h"
#include "readers/aztec/AztecCandidate.h"
#include "readers/aztec/AztecGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

constexpr int kInkCell = 1;
constexpr int kBackgroundCell = 2;
// Radius offsets of the ring, in modules, tried in this order.
constexpr double kRadiusOffsets[] = {0, -0.1, 0.1, -0.2, 0.2};
// The mode message is a Reed-Solomon code over GF(16), x^4 + x + 1.
constexpr int kModeFieldSize = 16;
constexpr int kModePolynomial = 0x13;
// A rune's mode message is inverted in the pattern 1010.
constexpr int kRuneMask = 10;
// The comparison is strict. With 5 check codewords a single corrected one already gives (5 - 2) *
// 100 / 5 = 60, so such a rune passes only when nothing needed correcting.
constexpr int kRuneMinimumConfidence = 90;

// The key is a plain decimal number, so a leading class of 0 disappears: the classes 0, 2, 3, 4
// are stored as 234.
struct OrientationKey {
    int key;
    int rotation;
    bool mirrored;
};

// The accepted corner-class keys with the ring corner that holds the top-left mark and the mirror flag. Only the
// rows of rotation 0 unmirrored and rotation 1 mirrored lead to a read. The classes do not change under
// reflection, so a mirror image read clockwise shows the upright marks in reverse order: 1432 and its turns. The
// keys of marks read without damage come last in each mirrored row; without them no mirror image is ever read.
constexpr std::array<OrientationKey, 112> kOrientationKeys{{
    {234, 0, false},  {1204, 0, false}, {1214, 0, false}, {1224, 0, false}, {1234, 0, false}, {1244, 0, false},
    {1304, 0, false}, {1314, 0, false}, {1324, 0, false}, {1334, 0, false}, {1344, 0, false}, {2034, 0, false},
    {2234, 0, false}, {2434, 0, false}, {3232, 0, false}, {4230, 0, false}, {4232, 0, false}, {4233, 0, false},
    {4234, 0, false},

    {423, 1, false},  {4023, 1, false}, {4120, 1, false}, {4121, 1, false}, {4122, 1, false}, {4123, 1, false},
    {4124, 1, false}, {4130, 1, false}, {4131, 1, false}, {4132, 1, false}, {4133, 1, false}, {4134, 1, false},
    {4203, 1, false}, {4223, 1, false}, {4243, 1, false}, {4423, 1, false},

    {412, 2, false},  {413, 2, false},  {2412, 2, false}, {2413, 2, false}, {3042, 2, false}, {3342, 2, false},
    {3402, 2, false}, {3412, 2, false}, {3413, 2, false}, {3420, 2, false}, {3422, 2, false}, {3423, 2, false},
    {3424, 2, false}, {3432, 2, false}, {3434, 2, false}, {3442, 2, false}, {3443, 2, false}, {4412, 2, false},
    {4413, 2, false},

    {342, 3, false},  {2041, 3, false}, {2241, 3, false}, {2304, 3, false}, {2323, 3, false}, {2324, 3, false},
    {2332, 3, false}, {2334, 3, false}, {2340, 3, false}, {2341, 3, false}, {2342, 3, false}, {2343, 3, false},
    {2344, 3, false}, {2441, 3, false}, {3041, 3, false}, {3241, 3, false}, {3341, 3, false}, {3441, 3, false},
    {4342, 3, false}, {4343, 3, false},

    {432, 0, true},   {2430, 0, true},  {2432, 0, true},  {2433, 0, true},  {4032, 0, true},  {4432, 0, true},
    {4433, 0, true},  {1432, 0, true},

    {243, 1, true},   {2043, 1, true},  {2233, 1, true},  {2243, 1, true},  {2403, 1, true},  {2423, 1, true},
    {2443, 1, true},  {2143, 1, true},

    {3024, 2, true},  {3204, 2, true},  {3223, 2, true},  {3224, 2, true},  {3234, 2, true},  {3240, 2, true},
    {3242, 2, true},  {3243, 2, true},  {3244, 2, true},  {3324, 2, true},  {3344, 2, true},  {3214, 2, true},

    {324, 3, true},   {3322, 3, true},  {4302, 3, true},  {4320, 3, true},  {4322, 3, true},  {4323, 3, true},
    {4324, 3, true},  {4332, 3, true},  {4334, 3, true},  {4321, 3, true},
}};

double Distance(const DoublePoint& a, const DoublePoint& b) {
    const DoublePoint d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y);
}

// Travel goes in the direction from p to q. Passing the far corner as p and the near one as q
// therefore moves outwards, past the near corner.
DoublePoint Step(const LineFit& line, const DoublePoint& from, const DoublePoint& p, const DoublePoint& q,
                 double distance) {
    return StepAlongSideLine(line.IsXOnY(), from, p, q, distance, line.GetSlope());
}

} // namespace

int ClassifyOrientationCorner(int previous, int corner, int next, int ink) {
    const bool p = previous == ink;
    const bool c = corner == ink;
    const bool n = next == ink;
    if (c) {
        if (p && n) {
            return 1;
        }
        // An ink corner with two light neighbours fits no mark and gives 0.
        return p != n ? 2 : 0;
    }
    if (!p && !n) {
        return 4;
    }
    // A light corner between two ink cells gives 0 as well.
    return p != n ? 3 : 0;
}

bool DecideAztecOrientation(const int classes[4], int* rotation, bool* mirrored) {
    *rotation = -1;
    *mirrored = false;
    // Each class must stay a single digit. A 12 would carry into the digit before it, and the key
    // could match an unrelated entry.
    for (int i = 0; i < 4; ++i) {
        if (classes[i] < 0 || classes[i] > 4) {
            return false;
        }
    }
    // The classes 1, 2, 3, 4 become ((1 * 10 + 2) * 10 + 3) * 10 + 4 = 1234, which the table lists
    // as rotation 0, unmirrored.
    const int key = ((classes[0] * 10 + classes[1]) * 10 + classes[2]) * 10 + classes[3];
    for (const OrientationKey& entry : kOrientationKeys) {
        if (entry.key == key) {
            *rotation = entry.rotation;
            *mirrored = entry.mirrored;
            return true;
        }
    }
    return false;
}

// Reverses the reading direction about the middle of side 0, so that ring corners 0 and 1 change
// places: with coreSize 11, cell 0 takes old cell 10 and cell 10 takes old cell 0. A second call
// restores the ring.
void AztecCandidate::MirrorRing() {
    const int n = RingCellCount();
    const int k = coreSize;
    // Reading from a copy is needed because the loop overwrites cells that later steps still have
    // to read.
    std::array<int, 60> old = ringCells;
    for (int i = 0; i < n; ++i) {
        ringCells[static_cast<std::size_t>(i)] = old[static_cast<std::size_t>(((k - 1 - i) % n + n) % n)];
    }
}

// Moves the start of the ring on by one side, so that ring corner 1 becomes corner 0: with
// coreSize 11, cell 0 takes old cell 10.
void AztecCandidate::RotateRing() {
    const int n = RingCellCount();
    const int k = coreSize;
    std::array<int, 60> old = ringCells;
    for (int i = 0; i < n; ++i) {
        ringCells[static_cast<std::size_t>(i)] = old[static_cast<std::size_t>((i + k - 1) % n)];
    }
}

// Packs the ring's data cells into codewords, side after side from ring corner 0, with ink as a 1
// bit. The ring must already be turned and, if need be, mirrored, since the bit order follows the
// cell order.
bool AztecCandidate::RingToModeCodewords() {
    const int totalBits = modeCodewordCount * modeCodewordBits;
    if (modeCodewordCount <= 0 || modeCodewordCount > static_cast<int>(modeCodewords.size()) || modeCodewordBits <= 0) {
        return false;
    }
    Solvaren::BitStream stream;
    if (!stream.SetSizeInBits(totalBits)) {
        return false;
    }
    const int k = coreSize;
    for (int side = 0; side < 4; ++side) {
        // The two cells at either end of a side belong to the corner marks. This leaves 7 bits a
        // side for coreSize 11, and 11 for coreSize 15, or 10 when the middle cell is skipped.
        for (int cell = 2; cell <= k - 3; ++cell) {
            // The reference-grid line through the middle of each full-range side carries no mode bit.
            if (kind == 2 && cell == k / 2) {
                continue;
            }
            stream.WriteBit(ringCells[static_cast<std::size_t>(side * (k - 1) + cell)] == kInkCell);
        }
    }
    // The sides must supply exactly the bits the codewords need: coreSize 11 gives 4 * 7 = 28,
    // enough for 7 codewords of 4 bits.
    if (stream.GetBitsLeft() != totalBits) {
        return false;
    }
    for (int i = 0; i < modeCodewordCount; ++i) {
        int value = 0;
        if (!stream.ReadBits(modeCodewordBits, &value)) {
            return false;
        }
        modeCodewords[static_cast<std::size_t>(i)] = value;
    }
    return true;
}

// Returns the codec's status, where the callers take 0 as success, or -1 when the codewords are
// refused beforehand. A refusal leaves modeConfidence at its earlier value, so it means something
// only after the codec has run.
int AztecCandidate::CorrectModeMessage() {
    const int n = modeCodewordCount;
    const int t = modeCheckCodewords;
    if (n <= 0 || n > static_cast<int>(modeCodewords.size())) {
        return -1;
    }
    // Blank rings would correct to a message of zeros: refuse many zeros unless all are.
    const int zeros = static_cast<int>(std::count(modeCodewords.begin(), modeCodewords.begin() + n, 0));
    // With 7 codewords, 5 of them check codewords, five or six zeros are refused while seven go on
    // to the codec.
    if (zeros >= t && zeros != n) {
        return -1;
    }
    Solvaren::ReedSolomonInt codec(kModeFieldSize, kModePolynomial);
    std::array<std::uint32_t, 10> words{};
    for (int i = 0; i < n; ++i) {
        words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(modeCodewords[static_cast<std::size_t>(i)]);
    }
    const int status = codec.Correct(words.data(), n, t, nullptr, 0);
    // The words are copied back whatever the status, so after a failure modeCodewords holds what
    // the codec left.
    for (int i = 0; i < n; ++i) {
        modeCodewords[static_cast<std::size_t>(i)] = static_cast<int>(words[static_cast<std::size_t>(i)]);
    }
    // Each corrected codeword uses up two check codewords, and the result is the percentage left
    // over: 5 check codewords with one correction give 60. A failed correction rates 0.
    modeConfidence = status == 0 && t > 0 ? (t - 2 * codec.GetCorrected()) * 100 / t : 0;
    return status;
}

bool AztecCandidate::ApplyOrientation(int rotation, bool mirrored) {
    if (rotation < 0 || rotation > 3) {
        return false;
    }
    if (rotation % 2 == 1) {
        std::swap(moduleWidth, moduleHeight);
    }
    // Gives the old corner that becomes corner j. Rotation 1 yields 1, 2, 3, 0 unmirrored and 1,
    // 0, 3, 2 mirrored; adding 4 before the last remainder keeps the index from going negative.
    const auto source = [rotation, mirrored](int j) {
        return static_cast<std::size_t>(mirrored ? ((rotation - j) % 4 + 4) % 4 : (rotation + j) % 4);
    };
    // All three arrays are copied first, because the loop below writes entries that it still needs
    // as sources.
    const std::array<IntPoint, 4> outline = outlineCorners;
    const std::array<DoublePoint, 4> fitted = fittedCorners;
    const std::array<LineFit, 4> lines = sideLines;
    // Side j joins corners j and j + 1; mirrored, those were the old corners r - j and r - j - 1, joined by the
    // old side r - j - 1.
    const auto sideSource = [rotation, mirrored, &source](int j) {
        return mirrored ? static_cast<std::size_t>(((rotation - j - 1) % 4 + 4) % 4) : source(j);
    };
    for (int j = 0; j < 4; ++j) {
        outlineCorners[static_cast<std::size_t>(j)] = outline[source(j)];
        fittedCorners[static_cast<std::size_t>(j)] = fitted[source(j)];
        sideLines[static_cast<std::size_t>(j)] = lines[sideSource(j)];
    }
    return true;
}

// Expects fitted corners in ring order, with side line j joining corners j and j + 1. Success
// leaves the corrected codewords and the reordered corners; a failure may still have overwritten
// the module sizes, ringCells and modeCodewords.
bool AztecCandidate::ReadModeMessage(const ReaderSettings&, const tagBITMAP& image) {
    if (coreSize != 11 && coreSize != 15) {
        return false;
    }
    const DoublePoint f0 = fittedCorners[0];
    const DoublePoint f1 = fittedCorners[1];
    const DoublePoint f2 = fittedCorners[2];
    const DoublePoint f3 = fittedCorners[3];
    // The fitted corners lie two modules inside the ring's outer edge on every side, so they span
    // 7 modules for coreSize 11; pushing them out by 2 on both sides gives 11 again.
    const double s = coreSize - 4;
    // Opposite sides are averaged, which evens out some of the perspective.
    moduleHeight = 0.5 * (Distance(f0, f3) / s + Distance(f1, f2) / s);
    moduleWidth = 0.5 * (Distance(f0, f1) / s + Distance(f3, f2) / s);
    moduleSize = 0.5 * (moduleWidth + moduleHeight);
    const double w = moduleWidth;
    const double h = moduleHeight;
    const int k = coreSize;
    const int n = RingCellCount();

    for (const double u : kRadiusOffsets) {
        // The ring's corners: each fitted corner pushed (2 + u) modules outwards along both of its sides.
        const double along = 2 + u;
        std::array<DoublePoint, 4> r;
        r[0] = Step(sideLines[3], Step(sideLines[0], f0, f1, f0, along * w), f3, f0, along * h);
        r[1] = Step(sideLines[1], Step(sideLines[0], f1, f0, f1, along * w), f2, f1, along * h);
        r[2] = Step(sideLines[2], Step(sideLines[1], f2, f1, f2, along * h), f3, f2, along * w);
        r[3] = Step(sideLines[3], Step(sideLines[2], f3, f2, f3, along * w), f0, f3, along * h);
        for (const DoublePoint& corner : r) {
            // A ring corner outside the image ends the whole read; the remaining radii are not
            // tried.
            if (!BitmapContainsPoint(image, IntPoint(Solvaren::RoundToInt(corner.x), Solvaren::RoundToInt(corner.y)))) {
                return false;
            }
        }
        for (int side = 0; side < 4; ++side) {
            const DoublePoint& start = r[static_cast<std::size_t>(side)];
            const DoublePoint& next = r[static_cast<std::size_t>((side + 1) % 4)];
            const DoublePoint& before = r[static_cast<std::size_t>((side + 3) % 4)];
            // Each side covers both of its corners, so a shared corner is sampled twice and the
            // later side's value stands. The last index written is 4 * (k - 1), 56 for coreSize
            // 15, which the array of 60 holds.
            for (int cell = 0; cell < k; ++cell) {
                // Half a module inside the ring.
                const DoublePoint c = start + (next - start) * ((cell + 0.5) / k) + (before - start) * (0.5 / k);
                const double background = SampleBackgroundFraction({c.x - 0.5, c.y - 0.5}, image) +
                                          SampleBackgroundFraction({c.x + 0.5, c.y - 0.5}, image) +
                                          SampleBackgroundFraction({c.x - 0.5, c.y + 0.5}, image) +
                                          SampleBackgroundFraction({c.x + 0.5, c.y + 0.5}, image);
                // Four samples around the cell's centre are summed, so a cell is background only
                // above half of 4; exactly 2 counts as ink.
                ringCells[static_cast<std::size_t>(side * (k - 1) + cell)] =
                    background > 2 ? kBackgroundCell : kInkCell;
            }
        }
        for (int step = 0; step < 4; ++step) {
            int classes[4];
            for (int m = 0; m < 4; ++m) {
                const int at = m * (k - 1);
                // The ring is closed, so the cell before cell 0 is the last one, n - 1.
                classes[m] = ClassifyOrientationCorner(ringCells[static_cast<std::size_t>(at == 0 ? n - 1 : at - 1)],
                                                       ringCells[static_cast<std::size_t>(at)],
                                                       ringCells[static_cast<std::size_t>(at + 1)], kInkCell);
            }
            int rotation = -1;
            bool mirrored = false;
            const bool accepted = DecideAztecOrientation(classes, &rotation, &mirrored);
            if (accepted && ((rotation == 0 && !mirrored) || (rotation == 1 && mirrored))) {
                if (mirrored) {
                    MirrorRing();
                }
                // The number of bits depends on the core and not on the radius, so a failure here
                // would repeat at the other radii.
                if (!RingToModeCodewords()) {
                    return false;
                }
                // Each rotation moves the start on by one fitted corner. A mirrored read has its
                // top-left mark at ring corner 1, one corner further: step 3 then gives turn 0.
                const int turn = mirrored ? (step + 1) % 4 : step;
                if (CorrectModeMessage() == 0) {
                    ApplyOrientation(turn, mirrored);
                    return true;
                }
                // The plain reading comes first; only for this kind are the codewords tried again
                // with the rune mask, which turns 15 into 5, for example.
                if (kind == 1) {
                    for (int i = 0; i < modeCodewordCount; ++i) {
                        modeCodewords[static_cast<std::size_t>(i)] ^= kRuneMask;
                    }
                    // The status is tested before the confidence, because a refused message leaves
                    // an old confidence behind.
                    if (CorrectModeMessage() == 0 && modeConfidence > kRuneMinimumConfidence) {
                        ApplyOrientation(turn, mirrored);
                        kind = 3;
                        return true;
                    }
                    for (int i = 0; i < modeCodewordCount; ++i) {
                        modeCodewords[static_cast<std::size_t>(i)] ^= kRuneMask;
                    }
                }
                if (!mirrored) {
                    MirrorRing();
                }
            }
            RotateRing();
        }
    }
    return false;
}

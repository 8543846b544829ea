#include "readers/datamatrix/DataMatrixFinderSides.h"

#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/datamatrix/DataMatrixLocation.h"
#include "readers/datamatrix/DataMatrixTimingSides.h"
#include "readers/datamatrix/ReaderDataMatrix.h"

#include <algorithm>
#include <cmath>
#include <vector>

using Solvaren::TruncToInt64;

namespace {

// Sideways ink farther than this does not hold a gap together.
constexpr int64_t kGapReach = 50;

IntPoint SeekInk(const tagBITMAP& image, IntPoint p, IntPoint direction, int count) {
    BitmapSeekInkRun(image, p, direction, true, count);
    return p;
}

IntPoint SeekBackgroundChecked(const tagBITMAP& image, IntPoint p, IntPoint direction, int count) {
    BitmapSeekBackgroundRunChecked(image, p, direction, true, count);
    return p;
}

// The last ink pixel from p along the direction (the walk stops on the first background pixel).
IntPoint LastInk(const tagBITMAP& image, const IntPoint& p, const IntPoint& direction, long maxGap) {
    return p.FollowInk(direction, image, maxGap).OffsetAlong(direction, -1);
}

// How many of the ceil(size) pixels stepped from p along the direction are ink.
double InkAcross(const tagBITMAP& image, IntPoint p, const IntPoint& direction, double size) {
    int count = 0;
    for (int j = 1; j - 1 < size; ++j) {
        p = p.OffsetAlong(direction, 1);
        count += BitmapIsInkAt(image, p) ? 1 : 0;
    }
    return count;
}

// Walks n pixels from start along the direction, across background gaps of at most size pixels; the last ink
// pixel met (from when none).
IntPoint FollowAcrossGaps(const tagBITMAP& image, IntPoint t, const IntPoint& direction, int64_t n, double size,
                          IntPoint from) {
    IntPoint last = from;
    int gap = 0;
    bool afterInk = false;
    for (int64_t step = 0; step < n; ++step) {
        t = t.OffsetAlong(direction, 1);
        if (BitmapIsInkAt(image, t)) {
            last = t;
            afterInk = true;
            continue;
        }
        gap = afterInk ? 0 : gap + 1;
        afterInk = false;
        if (gap > size) {
            break;
        }
    }
    return last;
}

// Traces the first side from A to B until it stops growing; false when it is shorter than the minimum.
bool TraceFirstSide(const tagBITMAP& image, IntPoint& A, IntPoint& B, double& La, int I, int R, int minimum) {
    double previous = 0;
    int bridged = 0;
    while (true) {
        const IntPoint d1 = Direction(A, B);
        const IntPoint d2 = Rotated90(d1);
        const IntPoint back = Negated(d1);

        // End A: the first background run beyond it, a short gap bridged when ink lies beside it.
        A = SeekBackground(image, PointAlong(A, d2, I), back, true, R);
        IntPoint E = SeekInk(image, A, back, R);
        int64_t g = A.ManhattanDistance(E);
        if (g >= 2 && g <= 19 && IsGapBridged(image, A, back, d2, g)) {
            A = SeekBackground(image, E, back, true, R);
            ++bridged;
        }
        // Back onto the side, then out to its outer edge.
        A = SeekBackground(image, A.OffsetAlong(d1, I + 1), d2, false, R).OffsetAlong(d2, I + 1);

        // End B likewise, with shorter gaps.
        B = PointAlong(B, d2, I).FollowInk(d1, image, R);
        E = SeekInk(image, B, d1, R);
        g = B.ManhattanDistance(E);
        if (g >= 2 && g <= 9 && IsGapBridged(image, B, d1, d2, g)) {
            B = SeekBackground(image, E, d1, true, R);
            ++bridged;
        }
        B = SeekBackground(image, B.OffsetAlong(back, I + 1), d2, false, R).OffsetAlong(d2, I + 1);

        const double len = PointDistance(A, B);
        La = len;
        if (len < minimum) {
            return false;
        }
        // Each trace is longer than the last by more than an eighth, or the side is done.
        if (!(len > 1.125 * previous && bridged <= 1)) {
            return true;
        }
        previous = len;
    }
}

} // namespace

bool IsGapBridged(const tagBITMAP& image, const IntPoint& P, const IntPoint& s, const IntPoint& t, int64_t g) {
    for (int64_t k = 1; k <= g - 1; ++k) {
        const IntPoint p = P.OffsetAlong(s, k);
        IntPoint q = p;
        IntPoint across = t;
        BitmapSeekInk4(image, q, across, false);
        if (p.ManhattanDistance(q) > kGapReach) {
            return false;
        }
    }
    return true;
}

bool LocateFinderSides(ReaderDataMatrix& reader, const tagBITMAP& image, const DataMatrixFinderHit& hit, IntPoint& c0,
                       IntPoint& c1, IntPoint& c2, IntPoint& c3, double& Lb, double& La, double& m, int& I, int& R,
                       int mode, int pass) {
    IntPoint A = hit.points[0];
    IntPoint B = hit.points[1];
    IntPoint fallback;
    // No estimate before the first sweep: its top-row refinement always runs.
    double mOld = 0;
    for (int sweep = 0; sweep < 2; ++sweep) {
        ++I;
        ++R;
        La = 0;
        if (!TraceFirstSide(image, A, B, La, I, R, reader.minimumEdgeLength)) {
            return false;
        }

        // Provisional corners: across the side at A, and along the outer edge from B.
        IntPoint d1 = Direction(A, B);
        const IntPoint d2 = Rotated90(d1);
        c0 = PointAlong(A, d1, I);
        c1 = LastInk(image, c0, d2, 1);
        c0 = LastInk(image, c0, Negated(d2), 1);
        c3 = PointAlong(B, d1, -(I + 1));
        c2 = SeekBackgroundChecked(image, c3, d2, R);
        if (c0.ChebyshevDistance(c1) < c3.ManhattanDistance(c2)) {
            // The second side may go on after a short gap.
            const IntPoint E = SeekBackgroundChecked(image, c2, d2, 20);
            const int64_t n = std::min<int64_t>(c2.ManhattanDistance(E), 20);
            if (n <= 1 || IsGapBridged(image, c2, d2, Direction(c3, c0), n)) {
                c2 = E;
            }
        }
        c2 = c2.OffsetAlong(Negated(d2), 1);
        c3 = LastInk(image, c3, Negated(d2), R);

        // Which end is the vertex; afterwards the corners follow the turning rule.
        const double dA0 = PointDistance(c0, A);
        const double dA1 = PointDistance(A, c1);
        const double dB3 = PointDistance(c3, B);
        const double dB2 = PointDistance(B, c2);
        const double mA = std::max(dA0, dA1);
        const bool vertexAtA = dB3 > dB2 ? mA > dB3 : mA > dB2;
        if (vertexAtA) {
            const IntPoint old0 = c0;
            const IntPoint old1 = c1;
            const IntPoint old2 = c2;
            const IntPoint old3 = c3;
            if (dA0 > dA1) {
                c0 = old2;
                c2 = old0;
                c3 = old1;
            } else {
                c0 = old1;
                c2 = old3;
                c3 = old0;
            }
            fallback = hit.points[5];
            c0 = PointAlong(c0, d2, -(I + 1));
        } else {
            if (dB3 > dB2) {
                // The second side runs along -d2.
                const IntPoint old1 = c1;
                const IntPoint old2 = c2;
                c0 = c3;
                c3 = old2;
                c2 = old1;
            }
            fallback = hit.points[7];
        }

        // Module width from the thickness of the first side.
        const IntPoint dir3 = Direction(c3, c2);
        const IntPoint kept = c1;
        auto measureAcross = [&]() {
            c1 = LastInk(image, c0, dir3, 1);
            c0 = LastInk(image, c0, Negated(dir3), 1);
            d1 = Direction(c0, c3);
            m = PointDistance(c0, c1) + 1;
        };
        if (mode == 0) {
            measureAcross();
            if (dir3.y == 1 && 7 * m > PointDistance(c2, c3)) {
                c1 = LastInk(image, kept, dir3, 1);
                m = PointDistance(c0, c1) + 1;
            }
        } else {
            const int k = R + 1;
            for (int repetition = 0; repetition < k + 1; ++repetition) {
                c0 = c0.OffsetAlong(d1, k);
                measureAcross();
                if (PointDistance(c0, c1) >= k) {
                    break;
                }
            }
        }

        // The dark runs of the first alternating side give a better module width.
        if (m > mOld) {
            Lb = PointDistance(c2, c3);
            IntPoint s = c0;
            const bool shallow =
                std::abs(d1.x) <= 9 && std::abs(d1.y) <= 9 && std::abs(dir3.x) <= 9 && std::abs(dir3.y) <= 9;
            if (shallow) {
                // Ink near the far end of that side shows how far its outer edge lies beyond c0.
                IntPoint t = c0.OffsetAlong(dir3, TruncToInt64(Lb - m));
                for (int64_t tries = 0; tries < TruncToInt64(std::floor(m)) + 1 && !BitmapIsInkAt(image, t); ++tries) {
                    t = t.OffsetAlong(dir3, -1);
                }
                int k = 0;
                while (t.y >= 1 && BitmapIsInkAt(image, t) && k <= m) {
                    t = t.OffsetAlong(d1, -1);
                    ++k;
                }
                if (k >= 1 && k <= m) {
                    s = s.OffsetAlong(d1, -std::min(std::max(R, 1), k - 1));
                }
            }
            std::vector<int> runs;
            IntPoint t = s.OffsetAlong(dir3, R + 1).OffsetAlong(d1, R + 1);
            while (PointDistance(c0, t) <= Lb) {
                t = t.FollowInk(dir3, image, 0);
                runs.push_back(Solvaren::TruncToInt(PointDistance(s, t)));
                IntPoint along = dir3;
                BitmapSeekInk4(image, t, along, false);
                if (t == s) {
                    break;
                }
                s = t;
            }
            const int run = FrequentRunLength(std::move(runs));
            if (run > 0) {
                m = run;
            }
        }

        // Passes 1 to 3 lengthen a solid side more than 2 m shorter than the other.
        La = PointDistance(c3, c0);
        Lb = PointDistance(c3, c2);
        const IntPoint up = Rotated90(dir3);
        const int64_t halfModule = TruncToInt64(0.5 * m);
        if (pass == 1) {
            if (La + 2 * m < Lb) {
                const IntPoint last =
                    FollowAcrossGaps(image, c0.OffsetAlong(dir3, halfModule), up, TruncToInt64(Lb - La), m, c0);
                if (std::fabs(PointDistance(c3, last) - Lb) < 0.75 * m) {
                    c0 = last.OffsetAlong(dir3, -halfModule);
                }
            }
            const double La2 = PointDistance(c3, c0);
            if (Lb + 2 * m < La2) {
                const IntPoint last =
                    FollowAcrossGaps(image, c2.OffsetAlong(up, halfModule), dir3, TruncToInt64(La2 - Lb), m, c2);
                if (std::fabs(PointDistance(c3, last) - La2) < 0.75 * m) {
                    c2 = last.OffsetAlong(up, -halfModule);
                }
            }
        } else if (pass == 2) {
            bool lengthened = false;
            if (La + 2 * m < Lb) {
                // To the other side's length, whether or not the image shows ink there.
                IntPoint t = c3.OffsetAlong(up, TruncToInt64(Lb));
                if (BitmapIsInkAt(image, t)) {
                    t = LastInk(image, t, up, 0);
                }
                if (PointDistance(t, c3) > La) {
                    c0 = t;
                    c1 = t;
                    lengthened = true;
                }
            }
            if (!lengthened && Lb + 2 * m < La) {
                IntPoint t = c3.OffsetAlong(dir3, TruncToInt64(La));
                if (BitmapIsInkAt(image, t)) {
                    t = LastInk(image, t, dir3, 0);
                }
                if (PointDistance(t, c3) > Lb) {
                    c2 = t;
                }
            }
        } else if (pass == 3) {
            const double steps = std::fabs(Lb - La);
            if (La + 2 * m < Lb) {
                // Lengthened while a third of a module across the first side is ink.
                IntPoint t = c0;
                int misses = 0;
                for (int step = 0; step < steps && misses <= m;) {
                    ++step;
                    t = t.OffsetAlong(up, 1);
                    if (InkAcross(image, t, dir3, m) >= 0.3 * m) {
                        c0 = t;
                        c1 = t;
                        misses = 0;
                    } else {
                        ++misses;
                    }
                }
            } else if (Lb + 2 * m < La) {
                IntPoint t = c2;
                int misses = 0;
                bool hitInk = false;
                for (int step = 0; misses <= m && step < steps;) {
                    ++step;
                    t = t.OffsetAlong(dir3, 1);
                    if (InkAcross(image, t, up, m) >= 0.6 * m) {
                        c2 = t;
                        hitInk = true;
                    } else if (hitInk) {
                        misses = 0;
                        hitInk = false;
                    } else {
                        ++misses;
                    }
                }
            }
        }

        La = PointDistance(c0, c3);
        Lb = PointDistance(c3, c2);
        mOld = m;
        // Small symbols are done after one sweep; larger ones are traced again one pixel further in.
        if (sweep == 0 && std::min(Lb, m) > 5) {
            continue;
        }
        break;
    }

    reader.edgeRunLength = R;
    if (0.9 * PointDistance(c2, fallback) >= Lb) {
        c2 = fallback;
        Lb = PointDistance(c3, fallback);
    }
    return Lb >= reader.minimumEdgeLength && Lb >= 10 && La >= 10 && m != 0 && m <= Lb / 6 + 1;
}

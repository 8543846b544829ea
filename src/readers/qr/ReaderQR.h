#pragma once

#include "core/BarcodeResult.h"
#include "core/ProcessClock.h"
#include "core/ReaderSettings.h"
#include "core/RunProfile.h"
#include "readers/qr/QRPositionLocator.h"

#include <array>
#include <vector>

struct tagBITMAP;
class ReaderLogSink;

// QR Code and Micro QR: finds the finder patterns of the area, tries triples of them as QR Code symbols and
// hands all of them to the Micro QR reader. One object per Read call; the log sink and the clock, when given,
// must outlive it.
class ReaderQR {
public:
    // The clock that the 60-second processor-time budget reads; clock() without one.
    explicit ReaderQR(ReaderLogSink* sink, Solvaren::ProcessClock* clock = nullptr);

    // 0, or 9001 for an empty area after clamping, an image of other than 1 or 8 bits per pixel or no list.
    // Results are appended to out in the order found.
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);

    // 0, 9003 for an image the search cannot scan, or 9014 when the QR or the Micro QR pass threw.
    int ReadSymbols(const ReaderSettings& working, const tagBITMAP& image);

    // Clears every set bit whose four neighbours are clear, except in the first and last byte of a row and in
    // the first and last row: a speck in a finder's light ring would break its runs.
    static void ClearIsolatedSetBits(tagBITMAP& image);

    // Fills the locator store from the working area of the image. Always 0.
    int FindLocators(const ReaderSettings& working, const tagBITMAP& image);
    // The row and column hits of the working area that the grouping's thinning keeps, each list in scan order;
    // the hits it drops are held in packed form only.
    static void ScanKeptHits(const ReaderSettings& working, const tagBITMAP& image,
                             std::vector<FinderPatternCandidate>* rows, std::vector<FinderPatternCandidate>* columns);

    // Whether three locators are the finders of one symbol: one colour, a right angle within 25 degrees at one
    // of them, the other two at most twice as far as each other, similar module sizes and edges along the
    // lines between the centres. On true they are reordered as top-left, top-right and bottom-left of the symbol
    // and each one's corners renumbered so that corner 0 .. 3 are its top-left, top-right, bottom-right and
    // bottom-left in the symbol's frame; on false they are unchanged.
    static bool CheckLocatorTriple(Solvaren::QRPositionLocator& l1, Solvaren::QRPositionLocator& l2,
                                   Solvaren::QRPositionLocator& l3);

    // The triples of locator indexes, each once, that can pass CheckLocatorTriple with a version estimate the
    // matrix accepts: a corner whose two legs run along an edge of both finders they join, meet near a right
    // angle, differ at most twice in length and stay within the reach of the largest symbol at the largest module
    // size of the list. Every other triple is one the check or the estimate refuses.
    static std::vector<std::array<int, 3>> PlausibleTriples(const std::vector<Solvaren::QRPositionLocator>& locators);
    // Whether the angle between the lines from the checked corner to the other two finders agrees within 10
    // degrees with the corner finder's own angle at its corner 0: square finders on a sheared triangle are no symbol.
    static bool CornerMatchesFinder(const Solvaren::QRPositionLocator& corner,
                                    const Solvaren::QRPositionLocator& second,
                                    const Solvaren::QRPositionLocator& third);
    // Whether the place of a fourth finder, completing the checked triple to a parallelogram, lies in the image or
    // less than seven module sizes outside it.
    static bool FourthCornerNearImage(const tagBITMAP& image, const Solvaren::QRPositionLocator& corner,
                                      const Solvaren::QRPositionLocator& second,
                                      const Solvaren::QRPositionLocator& third);
    // Whether a locator of the list (byX: its indexes in ascending centre x) other than the three (given by index)
    // sits where the fourth finder of a grid would be, at the fourth corner of the checked triple, with the same
    // colour and module size: a symbol has three finders, a sheet of targets four.
    static bool FinderAtFourthCorner(const std::vector<Solvaren::QRPositionLocator>& locators,
                                     const std::vector<std::size_t>& byX, const std::array<int, 3>& used,
                                     const Solvaren::QRPositionLocator& corner,
                                     const Solvaren::QRPositionLocator& second,
                                     const Solvaren::QRPositionLocator& third);

    // Whether a locator of the list other than the three (given by index), clean (fitting the finder's template
    // closely) and of the corner's colour and module size, lies between the corner and another finder of the
    // checked triple, from their centres' line to 5.5 module sizes inwards and at least 4 from both: where a
    // symbol's quiet zone and timing rows leave no room for a finder.
    static bool FinderBetweenFinders(const std::vector<Solvaren::QRPositionLocator>& locators,
                                     const std::vector<bool>& clean, const std::array<int, 3>& used,
                                     const Solvaren::QRPositionLocator& corner,
                                     const Solvaren::QRPositionLocator& second,
                                     const Solvaren::QRPositionLocator& third);

    const Solvaren::QRPositionLocators& Locators() const { return m_locators; }

private:
    int Log(const char* text, int level);

    ReaderLogSink* m_log;
    Solvaren::ProcessClock* m_clock;
    Solvaren::BarcodeResultList m_results;
    Solvaren::QRPositionLocators m_locators;
    Solvaren::Deadline m_deadline;
};

#pragma once

#include "core/BarcodeResult.h"
#include "core/ProcessClock.h"
#include "core/ReaderSettings.h"
#include "core/RunProfile.h"
#include "readers/qr/QRPositionLocator.h"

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
    // Appends the row hits of the working area, rows top to bottom, each left to right.
    static void ScanRows(const ReaderSettings& working, const tagBITMAP& image,
                         std::vector<FinderPatternCandidate>* out);
    // Appends the column hits of the working area, columns left to right, each top to bottom.
    static void ScanColumns(const ReaderSettings& working, const tagBITMAP& image,
                            std::vector<FinderPatternCandidate>* out);

    // Whether three locators are the finders of one symbol: one colour, a right angle within 25 degrees at one
    // of them, the other two at most twice as far as each other, similar module sizes and edges along the
    // lines between the centres. On true they are reordered as top-left, top-right and bottom-left of the symbol
    // and each one's corners renumbered so that corner 0 .. 3 are its top-left, top-right, bottom-right and
    // bottom-left in the symbol's frame; on false they are unchanged.
    static bool CheckLocatorTriple(Solvaren::QRPositionLocator& l1, Solvaren::QRPositionLocator& l2,
                                   Solvaren::QRPositionLocator& l3);

    const Solvaren::QRPositionLocators& Locators() const { return m_locators; }

private:
    int Log(const char* text, int level);

    ReaderLogSink* m_log;
    Solvaren::ProcessClock* m_clock;
    Solvaren::BarcodeResultList m_results;
    Solvaren::QRPositionLocators m_locators;
    Solvaren::Deadline m_deadline;
};

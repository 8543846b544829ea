#pragma once

#include "core/BarcodeResult.h"
#include "core/DecodeOptions.h"
#include "core/IntPoint.h"
#include "core/ReaderSettings.h"
#include "readers/linear/PassLoopMemo.h"
#include "symbologies/Decoder1D.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class ReaderLogSink;
struct BarList;
struct ScanParameters;
struct ScanLineResults;
struct ScanPath;
struct tagBITMAP;

// What VerfCoord learns from the scan lines it accepted.
struct LineStatistics {
    // Start of the bars and end of the measurement on the last accepted line ((0, 0): none yet).
    IntPoint StartAnchor;
    IntPoint EndAnchor;
    // Lines rejected since the last accepted one.
    int32_t GapCounter = 0;
    int32_t AcceptedLines = 0;
    // Running mean and sum of squared deviations of the run widths per accepted line.
    double MeanElements = 0;
    double SquaredDeviations = 0;
};

// The widths seen at one element position (0 is the space before the first bar).
struct ElementStatistic {
    int32_t Count = 0;
    double MeanWidth = 0;
    double SquaredDeviations = 0;
};

inline constexpr std::size_t kElementStatisticCount = 20;
using ElementStatistics = std::array<ElementStatistic, kElementStatisticCount>;

// The linear trace reader: linear symbologies and Patch codes on bitonal views; 8-bit views go to the grey-level
// locator. The dispatcher makes one per Read call and destroys it afterwards; it owns its results until it hands
// them over. Not shared between threads.
class Reader1D {
public:
    // Its members allocate: a failure propagates to the dispatcher.
    explicit Reader1D(ReaderLogSink* log);

    // Reads the view into out (results appended best first). 0; 9001 for a view of neither 1 nor 8 bits per
    // pixel; 9000 when the working copy cannot be made; else the status of the locator or the trace analysis,
    // and then out is unchanged.
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);

    // Writes a narrow trace line (cut at 1023 bytes) to the sink at the level; nothing without a sink. 1.
    [[gnu::format(printf, 3, 4)]] int Log(int level, const char* format, ...) const;

    // Clears every set bit of rows 1 to height - 2 whose four neighbours are all clear: single light pixels in
    // ink become ink (single ink pixels go when the light colour is ink). Raw bits; the polarity is not read.
    static void PreFilter(tagBITMAP& image);

    // The pass loop on the working copy, then the follow-up passes on the input view.
    int TraceAnalysis(const ReaderSettings& settings, const tagBITMAP& input, tagBITMAP& working);
    // Solves every region, decodes it again, and drops duplicates, weak undecoded results and results past the
    // maximum. 0.
    int SolvePass(const ReaderSettings& settings, const tagBITMAP& input);
    // Joins undecoded fragments of one barcode, then solves and decodes the joined region. 0 or the width
    // decoder's status.
    int MergePass(const ReaderSettings& settings, const tagBITMAP& input);
    // A decoded result (confidence <= 99) measured again over its solved region with its own symbology.
    int ResolveDecoded(const ReaderSettings& settings, const tagBITMAP& input, Solvaren::BarcodeResult* result);
    // A decoded IATA 2 of 5 result decoded again as Interleaved 2 of 5.
    int RetryAsInterleaved(const ReaderSettings& settings, const tagBITMAP& input, Solvaren::BarcodeResult* result);
    // An undecoded result solved and decoded with every symbology of the settings; changed when its region
    // moved, drop when it stays undecoded and too weak for its element count.
    int SolveUndecoded(const ReaderSettings& settings, const tagBITMAP& input, Solvaren::BarcodeResult* result,
                       bool* changed, bool* drop);
    // Decodes an undecoded result once more on a filled copy of its region: 0 or the decoder's status, 9015
    // (result unchanged) when a corner lies outside the input, 9001 when the region is too small to cut.
    int Redecode(const ReaderSettings& settings, const tagBITMAP& input, Solvaren::BarcodeResult* result);
    // An undecoded result of the given element count goes when its confidence is below 34 - count / 2 (only
    // for 67 elements or fewer).
    static bool IsTooWeak(int confidence, int elementCount) noexcept;
    // A run walk's width limit: the mean width (sum / count) times the factor, rounded as the engine rounds and held to
    // 0 .. 0xFFFF (NaN: 0).
    static uint16_t WidthLimitFrom(float sum, float count, double factor) noexcept {
        const double v = sum / count * factor + 0.5;
        // What truncates to 0 or less, NaN included, gives 0; what truncates to 0xFFFF or more gives 0xFFFF.
        if (!(v >= 1.0)) {
            return 0;
        }
        return v >= 65535.0 ? uint16_t{0xFFFF} : static_cast<uint16_t>(static_cast<int>(v));
    }

    // Trace sink of the reader context; may be null.
    ReaderLogSink* LogSink = nullptr;
    // Size of the image of the current Read.
    int64_t ImageWidth = 0;
    int64_t ImageHeight = 0;
    uint64_t TypeMask = 0;
    // The settings' orientation (0..3); chooses the scan directions.
    int32_t Orientation = 0;
    // The steepest skew in degrees that the directional detection accepts.
    float ScanAngle = 45.0f;
    Solvaren::BarcodeResultList Results;
    DecodeOptions Options;
    // The width-string decoders of this read by type mask, built on first use and reset before each use.
    std::vector<std::pair<uint64_t, std::unique_ptr<Solvaren::Decoder1D>>> WidthDecoders;
    // The width-string decodes of this read that failed lately, cleared with the decoders.
    FailedWidthDecodes FailedDecodes;
    // The record each width-string decode fills, kept so that its buffers are reused.
    WidthStringRecord WidthRecord;
    // While one classification tries its width texts (HoldsWidthRecordLines), the lines it decodes with stay the
    // same: the record's lines were filled from these, in this direction (null: to be filled at the next decode).
    bool HoldsWidthRecordLines = false;
    const std::vector<std::vector<uint16_t>>* WidthRecordLinesFrom = nullptr;
    bool WidthRecordLinesReversed = false;
    // Fills of the record's lines so far: each fill stamps the record anew.
    uint64_t WidthRecordFills = 0;
    // The reading angle of the held classification's path, once its first decode has taken it: a classification
    // moves neither the path's corners nor its skew.
    bool HeldReadingAngleKnown = false;
    double HeldReadingAngle = 0;
    // The geometry checks' outcomes within the pass loop (off outside it).
    mutable PassLoopMemo Memo;
    // Lines of the current pass loop's averaged reads that held more elements than a BarList takes.
    int64_t OverfullLines = 0;

    // The scan-direction detectors: each resumes the sweep of its direction at the path's ScanPosition and walks
    // parallel scan lines until a run pattern is found again, consistently shifted, on further lines. 0 with the
    // skew, BarsStart, the width floors and the resume point written to the path; kPassNothingFound when the direction
    // holds no further candidate (ScanPosition past the area); kPassOutOfRange when ScanPosition lies outside the area.
    int DetectRows(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const;
    int DetectColumns(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const;
    int DetectRisingDiagonals(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const;
    int DetectFallingDiagonals(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const;

    // Services of the directional detectors.

    // Skew of the bars from the shift (offset) over lines - 2 line steps, turned into the path's direction, with
    // the side the edge tracing follows. kSkewRejected for a skew beyond ScanAngle (the angles stay stored) and for
    // lines <= 2 (nothing stored).
    int SetSkewAngle(ScanPath& path, const ScanParameters& params, uint16_t lines, double offset) const;
    // BarsStart from the detector's list by direction and edge side, turning the angle by half a turn where
    // the bars are read from their far end, then the forward and reverse chains. Returns 0.
    int SetPathStart(const tagBITMAP& image, ScanPath& path, const BarList& bars, uint16_t offset,
                     const ScanParameters& params) const;
    // The point of the line of the slope through (x0, y0) at column x when it lies within the area's rows,
    // else at row y when within its columns. On false out holds the last point tried.
    bool IntersectDiagonalWithArea(int x0, int y0, int slope, IntPoint* out, int x, int y,
                                   const ScanParameters& params) const noexcept;

    // Walks sideways along the bars to the first line beyond them on each side and places the four corners.
    // 0, kCoordLeftImage when a line leaves the image, kCoordEdgesMet for a degenerate quadrilateral.
    int DetCoord(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const;

    // Measures every scan line parallel to the first inside the corners and accepts the barcode (0) only when
    // they agree on the number of elements and element by element on the widths; else kPassRepeat.
    int VerfCoord(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const;
    // VerfCoord's measurement, without the memo.
    int Verify(const tagBITMAP& image, const ScanPath& path, const ScanParameters& params) const;
    // The corners ordered for IsInsideCorners: Q1 upper left, then top, right and bottom edges.
    static std::array<IntPoint, 4> OrderCornersForInsideTest(const ScanPath& path) noexcept;
    // Inside the image and on the inner side of every edge, up to one pixel outside.
    static bool IsInsideCorners(const tagBITMAP& image, int64_t x, int64_t y,
                                const std::array<IntPoint, 4>& q) noexcept;
    // IsInsideCorners for one set of corners, with each edge test prepared once as a linear form in 64 bits where
    // the corners and the image are small enough for its products; otherwise the 128-bit test.
    class InsideCorners {
    public:
        InsideCorners(const tagBITMAP& image, const std::array<IntPoint, 4>& q) noexcept;
        bool Contains(int64_t x, int64_t y) const noexcept;

    private:
        // Inside an edge where kx * x + ky * y + c >= 0.
        struct Edge {
            int64_t kx;
            int64_t ky;
            int64_t c;
        };
        const tagBITMAP& m_image;
        const std::array<IntPoint, 4>& m_q;
        bool m_narrow;
        std::array<Edge, 4> m_edges{};
    };
    // Signed distances (scaled by the edge's extent) of (x, y) from the edge A-B across rows or columns.
    static int64_t ColumnOffsetFromEdge(int64_t x, int64_t y, const IntPoint& a, const IntPoint& b) noexcept;
    static int64_t RowOffsetFromEdge(int64_t x, int64_t y, const IntPoint& a, const IntPoint& b) noexcept;
    // A line continues the accepted ones when its point lies within 5 pixels per line since the last accepted one
    // of that line's point (no anchor yet: any point).
    static bool IsNearAnchor(const IntPoint& anchor, const IntPoint& p, int64_t lines) noexcept;
    // Measuring one scan line.

    // Walks the forward chain from BarsStart into the path's BarList, looks behind the start and classifies
    // the widths into the width text. 0, kQuietZoneBehindStart (start on a space), kBarsBehindStart,
    // kWidthLimitsRejected, kLineRejected, kTooManyBars, or kPassCode128Read when the Code 128 edge reading already
    // wrote the text.
    int DetEdgeCoords(const tagBITMAP& image, ScanPath& path, const ScanParameters& params, BarList& bars) const;
    // The run walk from bars.Start: 0, kLineRejected (outside, incomplete or implausible widths) or kTooManyBars.
    int DetBarTypes(const tagBITMAP& image, ScanPath& path, const ScanParameters& params, BarList& bars) const;
    // The walk back from BarsStart, appending what lies behind it: 0, kQuietZoneBehindStart, kBarsBehindStart or
    // kTooManyBars.
    int CheckEdgeCoord(const tagBITMAP& image, ScanPath& path, const ScanParameters& params, BarList& bars) const;
    // Extremes, histograms, width limits and the width text: 0 or kWidthLimitsRejected.
    int CalculateBarcodeFormat(ScanPath& path, BarList& bars) const;

    // Width classes from the histogram valleys; the wide window when the narrow one fails. 0 or kWidthLimitsRejected.
    int DetermineWidthLimits(ScanPath& path, BarList& bars) const;
    // variant 0: a one-bin valley window, 1: three bins.
    int DetWidthLimits(ScanPath& path, BarList& bars, int variant) const;
    // The next valley of h at or after cursor, up to bin last: 0 with start = end = the valley, else kNoQuietSector.
    int DetQuietSector(int last, std::span<const uint16_t> h, int& cursor, int& start, int& end, int variant) const;
    // Narrow peaks into the running limits and class limits where the histograms fall. Returns 0.
    int EstimateWidthLimitsFromPeaks(ScanPath& path, const BarList& bars) const;
    // Moves the class limits into the gaps between occupied bins. Returns 0.
    int RefineWidthLimits(ScanPath& path, const BarList& bars) const;
    int RefineTwoWidthLimits(ScanPath& path, const BarList& bars) const;
    int RefineMultiWidthLimits(ScanPath& path, const BarList& bars) const;
    // Last bin of the cluster that starts at start, looking no further than end.
    static int FindClusterEnd(std::span<const uint16_t> h, int start, int end) noexcept;
    // Gathers the spaces of a Patch code around their mean into one bin.
    void MergePatchSpaceWidths(BarList& bars, ScanPath& path) const;
    // Every width becomes the canonical width of its class (2, 6 or 8, 14, 20).
    void QuantiseWidths(ScanPath& path, BarList& bars) const;

    // Code 128 from the differences of same-colour widths: 0 with the width text written, kCode128NotRead,
    // kCode128StartOnly.
    int DecodeCode128EdgeDifferences(ScanPath& path, BarList& bars) const;
    // Decodes the text with the Code 128 symbology in both directions, reversing the path when it reads
    // backwards; the decoder's result.
    int DecodeCode128Widths(ScanPath& path, const char* widthText) const;
    // Reads lines parallel lines across the corners and votes: 0 or the last error.
    int ReadCode128AcrossLines(const tagBITMAP& image, ScanPath& path, const ScanParameters& params, BarList& bars,
                               int lines) const;
    // Ten lines, then one per pixel of the height (at most 200): 0 or the last error; kCode128NotRead for a null list.
    int ReadCode128(const tagBITMAP& image, ScanPath& path, const ScanParameters& params, BarList* bars) const;

    // Parallel scan lines of ReadSingleBarcode.

    // Reads the next line between the two anchors into bars and records it in results: 0 (classified),
    // kPassCode128Read (read as Code 128, the width text holds its widths), kLineRejected (too short, or the walk's
    // error), kTooManyBars, or the error of the classification.
    int ReadScanLine(const tagBITMAP& image, ScanPath& path, const ScanParameters& params, BarList& bars,
                     ScanLineResults& results) const;
    // Moves the active anchor LineStep steps along the second side chain, clamped to the search area. 0.
    int AdvanceLineAnchor(ScanPath& path, const ScanParameters& params) const;
    // Moves an active anchor that lies on a bar 3 pixels away from the other anchor (clamped to the area) and
    // starts the list there. 0.
    int SnapLineAnchor(const tagBITMAP& image, ScanPath& path, const ScanParameters& params, BarList& bars) const;
};

#pragma once

#include "core/BarcodeResult.h"
#include "core/DecodeOptions.h"
#include "core/IntPoint.h"
#include "core/ReaderSettings.h"

#include <array>
#include <cstdint>

class ReaderLogSink;
struct BarList;
struct ScanParameters;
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

// The linear trace reader: linear symbologies and Patch codes on bitonal views. The dispatcher makes one per
// Read call and destroys it afterwards; it owns its results until it hands them over. Not shared between threads.
// Read is a placeholder until the reader's passes are built: it reads nothing.
class Reader1D {
public:
    explicit Reader1D(ReaderLogSink* log) noexcept;
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);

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

    // Services of the directional detectors.

    // Skew of the bars from the shift (offset) over lines - 2 line steps, turned into the path's direction, with
    // the side the edge tracing follows. -28 for a skew beyond ScanAngle (the angles stay stored) and for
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
    // 0, -5 when a line leaves the image, -20 for a degenerate quadrilateral.
    int DetCoord(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const;

    // Measures every scan line parallel to the first inside the corners and accepts the barcode (0) only when
    // they agree on the number of elements and element by element on the widths; else -22.
    int VerfCoord(const tagBITMAP& image, ScanPath& path, const ScanParameters& params) const;
    // The corners ordered for IsInsideCorners: Q1 upper left, then top, right and bottom edges.
    static std::array<IntPoint, 4> OrderCornersForInsideTest(const ScanPath& path) noexcept;
    // Inside the image and on the inner side of every edge, up to one pixel outside.
    static bool IsInsideCorners(const tagBITMAP& image, int64_t x, int64_t y,
                                const std::array<IntPoint, 4>& q) noexcept;
    // Signed distances (scaled by the edge's extent) of (x, y) from the edge A-B across rows or columns.
    static int64_t ColumnOffsetFromEdge(int64_t x, int64_t y, const IntPoint& a, const IntPoint& b) noexcept;
    static int64_t RowOffsetFromEdge(int64_t x, int64_t y, const IntPoint& a, const IntPoint& b) noexcept;
    // Measures the line through (x, y) and, when it continues the accepted lines, adds it to the statistics.
    void MeasureScanLine(const tagBITMAP& image, const ScanPath& path, const ScanParameters& params,
                         LineStatistics& lines, ElementStatistics& elements, int x, int y) const;
};

#pragma once

#include "readers/bandscan/LineSegment.h"
#include "readers/bandscan/Rect.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// One edge of one finder pattern followed across parallel scan lines: a run rectangle per scan line, running
// least-squares sums of the edge coordinate, the fitted segment and the partner lines it pairs with. The
// decoder that creates a line owns it; partners and lists hold plain pointers, and useCount only counts them.
class EdgeLine {
public:
    EdgeLine();
    EdgeLine(int angle, int patternCode, const dravel::Rect& first, bool leadingEdge, int elementCount, double spacing,
             int threshold);
    // A line that is only a segment (the edges of a result record).
    EdgeLine(const LineSegment& segment, int threshold);
    // A line over a segment that keeps the source's width.
    EdgeLine(const EdgeLine& source, const LineSegment& segment, int threshold);
    // A line parallel to the source, moved across by 20 (kind 2) or 47 elevenths of its frozen width.
    EdgeLine(const EdgeLine& source, int kind);
    // Copies the pattern and the run rectangles; not the sums, the fit, the segment or the links.
    EdgeLine(const EdgeLine& other);
    EdgeLine& operator=(const EdgeLine&) = delete;
    EdgeLine& operator=(EdgeLine&&) = default;
    // Becomes what the first constructor makes, keeping only the capacity of its lists: a decoder gives a line
    // that ended without effect to the next line it makes.
    void Restart(int angle, int patternCode, const dravel::Rect& first, bool leadingEdge, int elementCount,
                 double spacing, int threshold);

    void Reset();

    // Appends a run unless the last point has the same x and y. Returns the stored rectangle, or for a
    // repeated run null with adopt and the last point without; the pointer holds until the points change.
    const dravel::Rect* AddPoint(const dravel::Rect& run, bool adopt = false);
    const std::vector<dravel::Rect>& GetPoints() const { return points; }
    int PointCount() const { return static_cast<int>(points.size()); }
    // Empties the points and the links (the partners' use counts stay); sums, fit and segment stay.
    void ClearPoints();
    // The mean run length across the line (0 without points), or the frozen width; kept up to date, as the scan
    // asks for it on every open line of every scan line.
    int Width() const { return cachedWidth; }
    void FreezeWidth() {
        frozenWidth = Width();
        UpdateWidth();
    }
    // Computed on first call and kept unchanged after; (0, 0, 0, 0) for a line without points.
    dravel::Rect BoundingRect();
    // Inline: the scan asks it of every open line after every scan line.
    bool IsNear(int position) const {
        return !points.empty() && std::llabs(static_cast<long long>(lastScan) - position) < cachedWidth;
    }
    // The scan-line coordinate of the last point: y on codes 90 and 270, else x; 0 without points.
    int LastScanCoordinate() const { return lastScan; }

    // Codes 180 and 360 scan columns; the others, diagonals included, take y as the coordinate across the scan.
    static bool IsRowSide(int angle) { return angle != 180 && angle != 360; }
    bool Fit();
    bool AcceptsPoint(const dravel::Rect& run, bool strict, int divisor) const;
    // The continuation test's first step: a gap across the scan lines (not negative) that the width over the
    // divisor reaches. Multiplies instead of dividing where that is exact.
    static bool WithinReach(long long width, int divisor, long long gap) {
        if (ReachMultiplies(divisor) && width >= 0 && gap >= 0 && gap <= INT_MAX * 2LL + 1) {
            return gap * divisor <= width;
        }
        return divisor != 0 && !(width / divisor < gap);
    }
    // Whether WithinReach is gap * divisor <= width for every width not negative and every gap between two int
    // coordinates: the product then stays far inside 64 bits.
    static constexpr bool ReachMultiplies(int divisor) { return divisor > 0 && divisor <= (1 << 20); }
    bool PairsWith(const EdgeLine& other, int symbologyIndex, int mode) const;
    bool MatchesRunPattern(int mode, std::span<double> averages, int runCount, const int* runs,
                           int expectedWidth) const;

    void Shift(int dx, int dy);
    // The segment as a rectangle; a coordinate outside the int range becomes the lowest int.
    dravel::Rect SegmentRect() const;
    void ExtendAway(const EdgeLine& other);
    // Grows the segment along its line to cover the projections of the other segment's end points.
    void ExtendToCover(const EdgeLine& other);
    // Keeps the new segment only when all its coordinates are finite.
    void ReplaceSegment(const LineSegment& value) { SetSegment(value); }
    // Lengthens the segment by fraction of its own length beyond its end (atEnd) or its start.
    void LengthenSegment(double fraction, bool atEnd);
    // The move of distance pixels across the line, away from the symbol for a leading line's direction.
    std::pair<int, int> ShiftAcross(int distance) const;

    void AddLink(EdgeLine* other);
    void ClearLinks();
    // Takes the line out of its partners' links, each releasing the other, and empties its own.
    void Unlink();
    const std::vector<EdgeLine*>& GetLinks() const { return links; }
    void AddRef() { ++useCount; }
    void Release() { --useCount; }

    int GetPatternCode() const { return patternCode; }
    void SetPatternCode(int value) { patternCode = value; }
    int GetUseCount() const { return useCount; }
    int GetAngle() const { return angle; }
    bool IsLeadingEdge() const { return leadingEdge; }
    void SetLeadingEdge(bool value) { leadingEdge = value; }
    double GetSlope() const { return slope; }
    double SetSlope(double value) { return slope = value; }
    double GetIntercept() const { return intercept; }
    double SetIntercept(double value) { return intercept = value; }
    double GetSpacing() const { return spacing; }
    int GetElementCount() const { return elementCount; }
    int GetThreshold() const { return threshold; }
    // Null without a segment.
    const LineSegment* GetSegment() const { return segment ? &*segment : nullptr; }
    const RealPoint* GetSegmentStart() const { return segment ? &segment->GetStart() : nullptr; }
    const RealPoint* GetSegmentEnd() const { return segment ? &segment->GetEnd() : nullptr; }
    bool IsFitted() const { return fitted; }
    bool IsExtended() const { return extended; }
    void SetExtended(bool value) { extended = value; }
    bool IsRefined() const { return refined; }
    void SetRefined(bool value) { refined = value; }
    int GetCheckResult() const { return checkResult; }
    void SetCheckResult(int value) { checkResult = value; }
    int GetCharacterValue() const { return characterValue; }
    void SetCharacterValue(int value) { characterValue = value; }
    int GetOtherCharacterValue() const { return otherCharacterValue; }
    void SetOtherCharacterValue(int value) { otherCharacterValue = value; }
    void AddSample(int value);
    int AverageSample() const;

private:
    struct EdgePair {
        long long ex;
        long long ey;
    };
    EdgePair EdgeCoordinate(const dravel::Rect& r) const;
    bool RowSide() const;
    int RunLength(const dravel::Rect& r) const;
    void AddToSums(const dravel::Rect& r, double sign);
    // The first constructor's work after Reset, on a line without points, width total or frozen width.
    void Start(int angle, int patternCode, const dravel::Rect& first, bool leadingEdge, int elementCount,
               double spacing, int threshold);
    // After any change of the points, the width total or the frozen width.
    void UpdateWidth();
    // Keeps a segment only when all its coordinates are finite.
    void SetSegment(const LineSegment& value);

    // Wider members first: the finder search makes hundreds of thousands of lines on a noisy page. What the scan
    // reads of every open line comes first, in one cache line.
    std::vector<dravel::Rect> points;
    // The scan-line coordinate of the last point (0 without points).
    int lastScan = 0;
    int cachedWidth = 0;
    int angle = 0;
    int patternCode = 0;
    int threshold = 0;
    std::vector<EdgeLine*> links;
    std::optional<LineSegment> segment;
    double slope = 0;
    double intercept = 0;
    double spacing = 0;
    double sumX = 0;
    double sumY = 0;
    double sumXY = 0;
    double sumXX = 0;
    double sumYY = 0;
    long long widthTotal = 0;
    long long sampleSum = 0;
    std::optional<dravel::Rect> boundingRect;
    int useCount = 1;
    int characterValue = 0;
    int otherCharacterValue = 0;
    int elementCount = 0;
    int frozenWidth = -1;
    int sampleCount = 0;
    int checkResult = -1;
    bool leadingEdge = false;
    bool fitted = false;
    bool extended = false;
    bool refined = false;
};

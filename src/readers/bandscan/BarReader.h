#pragma once

#include "core/VectorPaths.h"
#include "readers/bandscan/BitonalLines.h"
#include "readers/bandscan/DecodedBarcode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct tagBITMAP;

// The band-scan reader's options. The reserved fields have no effect.
struct ReadOptions {
    bool readRss14 = true;
    bool readRssExpanded = true;
    bool readRssLimited = true;
    bool reservedFlag1 = false;
    bool scanAngle90 = true;
    bool scanAngle360 = true;
    bool scanAngle180 = true;
    bool scanAngle270 = true;
    // Pixels between scan lines; at least 1.
    int scanInterval = 5;
    // Further passes run only while fewer symbols than this were found.
    int expectedBarcodes = 1;
    // An intensity at or above it is light.
    int threshold = 128;
    std::string reservedText = "B";
    bool reservedFlag2 = false;
    bool singlePass = false;
    bool reservedFlag3 = false;
    bool useFirstView = false;
    bool mergeThinRuns = false;
    bool reservedFlag4 = false;
    bool invertImage = false;
    int reservedNumber = -1;
    bool reservedFlag5 = false;
    bool reservedFlag6 = false;
    char reservedChar = 0;
    bool reservedFlag7 = false;
    bool reservedFlag8 = false;
    bool reservedFlag9 = false;
    // Bands the image is cut into across the scan direction; below 1 counts as 1.
    int bandCount = 1;
    // Whether the scan and the finder searches take their vector paths (core/VectorPaths.h).
    bool vectorPaths = Solvaren::kVectorBuild;
};

namespace dravel {

class BarImageable;
class CodeAbstract;
class ImageMask;
class IntenseDefault;
class IntenseInverse;
class Rainbow;

using DecoderList = std::vector<CodeAbstract*>;

// The band-scan reader of GS1 DataBar over a 1-bit view that must outlive it. It scans the image in bands of
// parallel lines, hands the decoders' edge lines over, reads the characters beside them and pairs them into
// symbols. Its tasks run one after another in the calling thread. Option errors are thrown as std::string
// holding the message text.
class BarReader {
public:
    explicit BarReader(const tagBITMAP& image);
    // Reads through the given view, which serves as both default views.
    explicit BarReader(std::shared_ptr<const BarImageable> view);
    ~BarReader();
    BarReader(const BarReader&) = delete;
    BarReader& operator=(const BarReader&) = delete;

    using Records = std::vector<std::unique_ptr<DecodedBarcode>>;
    using OwnedDecoders = std::vector<std::unique_ptr<CodeAbstract>>;

    Records Read(const ReadOptions& options);
    // angle -1 leaves every scan angle as a pass asks.
    Records ReadWithAngle(const ReadOptions& options, int angle);
    // One pass (0, 1 or 2) over the decoders.
    Records ReadPass(const DecoderList& decoders, const ReadOptions& options, int pass, int bandCount);
    // Clears every decoder's results and edge-line points, then deletes the decoders.
    static void FinishDecoders(OwnedDecoders& decoders);
    // Of overlapping records, keeps those with the higher count, or with a zero count on either side the larger
    // outline; equal values keep both. found is left empty.
    static Records MergeFinalResults(Records& found);

    const BarImageable& GetView() const { return *view; }
    // The first or second default view.
    const BarImageable& GetDefaultView(int index) const;
    void SetView(const BarImageable& current) { view = &current; }
    // Makes an inverted view over the current view the current view; the reader owns it.
    void InvertView();
    void SetMergeThinRuns(bool merge) { mergeThinRuns = merge; }
    bool GetMergeThinRuns() const { return mergeThinRuns; }
    // -1 leaves every scan angle as asked.
    void SetForcedAngle(int angle) { forcedAngle = angle; }
    int GetForcedAngle() const { return forcedAngle; }
    // The mask over the symbols found so far, which the scans and pass 2 leave out; Read sets it after pass 0.
    void SetMask(std::unique_ptr<ImageMask> newMask);
    const ImageMask* GetMask() const { return mask.get(); }
    Rainbow& GetRainbow() { return *rainbow; }
    int Width() const { return width; }
    int Height() const { return height; }
    std::string GetMessage(int number) const;
    static std::string GetVersion() { return "20120828"; }

    // Ints each run array holds: at least max(100, width + height), and the longest line with room for a
    // leading empty run, an appended empty run and both terminators.
    int RunBufferSize() const;

    // Band scanning.
    int ScanBands(DecoderList decoders, int* buffer, int bufferSize, int threshold, int angle, int scanInterval,
                  int bandCount);
    void ScanBandsAtThresholds(const DecoderList& decoders, int* buffer, int bufferSize, int angle, int scanInterval,
                               int bandCount);
    int ScanLine(int x, int y, int* runs, int threshold, int angle, int* intensities, Rainbow* bandRainbow);
    static int MergeGaps(const int* runs, int count, int* out);
    // The count runs last first, then a terminating 0; with vectorPaths four runs at a time.
    static void CopyReversed(const int* runs, int count, int* reversed, bool vectorPaths);
    int Intensity(int x, int y) const;

    // Edge-line hand-over and edge reading.
    void HandOverEdgeLines(CodeAbstract& decoder, bool leading, int angle, int threshold);
    void AdoptEdgeLine(CodeAbstract& decoder, bool leading, EdgeLine* line);
    std::vector<std::unique_ptr<EdgeLine>> SplitEdgeLine(EdgeLine& line);
    int InkPercent(const EdgeLine& line, int x, int y, int length, bool alongRow) const;
    void CheckDataBarEdges(CodeAbstract& decoder);
    void CheckLimitedEdges(CodeAbstract& decoder);
    bool CheckDataBarEdge(CodeAbstract& decoder, EdgeLine& line, bool leading);
    bool CheckLimitedEdge(CodeAbstract& decoder, EdgeLine& line, bool leading);
    int ReadDataBarCharacter(CodeAbstract& decoder, RealPoint start, RealPoint end, bool leading, bool firstSide,
                             const EdgeLine& line);
    int ReadLimitedCharacter(CodeAbstract& decoder, RealPoint start, RealPoint end, bool leading, const EdgeLine& line);
    int ReadDataBarCharacterAt(int x, int dx, int y, int dy, bool leading, bool firstSide, const EdgeLine& line) const;
    int ReadLimitedCharacterAt(int x, int dx, int y, int dy, bool leading, const EdgeLine& line) const;
    // One side's Expanded character beside the line, or -1.
    int ReadExpandedSide(EdgeLine& line, bool leading, bool firstSide) const;
    int ReadExpandedCharacter(RealPoint start, RealPoint end, bool leading, bool firstSide, const EdgeLine& line) const;
    int ReadExpandedCharacterAt(int x, int dx, int y, int dy, bool leading, const EdgeLine& line) const;
    // The widths of the Expanded character at one position beside the line; false when the walk fails.
    bool MeasureExpandedAt(int x, int dx, int y, int dy, bool leading, const EdgeLine& line, int widths[8]) const;
    // Reads one character position through the walk shared by the symbologies: the widths of elements runs from
    // (x, y) on in steps (dx, dy), the first of them dark when firstDark; false when the walk fails.
    bool MeasureRuns(int x, int dx, int y, int dy, bool firstDark, int elements, long long maxWalk, long long minWalk,
                     int width, int threshold, int* widths, bool fillBackward) const;

    // Edge pairing.
    void ParseEdges(CodeAbstract& decoder, int pass, int* buffer, int bufferLength);
    void ExtendEdgeLine(EdgeLine* line, int* buffer, int capacity);
    // The runs of equal values along a 4-connected line; pixels outside the image have the value 1. A profile
    // that does not fit in capacity ints (the terminator included) gives 0 runs.
    int RunProfile(int x0, int y0, int x1, int y1, int* runs, int capacity, int startThreshold, int endThreshold,
                   bool dropIsolated) const;
    int RunProfileDropIsolated(int x0, int y0, int x1, int y1, int* runs, int capacity, int startThreshold,
                               int endThreshold) const {
        return RunProfile(x0, y0, x1, y1, runs, capacity, startThreshold, endThreshold, true);
    }
    bool IsIsolated(int x, int y, int threshold) const;

    class Thread1D;
    class ParseEdgeEdgeTask;

private:
    void InitMessages();
    // The line read a word at a time, when the view shows a 1-bit image and the angle is a row or column one:
    // the runs and counts that reading its intensities gives. 0 when the line must be read by intensities.
    int ScanBitonalLine(int x, int y, int* runs, int threshold, int angle, Rainbow* counted);
    int ScanIntensities(int x, int y, int* runs, int threshold, int angle, int* intensities, Rainbow* counted);
    template <class ReadAt>
    // The winning reading along the line; needVotes also asks for at least 3 votes and a tenth of the positions.
    int VoteAlongLine(RealPoint start, RealPoint end, int angle, bool leading, bool firstSide, bool needVotes,
                      ReadAt readAt) const;

    std::vector<std::string> messages;
    int width = 0;
    int height = 0;
    std::unique_ptr<Rainbow> rainbow;
    std::unique_ptr<ImageMask> mask;
    bool mergeThinRuns = false;
    // The read's ReadOptions::vectorPaths, for the scan and the decoders it makes.
    bool vectorPaths = Solvaren::kVectorBuild;
    const BarImageable* view = nullptr;
    std::unique_ptr<IntenseDefault> firstView;
    std::unique_ptr<IntenseDefault> secondView;
    std::shared_ptr<const BarImageable> givenView;
    // Every inverted view made; one may wrap another.
    std::vector<std::unique_ptr<IntenseInverse>> invertedViews;
    int forcedAngle = -1;
    const tagBITMAP* bitmap = nullptr;
    BitonalLines bitonalLines;
    std::vector<std::pair<int64_t, int64_t>> maskStretches;
};

// One band's scan: every scan line of the band becomes a run list offered to every decoder.
class BarReader::Thread1D {
public:
    Thread1D(BarReader& reader, DecoderList decoders, int band, int angle, bool rows, int threshold, int scanInterval,
             int lineStart, int bandStart, int bandEnd, int bufferSize, int lineLength, Rainbow* bandRainbow, int width,
             int height);
    virtual ~Thread1D() = default;
    virtual int Run();

private:
    BarReader& reader;
    DecoderList decoders;
    int band;
    int angle;
    bool rows;
    int threshold;
    int scanInterval;
    int lineStart;
    int bandStart;
    int bandEnd;
    int bufferSize;
    int lineLength;
    Rainbow* bandRainbow;
    int width;
    int height;
};

// One linked pair of edge lines handed to the decoder; it holds a reference of each line while it lives.
class BarReader::ParseEdgeEdgeTask {
public:
    ParseEdgeEdgeTask(CodeAbstract& decoder, EdgeLine* leading, EdgeLine* trailing, int bufferLength);
    virtual ~ParseEdgeEdgeTask();
    ParseEdgeEdgeTask(const ParseEdgeEdgeTask&) = delete;
    ParseEdgeEdgeTask& operator=(const ParseEdgeEdgeTask&) = delete;
    virtual int Run();

private:
    CodeAbstract& decoder;
    EdgeLine* leading;
    EdgeLine* trailing;
    std::vector<int> buffer;
};

} // namespace dravel

#pragma once

#include "readers/bandscan/DecodedBarcode.h"
#include "readers/bandscan/EdgeLine.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace dravel {

class RatioWindowScan;

using BandMap = std::map<int, std::vector<EdgeLine*>>;

// The base of the GS1 DataBar decoders: turns finder patterns into edge lines per band, joins them across bands,
// registers and votes on the readings and thins the results out. It owns every edge line it creates and every
// record in its results; the lists and band maps hold plain pointers that stay valid while it lives. Used by one
// task at a time: a guard found set throws std::logic_error.
class CodeAbstract {
public:
    CodeAbstract();
    explicit CodeAbstract(int bandCount);
    CodeAbstract(int bandCount, bool strictTest);
    virtual ~CodeAbstract();
    CodeAbstract(const CodeAbstract&) = delete;
    CodeAbstract& operator=(const CodeAbstract&) = delete;

    virtual void ResetEdgeMaps();
    // The index of the first largest value; -1 for no values.
    virtual int IndexOfMax(const int* values, int count) const;
    virtual bool AcceptsWholeCandidates() const = 0;
    // The finder search on one scan line; returns a spacing hint.
    virtual int FindFinders(int x, int y, int runCount, const int* runs, int angle, int threshold, int band) = 0;
    // The same for decoders that read one run list after another: the ratio tests and pixel counts of the list are
    // shared through lineWindows, which the caller forgets between lists. Decoders that make neither ignore it.
    virtual int FindFindersWith(RatioWindowScan& lineWindows, int x, int y, int runCount, const int* runs, int angle,
                                int threshold, int band) {
        static_cast<void>(lineWindows);
        return FindFinders(x, y, runCount, runs, angle, threshold, band);
    }
    virtual int DecodeEdgePair(int* buffer, EdgeLine* leading, EdgeLine* trailing) = 0;
    virtual std::string FormatText(const std::string& text) = 0;
    virtual int GetSymbologyIndex() const = 0;
    virtual int GetCompanionIndex(int index) const = 0;
    virtual double GetLeadingSpacing() const = 0;
    virtual double GetTrailingSpacing() const = 0;
    virtual bool IsStrict() const { return strict; }
    virtual int GetContinuityDivisor() const { return IsStrict() ? 6 : 2; }
    virtual bool OptionA() const { return true; }
    virtual bool SkipsEdgeToEdgeB() const { return false; }
    virtual bool SkipsEdgeToEdgeA() const { return false; }
    virtual int EdgeToEdgeHook(int value, int* buffer, EdgeLine* first, EdgeLine* second);
    virtual void ClearResults();
    // Moves the band's open lines that are no longer near the scan line to the closed map.
    virtual void CloseEdgeLines(int linePosition, bool leading, int band);
    virtual void LinkEdgeLines(int mode);
    virtual void ValidateResults();
    virtual std::string BuildText(const std::vector<int>& values) const;
    virtual void MergeResults();
    // Builds the record's final text from its votes; false when it cannot.
    virtual bool ConsolidateVotes(DecodedBarcode& record);

    void AddLeadingEdgeLine(EdgeLine* line);
    void AddLeadingEdgeLine(std::unique_ptr<EdgeLine> line);
    void AddTrailingEdgeLine(EdgeLine* line);
    void AddTrailingEdgeLine(std::unique_ptr<EdgeLine> line);
    std::vector<EdgeLine*>& LeadingEdges() { return leadingEdges; }
    std::vector<EdgeLine*>& TrailingEdges() { return trailingEdges; }
    // Null entries are records removed by MergeResults.
    const std::vector<std::unique_ptr<DecodedBarcode>>& Results() const { return results; }
    BandMap GetOpenLeading() const { return OpenLines(openLeading); }
    BandMap GetClosedLeading() const { return closedLeading; }
    BandMap GetOpenTrailing() const { return OpenLines(openTrailing); }
    BandMap GetClosedTrailing() const { return closedTrailing; }

    EdgeLine* RegisterFinder(int x, int y, const int* runs, int first, int elementCount, int angle, int patternCode,
                             bool leading, int threshold, int band);
    bool JoinAcrossBands(const BandMap& map, int band, int angle, int threshold, int patternCode, int width,
                         EdgeLine& line);
    DecodedBarcode* AddResult(const std::vector<int>& values, int auxValue1, int auxValue2, EdgeLine* start,
                              EdgeLine* end, double deviation, int kind);
    void AppendResult(std::unique_ptr<DecodedBarcode> record);
    void CompactEdgeLines();

    static std::string CharToText(int value);
    static std::string IntToText(int value);

protected:
    // RegisterFinder with the pixels before the first element already counted: a finder search registers many
    // finders on one list and counts them as it goes.
    EdgeLine* RegisterFinderAt(int64_t offset, int x, int y, const int* runs, int first, int elementCount, int angle,
                               int patternCode, bool leading, int threshold, int band);

    // For decoders that thin out the results their own way; removed records leave null entries.
    std::vector<std::unique_ptr<DecodedBarcode>>& MutableResults() { return results; }

    bool busy = false;
    bool appendBusy = false;

private:
    void Init(int bandCount, bool strictTest);
    // Sets a guard for one update of the result list; the tasks run one after another, so a guard found set is
    // a fault of the caller.
    class Guard;

    // The open lines of one band in the order they were made, and the same lines by angle, pattern code and
    // threshold, so that a finder visits only the lines it may continue (noise leaves thousands open). The entries
    // keep what the scan asks of every open line, so that it need not visit the lines themselves; open lines grow
    // only through RegisterFinderAt, which keeps them up to date. Both are small: the scan reads every entry of
    // every open list after every scan line. lastScan: the last point's scan-line coordinate; step: its coordinate
    // across the scan lines, as the continuation test takes it (both image coordinates, so ints).
    struct OpenEntry {
        EdgeLine* line;
        int lastScan;
        int width;
    };
    struct KeyEntry {
        EdgeLine* line;
        int step;
        int width;
    };
    struct LineKey {
        int angle;
        int patternCode;
        int threshold;
        bool operator==(const LineKey&) const = default;
    };
    struct LineKeyHash {
        std::size_t operator()(const LineKey& key) const;
    };
    // The lists of one angle and threshold, indexed by pattern code: a scan pass registers at one threshold and
    // two angles only, with small codes.
    struct KeySlot {
        int angle;
        int threshold;
        std::vector<std::vector<KeyEntry>> byCode;
    };
    struct OpenBand {
        std::vector<OpenEntry> lines;
        std::vector<KeySlot> slots;
        // Codes outside the slots' range.
        std::unordered_map<LineKey, std::vector<KeyEntry>, LineKeyHash> byKey;
    };
    static std::vector<KeyEntry>& SameKey(OpenBand& band, int angle, int patternCode, int threshold);
    using OpenMap = std::map<int, OpenBand>;
    static BandMap OpenLines(const OpenMap& map);
    static void ReleaseOpen(OpenBand& band);

    std::vector<EdgeLine*> leadingEdges;
    std::vector<EdgeLine*> trailingEdges;
    std::vector<std::unique_ptr<DecodedBarcode>> results;
    bool strict = false;
    std::vector<std::unique_ptr<EdgeLine>> ownedLines;
    // The lines the finder search makes (noise makes hundreds of thousands), in blocks reserved once and never
    // grown past, so that the lines keep their addresses.
    std::vector<std::vector<EdgeLine>> madeLines;
    // Made lines that closed without effect, for the next lines made.
    std::vector<EdgeLine*> spareLines;
    // RegisterFinderAt's same-key entries worth reading the line of; grown only.
    std::vector<std::size_t> passing;
    BandMap closedLeading;
    BandMap closedTrailing;
    OpenMap openLeading;
    OpenMap openTrailing;
};

} // namespace dravel

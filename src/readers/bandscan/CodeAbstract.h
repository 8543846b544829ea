#pragma once

#include "core/VectorPaths.h"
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

    // Registers the finder of elementCount runs from index first of a scan line, offset the pixels before it:
    // continues the newest open line of its key that takes it, or starts one. Null for an unknown angle.
    EdgeLine* RegisterFinderAt(int64_t offset, int x, int y, const int* runs, int first, int elementCount, int angle,
                               int patternCode, bool leading, int threshold, int band);
    bool JoinAcrossBands(const BandMap& map, int band, int angle, int threshold, int patternCode, int width,
                         EdgeLine& line);
    DecodedBarcode* AddResult(const std::vector<int>& values, int auxValue1, int auxValue2, EdgeLine* start,
                              EdgeLine* end, double deviation, int kind);
    void AppendResult(std::unique_ptr<DecodedBarcode> record);
    void CompactEdgeLines();

    static std::string CharToText(int value);
    static std::string IntToText(int value);

    // Whether the finder searches take their vector paths (core/VectorPaths.h); the reader sets it for a read.
    void SetVectorPaths(bool on) { vectorPaths = on; }
    bool VectorPaths() const { return vectorPaths; }

protected:
    // For decoders that thin out the results their own way; removed records leave null entries.
    std::vector<std::unique_ptr<DecodedBarcode>>& MutableResults() { return results; }

    bool busy = false;
    bool appendBusy = false;

private:
    void Init(int bandCount, bool strictTest);
    // Sets a guard for one update of the result list; the tasks run one after another, so a guard found set is
    // a fault of the caller.
    class Guard;

    // The open lines of one band by angle, pattern code and threshold, so that a finder visits only the lines it
    // may continue (noise leaves thousands open), and by the scan position at which they close, so that closing
    // visits only the lines that close. Open lines grow only through RegisterFinderAt, which keeps both up to date.
    // step: the last point's coordinate across the scan lines, as the continuation test takes it (an image
    // coordinate, so an int).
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
    // two angles only, with small codes. Sized once, so that a list keeps its address while the band is open.
    struct KeySlot {
        int angle;
        int threshold;
        std::vector<std::vector<KeyEntry>> byCode;
    };
    // An open line under its closing position: the last point's scan-line coordinate plus the width. The scan
    // positions rise, and every open line's last point lies on the current scan line or before it, so a line
    // is no longer near exactly when the position has reached its deadline. made: the order the lines were made
    // in, which the closed lists keep; next: the next entry of its chain.
    struct OpenEntry {
        EdgeLine* line;
        std::vector<KeyEntry>* sameKey;
        int64_t deadline;
        uint64_t made;
        uint32_t next;
    };
    static constexpr uint32_t kNoEntry = UINT32_MAX;
    struct OpenBand {
        // The entries, chained by deadline: those from cursor to cursor + kRing - 1 in the ring's chains, one
        // deadline a chain (at deadline modulo kRing), the others (far ones, and those behind the cursor) in the
        // overflow chain, and the unused ones in the spare chain.
        std::vector<OpenEntry> pool;
        std::vector<uint32_t> ring;
        uint32_t overflow = kNoEntry;
        uint32_t spare = kNoEntry;
        int64_t cursor = 0;
        // The highest last-point coordinate of a line made or grown since the band was emptied: positions from
        // there on close by the deadlines alone.
        int64_t latestScan = INT64_MIN;
        // Whether a line made or grown since the band was emptied had a step outside the same-key lanes' range.
        bool wideSteps = false;
        uint64_t made = 0;
        std::vector<KeySlot> slots;
        // Codes outside the slots' range; a map keeps its values' addresses.
        std::unordered_map<LineKey, std::vector<KeyEntry>, LineKeyHash> byKey;
    };
    // Finders are rarely wider than this.
    static constexpr int64_t kRing = 1024;
    static std::size_t RingIndex(int64_t deadline) { return static_cast<std::size_t>(deadline) & (kRing - 1); }
    static int64_t Deadline(const EdgeLine& line) {
        return static_cast<int64_t>(line.LastScanCoordinate()) + line.Width();
    }
    // The chain an entry of that deadline goes to.
    static uint32_t& ChainOf(OpenBand& band, int64_t deadline);
    static void Place(OpenBand& band, uint32_t index);
    static void AddEntry(OpenBand& band, const OpenEntry& entry);
    // Unchains the line's entry, looked up under its deadline; kNoEntry when it has none.
    static uint32_t Unplace(OpenBand& band, const EdgeLine& line, int64_t deadline);
    // Unchains the entries of the chain that close says, for closing, in the order they were chained in.
    template <typename Close> void TakeEntries(OpenBand& band, uint32_t& chain, Close close);
    // Calls visit(head) for every chain of the band.
    template <typename Band, typename Visit> static void ForEachChain(Band& band, Visit visit);
    // Every open entry of the band, in the order the lines were made.
    static std::vector<OpenEntry> OpenEntries(const OpenBand& band);
    static std::vector<KeyEntry>& SameKey(OpenBand& band, int angle, int patternCode, int threshold);
    using OpenMap = std::map<int, OpenBand>;
    static BandMap OpenLines(const OpenMap& map);
    static void ReleaseOpen(OpenBand& band);

    std::vector<EdgeLine*> leadingEdges;
    std::vector<EdgeLine*> trailingEdges;
    std::vector<std::unique_ptr<DecodedBarcode>> results;
    bool strict = false;
    bool vectorPaths = Solvaren::kVectorBuild;
    std::vector<std::unique_ptr<EdgeLine>> ownedLines;
    // The lines the finder search makes (noise makes hundreds of thousands), in blocks reserved once and never
    // grown past, so that the lines keep their addresses.
    std::vector<std::vector<EdgeLine>> madeLines;
    // Made lines that closed without effect, for the next lines made.
    std::vector<EdgeLine*> spareLines;
    // RegisterFinderAt's same-key entries worth reading the line of; grown only.
    std::vector<std::size_t> passing;
    // CloseEdgeLines' closing entries; grown only.
    std::vector<uint32_t> closing;
    BandMap closedLeading;
    BandMap closedTrailing;
    OpenMap openLeading;
    OpenMap openTrailing;
};

} // namespace dravel

#pragma once

#include "readers/bandscan/EdgeLine.h"
#include "readers/bandscan/Point.h"
#include "readers/bandscan/PolygonDouble.h"
#include "readers/bandscan/Rect.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An auxiliary key of a decoded record.
struct DecodedKey {
    int32_t key = 0;
    std::vector<int32_t> values;
    int32_t keyValue1 = 0;
    int32_t keyValue2 = 0;
};

// One symbol the band-scan reader decoded, with the candidate readings voted on until its decoder consolidates
// them. It owns its rectangle, outline, linked record and key, and its two edge lines only when ownsEdges is
// set (else the decoder that made them owns them). Copies are deep. One thread at a time.
class DecodedBarcode {
public:
    DecodedBarcode();
    DecodedBarcode(const std::string& text, int auxValue1, int auxValue2, EdgeLine* startEdge, EdgeLine* endEdge,
                   double deviation, int symbologyIndex, int kind);
    // A record over a four-corner outline whose edge lines it builds and owns; corners are taken modulo 4, and an
    // outline of fewer than four corners gives no edge lines.
    DecodedBarcode(const std::string& text, int auxValue2, dravel::PolygonDouble outline, int corner,
                   int symbologyIndex, int threshold, std::optional<std::array<int, 3>> keyInts = std::nullopt);
    DecodedBarcode(const DecodedBarcode& other);
    DecodedBarcode& operator=(const DecodedBarcode&) = delete;
    ~DecodedBarcode();

    // Null before it is computed.
    const dravel::Rect* GetBoundingRect() const { return boundingRect ? &*boundingRect : nullptr; }
    std::string GetText() const { return text; }
    void SetText(const std::string& value) { text = value; }
    std::string GetSymbologyName() const;
    int GetSymbologyIndex() const { return symbologyIndex; }
    void SetSymbologyIndex(int value) { symbologyIndex = value; }
    int GetConfidence() const { return confidence; }
    void SetConfidence(int value) { confidence = value; }
    const dravel::PolygonDouble* GetOutline() const { return outline.get(); }
    EdgeLine* GetStartEdge() const { return startEdge; }
    EdgeLine* GetEndEdge() const { return endEdge; }
    bool OwnsEdges() const { return ownsEdges; }
    int GetCount() const { return readCount; }
    void SetCount(int value) { readCount = value; }
    int GetKind() const { return kind; }
    double GetDeviation() const { return deviation; }
    int GetAuxValue1() const { return auxValue1; }
    int GetAuxValue2() const { return auxValue2; }
    int GetAngle() const { return angle; }
    void SetAngle(int value) { angle = value; }
    int GetLinkMarker() const { return linkMarker; }
    void SetLinkMarker(int value) { linkMarker = value; }
    int GetTextLength() const { return textLength; }
    const DecodedKey* GetKey() const { return key.get(); }
    void SetKey(const std::vector<int>& values, int keyValue1, int keyValue2);
    const DecodedBarcode* GetLinked() const { return linked.get(); }
    void SetLinked(std::unique_ptr<DecodedBarcode> record) { linked = std::move(record); }
    const std::map<std::string, int32_t>& GetVotes() const { return votes; }
    void ClearVotes() { votes.clear(); }
    void EraseVote(const std::string& candidate) { votes.erase(candidate); }

    // Whether a new reading of the same length may be merged into this record.
    bool Matches(const std::string& reading) const;
    void AddText(const std::string& reading);
    int GetScore() const;
    // Fills the rectangle and outline from the two edge lines' segments; nothing when either is missing.
    void ComputeOutline();
    bool HasCompanion() const;
    // The truncated ends of an edge line's segment; none without that edge line or segment.
    std::optional<std::array<dravel::Point, 2>> GetStartEdgeEnds() const;
    std::optional<std::array<dravel::Point, 2>> GetEndEdgeEnds() const;

private:
    std::string text;
    int32_t symbologyIndex = 0;
    std::map<std::string, int32_t> votes;
    int32_t textLength = 0;
    int32_t linkMarker = -1;
    int32_t kind = 0;
    int32_t auxValue1 = 0;
    int32_t auxValue2 = 0;
    EdgeLine* startEdge = nullptr;
    EdgeLine* endEdge = nullptr;
    int32_t readCount = 0;
    int32_t angle = 0;
    std::optional<dravel::Rect> boundingRect;
    std::unique_ptr<dravel::PolygonDouble> outline;
    std::unique_ptr<DecodedBarcode> linked;
    int32_t confidence = 0;
    double deviation = 0;
    bool ownsEdges = false;
    std::unique_ptr<DecodedKey> key;
    // Hold the edge lines while ownsEdges is set.
    std::unique_ptr<EdgeLine> ownedStart;
    std::unique_ptr<EdgeLine> ownedEnd;
};

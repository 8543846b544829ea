/*
 * Holds the state of one decoded symbol and answers questions about it. A record starts either
 * from edge lines lent by a decoder, with its first reading already counted as a vote, or from a
 * finished outline, which brings no votes. For the first sort, AddText gathers further readings
 * and ComputeOutline derives the rectangle and outline from the two edge segments. The raw edge
 * pointers are what the methods read, whether the edges are borrowed or held by the record itself.
 */
#include "readers/bandscan/DecodedBarcode.h"

#include "core/SaturatingCast.h"
#include "readers/bandscan/SymbologyNames.h"

namespace {

constexpr char kUnread = 127;

dravel::Point Truncated(const RealPoint& p) {
    return {Solvaren::TruncToInt(p.x), Solvaren::TruncToInt(p.y)};
}

std::optional<std::array<dravel::Point, 2>> EdgeEnds(const EdgeLine* edge) {
    if (edge == nullptr || edge->GetSegment() == nullptr) {
        return std::nullopt;
    }
    const LineSegment& segment = *edge->GetSegment();
    return std::array<dravel::Point, 2>{Truncated(segment.GetStart()), Truncated(segment.GetEnd())};
}

} // namespace

DecodedBarcode::DecodedBarcode() = default;

// The edge lines are borrowed, so they must outlive this record. The outline and rectangle stay
// empty until ComputeOutline runs.
DecodedBarcode::DecodedBarcode(const std::string& readText, int aux1, int aux2, EdgeLine* start, EdgeLine* end,
                               double recordDeviation, int index, int recordKind)
    : text(readText), symbologyIndex(index), votes{{readText, 1}}, textLength(static_cast<int32_t>(readText.size())),
      linkMarker(-1), kind(recordKind), auxValue1(aux1), auxValue2(aux2), startEdge(start), endEdge(end), readCount(1),
      angle(start != nullptr ? start->GetAngle() : 0), confidence(100), deviation(recordDeviation) {}

// Votes, text length, kind and read count keep their defaults here, so GetScore gives 0 for such a
// record.
DecodedBarcode::DecodedBarcode(const std::string& readText, int aux2, dravel::PolygonDouble corners, int corner,
                               int index, int threshold, std::optional<std::array<int, 3>> keyInts)
    : text(readText), symbologyIndex(index), linkMarker(0), auxValue1(-1), auxValue2(aux2), angle(-1), confidence(100) {
    outline = std::make_unique<dravel::PolygonDouble>(std::move(corners));
    boundingRect = outline->BoundingRect();
    if (outline->Count() >= 4) {
        // Wraps negative corners too: -1 becomes 3, so the start edge runs from corner 3 to 0 and
        // the end edge from 1 to 2, the opposite side.
        const int first = ((corner % 4) + 4) % 4;
        const auto side = [this, first](int from) {
            const int a = (first + from) % 4;
            const int b = (first + from + 1) % 4;
            return LineSegment(outline->X(a), outline->Y(a), outline->X(b), outline->Y(b));
        };
        ownedStart = std::make_unique<EdgeLine>(side(0), threshold);
        ownedEnd = std::make_unique<EdgeLine>(side(2), threshold);
        startEdge = ownedStart.get();
        endEdge = ownedEnd.get();
        ownsEdges = true;
    }
    if (keyInts) {
        key = std::make_unique<DecodedKey>();
        // The third integer serves both as the key and as its only value; no hash is taken, unlike
        // in SetKey.
        key->key = (*keyInts)[2];
        key->values = {(*keyInts)[2]};
        key->keyValue1 = (*keyInts)[0];
        key->keyValue2 = (*keyInts)[1];
    }
}

DecodedBarcode::DecodedBarcode(const DecodedBarcode& other)
    : text(other.text), symbologyIndex(other.symbologyIndex), votes(other.votes), textLength(other.textLength),
      linkMarker(other.linkMarker), kind(other.kind), auxValue1(other.auxValue1), auxValue2(other.auxValue2),
      readCount(other.readCount), angle(other.angle), boundingRect(other.boundingRect), confidence(other.confidence),
      deviation(other.deviation) {
    if (other.outline) {
        outline = std::make_unique<dravel::PolygonDouble>(*other.outline);
    }
    // The edges are duplicated even when the source only borrows them, so the copy owns its edges
    // and does not depend on the decoder.
    if (other.startEdge != nullptr) {
        ownedStart = std::make_unique<EdgeLine>(*other.startEdge);
    }
    if (other.endEdge != nullptr) {
        ownedEnd = std::make_unique<EdgeLine>(*other.endEdge);
    }
    startEdge = ownedStart.get();
    endEdge = ownedEnd.get();
    ownsEdges = startEdge != nullptr || endEdge != nullptr;
    if (other.key) {
        key = std::make_unique<DecodedKey>(*other.key);
    }
    // Copies the whole chain of linked records, one constructor call per link.
    if (other.linked) {
        linked = std::make_unique<DecodedBarcode>(*other.linked);
    }
}

DecodedBarcode::~DecodedBarcode() = default;

std::string DecodedBarcode::GetSymbologyName() const {
    return SymbologyName(symbologyIndex);
}

void DecodedBarcode::SetKey(const std::vector<int>& values, int keyValue1, int keyValue2) {
    uint64_t hash = 0;
    for (const int v : values) {
        // Each step mixes in the hash so far, so the order of the values matters. An empty list
        // gives 0; {5} gives 0x9E3779BE, stored as the negative key -1640531522 once cut to 32
        // bits.
        hash ^= static_cast<uint64_t>(static_cast<int64_t>(v)) + 0x9E3779B9u + (hash << 6) + (hash >> 2);
    }
    auto made = std::make_unique<DecodedKey>();
    made->key = static_cast<int32_t>(static_cast<uint32_t>(hash));
    made->values.assign(values.begin(), values.end());
    made->keyValue1 = keyValue1;
    made->keyValue2 = keyValue2;
    key = std::move(made);
}

bool DecodedBarcode::Matches(const std::string& reading) const {
    // AddText checks no length itself, so callers need this test first; it also keeps the indexing
    // below in range.
    if (static_cast<int64_t>(reading.size()) != textLength) {
        return false;
    }
    if (votes.empty()) {
        return textLength < 2;
    }
    int known = 0;
    for (const auto& [candidate, count] : votes) {
        if (candidate != reading) {
            return true;
        }
        for (int k = 0; k < textLength; ++k) {
            if (reading[k] != kUnread && candidate[k] != kUnread && reading[k] == candidate[k]) {
                ++known;
            }
        }
    }
    return known >= textLength / 2;
}

// The voted text and its length stay unchanged; a reading not seen before enters the map at zero
// and becomes 1.
void DecodedBarcode::AddText(const std::string& reading) {
    readCount += 1;
    votes[reading] += 1;
}

int DecodedBarcode::GetScore() const {
    switch (kind) {
    case 1: {
        // A smaller deviation scores higher, with a floor of 1: 3.7 gives 7, and 12 gives 1.
        const int64_t score = 10 - static_cast<int64_t>(Solvaren::TruncToInt(deviation));
        return score > 0 ? Solvaren::ClampToInt(score) : 1;
    }
    case 2:
        return readCount;
    case 3:
        return 2;
    case 4:
        // Doubled in 64 bits, so that a large count is clamped instead of overflowing.
        return Solvaren::ClampToInt(2 * static_cast<int64_t>(readCount));
    default:
        return 0;
    }
}

void DecodedBarcode::ComputeOutline() {
    // On this early return, any rectangle and outline already present are kept.
    if (startEdge == nullptr || endEdge == nullptr || startEdge->GetSegment() == nullptr ||
        endEdge->GetSegment() == nullptr) {
        return;
    }
    const LineSegment& start = *startEdge->GetSegment();
    const LineSegment& end = *endEdge->GetSegment();
    boundingRect = start.BoundingRect().Union(end.BoundingRect());
    // Goes from start edge to end edge and back, so that the corners follow the perimeter when
    // both segments run the same way.
    const dravel::Point corners[4] = {Truncated(start.GetStart()), Truncated(end.GetStart()), Truncated(end.GetEnd()),
                                      Truncated(start.GetEnd())};
    int32_t xs[4];
    int32_t ys[4];
    for (int k = 0; k < 4; ++k) {
        xs[k] = corners[k].x;
        ys[k] = corners[k].y;
    }
    outline = std::make_unique<dravel::PolygonDouble>(xs, ys, 4);
}

bool DecodedBarcode::HasCompanion() const {
    switch (symbologyIndex) {
    case 18:
    case 19:
    case 27:
    case 28:
        // For these four indices the marker alone decides, and a linked record is ignored; -1
        // means no companion.
        return linkMarker != -1;
    default:
        return linked != nullptr;
    }
}

std::optional<std::array<dravel::Point, 2>> DecodedBarcode::GetStartEdgeEnds() const {
    return EdgeEnds(startEdge);
}

std::optional<std::array<dravel::Point, 2>> DecodedBarcode::GetEndEdgeEnds() const {
    return EdgeEnds(endEdge);
}

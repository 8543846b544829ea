/*
 * Turns the records that a run-by-run blob scan keeps into two kinds of blob: one holding its
 * sorted runs, one holding its outlines as corner chains. The scan's hooks (created, continued,
 * forked, joined, closed) update the record, and MakeBlob then moves the gathered data out of it.
 * For outlines, neighbouring records share open paths: a path ends at the left edge of its
 * frontOwner and the right edge of its backOwner. Forks add such paths, while joins and closings
 * link or close them. Finished chains are reduced to corners, and Simplify can thin them further.
 */
#include "core/BlobVariants.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Solvaren {

namespace {

// Sees only horizontal and vertical lines; three points on a slanted line do not count. The order
// along the line is not tested, so a point where the chain doubles back is also a middle one.
bool Collinear(const IntPoint& a, const IntPoint& b, const IntPoint& c) noexcept {
    return (a.x == b.x && b.x == c.x) || (a.y == b.y && b.y == c.y);
}

// Drops repeated points and the middle one of three on a line, the chain read as closed, so that only the
// corners stay.
void KeepCorners(std::vector<IntPoint>& points) {
    // One removal can bring new neighbours together, so passes repeat until one changes nothing.
    // Each change takes out at least one point, which ends the loop; below three points it stops
    // as well.
    bool changed = true;
    while (changed && points.size() >= 3) {
        changed = false;
        std::vector<IntPoint> corners;
        corners.reserve(points.size());
        for (const IntPoint& p : points) {
            if (!corners.empty() && corners.back() == p) {
                changed = true;
                continue;
            }
            // With p equal to the point before the last, as in A, B, A, the pop leaves p beside
            // its equal. Both stay for now, and the next pass drops one.
            while (corners.size() >= 2 && Collinear(corners[corners.size() - 2], corners.back(), p)) {
                corners.pop_back();
                changed = true;
            }
            corners.push_back(p);
        }
        while (corners.size() >= 2 && corners.back() == corners.front()) {
            corners.pop_back();
            changed = true;
        }
        // The seam of the closed chain: first the last point is tested between its neighbours,
        // then the first point. At most one goes per pass, as the other must be judged against its
        // new neighbour.
        if (corners.size() >= 3 && Collinear(corners[corners.size() - 2], corners.back(), corners.front())) {
            corners.pop_back();
            changed = true;
        } else if (corners.size() >= 3 && Collinear(corners.back(), corners[0], corners[1])) {
            corners.erase(corners.begin());
            changed = true;
        }
        points = std::move(corners);
    }
}

// Measures the distance to the endless line through from and to, without a root or division: cross
// is the distance times the chord's length, and chord is that length squared. For (0,0) to (10,0),
// p (5,2) and tolerance 2, cross is 20 and 400 <= 4 x 100 holds, so the limit itself is near. When
// both ends coincide, the distance to that point counts.
bool NearChord(const IntPoint& from, const IntPoint& to, const IntPoint& p, double tolerance) noexcept {
    const double cx = static_cast<double>(to.x) - from.x;
    const double cy = static_cast<double>(to.y) - from.y;
    const double px = static_cast<double>(p.x) - from.x;
    const double py = static_cast<double>(p.y) - from.y;
    const double chord = cx * cx + cy * cy;
    if (chord == 0) {
        return px * px + py * py <= tolerance * tolerance;
    }
    const double cross = cx * py - cy * px;
    return cross * cross <= tolerance * tolerance * chord;
}

// Keeps a point once the chord from the last kept point to its successor strays too far from a
// point skipped between. With tolerance 1, (0,0), (4,0), (4,1), (8,1), (8,9), (0,9) loses only the
// small step (4,0), (4,1). The first point stays, and a result below three points is given up for
// the unthinned chain.
std::vector<IntPoint> Thin(const std::vector<IntPoint>& points, double tolerance) {
    const std::size_t n = points.size();
    if (n <= 3) {
        return points;
    }
    std::vector<IntPoint> kept{points[0]};
    std::size_t anchor = 0;
    for (std::size_t i = 1; i < n; ++i) {
        // The last point's successor is the first one, so the closing side is thinned too.
        const IntPoint& chordEnd = points[(i + 1) % n];
        bool near = true;
        // All points since the anchor are tested again, because each new chord end turns the line
        // they are measured against.
        for (std::size_t k = anchor + 1; k <= i && near; ++k) {
            near = NearChord(points[anchor], chordEnd, points[k], tolerance);
        }
        if (!near) {
            kept.push_back(points[i]);
            anchor = i;
        }
    }
    return kept.size() >= 3 ? kept : points;
}

IntPoint Corner(std::int64_t x, std::int64_t y) noexcept {
    // Corners lie within the clipped area of an image, whose sides are ints.
    return IntPoint(static_cast<int>(x), static_cast<int>(y));
}

} // namespace

// Both lists must be sorted, as inplace_merge relies on it; the result is sorted again. Emptying
// other keeps its runs from being handed over twice, and the test for the same record keeps a list
// from being inserted into itself.
void TransitionBlobCalcTrans::TakeRuns(TransitionBlobCalcTrans& other) {
    if (&other == this || other.runs.empty()) {
        return;
    }
    // Kept as an offset, since the insert may reallocate and invalidate iterators.
    const auto middle = static_cast<std::ptrdiff_t>(runs.size());
    runs.insert(runs.end(), other.runs.begin(), other.runs.end());
    std::inplace_merge(runs.begin(), runs.begin() + middle, runs.end());
    other.runs.clear();
}

// Pulls the predecessor's runs into this record before the base class does its part of the merge.
void TransitionBlobCalcTrans::MergeNext() {
    if (chainPrevious != nullptr) {
        TakeRuns(static_cast<TransitionBlobCalcTrans&>(*chainPrevious));
    }
    BlobCalcTrans::MergeNext();
}

// The hooks cast their records to this type without a check, so the calculator has to create them
// as such.
std::unique_ptr<BlobCalcTrans> TransitionBlobCalculator::NewRecord(std::int64_t row, std::int64_t start,
                                                                   std::int64_t end) {
    return std::make_unique<TransitionBlobCalcTrans>(row, start, end);
}

std::unique_ptr<Blob> TransitionBlobCalculator::MakeBlob(BlobCalcTrans& record) {
    auto& own = static_cast<TransitionBlobCalcTrans&>(record);
    auto blob = std::make_unique<TransitionBlob>(own.firstRow, own.closingRow, own.minX, own.maxX);
    blob->runs = std::move(own.runs);
    return blob;
}

void TransitionBlobCalculator::OnCreated(BlobCalcTrans& record) {
    static_cast<TransitionBlobCalcTrans&>(record).runs.push_back(RunTriple{
        static_cast<int>(CurrentRow()), static_cast<int>(CurrentRunStart()), static_cast<int>(CurrentRunEnd())});
}

void TransitionBlobCalculator::OnContinued(BlobCalcTrans& record, std::int64_t) {
    auto& runs = static_cast<TransitionBlobCalcTrans&>(record).runs;
    const RunTriple run{static_cast<int>(CurrentRow()), static_cast<int>(CurrentRunStart()),
                        static_cast<int>(CurrentRunEnd())};
    // Inserted in its place rather than appended: the record may already hold runs that sort after
    // this one, and TakeRuns needs the order.
    runs.insert(std::upper_bound(runs.begin(), runs.end(), run), run);
}

void TransitionBlobCalculator::OnJoined(BlobCalcTrans& kept, BlobCalcTrans& absorbed) {
    static_cast<TransitionBlobCalcTrans&>(kept).TakeRuns(static_cast<TransitionBlobCalcTrans&>(absorbed));
}

void TransitionBlobCalculator::OnClosed(BlobCalcTrans& record, BlobList&) {
    // A record folded into its chain successor hands its runs over in MergeNext.
    if (record.chainPrevious != nullptr) {
        static_cast<TransitionBlobCalcTrans&>(*record.chainPrevious)
            .TakeRuns(static_cast<TransitionBlobCalcTrans&>(record));
    }
}

// A tolerance of 0 or less leaves the outlines alone. Each call thins what the last one left, so
// deviations can add up over repeated calls.
void BorderBlob::Simplify(std::int64_t tolerance) {
    if (tolerance <= 0) {
        return;
    }
    const auto limit = static_cast<double>(tolerance);
    outline = Thin(outline, limit);
    for (auto& further : furtherOutlines) {
        further = Thin(further, limit);
    }
}

std::unique_ptr<BlobCalcTrans> BorderBlobCalculator::NewRecord(std::int64_t row, std::int64_t start, std::int64_t end) {
    return std::make_unique<BorderBlobCalcTrans>(row, start, end);
}

std::unique_ptr<Blob> BorderBlobCalculator::MakeBlob(BlobCalcTrans& record) {
    auto& own = static_cast<BorderBlobCalcTrans&>(record);
    auto blob = std::make_unique<BorderBlob>(own.firstRow, own.closingRow, own.minX, own.maxX);
    // The chain closed last becomes the main outline and the earlier ones the further outlines.
    // The order of closedOutlines therefore matters, and it is taken off the list before the rest
    // is moved. Without a closed chain the outlines stay empty.
    if (!own.closedOutlines.empty()) {
        blob->outline = std::move(own.closedOutlines.back());
        KeepCorners(blob->outline);
        own.closedOutlines.pop_back();
        blob->furtherOutlines = std::move(own.closedOutlines);
        for (auto& hole : blob->furtherOutlines) {
            KeepCorners(hole);
        }
    }
    return blob;
}

void BorderBlobCalculator::OnCreated(BlobCalcTrans& record) {
    auto& own = static_cast<BorderBlobCalcTrans&>(record);
    // The top edge of the new run, walked left to right with the ink below it.
    auto path = std::make_shared<OutlinePath>();
    path->points = {Corner(CurrentRunStart(), CurrentRow()), Corner(CurrentRunEnd(), CurrentRow())};
    // One path serves as both edges at first: the left edge extends it at the front, the right
    // edge at the back.
    path->frontOwner = &own;
    path->backOwner = &own;
    own.leftPath = path;
    own.rightPath = path;
    own.leftX = static_cast<int>(CurrentRunStart());
    own.rightX = static_cast<int>(CurrentRunEnd());
}

void BorderBlobCalculator::OnContinued(BlobCalcTrans& record, std::int64_t) {
    auto& own = static_cast<BorderBlobCalcTrans&>(record);
    const std::int64_t row = CurrentRow();
    // A straight edge adds no points; leftX and rightX remember where it stands until it shifts.
    // If the left edge moves from 3 to 1 in row 5, the path then starts (1,5), (3,5).
    if (own.runStart != own.leftX) {
        own.leftPath->points.push_front(Corner(own.leftX, row));
        own.leftPath->points.push_front(Corner(own.runStart, row));
        own.leftX = static_cast<int>(own.runStart);
    }
    if (own.runEnd != own.rightX) {
        own.rightPath->points.push_back(Corner(own.rightX, row));
        own.rightPath->points.push_back(Corner(own.runEnd, row));
        own.rightX = static_cast<int>(own.runEnd);
    }
}

// Reads leftX and rightX of both records, which must already describe this row. Example: a right
// edge at 9 meets runs 2 to 4 and 6 to 8 in row 5. OnContinued has appended (9,5), (4,5); here
// (4,5) gives way to (8,5), and the gap starts as (6,5), (4,5).
void BorderBlobCalculator::OnForked(BlobCalcTrans& parent, BlobCalcTrans& created) {
    auto& left = static_cast<BorderBlobCalcTrans&>(parent);
    auto& right = static_cast<BorderBlobCalcTrans&>(created);
    const std::int64_t row = CurrentRow();
    // The old right edge now leads down to the new run: it reached the row above at the parent's run end (the
    // last point) and turns to the new run's end instead.
    const std::shared_ptr<OutlinePath> outer = left.rightPath;
    if (!outer->points.empty() && outer->points.back() == Corner(left.rightX, row)) {
        outer->points.pop_back();
    }
    outer->points.push_back(Corner(right.rightX, row));
    outer->backOwner = &right;
    right.rightPath = outer;
    // Between the two runs lies the underside of the run above, walked right to left with the ink above it.
    auto gap = std::make_shared<OutlinePath>();
    gap->points = {Corner(right.leftX, row), Corner(left.rightX, row)};
    gap->frontOwner = &right;
    gap->backOwner = &left;
    right.leftPath = gap;
    left.rightPath = gap;
}

void BorderBlobCalculator::OnJoined(BlobCalcTrans& kept, BlobCalcTrans& absorbed) {
    auto& left = static_cast<BorderBlobCalcTrans&>(kept);
    auto& right = static_cast<BorderBlobCalcTrans&>(absorbed);
    const std::int64_t row = CurrentRow();
    // The kept record's right edge no longer turns to its run end: it runs along the top of the run to the
    // absorbed record's left edge and up that edge.
    const std::shared_ptr<OutlinePath> arriving = left.rightPath;
    if (!arriving->points.empty() && arriving->points.back() == Corner(left.rightX, row)) {
        arriving->points.pop_back();
    }
    arriving->points.push_back(Corner(right.leftX, row));
    // When both edges belong to the same gap path, this closes a hole. A gap begun as (6,5), (4,5)
    // with straight sides, joined in row 9, ends as (6,5), (4,5), (4,9), (6,9).
    Connect(left, arriving, right.leftPath);
    // The absorbed record's right edge comes down to this row and turns to the run end.
    const std::shared_ptr<OutlinePath> outer = right.rightPath;
    // If the edge already stands at the run end, these two points are equal; KeepCorners drops the
    // repeat.
    outer->points.push_back(Corner(right.rightX, row));
    outer->points.push_back(Corner(left.rightX, row));
    outer->backOwner = &left;
    left.rightPath = outer;
    std::move(right.closedOutlines.begin(), right.closedOutlines.end(), std::back_inserter(left.closedOutlines));
    right.closedOutlines.clear();
}

void BorderBlobCalculator::OnClosed(BlobCalcTrans& record, BlobList&) {
    auto& own = static_cast<BorderBlobCalcTrans&>(record);
    const std::int64_t row = CurrentRow();
    // The underside of the record's run, walked right to left.
    own.rightPath->points.push_back(Corner(own.rightX, row));
    own.rightPath->points.push_back(Corner(own.leftX, row));
    Connect(own, own.rightPath, own.leftPath);
    own.leftPath.reset();
    own.rightPath.reset();
    // Chains already closed pass to a chain neighbour, the previous one first, so that they
    // outlive this record. Without a neighbour they stay here for MakeBlob.
    BlobCalcTrans* heir = own.chainPrevious != nullptr ? own.chainPrevious : own.chainNext;
    if (heir != nullptr) {
        auto& target = static_cast<BorderBlobCalcTrans&>(*heir);
        std::move(own.closedOutlines.begin(), own.closedOutlines.end(), std::back_inserter(target.closedOutlines));
        own.closedOutlines.clear();
    }
}

// Links the end of back to the start of front. If they are one path, the chain is complete and
// goes to record. Otherwise back takes over front's points and its backOwner, whose rightPath must
// follow, or that record would go on extending the emptied path.
void BorderBlobCalculator::Connect(BorderBlobCalcTrans& record, const std::shared_ptr<OutlinePath>& back,
                                   const std::shared_ptr<OutlinePath>& front) {
    if (back == front) {
        record.closedOutlines.emplace_back(back->points.begin(), back->points.end());
        back->points.clear();
        back->frontOwner = nullptr;
        back->backOwner = nullptr;
        return;
    }
    back->points.insert(back->points.end(), front->points.begin(), front->points.end());
    front->points.clear();
    back->backOwner = front->backOwner;
    if (back->backOwner != nullptr) {
        back->backOwner->rightPath = back;
    }
}

} // namespace Solvaren

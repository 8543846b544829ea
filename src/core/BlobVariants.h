#pragma once

#include "core/BlobCalculator.h"
#include "core/IntPoint.h"

#include <compare>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// Two calculators that fill the hooks: one keeps every run of a component, the other its outlines.
namespace Solvaren {

// One run of a component: row, first pixel, end (exclusive).
struct RunTriple {
    int row;
    int start;
    int end;

    friend constexpr auto operator<=>(const RunTriple&, const RunTriple&) = default;
};

// A blob with every run of its component exactly once, ordered by row, start, end.
class TransitionBlob : public Blob {
public:
    using Blob::Blob;
    int GetKind() const noexcept override { return 1; }

    std::vector<RunTriple> runs;
};

class TransitionBlobCalcTrans : public BlobCalcTrans {
public:
    using BlobCalcTrans::BlobCalcTrans;
    // Also takes over the runs of the predecessor it folds in.
    void MergeNext() override;
    // Merges the runs of other into this record's ordered runs; other is left empty.
    void TakeRuns(TransitionBlobCalcTrans& other);

    std::vector<RunTriple> runs;
};

class TransitionBlobCalculator : public BlobCalculator {
protected:
    std::unique_ptr<BlobCalcTrans> NewRecord(std::int64_t row, std::int64_t start, std::int64_t end) override;
    std::unique_ptr<Blob> MakeBlob(BlobCalcTrans& record) override;
    void OnCreated(BlobCalcTrans& record) override;
    void OnClosed(BlobCalcTrans& record, BlobList& out) override;
    void OnJoined(BlobCalcTrans& kept, BlobCalcTrans& absorbed) override;
    void OnContinued(BlobCalcTrans& record, std::int64_t previousEnd) override;
};

// A blob with its outlines as closed chains of pixel-corner points ((x, y) is the top-left corner of pixel
// (x, y)); consecutive points, the last and the first included, differ in one coordinate. The outer outline
// keeps the ink on its right-hand side (image y pointing down); the outlines of holes, if any, are the further
// outlines.
class BorderBlob : public Blob {
public:
    using Blob::Blob;
    int GetKind() const noexcept override { return 2; }
    // For a tolerance > 0, drops every point that lies, with the points dropped before it, within the tolerance
    // of the chord from the last kept point to the point after it. Outlines keep at least 3 points.
    void Simplify(std::int64_t tolerance) override;

    std::vector<IntPoint> outline;
    std::vector<std::vector<IntPoint>> furtherOutlines;
};

class BorderBlobCalcTrans;

// An open piece of outline: its front is the left end of one open record, its back the right end of one.
struct OutlinePath {
    std::deque<IntPoint> points;
    BorderBlobCalcTrans* frontOwner = nullptr;
    BorderBlobCalcTrans* backOwner = nullptr;
};

class BorderBlobCalcTrans : public BlobCalcTrans {
public:
    using BlobCalcTrans::BlobCalcTrans;

    // The piece whose front is this record's left end, and the piece whose back is its right end.
    std::shared_ptr<OutlinePath> leftPath;
    std::shared_ptr<OutlinePath> rightPath;
    // The record's run edges at the last corner points added.
    int leftX = 0;
    int rightX = 0;
    // Outlines that closed while the component was still open; the outer one closes last.
    std::vector<std::vector<IntPoint>> closedOutlines;
};

class BorderBlobCalculator : public BlobCalculator {
protected:
    std::unique_ptr<BlobCalcTrans> NewRecord(std::int64_t row, std::int64_t start, std::int64_t end) override;
    std::unique_ptr<Blob> MakeBlob(BlobCalcTrans& record) override;
    void OnCreated(BlobCalcTrans& record) override;
    void OnClosed(BlobCalcTrans& record, BlobList& out) override;
    void OnJoined(BlobCalcTrans& kept, BlobCalcTrans& absorbed) override;
    void OnForked(BlobCalcTrans& parent, BlobCalcTrans& created) override;
    void OnContinued(BlobCalcTrans& record, std::int64_t previousEnd) override;

private:
    // Joins the back of `back` (where the outline arrives) to the front of `front`; closes the piece when the two
    // are one, storing it with the record.
    void Connect(BorderBlobCalcTrans& record, const std::shared_ptr<OutlinePath>& back,
                 const std::shared_ptr<OutlinePath>& front);
};

} // namespace Solvaren

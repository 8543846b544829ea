#pragma once

#include "core/BitmapView.h"
#include "core/IntRect.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvaren {

// An 8-connected component of ink: its bounding box (bottom and right exclusive) and an identity number taken
// from the process-wide blob counter. Owned by a BlobList or a cluster; belongs to one call.
class Blob {
public:
    Blob(std::int64_t top, std::int64_t bottom, std::int64_t left, std::int64_t right) noexcept;
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    virtual ~Blob() = default;

    // Thins the outlines of kinds that keep any; nothing here.
    virtual void Simplify(std::int64_t tolerance);
    // 0 plain, 1 transition blob, 2 border blob.
    virtual int GetKind() const noexcept;

    std::int64_t top;
    std::int64_t bottom;
    std::int64_t left;
    std::int64_t right;
    std::int64_t id;
};

// The blobs of one search, owned. clear() hands them over to whoever takes them next (the bar clusters).
class BlobList {
public:
    BlobList() = default;
    BlobList(BlobList&&) noexcept = default;
    BlobList& operator=(BlobList&&) noexcept = default;
    BlobList(const BlobList&) = delete;
    BlobList& operator=(const BlobList&) = delete;

    void Append(std::unique_ptr<Blob> blob);
    // Moves every blob of other to the end of this list.
    void AppendAll(BlobList& other);
    void DeleteAll() noexcept { m_blobs.clear(); }
    // Empties the list and returns its blobs.
    [[nodiscard]] std::vector<std::unique_ptr<Blob>> clear() noexcept;

    std::size_t size() const noexcept { return m_blobs.size(); }
    bool empty() const noexcept { return m_blobs.empty(); }
    Blob& operator[](std::size_t index) const { return *m_blobs[index]; }
    auto begin() const noexcept { return m_blobs.begin(); }
    auto end() const noexcept { return m_blobs.end(); }

private:
    std::vector<std::unique_ptr<Blob>> m_blobs;
};

// The open record of one run of a component in the latest row the calculator has reached. Records sit in two
// lists: the row list (all open records, in order of x, owning their successor) and the merge chain (the open
// records of one component). Made and destroyed by the calculator during one FindBlobs.
class BlobCalcTrans {
public:
    BlobCalcTrans(std::int64_t row, std::int64_t start, std::int64_t end) noexcept
        : firstRow(row), minX(start), maxX(end), runStart(start), runEnd(end) {}
    BlobCalcTrans(const BlobCalcTrans&) = delete;
    BlobCalcTrans& operator=(const BlobCalcTrans&) = delete;
    // Frees the rest of the row list it owns without recursing through it.
    virtual ~BlobCalcTrans();

    // As newly made over the run; the record must be out of the row list.
    void Reset(std::int64_t row, std::int64_t start, std::int64_t end) noexcept;

    // Folds the chain predecessor into this record and takes over the predecessor's own predecessor.
    virtual void MergeNext();

    // first row := min, min x := min, max x := max of the two records.
    void FoldBounds(const BlobCalcTrans& other) noexcept;
    // Takes the record out of its merge chain, linking its neighbours to each other.
    void LeaveChain() noexcept;

    std::int64_t firstRow;
    std::int64_t closingRow = 0;
    std::int64_t minX;
    std::int64_t maxX;
    std::int64_t runStart;
    std::int64_t runEnd;
    // The run end of the row before the latest; 0 for a new record.
    std::int64_t previousRunEnd = 0;
    BlobCalcTrans* chainPrevious = nullptr;
    BlobCalcTrans* chainNext = nullptr;
    std::unique_ptr<BlobCalcTrans> listNext;
    BlobCalcTrans* listPrevious = nullptr;
};

// Finds the 8-connected ink components of a 1-bit view in one pass over the rows (ink as the view's polarity
// says). The five hooks do nothing here; derived calculators fill them. One search at a time per object.
class BlobCalculator {
public:
    BlobCalculator() = default;
    BlobCalculator(const BlobCalculator&) = delete;
    BlobCalculator& operator=(const BlobCalculator&) = delete;
    virtual ~BlobCalculator() = default;

    // Appends one blob per component inside the area (clipped to the image) in the order in which the
    // components end: by the row after their last row, then as their last records close, left to right.
    void FindBlobs(const tagBITMAP& image, IntRect area, BlobList* out);
    void FindBlobsInImage(const tagBITMAP& image, BlobList* out);

protected:
    virtual std::unique_ptr<BlobCalcTrans> NewRecord(std::int64_t row, std::int64_t start, std::int64_t end);
    // The blob of a finished component; null adds nothing.
    virtual std::unique_ptr<Blob> MakeBlob(BlobCalcTrans& record);
    virtual void OnCreated(BlobCalcTrans& record);
    // At the start of closing a record.
    virtual void OnClosed(BlobCalcTrans& record, BlobList& out);
    // After the chains are spliced, before the absorbed record is folded into the kept one.
    virtual void OnJoined(BlobCalcTrans& kept, BlobCalcTrans& absorbed);
    virtual void OnForked(BlobCalcTrans& parent, BlobCalcTrans& created);
    virtual void OnContinued(BlobCalcTrans& record, std::int64_t previousEnd);

    std::int64_t CurrentRow() const noexcept { return m_row; }
    std::int64_t CurrentRunStart() const noexcept { return m_runStart; }
    std::int64_t CurrentRunEnd() const noexcept { return m_runEnd; }
    const IntRect& Area() const noexcept { return m_area; }

private:
    BlobCalcTrans* Create(std::unique_ptr<BlobCalcTrans>& head, BlobCalcTrans* after);
    void Continue(BlobCalcTrans& record);
    BlobCalcTrans* Fork(std::unique_ptr<BlobCalcTrans>& head, BlobCalcTrans& parent);
    void Join(std::unique_ptr<BlobCalcTrans>& head, BlobCalcTrans& kept, BlobCalcTrans& absorbed);
    void Close(std::unique_ptr<BlobCalcTrans>& head, BlobCalcTrans& record, BlobList& out);
    // Keeps a plain record that left the row list for the next NewRecord of this search.
    void Recycle(std::unique_ptr<BlobCalcTrans> record);

    std::int64_t m_row = 0;
    std::int64_t m_runStart = 0;
    std::int64_t m_runEnd = 0;
    IntRect m_area{};
    // Plain records out of the row list: noise opens and closes a record for most runs.
    std::vector<std::unique_ptr<BlobCalcTrans>> m_spare;
};

// The blobs that a plain BlobCalculator's FindBlobs appends, with the same boxes in the same order, found by
// joining labelled runs row by row: with no hooks to call, no records are made.
void FindPlainBlobs(const tagBITMAP& image, IntRect area, BlobList* out);

} // namespace Solvaren

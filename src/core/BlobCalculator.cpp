#include "core/BlobCalculator.h"

#include "core/ObjectIds.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

namespace Solvaren {

namespace {

// Puts the record into the row list right after `after`, or at its head when after is null.
BlobCalcTrans* InsertAfter(std::unique_ptr<BlobCalcTrans>& head, BlobCalcTrans* after,
                           std::unique_ptr<BlobCalcTrans> record) {
    std::unique_ptr<BlobCalcTrans>& slot = after != nullptr ? after->listNext : head;
    BlobCalcTrans* placed = record.get();
    record->listNext = std::move(slot);
    if (record->listNext) {
        record->listNext->listPrevious = placed;
    }
    record->listPrevious = after;
    slot = std::move(record);
    return placed;
}

// Takes the record out of the row list; the caller owns it from then on.
std::unique_ptr<BlobCalcTrans> Unlink(std::unique_ptr<BlobCalcTrans>& head, BlobCalcTrans& record) {
    std::unique_ptr<BlobCalcTrans>& slot = record.listPrevious != nullptr ? record.listPrevious->listNext : head;
    std::unique_ptr<BlobCalcTrans> owned = std::move(slot);
    slot = std::move(record.listNext);
    if (slot) {
        slot->listPrevious = record.listPrevious;
    }
    record.listPrevious = nullptr;
    return owned;
}

} // namespace

Blob::Blob(std::int64_t blobTop, std::int64_t blobBottom, std::int64_t blobLeft, std::int64_t blobRight) noexcept
    : top(blobTop), bottom(blobBottom), left(blobLeft), right(blobRight), id(NextBlobId()) {}

void Blob::Simplify(std::int64_t) {}

int Blob::GetKind() const noexcept {
    return 0;
}

void BlobList::Append(std::unique_ptr<Blob> blob) {
    if (blob) {
        m_blobs.push_back(std::move(blob));
    }
}

void BlobList::AppendAll(BlobList& other) {
    if (&other == this) {
        return;
    }
    m_blobs.reserve(m_blobs.size() + other.m_blobs.size());
    for (auto& blob : other.m_blobs) {
        m_blobs.push_back(std::move(blob));
    }
    other.m_blobs.clear();
}

std::vector<std::unique_ptr<Blob>> BlobList::clear() noexcept {
    return std::exchange(m_blobs, {});
}

BlobCalcTrans::~BlobCalcTrans() {
    std::unique_ptr<BlobCalcTrans> next = std::move(listNext);
    while (next) {
        next = std::move(next->listNext);
    }
}

void BlobCalcTrans::Reset(std::int64_t row, std::int64_t start, std::int64_t end) noexcept {
    firstRow = row;
    closingRow = 0;
    minX = start;
    maxX = end;
    runStart = start;
    runEnd = end;
    previousRunEnd = 0;
    chainPrevious = nullptr;
    chainNext = nullptr;
    listPrevious = nullptr;
}

void BlobCalcTrans::FoldBounds(const BlobCalcTrans& other) noexcept {
    firstRow = std::min(firstRow, other.firstRow);
    minX = std::min(minX, other.minX);
    maxX = std::max(maxX, other.maxX);
}

void BlobCalcTrans::LeaveChain() noexcept {
    if (chainPrevious != nullptr) {
        chainPrevious->chainNext = chainNext;
    }
    if (chainNext != nullptr) {
        chainNext->chainPrevious = chainPrevious;
    }
    chainPrevious = nullptr;
    chainNext = nullptr;
}

void BlobCalcTrans::MergeNext() {
    if (chainPrevious != nullptr) {
        FoldBounds(*chainPrevious);
        chainPrevious->LeaveChain();
    }
}

void BlobCalculator::FindBlobsInImage(const tagBITMAP& image, BlobList* out) {
    FindBlobs(image, IntRect{0, 0, image.bmWidth, image.bmHeight}, out);
}

void BlobCalculator::FindBlobs(const tagBITMAP& image, IntRect area, BlobList* out) {
    area.bottom = std::min(area.bottom, image.bmHeight);
    area.right = std::min(area.right, image.bmWidth);
    area.top = std::max(area.top, 0);
    area.left = std::max(area.left, 0);
    m_area = area;
    // The run search reads whole rows of bmWidthBytes; a view whose rows cannot hold its width has no safe rows.
    const bool rowsHoldWidth = (static_cast<std::int64_t>(image.bmWidth) + 7) / 8 <= image.bmWidthBytes;
    if (out == nullptr || image.bmBits == nullptr || !rowsHoldWidth || area.top >= area.bottom ||
        area.left >= area.right) {
        return;
    }

    std::unique_ptr<BlobCalcTrans> head;
    const bool inkIsSet = (image.bmType & kBitmapPolarity) == 0;
    for (m_row = area.top; m_row < area.bottom; ++m_row) {
        BlobCalcTrans* next = head.get();
        BlobCalcTrans* cur = nullptr;
        // The ink runs of the row within the area, read from the row's words.
        ForEachRowRun(image, area.left, static_cast<int>(m_row), area.right - area.left, inkIsSet,
                      [&](int start, int length) {
                          m_runStart = start;
                          m_runEnd = std::int64_t{start} + length;
                          // Records whose run lies wholly to the left, not even touching at a corner, have ended.
                          while (next != nullptr && start > next->runEnd) {
                              BlobCalcTrans* after = next->listNext.get();
                              Close(head, *next, *out);
                              next = after;
                          }
                          if (next == nullptr) {
                              if (cur == nullptr) {
                                  cur = Create(head, nullptr);
                              } else if (cur->previousRunEnd >= start) {
                                  cur = Fork(head, *cur);
                              } else {
                                  cur = Create(head, cur);
                              }
                          } else if (cur != nullptr && cur->previousRunEnd >= start) {
                              cur = Fork(head, *cur);
                          } else if (m_runEnd >= next->runStart) {
                              Continue(*next);
                              cur = next;
                              next = next->listNext.get();
                          } else {
                              cur = Create(head, cur);
                          }
                          while (next != nullptr && cur->runEnd >= next->runStart) {
                              Join(head, *cur, *next);
                              next = cur->listNext.get();
                          }
                      });
        while (next != nullptr) {
            BlobCalcTrans* after = next->listNext.get();
            Close(head, *next, *out);
            next = after;
        }
    }
    while (head) {
        Close(head, *head, *out);
    }
    m_spare.clear();
}

BlobCalcTrans* BlobCalculator::Create(std::unique_ptr<BlobCalcTrans>& head, BlobCalcTrans* after) {
    std::unique_ptr<BlobCalcTrans> record = NewRecord(m_row, m_runStart, m_runEnd);
    OnCreated(*record);
    return InsertAfter(head, after, std::move(record));
}

void BlobCalculator::Continue(BlobCalcTrans& record) {
    const std::int64_t previousEnd = record.runEnd;
    record.minX = std::min(record.minX, m_runStart);
    record.maxX = std::max(record.maxX, m_runEnd);
    record.previousRunEnd = previousEnd;
    record.runStart = m_runStart;
    record.runEnd = m_runEnd;
    OnContinued(record, previousEnd);
}

BlobCalcTrans* BlobCalculator::Fork(std::unique_ptr<BlobCalcTrans>& head, BlobCalcTrans& parent) {
    std::unique_ptr<BlobCalcTrans> record = NewRecord(m_row, m_runStart, m_runEnd);
    OnCreated(*record);
    record->chainPrevious = &parent;
    record->chainNext = parent.chainNext;
    if (parent.chainNext != nullptr) {
        parent.chainNext->chainPrevious = record.get();
    }
    parent.chainNext = record.get();
    record->previousRunEnd = parent.previousRunEnd;
    BlobCalcTrans* created = InsertAfter(head, &parent, std::move(record));
    OnForked(parent, *created);
    return created;
}

void BlobCalculator::Join(std::unique_ptr<BlobCalcTrans>& head, BlobCalcTrans& kept, BlobCalcTrans& absorbed) {
    if (kept.chainNext != &absorbed) {
        // The kept record's successors go after the end of the absorbed record's chain, and the absorbed
        // record's predecessors before the start of the kept record's chain.
        if (kept.chainNext != nullptr) {
            BlobCalcTrans* last = &absorbed;
            while (last->chainNext != nullptr) {
                last = last->chainNext;
            }
            last->chainNext = kept.chainNext;
            kept.chainNext->chainPrevious = last;
            kept.chainNext = nullptr;
        }
        if (absorbed.chainPrevious != nullptr) {
            BlobCalcTrans* first = &kept;
            while (first->chainPrevious != nullptr) {
                first = first->chainPrevious;
            }
            first->chainPrevious = absorbed.chainPrevious;
            absorbed.chainPrevious->chainNext = first;
            absorbed.chainPrevious = nullptr;
        }
        kept.chainNext = &absorbed;
        absorbed.chainPrevious = &kept;
    }
    OnJoined(kept, absorbed);
    kept.previousRunEnd = absorbed.runEnd;
    kept.FoldBounds(absorbed);
    absorbed.LeaveChain();
    Recycle(Unlink(head, absorbed));
}

void BlobCalculator::Close(std::unique_ptr<BlobCalcTrans>& head, BlobCalcTrans& record, BlobList& out) {
    OnClosed(record, out);
    record.closingRow = m_row;
    std::unique_ptr<BlobCalcTrans> owned = Unlink(head, record);
    if (BlobCalcTrans* previous = record.chainPrevious) {
        previous->FoldBounds(record);
        record.LeaveChain();
    } else if (record.chainNext != nullptr) {
        record.chainNext->MergeNext();
    } else {
        out.Append(MakeBlob(record));
    }
    Recycle(std::move(owned));
}

void BlobCalculator::Recycle(std::unique_ptr<BlobCalcTrans> record) {
    // Derived records carry state of their own and are made by their calculators.
    if (record && typeid(*record) == typeid(BlobCalcTrans)) {
        m_spare.push_back(std::move(record));
    }
}

std::unique_ptr<BlobCalcTrans> BlobCalculator::NewRecord(std::int64_t row, std::int64_t start, std::int64_t end) {
    if (!m_spare.empty()) {
        std::unique_ptr<BlobCalcTrans> record = std::move(m_spare.back());
        m_spare.pop_back();
        record->Reset(row, start, end);
        return record;
    }
    return std::make_unique<BlobCalcTrans>(row, start, end);
}

std::unique_ptr<Blob> BlobCalculator::MakeBlob(BlobCalcTrans& record) {
    return std::make_unique<Blob>(record.firstRow, record.closingRow, record.minX, record.maxX);
}

void BlobCalculator::OnCreated(BlobCalcTrans&) {}
void BlobCalculator::OnClosed(BlobCalcTrans&, BlobList&) {}
void BlobCalculator::OnJoined(BlobCalcTrans&, BlobCalcTrans&) {}
void BlobCalculator::OnForked(BlobCalcTrans&, BlobCalcTrans&) {}
void BlobCalculator::OnContinued(BlobCalcTrans&, std::int64_t) {}

} // namespace Solvaren

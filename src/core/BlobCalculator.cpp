#include "core/BlobCalculator.h"

#include "core/ObjectIds.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>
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

namespace {

// The area clipped to the image; false when nothing of it can be searched.
bool ClipSearchArea(const tagBITMAP& image, IntRect& area, const BlobList* out) noexcept {
    area.bottom = std::min(area.bottom, image.bmHeight);
    area.right = std::min(area.right, image.bmWidth);
    area.top = std::max(area.top, 0);
    area.left = std::max(area.left, 0);
    // The run search reads whole rows of bmWidthBytes; a view whose rows cannot hold its width has no safe rows.
    const bool rowsHoldWidth = (static_cast<std::int64_t>(image.bmWidth) + 7) / 8 <= image.bmWidthBytes;
    return out != nullptr && image.bmBits != nullptr && rowsHoldWidth && area.top < area.bottom &&
           area.left < area.right;
}

// Whether pixels left .. right - 1 of rows y and y - 1 are the same.
bool SameAsRowAbove(const tagBITMAP& image, int y, int left, int right) noexcept {
    assert(y > 0 && y < image.bmHeight && left >= 0 && left < right && right <= image.bmWidth &&
           "row comparison outside the image");
    const std::uint8_t* const row = image.bmBits + static_cast<std::ptrdiff_t>(y) * image.bmWidthBytes;
    const std::uint8_t* const above = row - image.bmWidthBytes;
    const int first = left >> 3;
    const int last = (right - 1) >> 3;
    // Only the bytes of the pixels are read; the ones between the first and the last are compared whole.
    const std::int64_t rowBytes = last + 1;
    const auto differ = [&](int byte) { return LoadRowByte(row, byte, rowBytes) ^ LoadRowByte(above, byte, rowBytes); };
    const auto headMask = static_cast<std::uint8_t>(0xFF >> (left & 7));
    const auto tailMask = static_cast<std::uint8_t>(0xFF << (7 - ((right - 1) & 7)));
    if (first == last) {
        return (differ(first) & headMask & tailMask) == 0;
    }
    return (differ(first) & headMask) == 0 && (differ(last) & tailMask) == 0 &&
           std::memcmp(row + first + 1, above + first + 1, static_cast<std::size_t>(last - first - 1)) == 0;
}

} // namespace

void FindPlainBlobs(const tagBITMAP& image, IntRect area, BlobList* out) {
    if (!ClipSearchArea(image, area, out)) {
        return;
    }
    // A run of a row and its component.
    struct Run {
        int start;
        int end;
        std::uint32_t part;
    };
    // A component so far: its first row, its x range, the latest row that reached it and its rightmost run there.
    // Its right end takes in that row's runs only when the row is done (or the component is absorbed).
    // Components absorbed during a row are given back at the end of the next one, when no run names them any more
    // and no path to a root passes through them.
    struct Part {
        std::uint32_t parent;
        int top;
        int left;
        int right;
        int seen;
        std::uint32_t lastRun;
    };
    const int width = area.right - area.left;
    // At most one run in two pixels, and an end mark that no run reaches past.
    const std::size_t most = static_cast<std::size_t>(width) / 2 + 2;
    std::vector<Run> previous(most);
    std::vector<Run> current(most);
    previous[0] = Run{INT_MAX, INT_MAX, 0};
    std::uint32_t previousCount = 0;
    std::vector<Part> parts;
    std::vector<std::uint32_t> spare;
    std::vector<std::uint32_t> absorbed;
    std::vector<std::uint32_t> absorbedBefore;
    // The roots that runs of the previous row belong to, in no order.
    std::vector<std::uint32_t> live;
    std::vector<std::uint32_t> stillLive;
    std::vector<std::uint32_t> ended;
    const auto root = [&parts](std::uint32_t part) {
        while (parts[part].parent != part) {
            parts[part].parent = parts[parts[part].parent].parent;
            part = parts[part].parent;
        }
        return part;
    };
    // The components no run of the row reached end before it; they go out in the order of their rightmost runs, as
    // the calculator's records of the previous row close.
    const auto close = [&](int row) {
        std::sort(ended.begin(), ended.end(),
                  [&parts](std::uint32_t a, std::uint32_t b) { return parts[a].lastRun < parts[b].lastRun; });
        for (const std::uint32_t part : ended) {
            const Part& done = parts[part];
            out->Append(std::make_unique<Blob>(done.top, row, done.left, done.right));
            spare.push_back(part);
        }
        ended.clear();
    };
    const bool inkIsSet = (image.bmType & kBitmapPolarity) == 0;
    for (int row = area.top; row < area.bottom; ++row) {
        // A row like the one above continues each component run for run, and nothing ends or joins.
        if (row > area.top && SameAsRowAbove(image, row, area.left, area.right)) {
            continue;
        }
        Run* const runs = current.data();
        std::uint32_t count = 0;
        const Run* above = previous.data();
        ForEachRowRun(image, area.left, row, width, inkIsSet, [runs, &count](int start, int length) {
            runs[count].start = start;
            runs[count++].end = start + length;
        });
        runs[count] = Run{INT_MAX, INT_MAX, 0};
        // Each run joins the components of the runs above that it touches, sharing a column or meeting at a corner.
        // A component's left end is its first run of the row, its right end is taken from its last run when the row
        // is done.
        for (std::uint32_t i = 0; i < count; ++i) {
            Run& run = runs[i];
            while (above->end < run.start) {
                ++above;
            }
            if (above->start <= run.end) {
                const std::uint32_t joined = root(above->part);
                Part& into = parts[joined];
                for (const Run* k = above + 1; k->start <= run.end; ++k) {
                    const std::uint32_t part = root(k->part);
                    if (part != joined) {
                        Part& from = parts[part];
                        if (from.seen == row) {
                            from.right = std::max(from.right, runs[from.lastRun].end);
                        }
                        from.parent = joined;
                        into.top = std::min(into.top, from.top);
                        into.left = std::min(into.left, from.left);
                        into.right = std::max(into.right, from.right);
                        absorbed.push_back(part);
                    }
                }
                if (into.seen != row) {
                    into.seen = row;
                    into.left = std::min(into.left, run.start);
                }
                into.lastRun = i;
                run.part = joined;
            } else {
                const Part fresh{0, row, run.start, run.end, row, i};
                if (spare.empty()) {
                    run.part = static_cast<std::uint32_t>(parts.size());
                    parts.push_back(fresh);
                } else {
                    run.part = spare.back();
                    spare.pop_back();
                    parts[run.part] = fresh;
                }
                parts[run.part].parent = run.part;
                stillLive.push_back(run.part);
            }
        }
        for (const std::uint32_t part : live) {
            Part& kept = parts[part];
            if (kept.parent != part) {
                continue;
            }
            if (kept.seen == row) {
                kept.right = std::max(kept.right, runs[kept.lastRun].end);
                stillLive.push_back(part);
            } else {
                ended.push_back(part);
            }
        }
        close(row);
        spare.insert(spare.end(), absorbedBefore.begin(), absorbedBefore.end());
        absorbedBefore.clear();
        std::swap(absorbed, absorbedBefore);
        std::swap(live, stillLive);
        stillLive.clear();
        std::swap(previous, current);
        previousCount = count;
    }
    // Every component still open ends at the area's bottom, in the order of its rightmost run in the last row.
    for (std::uint32_t i = 0; i < previousCount; ++i) {
        const std::uint32_t part = root(previous[i].part);
        if (parts[part].lastRun == i) {
            const Part& done = parts[part];
            out->Append(std::make_unique<Blob>(done.top, area.bottom, done.left, done.right));
        }
    }
}

void BlobCalculator::FindBlobs(const tagBITMAP& image, IntRect area, BlobList* out) {
    const bool searchable = ClipSearchArea(image, area, out);
    m_area = area;
    if (!searchable) {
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

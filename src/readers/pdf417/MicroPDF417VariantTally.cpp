/*
 * Counts how well each variant fits the sampled rows and picks the best-supported group of
 * variants. AddRows accumulates over calls; ChooseVariant only reads the tally. The choice first
 * looks for a clear lead in distinct row numbers, which repeated samples of one row cannot
 * inflate, and falls back on the plain number of rows under stricter conditions. Variants that tie
 * within the chosen group are returned together for the caller to settle.
 */
#include "readers/pdf417/MicroPDF417VariantTally.h"

#include <algorithm>

namespace Solvaren {
namespace {

using Group = MicroPDF417VariantTally::Group;
using Entry = MicroPDF417VariantTally::Entry;

// Points into the tally's map, so it is valid only while the tally exists and its entries are not
// removed.
struct Representative {
    Group group;
    const Entry* entry;
};

int32_t StartingRapRowNumber(const MicroPDF417RowSample& row, const MicroPDF417Variant& variant) {
    // The RAP met first in reading direction: the left one for a forward row, the right one for a
    // reversed row.
    const int index = row.forward ? row.leftRap : row.rightRap;
    if (index < 0) {
        return -1;
    }
    const MicroPDF417Cell& cell = row.CellAt(index);
    if (!IsMicroPDF417CellDecoded(cell)) {
        return -1;
    }
    switch (cell.kind) {
    case kMicroPDF417LeftRap:
        return MicroPDF417RapRowNumber(cell.value, variant.leftFirst, variant.leftLast);
    case kMicroPDF417RightRap:
        return MicroPDF417RapRowNumber(cell.value, variant.rightFirst, variant.rightLast);
    case kMicroPDF417CentreRap:
        return MicroPDF417RapRowNumber(cell.value, variant.centreFirst, variant.centreLast);
    default:
        return -1;
    }
}

// Entries with more than two votes first, then the larger measure, then more data columns; ties keep group order.
template <class Measure> void SortRepresentatives(std::vector<Representative>& list, Measure measure) {
    std::stable_sort(list.begin(), list.end(), [&measure](const Representative& a, const Representative& b) {
        const bool aVoted = a.entry->votes > 2;
        const bool bVoted = b.entry->votes > 2;
        if (aVoted != bVoted) {
            return aVoted;
        }
        if (measure(*a.entry) != measure(*b.entry)) {
            return measure(*a.entry) > measure(*b.entry);
        }
        return a.group.first > b.group.first;
    });
}

// Expects a sorted list and removes at most the runner-up, so that it does not shrink the winner's
// margin. With a weakly voted leader it goes only if both counts are equal, leaving the order to
// decide; otherwise it goes if it has two votes or fewer. A third entry then moves up and counts
// as the runner-up.
void Prune(std::vector<Representative>& list) {
    if (list.size() < 2) {
        return;
    }
    const Entry& first = *list[0].entry;
    const Entry& second = *list[1].entry;
    const bool remove = first.votes <= 2
                            ? first.rows == second.rows && first.rowNumbers.size() == second.rowNumbers.size()
                            : second.votes <= 2;
    if (remove) {
        list.erase(list.begin() + 1);
    }
}

int32_t RowNumberCount(const Entry& entry) {
    return static_cast<int32_t>(entry.rowNumbers.size());
}

int32_t RowCount(const Entry& entry) {
    return entry.rows;
}

} // namespace

int32_t MicroPDF417RapOffset(const MicroPDF417Variant& variant) noexcept {
    const int32_t next = variant.centreFirst != -1 ? variant.centreFirst : variant.rightFirst;
    const int32_t offset = next - variant.leftFirst;
    // A next column that starts at a lower address has wrapped: 19 - 47 = -28 becomes 24.
    return offset < 0 ? offset + 52 : offset;
}

void MicroPDF417VariantTally::AddRows(const std::vector<MicroPDF417RowSample>& rows) {
    for (const MicroPDF417RowSample& row : rows) {
        for (const MicroPDF417VariantKey& key : row.variants) {
            // Throws std::out_of_range for a key that is not in the variant map.
            const MicroPDF417Variant& variant = MicroPDF417VariantMap.at(key);
            Entry& entry = m_groups[{variant.dataColumns, MicroPDF417RapOffset(variant)}][key];
            // A row without a usable starting RAP enters as -1, which counts as one distinct
            // number however many such rows there are.
            entry.rowNumbers.insert(StartingRapRowNumber(row, variant));
            ++entry.rows;
            // A row of more than two data columns whose column count is ambiguous still counts as
            // a row, but casts no vote.
            if (row.dataColumns <= 2 || !row.IsColumnCountAmbiguous()) {
                ++entry.votes;
            }
        }
    }
}

bool MicroPDF417VariantTally::ChooseVariant(Group* group, std::vector<MicroPDF417VariantKey>* keys, bool* weak) const {
    if (m_groups.empty()) {
        return false;
    }
    // From here on the outputs are reset, so they are cleared even when the result is false.
    keys->clear();
    *group = {0, 0};
    *weak = false;
    std::vector<Representative> byRowNumbers;
    std::vector<Representative> byRows;
    for (const auto& [groupKey, entries] : m_groups) {
        const Entry* mostNumbers = nullptr;
        const Entry* mostRows = nullptr;
        for (const auto& [key, entry] : entries) {
            // Strictly greater, so the lowest key represents a tie. chooseFrom later collects all
            // entries that share the winning count.
            if (RowNumberCount(entry) > (mostNumbers ? RowNumberCount(*mostNumbers) : 0)) {
                mostNumbers = &entry;
            }
            if (entry.rows > (mostRows ? mostRows->rows : 0)) {
                mostRows = &entry;
            }
        }
        if (mostNumbers != nullptr) {
            byRowNumbers.push_back({groupKey, mostNumbers});
        }
        if (mostRows != nullptr) {
            byRows.push_back({groupKey, mostRows});
        }
    }
    SortRepresentatives(byRowNumbers, RowNumberCount);
    SortRepresentatives(byRows, RowCount);
    Prune(byRowNumbers);
    Prune(byRows);
    const auto chooseFrom = [&](const Group& chosen, auto matches) {
        for (const auto& [key, entry] : m_groups.at(chosen)) {
            if (matches(entry)) {
                keys->push_back(key);
            }
        }
        *group = chosen;
    };
    if (!byRowNumbers.empty()) {
        const Representative& first = byRowNumbers[0];
        const int32_t best = RowNumberCount(*first.entry);
        // A lone group is measured against zero and still needs three distinct row numbers. A lead
        // of 5 over 3 is a margin of 2 and passes on to the row count.
        const int32_t margin = byRowNumbers.size() == 1 ? best : best - RowNumberCount(*byRowNumbers[1].entry);
        if (margin >= 3) {
            chooseFrom(first.group, [best](const Entry& entry) { return RowNumberCount(entry) == best; });
            *weak = first.entry->votes <= 2;
            return true;
        }
    }
    if (byRows.empty()) {
        return false;
    }
    const Representative& first = byRows[0];
    // Requires three votes, so a choice made below is not weak and the flag stays false.
    if (RowNumberCount(*first.entry) < 3 || first.entry->votes < 3) {
        return false;
    }
    int64_t others = 0;
    for (const auto& [groupKey, entries] : m_groups) {
        if (groupKey == first.group) {
            continue;
        }
        for (const auto& [key, entry] : entries) {
            // A row counts once for each variant it fits in the other groups, which makes the
            // majority harder to reach. Six rows against 4 + 2 elsewhere remain undecided.
            others += entry.rows;
        }
    }
    const int32_t rows = first.entry->rows;
    if (rows <= others) {
        return false;
    }
    chooseFrom(first.group, [rows](const Entry& entry) { return entry.rows == rows; });
    return true;
}

} // namespace Solvaren

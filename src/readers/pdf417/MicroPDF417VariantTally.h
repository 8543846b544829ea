#pragma once

#include "readers/pdf417/MicroPDF417RowSample.h"
#include "readers/pdf417/MicroPDF417Tables.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Solvaren {

// Support for the variants of one candidate symbol, counted over its row samples and grouped by (data columns, RAP
// offset). A local object of one symbol step.
class MicroPDF417VariantTally {
public:
    using Group = std::pair<int32_t, int32_t>;

    struct Entry {
        // Rows that fit and are not ambiguous about their column count.
        int32_t votes = 0;
        int32_t rows = 0;
        // Distinct row numbers of the rows' starting RAPs; -1 for a RAP outside the variant's range.
        std::set<int32_t> rowNumbers;
    };

    void AddRows(const std::vector<MicroPDF417RowSample>& rows);
    // The group with the best support and its best-supported variant keys; weak when the choice rests on two votes
    // or fewer. False when undecided (outputs untouched only when nothing was tallied).
    bool ChooseVariant(Group* group, std::vector<MicroPDF417VariantKey>* keys, bool* weak) const;

    const std::map<Group, std::map<MicroPDF417VariantKey, Entry>>& Groups() const noexcept { return m_groups; }

private:
    std::map<Group, std::map<MicroPDF417VariantKey, Entry>> m_groups;
};

// The distance, modulo 52, from the first address of the left RAP column to that of the next column.
int32_t MicroPDF417RapOffset(const MicroPDF417Variant& variant) noexcept;

} // namespace Solvaren

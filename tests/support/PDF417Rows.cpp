/*
 * Translates PDF417 rows between width strings, table entries and pixels. Reading cuts zint's dump
 * into groups of eight elements and looks each up in the fixture table; writing uses the same
 * table the other way, joins the widths into rows and draws them. The indicator builder computes
 * entries from a symbol's dimensions and sends them through the writing side, so its rows can be
 * drawn directly. Both directions share one table, loaded on first use.
 */
#include "support/PDF417Rows.h"

#include "support/BitmapGrid.h"
#include "support/FixtureTable.h"
#include "support/ZintDump.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace Solvaren::Test {
namespace {

// The start pattern has the shape of a character, 8 elements over 17 modules. The stop pattern has
// 9 elements over 18 modules, so it has to be handled apart from the groups of eight.
constexpr const char* kStartWidths = "81111113";
constexpr const char* kStopWidths = "711311121";

// The character table both ways: width string to entry and entry to width string.
struct CharacterTable {
    std::map<std::string, int32_t> entryOfWidths;
    std::map<int32_t, std::string> widthsOfEntry;
};

const CharacterTable& Characters() {
    static const CharacterTable table = [] {
        CharacterTable t;
        for (const auto& row : ReadFixtureTable("pdf417-codewords.tsv")) {
            // The value takes the low 10 bits, enough for codewords up to 928. The highest entry,
            // cluster 2 with 928, is 2 * 1024 + 928 = 2976, well below the start and stop entries
            // at 4070 and 4071.
            const int32_t entry = (std::stoi(row.at(1)) << 10) | std::stoi(row.at(2));
            t.entryOfWidths[row.at(3)] = entry;
            t.widthsOfEntry[entry] = row.at(3);
        }
        t.entryOfWidths[kStartWidths] = kPDF417DumpStart;
        t.widthsOfEntry[kPDF417DumpStart] = kStartWidths;
        // The stop pattern is entered in this direction only: ReadPDF417Dump cuts it off before it
        // looks up any group.
        t.widthsOfEntry[kPDF417DumpStop] = kStopWidths;
        return t;
    }();
    return table;
}

int32_t EntryOfGroup(const std::string& widths) {
    const auto& table = Characters().entryOfWidths;
    const auto found = table.find(widths);
    if (found == table.end()) {
        throw std::invalid_argument("no PDF417 character has the widths " + widths);
    }
    return found->second;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

std::vector<int32_t> PDF417DumpRow::Entries() const {
    std::vector<int32_t> entries{start, leftIndicator};
    entries.insert(entries.end(), data.begin(), data.end());
    if (!compact) {
        entries.push_back(rightIndicator);
        entries.push_back(stop);
    }
    return entries;
}

std::vector<std::string> PDF417TenRowArgs(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"-b", "55"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(),
                {"--quietzones", "--scale=1.5", "--cols=5", "--rows=10", "--secure=2", "-d", "PDF417 ten rows"});
    return args;
}

std::vector<PDF417DumpRow> ReadPDF417Dump(const std::vector<std::string>& zintArgs) {
    std::vector<PDF417DumpRow> rows;
    for (const std::string& dumped : ZintDumpRows(zintArgs)) {
        std::string widths = DumpRowToWidths(dumped);
        PDF417DumpRow row;
        // This test must come first. A full row also has a multiple of 8 plus 1 elements and ends
        // in a one-module bar, so the compact test below would accept it too.
        if (EndsWith(widths, kStopWidths)) {
            widths.resize(widths.size() - 9);
            row.stop = kPDF417DumpStop;
        } else if (widths.size() % 8 == 1 && widths.back() == '1') {
            widths.pop_back();
            row.compact = true;
        } else {
            throw std::invalid_argument("a PDF417 row ends in a stop pattern or a bar: " + widths);
        }
        // The least is start, left indicator and one data group, plus a right indicator in a full
        // row. The indexing below relies on this minimum.
        if (widths.size() % 8 != 0 || widths.size() < 8 * (row.compact ? 3 : 4)) {
            throw std::invalid_argument("a PDF417 row is made of 8-element groups: " + widths);
        }
        std::vector<int32_t> groups;
        for (std::size_t i = 0; i < widths.size(); i += 8) {
            groups.push_back(EntryOfGroup(widths.substr(i, 8)));
        }
        row.start = groups.front();
        row.leftIndicator = groups[1];
        // One past the last data group. A full row of 5 data columns has 8 groups here, so data is
        // groups 2 to 6 and the right indicator is group 7.
        const std::size_t dataEnd = row.compact ? groups.size() : groups.size() - 1;
        row.data.assign(groups.begin() + 2, groups.begin() + static_cast<std::ptrdiff_t>(dataEnd));
        if (!row.compact) {
            row.rightIndicator = groups.back();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string PDF417EntryWidths(int32_t entry) {
    const auto& table = Characters().widthsOfEntry;
    const auto found = table.find(entry);
    if (found == table.end()) {
        throw std::invalid_argument("no PDF417 character has the entry " + std::to_string(entry));
    }
    return found->second;
}

// The entries are the indicators and data only. The result of PDF417DumpRow::Entries already holds
// the start pattern, and in a full row the stop, which would then appear twice.
std::string PDF417RowWidths(const std::vector<int32_t>& entries, bool compact) {
    std::string widths = kStartWidths;
    for (int32_t entry : entries) {
        widths += PDF417EntryWidths(entry);
    }
    widths += compact ? std::string("1") : std::string(kStopWidths);
    return widths;
}

OwnedBitmap RenderPDF417Rows(const std::vector<std::string>& rowWidths, int moduleWidth, int rowHeight, int quietZone) {
    // The widest row sets the bitmap's width; shorter rows leave background on their right. A full
    // row of 5 data columns has 8 * 17 + 18 = 154 modules, which at 3 px with a 6 px margin makes
    // 474 px.
    int modules = 0;
    for (const std::string& row : rowWidths) {
        int rowModules = 0;
        for (char digit : row) {
            rowModules += digit - '0';
        }
        modules = std::max(modules, rowModules);
    }
    const int height = static_cast<int>(rowWidths.size()) * rowHeight;
    OwnedBitmap bitmap = BitmapFilled(modules * moduleWidth + 2 * quietZone, height + 2 * quietZone, false);
    for (std::size_t r = 0; r < rowWidths.size(); ++r) {
        int x = quietZone;
        for (std::size_t i = 0; i < rowWidths[r].size(); ++i) {
            const int width = (rowWidths[r][i] - '0') * moduleWidth;
            // Even positions are bars and get drawn; odd ones are spaces, which only move x along.
            if (i % 2 == 0) {
                for (int y = 0; y < rowHeight; ++y) {
                    for (int dx = 0; dx < width; ++dx) {
                        SetInk(bitmap, x + dx, quietZone + static_cast<int>(r) * rowHeight + y, true);
                    }
                }
            }
            x += width;
        }
    }
    return bitmap;
}

std::vector<std::string> PDF417IndicatorRowWidths(const PDF417IndicatorSymbol& symbol) {
    std::vector<std::string> rows;
    // Numbers may repeat, skip or run out of order, since each one simply yields a row. They must
    // not be negative, because the remainder is used as an index.
    for (int row : symbol.rowNumbers) {
        const int cluster = row % 3;
        // Three successive rows share a base, and the cluster tells them apart. With the default
        // 10 rows, 5 columns and level 2, row 7 has cluster 1 and base 60; its left indicator is
        // 60 + 6 = 66 (level) and its right one 60 + 3 = 63 (rows).
        const int base = 30 * (row / 3);
        const int rowsInfo = (symbol.rows - 1) / 3;
        const int levelInfo = symbol.level * 3 + (symbol.rows - 1) % 3;
        const int columnsInfo = symbol.columns - 1;
        const int rightColumnsInfo = (symbol.rightColumns >= 0 ? symbol.rightColumns : symbol.columns) - 1;
        // Left: clusters 0, 1, 2 carry rows, level, columns; right: columns, rows, level.
        const int leftInfo[3] = {rowsInfo, levelInfo, columnsInfo};
        // The right column count appears in cluster 0 alone, so a differing rightColumns shows
        // only if rowNumbers holds a multiple of 3.
        const int rightInfo[3] = {rightColumnsInfo, rowsInfo, levelInfo};
        std::vector<int32_t> entries{(cluster << 10) | (base + leftInfo[cluster])};
        // Codeword 0 in the row's own cluster is just the shifted cluster number.
        entries.insert(entries.end(), static_cast<std::size_t>(symbol.columns), cluster << 10);
        entries.push_back((cluster << 10) | (base + rightInfo[cluster]));
        rows.push_back(PDF417RowWidths(entries));
    }
    return rows;
}

} // namespace Solvaren::Test

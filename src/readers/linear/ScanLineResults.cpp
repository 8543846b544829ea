/*
 * Collects the widths measured along parallel scan lines of one barcode and condenses them into
 * voted bar lists. Setup makes the entries, AppendScanLineResult fills the next one until they run
 * out, and GroupScanLineResults then sorts and groups pointers to them. For a group it takes
 * median width levels, lets the lines vote an element's width among these, and has
 * ClassifyGroupWidths derive class digits from the averages separately. Bars sit at even positions
 * and spaces at odd ones throughout. The groups point into the entries, so Setup and Release must
 * not run while a group is in use.
 */
#include "readers/linear/ScanLineResults.h"

#include "readers/linear/BarList.h"
#include "readers/linear/ScanPath.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

// Saturates instead of wrapping: an element count of 40000 is kept as 32767, where a plain cast
// would make it negative and upset the sorting by count.
int16_t ToInt16(int64_t v) noexcept {
    return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// The widths a line holds for its first count elements (fewer when its buffer is shorter).
std::size_t LineWidthCount(const ScanLineResult& line, std::size_t count) noexcept {
    return std::min(count, line.LineWidths.size());
}

// The median of the non-zero values (the upper one of an even count); 0 when there is none.
int Median(std::vector<int>& values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The code tells where the measured mean lies relative to the level, with 0.2 pixels of slack:
// level 4 against a mean of 4.33 gives 3, against 4.1 it gives 6.
char DeviationCode(double level, double measured) noexcept {
    if (level < measured - 0.2) {
        return 3;
    }
    if (level > measured + 0.2) {
        return 1;
    }
    return 6;
}

// Voted width of element e: each line's width votes 100 for a level it hits exactly, else 1 for the nearest of
// the levels it may choose from (the first of equals).
int VoteWidth(const ScanLineGroup& group, std::size_t e, const std::array<int, 4>& levels) {
    // A group of one or two lines chooses among only the first one or two levels; all four are
    // open from four lines on.
    const std::size_t usable = std::min<std::size_t>(group.size(), levels.size());
    std::array<int64_t, 4> votes{};
    for (const ScanLineResult* line : group) {
        if (e >= line->LineWidths.size()) {
            continue;
        }
        const int x = line->LineWidths[e];
        std::size_t nearest = 0;
        bool exact = false;
        for (std::size_t i = 0; i < usable; ++i) {
            // An exact hit outweighs 99 nearest votes. With levels 3, 6, 9 and widths 5, 5, 3 on
            // three lines, level 6 gets 2 votes and level 3 gets 100, so 3 wins.
            if (levels[i] == x) {
                votes[i] += 100;
                exact = true;
                break;
            }
            if (std::abs(levels[i] - x) < std::abs(levels[nearest] - x)) {
                nearest = i;
            }
        }
        if (!exact) {
            votes[nearest] += 1;
        }
    }
    // max_element returns the first maximum, so equal votes go to the level with the lower index.
    const auto best = std::max_element(votes.begin(), votes.begin() + static_cast<std::ptrdiff_t>(usable));
    return levels[static_cast<std::size_t>(best - votes.begin())];
}

// The most frequent average width of one colour among the narrow ones, at least 2.
int ModuleOf(const std::vector<int>& averages, std::size_t first, int minWidth, int maxWidth) {
    // Also catches a group without spaces: its minWidth is still INT32_MAX, and doubling that
    // further down would overflow.
    if (maxWidth < 1) {
        return 2;
    }
    std::vector<int> histogram(static_cast<std::size_t>(maxWidth) + 1, 0);
    for (std::size_t i = first; i < averages.size(); i += 2) {
        if (averages[i] >= 0 && averages[i] <= maxWidth) {
            ++histogram[static_cast<std::size_t>(averages[i])];
        }
    }
    // Limits the search to the lower part of the range: widths from 2 to 8 give (8 + 4) / 3 + 1 =
    // 5, so a frequent wide element of 6 or more cannot become the module.
    const int upper = std::min(maxWidth, (maxWidth + 2 * minWidth) / 3 + 1);
    int module = 1;
    for (int w = 1; w <= upper; ++w) {
        // The strict comparison keeps the smaller width when two are equally frequent.
        if (histogram[static_cast<std::size_t>(w)] > histogram[static_cast<std::size_t>(module)]) {
            module = w;
        }
    }
    // The result is a divisor in ClassifyGroupWidths, so it must not be 0.
    return std::max(module, 2);
}

} // namespace

void ScanLineResults::Setup(uint16_t lines) {
    Release();
    Entries.resize(std::size_t{lines} + 1);
    Count = 0;
    WorkValue = 0;
}

void ScanLineResults::Release() {
    // Swapping with an empty vector frees the storage as well, which clear() would not do.
    std::vector<ScanLineResult>().swap(Entries);
    Count = 0;
}

void AppendScanLineResult(const ScanPath& path, const BarList& bars, ScanLineResults& results, int side,
                          std::size_t capacity) {
    if (results.Count >= results.Entries.size()) {
        return;
    }
    ScanLineResult& entry = results.Entries[results.Count];
    ++results.Count;
    entry.LineSide = ToInt16(side);
    entry.LineElementCount = ToInt16(bars.ElementCount);
    entry.LineMaxBar = ToInt16(bars.MaxBar);
    entry.LineMaxSpace = ToInt16(bars.MaxSpace);
    // Exactly capacity widths are stored: a shorter list is padded with zeros, a longer one is
    // cut. LineElementCount is not cut with it, so readers must check an index against
    // LineWidths.size().
    entry.LineWidths.assign(capacity, 0);
    std::copy_n(bars.Widths.begin(), std::min(capacity, bars.Widths.size()), entry.LineWidths.begin());
    entry.LineWidthVectors.clear();
    entry.LineBarLevels.fill(0);
    entry.LineSpaceLevels.fill(0);
    entry.LineBarLevels[0] = ToInt16(path.BarWidthLimit);
    entry.LineSpaceLevels[0] = ToInt16(path.SpaceWidthLimit);
    for (std::size_t i = 0; i < 3; ++i) {
        // n classes have n - 1 thresholds. With three classes, slots 1 and 2 are filled and slot 3
        // stays 0, which the medians later skip as absent.
        if (path.SpaceClassCount > i + 1) {
            entry.LineSpaceLevels[i + 1] = ToInt16(path.SpaceThresholds[i]);
        }
        if (path.BarClassCount > i + 1) {
            entry.LineBarLevels[i + 1] = ToInt16(path.BarThresholds[i]);
        }
    }
}

void CollectGroupWidths(std::vector<std::vector<uint16_t>>& out, const ScanPath&, const ScanLineGroup& group) {
    out.clear();
    if (group.empty()) {
        return;
    }
    const std::size_t n = static_cast<std::size_t>(std::max<int16_t>(group.front()->LineElementCount, 0));
    for (const ScanLineResult* line : group) {
        // Starting from n zeros keeps the rows equally long even where a line stored fewer widths
        // than its element count.
        std::vector<uint16_t> widths(n, 0);
        std::copy_n(line->LineWidths.begin(), LineWidthCount(*line, n), widths.begin());
        out.push_back(std::move(widths));
    }
}

void CollectBarListWidths(std::vector<std::vector<uint16_t>>& out, const ScanPath&, const BarList& bars) {
    out.clear();
    const std::size_t count = bars.CountedElements();
    out.emplace_back(bars.Widths.begin(), bars.Widths.begin() + static_cast<std::ptrdiff_t>(count));
}

void ClassifyGroupWidths(const ScanLineGroup& group, GroupWidthText& text) {
    const std::size_t n =
        group.empty() ? 0 : static_cast<std::size_t>(std::max<int16_t>(group.front()->LineElementCount, 0));
    text.GroupElementCount = static_cast<uint16_t>(n);
    text.ClassDigits.assign(n, '\0');
    text.DeviationCodes.assign(n, '\0');
    if (n == 0) {
        return;
    }
    std::vector<int> averages(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        int64_t sum = 0;
        for (const ScanLineResult* line : group) {
            sum += i < line->LineWidths.size() ? line->LineWidths[i] : 0;
        }
        // Adding 0.75 before truncating rounds up from a fraction of a quarter: 13 over 3 lines is
        // 4.33 and becomes 5, while 4.2 becomes 4.
        averages[i] = static_cast<int>(static_cast<double>(sum) / static_cast<double>(group.size()) + 0.75);
    }
    int minBar = INT32_MAX, maxBar = 0, minSpace = INT32_MAX, maxSpace = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int& low = i % 2 == 0 ? minBar : minSpace;
        int& high = i % 2 == 0 ? maxBar : maxSpace;
        low = std::min(low, averages[i]);
        high = std::max(high, averages[i]);
    }
    const int barModule = ModuleOf(averages, 0, minBar, maxBar);
    const int spaceModule = ModuleOf(averages, 1, minSpace, maxSpace);
    for (std::size_t i = 0; i < n; ++i) {
        const int m = i % 2 == 0 ? barModule : spaceModule;
        const int a = averages[i];
        const int k = a / m;
        char digit;
        int target;
        // Averages of four modules or more share the top class, so the digits stay within 1 to 4.
        if (k > 3) {
            digit = '4';
            target = 4 * m;
        } else if (k >= 1) {
            // Picks the nearer multiple of the module, the upper one on a tie. With m = 3, a = 7
            // gives k = 2 and distances 1 and 2, so digit 2 and target 6; with m = 2, a = 3 is a
            // tie and gives digit 2, target 4.
            if (a - k * m < (k + 1) * m - a) {
                digit = static_cast<char>('0' + k);
                target = k * m;
            } else {
                digit = static_cast<char>('1' + k);
                target = (k + 1) * m;
            }
        } else {
            // Narrower than one module: there is no class 0, so it counts as the narrowest.
            digit = '1';
            target = m;
        }
        text.ClassDigits[i] = digit;
        text.DeviationCodes[i] = a < target ? 1 : a > target ? 3 : 6;
    }
}

int GroupScanLineResults(ScanPath& path, const ScanLineResults& results, std::vector<BarList>& lists,
                         std::vector<GroupWidthText>& texts) {
    const std::size_t count = std::min<std::size_t>(results.Count, results.Entries.size());
    std::vector<const ScanLineResult*> ordered;
    ordered.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ordered.push_back(&results.Entries[i]);
    }
    // This order is what the grouping below relies on: lines of equal count and side become
    // neighbours, and counts only fall. Being stable, the sort keeps recorded order within a
    // group.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ScanLineResult* a, const ScanLineResult* b) {
        if (a->LineElementCount != b->LineElementCount) {
            return a->LineElementCount > b->LineElementCount;
        }
        return a->LineSide < b->LineSide;
    });

    // The key count: the most frequent element count, the larger one on equal frequency.
    std::map<int, int> frequency;
    for (const ScanLineResult* line : ordered) {
        ++frequency[line->LineElementCount];
    }
    int key = 0;
    int keyFrequency = 0;
    for (const auto& [elements, times] : frequency) {
        // The map runs through the counts in ascending order, so >= lets the larger count win a
        // tie.
        if (times >= keyFrequency) {
            key = elements;
            keyFrequency = times;
        }
    }

    std::vector<ScanLineGroup> groups;
    for (const ScanLineResult* line : ordered) {
        // Counts up to 5 away from the key are kept: for key 30 those from 25 to 35. Longer lines
        // come first and are skipped; the first line that is too short ends the loop, since the
        // rest are no longer.
        if (line->LineElementCount > key + 5) {
            continue;
        }
        if (line->LineElementCount < key - 5) {
            break;
        }
        if (groups.empty() || groups.back().front()->LineElementCount != line->LineElementCount ||
            groups.back().front()->LineSide != line->LineSide) {
            groups.emplace_back();
        }
        groups.back().push_back(line);
    }

    // Old results go first, so with no recorded lines both vectors end up empty. Afterwards
    // lists[g] and texts[g] describe the same group.
    ClearGroupResults(lists, texts);
    lists.resize(groups.size());
    texts.resize(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const ScanLineGroup& group = groups[g];
        const std::size_t n = static_cast<std::size_t>(std::max<int16_t>(group.front()->LineElementCount, 0));
        BarList& list = lists[g];
        list.Init();
        list.ElementCount = static_cast<uint16_t>(n);
        list.Capacity = static_cast<int64_t>(n);
        list.Reversed = group.front()->LineSide;
        list.Widths.assign(n, 0);
        CollectGroupWidths(list.EdgeVectors, path, group);
        list.HintText.assign(n, '\0');

        std::array<int, 4> barLevels{};
        std::array<int, 4> spaceLevels{};
        for (std::size_t i = 0; i < 4; ++i) {
            std::vector<int> bars;
            std::vector<int> spaces;
            for (const ScanLineResult* line : group) {
                // A line without this level has no say in the median, as its 0 would pull the
                // result down. If no line has it, the level becomes 0.
                if (line->LineBarLevels[i] != 0) {
                    bars.push_back(line->LineBarLevels[i]);
                }
                if (line->LineSpaceLevels[i] != 0) {
                    spaces.push_back(line->LineSpaceLevels[i]);
                }
            }
            barLevels[i] = Median(bars);
            spaceLevels[i] = Median(spaces);
        }
        for (std::size_t e = 0; e < n; ++e) {
            const int level = VoteWidth(group, e, e % 2 == 0 ? barLevels : spaceLevels);
            list.Widths[e] = static_cast<uint16_t>(std::clamp(level, 0, 0xFFFF));
            double sum = 0;
            for (const ScanLineResult* line : group) {
                sum += e < line->LineWidths.size() ? line->LineWidths[e] : 0;
            }
            // The hint compares the voted width with the unrounded mean, unlike the codes in
            // texts, which use the rounded average. A width missing from a line counts as 0 in the
            // mean.
            list.HintText[e] = DeviationCode(level, sum / static_cast<double>(group.size()));
        }
        ClassifyGroupWidths(group, texts[g]);
    }
    return 0;
}

void ClearGroupResults(std::vector<BarList>& lists, std::vector<GroupWidthText>& texts) {
    for (BarList& list : lists) {
        list.Destroy();
    }
    lists.clear();
    texts.clear();
}

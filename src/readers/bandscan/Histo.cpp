/*
 * Splits a profile of values into alternating rising and falling flanks and measures bars and
 * spaces as distances between them. The constructor builds the flank lists and moves low pairs
 * into dropped; after that the lists stay fixed, so the raw pointers in a Window hold as long as
 * the Histo lives. MeasureElements passes the line's width to WalkGroups, which cuts the flanks
 * into groups of k elements, calls RecoverDropped for a short group and SelectStrongest for an
 * overfull one, and predicts the next width from the groups already measured.
 */
#include "readers/bandscan/Histo.h"

#include "readers/bandscan/EdgeLine.h"
#include "readers/bandscan/LMSQ.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dravel {

bool NearRatio(double a, double b) {
    // A zero b gives infinity or NaN, which fails the range test, so even 0 / 0 counts as no
    // match.
    const double ratio = a / b;
    return ratio > 0.94 && ratio < 1.06;
}

namespace {

// A flank run in progress.
struct Run {
    long long height = 0;
    long long weighted = 0;
};

std::unique_ptr<Histo::Ascent> MakeFlank(const Run& run) {
    // Steps of 10 at index 1 and 20 at index 2 give height 30 and position (10 + 40) / 30, about
    // 1.67.
    return std::make_unique<Histo::Ascent>(static_cast<int>(run.height),
                                           static_cast<double>(run.weighted) / static_cast<double>(run.height));
}

Histo::Flanks Slice(const std::vector<std::unique_ptr<Histo::Ascent>>& list, int start, int end) {
    Histo::Flanks out;
    // Both ends are included; an end below start gives an empty list.
    for (int i = start; i <= end; ++i) {
        out.push_back(list[i].get());
    }
    return out;
}

void ByFallingHeight(Histo::Flanks& flanks) {
    // CompareHeight is negative when a is the higher flank, so the highest comes first and equal
    // heights keep their order.
    std::stable_sort(flanks.begin(), flanks.end(),
                     [](const Histo::Ascent* a, const Histo::Ascent* b) { return a->CompareHeight(*b) < 0; });
}

void ByPosition(Histo::Flanks& flanks) {
    std::stable_sort(flanks.begin(), flanks.end(),
                     [](const Histo::Ascent* a, const Histo::Ascent* b) { return a->position < b->position; });
}

// The window's flanks higher than the given height, in their window order.
Histo::Flanks HigherThan(const Histo::Flanks& window, int height) {
    Histo::Flanks out;
    for (const Histo::Ascent* flank : window) {
        if (flank->height > height) {
            out.push_back(flank);
        }
    }
    return out;
}

} // namespace

Histo::Histo(const int* values, int count) {
    enum class Mode { None, Rising, Falling } mode = Mode::None;
    Run run;
    // Starting from 0 makes a positive first value a rise at index 0. Equal neighbours give step
    // 0, which does not end a run, so a plateau inside a rise does not split it.
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        const long long step = static_cast<long long>(values[i]) - previous;
        previous = values[i];
        if (step > 0) {
            if (mode == Mode::Rising) {
                run.height += step;
                run.weighted += step * i;
                continue;
            }
            // A fall before the first ascent has no partner and is left out, which keeps
            // descents[i] the fall that follows ascents[i].
            if (mode == Mode::Falling && !ascents.empty()) {
                descents.push_back(MakeFlank(run));
            }
            mode = Mode::Rising;
            run = {step, step * i};
        } else if (step < 0) {
            if (mode == Mode::Falling) {
                run.height -= step;
                run.weighted -= step * i;
                continue;
            }
            if (mode == Mode::Rising) {
                ascents.push_back(MakeFlank(run));
            }
            mode = Mode::Falling;
            run = {-step, -step * i};
        }
    }
    // A profile that ends rising leaves an ascent without its descent, so only a falling run is kept.
    if (!ascents.empty() && mode == Mode::Falling) {
        descents.push_back(MakeFlank(run));
    }

    int highest = 0;
    for (const auto* list : {&ascents, &descents}) {
        for (const auto& flank : *list) {
            highest = std::max(highest, flank->height);
        }
    }
    // Runs from the back so that erasing does not shift the ascents still to visit. The ascent's
    // height alone decides: with highest at 255 the limit is 25, so 24 is dropped and 25 stays.
    for (int i = static_cast<int>(ascents.size()) - 1; i >= 0; --i) {
        if (ascents[i]->height >= highest / 10 || descents.empty()) {
            continue;
        }
        const int last = static_cast<int>(descents.size()) - 1;
        int partner = std::min(i, last);
        // Of the falls after and before the ascent, the lower one goes with it, the earlier on a
        // tie. Taking one flank from each list keeps them equally long and alternating.
        if (partner > 0 && !(descents[partner]->height < descents[partner - 1]->height)) {
            --partner;
        }
        dropped.push_back(std::move(ascents[i]));
        dropped.push_back(std::move(descents[partner]));
        ascents.erase(ascents.begin() + i);
        descents.erase(descents.begin() + partner);
    }
}

Histo::Window Histo::DropWeakestPair(const Flanks& a, const Flanks& d) {
    // Pair i is a descent and the ascent after it, so the first ascent of the window is never
    // removed.
    const int pairs = std::min(static_cast<int>(a.size()) - 1, static_cast<int>(d.size()));
    int weakest = -1;
    double weakestScore = 0;
    for (int i = 0; i < pairs; ++i) {
        // Low flanks around a narrow space score least, and removing them merges the bars on both
        // sides. Heights 21 and 10 halve to 15 in integers, and a gap of 2 then scores 30.
        const double score = ((d[i]->height + a[i + 1]->height) / 2) * (a[i + 1]->position - d[i]->position);
        if (weakest < 0 || score < weakestScore) {
            weakest = i;
            weakestScore = score;
        }
    }
    Window out{a, d};
    if (weakest >= 0) {
        out.first.erase(out.first.begin() + weakest + 1);
        out.second.erase(out.second.begin() + weakest);
    }
    return out;
}

std::optional<Histo::Window> Histo::RecoverDropped(int start, int end, int missing) const {
    if (start < 0 || start > end || end >= static_cast<int>(ascents.size()) ||
        end >= static_cast<int>(descents.size())) {
        return std::nullopt;
    }
    const double from = ascents[start]->position;
    const double to = descents[end]->position;
    int found = -1;
    int count = 0;
    for (size_t i = 0; i + 1 < dropped.size(); i += 2) {
        if (dropped[i]->position > from && dropped[i]->position < to) {
            found = static_cast<int>(i);
            ++count;
        }
    }
    // Two candidates would leave the choice open, so just one missing pair with one dropped ascent
    // inside the window is restored.
    if (missing != 1 || count != 1) {
        return std::nullopt;
    }
    Window out{Slice(ascents, start, end), Slice(descents, start, end)};
    out.first.push_back(dropped[found].get());
    out.second.push_back(dropped[found + 1].get());
    // The restored flanks were appended at the back; WalkGroups pairs a[i] with d[i], so both
    // lists must be in position order again.
    ByPosition(out.first);
    ByPosition(out.second);
    return out;
}

std::optional<Histo::Window> Histo::SelectStrongest(int start, int end, int k) const {
    if (start < 0 || start > end || end >= static_cast<int>(ascents.size()) ||
        end >= static_cast<int>(descents.size())) {
        return std::nullopt;
    }
    const int bars = k / 2 + k % 2;
    // For odd k the window leaves out its last descent: k = 7 asks for 4 ascents and 3 descents, k
    // = 4 for 2 of each.
    Window window{Slice(ascents, start, end), Slice(descents, start, k % 2 == 0 ? end : end - 1)};
    Flanks a = window.first;
    Flanks d = window.second;
    ByFallingHeight(a);
    ByFallingHeight(d);
    const int space = k / 2;
    // A clear drop in height settles the choice at once. With bars = 2 and ascents of 100, 90 and
    // 40, 2 * 40 is below 90, so the two above 40 stay; the descents must show such a drop too.
    if (bars >= 1 && bars < static_cast<int>(a.size()) && space >= 1 && space < static_cast<int>(d.size()) &&
        2 * a[bars]->height < a[bars - 1]->height && 2 * d[space]->height < d[space - 1]->height) {
        return Window{HigherThan(window.first, a[bars]->height), HigherThan(window.second, d[space]->height)};
    }
    if (end - start < bars) {
        return std::nullopt;
    }
    // Otherwise the weakest space goes, one at a time, until the bar count fits; a round that
    // removes nothing would loop forever, so it ends the search.
    while (static_cast<int>(window.first.size()) > bars) {
        const size_t before = window.first.size();
        window = DropWeakestPair(window.first, window.second);
        if (window.first.size() == before) {
            return std::nullopt;
        }
    }
    return window;
}

std::vector<std::pair<double, int>> Histo::EstimatePeriods(int k) const {
    if (ascents.empty() || descents.empty()) {
        return {};
    }
    const auto& front = k % 2 != 0 ? ascents : descents;
    const auto& back = k % 2 != 0 ? descents : ascents;
    const int wanted = (k + 1) / 2;
    const Ascent& first = *ascents.front();
    const Ascent& last = *descents.back();
    std::vector<double> candidates;
    // The height limit falls from a half to an eighth of the end flank, and each limit measures
    // once from the front and once from the back, giving 14 candidates. A lower limit admits more
    // flanks, so a hit can only move nearer to its end.
    for (int j = 2; j <= 8; ++j) {
        int seen = 0;
        const Ascent* hit = nullptr;
        for (const auto& flank : front) {
            if (flank->height > first.height / j && ++seen == wanted) {
                hit = flank.get();
                break;
            }
        }
        if (hit == nullptr) {
            return {};
        }
        candidates.push_back(hit->position - first.position);
        seen = 0;
        hit = nullptr;
        for (auto it = back.rbegin(); it != back.rend(); ++it) {
            if ((*it)->height > last.height / j && ++seen == wanted) {
                hit = it->get();
                break;
            }
        }
        if (hit == nullptr) {
            return {};
        }
        candidates.push_back(last.position - hit->position);
    }
    std::vector<std::pair<double, int>> periods;
    for (double candidate : candidates) {
        // Candidates are compared with the first value of a period, which stays as it is when more
        // support arrives.
        auto match = std::find_if(periods.begin(), periods.end(),
                                  [&](const auto& period) { return NearRatio(candidate, period.first); });
        if (match != periods.end()) {
            ++match->second;
        } else {
            periods.emplace_back(candidate, 1);
        }
    }
    return periods;
}

int Histo::MeasureElements(int k, int* out, const EdgeLine& line) {
    if (ascents.empty() || descents.empty()) {
        return -1;
    }
    return WalkGroups(k, out, line.Width()).value_or(-1);
}

std::optional<int> Histo::WalkGroups(int k, int* out, double width) const {
    const auto& walked = k % 2 != 0 ? ascents : descents;
    const int flankCount = static_cast<int>(walked.size());
    const int ascentCount = static_cast<int>(ascents.size());
    // Counts the bars a group has beyond its first: 3 for k = 7, 1 for k = 4.
    const int half = (k - 1) / 2;
    LMSQ fit;
    double lengthSum = 0;
    int written = 0;
    for (int group = 0, origin = 0; origin < ascentCount; ++group) {
        const double originPosition = ascents[origin]->position;
        // An odd group is measured to the ascent that starts the next one, an even group to its
        // own last descent.
        const int first = k % 2 != 0 ? origin + 1 : origin;
        if (first >= flankCount) {
            return std::nullopt;
        }
        int e = first;
        while (e < flankCount - 1 && walked[e]->position - originPosition <= 0.95 * width) {
            ++e;
        }
        // The last group of the profile ends at its last flank rather than at the next group's start.
        const bool closed = walked[e]->position - originPosition > 0.95 * width;
        bool movedBack = false;
        // The loop stops at the first flank past 95% of the width, but the one before may fit
        // better: with width 20 and flanks at 16 and 26, 4 beats 6 and e steps back.
        if (e > first && std::abs(walked[e]->position - originPosition - width) >
                             width - (walked[e - 1]->position - originPosition)) {
            --e;
            movedBack = true;
        }
        // For odd k a closed group's e already belongs to the next group and must not be counted
        // in this one.
        int end = k % 2 != 0 && closed ? e - 1 : e;
        const int inside = end - origin;
        std::optional<Window> window;
        if (inside < half) {
            window = RecoverDropped(origin, end, half - inside);
            // When no dropped pair fills the gap, a group one bar short because of the step back
            // takes that flank again.
            if (!window && half - inside == 1 && movedBack && e + 1 < flankCount) {
                ++e;
                ++end;
            } else if (!window) {
                return std::nullopt;
            }
        } else if (inside > half) {
            window = SelectStrongest(origin, end, k);
            if (!window) {
                return std::nullopt;
            }
        }
        if (!window) {
            if (end >= static_cast<int>(descents.size()) || end >= ascentCount) {
                return std::nullopt;
            }
            window = Window{Slice(ascents, origin, end), Slice(descents, origin, end)};
        }
        const Flanks& a = window->first;
        const Flanks& d = window->second;
        for (size_t i = 0; i < a.size() && i < d.size(); ++i) {
            // Widths are truncated hundredths, so 2.75 becomes 275. There is no bound on out here;
            // the caller must make room for the whole profile.
            out[written++] = static_cast<int>((d[i]->position - a[i]->position) * 100);
            const Ascent* next = nullptr;
            if (i + 1 < a.size()) {
                next = a[i + 1];
            } else if (end + 1 < ascentCount) {
                next = ascents[end + 1].get();
            }
            // The last bar of the profile has no space after it, and this is the only successful
            // way out of the walk.
            if (next == nullptr) {
                return written;
            }
            out[written++] = static_cast<int>((next->position - d[i]->position) * 100);
        }
        const double length = walked[e]->position - originPosition;
        fit.AddReal(group, length);
        lengthSum += length;
        // Up to two groups use the mean length; from the third on, the fitted line is read one
        // group ahead. Lengths 20, 21 and 22 predict 23, so a steady drift in scale is followed.
        width = group >= 2 ? fit.Slope() * (group + 1) + fit.Intercept() : lengthSum / (group + 1);
        origin = end + 1;
    }
    return std::nullopt;
}

} // namespace dravel

#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class EdgeLine;

namespace dravel {

// True when a / b lies strictly between 0.94 and 1.06.
bool NearRatio(double a, double b);

// The rising and falling flanks of a profile of measures taken across a pattern, and element widths from them.
class Histo {
public:
    // One flank: its change-weighted mean index and its total change.
    class Ascent {
    public:
        Ascent(int flankHeight, double flankPosition) : position(flankPosition), height(flankHeight) {}
        virtual ~Ascent() = default;
        // Positive when the other flank is higher.
        virtual int CompareHeight(const Ascent& other) const { return other.height - height; }

        double position;
        int height;
    };
    using Flanks = std::vector<const Ascent*>;
    using Window = std::pair<Flanks, Flanks>;

    Histo(const int* values, int count);
    virtual ~Histo() = default;
    Histo(const Histo&) = delete;
    Histo& operator=(const Histo&) = delete;

    // Writes the bar and space widths (x 100) of successive groups of k elements into out; returns how many
    // ints it wrote, or -1.
    virtual int MeasureElements(int k, int* out, const EdgeLine& line);

    const std::vector<std::unique_ptr<Ascent>>& Ascents() const { return ascents; }
    const std::vector<std::unique_ptr<Ascent>>& Descents() const { return descents; }
    // Pairs: a dropped ascent followed by the descent dropped with it.
    const std::vector<std::unique_ptr<Ascent>>& Dropped() const { return dropped; }

    static Window DropWeakestPair(const Flanks& a, const Flanks& d);
    std::optional<Window> RecoverDropped(int start, int end, int missing) const;
    std::optional<Window> SelectStrongest(int start, int end, int k) const;
    // Candidate group periods with their support, in order of first appearance; empty when a search runs out.
    std::vector<std::pair<double, int>> EstimatePeriods(int k) const;

private:
    std::optional<int> WalkGroups(int k, int* out, double width) const;

    std::vector<std::unique_ptr<Ascent>> ascents;
    std::vector<std::unique_ptr<Ascent>> descents;
    std::vector<std::unique_ptr<Ascent>> dropped;
};

} // namespace dravel

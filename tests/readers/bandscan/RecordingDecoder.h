#pragma once

#include "readers/bandscan/CodeAbstract.h"

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace dravel::Test {

// A decoder that keeps every run list offered to it and every pair handed to it, and finds nothing itself.
class RecordingDecoder : public CodeAbstract {
public:
    struct Line {
        int x;
        int y;
        int angle;
        int band;
        std::vector<int> runs; // the runs and the entry after them
    };

    explicit RecordingDecoder(int bandCount = 1, int symbologyIndex = 18)
        : CodeAbstract(bandCount), index(symbologyIndex) {}

    bool AcceptsWholeCandidates() const override { return true; }
    int FindFinders(int x, int y, int runCount, const int* runs, int angle, int, int band) override {
        lines.push_back({x, y, angle, band, std::vector<int>(runs, runs + runCount + 1)});
        return hint;
    }
    int DecodeEdgePair(int*, EdgeLine* leading, EdgeLine* trailing) override {
        pairs.emplace_back(leading, trailing);
        return 0;
    }
    std::string FormatText(const std::string& text) override { return text; }
    int GetSymbologyIndex() const override { return index; }
    int GetCompanionIndex(int) const override { return -1; }
    double GetLeadingSpacing() const override { return 0.0; }
    double GetTrailingSpacing() const override { return 0.0; }
    // The pairs are linked by the test.
    void LinkEdgeLines(int) override {}
    void ValidateResults() override { ++validations; }

    int index;
    int hint = INT_MAX;
    int validations = 0;
    std::vector<Line> lines;
    std::vector<std::pair<EdgeLine*, EdgeLine*>> pairs;
};

} // namespace dravel::Test

#pragma once

#include "readers/bandscan/CodeAbstract.h"

#include <climits>
#include <new>
#include <stdexcept>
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
        if (band == throwingBand) {
            Throw();
        }
        return hint;
    }
    int DecodeEdgePair(int*, EdgeLine* leading, EdgeLine* trailing) override {
        pairs.emplace_back(leading, trailing);
        if (static_cast<int>(pairs.size()) - 1 == throwingPair) {
            Throw();
        }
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

    void Throw() const {
        if (outOfMemory) {
            throw std::bad_alloc();
        }
        throw std::runtime_error("unreadable");
    }

    int index;
    int hint = INT_MAX;
    // A band whose lines, and a pair whose reading, throw; std::bad_alloc with outOfMemory.
    int throwingBand = -1;
    int throwingPair = -1;
    bool outOfMemory = false;
    int validations = 0;
    std::vector<Line> lines;
    std::vector<std::pair<EdgeLine*, EdgeLine*>> pairs;
};

} // namespace dravel::Test

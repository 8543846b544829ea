#pragma once

#include "readers/datamatrix/DataMatrixRecords.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

// Readings of a symbol's two alternating sides: the position lists where the colour changes along the columns
// side and the rows side, repaired in several ways, each kept when its counts form a symbol size.

// Up to five readings of different sizes (the direct one first); columns and rows are trimmed to the sides'
// lengths. candidate serves as the size test only: its placement map is released after each test.
void MakeTimingHypotheses(std::vector<DataMatrixTimingHypothesis>& hypotheses, std::vector<double>& columns,
                          std::vector<double>& rows, const double& m, const double& h, double topLength,
                          double rightLength, DataMatrixCandidate* candidate);

// MakeTimingHypotheses answered from the readings met before in one Read: the passes over one finder hit and the
// attempts of one location often read the very same positions. Holds a few megabytes at most; past that it stops
// taking new readings. Owned by one reader.
class DataMatrixHypothesesMemo {
public:
    // MakeTimingHypotheses with the same outcome: the hypotheses, the trimmed lists and the candidate's size row
    // (its placement map released) when a size was found.
    void Make(std::vector<DataMatrixTimingHypothesis>& hypotheses, std::vector<double>& columns,
              std::vector<double>& rows, double m, double h, double topLength, double rightLength,
              DataMatrixCandidate* candidate);
    void Clear();
    // The Make calls so far.
    std::size_t Calls() const { return m_calls; }

private:
    struct Answer {
        std::vector<DataMatrixTimingHypothesis> hypotheses;
        std::vector<double> columns;
        std::vector<double> rows;
        const DataMatrixSymbolTableRow* size = nullptr;
    };
    std::unordered_map<std::string, Answer> m_answers;
    std::size_t m_bytes = 0;
    std::size_t m_calls = 0;
};

// What MakeTimingHypotheses leaves on its candidate when a size test succeeds, the last such size given (nothing for
// null): the size row, the placement map released.
void TakeTestedSize(DataMatrixCandidate* candidate, const DataMatrixSymbolTableRow* size);

// Repairs the list for the even module count the length holds at that spacing; spacing becomes length / the
// resulting count, which is returned.
int RegularisePositionsForLength(std::vector<double>& positions, double& spacing, double length);

// Makes the list agree with the module spacing: modules before the first change, gaps of several modules split,
// changes closer than a module merged, the tail extended towards the expected count.
void RegularisePositions(std::vector<double>& positions, int expected, double spacing, double length);

// Mean of the middle half of the sorted successive differences; -1 with fewer than three positions.
double MeanPositionSpacing(const std::vector<double>& positions);

// Mean of the entries n / 4 to 3n / 4 - 1 of the sorted values; -1 when that range is empty.
double MeanOfMiddleHalf(std::vector<double> values);

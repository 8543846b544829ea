#pragma once

#include "readers/datamatrix/DataMatrixRecords.h"

#include <vector>

// Readings of a symbol's two alternating sides: the position lists where the colour changes along the columns
// side and the rows side, repaired in several ways, each kept when its counts form a symbol size.

// Up to five readings of different sizes (the direct one first); columns and rows are trimmed to the sides'
// lengths. candidate serves as the size test only: its placement map is released after each test.
void MakeTimingHypotheses(std::vector<DataMatrixTimingHypothesis>& hypotheses, std::vector<double>& columns,
                          std::vector<double>& rows, const double& m, const double& h, double topLength,
                          double rightLength, DataMatrixCandidate* candidate);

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

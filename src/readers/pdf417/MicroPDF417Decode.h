#pragma once

#include "readers/pdf417/MicroPDF417CodewordGrid.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Solvaren {

// total codewords, each the read value at its position or 929 where none is trusted: the read codewords by
// confidence (ties by position), at least keep of them and every one before the first below 100. erasures: the
// positions left at 929, increasing.
void BuildCodewordsAndErasures(const std::vector<MicroPDF417ExtractedCodeword>& read, int total, int keep,
                               std::vector<int>* codewords, std::vector<int>* erasures);
// Corrects the codewords with the erasures and decodes the data codewords (all but the last checkCount) from the
// first one; text keeps every decoded byte. confidence: the correction's score, 50..100. vectorPaths goes to the
// corrector.
bool CorrectAndDecodeMicroPDF417(const std::vector<int>& codewords, const std::vector<int>& erasures, int checkCount,
                                 std::string* text, int* confidence, bool vectorPaths);
// How many of the least trusted codewords each progressive attempt erases: step, 2 step, ... below E - 3, step
// being a third (a half up to 6) of E - 3; none when E - 3 <= 3.
std::vector<int> MicroPDF417ProgressiveErasureSteps(int checkCount);

struct MicroPDF417DecodeCandidate {
    std::string text;
    int confidence = 0;
};
// The index of the first candidate of the highest confidence; 0 for none.
std::size_t BestMicroPDF417Candidate(const std::vector<MicroPDF417DecodeCandidate>& candidates);

} // namespace Solvaren

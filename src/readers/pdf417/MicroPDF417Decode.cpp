/*
 * Turns the votes of a symbol's grid into text. Decode enters the sampled rows, then tries all
 * codewords read, then the same after placing the loose samples, and last leaves out the least
 * confident ones in steps. Each attempt builds a codeword list with its erasures, corrects it and
 * decodes the data. A score of 100 ends the search at once; lower scores are collected and the
 * best one wins. DecodeMerged applies the stepwise attempt to votes combined with another grid.
 */
#include "readers/pdf417/MicroPDF417Decode.h"

#include "core/EccConfidence.h"
#include "readers/pdf417/MicroPDF417Symbol.h"
#include "readers/pdf417/PDF417DataDecoder.h"
#include "readers/pdf417/PDF417ErrorCorrection.h"

#include <algorithm>

namespace Solvaren {
namespace {

// PDF417 codewords run from 0 to 928, so this value cannot be mistaken for one that was read.
constexpr int kMissingCodeword = 929;

} // namespace

void BuildCodewordsAndErasures(const std::vector<MicroPDF417ExtractedCodeword>& read, int total, int keep,
                               std::vector<int>* codewords, std::vector<int>* erasures) {
    codewords->assign(static_cast<std::size_t>(std::max(total, 0)), kMissingCodeword);
    erasures->clear();
    std::vector<MicroPDF417ExtractedCodeword> ranked = read;
    // Position breaks ties, so every build erases the same codewords.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const MicroPDF417ExtractedCodeword& a, const MicroPDF417ExtractedCodeword& b) {
                         return a.confidence != b.confidence ? a.confidence > b.confidence : a.position < b.position;
                     });
    const auto belowFull = std::find_if(ranked.begin(), ranked.end(),
                                        [](const MicroPDF417ExtractedCodeword& c) { return c.confidence < 100; });
    // Codewords of full confidence are placed even beyond keep. When all of them are full the
    // count is set to 0 so that keep decides; otherwise nothing could be left out. With 20 read,
    // 12 of them full, keep 9 places 12 and keep 15 places 15; with all 20 full, keep 15 places
    // 15.
    const std::size_t trusted = belowFull == ranked.end() ? 0 : static_cast<std::size_t>(belowFull - ranked.begin());
    const std::size_t placed = std::max(trusted, std::min(static_cast<std::size_t>(std::max(keep, 0)), ranked.size()));
    for (std::size_t i = 0; i < placed; ++i) {
        const int position = ranked[i].position;
        if (position >= 0 && position < total) {
            (*codewords)[static_cast<std::size_t>(position)] = ranked[i].value;
        }
    }
    // Both the positions never read and those left out above still hold the marker, so the
    // erasures come out complete and in ascending order.
    for (int position = 0; position < total; ++position) {
        if ((*codewords)[static_cast<std::size_t>(position)] == kMissingCodeword) {
            erasures->push_back(position);
        }
    }
}

bool CorrectAndDecodeMicroPDF417(const std::vector<int>& codewords, const std::vector<int>& erasures, int checkCount,
                                 std::string* text, int* confidence, bool vectorPaths) {
    // Cleared first, so that a failed attempt leaves an empty text and confidence 0 instead of an
    // earlier result.
    text->clear();
    *confidence = 0;
    const int count = static_cast<int>(codewords.size());
    const int dataCount = count - checkCount;
    if (dataCount <= 0) {
        return false;
    }
    // The corrector works on values of the field: an erased codeword enters as 0, so that a symbol whose missing
    // codewords really are 0 passes the syndrome check instead of keeping a 929 the data decoder rejects.
    // The copy is led by a length descriptor: a MicroPDF417 symbol has none, its first codeword is data.
    std::vector<int> corrected(static_cast<std::size_t>(count) + 1);
    // The descriptor counts itself: ten data codewords give 11.
    corrected[0] = dataCount + 1;
    std::copy(codewords.begin(), codewords.end(), corrected.begin() + 1);
    for (int position : erasures) {
        if (position >= 0 && position < count) {
            corrected[static_cast<std::size_t>(position) + 1] = 0;
        }
    }
    int correctedCount = 0;
    // The descriptor is kept out of the correction, since it is not part of the symbol. The
    // erasure positions therefore fit the span without being moved by one.
    if (CorrectPDF417ErrorsWithErasures(std::span<int>(corrected).subspan(1), checkCount, erasures, correctedCount,
                                        vectorPaths) != 0) {
        return false;
    }
    PDF417DecodeResult result;
    if (!DecodePDF417Data(corrected, result, dataCount + 1)) {
        return false;
    }
    *text = std::move(result.text);
    // Erasures that needed no change were still filled in.
    const int erased = static_cast<int>(erasures.size());
    *confidence = EccConfidence(std::max(correctedCount, erased), erased, checkCount).GetScore();
    return true;
}

// With 16 check codewords the limit is 13 and the step 4, giving 4, 8 and 12; with 8 the limit is
// 5 and the step 2, giving 2 and 4. Six or fewer give no steps.
std::vector<int> MicroPDF417ProgressiveErasureSteps(int checkCount) {
    std::vector<int> steps;
    const int limit = checkCount - 3;
    if (limit <= 3) {
        return steps;
    }
    const int step = limit > 6 ? limit / 3 : limit / 2;
    for (int erased = step; erased < limit; erased += step) {
        steps.push_back(erased);
    }
    return steps;
}

// The earlier candidate wins a tie. An empty list also gives 0, so callers check for that before
// indexing.
std::size_t BestMicroPDF417Candidate(const std::vector<MicroPDF417DecodeCandidate>& candidates) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        if (candidates[i].confidence > candidates[best].confidence) {
            best = i;
        }
    }
    return best;
}

bool MicroPDF417Symbol::ErasuresCorrectable(int erasures) const {
    const int check = CheckCodewords();
    // One codeword more is held back once the erasures exceed half the check codewords. With 8 of
    // them, 5 erasures pass (8 - 2 - 1 = 5) and 6 do not.
    return check - 2 - (check / 2 < erasures ? 1 : 0) >= erasures;
}

bool MicroPDF417Symbol::DecodeWithAllCodewords(const std::vector<MicroPDF417ExtractedCodeword>& read, std::string* text,
                                               int* score) const {
    const int total = TotalCodewords();
    if (!ErasuresCorrectable(total - static_cast<int>(read.size()))) {
        return false;
    }
    std::vector<int> codewords;
    std::vector<int> erasures;
    // Keeping the total places every codeword read, so only the gaps become erasures.
    BuildCodewordsAndErasures(read, total, total, &codewords, &erasures);
    return CorrectAndDecodeMicroPDF417(codewords, erasures, CheckCodewords(), text, score, vectorPaths);
}

bool MicroPDF417Symbol::DecodeWithProgressiveErasures(const std::vector<MicroPDF417ExtractedCodeword>& read,
                                                      std::string* text, int* score) const {
    const int total = TotalCodewords();
    if (!ErasuresCorrectable(total - static_cast<int>(read.size()))) {
        return false;
    }
    std::vector<MicroPDF417DecodeCandidate> candidates;
    std::vector<int> codewords;
    std::vector<int> erasures;
    for (int erased : MicroPDF417ProgressiveErasureSteps(CheckCodewords())) {
        // The step counts unread codewords too: of 20 with 2 unread, a step of 4 keeps 16 and so
        // leaves out the 2 weakest, unless more than 16 have full confidence.
        BuildCodewordsAndErasures(read, total, total - erased, &codewords, &erasures);
        if (!CorrectAndDecodeMicroPDF417(codewords, erasures, CheckCodewords(), text, score, vectorPaths)) {
            continue;
        }
        if (*score == 100) {
            return true;
        }
        // Copied, because the next attempt clears and rewrites both outputs.
        candidates.push_back({*text, *score});
    }
    if (candidates.empty()) {
        return false;
    }
    MicroPDF417DecodeCandidate& best = candidates[BestMicroPDF417Candidate(candidates)];
    *text = std::move(best.text);
    *score = best.confidence;
    return true;
}

bool MicroPDF417Symbol::Decode() {
    if (!scanned || !IsVariantKnown()) {
        return false;
    }
    // Must come before the rows are placed. It does not clear earlier votes, so a second call
    // would count the same rows again.
    grid.Resize(dataColumns);
    const int key[2] = {dataColumns, rapOffset};
    for (const MicroPDF417RowSample& row : rows) {
        std::vector<MicroPDF417LooseSample> loose;
        PlaceRowInGrid(grid, row, key, &loose);
        AddLooseSamples(loose);
    }
    std::vector<MicroPDF417DecodeCandidate> candidates;
    std::string text;
    int score = 0;
    // True when the attempt reached 100 and settled the text.
    const auto settles = [&](bool decoded) {
        if (decoded && score == 100) {
            decodedText = std::move(text);
            confidence = score;
            return true;
        }
        // A decode below 100 is kept as a candidate, but false is returned so that the later
        // attempts still run.
        if (decoded) {
            candidates.push_back({text, score});
        }
        return false;
    };
    // Grid rows are left-column addresses, so the variant's left range selects the symbol's rows
    // and its first codeword gets position 0.
    std::vector<MicroPDF417ExtractedCodeword> read = ExtractCodewords(grid, variant.leftFirst, variant.leftLast);
    if (settles(DecodeWithAllCodewords(read, &text, &score))) {
        return true;
    }
    if (PlaceLooseSamplesInGrid(*this, edgePoints[1], edgePoints[2], grid)) {
        // The grid has changed, so the codewords are extracted again; the stepwise attempt below
        // then uses this newer list as well.
        read = ExtractCodewords(grid, variant.leftFirst, variant.leftLast);
        if (settles(DecodeWithAllCodewords(read, &text, &score))) {
            return true;
        }
    }
    // Leaving codewords out is the last resort, tried only when neither full attempt decoded at
    // all.
    if (candidates.empty() && settles(DecodeWithProgressiveErasures(read, &text, &score))) {
        return true;
    }
    if (candidates.empty()) {
        return false;
    }
    MicroPDF417DecodeCandidate& best = candidates[BestMicroPDF417Candidate(candidates)];
    decodedText = std::move(best.text);
    confidence = best.confidence;
    return true;
}

bool MicroPDF417Symbol::DecodeMerged(const MicroPDF417CodewordGrid& other) {
    // Both grids must have the same size or this throws. The votes are merged before the variant
    // check and stay merged when the result is false.
    grid.Merge(other);
    if (!IsVariantKnown()) {
        return false;
    }
    // The attempts write straight into decodedText and confidence, so earlier values may be gone
    // after a false return.
    return DecodeWithProgressiveErasures(ExtractCodewords(grid, variant.leftFirst, variant.leftLast), &decodedText,
                                         &confidence);
}

} // namespace Solvaren

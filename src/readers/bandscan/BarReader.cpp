/*
 * Runs a read from its options to the merged records. ReadWithAngle chooses the view, makes the
 * requested decoders and calls ReadPass up to three times. Passes 0 and 1 scan the image, while
 * pass 2 only reworks edge lines the decoders already hold, so the same decoders must serve every
 * pass. The mask points into the records found so far and has to be dropped before those are
 * merged or handed out.
 */
#include "readers/bandscan/BarReader.h"

#include "core/BitmapView.h"
#include "readers/bandscan/CodeRSS14.h"
#include "readers/bandscan/CodeRSSExpanded.h"
#include "readers/bandscan/CodeRSSLimited.h"
#include "readers/bandscan/ExpandedSearch.h"
#include "readers/bandscan/ImageMask.h"
#include "readers/bandscan/IntenseDefault.h"
#include "readers/bandscan/IntenseInverse.h"
#include "readers/bandscan/Rainbow.h"

#include <algorithm>
#include <new>
#include <string>

namespace dravel {

BarReader::BarReader(const tagBITMAP& image)
    : width(image.bmWidth), height(image.bmHeight), rainbow(std::make_unique<Rainbow>()),
      firstView(std::make_unique<IntenseDefault>(image)), secondView(std::make_unique<IntenseDefault>(image)),
      bitmap(&image) {
    InitMessages();
    view = secondView.get();
}

// The members are initialised in declaration order, so width and height are read from given before
// it is moved into givenView. The two bitmap views stay null here.
BarReader::BarReader(std::shared_ptr<const BarImageable> given)
    : width(given->Width()), height(given->Height()), rainbow(std::make_unique<Rainbow>()),
      givenView(std::move(given)) {
    InitMessages();
    view = givenView.get();
}

BarReader::~BarReader() = default;

void BarReader::InitMessages() {
    messages.assign(11, std::string());
    messages[8] = "No symbology specified.";
    messages[9] = "No read direction specified.";
    messages[10] = "ReadOptions.scanInterval out of allowed range (>=1).";
}

std::string BarReader::GetMessage(int number) const {
    if (number < 0 || number >= static_cast<int>(messages.size())) {
        return {};
    }
    return messages[static_cast<std::size_t>(number)];
}

const BarImageable& BarReader::GetDefaultView(int index) const {
    if (givenView) {
        return *givenView;
    }
    return index == 0 ? static_cast<const BarImageable&>(*firstView) : *secondView;
}

// The inverse wraps whatever view is current, so a second call inverts the inverted view. Earlier
// wrappers must stay alive, which is why they are kept in a list.
void BarReader::InvertView() {
    invertedViews.push_back(std::make_unique<IntenseInverse>(*view));
    view = invertedViews.back().get();
}

void BarReader::SetMask(std::unique_ptr<ImageMask> newMask) {
    mask = std::move(newMask);
}

// An image of 1000 by 10 gives max(100, 1010, 1004) = 1010, one of 1000 by 2 gives 1004. The sum
// is taken in 64 bits so that it cannot overflow before the cap.
int BarReader::RunBufferSize() const {
    const long long longest = std::max(width, height);
    const long long size = std::max({100LL, static_cast<long long>(width) + height, longest + 4});
    return static_cast<int>(std::min<long long>(size, 0x7fffffff));
}

int BarReader::Intensity(int x, int y) const {
    return view->Intensity(x, y);
}

BarReader::Records BarReader::Read(const ReadOptions& options) {
    return ReadWithAngle(options, -1);
}

namespace {

std::vector<DecodedBarcode*> Pointers(const BarReader::Records& records) {
    std::vector<DecodedBarcode*> pointers;
    pointers.reserve(records.size());
    for (const auto& record : records) {
        pointers.push_back(record.get());
    }
    return pointers;
}

void Append(BarReader::Records& to, BarReader::Records&& from) {
    for (auto& record : from) {
        to.push_back(std::move(record));
    }
}

} // namespace

BarReader::Records BarReader::ReadWithAngle(const ReadOptions& options, int angle) {
    forcedAngle = angle;
    // Each read starts again from a default view, so an inversion left by the read before does not
    // carry over. InvertView wraps the current view and so must follow this choice.
    view = &GetDefaultView(1);
    mergeThinRuns = options.mergeThinRuns;
    vectorPaths = options.vectorPaths;
    if (options.useFirstView) {
        view = &GetDefaultView(0);
    }
    if (options.invertImage) {
        InvertView();
    }
    const int bandCount = std::max(options.bandCount, 1);
    OwnedDecoders owned;
    if (options.readRss14) {
        owned.push_back(std::make_unique<CodeRSS14>(bandCount));
    }
    if (options.readRssExpanded) {
        owned.push_back(std::make_unique<CodeRSSExpanded>(bandCount));
    }
    if (options.readRssLimited) {
        owned.push_back(std::make_unique<CodeRSSLimited>(bandCount));
    }
    if (owned.empty()) {
        throw GetMessage(8);
    }
    DecoderList decoders;
    for (const auto& decoder : owned) {
        decoder->SetVectorPaths(vectorPaths);
        decoders.push_back(decoder.get());
    }

    Records found;
    // A read that ended in an exception can leave a mask pointing at records that are gone, so it
    // is dropped before the first scan.
    mask.reset();
    Append(found, ReadPass(decoders, options, 0, bandCount));
    const auto wanted = static_cast<std::size_t>(std::max(options.expectedBarcodes, 0));
    // With expectedBarcodes at 0 or below, wanted is 0 and only pass 0 runs. Records count before
    // merging, so two overlapping ones count as two. Append moves the owning pointers, not the
    // records, so the mask's pointers stay valid while found grows.
    if (!options.singlePass && !rainbow->HasTwoPeaks() && found.size() < wanted) {
        SetMask(std::make_unique<ImageMask>(Pointers(found)));
        Append(found, ReadPass(decoders, options, 1, bandCount));
        if (found.size() < wanted) {
            Append(found, ReadPass(decoders, options, 2, bandCount));
        }
    }
    FinishDecoders(owned);
    // The mask points at records that now go to the caller or are merged away.
    mask.reset();
    return MergeFinalResults(found);
}

BarReader::Records BarReader::ReadPass(const DecoderList& decoders, const ReadOptions& options, int pass,
                                       int bandCount) {
    if (!options.scanAngle90 && !options.scanAngle180 && !options.scanAngle270 && !options.scanAngle360) {
        throw GetMessage(9);
    }
    if (options.scanInterval < 1) {
        throw GetMessage(10);
    }
    const int size = RunBufferSize();
    std::vector<int> buffer(static_cast<std::size_t>(size));
    int threshold = options.threshold;
    if (rainbow->IsAnalysed() && rainbow->HasTwoPeaks()) {
        threshold = rainbow->CorrectThreshold(threshold);
    }

    const bool rows = options.scanAngle90 || options.scanAngle270;
    // One code stands for both directions: 90 and 270 together give 0, 180 and 360 together give
    // 540, and 360 alone stays 360.
    const int rowAngle = options.scanAngle90 && options.scanAngle270 ? 0 : (options.scanAngle90 ? 90 : 270);
    const bool columns = options.scanAngle180 || options.scanAngle360;
    const int columnAngle = options.scanAngle180 && options.scanAngle360 ? 540 : (options.scanAngle180 ? 180 : 360);
    if (pass == 0) {
        if (rows) {
            // The threshold the row scan returns is the one the column scan starts from.
            threshold = ScanBands(decoders, buffer.data(), size, threshold, rowAngle, options.scanInterval, bandCount);
        }
        if (columns) {
            ScanBands(decoders, buffer.data(), size, threshold, columnAngle, options.scanInterval, bandCount);
        }
    } else if (pass == 1) {
        if (rows) {
            ScanBandsAtThresholds(decoders, buffer.data(), size, rowAngle, options.scanInterval, bandCount);
        }
        if (columns) {
            ScanBandsAtThresholds(decoders, buffer.data(), size, columnAngle, options.scanInterval, bandCount);
        }
    }

    Records result;
    for (CodeAbstract* decoder : decoders) {
        // Results of the pass before were already copied out; without this they would be reported
        // again. The edge lines are still needed below.
        decoder->ClearResults();
        if (pass == 2 && mask) {
            for (std::vector<EdgeLine*>* list : {&decoder->LeadingEdges(), &decoder->TrailingEdges()}) {
                // The list holds counted references as raw pointers, so a covered line is released
                // as it is erased. The predicate runs exactly once per element, hence one release
                // per line.
                std::erase_if(*list, [this](EdgeLine* line) {
                    if (!mask->CoversEdgeLine(*line)) {
                        return false;
                    }
                    line->Release();
                    return true;
                });
            }
        }
        const int index = decoder->GetSymbologyIndex();
        if (index == 18) {
            CheckDataBarEdges(*decoder);
        } else if (index == 19) {
            CheckLimitedEdges(*decoder);
        }
        // Index 28 must belong to a CodeRSSExpanded, as the cast below is unchecked. Such a
        // decoder goes through the search instead of ParseEdges.
        if (index == 28) {
            ExpandedSearch search([this](EdgeLine& line, bool leading, bool firstSide) {
                return ReadExpandedSide(line, leading, firstSide);
            });
            search.CollectExpanded(static_cast<CodeRSSExpanded&>(*decoder), pass);
        } else {
            ParseEdges(*decoder, pass, buffer.data(), size);
        }
        decoder->MergeResults();
        for (const auto& record : decoder->Results()) {
            if (record == nullptr) {
                continue;
            }
            const std::string text = record->GetText();
            // A leading character 126 or 127 is moved out of the text: "~0123" becomes marker 126
            // and text "0123". This precedes the copy below, so the copy carries both.
            if (!text.empty() && (text[0] == 126 || text[0] == 127)) {
                record->SetLinkMarker(text[0]);
                record->SetText(text.substr(1));
            }
            // Running out of memory ends the read; another failure costs just this record.
            try {
                result.push_back(std::make_unique<DecodedBarcode>(*record));
            } catch (const std::bad_alloc&) {
                throw;
            } catch (...) {
                // The other records still go out.
            }
        }
    }
    return result;
}

void BarReader::FinishDecoders(OwnedDecoders& decoders) {
    for (auto& decoder : decoders) {
        decoder->ClearResults();
        for (std::vector<EdgeLine*>* list : {&decoder->LeadingEdges(), &decoder->TrailingEdges()}) {
            for (EdgeLine* line : *list) {
                line->ClearPoints();
            }
        }
        decoder.reset();
    }
    decoders.clear();
}

namespace {

long long OutlineArea(const DecodedBarcode& record) {
    const Rect box = record.GetOutline()->BoundingRect();
    return static_cast<long long>(box.width) * box.height;
}

// Whether r gives way to s, which overlaps it.
bool Loses(const DecodedBarcode& r, const DecodedBarcode& s) {
    // A count of 3 loses to 5 whatever the sizes, but 0 against 5 is settled by area. Both records
    // need an outline for that.
    if (r.GetCount() != 0 && s.GetCount() != 0) {
        return r.GetCount() < s.GetCount();
    }
    return OutlineArea(r) < OutlineArea(s);
}

} // namespace

BarReader::Records BarReader::MergeFinalResults(Records& found) {
    // Winners are marked first and moved afterwards, because a moved record would be null when
    // later ones are compared with it. A loser still knocks out others: with counts 2, 4 and 6 in
    // a chain of overlaps, only 6 stays, even if 2 does not touch it. A record never loses to
    // itself, since its values are equal.
    std::vector<bool> kept(found.size(), false);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const DecodedBarcode* r = found[i].get();
        if (r == nullptr || r->GetStartEdge() == nullptr || r->GetEndEdge() == nullptr ||
            r->GetBoundingRect() == nullptr || r->GetOutline() == nullptr) {
            continue;
        }
        kept[i] = std::none_of(found.begin(), found.end(), [r](const auto& s) {
            return s != nullptr && s->GetOutline() != nullptr && s->GetOutline()->Overlaps(*r->GetOutline()) &&
                   Loses(*r, *s);
        });
    }
    Records out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (kept[i]) {
            out.push_back(std::move(found[i]));
        }
    }
    found.clear();
    return out;
}

} // namespace dravel

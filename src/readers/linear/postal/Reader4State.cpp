/*
 * Reads 4-state postal codes by measuring the bars in each band of a row and decoding their state
 * letters in up to four orientations. Read starts the deadline and copies the options, then has
 * ForEachRowBand call back for each band. The callback frames the band, measures its bars and
 * passes them to DecodeRow, which asks DecodeStateString for a decoder per orientation and writes
 * the best one into the result. A band whose bars were measured is reported even when no
 * orientation decodes.
 */
#include "readers/linear/postal/Reader4State.h"

#include "core/AngleConstants.h"
#include "core/BarcodeTypes.h"
#include "core/Histogram.h"
#include "core/SaturatingCast.h"
#include "readers/linear/postal/FourStateBars.h"
#include "symbologies/AustralianPostBarcode.h"
#include "symbologies/IntelligentMailBarcode.h"
#include "symbologies/RoyalMailBarcode.h"
#include "symbologies/UPU4State.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

using Solvaren::BarcodeResult;
using Solvaren::Barcodes;
using Solvaren::PostalBar;

namespace {

// Seconds for one Read call. ForEachRowBand tests the deadline after a row, so a row already begun
// is finished and a read can run somewhat longer.
constexpr double k4StateBudgetSeconds = 15;
// A decode above this confidence ends the search for a better reading.
constexpr long kGoodEnough = 50;

constexpr std::uint64_t kAustraliaPost = Solvaren::TypeMaskOf("AUSTRALIANPOST4STATE").value();
constexpr std::uint64_t kIntelligentMail = Solvaren::TypeMaskOf("INTELLIGENTMAIL").value();
constexpr std::uint64_t kRoyalMail = Solvaren::TypeMaskOf("ROYALPOST4STATE").value();
constexpr std::uint64_t kUpu = Solvaren::TypeMaskOf("UPU4STATE").value();

// The four ways a row may be read: the bars reversed or not, ascenders and descenders exchanged or not, and
// which of the row's corners (1-based) become corners 1 to 4 of the symbol.
struct Reading {
    bool reversed;
    bool exchanged;
    std::array<int, 4> corners;
};
// Exchanging without reversing, or the other way round, covers mirrored images; the last entry is
// a half turn, the row read upside down. The corners must match the flags, or the symbol would be
// reported with the wrong orientation.
constexpr std::array<Reading, 4> kReadings = {{
    {false, false, {1, 2, 3, 4}},
    {true, false, {2, 1, 4, 3}},
    {false, true, {4, 3, 2, 1}},
    {true, true, {3, 4, 1, 2}},
}};

// One letter per bar, in reading order. F and T look the same from both sides, so exchanging
// alters only A and D: AFDT read upside down becomes DFAT, then TAFD.
std::string StatesOf(std::span<const PostalBar> bars, const Reading& reading) {
    std::string states;
    for (const PostalBar& bar : bars) {
        char state = bar.state;
        if (reading.exchanged) {
            state = state == 'A' ? 'D' : state == 'D' ? 'A' : state;
        }
        states += state;
    }
    if (reading.reversed) {
        std::reverse(states.begin(), states.end());
    }
    return states;
}

IntPoint CornerOf(const BarcodeResult& result, int corner) {
    switch (corner) {
    case 1:
        return result.GetPoint1();
    case 2:
        return result.GetPoint2();
    case 3:
        return result.GetPoint3();
    default:
        return result.GetPoint4();
    }
}

// The bar count alone picks the symbology. A listed length never falls through to the default: 37
// bars with Australia Post disabled give null even when variable-length Royal Mail is on.
std::unique_ptr<Barcodes> MakeDecoder(std::size_t length, const ReaderSettings& settings) {
    const std::uint64_t mask = settings.TypeMask;
    switch (length) {
    case 37:
    case 52:
    case 67:
        return (mask & kAustraliaPost) != 0 ? std::make_unique<Solvaren::AustralianPostBarcode>() : nullptr;
    case 65:
        return (mask & kIntelligentMail) != 0 ? std::make_unique<Solvaren::IntelligentMailBarcode>() : nullptr;
    case 57:
    case 75:
        return (mask & kUpu) != 0 ? std::make_unique<Solvaren::UPU4State>() : nullptr;
    case 30:
    case 34:
    case 38:
    case 42:
        return (mask & kRoyalMail) != 0 ? std::make_unique<Solvaren::RoyalMailBarcode>() : nullptr;
    default:
        return settings.Options.RoyalMailVariableLengthDecoding && (mask & kRoyalMail) != 0
                   ? std::make_unique<Solvaren::RoyalMailBarcode>()
                   : nullptr;
    }
}

} // namespace

Reader4State::Reader4State(Solvaren::ProcessClock* clock, std::unique_ptr<Solvaren::ReaderHandOff>* handOff)
    : m_clock(clock), m_handOff(handOff) {}

// Leaves a decoder in the out parameter even when decoding fails, so callers must go by the return
// value; it is null when no enabled symbology fits the length.
bool Reader4State::DecodeStateString(std::string_view states, BarcodeResult*, const ReaderSettings& settings,
                                     std::unique_ptr<Barcodes>* decoder) {
    decoder->reset();
    std::unique_ptr<Barcodes> made = MakeDecoder(states.size(), settings);
    if (!made) {
        return false;
    }
    made->SetOptions(settings.Options);
    // A string_view need not end in a NUL; this copy does, and it is writable.
    std::string text(states);
    const bool decoded = made->DecodeWidthString(text.data()) != 0;
    *decoder = std::move(made);
    return decoded;
}

void Reader4State::DecodeRow(std::span<const PostalBar> bars, BarcodeResult& result, const ReaderSettings& settings) {
    std::unique_ptr<Barcodes> best;
    const Reading* bestReading = nullptr;
    for (const Reading& reading : kReadings) {
        // A decoder that does not decode, or loses to the one kept, is freed here.
        std::unique_ptr<Barcodes> decoder;
        // The comparison is strict, so on equal confidence the earlier reading stays.
        if (DecodeStateString(StatesOf(bars, reading), &result, settings, &decoder) &&
            (!best || decoder->GetConfidence() > best->GetConfidence())) {
            best = std::move(decoder);
            bestReading = &reading;
        }
        if (best && best->GetConfidence() > kGoodEnough) {
            break;
        }
    }
    if (!best) {
        // The result keeps the values FrameBand gave it.
        return;
    }

    result.SetType(best->GetTypeBit());
    result.SetName(best->GetDisplayName());
    result.SetCheckCharacterCount(m_options.AppendCheckCharacters ? best->GetCheckCharacterCount() : 0);
    // Keeps the length within the decoder's text buffer.
    const long textLength = std::clamp<long>(best->GetTextLength(), 0, Barcodes::kTextCapacity);
    result.SetValue(best->GetText(), textLength);
    int confidence = static_cast<int>(std::clamp<long>(best->GetConfidence(), 0, 100));
    const bool checked = best->IsChecksumValid();
    // Without a valid checksum the confidence is capped at 50: 80 becomes 50, while 30 stays.
    if (!checked && confidence > 49) {
        confidence = 50;
    }
    result.SetConfidence(confidence);
    result.SetChecksumValid(checked);
    const BarcodeResult row = result;
    result.SetPoints(CornerOf(row, bestReading->corners[0]), CornerOf(row, bestReading->corners[1]),
                     CornerOf(row, bestReading->corners[2]), CornerOf(row, bestReading->corners[3]));
    const IntPoint c1 = result.GetPoint1();
    const IntPoint c2 = result.GetPoint2();
    // Positive when y falls from corner 1 to corner 2. Corners (10,50) and (110,40) give 5.7
    // degrees, stored as 5.
    const double angle = std::atan2(static_cast<double>(c1.y) - c2.y, static_cast<double>(c2.x) - c1.x);
    result.SetSkew(Solvaren::TruncToInt(angle * Solvaren::kDegreesPerRadianTo10Places));
}

int Reader4State::Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out) {
    m_deadline = Solvaren::Deadline::InSeconds(k4StateBudgetSeconds, m_clock);
    // Must be set before the rows are visited, because the callback and DecodeRow read it.
    m_options = settings.Options;
    std::vector<PostalBar> bars;
    Solvaren::ForEachRowBand(
        settings, image, m_deadline, Solvaren::PostalRowKind::FourState, Solvaren::BandSearch::AboveQuarter, m_handOff,
        [&](const Solvaren::RowProfile& row, const Solvaren::HistogramPeak& band) {
            const std::int64_t bins = row.histogram.GetBinCount();
            const std::int64_t w = row.width;
            // The band's long edges, half a row width outside the ink.
            BarcodeResult result =
                Solvaren::FrameBand(row, w / 2 + bins / 2 - band.leftIndex, bins / 2 - band.rightIndex - w / 2);
            if (Solvaren::MeasureFourStateBars(image, result, m_options.RoyalMailVariableLengthDecoding, &bars)) {
                DecodeRow(bars, result, settings);
                out->push_back(std::make_unique<BarcodeResult>(result));
            }
            // Go on to the row's other bands, whether or not this one decoded.
            return false;
        });
    return 0;
}

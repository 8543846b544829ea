/*
 * Walks the row bands found in the image, measures each as a run of full and half bars, picks
 * PostNet or Planet by the height that prevails, and decodes the bars five at a time. Read sets
 * the deadline, options and type mask first, because the later steps take them from the members. A
 * wrong check digit does not reject a row, it only lowers the confidence.
 */
#include "readers/linear/postal/ReaderPostNet.h"

#include "core/AngleConstants.h"
#include "core/BarcodeTypes.h"
#include "core/Histogram.h"
#include "core/SaturatingCast.h"
#include "readers/linear/postal/PostNetBars.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using Solvaren::BarcodeResult;
using Solvaren::PostalBar;

namespace {

constexpr double kPostNetBudgetSeconds = 15;
constexpr std::uint64_t kPostNet = Solvaren::TypeMaskOf("POSTNET").value();
constexpr std::uint64_t kPlanet = Solvaren::TypeMaskOf("PLANET").value();
// The shortest row accepted: six digits of five bars plus two frame bars, 6 * 5 + 2 = 32.
constexpr std::size_t kMinBarCount = 32;
// The weights of the five bars of a digit; two marked bars weighing 11 stand for 0.
constexpr std::array<int, 5> kDigitWeights = {7, 4, 2, 1, 0};
constexpr int kBarsPerDigit = 5;
constexpr char kFull = 1;
constexpr char kHalf = 0;

// The counts include the check digit, so PostNet carries 5, 9 or 11 data digits and Planet 11 or
// 13.
bool IsDigitCount(std::uint64_t type, std::size_t digits) {
    if (type == kPostNet) {
        return digits == 6 || digits == 10 || digits == 12;
    }
    return digits == 12 || digits == 14;
}

} // namespace

ReaderPostNet::ReaderPostNet(Solvaren::ProcessClock* clock, std::unique_ptr<Solvaren::ReaderHandOff>* handOff)
    : m_clock(clock), m_handOff(handOff) {}

std::uint64_t ReaderPostNet::ChooseType(std::span<const PostalBar> bars) {
    if (bars.size() < kMinBarCount) {
        return 0;
    }
    // The frame bars are full in both codes and would bias the count. A valid digit marks two bars
    // of five, so six PostNet digits give 12 full and 18 half bars, and Planet the reverse.
    const auto inner = bars.subspan(1, bars.size() - 2);
    const auto full =
        std::count_if(inner.begin(), inner.end(), [](const PostalBar& bar) { return bar.state == kFull; });
    const auto half = static_cast<std::ptrdiff_t>(inner.size()) - full;
    return half > full ? kPostNet : full > half ? kPlanet : 0;
}

bool ReaderPostNet::DecodeBars(std::span<const PostalBar> bars, std::uint64_t type, BarcodeResult* result) {
    const std::size_t count = bars.size();
    if (count < kMinBarCount || bars.front().state != kFull || bars.back().state != kFull ||
        (type != kPostNet && type != kPlanet)) {
        return false;
    }
    const char marked = type == kPostNet ? kFull : kHalf;
    std::vector<int> digits;
    int sum = 0;
    for (std::size_t i = 0;; ++i) {
        const std::size_t first = 1 + kBarsPerDigit * i;
        // A digit group never takes in the closing frame bar.
        if (first + kBarsPerDigit > count - 1) {
            return false;
        }
        // Marks on 4 and 1 make 5; marks on 7 and 4 make 11, read as 0. The marks are counted too,
        // because the last bar weighs 0 and would not show in the sum.
        int value = 0;
        int marks = 0;
        for (std::size_t k = 0; k < kDigitWeights.size(); ++k) {
            if (bars[first + k].state == marked) {
                value += kDigitWeights[k];
                ++marks;
            }
        }
        if (marks != 2) {
            return false;
        }
        const int digit = value == 11 ? 0 : value;
        digits.push_back(digit);
        sum += digit;
        // Ends when the next group would take in the closing frame bar. With 32 bars, i = 4 gives
        // 31 and goes on, i = 5 gives 36 and stops at six digits.
        if (kBarsPerDigit * i + 11 >= count) {
            break;
        }
    }
    if (!IsDigitCount(type, digits.size())) {
        return false;
    }

    long long number = 0;
    for (std::size_t i = 0; i + 1 < digits.size(); ++i) {
        number = number * 10 + digits[i];
    }
    // Padding to this width restores the leading zeros that the number drops: 0, 1, 2, 3, 4
    // becomes 1234 and prints as 01234.
    int width = static_cast<int>(digits.size()) - 1;
    if (m_options.AppendCheckCharacters) {
        number = number * 10 + digits.back();
        ++width;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, number);
    const std::string value = text;

    result->SetType(type);
    result->SetName(type == kPostNet ? "PostNet" : "Planet");
    result->SetCheckCharacterCount(m_options.AppendCheckCharacters ? 1 : 0);
    result->SetValue(value.c_str(), static_cast<std::int64_t>(value.size()) + 1);
    const bool checked = sum % 10 == 0;
    result->SetChecksumValid(checked);
    result->SetConfidence(checked ? 100 : 50);
    // The skew comes from the corner points, so the result must be framed before it is decoded.
    const IntPoint c3 = result->GetPoint3();
    const IntPoint c4 = result->GetPoint4();
    const double angle = std::atan2(static_cast<double>(c3.y) - c4.y, static_cast<double>(c3.x) - c4.x);
    result->SetSkew(Solvaren::TruncToInt(angle * Solvaren::kDegreesPerRadianTo10Places));
    return true;
}

int ReaderPostNet::Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out) {
    m_deadline = Solvaren::Deadline::InSeconds(kPostNetBudgetSeconds, m_clock);
    m_options = settings.Options;
    m_typeMask = settings.TypeMask;
    std::vector<PostalBar> bars;
    Solvaren::ForEachRowBand(settings, image, m_deadline, Solvaren::PostalRowKind::TwoState,
                             Solvaren::BandSearch::QuarterProminence, m_handOff,
                             [&](const Solvaren::RowProfile& row, Solvaren::HistogramPeak band) {
                                 const std::int64_t bins = row.histogram.GetBinCount();
                                 const std::int64_t w = row.width;
                                 // Widened first, because both offsets use the band's indexes.
                                 // With w = 400, bins = 1000 and a band from 480 to 520 they are
                                 // 100 + 500 - 480 = 120 and 500 - 520 - 100 = -120.
                                 Solvaren::ExtendPeakToQuarter(row.histogram, band);
                                 // The band's long edges, a quarter row width outside the ink.
                                 BarcodeResult result = Solvaren::FrameBand(row, w / 4 + bins / 2 - band.leftIndex,
                                                                            bins / 2 - band.rightIndex - w / 4);
                                 if (!Solvaren::MeasureTwoStateBars(image, result, m_typeMask, &bars)) {
                                     return false;
                                 }
                                 const std::uint64_t type = ChooseType(bars);
                                 // A tie or a short row has type 0, which matches no mask and is
                                 // dropped here.
                                 if ((type & m_typeMask) == 0 || !DecodeBars(bars, type, &result)) {
                                     return false;
                                 }
                                 // The first row that decodes ends the cluster's bands.
                                 out->push_back(std::make_unique<BarcodeResult>(result));
                                 return true;
                             });
    return 0;
}

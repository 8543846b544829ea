#include "symbologies/Decoder1D.h"

#include "core/AngleConstants.h"
#include "core/SaturatingCast.h"
#include "core/Status.h"
#include "symbologies/SymbologyFactory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Solvaren {

namespace {

// Fewer elements than this cannot hold any symbology's start, character and stop.
constexpr int kMinElements = 12;
// The widest element any image can hold; larger, infinite or NaN widths come from a broken measurement and
// would keep the class widening going for ever.
constexpr float kMaxElementWidth = 65536.0f;
// The width histograms get 16 bins per average element, and never more than this.
constexpr std::int64_t kMaxClassBins = 65536;
// Widening rounds of the class limits; each widens by at least a quarter of the narrowest class, so this
// covers elements hundreds of times wider than any class while bounding the work on a hostile record.
constexpr int kMaxWideningRounds = 1024;
// Width strings longer than this are not offered to the symbologies.
constexpr std::size_t kMaxWidthString = 1000;

std::int64_t AbsDiff(int a, int b) {
    return std::llabs(std::int64_t{a} - b);
}

// Sets reversed to the lines with each line's widths reversed, reusing its buffers.
void ReverseLines(const MeasuredLines& lines, MeasuredLines& reversed) {
    reversed.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        reversed[i].assign(lines[i].begin(), lines[i].end());
    }
    for (std::vector<uint16_t>& line : reversed) {
        // A line's widths end at its first 0 entry; what follows stays in place.
        const auto end = std::find(line.begin(), line.end(), uint16_t{0});
        std::reverse(line.begin(), end);
    }
}

// The edges of a peak: its half-height indices moved by the share of the bins around them above the valley.
float LeftEdge(const Histogram& histogram, const HistogramPeak& peak) {
    const double rise = static_cast<double>(peak.maximum - peak.leftValley);
    const double share = rise > 0 ? (static_cast<double>(histogram.GetBin(peak.leftIndex - 1)) +
                                     static_cast<double>(histogram.GetBin(peak.leftIndex)) -
                                     2.0 * static_cast<double>(peak.leftValley)) /
                                        rise
                                  : 0.0;
    return static_cast<float>(static_cast<double>(peak.leftIndex + 1) - share);
}

float RightEdge(const Histogram& histogram, const HistogramPeak& peak) {
    const double rise = static_cast<double>(peak.maximum - peak.rightValley);
    const double share = rise > 0 ? (static_cast<double>(histogram.GetBin(peak.rightIndex)) +
                                     static_cast<double>(histogram.GetBin(peak.rightIndex + 1)) -
                                     2.0 * static_cast<double>(peak.rightValley)) /
                                        rise
                                  : 0.0;
    return static_cast<float>(share + static_cast<double>(peak.rightIndex));
}

// The first class in use whose upper limit is not below the width; -1 when the element is wider than all.
int FirstClassReaching(const DecoderBarWidths& set, float width) {
    for (int c = 0; c < set.count; ++c) {
        if (set.hi[static_cast<std::size_t>(c)] >= width) {
            return c;
        }
    }
    return -1;
}

void ClearClass(DecoderBarWidths& set, int c) {
    const std::size_t k = static_cast<std::size_t>(c);
    set.lo[k] = set.centre[k] = set.hi[k] = DecoderBarWidths::kUnusedLimit;
    set.value[k] = -1;
}

void Widen(DecoderBarWidths& set) {
    const float f = std::max(0.25f * set.centre[0], 0.3f);
    for (int c = 0; c < set.count; ++c) {
        set.lo[static_cast<std::size_t>(c)] -= f;
        set.hi[static_cast<std::size_t>(c)] += f;
    }
    for (int c = 0; c + 1 < set.count; ++c) {
        const std::size_t k = static_cast<std::size_t>(c);
        if (set.hi[k] > set.lo[k + 1]) {
            set.hi[k] = set.lo[k + 1] = (set.hi[k] + set.lo[k + 1]) / 2;
        }
    }
}

// Merges elements across edges of little level change (a bar split by a light streak, a space bridged by a
// speck). False when the threshold has grown too large and the merging stops.
bool MergeWeakEdges(BarWidthRecord& record, std::int64_t& threshold) {
    int count = record.count;
    if (count <= 1) {
        return false;
    }
    auto& widths = record.widths;
    auto& levels = record.levels;
    const std::int64_t maxLevel = record.maxLevel;
    std::int64_t weakest = maxLevel;
    for (int j = 1; j < count; ++j) {
        weakest =
            std::min(weakest, AbsDiff(levels[static_cast<std::size_t>(j)], levels[static_cast<std::size_t>(j - 1)]));
    }
    const std::int64_t floor = std::max(threshold, weakest);
    if (maxLevel / 4 + floor >= maxLevel) {
        return false;
    }
    threshold = floor + maxLevel / 8 + 2;

    const auto level = [&](int i) { return levels[static_cast<std::size_t>(i)]; };
    const auto width = [&](int i) -> float& { return widths[static_cast<std::size_t>(i)]; };
    // Removes elements at and at + 1.
    const auto removeTwo = [&](int at) {
        for (int k = at; k + 2 < count; ++k) {
            widths[static_cast<std::size_t>(k)] = widths[static_cast<std::size_t>(k + 2)];
            levels[static_cast<std::size_t>(k)] = levels[static_cast<std::size_t>(k + 2)];
        }
        count -= 2;
    };
    int n = 1;
    while (n < count) {
        if (AbsDiff(level(n), level(n - 1)) > threshold) {
            ++n;
            continue;
        }
        const std::int64_t left = n == 1 ? level(0) : AbsDiff(level(n - 1), level(n - 2));
        if (n < count - 1) {
            const std::int64_t right = AbsDiff(level(n), level(n + 1));
            if (left >= right) {
                width(n - 1) += width(n) + width(n + 1);
                levels[static_cast<std::size_t>(n - 1)] = level(n + 1);
                removeTwo(n);
                n = std::max(n + 1, 3) - 2;
                continue;
            }
        } else if (left >= level(count - 1)) {
            ++n;
            continue;
        }
        if (n == 1) {
            n = 2;
            continue;
        }
        width(n - 2) += width(n - 1) + width(n);
        removeTwo(n - 1);
        n = std::max(n, 3) - 2;
    }
    record.count = count;
    // Merged widths stay within the measurable range, so the class widening stays bounded.
    for (int i = 0; i < count; ++i) {
        if (!(std::fabs(width(i)) <= kMaxElementWidth)) {
            return false;
        }
    }
    return true;
}

// Whether a symbology's decode is taken. A reading of the EAN/UPC family or an add-on whose check fails is not:
// every printed symbol carries a check digit (an add-on its parity pattern) that holds, so a failed check proves a
// misread digit. A digit that EAN-13 restored from the check passes it.
bool Accepted(const Barcodes& symbology, int result) {
    if (result <= 0) {
        return false;
    }
    switch (symbology.GetTypeBit()) {
    case kTypeEan13:
    case kTypeUpcA:
    case kTypeEan8:
    case kTypeUpcE:
    case kTypeAdd5:
        return symbology.IsChecksumValid();
    case kTypeAdd2:
        // The 2-digit add-on keeps no check flag: its parity lowers the confidence to 50 alone.
        return result >= 100;
    default:
        return true;
    }
}

} // namespace

Decoder1D::~Decoder1D() = default;

void Decoder1D::SetSymbologies(uint64_t typeMask, const DecodeOptions& options) {
    m_twoWidth.clear();
    m_multiWidth.clear();
    // The decoder serves the linear symbologies only; other bits of the mask create nothing.
    m_typeMask = typeMask & kLinearTypes;
    CreateDecoderSymbologies(m_typeMask, options.Code39StartStopPatternsAreMandatory, m_twoWidth, m_multiWidth);
    for (auto& symbology : m_twoWidth) {
        symbology->SetOptions(options);
    }
    for (auto& symbology : m_multiWidth) {
        symbology->SetOptions(options);
    }
}

void Decoder1D::ResetSymbologies() {
    for (auto& symbology : m_twoWidth) {
        symbology->ResetDecode();
    }
    for (auto& symbology : m_multiWidth) {
        symbology->ResetDecode();
    }
    m_forward = true;
}

Barcodes* Decoder1D::TryMeasured(const SymbologyList& list, const std::string& widths, const MeasuredLines& lines,
                                 uint64_t linesStamp, bool& reversed) {
    if (widths.size() > kMaxWidthString) {
        return nullptr;
    }
    std::string& copy = m_widthCopy;
    for (const auto& symbology : list) {
        copy.assign(widths);
        if (Accepted(*symbology, symbology->DecodeMeasuredWidths(copy.data(), lines))) {
            m_forward = true;
            return symbology.get();
        }
        if (!symbology->HasStartStopPatterns()) {
            continue;
        }
        if (!reversed) {
            if (linesStamp == 0 || linesStamp != m_reversedStamp) {
                ReverseLines(lines, m_reversedLines);
                m_reversedStamp = linesStamp;
            }
            m_reversedWidths.assign(widths.rbegin(), widths.rend());
            reversed = true;
        }
        copy.assign(m_reversedWidths);
        if (Accepted(*symbology, symbology->DecodeMeasuredWidths(copy.data(), m_reversedLines))) {
            m_forward = false;
            return symbology.get();
        }
    }
    return nullptr;
}

Barcodes* Decoder1D::TryHinted(const SymbologyList& list, const std::string& widths, const std::string& hints) {
    if (widths.size() > kMaxWidthString) {
        return nullptr;
    }
    for (const auto& symbology : list) {
        std::string& widthCopy = m_widthCopy;
        std::string& hintCopy = m_hintCopy;
        widthCopy.assign(widths);
        hintCopy.assign(hints);
        if (Accepted(*symbology, symbology->DecodeWidthStringWithHints(widthCopy.data(), hintCopy.data()))) {
            m_forward = true;
            return symbology.get();
        }
        if (!symbology->HasStartStopPatterns()) {
            continue;
        }
        widthCopy.assign(widths.rbegin(), widths.rend());
        hintCopy.assign(hints.rbegin(), hints.rend());
        if (Accepted(*symbology, symbology->DecodeWidthStringWithHints(widthCopy.data(), hintCopy.data()))) {
            m_forward = false;
            return symbology.get();
        }
    }
    return nullptr;
}

void Decoder1D::SetCorners(const std::array<IntPoint, 4>& corners, BarcodeResult* result) const {
    // Read reversed, the symbol's first corner is the record's third.
    if (m_forward) {
        result->SetPoints(corners[0], corners[1], corners[2], corners[3]);
    } else {
        result->SetPoints(corners[2], corners[3], corners[0], corners[1]);
    }
}

int Decoder1D::DecodeWidthStrings(WidthStringRecord* record, BarcodeResult* result) {
    if (record == nullptr || result == nullptr) {
        return kStatusInvalidParameter;
    }
    // Both lists read the same record: its reversal is made once.
    bool reversed = false;
    Barcodes* found = TryMeasured(m_multiWidth, record->widths, record->lines, record->linesStamp, reversed);
    if (found == nullptr) {
        found = TryMeasured(m_twoWidth, record->widths, record->lines, record->linesStamp, reversed);
    }
    // The tolerant lookups read one hint per element, so a hint string of another length is not used.
    if (found == nullptr && !record->hints.empty() && record->hints.size() == record->widths.size()) {
        found = TryHinted(m_multiWidth, record->widths, record->hints);
        if (found == nullptr) {
            found = TryHinted(m_twoWidth, record->widths, record->hints);
        }
    }
    if (found != nullptr) {
        SetCorners(record->corners, result);
        FillResult(found, result);
    }
    return kStatusOk;
}

void Decoder1D::FillResult(Barcodes* symbology, BarcodeResult* result) const {
    if (symbology == nullptr || result == nullptr) {
        return;
    }
    result->SetChecksumValid(symbology->IsChecksumValid());
    result->SetCheckCharacterCount(symbology->GetCheckCharactersKept());
    // The length counts the terminating NUL; it never reaches past the text buffer.
    const long length = std::clamp<long>(symbology->GetTextLength(), 0, Barcodes::kTextCapacity);
    result->SetValue(symbology->GetText(), length);
    result->SetConfidence(static_cast<int>(std::clamp<long>(symbology->GetConfidence(), 0, 100)));
    if (result->GetConfidence() >= 31) {
        result->SetName(symbology->GetDisplayName());
        result->SetType(symbology->GetTypeBit());
    } else {
        result->SetName("");
        result->SetType(0);
    }
    const IntPoint& p1 = result->GetPoint1();
    const IntPoint& p2 = result->GetPoint2();
    double degrees =
        std::atan2(static_cast<double>(p1.y) - p2.y, static_cast<double>(p2.x) - p1.x) * kDegreesPerRadianTo10Places;
    if (degrees < 0) {
        degrees += 360;
    } else if (degrees > 360) {
        degrees -= 360;
    }
    result->SetSkew(static_cast<int>(degrees));
}

int Decoder1D::DecodeBarWidths(BarWidthRecord* record, BarcodeResult* result) {
    m_classifications = 0;
    if (record == nullptr || result == nullptr) {
        return kStatusInvalidParameter;
    }
    const int entryCount = record->count;
    // A count past the arrays, or a width no image can hold, is a broken record: nothing to decode.
    if (entryCount > BarWidthRecord::kCapacity || entryCount < kMinElements) {
        return kStatusOk;
    }
    for (int i = 0; i < entryCount; ++i) {
        if (!(std::fabs(record->widths[static_cast<std::size_t>(i)]) <= kMaxElementWidth)) {
            return kStatusOk;
        }
    }
    std::int64_t threshold = 0;
    int quality = -1;
    while (record->count >= kMinElements) {
        const int status = EstimateWidthClasses(*record, quality);
        if (status != kStatusOk) {
            record->count = entryCount;
            return status;
        }
        if (Barcodes* found = TryClassSets(*record)) {
            SetCorners(record->corners, result);
            FillResult(found, result);
            break;
        }
        if (!MergeWeakEdges(*record, threshold)) {
            break;
        }
    }
    if (quality >= 0) {
        record->count = entryCount;
        result->SetConfidence(static_cast<int>(std::int64_t{result->GetConfidence()} * quality / 100));
    }
    return kStatusOk;
}

int Decoder1D::EstimateWidthClasses(const BarWidthRecord& record, int& quality) {
    m_barSets.clear();
    m_spaceSets.clear();
    const int count = record.count;
    // 16 bins per average element; far-off corners cannot ask for more than kMaxClassBins.
    const std::int64_t distance = record.corners[0].ManhattanDistance(record.corners[1]);
    const std::int64_t bins = std::clamp<std::int64_t>(distance * 16 / count, 32, kMaxClassBins);
    Histogram bars;
    Histogram spaces;
    bars.Allocate(static_cast<int>(bins));
    spaces.Allocate(static_cast<int>(bins));
    const double scale = 128.0 / static_cast<double>(bins);

    double barWeighted = 0;
    double barWidth = 0;
    double spaceWeighted = 0;
    double spaceWidth = 0;
    for (int i = 0; i < count; ++i) {
        const double width = record.widths[static_cast<std::size_t>(i)];
        const double weighted = width * record.levels[static_cast<std::size_t>(i)];
        const float position = static_cast<float>(scale * width);
        if (i % 2 == 0) {
            bars.AddFractional(10, position);
            barWeighted += weighted;
            barWidth += width;
        } else {
            spaces.AddFractional(10, position);
            spaceWeighted += weighted;
            spaceWidth += width;
        }
    }
    const Int128 barMean = TruncToInt64(barWidth > 1 ? barWeighted / barWidth : barWeighted);
    const Int128 spaceMean = TruncToInt64(spaceWidth > 1 ? spaceWeighted / spaceWidth : spaceWeighted);
    const Int128 maxLevel = record.maxLevel;
    const Int128 v = std::max<Int128>(maxLevel, 1);
    // Light spaces and dark bars give 100; the confidence of a decode is scaled by it.
    const Int128 q = 100 + (-100 * spaceMean) / v + (-100 * (maxLevel - barMean)) / v;
    if (q < 0) {
        quality = 0;
        return kStatusOk;
    }
    quality = static_cast<int>(std::min<Int128>(q, 100));
    if (q <= 80) {
        return kStatusOk;
    }
    const float floatScale = static_cast<float>(scale);
    const int status = CollectClassSets(bars, m_barSets, floatScale);
    if (status != kStatusOk) {
        return status;
    }
    return CollectClassSets(spaces, m_spaceSets, floatScale);
}

int Decoder1D::CollectClassSets(Histogram& histogram, DecoderBarWidthsList& sets, float scale) {
    int status = histogram.FindPeaks(8, 0);
    if (status != kStatusOk || histogram.GetPeakCount() == 0) {
        return status;
    }
    // Leading peaks dwarfed by their successor are noise (specks, split edges), not a width class.
    int minor = 0;
    while (minor + 1 < histogram.GetPeakCount() &&
           histogram.GetPeak(minor + 1)->maximum > 4 * histogram.GetPeak(minor)->maximum) {
        ++minor;
    }
    for (int k = minor - 1; k >= 0; --k) {
        histogram.RemovePeak(k);
    }

    DecoderBarWidths set;
    const auto setFirstClass = [&](bool keepLo) {
        const HistogramPeak& first = *histogram.GetPeak(0);
        const float centre = histogram.GetCentroid(first);
        set.centre[0] = centre;
        if (!keepLo) {
            set.lo[0] = std::min(LeftEdge(histogram, first), centre - centre / 3);
        }
        set.hi[0] = std::max(RightEdge(histogram, first), centre + centre / 3);
        set.value[0] = 1;
        set.count = 1;
    };
    setFirstClass(false);
    for (;;) {
        const float tolerance = std::max(set.centre[0] / 2, 0.5f);
        for (int i = 1; i < histogram.GetPeakCount();) {
            const float gap =
                histogram.GetCentroid(*histogram.GetPeak(i)) - histogram.GetCentroid(*histogram.GetPeak(i - 1));
            if (gap <= tolerance) {
                histogram.MergeWithNextPeak(i - 1);
            } else {
                ++i;
            }
        }
        status = BuildClassSets(histogram, set, 0, sets, scale);
        if (status != kStatusOk || histogram.GetPeakCount() < 2) {
            return status;
        }
        // A second peak hugging the first is the first class's own tail.
        const HistogramPeak& second = *histogram.GetPeak(1);
        if (0.5f * set.lo[0] + 0.6f > static_cast<float>(second.leftIndex) - set.hi[0] &&
            0.5f * set.centre[0] + 1 > static_cast<float>(second.rightIndex) - set.hi[0]) {
            histogram.MergeWithNextPeak(0);
            setFirstClass(true);
            continue;
        }
        return kStatusOk;
    }
}

int Decoder1D::BuildClassSets(Histogram& histogram, DecoderBarWidths& set, int start, DecoderBarWidthsList& sets,
                              float scale) {
    int candidate = -1;
    float candidateCentre = 0;
    for (int idx = start + 1; idx < histogram.GetPeakCount(); ++idx) {
        if (set.count >= 4) {
            return kStatusOk;
        }
        const HistogramPeak* peak = histogram.GetPeak(idx);
        if (peak == nullptr) {
            return kStatusInvalidParameter;
        }
        if (candidate < 0) {
            candidate = idx;
            candidateCentre = histogram.GetCentroid(*peak);
        } else {
            const HistogramPeak* k = histogram.GetPeak(candidate);
            if (k == nullptr) {
                return kStatusInvalidParameter;
            }
            const float d = histogram.GetCentroid(*peak) - candidateCentre;
            if (d > std::max(set.centre[0], 0.5f)) {
                return kStatusOk;
            }
            if (d >= set.centre[0] / 2 + 1) {
                // A distinct peak: the higher one is the better class, unless one dwarfs the other.
                if (peak->maximum > 4 * k->maximum ||
                    (peak->maximum > k->maximum && peak->maximum < 2 * k->rightValley)) {
                    candidate = idx;
                    candidateCentre = histogram.GetCentroid(*peak);
                } else if (!(k->maximum > 4 * peak->maximum) &&
                           (k->maximum <= peak->maximum || k->maximum >= 2 * peak->leftValley)) {
                    return kStatusOk;
                }
            } else {
                // Too close to be a class of its own: the peaks up to here join the candidate.
                for (int j = idx; j > candidate; --j) {
                    histogram.MergeWithNextPeak(candidate);
                }
                const HistogramPeak* merged = histogram.GetPeak(candidate);
                if (merged == nullptr) {
                    return kStatusInvalidParameter;
                }
                candidateCentre = histogram.GetCentroid(*merged);
                idx = candidate;
            }
        }
        const HistogramPeak* k = histogram.GetPeak(candidate);
        if (k == nullptr) {
            return kStatusInvalidParameter;
        }
        const int c = set.count;
        const std::size_t slot = static_cast<std::size_t>(c);
        set.centre[slot] = candidateCentre;
        set.lo[slot] = std::min(LeftEdge(histogram, *k), candidateCentre - set.centre[0] / 3);
        set.hi[slot] = std::max(RightEdge(histogram, *k), candidateCentre + set.centre[0] / 3);
        set.value[slot] = c + 1;
        set.count = c + 1;
        const int status = BuildClassSets(histogram, set, idx, sets, scale);
        set.count = c;
        ClearClass(set, c);
        if (status != kStatusOk) {
            return status;
        }
    }
    if (candidate >= 0) {
        return kStatusOk;
    }
    // No peak after start: the set is complete. Its limits go from bins to pixels, and touching classes
    // meet halfway.
    DecoderBarWidths done = set;
    for (int c = 0; c < done.count; ++c) {
        const std::size_t k = static_cast<std::size_t>(c);
        done.lo[k] /= scale;
        done.centre[k] /= scale;
        done.hi[k] /= scale;
    }
    for (int c = 0; c + 1 < done.count; ++c) {
        const std::size_t k = static_cast<std::size_t>(c);
        if (done.lo[k + 1] < done.hi[k]) {
            done.lo[k + 1] = done.hi[k] = (done.lo[k + 1] + done.hi[k]) / 2;
        }
    }
    sets.push_back(done);
    // With a class missing from the histogram, the wider classes may stand for more modules.
    if (done.count == 2) {
        for (const int second : {3, 4}) {
            DecoderBarWidths variant = done;
            variant.value[1] = second;
            sets.push_back(variant);
        }
    } else if (done.count == 3) {
        for (const std::array<int, 3>& values : {std::array<int, 3>{1, 2, 4}, std::array<int, 3>{1, 3, 4}}) {
            DecoderBarWidths variant = done;
            std::copy(values.begin(), values.end(), variant.value.begin());
            sets.push_back(variant);
        }
    }
    return kStatusOk;
}

Barcodes* Decoder1D::TryClassSets(const BarWidthRecord& record) {
    for (const DecoderBarWidths& bars : m_barSets) {
        for (const DecoderBarWidths& spaces : m_spaceSets) {
            m_currentBars = bars;
            m_currentSpaces = spaces;
            AdjustClassLimits(record);
            // A list without symbologies cannot decode, so its classifications are not tried.
            if (!m_twoWidth.empty()) {
                if (Barcodes* found = Classify(record, 0, true)) {
                    return found;
                }
            }
            if (!m_multiWidth.empty()) {
                if (Barcodes* found = Classify(record, 0, false)) {
                    return found;
                }
            }
        }
    }
    return nullptr;
}

void Decoder1D::AdjustClassLimits(const BarWidthRecord& record) {
    const std::size_t pairs = m_barSets.size() * m_spaceSets.size();
    // The more combinations are tried, the fewer elements each may leave outside its class.
    const int allowed = m_spaceSets.empty() || pairs <= 1 ? 8 : pairs <= 3 ? 6 : pairs <= 6 ? 4 : pairs <= 12 ? 2 : 0;
    for (int round = 0; round < kMaxWideningRounds; ++round) {
        int barOutliers = 0;
        int spaceOutliers = 0;
        for (int i = 0; i < record.count; ++i) {
            const DecoderBarWidths& set = i % 2 == 0 ? m_currentBars : m_currentSpaces;
            const float width = record.widths[static_cast<std::size_t>(i)];
            const int c = FirstClassReaching(set, width);
            if (c >= 0 && width < set.lo[static_cast<std::size_t>(c)]) {
                ++(i % 2 == 0 ? barOutliers : spaceOutliers);
            }
        }
        if (barOutliers + spaceOutliers <= allowed) {
            return;
        }
        if (barOutliers >= spaceOutliers) {
            Widen(m_currentBars);
        }
        if (spaceOutliers >= barOutliers) {
            Widen(m_currentSpaces);
        }
    }
}

Barcodes* Decoder1D::Classify(const BarWidthRecord& record, int start, bool twoWidth) {
    // Each element under its class's limit doubles the alternatives; past the budget the record is given up.
    if (m_classifications >= kMaxClassifications) {
        return nullptr;
    }
    ++m_classifications;
    const int count = record.count;
    const DecoderBarWidths& bars = m_currentBars;
    const DecoderBarWidths& spaces = m_currentSpaces;
    const auto widthOf = [&](int i) { return record.widths[static_cast<std::size_t>(i)]; };
    for (int i = start; i < count; ++i) {
        const DecoderBarWidths& set = i % 2 == 0 ? bars : spaces;
        int c = 0;
        if (set.count > 1) {
            c = FirstClassReaching(set, widthOf(i));
            if (c < 0) {
                c = set.count - 1;
            }
        }
        m_elementClassIndex[static_cast<std::size_t>(i)] = c;
        m_elementClasses[static_cast<std::size_t>(i)] = set.value[static_cast<std::size_t>(c)];
    }
    // Two-width codes with three close space classes: the wide spaces are read one class narrower.
    if (twoWidth && bars.count < 3 && spaces.count >= 3 && spaces.value[0] == 1 && spaces.value[1] == 2 &&
        spaces.value[2] == 3 && spaces.centre[2] - spaces.centre[1] < 2.5f &&
        spaces.centre[1] - spaces.centre[0] > spaces.centre[2] - spaces.centre[1] + 0.4f) {
        for (int i = start; i < count; ++i) {
            const int c = m_elementClassIndex[static_cast<std::size_t>(i)];
            if (i % 2 == 1 && c >= 2) {
                m_elementClasses[static_cast<std::size_t>(i)] = spaces.value[static_cast<std::size_t>(c - 1)];
            }
        }
    }
    const SymbologyList& list = twoWidth ? m_twoWidth : m_multiWidth;
    if (bool reversed = false;
        Barcodes* found = TryMeasured(list, BuildWidthString(count), record.lines, 0, reversed)) {
        return found;
    }
    // Alternatives for the elements below their class's lower limit, last element first.
    int e = count - 1;
    while (e >= start) {
        const std::size_t at = static_cast<std::size_t>(e);
        const int c = m_elementClassIndex[at];
        const float width = widthOf(e);
        if (e % 2 == 0) {
            if (c > 0 && width < bars.lo[static_cast<std::size_t>(c)]) {
                m_elementClasses[at] = bars.value[static_cast<std::size_t>(c - 1)];
                if (Barcodes* found = Classify(record, e + 1, twoWidth)) {
                    return found;
                }
            }
            --e;
            continue;
        }
        if (c > 0 && width < spaces.lo[static_cast<std::size_t>(c)]) {
            m_elementClasses[at] = spaces.value[static_cast<std::size_t>(c - 1)];
            if (Barcodes* found = Classify(record, e + 1, twoWidth)) {
                return found;
            }
            --e;
            continue;
        }
        // A too narrow space may be a speck of light inside one bar: the space and its bars become one bar.
        if (c == 0 && width < spaces.lo[0] && e + 1 < count) {
            const float sum = widthOf(e - 1) + width + widthOf(e + 1);
            const int lastBar = std::max(bars.count - 1, 0);
            if (sum <= bars.hi[static_cast<std::size_t>(lastBar)]) {
                int k = FirstClassReaching(bars, sum);
                if (k < 0) {
                    k = lastBar;
                }
                m_elementClasses[at] = -(k + 1);
                if (Barcodes* found = Classify(record, e + 1, twoWidth)) {
                    return found;
                }
                e -= 2;
                continue;
            }
        }
        --e;
    }
    return nullptr;
}

std::string Decoder1D::BuildWidthString(int count) const {
    std::string widths;
    widths.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int value = m_elementClasses[static_cast<std::size_t>(i)];
        if (value >= 1 && value <= 4) {
            widths += static_cast<char>('0' + value);
        } else if (value < 0 && value >= -9) {
            // Three elements read as one bar: the bar before, this space and the bar after.
            if (!widths.empty()) {
                widths.pop_back();
            }
            ++i;
            widths += static_cast<char>('0' - value);
        } else {
            widths += '0';
        }
    }
    return widths;
}

} // namespace Solvaren

#include "readers/pdf417/PDF417Codewords.h"

#include "core/BitmapWalk.h"
#include "core/SaturatingCast.h"
#include "readers/pdf417/PDF417CodewordTables.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace Solvaren {
namespace {

constexpr int kModulesPerCharacter = 17;
constexpr int32_t kNoKey = -1;

int32_t KeyOfDigits(const std::array<int, 7>& digits) noexcept {
    int32_t key = 0;
    for (int i = 0; i < 6; ++i) {
        key = (key << 4) | digits[i];
    }
    return key;
}

// Squared deviation of the six edge distances, in modules, from the key's digits.
double KeyError(int32_t key, const std::array<int64_t, 7>& edges, int64_t total) noexcept {
    const double module = static_cast<double>(total) / kModulesPerCharacter;
    double sum = 0;
    for (int i = 0; i < 6; ++i) {
        const int digit = (key >> (4 * (5 - i))) & 0xF;
        const double deviation = digit - static_cast<double>(edges[i]) / module;
        sum += deviation * deviation;
    }
    return sum;
}

// The edge digits of the scaled distances, their deviations from the band centres and the sum of the deviations.
struct Classification {
    std::array<int, 7> digits{};
    std::array<int64_t, 7> deviations{};
    int64_t sum = 0;

    int OddSum() const noexcept { return digits[0] + digits[2] + digits[4] + digits[6]; }
};

Classification Classify(const std::array<int64_t, 7>& scaled, int64_t total) noexcept {
    Classification c;
    for (int i = 0; i < 7; ++i) {
        c.digits[i] = PDF417EdgeDigit(scaled[i], total);
        c.deviations[i] = scaled[i] - 2 * c.digits[i] * total;
        c.sum += c.deviations[i];
    }
    return c;
}

// The widths rounded to whole modules, walking from the first element or (backward) from the last, as an edge key;
// kNoKey when an edge falls outside 2..9, which no character has. Empty when the width left reaches 0 before an
// element is rounded.
std::optional<int32_t> RoundedKey(const std::array<int32_t, 8>& widths, int64_t total, bool backward) noexcept {
    std::array<int64_t, 8> modules{};
    int64_t modulesLeft = kModulesPerCharacter;
    int64_t widthLeft = total;
    const int steps = backward ? 8 : 7;
    for (int k = 0; k < steps; ++k) {
        const int i = backward ? 7 - k : k;
        if (widthLeft <= 0) {
            return std::nullopt;
        }
        const double share = static_cast<double>(widths[i]) * static_cast<double>(modulesLeft) / widthLeft;
        modules[i] = std::max(1, RoundToInt(share));
        modulesLeft -= modules[i];
        widthLeft -= widths[i];
    }
    int32_t key = 0;
    for (int i = 0; i < 6; ++i) {
        const int64_t edge = modules[i] + modules[i + 1];
        if (edge < 2 || edge > 9) {
            return kNoKey;
        }
        key = (key << 4) | static_cast<int32_t>(edge);
    }
    return key;
}

int32_t FindByKey(int32_t key) noexcept {
    return key == kNoKey ? kPDF417NoCodeword : FindPDF417PatternByEdges(key);
}

bool IsNoCodeword(int32_t entry) noexcept {
    return PDF417EntryValue(entry) == kPDF417ValueMask;
}

void SetConfidence(int32_t* confidence, int32_t value) noexcept {
    if (confidence != nullptr) {
        *confidence = value;
    }
}

// The measuring walk: DdaWalk's pixels (the minor coordinate carried as the same double, as SeekAlongMajor in
// MicroPDF417LineWalks does), stopping at the first step outside the border: a step may not land on column 0 or
// row 0, nor outside. The steps before the major coordinate leaves are counted up front, so each step tests only
// the minor one; the walk reads only pixels inside the image. The position is kept after the step that leaves.
class ElementWalk {
public:
    ElementWalk(const tagBITMAP& image, IntPoint start, const IntPoint& direction) noexcept : m_ink(image) {
        m_xMajor = std::llabs(int64_t{direction.x}) >= std::llabs(int64_t{direction.y});
        const int64_t majorDelta = m_xMajor ? direction.x : direction.y;
        const int64_t minorDelta = m_xMajor ? direction.y : direction.x;
        m_majorStep = majorDelta < 0 ? -1 : 1;
        m_minorStep = static_cast<double>(minorDelta) / static_cast<double>(std::llabs(majorDelta));
        m_major = m_xMajor ? start.x : start.y;
        m_minor = (m_xMajor ? start.y : start.x) + 0.5;
        m_minorAt = static_cast<int64_t>(m_minor);
        m_minorSize = m_xMajor ? image.bmHeight : image.bmWidth;
        m_stepsLeft = m_majorStep < 0 ? m_major - 1 : (m_xMajor ? image.bmWidth : image.bmHeight) - 1 - m_major;
    }

    bool Step() noexcept {
        m_major += m_majorStep;
        m_minor += m_minorStep;
        m_minorAt = static_cast<int64_t>(m_minor);
        --m_stepsLeft;
        m_atBorder = m_stepsLeft < 0 || m_minorAt <= 0 || m_minorAt >= m_minorSize;
        return !m_atBorder;
    }
    // Only at the start (inside the image) or after a step that stayed inside the border.
    bool IsInk() const noexcept { return m_xMajor ? m_ink(m_major, m_minorAt) : m_ink(m_minorAt, m_major); }
    IntPoint Position() const noexcept {
        const auto major = static_cast<int>(m_major);
        const auto minor = static_cast<int>(m_minorAt);
        return m_xMajor ? IntPoint(major, minor) : IntPoint(minor, major);
    }

    // The lengths of up to count runs from here, alternating from the given colour, into widths; how many of them
    // ended before the border (count when all did). The run the border ends gets the pixels it had; the runs after
    // it are not written.
    int MeasureRuns(bool ink, int32_t* widths, int count) noexcept {
        return m_xMajor ? MeasureRunsAlong<true>(ink, widths, count) : MeasureRunsAlong<false>(ink, widths, count);
    }

private:
    // MeasureRuns with the walk's state in locals, a pixel a step.
    template <bool XMajor> int MeasureRunsAlong(bool ink, int32_t* widths, int count) noexcept {
        int64_t major = m_major;
        double minor = m_minor;
        int64_t minorAt = m_minorAt;
        int64_t stepsLeft = m_stepsLeft;
        bool atBorder = m_atBorder;
        int done = 0;
        int32_t width = 0;
        while (done < count) {
            if (atBorder) {
                widths[done] = width;
                break;
            }
            if ((XMajor ? m_ink(major, minorAt) : m_ink(minorAt, major)) != ink) {
                widths[done++] = width;
                width = 0;
                ink = !ink;
                continue;
            }
            ++width;
            major += m_majorStep;
            minor += m_minorStep;
            minorAt = static_cast<int64_t>(minor);
            --stepsLeft;
            atBorder = stepsLeft < 0 || minorAt <= 0 || minorAt >= m_minorSize;
        }
        m_major = major;
        m_minor = minor;
        m_minorAt = minorAt;
        m_stepsLeft = stepsLeft;
        m_atBorder = atBorder;
        return done;
    }

    UncheckedInk m_ink;
    bool m_xMajor = true;
    int64_t m_major = 0;
    int m_majorStep = 1;
    double m_minor = 0;
    double m_minorStep = 0;
    // The minor coordinate's pixel, the image's size across the walk, and the steps left before the major
    // coordinate leaves the border.
    int64_t m_minorAt = 0;
    int64_t m_minorSize = 0;
    int64_t m_stepsLeft = 0;
    bool m_atBorder = false;
};

} // namespace

int PDF417EdgeDigit(int64_t scaled, int64_t total) noexcept {
    // The least d with scaled < (2d + 1) total is (q + 1) / 2 for the whole q = scaled / total; every q below 3,
    // negative ones too, gives 2.
    return static_cast<int>(std::clamp<int64_t>((scaled / total + 1) / 2, 2, 9));
}

int32_t PDF417ElementWidths::DecodeCodeword(int32_t* confidence, double* error) {
    SetConfidence(confidence, 0);
    // Widths built from profile edges can be negative; real measurements never are.
    if (std::any_of(widths.begin(), widths.end(), [](int32_t w) { return w < 0; })) {
        return kPDF417NoCodeword;
    }
    // The stop pattern's last space ran into the quiet zone: the first seven elements span 15 of its modules and the
    // first bar is 7 of them, so the missing space is taken as 2 modules.
    int64_t firstSeven = 0;
    for (int i = 0; i < 7; ++i) {
        firstSeven += widths[i];
    }
    if (widths[7] == 0 && firstSeven > 0) {
        const double module = static_cast<double>(firstSeven) / 15.0;
        const double firstBar = widths[0] / module;
        if (firstBar >= 6.5 && firstBar <= 7.5) {
            widths[7] = RoundToInt(2 * module);
        }
    }
    const int64_t total = firstSeven + widths[7];
    if (total <= 0) {
        return kPDF417NoCodeword;
    }

    std::array<int64_t, 7> edges{};
    std::array<int64_t, 7> scaled{};
    for (int i = 0; i < 7; ++i) {
        edges[i] = int64_t{widths[i]} + widths[i + 1];
        scaled[i] = 2 * kModulesPerCharacter * edges[i];
    }
    const Classification first = Classify(scaled, total);
    int32_t key = KeyOfDigits(first.digits);
    int32_t keyConfidence = 100;
    if (std::llabs(first.sum) >= total) {
        // Push the worst distance toward its neighbouring band; the four odd distances span the whole character, so
        // while they do not add up to 17 modules the culprit is among them.
        const int stride = first.OddSum() != kModulesPerCharacter ? 2 : 1;
        int worst = 0;
        for (int i = 0; i < 7; i += stride) {
            if (std::llabs(first.deviations[i]) > std::llabs(first.deviations[worst])) {
                worst = i;
            }
        }
        scaled[worst] += first.deviations[worst];
        const Classification second = Classify(scaled, total);
        if (second.OddSum() != kModulesPerCharacter) {
            keyConfidence = 50;
        } else {
            key = KeyOfDigits(second.digits);
            const int64_t loss = std::llabs(second.sum) / (2 * kModulesPerCharacter * total);
            keyConfidence = static_cast<int32_t>(std::max<int64_t>(75, 100 - loss));
        }
    }

    const int32_t entry = FindPDF417PatternByEdges(key);
    if (!IsNoCodeword(entry)) {
        SetConfidence(confidence, keyConfidence);
        if (error != nullptr) {
            *error = KeyError(key, edges, total);
        }
        return entry;
    }

    const std::optional<int32_t> forwardKey = RoundedKey(widths, total, false);
    const std::optional<int32_t> backwardKey = RoundedKey(widths, total, true);
    if (!forwardKey || !backwardKey) {
        return kPDF417NoCodeword;
    }
    const int32_t forwardEntry = FindByKey(*forwardKey);
    const int32_t backwardEntry = FindByKey(*backwardKey);
    if (!IsNoCodeword(forwardEntry)) {
        const bool agree = PDF417EntryValue(backwardEntry) == PDF417EntryValue(forwardEntry);
        SetConfidence(confidence, agree ? 66 : 33);
        if (error != nullptr) {
            *error = KeyError(*forwardKey, edges, total);
        }
        return forwardEntry;
    }
    if (!IsNoCodeword(backwardEntry)) {
        SetConfidence(confidence, 33);
        if (error != nullptr) {
            *error = KeyError(*backwardKey, edges, total);
        }
        return backwardEntry;
    }
    return kPDF417NoCodeword;
}

bool MeasurePDF417Elements(const tagBITMAP& image, IntPoint& point, const IntPoint& direction, int32_t maxLength,
                           PDF417MeasuredWidths& widths, int32_t minLength, bool forward, int32_t* splitFlag) {
    // A zero direction would never leave the start.
    if (!direction.IsNonZero() || !BitmapContainsPoint(image, point)) {
        return false;
    }
    const IntPoint start = point;
    ElementWalk walk(image, start, direction);
    // Walking forward a character begins with a bar; walking backward, with its last space.
    const bool firstInk = forward;
    while (walk.IsInk() != firstInk) {
        if (!walk.Step()) {
            return false;
        }
    }
    const IntPoint first = walk.Position();
    // Eight elements; the last may end at the border, and then counts as not measured.
    const int measured = walk.MeasureRuns(firstInk, widths.data(), 8);
    if (measured < 7) {
        return false;
    }
    if (measured == 7) {
        widths[7] = 0;
    }

    const double length = PointDistance(first, walk.Position());
    if (length > maxLength) {
        PointAlongVector(&point, start, direction, static_cast<double>(int64_t{maxLength} * 17 / 18 - 1));
        return false;
    }
    if (length < minLength) {
        const int32_t thin = minLength / 16;
        const auto thinCount = std::count_if(widths.begin(), widths.begin() + 8, [&](int32_t w) { return w < thin; });
        if (thinCount == 1) {
            // One element split by a speck: the two runs after the eight let the reader merge it back.
            if (walk.MeasureRuns(firstInk, &widths[8], 2) == 0) {
                widths[9] = 0;
            }
            if (splitFlag != nullptr) {
                *splitFlag = 1;
            }
        }
        PointAlongVector(&point, start, direction, static_cast<double>((int64_t{minLength} + maxLength) / 2 - 1));
        return false;
    }
    point = walk.Position();
    return true;
}

bool MeasurePDF417ElementsForward(const tagBITMAP& image, IntPoint& point, const IntPoint& direction, int32_t maxLength,
                                  PDF417MeasuredWidths& widths, int32_t minLength, int32_t* splitFlag) {
    return MeasurePDF417Elements(image, point, direction, maxLength, widths, minLength, true, splitFlag);
}

namespace {

int32_t DecodeFirstEight(const PDF417MeasuredWidths& measured, int32_t* confidence, double* error) {
    PDF417ElementWidths character;
    std::copy(measured.begin(), measured.begin() + 8, character.widths.begin());
    return character.DecodeCodeword(confidence, error);
}

// Merges the one thin element of a split measurement with its two neighbours; false when the widths do not show a
// single split.
bool MergeSplitElement(PDF417MeasuredWidths& widths) noexcept {
    const auto minimum = std::min_element(widths.begin(), widths.begin() + 9);
    const int p = static_cast<int>(minimum - widths.begin());
    const bool allMeasured = std::none_of(widths.begin(), widths.end(), [](int32_t w) { return w == 0; });
    if (!allMeasured || widths[9] <= *minimum || std::count(widths.begin(), widths.begin() + 9, *minimum) != 1 ||
        p < 1) {
        return false;
    }
    widths[p - 1] += widths[p] + widths[p + 1];
    for (int i = p; i + 2 < static_cast<int>(widths.size()); ++i) {
        widths[i] = widths[i + 2];
    }
    return true;
}

} // namespace

int32_t ReadPDF417CodewordForward(const tagBITMAP& image, IntPoint& point, const IntPoint& direction, int32_t maxLength,
                                  int32_t* confidence, int32_t minLength, double* error) {
    SetConfidence(confidence, 0);
    PDF417MeasuredWidths widths{};
    int32_t splitFlag = 0;
    IntPoint position = point;
    const bool measured =
        MeasurePDF417ElementsForward(image, position, direction, maxLength, widths, minLength, &splitFlag);
    point = position;
    if (measured) {
        return DecodeFirstEight(widths, confidence, error);
    }
    if (widths[6] == 0) {
        return kPDF417NoCodeword;
    }
    if (splitFlag == 1 && MergeSplitElement(widths)) {
        return DecodeFirstEight(widths, confidence, error);
    }
    // A stop pattern whose last space ran on into the quiet zone (its final bar missing) measures too long; without
    // its eighth width the decoder completes it.
    widths[7] = 0;
    int32_t decodedConfidence = 0;
    double decodedError = 0;
    const int32_t entry = DecodeFirstEight(widths, &decodedConfidence, &decodedError);
    if (splitFlag != 1 && PDF417EntryValue(entry) != kPDF417StopValue) {
        return kPDF417NoCodeword;
    }
    SetConfidence(confidence, decodedConfidence);
    if (error != nullptr && !IsNoCodeword(entry)) {
        *error = decodedError;
    }
    return entry;
}

int32_t ReadPDF417CodewordBackward(const tagBITMAP& image, IntPoint& point, const IntPoint& direction,
                                   int32_t maxLength, int32_t* confidence, int32_t minLength, double* error) {
    SetConfidence(confidence, 0);
    PDF417MeasuredWidths widths{};
    int32_t splitFlag = 0;
    IntPoint position = point;
    if (!MeasurePDF417Elements(image, position, direction, maxLength, widths, minLength, false, &splitFlag)) {
        return kPDF417NoCodeword;
    }
    // Measured from the character's end: put the elements back in reading order, bar first.
    std::reverse(widths.begin(), widths.begin() + 8);
    point = position;
    return DecodeFirstEight(widths, confidence, error);
}

} // namespace Solvaren

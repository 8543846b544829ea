/*
 * Holds the working state of one scan path: its buffers, thresholds, corners and direction chains.
 * PrepareScan sizes the buffers and resets the thresholds, and has to run before text can be
 * stored, because the text writers return early on an empty WidthText. BuildWidthText,
 * BuildCode128Text and SetWidthText each replace the contents of that one zero-terminated buffer,
 * so the last call counts. PatchBarPattern then reads its bar digits. Corner ordering and the
 * mirroring of direction codes work on separate fields.
 */
#include "readers/linear/ScanPath.h"

#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "readers/linear/ScanParameters.h"
#include "symbologies/Code128Barcode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using Solvaren::kCode128Types;

int SaturateToInt(int64_t value) {
    return Solvaren::ClampToInt(value);
}

} // namespace

void ScanPath::Init() {
    *this = ScanPath();
}

// The swaps free the text buffers' storage, so PrepareScan must run again before the path can hold
// text.
void ScanPath::Release() {
    for (DirectionChain& chain : DirectionChains) {
        chain.fill(0);
    }
    std::vector<char>().swap(PatchText);
    std::vector<char>().swap(WidthText);
    BarLists.clear();
}

void ScanPath::PrepareScan(const tagBITMAP& image, const ScanParameters& params) {
    ScanByte = nullptr;
    ScanBit = 0;
    PixelCursor start;
    // With an empty area or a start that cannot be placed, ScanByte stays null and ScanBit 0.
    const bool areaEmpty = params.Left > params.Right || params.Top > params.Bottom;
    if (!areaEmpty && start.Place(image, params.Left, params.Top)) {
        ScanByte = image.bmBits + start.byteOffset;
        ScanBit = start.mask;
    }

    const std::size_t capacity = params.ElementCapacity();
    for (DirectionChain& chain : DirectionChains) {
        chain.fill(0);
    }
    // One character per bar, hence half the element capacity; WidthText has one per element plus
    // the terminator.
    PatchText.assign(capacity / 2, 0);
    WidthText.assign(capacity + 1, 0);

    TypeBit = 0;
    Name.fill(0);
    BarBitValue = params.ColourCode == 1 ? 1 : 0;
    BarsStart = IntPoint();
    BarsEnd = IntPoint();
    ScanPosition = IntPoint(SaturateToInt(params.Left), SaturateToInt(params.Top));
    Flags = 0;
    ElementEstimate = 0;
    // No 16-bit width exceeds 0xFFFF, so until real thresholds are set an element falls into the
    // lowest class.
    BarThresholds.fill(0xFFFF);
    SpaceThresholds.fill(0xFFFF);
    ConfidenceFactor = 100;

    BarLists.clear();
    BarLists.reserve(params.BarListCount);
    for (uint16_t i = 0; i < params.BarListCount; ++i) {
        auto list = std::make_unique<BarList>();
        list->Reset(params);
        BarLists.push_back(std::move(list));
    }
}

void ScanPath::BuildWidthText(const BarList& bars, uint64_t typeMask, EdgeToEdgeReading* reading) {
    if (WidthText.empty()) {
        return;
    }
    WidthText[0] = '\0';
    if ((typeMask & kCode128Types) != 0 && !bars.EdgeVectors.empty()) {
        bool decoded = false;
        // A reading filled by an earlier call replaces the decoding. It carries nothing that
        // identifies its bars, so the caller must pass it only with the list it was made from, and
        // its text must fit WidthText with the terminator.
        if (reading != nullptr && reading->read) {
            // What the reading wrote: the text and its end, or nothing past the first byte.
            decoded = reading->decoded;
            if (decoded) {
                std::copy(reading->text.begin(), reading->text.end(), WidthText.begin());
                WidthText[reading->text.size()] = '\0';
            }
        } else {
            decoded = Solvaren::DecodeCode128EdgeToEdge(bars.ElementCount, bars.EdgeVectors, bars.Widths, WidthText);
            if (reading != nullptr) {
                reading->read = true;
                reading->decoded = decoded;
                reading->text.assign(WidthText.data(), decoded ? std::strlen(WidthText.data()) : 0);
            }
        }
        if (decoded) {
            // The count stays changed after the call, so a later threshold classification on this
            // path uses all three thresholds.
            BarTypeCount = 4;
            return;
        }
        WidthText[0] = '\0';
    }

    // One byte is held back for the terminator; elements beyond the buffer are dropped.
    const std::size_t count = std::min(bars.CountedElements(), WidthText.size() - 1);
    if (BarTypeCount > 4) {
        // More classes than a width digit can name: a digit no symbology reads keeps the positions.
        std::fill_n(WidthText.begin(), count, '0');
    } else {
        // '1' up to t[0], else '2' up to t[1], else '3' up to t[2], else '4'; two classes stop after the first
        // test. Counted without branches: the decoding tries many threshold triples on one list.
        // Bars (even positions) and spaces (odd ones) are classed in loops of their own, each with its thresholds
        // and class count fixed.
        // The text, the widths and the thresholds are read through locals: a character written through the text's
        // own pointer could alias any of them, which would load them again for every element.
        const bool fourClasses = BarTypeCount >= 3;
        char* const text = WidthText.data();
        const uint16_t* const widths = bars.Widths.data();
        const auto classify = [text, widths, count, fourClasses](std::size_t first, const std::array<uint16_t, 3>& t) {
            const uint16_t t0 = t[0];
            const uint16_t t1 = t[1];
            const uint16_t t2 = t[2];
            if (!fourClasses) {
                for (std::size_t i = first; i < count; i += 2) {
                    text[i] = static_cast<char>('1' + int{widths[i] > t0});
                }
                return;
            }
            // With thresholds 3, 6, 9 a width of 7 passes two tests and gives '3', while 6 gives
            // '2' because a width equal to a threshold stays below it. Each test needs the one
            // before, so counting stops at the first threshold not exceeded. Three classes also
            // come here: a third threshold left at 0xFFFF is never passed.
            for (std::size_t i = first; i < count; i += 2) {
                const uint16_t w = widths[i];
                const bool above0 = w > t0;
                const bool above1 = above0 && w > t1;
                const bool above2 = above1 && w > t2;
                text[i] = static_cast<char>('1' + int{above0} + int{above1} + int{above2});
            }
        };
        classify(0, BarThresholds);
        classify(1, SpaceThresholds);
    }
    WidthText[count] = '\0';
}

// Chooses a starting corner from the relative position of corners 0, 1 and 3 and the low bit of
// EdgeSide, then rotates the four corners without changing their cyclic order.
void ScanPath::NormaliseCorners() {
    const std::array<IntPoint, 4> p = ActiveCorners();
    const unsigned side = EdgeSide & ~2u;
    const bool below = p[3].y > p[0].y || (p[3].y == p[0].y && p[3].x >= p[0].x);

    std::size_t rotation = 0;
    if (below || side != 0) {
        if (p[1].y >= p[0].y) {
            // Rotation 2 is taken only for side 1, when corner 1 lies above corner 0, or level
            // with it and to its left; otherwise it is 1.
            rotation = side == 1 && p[0].y == p[1].y && p[1].x < p[0].x ? 2 : 1;
        } else {
            rotation = side == 1 ? 2 : 1;
        }
    }
    // The rotated sequence Q1..Q4 becomes (Q4, Q1, Q2, Q3).
    std::array<IntPoint, 4> q;
    for (std::size_t i = 0; i < 4; ++i) {
        // Rotation 0 yields p3, p0, p1, p2; rotation 1 leaves the order as it was; rotation 2
        // yields p1, p2, p3, p0.
        q[i] = p[(rotation + i + 3) % 4];
    }
    Corners = q;
    AltCorners = q;
    // The product of the two edges meeting at the first corner, which is the area when the corners
    // form a rectangle.
    CornerProduct = PointDistance(q[0], q[1]) * PointDistance(q[0], q[3]);
}

void ScanPath::MirrorDirectionCodes() {
    const DirectionChain& forward = DirectionChains[kForwardChain];
    DirectionChain& reverse = DirectionChains[kReverseChain];
    for (std::size_t i = 0; i < forward.size(); ++i) {
        // Adding 4 modulo 8 gives the opposite direction: 1 becomes 5 and 6 becomes 2. For a code
        // above 7 the reverse chain keeps what it had. The forward chain must be filled first.
        if (forward[i] <= 7) {
            reverse[i] = static_cast<uint8_t>((forward[i] + 4) % 8);
        }
    }
}

void ScanPath::BuildCode128Text(int startIndex, int symbolCount, std::span<const uint8_t> symbols, int offset) {
    if (WidthText.empty()) {
        return;
    }
    WidthText[0] = '\0';
    if (startIndex < 0 || startIndex > 2 || offset < 0 || offset > 1) {
        return;
    }
    const int64_t values = std::max<int64_t>(int64_t{symbolCount} - 2, 0);
    // Start, the values and the stop (one element longer), then the terminator.
    const int64_t length = 6 + 6 * values + 7;
    // Checked before anything is written: 3 symbols leave 1 value, so 6 + 6 + 7 = 19 characters
    // and a buffer of at least 20.
    if (length + 1 > static_cast<int64_t>(WidthText.size())) {
        return;
    }
    // Values sit in every second entry. With 5 symbols and offset 1 the entries 1, 3 and 5 are
    // read, so at least 6 are needed.
    if (values > 0 && static_cast<uint64_t>(offset + 2 * (values - 1)) >= symbols.size()) {
        return;
    }

    // Assembled in a local string, so that a value out of range leaves WidthText empty instead of
    // half written.
    std::string text(Solvaren::kCode128PatternStrings[static_cast<std::size_t>(Solvaren::kCode128StartA + startIndex)]);
    for (int64_t k = 0; k < values; ++k) {
        const uint8_t value = symbols[static_cast<std::size_t>(offset + 2 * k)];
        if (value > Solvaren::kCode128StartC) {
            return;
        }
        text += Solvaren::kCode128PatternStrings[value];
    }
    text += Solvaren::kCode128StopPattern;
    std::memcpy(WidthText.data(), text.c_str(), text.size() + 1);
}

// Stores each bar digit lowered by one and returns the sum of the bars' class steps above '1':
// "2131" has bar digits 2 and 3, which puts "12" into PatchText and returns 3.
int ScanPath::PatchBarPattern() {
    const std::size_t length = static_cast<std::size_t>(WidthTextLength());
    int wide = 0;
    for (std::size_t i = 0; i < length; i += 2) {
        const char c = WidthText[i];
        if (i / 2 < PatchText.size()) {
            PatchText[i / 2] = static_cast<char>(c - 1);
        }
        wide += c - '1';
    }
    // Keeps four bars at most as text, though the returned sum covers all of them.
    if (PatchText.size() > 4) {
        PatchText[4] = '\0';
    }
    return wide;
}

long ScanPath::WidthTextLength() const noexcept {
    // Without a terminator the search stops at the buffer's end and the length is its full size.
    const auto end = std::find(WidthText.begin(), WidthText.end(), '\0');
    return static_cast<long>(end - WidthText.begin());
}

void ScanPath::SetWidthText(const char* text) {
    if (text == nullptr || WidthText.empty() || text == WidthText.data()) {
        return;
    }
    // Text longer than the buffer is cut, and no more of the source is read than can be stored.
    const std::size_t length = strnlen(text, WidthText.size() - 1);
    // memmove because text may point into WidthText itself, for example to drop leading
    // characters.
    std::memmove(WidthText.data(), text, length);
    WidthText[length] = '\0';
}

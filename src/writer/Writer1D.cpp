/*
 * Lays out and draws linear barcodes, and patch codes as horizontal stripes, on a canvas. Write is
 * the entry: it validates the text, counts the symbol's modules, settles image size and module
 * width, clears the canvas and hands over to the drawing method of the type. Those methods share
 * SymbolBox, the area of the bars, and Cursor, the distance already drawn from its left edge,
 * which DrawPattern moves on and the text placement reads. They rely on the settings, canvas,
 * symbology and patterns that Write stores first, so they cannot be called on their own.
 */
#include "writer/Writer1D.h"

#include "core/BarcodeTypes.h"
#include "core/Dib.h"
#include "core/SaturatingCast.h"
#include "core/Status.h"
#include "symbologies/SymbologyFactory.h"
#include "writer/BarcodeCanvas.h"
#include "writer/BarcodeFont.h"
#include "writer/BarcodeWriter.h"
#include "writer/WriterImageFit.h"

#include <algorithm>
#include <array>

namespace Solvaren {

namespace {

// The types that WriteCharacters draws as start, characters, checks and stop. CountModules adds up
// the same parts under the same mask, so a type added here has to suit both.
constexpr uint64_t kCharacterLayoutTypes =
    kTypeIndustry2of5 | kTypeCode39 | kTypeCodabar | kTypeCode93 | kTypeCode39Extended | kTypeCode93Extended;

bool IsCode93(uint64_t type) {
    return type == kTypeCode93 || type == kTypeCode93Extended;
}

// Every value here is a 64-bit number; sums of a few and one product of two fit 128 bits, and are stored back
// saturated. Saturation keeps the order of coordinates, so clipping to the image gives what exact values would.
int64_t Sat(Int128 value) {
    return ClampToInt64(value);
}

int DigitValue(char digit) {
    return digit - '0';
}

// Stripes of patch codes 1 to 6 from the top: wide (true) or narrow.
constexpr std::array<std::array<bool, 4>, 6> kPatchStripes = {{
    {true, true, false, false},
    {true, false, false, true},
    {true, false, true, false},
    {false, true, true, false},
    {false, false, true, true},
    {false, true, false, true},
}};

} // namespace

Writer1D::Writer1D() = default;
Writer1D::~Writer1D() = default;

int Writer1D::CreateSymbology(uint64_t type) {
    return CreateWriterSymbology(type, m_symbology);
}

// Sums the element widths: "212" is 5 modules wide. A leading "0", as the drawing methods put
// before some patterns, adds nothing.
int64_t Writer1D::PatternModules(const std::string& pattern) {
    int64_t sum = 0;
    for (const char digit : pattern) {
        sum += DigitValue(digit);
    }
    return sum;
}

int64_t Writer1D::CharacterModules(char character) const {
    return m_symbology ? PatternModules(m_symbology->GetCharacterPattern(character)) : 0;
}

int Writer1D::ChecksumPosition(const BarcodeWriter& settings, std::size_t index) {
    // Industrial 2 of 5 weighs an odd-length text from position 0, everything else from 1.
    const bool fromZero = settings.SymbologyType == kTypeIndustry2of5 && settings.Text.size() % 2 == 1;
    // The last digit of an Industrial 2 of 5 text thus lands on an even position whatever the
    // length: index 4 of five digits gives 4, and so does index 3 of four.
    return static_cast<int>(index) + (fromZero ? 0 : 1);
}

// Gives nothing when the type has no check character or it is neither asked for nor mandatory.
// CountModules measures this string and WriteCharacters draws it, so width and drawing agree. It
// starts from the CharacterCount that ValidateText sets.
std::string Writer1D::CheckPatterns(const BarcodeWriter& settings) const {
    const Barcodes& symbology = *m_symbology;
    long accumulator = symbology.GetChecksumStart(CharacterCount);
    for (std::size_t i = 0; i < settings.Text.size(); ++i) {
        accumulator = symbology.AccumulateChecksum(accumulator, settings.Text[i], ChecksumPosition(settings, i));
    }
    const long value = symbology.FinishChecksum(accumulator);
    if (symbology.GetCheckCharacterCount() <= 0 ||
        !(settings.AddCheckCharacter || symbology.IsCheckCharacterMandatory())) {
        return {};
    }
    // Code 93 has two check characters, and the second is computed with the first as input, so
    // their order is fixed.
    if (IsCode93(settings.SymbologyType)) {
        const long first = value & 0xFF;
        const long second = (symbology.ComputeSecondCheckValue(value, first) >> 8) & 0xFF;
        return symbology.GetValuePattern(first) + symbology.GetValuePattern(second);
    }
    return symbology.GetCharacterPattern(symbology.GetCharacterForValue(value));
}

// Counts the symbol without white space and outer digits. A type with no rule here gives 0, which
// keeps Write from widening its modules.
int64_t Writer1D::CountModules(const BarcodeWriter& settings) const {
    const uint64_t type = settings.SymbologyType;
    if (!m_symbology) {
        return 0;
    }
    if (type == kTypeEan13 || type == kTypeUpcA) {
        return 102;
    }
    if (type == kTypeEan8) {
        return 74;
    }
    if (type == kTypeUpcE) {
        return 51;
    }
    const auto length = static_cast<int64_t>(settings.Text.size());
    if (type == kTypeInterleaved2of5) {
        // Seven modules a digit, the check digit included: ten digits make 78, and a check digit
        // raises that to 85.
        return 7 * length + (settings.AddCheckCharacter ? 15 : 8);
    }
    if (type == kTypeCode128 || type == kTypeEan128) {
        return PatternModules(m_symbology->EncodeText(settings.Text));
    }
    if ((type & kCharacterLayoutTypes) == 0) {
        return 0;
    }
    int64_t modules = PatternModules(m_symbology->GetStartPattern()) + PatternModules(m_symbology->GetStopPattern());
    // Each byte value's modules once: texts may be long.
    std::array<int64_t, 256> byValue;
    byValue.fill(-1);
    for (const char character : settings.Text) {
        // The cast keeps bytes from 0x80 up off negative indices where char is signed; -1 marks a
        // byte value not yet measured.
        int64_t& characterModules = byValue[static_cast<unsigned char>(character)];
        if (characterModules < 0) {
            characterModules = CharacterModules(character);
        }
        if (characterModules > 1) {
            modules += characterModules;
        }
    }
    return modules + PatternModules(CheckPatterns(settings));
}

// With 102 modules of width 2, white space 10, outer digits 8 wide and a gap of 2, EAN-13 takes
// 204 + 20 + 10 = 234 and UPC-A, with an outer digit at both ends, 244. Zero modules leave just
// the part that does not scale.
int64_t Writer1D::SymbolWidthAt(const BarcodeWriter& settings, int64_t modules, int64_t moduleWidth) const {
    Int128 width = Int128{modules} * moduleWidth + Int128{2} * settings.HorizontalWhiteSpace;
    if (ShowsOuterDigits(settings)) {
        const Int128 outer = Int128{OuterDigitWidth} + settings.HorizontalTextGap;
        const uint64_t type = settings.SymbologyType;
        if (type == kTypeEan13 || type == kTypeEan8) {
            width += outer;
        } else if (type == kTypeUpcA || type == kTypeUpcE) {
            width += 2 * outer;
        }
    }
    return Sat(width);
}

bool Writer1D::ShowsOuterDigits(const BarcodeWriter& settings) {
    // Accepts 2 and 3 in one comparison: 0 and 1 wrap to the top of the unsigned range.
    return static_cast<uint32_t>(settings.ShowText - 2) <= 1;
}

// Settles the whole layout before it resizes and paints the canvas, so a failed size check leaves
// the picture alone. The results ModuleWidth, SymbolWidth and SymbolHeight go back to the caller
// through settings.
int Writer1D::Write(BarcodeWriter& settings, BarcodeCanvas* canvas) {
    if (!canvas) {
        return kStatusInvalidImage;
    }
    m_settings = &settings;
    m_canvas = canvas;
    // Starts from the minimum again, so a width widened by an earlier call is not carried over.
    settings.ModuleWidth = settings.MinimumBarWidth;
    settings.Text.assign(settings.TextBytes.begin(), settings.TextBytes.end());
    // A successful call puts this copy back into settings.Text at the end.
    const std::string kept = settings.Text;
    if (settings.Text.empty()) {
        return kStatusNotEncodable;
    }
    if ((settings.SymbologyType & kTypePatchCode) != 0) {
        const char digit = settings.Text[0];
        if (settings.Text.size() != 1 || digit < '1' || digit > '6') {
            return kStatusNotEncodable;
        }
        return WritePatchCode();
    }

    int textHeight = 0;
    int unused = 0;
    if (settings.TextFont) {
        settings.TextFont->MeasureText("H", canvas, &DigitWidth, &textHeight);
    }
    if (settings.OuterDigitFont) {
        settings.OuterDigitFont->MeasureText("H", canvas, &OuterDigitWidth, &unused);
    }
    if (const int status = CreateSymbology(settings.SymbologyType); status != kStatusOk) {
        return status;
    }
    StartPattern = m_symbology->GetStartPattern();
    StopPattern = m_symbology->GetStopPattern();
    // Also sets CharacterCount, which the check computation starts from, so it has to run before
    // CountModules.
    if (const int status = m_symbology->ValidateText(settings.Text, &CharacterCount, settings.AddCheckCharacter);
        status != kStatusOk) {
        return status;
    }

    // Width: the image takes the symbol at the narrowest module when the requested width is too small.
    const int64_t modules = CountModules(settings);
    const int64_t narrowest = SymbolWidthAt(settings, modules, settings.ModuleWidth);
    settings.SymbolWidth = narrowest;
    int64_t imageWidth = settings.Width;
    const bool widened = settings.Width < narrowest;
    if (widened) {
        if (!settings.AutoSize) {
            return kStatusTooWide;
        }
        imageWidth = narrowest;
    }
    // Height: the text band is reserved whether the text is drawn or not.
    int64_t band = Sat(Int128{textHeight} + settings.VerticalTextGap);
    if (band < 1) {
        band = 0;
    }
    // Text 12 high with a gap of 2, white space 5 and bars 40 high need 14 + 10 + 40 = 64.
    const int64_t needed =
        Sat(Int128{band} + Int128{2} * settings.VerticalWhiteSpace + Int128{settings.MinimumBarHeight});
    settings.SymbolHeight = needed;
    int64_t imageHeight = settings.Height;
    if (settings.Height < needed) {
        if (!settings.AutoSize) {
            return kStatusTooTall;
        }
        imageHeight = needed;
    }
    // Tested on the 64-bit values, before the casts to int could cut them.
    if (imageWidth > kDibMaxSide || imageHeight > kDibMaxSide || imageWidth <= 0 || imageHeight <= 0) {
        return kStatusInvalidImage;
    }
    ImageWidth = static_cast<int>(imageWidth);
    ImageHeight = static_cast<int>(imageHeight);

    // Widest module whose symbol stays narrower than the requested width, found at once rather than by steps.
    if (!widened && settings.FitToWidth && modules > 0) {
        const Int128 room = Int128{settings.Width} - SymbolWidthAt(settings, 0, 0);
        if (room > 0) {
            // The - 1 keeps the symbol strictly below the requested width: with width 300, 20 of
            // it fixed, and 102 modules, 279 / 102 gives 2 and a symbol of 224. A room of exactly
            // 204 gives 1, not 2.
            const Int128 widest = (room - 1) / modules;
            if (widest > settings.ModuleWidth) {
                settings.ModuleWidth = Sat(widest);
            }
        }
    }
    const int64_t width = SymbolWidthAt(settings, modules, settings.ModuleWidth);
    settings.SymbolWidth = width;

    // Centres the symbol across the image, and the bars with their text band as one group down it:
    // height 100, band 14 and bars 40 put the top at 23 and the bottom at 63.
    const int64_t q = Sat((Int128{ImageWidth} - width) / 2);
    const int64_t g = Sat((Int128{ImageHeight} - band - settings.MinimumBarHeight) / 2);
    Int128 left = Int128{q} + settings.HorizontalWhiteSpace;
    const uint64_t type = settings.SymbologyType;
    if ((type == kTypeUpcA || type == kTypeUpcE) && (settings.ShowText & 3) != 0) {
        left += Int128{OuterDigitWidth} + settings.HorizontalTextGap;
    }
    SymbolBox.left = Sat(left);
    SymbolBox.right = Sat(Int128{q} + width);
    SymbolBox.top = g;
    SymbolBox.bottom = Sat(Int128{g} + settings.MinimumBarHeight);
    Cursor = 0;

    canvas->SetSize(ImageWidth, ImageHeight);
    canvas->FillRectangle(0, 0, ImageWidth, ImageHeight, 255);

    // Data bars end here while guard bars run on to the bottom: a box from 23 to 63 with 10
    // percent gives 63 - 4 = 59.
    const int64_t notch = Sat(Int128{SymbolBox.bottom} -
                              (Int128{SymbolBox.bottom} - SymbolBox.top) * Int128{settings.TextNotchPercent} / 100);
    if ((type & kCharacterLayoutTypes) != 0) {
        WriteCharacters();
    } else if (type == kTypeInterleaved2of5) {
        WriteInterleaved2of5();
    } else if (type == kTypeCode128 || type == kTypeEan128) {
        WriteCode128();
    } else if (type == kTypeEan13) {
        WriteEAN13(notch);
    } else if (type == kTypeEan8) {
        WriteEAN8(notch);
    } else if (type == kTypeUpcA) {
        WriteUPCA(notch);
    } else if (type == kTypeUpcE) {
        if (const int status = WriteUPCE(notch); status != kStatusOk) {
            return status;
        }
    }
    settings.Text = kept;
    return kStatusOk;
}

void Writer1D::Fill(int64_t x, int64_t y, int64_t width, int64_t height, int value) {
    FillClipped(m_canvas, x, y, width, height, value);
}

// Digits are widths in modules, by turns bar and space: "212" at module width 3 paints 6, skips 3,
// paints 6 and moves Cursor by 15. A "0" in front is a bar of no width and lets the pattern begin
// with a space. The bottom row belongs to the bar, hence the + 1.
void Writer1D::DrawPattern(const std::string& pattern) {
    const int64_t moduleWidth = m_settings->ModuleWidth;
    bool bar = true;
    for (const char digit : pattern) {
        const int64_t width = Sat(Int128{DigitValue(digit)} * moduleWidth);
        if (bar) {
            Fill(Sat(Int128{SymbolBox.left} + Cursor), SymbolBox.top, width,
                 Sat(Int128{SymbolBox.bottom} - SymbolBox.top + 1), 0);
        }
        Cursor = Sat(Int128{Cursor} + width);
        bar = !bar;
    }
}

// x counts from the left edge of the bars, and the text hangs below the current SymbolBox.bottom,
// which DrawDataText moves for its calls. A Code 39 byte from 0x80 up is shown as 0x7F.
void Writer1D::DrawCharacterText(BarcodeFont* font, char character, int64_t x) {
    if (m_settings->SymbologyType == kTypeCode39 && (static_cast<unsigned char>(character) & 0x80) != 0) {
        character = 0x7F;
    }
    DrawTextAt(font, character, Sat(Int128{SymbolBox.left} + x),
               Sat(Int128{SymbolBox.bottom} + m_settings->VerticalTextGap));
}

void Writer1D::DrawTextAt(BarcodeFont* font, char character, int64_t x, int64_t y) {
    if (font) {
        font->DrawText(std::string(1, character), m_canvas, ClampToInt(x), ClampToInt(y), 0);
    }
}

void Writer1D::DrawCharacter(char character) {
    // Taken before the pattern moves Cursor, as Centred needs both ends.
    const int64_t start = Cursor;
    DrawPattern(m_symbology->GetCharacterPattern(character));
    if (m_settings->ShowText != 0) {
        DrawCharacterText(m_settings->TextFont.get(), character, Centred(start));
    }
}

void Writer1D::WriteCharacters() {
    if (!StartPattern.empty()) {
        DrawPattern(StartPattern);
    }
    for (const char character : m_settings->Text) {
        DrawCharacter(character);
    }
    // Check characters get no text.
    DrawPattern(CheckPatterns(*m_settings));
    if (!StopPattern.empty()) {
        DrawPattern(StopPattern);
    }
}

void Writer1D::WriteInterleaved2of5() {
    const BarcodeWriter& settings = *m_settings;
    DrawPattern(StartPattern);
    std::string text = settings.Text;
    const std::size_t n = text.size();
    // The check digit goes onto a copy, so settings.Text and n still describe the text without it.
    // Positions count from 0 here, not as in ChecksumPosition.
    if (settings.AddCheckCharacter) {
        long accumulator = m_symbology->GetChecksumStart(CharacterCount);
        for (std::size_t i = 0; i < n; ++i) {
            accumulator = m_symbology->AccumulateChecksum(accumulator, text[i], static_cast<int>(i));
        }
        text += m_symbology->GetCharacterForValue(m_symbology->FinishChecksum(accumulator));
    }
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        // Each digit's five widths are followed by a "1": the first digit's widths make the bars, the second's
        // the spaces between them.
        const std::string first = m_symbology->GetCharacterPattern(text[i]);
        const std::string second = m_symbology->GetCharacterPattern(text[i + 1]);
        std::string pair;
        // Steps over the "1" after each width: "1111212111" and "2111111121" interleave to
        // "1211212112". The size tests keep the loop inside a shorter pattern.
        for (std::size_t k = 0; k + 1 < 10 && k < first.size() && k < second.size(); k += 2) {
            pair += first[k];
            pair += second[k];
        }
        const int64_t start = Cursor;
        DrawPattern(pair);
        if (settings.ShowText != 0) {
            // Centres two digits side by side as one: a pair from 40 to 68 with digits 6 wide puts
            // them at 48 and 54.
            const int64_t x = Sat(Int128{start} + (Int128{Cursor} - start) / 2 - DigitWidth);
            DrawCharacterText(settings.TextFont.get(), text[i], x);
            // Five digits and their check digit end with the pair at i = 4, where 4 + 2 >= 5
            // holds, so the check digit gets bars but no text.
            const bool checkDigit = settings.AddCheckCharacter && i + 2 >= n;
            if (!checkDigit) {
                DrawCharacterText(settings.TextFont.get(), text[i + 1], Sat(Int128{x} + DigitWidth));
            }
        }
    }
    DrawPattern(StopPattern);
}

void Writer1D::WriteCode128() {
    const BarcodeWriter& settings = *m_settings;
    DrawPattern(m_symbology->EncodeText(settings.Text));
    if (settings.ShowText == 0 || settings.Text.empty()) {
        return;
    }
    // One pattern covers the whole text, so there are no character positions to centre on. The
    // characters are spread in equal steps instead, 25 apart for 8 of them over 200; the test
    // above rules out a division by zero.
    const int64_t step = Sat((Int128{SymbolBox.right} - SymbolBox.left) / static_cast<int64_t>(settings.Text.size()));
    for (std::size_t i = 0; i < settings.Text.size(); ++i) {
        DrawCharacterText(settings.TextFont.get(), settings.Text[i], Sat(Int128{step} * static_cast<int64_t>(i)));
    }
}

// Ends the bars at the notch by lifting the bottom edge for one call. The edge has to be put back,
// as guard patterns drawn later reach the full depth.
void Writer1D::DrawDataPattern(const std::string& pattern, int64_t notch) {
    const int64_t bottom = SymbolBox.bottom;
    SymbolBox.bottom = notch;
    DrawPattern(pattern);
    SymbolBox.bottom = bottom;
}

// The check digit is computed from the first twelve digits; a thirteenth in the text is not read.
// The leading digit gets no bars of its own but is passed along to select the parity patterns of
// the others.
void Writer1D::WriteEAN13(int64_t notch) {
    const BarcodeWriter& settings = *m_settings;
    const std::string& text = settings.Text;
    const std::string body = text.substr(1, 11);
    const int leading = DigitValue(text[0]);
    const std::string s = text.substr(0, 1) + body + m_symbology->ComputeCheckDigit(body, 11, leading);
    DrawPattern(StartPattern);
    for (int i = 1; i <= 12; ++i) {
        if (i == 7) {
            // A left-half digit ends with a bar, so the centre guard needs the "0" to open with a
            // space. It closes with a space as well, so right-half digits begin with a bar and
            // take no "0".
            DrawPattern("0" + m_symbology->GetCenterPattern());
        }
        const std::string digit = m_symbology->GetDigitPatternWithParity(s[i], leading, i - 1);
        const int64_t start = Cursor;
        DrawDataPattern(i <= 6 ? "0" + digit : digit, notch);
        DrawDataText(s[i - 1], Centred(start), notch);
    }
    DrawPattern(StopPattern);
    DrawOuterDigit(s[12], Sat(Int128{Cursor} + SymbolBox.left + settings.HorizontalTextGap), notch);
}

// A pattern from 40 to 54 and a digit width of 6 give 40 + 7 - 3 = 44. DigitWidth is measured on
// "H" and stands in for whichever character is drawn.
int64_t Writer1D::Centred(int64_t start) const {
    return Sat(Int128{start} + (Int128{Cursor} - start) / 2 - DigitWidth / 2);
}

// Centres the text on the end of the last pattern, not on its middle: Cursor 54 and width 6 give
// 51.
int64_t Writer1D::AtPatternEnd() const {
    return Sat(Int128{Cursor} - DigitWidth / 2);
}

void Writer1D::DrawDataText(char character, int64_t x, int64_t notch) {
    if (m_settings->ShowText == 0) {
        return;
    }
    const int64_t bottom = SymbolBox.bottom;
    // Puts the text directly below the shortened bars, level with the ends of the longer guard
    // bars.
    SymbolBox.bottom = notch;
    DrawCharacterText(m_settings->TextFont.get(), character, x);
    SymbolBox.bottom = bottom;
}

// x is an image coordinate here, while DrawDataText counts from SymbolBox.left, so callers add
// that edge to Cursor themselves.
void Writer1D::DrawOuterDigit(char character, int64_t x, int64_t notch) {
    if (ShowsOuterDigits(*m_settings)) {
        DrawTextAt(m_settings->OuterDigitFont.get(), character, x,
                   Sat(Int128{m_settings->TextOffset} + m_settings->VerticalTextGap + notch));
    }
}

// Lands in the strip Write leaves free when it moves SymbolBox.left by the same width and gap.
int64_t Writer1D::LeftOuterDigitX() const {
    return Sat(Int128{SymbolBox.left} - OuterDigitWidth - m_settings->HorizontalTextGap);
}

void Writer1D::WriteUPCA(int64_t notch) {
    const std::string& text = m_settings->Text;
    const std::string body = text.substr(0, 11);
    const std::string s = body + m_symbology->ComputeCheckDigit(body, 11, 0);
    DrawPattern(StartPattern);
    DrawOuterDigit(s[0], LeftOuterDigitX(), notch);
    for (int i = 0; i <= 11; ++i) {
        if (i == 6) {
            DrawPattern("0" + m_symbology->GetCenterPattern());
        }
        const std::string digit = m_symbology->GetCharacterPattern(s[i]);
        DrawDataPattern(i < 6 ? "0" + digit : digit, notch);
        // Ten digits go below the bars: s[1] to s[5] after patterns 0 to 4, and s[6] to s[10]
        // after patterns 6 to 10. The outer digits s[0] and s[11] stand at the sides, so patterns
        // 5 and 11 add no text.
        if (i <= 4) {
            DrawDataText(s[i + 1], AtPatternEnd(), notch);
        } else if (i >= 6 && i <= 10) {
            DrawDataText(s[i], AtPatternEnd(), notch);
        }
    }
    DrawPattern(StopPattern);
    DrawOuterDigit(s[11], Sat(Int128{Cursor} + SymbolBox.left + m_settings->HorizontalTextGap), notch);
}

void Writer1D::WriteEAN8(int64_t notch) {
    const std::string& text = m_settings->Text;
    const std::string body = text.substr(0, 7);
    const std::string s = body + m_symbology->ComputeCheckDigit(body, 7, 0);
    DrawPattern(StartPattern);
    for (int i = 0; i <= 7; ++i) {
        if (i == 4) {
            DrawPattern("0" + m_symbology->GetCenterPattern());
        }
        const std::string digit = m_symbology->GetCharacterPattern(s[i]);
        const int64_t start = Cursor;
        DrawDataPattern(i < 4 ? "0" + digit : digit, notch);
        // Left-half digits are centred below their bars, s[4] to s[6] on the end of theirs, and
        // s[7] is left for the outer digit on the right.
        if (i < 4) {
            DrawDataText(s[i], Centred(start), notch);
        } else if (i <= 6) {
            DrawDataText(s[i], AtPatternEnd(), notch);
        }
    }
    DrawPattern(StopPattern);
    DrawOuterDigit(s[7], Sat(Int128{Cursor} + SymbolBox.left + m_settings->HorizontalTextGap), notch);
}

int Writer1D::WriteUPCE(int64_t notch) {
    const std::string& text = m_settings->Text;
    std::array<char, 11> body{};
    int numberSystem = 0;
    if (!m_symbology->ExpandUpcE(text.c_str(), body, &numberSystem)) {
        return kStatusNotCompressible;
    }
    // The six UPC-E digits: given, or the zero suppression of the manufacturer (M) and product (P) digits.
    const std::string_view m(body.data(), 5);
    const std::string_view p(body.data() + 5, 5);
    std::string digits;
    // The rules are tried from top to bottom, and more than one can fit: M 12100 with P 00007
    // meets the first two, and the first turns it into 120071.
    if (text.size() == 6) {
        digits = text;
    } else if ((m.substr(2) == "000" || m.substr(2) == "100" || m.substr(2) == "200") && p.substr(0, 2) == "00") {
        // M 12100 and P 00345 give 123451.
        digits = {m[0], m[1], p[2], p[3], p[4], m[2]};
    } else if (m.substr(3) == "00" && p.substr(0, 3) == "000") {
        // M 12300 and P 00045 give 123453.
        digits = {m[0], m[1], m[2], p[3], p[4], '3'};
    } else if (m[4] == '0' && p.substr(0, 4) == "0000") {
        // M 12340 and P 00005 give 123454.
        digits = {m[0], m[1], m[2], m[3], p[4], '4'};
    } else if (p.substr(0, 4) == "0000" && p[4] >= '5' && p[4] <= '9') {
        // M 12345 and P 00007 give 123457.
        digits = {m[0], m[1], m[2], m[3], m[4], p[4]};
    } else {
        return kStatusNotCompressible;
    }
    int odd = numberSystem;
    int even = 0;
    for (int j = 0; j < 10; ++j) {
        (j % 2 == 1 ? odd : even) += DigitValue(body[j]);
    }
    // For number system 0 and digits 12100 00345, odd is 2 + 3 + 5 = 10 and even 1 + 1 + 4 = 6; 3
    // * 10 + 6 = 36 leads to check digit 4. The outer % 10 turns a 10 into 0.
    const int check = (10 - (3 * odd + even) % 10) % 10;

    DrawPattern(StartPattern);
    DrawOuterDigit('0', LeftOuterDigitX(), notch);
    for (int i = 0; i < 6; ++i) {
        const int64_t start = Cursor;
        // The check digit has no bars of its own; it selects the parity patterns of the six
        // digits.
        DrawDataPattern("0" + m_symbology->GetDigitPatternWithParity(digits[i], check, i), notch);
        DrawDataText(digits[i], Centred(start), notch);
    }
    // There is no centre guard, and the last digit ended with a bar, so the stop pattern has to
    // open with a space.
    DrawPattern("0" + StopPattern);
    DrawOuterDigit(static_cast<char>('0' + check), Sat(Int128{Cursor} + SymbolBox.left + m_settings->HorizontalTextGap),
                   notch);
    return kStatusOk;
}

// The stripes lie flat, so MinimumBarHeight is their length across the image. Write branches here
// before it measures fonts or widens modules, so the size rules are applied anew, without a text
// band and at the minimum module width.
int Writer1D::WritePatchCode() {
    BarcodeWriter& settings = *m_settings;
    const int64_t moduleWidth = settings.ModuleWidth;
    const int64_t width = Sat(Int128{settings.MinimumBarHeight} + Int128{2} * settings.HorizontalWhiteSpace);
    settings.SymbolWidth = width;
    int64_t imageWidth = settings.Width;
    if (settings.Width < width) {
        if (!settings.AutoSize) {
            return kStatusTooWide;
        }
        imageWidth = width;
    }
    // 2.5 modules rounded: (5m + 1) / 2 for a module width of 2 or more.
    const int64_t wide = Sat((Int128{5} * moduleWidth + 1) / 2);
    // Each code has two wide stripes, two narrow ones and three gaps of a module: 2 * 2.5 + 2 + 3
    // = 10 modules, plus the extra row that closes the last stripe.
    const int64_t symbol = Sat(Int128{10} * moduleWidth + 1);
    const int64_t height = Sat(Int128{symbol} + Int128{2} * settings.VerticalWhiteSpace);
    settings.SymbolHeight = height;
    int64_t imageHeight = settings.Height;
    if (settings.Height < height) {
        if (!settings.AutoSize) {
            return kStatusTooTall;
        }
        imageHeight = height;
    }
    if (imageWidth > kDibMaxSide || imageHeight > kDibMaxSide || imageWidth <= 0 || imageHeight <= 0) {
        return kStatusInvalidImage;
    }
    ImageWidth = static_cast<int>(imageWidth);
    ImageHeight = static_cast<int>(imageHeight);
    SymbolBox = Box{0, 0, ImageWidth, ImageHeight};
    m_canvas->SetSize(ImageWidth, ImageHeight);
    m_canvas->FillRectangle(0, 0, ImageWidth, ImageHeight, 255);

    const int64_t x = Sat((Int128{ImageWidth} - settings.MinimumBarHeight) / 2);
    const int64_t length = Sat(Int128{settings.MinimumBarHeight} + 1);
    int64_t y = Sat((Int128{ImageHeight} - symbol) / 2);
    // Write has limited the digit to 1 to 6, so the index stays within 0 to 5.
    for (const bool isWide : kPatchStripes[static_cast<std::size_t>(settings.Text[0] - '1')]) {
        if (isWide) {
            Fill(x, y, length, Sat(Int128{wide} + 1), 0);
            y = Sat(Int128{y} + wide + moduleWidth);
        } else {
            Fill(x, y, length, Sat(Int128{moduleWidth} + 1), 0);
            y = Sat(Int128{y} + Int128{2} * moduleWidth);
        }
    }
    return kStatusOk;
}

} // namespace Solvaren

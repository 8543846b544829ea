#pragma once

#include "symbologies/Barcodes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Solvaren {

class BarcodeCanvas;
class BarcodeFont;
class BarcodeWriter;

// The linear encoder: every writable linear symbology and patch codes. The Barcodes object of the type validates
// the text and supplies the patterns; this class lays out modules, quiet zones, bars and text. Lives for one
// write. Sizes and coordinates are kept in 64 bits and summed in 128, so hostile settings cannot overflow them;
// the canvas clips what lies outside the image.
class Writer1D {
public:
    Writer1D();
    ~Writer1D();
    Writer1D(const Writer1D&) = delete;
    Writer1D& operator=(const Writer1D&) = delete;

    // 0, 9003 (an image side above 65,535), 9005, 9007, 9008, 9009 or 9010.
    int Write(BarcodeWriter& settings, BarcodeCanvas* canvas);

    int CreateSymbology(uint64_t type);
    static int64_t PatternModules(const std::string& pattern);
    int64_t CharacterModules(char character) const;
    // Modules of the whole symbol for the settings' type and text.
    int64_t CountModules(const BarcodeWriter& settings) const;

private:
    struct Box {
        int64_t left = 0;
        int64_t top = 0;
        int64_t right = 0;
        int64_t bottom = 0;
    };

    int64_t SymbolWidthAt(const BarcodeWriter& settings, int64_t modules, int64_t moduleWidth) const;
    std::string CheckPatterns(const BarcodeWriter& settings) const;
    static int ChecksumPosition(const BarcodeWriter& settings, std::size_t index);

    void Fill(int64_t x, int64_t y, int64_t width, int64_t height, int value);
    void DrawPattern(const std::string& pattern);
    void DrawCharacter(char character);
    void DrawCharacterText(BarcodeFont* font, char character, int64_t x);
    void DrawTextAt(BarcodeFont* font, char character, int64_t x, int64_t y);
    // Data characters end at the notch: the box bottom is moved there while they are drawn.
    void DrawDataPattern(const std::string& pattern, int64_t notch);
    static bool ShowsOuterDigits(const BarcodeWriter& settings);
    // Text x: centred under the pattern drawn from start, or at the end of the last pattern.
    int64_t Centred(int64_t start) const;
    int64_t AtPatternEnd() const;
    int64_t LeftOuterDigitX() const;
    void DrawDataText(char character, int64_t x, int64_t notch);
    void DrawOuterDigit(char character, int64_t x, int64_t notch);

    void WriteCharacters();
    void WriteInterleaved2of5();
    void WriteCode128();
    void WriteEAN13(int64_t notch);
    void WriteEAN8(int64_t notch);
    void WriteUPCA(int64_t notch);
    int WriteUPCE(int64_t notch);
    int WritePatchCode();

    std::unique_ptr<Barcodes> m_symbology;
    std::string StartPattern;
    std::string StopPattern;
    int ImageWidth = 0;
    int ImageHeight = 0;
    int64_t Cursor = 0;
    long CharacterCount = 0;
    int DigitWidth = 0;
    int OuterDigitWidth = 0;
    Box SymbolBox;

    // The write in progress.
    BarcodeWriter* m_settings = nullptr;
    BarcodeCanvas* m_canvas = nullptr;
};

} // namespace Solvaren

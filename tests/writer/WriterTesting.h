#pragma once

#include "core/PackedDib.h"
#include "writer/BarcodeFont.h"
#include "writer/WriterApi.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Solvaren::Test {

// A packed DIB the writer made, copied out and freed.
struct WrittenImage {
    int status = 0;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<uint8_t> dib; // header, palette, rows top-down

    bool IsInk(int x, int y) const;
    // Run lengths of ink and background along row y from its first to its last ink pixel, ink first.
    std::vector<int> RowRuns(int y) const;
    std::vector<int> ColumnRuns(int x) const;
    // The first row holding ink; -1 without ink.
    int FirstInkRow() const;
    int FirstInkColumn(int y) const;
};

// The text is not copied: it must outlive the request.
WriterParameters Request(uint64_t type, std::string_view text);
WrittenImage Write(const WriterParameters& parameters);
// A 1-bit top-down DIB as the writer makes it, copied.
WrittenImage CopyImage(const PackedDib& dib);

// What the engine reads from a file: the status and one "name<TAB>value" line per symbol.
struct Reading {
    int status = 0;
    std::vector<std::string> lines;
};

// The engine's reading of a BMP file, restricted to the given types.
Reading ReadFile(const std::string& path, uint64_t types);

// The request written to writer-NAME.bmp in the fixture folder (a failure is a test failure); its path.
std::string WriteFile(const WriterParameters& parameters, const std::string& name);

// Run lengths in modules of moduleWidth pixels as a width string; empty when a run is not a whole number.
std::string RunsToWidths(const std::vector<int>& runs, int moduleWidth);

// A font that records what it is asked to draw and measures every text as the real 16-point face does "H".
class RecordingFont final : public BarcodeFont {
public:
    struct Call {
        std::string text;
        int x;
        int y;
    };
    std::string GetFontName() const override { return "recording"; }
    int GetSize() const override { return 16; }
    void DrawText(const std::string& text, BarcodeCanvas* canvas, int x, int y, uint8_t grey) override;
    void MeasureText(const std::string& text, BarcodeCanvas* canvas, int* width, int* height) override;

    std::vector<Call> calls;
};

} // namespace Solvaren::Test

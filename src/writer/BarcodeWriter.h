#pragma once

#include "core/PackedDib.h"
#include "writer/BarcodeFont.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Solvaren {

class BarcodeCanvas;

// Macro PDF417 file id: the values, the segment count (-1 automatic) and one value nothing uses.
struct LongList {
    std::vector<int64_t> Values;
    int64_t MacroSegmentCount = -1;
    int64_t Unused = 0;
};

// Optional Macro PDF417 fields.
struct MacroPDF417Options {
    std::string MacroFileName;
    int64_t MacroTimeStamp = -1;
    std::string MacroSender;
    std::string MacroAddressee;
    bool MacroIncludeSegmentCount = false;
    bool MacroIncludeFileSize = false;
    bool MacroIncludeChecksum = false;
};

// The writer's settings and the one place a write starts: Write creates the canvas, runs the encoder of the type
// and exports the image. Encoders read the settings and write back what they computed. Owns its two fonts; one
// object serves one thread and one write at a time.
class BarcodeWriter {
public:
    BarcodeWriter();
    ~BarcodeWriter();
    BarcodeWriter(const BarcodeWriter&) = delete;
    BarcodeWriter& operator=(const BarcodeWriter&) = delete;

    // 0, 9003 when no image came out, or the encoder's status. On success *image is a malloc'ed DIB the caller
    // frees; on failure it is left unchanged.
    int Write(PackedDib** image);

    // Setters: 0 unless noted.
    int SetBarcodeType(uint64_t type);
    int SetText(const std::string& text);
    // 9001 for null bytes with nothing changed.
    int SetTextBytes(const uint8_t* bytes, int64_t length);
    int SetFitToWidth(int value);
    int SetAutoSize(int value);
    int SetAddCheckCharacter(int value);
    // 9002 for a value of 0 or less, keeping the old one.
    int SetHeight(int64_t value);
    int SetWidth(int64_t value);
    int SetHorizontalTextGap(int64_t value);
    int SetHorizontalWhiteSpace(int64_t value);
    int SetMinimumBarHeight(int64_t value);
    // Values below 2 are stored as 2.
    int SetMinimumBarWidth(int64_t value);
    int SetTextOffset(int64_t value);
    int SetShowText(int32_t value);
    int SetTextNotchPercent(int64_t value);
    int SetVerticalTextGap(int64_t value);
    int SetVerticalWhiteSpace(int64_t value);
    int SetRows(int64_t value);
    int SetColumns(int64_t value);
    int SetErrorCorrectionLevel(int64_t value);
    // 9001 for a value below 3, keeping the old one.
    int SetPDF417RowHeight(int64_t value);
    int SetMacroPDF417(int value);
    int SetMacroFileId(const int64_t* values, int64_t count);
    int SetMacroFileName(const std::string& value);
    int SetMacroSender(const std::string& value);
    int SetMacroAddressee(const std::string& value);
    int SetMacroIncludeSegmentCount(int value);
    int SetMacroIncludeFileSize(int value);
    int SetMacroIncludeChecksum(int value);

    // Getters: 9001 for a null out pointer, else 0.
    int GetFitToWidth(bool* out) const;
    int GetAutoSize(bool* out) const;
    int GetSymbologyType(uint64_t* out) const;
    // Rebuilds Text from the text bytes.
    int GetText(const char** out);
    int GetModuleWidth(int64_t* out) const;
    int GetAddCheckCharacter(bool* out) const;
    int GetHeight(int64_t* out) const;
    int GetHorizontalTextGap(int64_t* out) const;
    int GetHorizontalWhiteSpace(int64_t* out) const;
    int GetMinimumBarHeight(int64_t* out) const;
    int GetMinimumBarWidth(int64_t* out) const;
    int GetTextOffset(int64_t* out) const;
    int GetSymbolHeight(int64_t* out) const;
    int GetSymbolWidth(int64_t* out) const;
    int GetShowText(int32_t* out) const;
    int GetTextFont(BarcodeFont** out) const;
    int GetOuterDigitFont(BarcodeFont** out) const;
    int GetTextNotchPercent(int64_t* out) const;
    int GetVerticalTextGap(int64_t* out) const;
    int GetVerticalWhiteSpace(int64_t* out) const;
    int GetWidth(int64_t* out) const;
    int GetRows(int64_t* out) const;
    int GetColumns(int64_t* out) const;
    int GetErrorCorrectionLevel(int64_t* out) const;
    int GetRowsUsed(int64_t* out) const;
    int GetColumnsUsed(int64_t* out) const;
    int GetSegmentsUsed(int64_t* out) const;
    int GetErrorCorrectionLevelUsed(int64_t* out) const;
    int GetPDF417RowHeight(int64_t* out) const;
    int GetTextBytesLength(int64_t* out) const;
    // Copies min(*length, stored) bytes and lowers *length to the stored length when that is smaller.
    int GetTextBytes(uint8_t* out, int64_t* length) const;
    int GetMacroPDF417(bool* out) const;
    int GetMacroFileIdCount(int64_t* out) const;
    // Copies min(*count, stored) values and returns that number in *count (none for a count of 0 or less).
    int GetMacroFileId(int64_t* out, int64_t* count) const;
    int GetMacroFileName(const char** out) const;
    int GetMacroSender(const char** out) const;
    int GetMacroAddressee(const char** out) const;
    int GetMacroIncludeSegmentCount(bool* out) const;
    int GetMacroIncludeFileSize(bool* out) const;
    int GetMacroIncludeChecksum(bool* out) const;

    // The encoders' view of the settings: read freely, write back what they computed.
    bool FitToWidth = true;
    bool AutoSize = true;
    uint64_t SymbologyType = 0x100;
    std::string Text;
    int64_t ModuleWidth = 2;
    bool AddCheckCharacter = false;
    int64_t Height = 600;
    int64_t HorizontalTextGap = 5;
    int64_t HorizontalWhiteSpace = 50;
    int64_t MinimumBarHeight = 100;
    int64_t MinimumBarWidth = 3;
    int64_t TextOffset = 0;
    int64_t SymbolHeight = 0;
    int64_t SymbolWidth = 0;
    int32_t ShowText = 3;
    std::unique_ptr<BarcodeFont> TextFont;
    std::unique_ptr<BarcodeFont> OuterDigitFont;
    int64_t TextNotchPercent = 10;
    int64_t VerticalTextGap = 5;
    int64_t VerticalWhiteSpace = 50;
    int64_t Width = 600;
    int64_t Rows = -1;
    int64_t Columns = -1;
    int64_t ErrorCorrectionLevel = -1;
    int64_t RowsUsed = 0;
    int64_t ColumnsUsed = 0;
    int64_t SegmentsUsed = 0;
    int64_t ErrorCorrectionLevelUsed = 0;
    int64_t PDF417RowHeight = 4;
    std::vector<uint8_t> TextBytes;
    bool MacroPDF417 = false;
    LongList MacroFileId;
    MacroPDF417Options MacroOptions;
};

} // namespace Solvaren

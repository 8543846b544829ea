/*
 * Holds the settings of a barcode write and turns them into an image. Setters and getters work on
 * the same public fields the encoders read, so a value set here reaches the encoder without
 * another copy, and figures an encoder stores back can be read through the getters after Write.
 * Write picks an encoder by SymbologyType, lets it draw on a canvas that lives for that one call,
 * and exports the canvas as a DIB. The text is held twice, as a string and as bytes; GetText
 * refreshes the string from the bytes. Bad arguments are reported by status number.
 */
#include "writer/BarcodeWriter.h"

#include "core/BarcodeTypes.h"
#include "core/Status.h"
#include "writer/BarcodeCanvasPortable.h"
#include "writer/BarcodeFontPortable.h"
#include "writer/Writer1D.h"
#include "writer/WriterDataMatrix.h"
#include "writer/WriterPDF417.h"
#include "writer/WriterQR.h"

#include <algorithm>

namespace Solvaren {

namespace {

// Both fonts get this point size; their pixel size is settled later, from the resolution of the
// canvas they draw on.
constexpr int kFontPoints = 16;
// A requested image side of 0 or less: the writer reports it with the number the reader uses for its scan
// distance.
constexpr int kStatusWriterImageSize = kStatusScanDistance;

// Shared body of the simple getters: a null out pointer gives the status and nothing is written. T
// and U differ where a raw font pointer goes out through a base class pointer or a size was cast
// first, so the assignment may convert.
template <typename T, typename U> int Put(T* out, const U& value) {
    if (!out) {
        return kStatusInvalidParameter;
    }
    *out = value;
    return kStatusOk;
}

// Runs one encoder for this call only.
template <typename Encoder> int RunEncoder(BarcodeWriter& settings, BarcodeCanvas& canvas) {
    // The encoder holds no state between writes; what must outlast the call has to go into the
    // settings, which are passed by non-const reference for that reason.
    Encoder encoder;
    return encoder.Write(settings, &canvas);
}

} // namespace

// Picks the concrete font class; the rest of the class sees the BarcodeFont base. If the second
// font throws, the first is released by its unique_ptr, since members are already constructed at
// this point.
BarcodeWriter::BarcodeWriter() {
    OuterDigitFont = std::make_unique<BarcodeFontPortable>(kFontPoints);
    TextFont = std::make_unique<BarcodeFontPortable>(kFontPoints);
}

// Frees the fonts in reverse order of their creation. Pointers handed out by GetTextFont and
// GetOuterDigitFont end their life here.
BarcodeWriter::~BarcodeWriter() {
    TextFont.reset();
    OuterDigitFont.reset();
}

int BarcodeWriter::Write(PackedDib** image) {
    BarcodeCanvasPortable canvas;
    int status = kStatusOk;
    // Three types have an encoder of their own. Any other value, unknown ones included, lands in
    // Writer1D, so a new two-dimensional type needs its own case here.
    switch (SymbologyType) {
    case kTypePdf417:
        status = RunEncoder<WriterPDF417>(*this, canvas);
        break;
    case kTypeDataMatrix:
        status = RunEncoder<WriterDataMatrix>(*this, canvas);
        break;
    case kTypeQrCode:
        status = RunEncoder<WriterQR>(*this, canvas);
        break;
    default:
        status = RunEncoder<Writer1D>(*this, canvas);
        break;
    }
    // Leaves before the export, so a failed encoder yields its own status and *image keeps its old
    // value.
    if (status != kStatusOk) {
        return status;
    }
    // The export has to happen while the local canvas still exists; the buffer is then owned apart
    // from it.
    DibBuffer exported = canvas.ExportImage();
    if (!exported) {
        return kStatusInvalidImage;
    }
    // Ownership passes to the caller through release(). With a null image the buffer stays with
    // the local owner and the call still returns 0, which lets a caller run an encoder just for
    // the figures it stores back.
    if (image) {
        *image = exported.release();
    }
    return kStatusOk;
}

int BarcodeWriter::SetBarcodeType(uint64_t type) {
    SymbologyType = type;
    return kStatusOk;
}

int BarcodeWriter::SetText(const std::string& text) {
    Text = text;
    // data() of a std::string is not null even when the text is empty, so empty text passes the
    // null check and clears the bytes. Passing size() keeps embedded zero bytes.
    return SetTextBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()));
}

// Replaces the bytes but leaves Text as it was until GetText rebuilds it. The bytes are cleared
// before the copy, so the source must not point into TextBytes itself. A length of 0 or less
// stores empty text and still returns 0.
int BarcodeWriter::SetTextBytes(const uint8_t* bytes, int64_t length) {
    if (!bytes) {
        return kStatusInvalidParameter;
    }
    TextBytes.clear();
    if (length > 0) {
        TextBytes.assign(bytes, bytes + length);
    }
    return kStatusOk;
}

int BarcodeWriter::SetFitToWidth(int value) {
    // Any nonzero int counts as true, so -1 switches the option on just as 1 does.
    FitToWidth = value != 0;
    return kStatusOk;
}

int BarcodeWriter::SetAutoSize(int value) {
    AutoSize = value != 0;
    return kStatusOk;
}

int BarcodeWriter::SetAddCheckCharacter(int value) {
    AddCheckCharacter = value != 0;
    return kStatusOk;
}

int BarcodeWriter::SetHeight(int64_t value) {
    // Tested before the assignment, so a refused value leaves the last good height in place, or
    // the default of 600.
    if (value <= 0) {
        return kStatusWriterImageSize;
    }
    Height = value;
    return kStatusOk;
}

int BarcodeWriter::SetWidth(int64_t value) {
    if (value <= 0) {
        return kStatusWriterImageSize;
    }
    Width = value;
    return kStatusOk;
}

int BarcodeWriter::SetHorizontalTextGap(int64_t value) {
    // Stored without a range check, negative numbers included; the same holds for the other gap,
    // white space and offset setters.
    HorizontalTextGap = value;
    return kStatusOk;
}

int BarcodeWriter::SetHorizontalWhiteSpace(int64_t value) {
    HorizontalWhiteSpace = value;
    return kStatusOk;
}

int BarcodeWriter::SetMinimumBarHeight(int64_t value) {
    MinimumBarHeight = value;
    return kStatusOk;
}

int BarcodeWriter::SetMinimumBarWidth(int64_t value) {
    // The template argument is spelled out because value is int64_t and the literal 2 is int,
    // which std::max cannot reconcile by itself. A raised value is not reported: after setting 1
    // the status is 0 and the getter returns 2.
    MinimumBarWidth = std::max<int64_t>(value, 2);
    return kStatusOk;
}

int BarcodeWriter::SetTextOffset(int64_t value) {
    TextOffset = value;
    return kStatusOk;
}

int BarcodeWriter::SetShowText(int32_t value) {
    ShowText = value;
    return kStatusOk;
}

int BarcodeWriter::SetTextNotchPercent(int64_t value) {
    TextNotchPercent = value;
    return kStatusOk;
}

int BarcodeWriter::SetVerticalTextGap(int64_t value) {
    VerticalTextGap = value;
    return kStatusOk;
}

int BarcodeWriter::SetVerticalWhiteSpace(int64_t value) {
    VerticalWhiteSpace = value;
    return kStatusOk;
}

int BarcodeWriter::SetRows(int64_t value) {
    // Rows, Columns and ErrorCorrectionLevel start at -1 and are stored as given, so setting -1
    // again restores the initial state.
    Rows = value;
    return kStatusOk;
}

int BarcodeWriter::SetColumns(int64_t value) {
    Columns = value;
    return kStatusOk;
}

int BarcodeWriter::SetErrorCorrectionLevel(int64_t value) {
    ErrorCorrectionLevel = value;
    return kStatusOk;
}

int BarcodeWriter::SetPDF417RowHeight(int64_t value) {
    // Unlike the minimum bar width, a low value is refused here and not raised: 2 returns an
    // error, 3 is stored.
    if (value < 3) {
        return kStatusInvalidParameter;
    }
    PDF417RowHeight = value;
    return kStatusOk;
}

int BarcodeWriter::SetMacroPDF417(int value) {
    MacroPDF417 = value != 0;
    return kStatusOk;
}

int BarcodeWriter::SetMacroFileId(const int64_t* values, int64_t count) {
    // Cleared first, so null values or a count of 0 or less empty the list and still return 0,
    // where SetTextBytes refuses null. The segment count in the same struct is not touched.
    MacroFileId.Values.clear();
    if (values && count > 0) {
        MacroFileId.Values.assign(values, values + count);
    }
    return kStatusOk;
}

int BarcodeWriter::SetMacroFileName(const std::string& value) {
    MacroOptions.MacroFileName = value;
    return kStatusOk;
}

int BarcodeWriter::SetMacroSender(const std::string& value) {
    MacroOptions.MacroSender = value;
    return kStatusOk;
}

int BarcodeWriter::SetMacroAddressee(const std::string& value) {
    MacroOptions.MacroAddressee = value;
    return kStatusOk;
}

int BarcodeWriter::SetMacroIncludeSegmentCount(int value) {
    MacroOptions.MacroIncludeSegmentCount = value != 0;
    return kStatusOk;
}

int BarcodeWriter::SetMacroIncludeFileSize(int value) {
    MacroOptions.MacroIncludeFileSize = value != 0;
    return kStatusOk;
}

int BarcodeWriter::SetMacroIncludeChecksum(int value) {
    MacroOptions.MacroIncludeChecksum = value != 0;
    return kStatusOk;
}

int BarcodeWriter::GetFitToWidth(bool* out) const {
    return Put(out, FitToWidth);
}
int BarcodeWriter::GetAutoSize(bool* out) const {
    return Put(out, AutoSize);
}
int BarcodeWriter::GetSymbologyType(uint64_t* out) const {
    return Put(out, SymbologyType);
}
int BarcodeWriter::GetModuleWidth(int64_t* out) const {
    // No setter of this class changes ModuleWidth; it reads 2 until something writes the field
    // directly.
    return Put(out, ModuleWidth);
}
int BarcodeWriter::GetAddCheckCharacter(bool* out) const {
    return Put(out, AddCheckCharacter);
}
int BarcodeWriter::GetHeight(int64_t* out) const {
    return Put(out, Height);
}
int BarcodeWriter::GetHorizontalTextGap(int64_t* out) const {
    return Put(out, HorizontalTextGap);
}
int BarcodeWriter::GetHorizontalWhiteSpace(int64_t* out) const {
    return Put(out, HorizontalWhiteSpace);
}
int BarcodeWriter::GetMinimumBarHeight(int64_t* out) const {
    return Put(out, MinimumBarHeight);
}
int BarcodeWriter::GetMinimumBarWidth(int64_t* out) const {
    return Put(out, MinimumBarWidth);
}
int BarcodeWriter::GetTextOffset(int64_t* out) const {
    return Put(out, TextOffset);
}
int BarcodeWriter::GetSymbolHeight(int64_t* out) const {
    // SymbolHeight, SymbolWidth and the fields ending in Used start at 0 and have no setter, so a
    // nonzero number comes from an encoder that stored it.
    return Put(out, SymbolHeight);
}
int BarcodeWriter::GetSymbolWidth(int64_t* out) const {
    return Put(out, SymbolWidth);
}
int BarcodeWriter::GetShowText(int32_t* out) const {
    return Put(out, ShowText);
}
int BarcodeWriter::GetTextFont(BarcodeFont** out) const {
    // Lends the font: the writer keeps ownership, so the caller must not delete it or use it after
    // the writer is gone.
    return Put(out, TextFont.get());
}
int BarcodeWriter::GetOuterDigitFont(BarcodeFont** out) const {
    return Put(out, OuterDigitFont.get());
}
int BarcodeWriter::GetTextNotchPercent(int64_t* out) const {
    return Put(out, TextNotchPercent);
}
int BarcodeWriter::GetVerticalTextGap(int64_t* out) const {
    return Put(out, VerticalTextGap);
}
int BarcodeWriter::GetVerticalWhiteSpace(int64_t* out) const {
    return Put(out, VerticalWhiteSpace);
}
int BarcodeWriter::GetWidth(int64_t* out) const {
    return Put(out, Width);
}
int BarcodeWriter::GetRows(int64_t* out) const {
    return Put(out, Rows);
}
int BarcodeWriter::GetColumns(int64_t* out) const {
    return Put(out, Columns);
}
int BarcodeWriter::GetErrorCorrectionLevel(int64_t* out) const {
    return Put(out, ErrorCorrectionLevel);
}
int BarcodeWriter::GetRowsUsed(int64_t* out) const {
    return Put(out, RowsUsed);
}
int BarcodeWriter::GetColumnsUsed(int64_t* out) const {
    return Put(out, ColumnsUsed);
}
int BarcodeWriter::GetSegmentsUsed(int64_t* out) const {
    return Put(out, SegmentsUsed);
}
int BarcodeWriter::GetErrorCorrectionLevelUsed(int64_t* out) const {
    return Put(out, ErrorCorrectionLevelUsed);
}
int BarcodeWriter::GetPDF417RowHeight(int64_t* out) const {
    return Put(out, PDF417RowHeight);
}
int BarcodeWriter::GetTextBytesLength(int64_t* out) const {
    return Put(out, static_cast<int64_t>(TextBytes.size()));
}
int BarcodeWriter::GetMacroPDF417(bool* out) const {
    return Put(out, MacroPDF417);
}
int BarcodeWriter::GetMacroFileIdCount(int64_t* out) const {
    return Put(out, static_cast<int64_t>(MacroFileId.Values.size()));
}
int BarcodeWriter::GetMacroFileName(const char** out) const {
    // The pointer refers to the stored string, as for sender and addressee; setting that field
    // again or destroying the writer can invalidate it.
    return Put(out, MacroOptions.MacroFileName.c_str());
}
int BarcodeWriter::GetMacroSender(const char** out) const {
    return Put(out, MacroOptions.MacroSender.c_str());
}
int BarcodeWriter::GetMacroAddressee(const char** out) const {
    return Put(out, MacroOptions.MacroAddressee.c_str());
}
int BarcodeWriter::GetMacroIncludeSegmentCount(bool* out) const {
    return Put(out, MacroOptions.MacroIncludeSegmentCount);
}
int BarcodeWriter::GetMacroIncludeFileSize(bool* out) const {
    return Put(out, MacroOptions.MacroIncludeFileSize);
}
int BarcodeWriter::GetMacroIncludeChecksum(bool* out) const {
    return Put(out, MacroOptions.MacroIncludeChecksum);
}

int BarcodeWriter::GetText(const char** out) {
    if (!out) {
        return kStatusInvalidParameter;
    }
    // Not const because it overwrites Text. The returned pointer holds until Text next changes,
    // which another GetText or SetText can do. Bytes are copied one to one without any character
    // set conversion, and a zero byte among them ends the C string early for the caller.
    Text.assign(TextBytes.begin(), TextBytes.end());
    *out = Text.c_str();
    return kStatusOk;
}

int BarcodeWriter::GetTextBytes(uint8_t* out, int64_t* length) const {
    if (!out || !length) {
        return kStatusInvalidParameter;
    }
    const auto stored = static_cast<int64_t>(TextBytes.size());
    // The clamp turns a negative length into 0 copied bytes. With 10 bytes stored, a *length of 4
    // copies 4 and stays 4, while 20 copies 10 and becomes 10; a negative *length is left as it
    // came.
    const int64_t count = std::clamp<int64_t>(*length, 0, stored);
    std::copy_n(TextBytes.begin(), count, out);
    if (stored < *length) {
        *length = stored;
    }
    return kStatusOk;
}

int BarcodeWriter::GetMacroFileId(int64_t* out, int64_t* count) const {
    if (!out || !count) {
        return kStatusInvalidParameter;
    }
    // Differs from GetTextBytes in that *count is rewritten on each successful call, so -1 comes
    // back as 0.
    const int64_t copied = std::clamp<int64_t>(*count, 0, static_cast<int64_t>(MacroFileId.Values.size()));
    std::copy_n(MacroFileId.Values.begin(), copied, out);
    *count = copied;
    return kStatusOk;
}

} // namespace Solvaren

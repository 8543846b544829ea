/*
 * Turns a caller's barcode parameters into an in-memory 1-bit image or a BMP file, and checks
 * parameters and output paths. Failures come back as a status code, usually with entries in the
 * caller's WriteResultBlock. WriteBarcodeToFile checks the path, calls WriteBarcode for the image,
 * then saves it. WriteBarcode copies the parameters into a WriterContext, whose CreateBarcode
 * drives a BarcodeWriter made for that one call. ValidateWriterParameters is a separate step that
 * neither write function runs, so a caller who wants the detailed range messages calls it first.
 * The public functions are noexcept, so exceptions from the work below them are turned into status
 * codes here.
 */
#include "writer/WriterApi.h"

#include "core/ApiErrorList.h"
#include "core/BarcodeTypes.h"
#include "core/Dib.h"
#include "core/Status.h"
#include "writer/BarcodeWriter.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>

using namespace Solvaren;

namespace {

// The null-parameter texts are shared by the write functions and the validator, so the same
// mistake reads the same from each entry point.
constexpr const char* kParamsNullMessage = "Invalid Parameters. The params pointer is NULL.";
constexpr const char* kParamsNullDetail = "The params pointer must be valid.";
constexpr const char* kPathMessage = "Invalid Path. The path pointer is NULL or file is invalid.";
constexpr const char* kPathDetail = "The path must be valid.";
constexpr const char* kInternalMessage = "Internal Barcode recognition error.";

// The validator accepts exactly these types; a type added to the writer is rejected there until it
// is listed here too.
constexpr std::array<uint64_t, 17> kWritableTypes = {
    kTypeIndustry2of5,   kTypeInterleaved2of5, kTypeCode39, kTypeCodabar,    kTypeCode93,
    kTypeCode128,        kTypeEan13,           kTypeEan8,   kTypeUpcA,       kTypeUpcE,
    kTypeEan128,         kTypePatchCode,       kTypePdf417, kTypeDataMatrix, kTypeCode39Extended,
    kTypeCode93Extended, kTypeQrCode,
};

// The ECC 200 sizes, rows x columns.
constexpr std::array<std::pair<int, int>, 30> kDataMatrixSizes = {{
    {10, 10},   {12, 12},   {14, 14},   {16, 16},   {18, 18}, {20, 20}, {22, 22}, {24, 24}, {26, 26}, {32, 32},
    {36, 36},   {40, 40},   {44, 44},   {48, 48},   {52, 52}, {64, 64}, {72, 72}, {80, 80}, {88, 88}, {96, 96},
    {104, 104}, {120, 120}, {132, 132}, {144, 144}, {8, 18},  {8, 32},  {12, 26}, {12, 36}, {16, 36}, {16, 48},
}};

bool IsWritableType(uint64_t type) {
    for (const uint64_t writable : kWritableTypes) {
        if (type == writable) {
            return true;
        }
    }
    return false;
}

// Sizes run from 21 to 177 modules in steps of 4: 25 passes because (25 - 21) % 4 is 0, while 23
// leaves 2 and fails. The range test comes first, so negative sizes never reach the remainder.
bool IsQrSize(int64_t modules) {
    return modules >= 21 && modules <= 177 && (modules - 21) % 4 == 0;
}

// Rows and columns as given, not folded into one 32-bit code, so no overflow can alias another size.
bool IsDataMatrixSize(int64_t rows, int64_t columns) {
    // The order of the pair matters: 8 rows by 18 columns is in the table, 18 by 8 is not.
    for (const auto& [r, c] : kDataMatrixSizes) {
        if (rows == r && columns == c) {
            return true;
        }
    }
    return false;
}

// Wipes every entry as well as the counts, so nothing from an earlier call stays readable in a
// reused block. ValidateWriterParameters, by contrast, resets only the error count.
void ClearBlock(WriteResultBlock& block) noexcept {
    for (ApiError& entry : block.Errors) {
        entry = ApiError{};
    }
    block.ErrorCount = 0;
    block.RowsUsed = 0;
    block.ColumnsUsed = 0;
}

// Runs an entry's body, turning an exception into a status entry.
template <typename Body> int Guarded(WriteResultBlock& block, Body&& body) noexcept {
    // The callers are noexcept, so an exception that got past this point would end the process.
    // The bad_alloc handler must stand before the catch-all to keep its own status. A status
    // returned normally by the body passes through unchanged, and the body must add its own
    // entries for it.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        block.AddStatusError(kStatusOutOfMemory);
        return kStatusOutOfMemory;
    } catch (...) {
        block.AddStatusError(kStatusInternalError);
        return kStatusInternalError;
    }
}

// One name's test: it exists but cannot be reached, or it cannot be written.
bool NameFails(const char* name, AccessFunction access) {
    // errno is cleared before each call and read only when the call fails, so a stale value cannot
    // decide the result. A name that does not exist gives ENOENT, which is not among the tested
    // codes, so a file still to be created passes. An existing read-only file passes the F_OK
    // probe but fails the W_OK one with EACCES.
    errno = 0;
    const int existsError = access(name, F_OK) != 0 ? errno : 0;
    errno = 0;
    const int writeError = access(name, W_OK) != 0 ? errno : 0;
    return existsError == EACCES || writeError == EACCES || writeError == EROFS;
}

// Closes the stream on early exits and exceptions, where the result of fclose no longer matters.
// The normal path in WriteBmpFile releases the pointer and closes it itself, because there the
// result counts.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Stores the lowest byte first whatever the machine's byte order: 0x12345678 in 4 bytes becomes 78
// 56 34 12. The caller keeps bytes within 1 to 4, since a shift by 32 or more is undefined for a
// 32-bit value.
void PutLe(unsigned char* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Writes the BMP file of a top-down 1-bit DIB; false when any write, the seek or the close fails.
bool WriteBmpFile(const PackedDib& dib, const char* path) {
    // Cleared so that the ENOMEM test below sees only what this fopen reported.
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
    if (!file) {
        // No memory for the stream is no fault of the path.
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        return false;
    }
    const DibInfoHeader& h = dib.header;
    // The 62 bytes are a 14-byte file header, a 40-byte info header and two 4-byte palette
    // entries. The file size and pixel offset stay zero until the pixels are written.
    std::array<unsigned char, 62> head{};
    head[0] = 'B';
    head[1] = 'M';
    // The header fields one by one from the image; the palette is always black and white.
    PutLe(&head[14], h.biSize, 4);
    PutLe(&head[18], static_cast<uint32_t>(h.biWidth), 4);
    // The cast keeps the bit pattern, so a top-down height of -100 is stored as 0xFFFFFF9C and
    // readers still see the negative sign.
    PutLe(&head[22], static_cast<uint32_t>(h.biHeight), 4);
    PutLe(&head[26], h.biPlanes, 2);
    PutLe(&head[28], h.biBitCount, 2);
    PutLe(&head[30], h.biCompression, 4);
    PutLe(&head[34], h.biSizeImage, 4);
    PutLe(&head[38], static_cast<uint32_t>(h.biXPelsPerMeter), 4);
    PutLe(&head[42], static_cast<uint32_t>(h.biYPelsPerMeter), 4);
    PutLe(&head[46], h.biClrUsed, 4);
    PutLe(&head[50], h.biClrImportant, 4);
    // Palette entry 0 at offset 54 stays zero for black; this sets entry 1 to white.
    PutLe(&head[58], 0xFFFFFFFFu, 4);
    // Rows are padded to whole 4-byte units: a width of 33 pixels needs 5 bytes and takes 8.
    const std::size_t stride = ((static_cast<std::size_t>(h.biWidth) + 7) / 8 + 3) / 4 * 4;
    // The height is widened to 64 bits and negated as an unsigned value, so even the smallest
    // 32-bit height has a defined row count. A height of -100 gives 100 rows.
    const std::size_t rows = h.biHeight < 0 ? 0 - static_cast<std::size_t>(static_cast<int64_t>(h.biHeight))
                                            : static_cast<std::size_t>(h.biHeight);
    // The pixels follow the 40-byte header and the 8-byte palette in the packed image. This holds
    // only for a biSize of 40, which WriteBarcodeToFile checks before calling.
    const auto* pixels = reinterpret_cast<const unsigned char*>(&dib) + 40 + 8;
    bool written = std::fwrite(head.data(), 1, head.size(), file.get()) == head.size() &&
                   (rows == 0 || std::fwrite(pixels, stride, rows, file.get()) == rows);
    // The position after the last row is the file size: 33 by 100 pixels give 62 + 100 * 8 = 862.
    // The seek then goes back to offset 2, just behind the two signature bytes.
    const long size = written ? std::ftell(file.get()) : -1;
    written = written && size >= 0 && std::fseek(file.get(), 2, SEEK_SET) == 0;
    // Covers file offsets 2 to 13: the size, four reserved bytes left at zero, and the pixel
    // offset of 62. After a failed step the size is -1, but then the write below is skipped.
    std::array<unsigned char, 12> sizes{};
    PutLe(&sizes[0], static_cast<uint32_t>(size), 4);
    PutLe(&sizes[8], 62, 4);
    written = written && std::fwrite(sizes.data(), 1, sizes.size(), file.get()) == sizes.size();
    // The close flushes what is still buffered: its failure is a failed write too.
    const bool closed = std::fclose(file.release()) == 0;
    return written && closed;
}

} // namespace

int WriteResultBlock::AddError(const char* message, const char* detail, unsigned status) noexcept {
    return AppendApiError(Errors, ErrorCount, message, detail, static_cast<int>(status));
}

// The condition describes the failure, not the valid state: true adds an entry, false returns 0
// and leaves the block alone.
int WriteResultBlock::AddErrorIf(const char* message, const char* detail, unsigned status, bool condition) noexcept {
    return condition ? AddError(message, detail, status) : 0;
}

int WriteResultBlock::AddStatusError(unsigned status) noexcept {
    return AppendStatusError(Errors, ErrorCount, static_cast<int>(status));
}

// ParametersVersion is not carried over; only the validator looks at it. The initialisers must
// stay in the order in which WriterContext declares its members, or this does not compile.
WriterContext WriterContext::From(const WriterParameters& p) noexcept {
    return WriterContext{
        .FitToWidth = p.FitToWidth,
        .AutoSize = p.AutoSize,
        .SymbologyType = p.SymbologyType,
        .Height = p.Height,
        .HorizontalWhiteSpace = p.HorizontalWhiteSpace,
        .MinimumBarHeight = p.MinimumBarHeight,
        .MinimumBarWidth = p.MinimumBarWidth,
        .AddCheckCharacter = p.AddCheckCharacter,
        .HorizontalTextGap = p.HorizontalTextGap,
        .TextOffset = p.TextOffset,
        .ShowText = p.ShowText,
        .TextNotchPercent = p.TextNotchPercent,
        .VerticalTextGap = p.VerticalTextGap,
        .Rows = p.Rows,
        .Columns = p.Columns,
        .ErrorCorrectionLevel = p.ErrorCorrectionLevel,
        .Text = p.Text,
        .TextLength = p.TextLength,
        .VerticalWhiteSpace = p.VerticalWhiteSpace,
        .Width = p.Width,
    };
}

// A null Text is accepted with a length of 0 and means empty text. A negative length has to be
// refused here, because the cast to size_t below would turn it into a huge one. On that early
// return the row and column outputs are not touched, so callers set them beforehand.
int WriterContext::CreateBarcode(PackedDib** image, int64_t* columnsUsed, int64_t* rowsUsed) const {
    if (TextLength < 0 || (Text == nullptr && TextLength > 0)) {
        return kStatusInvalidParameter;
    }
    BarcodeWriter writer;
    // The setters' results are not looked at: a size of 0 or less keeps 600, a bar width below 2 becomes 2.
    writer.SetBarcodeType(SymbologyType);
    // The length decides where the text ends, not a terminator, so zero bytes inside the data are
    // kept.
    writer.SetText(TextLength > 0 ? std::string(Text, static_cast<std::size_t>(TextLength)) : std::string());
    writer.SetFitToWidth(FitToWidth);
    writer.SetAutoSize(AutoSize);
    writer.SetAddCheckCharacter(AddCheckCharacter);
    writer.SetHeight(Height);
    writer.SetHorizontalTextGap(HorizontalTextGap);
    writer.SetHorizontalWhiteSpace(HorizontalWhiteSpace);
    writer.SetMinimumBarHeight(MinimumBarHeight);
    writer.SetMinimumBarWidth(MinimumBarWidth);
    writer.SetTextOffset(TextOffset);
    writer.SetShowText(ShowText);
    writer.SetTextNotchPercent(TextNotchPercent);
    writer.SetVerticalTextGap(VerticalTextGap);
    writer.SetVerticalWhiteSpace(VerticalWhiteSpace);
    writer.SetWidth(Width);
    writer.SetRows(Rows);
    writer.SetColumns(Columns);
    writer.SetErrorCorrectionLevel(ErrorCorrectionLevel);
    // Starts as an internal error, which stands unless MapStatusCode stores another status.
    int mapped = kStatusInternalError;
    MapStatusCode(static_cast<unsigned>(writer.Write(image)), &mapped);
    // Read after Write, whatever its status; WriteBarcode passes the numbers on only when the
    // status is good.
    writer.GetRowsUsed(rowsUsed);
    writer.GetColumnsUsed(columnsUsed);
    return mapped;
}

// Without a block there is nowhere to put an entry, so only the status tells of the failure. On
// success the image belongs to the caller, as WriteBarcodeToFile shows by handing it to a
// DibBuffer.
int WriteBarcode(const WriterParameters* parameters, PackedDib** image, WriteResultBlock* block) noexcept {
    if (!block) {
        return kStatusInvalidParameter;
    }
    // Must come before the checks: ErrorCount is tested right after them, and a count left from an
    // earlier call would make a good call fail.
    ClearBlock(*block);
    block->AddErrorIf(kParamsNullMessage, kParamsNullDetail, kStatusInvalidParameter, !parameters || !image);
    if (block->ErrorCount != 0) {
        return kStatusInvalidParameter;
    }
    return Guarded(*block, [&] {
        const WriterContext context = WriterContext::From(*parameters);
        int64_t columns = 0;
        int64_t rows = 0;
        const int status = context.CreateBarcode(image, &columns, &rows);
        if (status != kStatusOk) {
            block->AddStatusError(static_cast<unsigned>(status));
            return status;
        }
        block->RowsUsed = rows;
        block->ColumnsUsed = columns;
        return status;
    });
}

int CheckOutputPath(const char* path) noexcept {
    return CheckOutputPath(path, &access);
}

// The access function is a parameter, so the decision can be run against something other than the
// system call. Both the name itself and its directory must pass. A directory that does not exist
// passes too, since ENOENT is not refused; fopen then fails in WriteBmpFile and the path error is
// added there.
int CheckOutputPath(const char* path, AccessFunction accessFunction) noexcept {
    if (!path || !accessFunction) {
        return kStatusInvalidParameter;
    }
    if (NameFails(path, accessFunction)) {
        return kStatusInvalidParameter;
    }
    // The directory part: the text before the last separator; a bare file name has none to test.
    const char* separator = nullptr;
    // Runs to the end to keep the last separator of either kind, so "a/b/c.bmp" leaves "a/b" as
    // the directory.
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            separator = c;
        }
    }
    if (!separator) {
        return kStatusOk;
    }
    // Building the directory string can run out of memory. That gets its own status so that
    // WriteBarcodeToFile can tell it from a bad path.
    try {
        const std::string directory(path, separator);
        return NameFails(directory.c_str(), accessFunction) ? kStatusInvalidParameter : kStatusOk;
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
}

int WriteBarcodeToFile(const WriterParameters* parameters, const char* path, WriteResultBlock* block) noexcept {
    if (!block) {
        return kStatusInvalidParameter;
    }
    ClearBlock(*block);
    block->AddErrorIf(kParamsNullMessage, kParamsNullDetail, kStatusInvalidParameter, !parameters);
    // Checked before any image is made and without returning on null parameters first, so both
    // mistakes are reported by one call.
    const int pathStatus = CheckOutputPath(path);
    if (pathStatus == kStatusOutOfMemory) {
        // The path was not judged: no path error, the call fails for lack of memory.
        block->AddStatusError(kStatusOutOfMemory);
        return kStatusOutOfMemory;
    }
    block->AddErrorIf(kPathMessage, kPathDetail, static_cast<unsigned>(pathStatus), pathStatus != kStatusOk);
    if (block->ErrorCount != 0) {
        return kStatusInvalidParameter;
    }
    PackedDib* image = nullptr;
    // This clears the block again, which loses nothing because no error has been added by this
    // point. WriteBarcode records its own failures, so the status is just passed on.
    if (const int status = WriteBarcode(parameters, &image, block); status != kStatusOk) {
        return status;
    }
    const DibBuffer owned(image);
    // WriteBmpFile relies on this size for both the place of the pixels and the 62-byte file head.
    if (owned->header.biSize != 40) {
        block->AddError(kInternalMessage, kInternalMessage, kStatusInternalError);
        return kStatusInternalError;
    }
    // Needed because WriteBmpFile throws bad_alloc when the stream cannot be allocated; that
    // becomes an out-of-memory entry instead of a path error.
    return Guarded(*block, [&] {
        if (!WriteBmpFile(*owned, path)) {
            // A cut file is worse than none.
            std::remove(path);
            block->AddError(kPathMessage, kPathDetail, kStatusInvalidParameter);
            return kStatusInvalidParameter;
        }
        return kStatusOk;
    });
}

// Goes through all the checks instead of stopping at the first failure, so one call can report
// several mistakes. A null block has its own status here, unlike in the write functions.
int ValidateWriterParameters(const WriterParameters* parameters, WriteResultBlock* block) noexcept {
    if (!block) {
        return kStatusNoBlock;
    }
    // Only the count is reset, so entries at or beyond ErrorCount may be left over from an earlier
    // call and must not be read.
    block->ErrorCount = 0;
    if (!parameters) {
        block->AddError(kParamsNullMessage, kParamsNullDetail, kStatusInvalidParameter);
        return kStatusInvalidParameter;
    }
    const WriterParameters& p = *parameters;
    WriteResultBlock& b = *block;
    b.AddErrorIf("ParametersVersion is wrong.",
                 "The valid ParameterVersion is 1. This value should not be changed by the user.",
                 kStatusInvalidParameter, p.ParametersVersion != 1);
    b.AddErrorIf("Invalid Barcode Type specified for the writer.",
                 "Valid Barcode Types that can be written are specified in the help file.", kStatusTypeNotWritable,
                 !IsWritableType(p.SymbologyType));
    // With AutoSize set, Height and Width are not checked, so even negative values pass.
    if (!p.AutoSize) {
        b.AddErrorIf("Invalid Height.",
                     "The Height must be >= 0. If zero, the height is chosen automatically by the writer.",
                     kStatusInvalidParameter, p.Height < 0);
        b.AddErrorIf("Invalid Width.",
                     "The Width must be >= 0. If zero, the width is chosen automatically by the writer.",
                     kStatusInvalidParameter, p.Width < 0);
    }
    // Zero fails here, while the vertical white space below may be zero.
    b.AddErrorIf("Invalid 1D writer parameter - HorizontalWhiteSpace.", "The HorizontalWhiteSpace must be > 0.",
                 kStatusInvalidParameter, p.HorizontalWhiteSpace <= 0);
    b.AddErrorIf("Invalid VerticalWhiteSpace.", "The VerticalWhiteSpace must be >= 0.", kStatusInvalidParameter,
                 p.VerticalWhiteSpace < 0);
    b.AddErrorIf("Invalid MinimumBarHeight.", "The MinimumBarHeight must be > 0.", kStatusInvalidParameter,
                 p.MinimumBarHeight <= 0);
    b.AddErrorIf("Invalid MinimumBarWidth.", "The MinimumBarWidth must be > 0.", kStatusInvalidParameter,
                 p.MinimumBarWidth <= 0);
    b.AddErrorIf("Invalid 1D writer parameter - HorizontalTextGap.", "The HorizontalTextGap must be > 0.",
                 kStatusInvalidParameter, p.HorizontalTextGap <= 0);
    // The ranges compare unsigned, so negative values fail too.
    b.AddErrorIf("Invalid 1D Writer Parameter - TextNotchPercent.",
                 "The TextNotchPercent must be between 0 and 50 (inclusive).", kStatusInvalidParameter,
                 static_cast<uint64_t>(p.TextNotchPercent) > 50);
    // The valid values are 0 to 3; -1 becomes 4294967295 as unsigned and fails.
    b.AddErrorIf("Invalid 1D parameter for the barcode writer - ShowText.",
                 "The ShowText parameter must be a value from the SV_ShowTextInfo enum", kStatusInvalidParameter,
                 static_cast<uint32_t>(p.ShowText) > 3);
    if (p.SymbologyType == kTypeQrCode) {
        b.AddErrorIf("Invalid 1D Writer Parameter - ErrorCorrectionLevel.",
                     "The ErrorCorrectionLevel for QR barcodes must be >= -1 and <= 3. If -1, then the correction "
                     "level will be chosen automatically.",
                     kStatusInvalidParameter, !(p.ErrorCorrectionLevel >= -1 && p.ErrorCorrectionLevel <= 3));
        // Automatic sizing needs -1 in both fields. A single -1, as in -1 by 25, fails because the
        // sides differ; 25 by 25 passes.
        const bool automatic = p.Rows == -1 && p.Columns == -1;
        b.AddErrorIf("Invalid 2D Writer Parameter - Rows or Columns.",
                     "For QR Code Barcodes, the rows and columns must be a value as specified in the QRCodeSizes "
                     "enum type.",
                     kStatusInvalidParameter, !automatic && !(p.Rows == p.Columns && IsQrSize(p.Rows)));
    }
    // Unlike QR Code and Data Matrix, rows and columns are judged separately, so one may be fixed
    // while the other is -1.
    if (p.SymbologyType == kTypePdf417) {
        b.AddErrorIf("Invalid 1D Writer Parameter - ErrorCorrectionLevel.",
                     "The ErrorCorrectionLevel for PDF417 barcodes must be >= -1 and <= 8. If -1, then the "
                     "correction level will be chosen automatically.",
                     kStatusInvalidParameter, !(p.ErrorCorrectionLevel >= -1 && p.ErrorCorrectionLevel <= 8));
        b.AddErrorIf("Invalid 2D Writer Parameter - Rows.",
                     "The Rows parameter must be >= -1. If -1, then the number of rows will be determined "
                     "automatically.",
                     kStatusInvalidParameter, p.Rows < -1);
        b.AddErrorIf("Invalid 2D Writer Parameter - Columns.",
                     "The Columns parameter must be >= -1. If -1, then the number of columns will be determined "
                     "automatically.",
                     kStatusInvalidParameter, p.Columns < -1);
    }
    if (p.SymbologyType == kTypeDataMatrix) {
        // A lone -1 fails, since the size table holds no negative entry.
        const bool automatic = p.Rows == -1 && p.Columns == -1;
        b.AddErrorIf("Invalid 2D Writer Parameter - Rows or Columns.",
                     "For Datamatrix Barcodes, the rows and columns must be a value as specified in the "
                     "DataMatrixSizes enum type.",
                     kStatusInvalidParameter, !automatic && !IsDataMatrixSize(p.Rows, p.Columns));
    }
    // The result is the same for any mistake. The more exact status, such as
    // kStatusTypeNotWritable, is found only in the entries.
    return b.ErrorCount > 0 ? kStatusInvalidParameter : kStatusOk;
}

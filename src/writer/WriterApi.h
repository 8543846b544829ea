#pragma once

#include "core/PackedDib.h"
#include "core/ReadingApi.h"

#include <cstddef>
#include <cstdint>

// One write request of the writer's plain-function API, owned by the caller.
struct WriterParameters {
    int64_t ParametersVersion;
    const char* Text; // TextLength bytes, not NUL-terminated, any values
    int64_t TextLength;
    uint64_t SymbologyType;
    int64_t Width;
    int64_t Height;
    int64_t MinimumBarWidth;
    int64_t MinimumBarHeight;
    int64_t HorizontalWhiteSpace;
    int64_t VerticalWhiteSpace;
    bool FitToWidth;
    bool AutoSize;
    bool AddCheckCharacter;
    int64_t HorizontalTextGap;
    int64_t TextOffset;
    int32_t ShowText; // SV_ShowTextInfo: 0..3
    int64_t TextNotchPercent;
    int64_t VerticalTextGap;
    int64_t Rows;
    int64_t Columns;
    int64_t ErrorCorrectionLevel;
};
static_assert(sizeof(WriterParameters) == 152);
static_assert(offsetof(WriterParameters, SymbologyType) == 24);
static_assert(offsetof(WriterParameters, FitToWidth) == 80);
static_assert(offsetof(WriterParameters, HorizontalTextGap) == 88);
static_assert(offsetof(WriterParameters, ShowText) == 104);
static_assert(offsetof(WriterParameters, TextNotchPercent) == 112);
static_assert(offsetof(WriterParameters, ErrorCorrectionLevel) == 144);

// The defaults a caller copies and changes; the type 0 is not writable.
inline constexpr WriterParameters WriterParameterDefaults{
    .ParametersVersion = 1,
    .Text = "",
    .TextLength = 0,
    .SymbologyType = 0,
    .Width = 600,
    .Height = 600,
    .MinimumBarWidth = 3,
    .MinimumBarHeight = 100,
    .HorizontalWhiteSpace = 50,
    .VerticalWhiteSpace = 50,
    .FitToWidth = true,
    .AutoSize = true,
    .AddCheckCharacter = false,
    .HorizontalTextGap = 5,
    .TextOffset = 0,
    .ShowText = 3,
    .TextNotchPercent = 10,
    .VerticalTextGap = 0,
    .Rows = -1,
    .Columns = -1,
    .ErrorCorrectionLevel = -1,
};

// The caller's block: up to 64 error entries and the size of a written 2-D symbol. Every text an entry points
// to is a constant or cached for the life of the process.
struct WriteResultBlock {
    ApiError Errors[kMaxApiErrors];
    int64_t ErrorCount;
    int64_t RowsUsed;
    int64_t ColumnsUsed;

    // Each returns the stored status, 0 when nothing was to be stored, or 9014 when the list is full.
    int AddError(const char* message, const char* detail, unsigned status) noexcept;
    int AddErrorIf(const char* message, const char* detail, unsigned status, bool condition) noexcept;
    int AddStatusError(unsigned status) noexcept;
};
static_assert(sizeof(WriteResultBlock) == 1560);
static_assert(offsetof(WriteResultBlock, ErrorCount) == 1536);

// WriteBarcode's private copy of a request, on which CreateBarcode runs.
struct WriterContext {
    bool FitToWidth;
    bool AutoSize;
    uint64_t SymbologyType;
    int64_t Height;
    int64_t HorizontalWhiteSpace;
    int64_t MinimumBarHeight;
    int64_t MinimumBarWidth;
    bool AddCheckCharacter;
    int64_t HorizontalTextGap;
    int64_t TextOffset;
    int32_t ShowText;
    int64_t TextNotchPercent;
    int64_t VerticalTextGap;
    int64_t Rows;
    int64_t Columns;
    int64_t ErrorCorrectionLevel;
    const char* Text;
    int64_t TextLength;
    int64_t VerticalWhiteSpace;
    int64_t Width;

    static WriterContext From(const WriterParameters& parameters) noexcept;
    // Builds a BarcodeWriter from the request, writes and maps its status. 9001 for a null Text with a length
    // above 0 or a negative length. May throw std::bad_alloc.
    int CreateBarcode(PackedDib** image, int64_t* columnsUsed, int64_t* rowsUsed) const;
};

// The writer's entries: boundary functions that never throw (9000 for lack of memory, 9014 for any other
// exception). No exported function reaches them.
// On success *image is a malloc'ed top-down 1-bit DIB the caller frees with FreeDib; unchanged on failure.
int WriteBarcode(const WriterParameters* parameters, PackedDib** image, WriteResultBlock* block) noexcept;
// The same image as a 1-bit BMP file; a file that cannot be written completely is removed (9001).
int WriteBarcodeToFile(const WriterParameters* parameters, const char* path, WriteResultBlock* block) noexcept;
// Lists every rule the record breaks: 0, 9001 with one entry per rule, or 9023 without a block.
int ValidateWriterParameters(const WriterParameters* parameters, WriteResultBlock* block) noexcept;

// 0, or 9001 when the path or its directory exists unreadable or cannot be written (EACCES, EROFS), or 9000 when
// the directory's name cannot be copied. A missing name passes: the open decides. access is the system's access(2)
// unless a test puts another in.
using AccessFunction = int (*)(const char* path, int mode);
int CheckOutputPath(const char* path) noexcept;
int CheckOutputPath(const char* path, AccessFunction access) noexcept;

#pragma once

#include "core/PackedDib.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class ReaderLogSink;
struct ReadResultArray;

// The caller's options record of the reading API.
struct ReaderParameters {
    int64_t ParametersVersion;
    bool AppendCheckCharacters;
    int64_t Left;
    int64_t Top;
    int64_t Right;
    int64_t Bottom;
    uint64_t BarcodeTypes;
    bool InsertControlCharacters;
    int32_t InkColor;
    int64_t MaximumBarcodes;
    int64_t MinimumBarcodeSize;
    int32_t Orientation;
    bool ReportUndecodedBarcodes;
    int32_t AustralianPostDecodeType;
    bool RoyalMailVariableLengthDecoding;
    bool Code39StartStopPatternsAreMandatory;
    int64_t ScanDistance;
    bool GrayscaleReadingPass;
    bool AdditionalReadingPass;
    ReaderLogSink *LogSink;

    // The read flows: one recognition on validated parameters into out; the status is already mapped.
    // dibLength is the DIB's size in bytes when the caller knows it.
    int ReadFromDib(const PackedDib *image, std::optional<std::size_t> dibLength, ReadResultArray *out) const;
    int ReadFromPixels(long height, long width, long stride, long bitsPerPixel, const void *pixels, int paletteCount,
                       const void *palette, ReadResultArray *out) const;
};
static_assert(sizeof(ReaderParameters) == 120);
static_assert(offsetof(ReaderParameters, BarcodeTypes) == 48);
static_assert(offsetof(ReaderParameters, ScanDistance) == 96);
static_assert(offsetof(ReaderParameters, LogSink) == 112);

// The defaults every caller starts from; the Java binding overwrites the fields it reads.
inline constexpr ReaderParameters DefaultReaderParameters{
    .ParametersVersion = 1,
    .AppendCheckCharacters = false,
    .Left = 0,
    .Top = 0,
    .Right = 0,
    .Bottom = 0,
    .BarcodeTypes = 0,
    .InsertControlCharacters = false,
    .InkColor = 1,
    .MaximumBarcodes = 100,
    .MinimumBarcodeSize = 0,
    .Orientation = 0,
    .ReportUndecodedBarcodes = false,
    .AustralianPostDecodeType = 3,
    .RoyalMailVariableLengthDecoding = false,
    .Code39StartStopPatternsAreMandatory = true,
    .ScanDistance = 5,
    .GrayscaleReadingPass = false,
    .AdditionalReadingPass = false,
    .LogSink = nullptr,
};

// One error entry; the texts are constants, never freed.
struct ApiError {
    int32_t code;
    const char *message;
    const char *detail;
};

struct PointRecord {
    int64_t x;
    int32_t y;
};
static_assert(sizeof(PointRecord) == 16);
static_assert(offsetof(PointRecord, y) == 8);

// One found barcode as it crosses the API.
struct ReadResultRecord {
    int64_t left, top, right, bottom;
    int64_t point1x, point1y, point2x, point2y, point3x, point3y, point4x, point4y;
    int64_t confidence;
    char *name;
    int64_t nameLength;
    int64_t skew;
    uint64_t type;
    bool checksumValid;
    int64_t checkCharacterCount;
    unsigned char *value;
    int64_t valueLength;
    PointRecord *points;
    int64_t pointCount;
    int64_t symbolValue1, symbolValue2, symbolValue3, symbolValue4, symbolValue5;
};
static_assert(sizeof(ReadResultRecord) == 224);
static_assert(offsetof(ReadResultRecord, checksumValid) == 136);
static_assert(offsetof(ReadResultRecord, value) == 152);

inline constexpr int kMaxApiErrors = 64;

// The caller's block: result records, up to 64 error entries and their counts.
struct ReadResultBlock {
    ReadResultRecord *results;
    ApiError errors[kMaxApiErrors];
    int64_t resultCount;
    int64_t errorCount;

    // Each returns the stored code, 0 when nothing was to be stored, or 9014 when the list is full.
    int AddError(const char *message, const char *detail, int code) noexcept;
    int AddErrorIf(const char *message, const char *detail, int code, bool condition) noexcept;
    int AddStatusError(int status) noexcept;
};

// Fills one error entry; the texts are kept by pointer, so they must outlive the block.
void SetApiError(ApiError &entry, const char *message, const char *detail, int code) noexcept;

// Where CopyToBlock takes the block's buffers from. FreeReadResults releases them with free, so an allocator
// must hand out malloc memory; tests put a failing or counting one in its place.
struct BlockAllocator {
    void *(*allocate)(std::size_t bytes, void *context) noexcept;
    void (*release)(void *memory, void *context) noexcept;
    void *context;
};
BlockAllocator MallocBlockAllocator() noexcept;

// Releases each record's name, value and point list, then the record array (nothing for a null array).
void ReleaseRecords(ReadResultRecord *records, int64_t count, const BlockAllocator &allocator) noexcept;

// The records of one call on the engine side, filled by the reader context. Owns the record array and every
// name, value and point list in it as malloc buffers; released by Free or on destruction. One call's object,
// never shared between threads.
struct ReadResultArray {
    ReadResultRecord *records = nullptr;
    int64_t count = 0;

    ReadResultArray() = default;
    ReadResultArray(const ReadResultArray &) = delete;
    ReadResultArray &operator=(const ReadResultArray &) = delete;
    ~ReadResultArray() { Free(); }

    // Copies every record into the block as malloc buffers. 0, 9001 for a null block, or 9000 when a buffer
    // cannot be had: then the block holds no records and a 9000 entry.
    int CopyToBlock(ReadResultBlock *block) const noexcept;
    int CopyToBlock(ReadResultBlock *block, const BlockAllocator &allocator) const noexcept;
    void Free() noexcept;
};

// 0, 9001 with one entry per failed check, or 9023 without a block.
int ValidateReaderParameters(const ReaderParameters *parameters, ReadResultBlock *block) noexcept;

// Maps a status of the read flows or the writer onto the statuses the API reports.
void MapStatusCode(unsigned status, int *mapped) noexcept;

// Reading entries. Boundary functions: they never throw.
// ReadBarcodes trusts its caller with the DIB's size; ReadBarcodesChecked is the same call for callers that know
// the DIB's length in bytes (loaded files, Java arrays), so the image can be checked against it.
int ReadBarcodesChecked(const ReaderParameters *parameters, const PackedDib *image,
                        std::optional<std::size_t> dibLength, ReadResultBlock *block) noexcept;
int ReadBarcodes(const ReaderParameters *parameters, const PackedDib *image, ReadResultBlock *block) noexcept;
int ReadBarcodesFromPixels(const ReaderParameters *parameters, long height, long width, long stride, long bitsPerPixel,
                           const void *pixels, int paletteCount, const void *palette, ReadResultBlock *block) noexcept;
int ReadBarcodesFromFile(const ReaderParameters *parameters, const char *path, ReadResultBlock *block) noexcept;
int ReadBarcodesFromBuffer(const ReaderParameters *parameters, const void *bytes, long length,
                           ReadResultBlock *block) noexcept;
int FreeReadResults(ReadResultBlock *block) noexcept;
int FreeDib(PackedDib **dib) noexcept;

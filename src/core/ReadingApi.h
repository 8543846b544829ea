#pragma once

#include "core/PackedDib.h"

#include <cstddef>
#include <cstdint>

class ReaderLogSink;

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
    ReaderLogSink* LogSink;
};
static_assert(sizeof(ReaderParameters) == 120);
static_assert(offsetof(ReaderParameters, BarcodeTypes) == 48);
static_assert(offsetof(ReaderParameters, ScanDistance) == 96);
static_assert(offsetof(ReaderParameters, LogSink) == 112);

inline constexpr ReaderParameters DefaultReaderParameters{
    1, false, 0, 0, 0, 0, 0, false, 1, 100, 0, 0, false, 3, false, true, 5, false, false, nullptr};

// One error entry; the texts are constants or texts of the error-text cache, never freed.
struct ApiError {
    int32_t code;
    const char* message;
    const char* detail;
};

struct PointRecord {
    int64_t x;
    int32_t y;
};
static_assert(sizeof(PointRecord) == 16);

// One found barcode as it crosses the API.
struct ReadResultRecord {
    int64_t left, top, right, bottom;
    int64_t point1x, point1y, point2x, point2y, point3x, point3y, point4x, point4y;
    int64_t confidence;
    char* name;
    int64_t nameLength;
    int64_t skew;
    uint64_t type;
    bool checksumValid;
    int64_t checkCharacterCount;
    unsigned char* value;
    int64_t valueLength;
    PointRecord* points;
    int64_t pointCount;
    int64_t symbolValue1, symbolValue2, symbolValue3, symbolValue4, symbolValue5;
};
static_assert(sizeof(ReadResultRecord) == 224);
static_assert(offsetof(ReadResultRecord, checksumValid) == 136);
static_assert(offsetof(ReadResultRecord, value) == 152);

inline constexpr int kMaxApiErrors = 64;

// The caller's block: result records, up to 64 error entries and their counts.
struct ReadResultBlock {
    ReadResultRecord* results;
    ApiError errors[kMaxApiErrors];
    int64_t resultCount;
    int64_t errorCount;

    int AddError(const char* message, const char* detail, int code);
    int AddErrorIf(const char* message, const char* detail, int code, bool condition);
    int AddStatusError(int status);
};

// Reading entries. Boundary functions: they never throw.
int ReadBarcodes(const ReaderParameters* parameters, const PackedDib* image, ReadResultBlock* block) noexcept;
int ReadBarcodesFromPixels(const ReaderParameters* parameters, long height, long width, long stride,
                           long bitsPerPixel, const void* pixels, int paletteCount, const void* palette,
                           ReadResultBlock* block) noexcept;
int ReadBarcodesFromFile(const ReaderParameters* parameters, const char* path, ReadResultBlock* block) noexcept;
int ReadBarcodesFromBuffer(const ReaderParameters* parameters, const void* bytes, long length,
                           ReadResultBlock* block) noexcept;
int FreeReadResults(ReadResultBlock* block) noexcept;
int FreeDib(PackedDib** dib) noexcept;

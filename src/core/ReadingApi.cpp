/*
 * Implements the reading API: takes a caller's parameters and an image as DIB, pixels, file or
 * bytes, and fills the caller's block with result records or error entries. The DIB and pixel
 * entries share RunReadingEntry, which clears the block, validates a copy of the parameters, runs
 * the read and copies the records out. The file and buffer entries first load a DIB, then go
 * through ReadBarcodesChecked with its size. Records in the block are malloc buffers that the
 * caller gives back with FreeReadResults. Statuses are both returned and, where a block exists,
 * stored as entries in it.
 */
#include "core/ReadingApi.h"

#include "core/ApiErrorList.h"
#include "core/BMPImage.h"
#include "core/ErrorTextCache.h"
#include "core/Status.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

using namespace Solvaren;

namespace {

constexpr const char* kParamsNullMessage = "Invalid Parameters. The params pointer is NULL.";
constexpr const char* kParamsNullDetail = "The params pointer must be valid.";
// The file and buffer entries share these texts, also for a load that fails.
constexpr const char* kPathMessage = "Invalid Path. The path pointer is NULL or file is invalid.";
constexpr const char* kPathDetail = "The path must be valid.";
constexpr const char* kRecognitionMessage = "Internal Barcode recognition error.";

// Overwrites the pointers without freeing them, so a block may come in uninitialised. A block that
// still holds records must go through FreeReadResults before it is used again, or those records
// leak.
void ClearBlock(ReadResultBlock& block) noexcept {
    block.results = nullptr;
    block.resultCount = 0;
    for (ApiError& entry : block.errors) {
        entry = ApiError{};
    }
    block.errorCount = 0;
}

void* MallocBytes(std::size_t bytes, void*) noexcept {
    return std::malloc(bytes);
}

void FreeBytes(void* memory, void*) noexcept {
    std::free(memory);
}

// A zero-byte request still yields a buffer, so that null always means the allocation failed.
void* AllocateBytes(const BlockAllocator& allocator, std::size_t bytes) noexcept {
    return allocator.allocate(bytes == 0 ? 1 : bytes, allocator.context);
}

void* AllocateArray(const BlockAllocator& allocator, std::size_t count, std::size_t size) noexcept {
    // Tests by division because the product itself could wrap. With 16-byte points and a 64-bit
    // size_t, a count of 2^60 would multiply to 0 and yield a tiny buffer; here it exceeds 2^60 -
    // 1 and is refused. size must not be 0.
    if (count > std::numeric_limits<std::size_t>::max() / size) {
        return nullptr;
    }
    return AllocateBytes(allocator, count * size);
}

// length + 1 zeroed bytes holding up to length bytes of source; null when the buffer cannot be had.
void* AllocateText(const BlockAllocator& allocator, int64_t length, const void* source,
                   std::size_t copyLength) noexcept {
    const auto size = static_cast<uint64_t>(length);
    // At the largest size_t the extra terminator byte would wrap the request to 0, and the copy
    // below would run past a one-byte buffer.
    if (size >= std::numeric_limits<std::size_t>::max()) {
        return nullptr;
    }
    void* text = AllocateBytes(allocator, static_cast<std::size_t>(size) + 1);
    if (text) {
        std::memset(text, 0, static_cast<std::size_t>(size) + 1);
        // A null source with a positive length still gives a buffer, all zeros. copyLength must
        // not exceed length, which both calls in CopyRecord keep to.
        if (source && copyLength > 0) {
            std::memcpy(text, source, copyLength);
        }
    }
    return text;
}

// Copies one record's scalars and makes its own name, value and point list. False when a buffer is missing;
// what was made stays in target for the caller to release.
bool CopyRecord(const ReadResultRecord& source, ReadResultRecord& target, const BlockAllocator& allocator) noexcept {
    // The assignment also copies the source's three pointers, so they are nulled before anything
    // can fail. Otherwise releasing a half-made target would free buffers that the source still
    // owns.
    target = source;
    target.name = nullptr;
    target.value = nullptr;
    target.points = nullptr;

    // With no length the name stays null. The copied nameLength is not shortened to the text: a
    // length of 5 over "ab", NUL, "cd" gives six bytes holding "ab" and four zeros, and nameLength
    // stays 5.
    if (source.nameLength > 0) {
        // The name ends at its first NUL even when the length says more.
        const std::size_t copyLength =
            source.name ? strnlen(source.name, static_cast<std::size_t>(source.nameLength)) : 0;
        target.name = static_cast<char*>(AllocateText(allocator, source.nameLength, source.name, copyLength));
        if (!target.name) {
            return false;
        }
    }
    if (source.valueLength > 0) {
        // Values may hold NUL bytes: copied by length.
        target.value = static_cast<unsigned char*>(
            AllocateText(allocator, source.valueLength, source.value, static_cast<std::size_t>(source.valueLength)));
        if (!target.value) {
            return false;
        }
    }
    // A negative count is treated as 0 before the conversion to size_t, where it would become
    // huge. Unlike name and value, the point list gets a buffer even when it is empty, so null
    // here means failure.
    const int64_t pointCount = source.pointCount > 0 ? source.pointCount : 0;
    target.points =
        static_cast<PointRecord*>(AllocateArray(allocator, static_cast<std::size_t>(pointCount), sizeof(PointRecord)));
    if (!target.points) {
        return false;
    }
    for (int64_t i = 0; i < pointCount && source.points; ++i) {
        target.points[i] = PointRecord{source.points[i].x, source.points[i].y};
    }
    return true;
}

// Steps 2 to 8 of every reading entry over a validated private copy of the parameters; read runs the flow.
template <typename Read>
int RunReadingEntry(const ReaderParameters* parameters, const void* image, ReadResultBlock* block,
                    Read&& read) noexcept {
    // Without a block there is nowhere to store an entry, so the status is the only report.
    if (!block) {
        return kStatusInvalidParameter;
    }
    ClearBlock(*block);
    block->AddErrorIf(kParamsNullMessage, kParamsNullDetail, kStatusInvalidParameter,
                      parameters == nullptr || image == nullptr);
    if (block->errorCount != 0) {
        return kStatusInvalidParameter;
    }
    // This function is noexcept, so an exception leaving it would end the process. The copying to
    // the block comes last and cannot throw, so in both handlers the block still holds no records.
    try {
        // Validation and reading use the same copy, so a later change to the caller's record
        // cannot bypass the checks.
        const ReaderParameters copy = *parameters;
        if (const int status = ValidateReaderParameters(&copy, block); status != 0) {
            return status;
        }
        ReadResultArray array;
        int status = read(copy, array);
        // A failed read has no entry yet and gets one here. CopyToBlock stores its own entry when
        // it fails, so adding another there would report the failure twice.
        if (status != 0) {
            block->AddStatusError(status);
        } else {
            status = array.CopyToBlock(block);
        }
        // Frees the engine's records as soon as the block has its copies. The destructor then
        // finds nothing left; it does the work itself when read throws.
        array.Free();
        return status;
    } catch (const std::bad_alloc&) {
        block->AddStatusError(kStatusOutOfMemory);
        return kStatusOutOfMemory;
    } catch (...) {
        block->AddStatusError(kStatusInternalError);
        return kStatusInternalError;
    }
}

// Frees the loaded DIB on every path.
struct LoadedDib {
    PackedDib* dib = nullptr;
    LoadedDib() = default;
    LoadedDib(const LoadedDib&) = delete;
    LoadedDib& operator=(const LoadedDib&) = delete;
    // FreeDib accepts a null dib, so a failed load needs no special case. It releases with
    // std::free, so load must deliver malloc memory.
    ~LoadedDib() { FreeDib(&dib); }
};

// Steps 3 to 5 of the file and buffer entries: load, then read the DIB knowing its size.
template <typename Load>
int ReadLoadedBmp(const ReaderParameters* parameters, ReadResultBlock* block, Load&& load) noexcept {
    // Lives until the nested read has returned. The block's records are copies, so freeing the DIB
    // afterwards leaves them intact.
    LoadedDib loaded;
    bool outOfMemory = false;
    // load must not throw, as this function is noexcept and has no handler. It reports through the
    // size, the DIB pointer and the flag.
    const std::size_t size = load(&loaded.dib, &outOfMemory);
    if (size != 0 && loaded.dib) {
        // The parameters are first looked at here, so a load failure is reported ahead of null or
        // invalid parameters. The call clears the block once more, which loses nothing, as no
        // entry has been stored on this path.
        return ReadBarcodesChecked(parameters, loaded.dib, size, block);
    }
    // Separates a lack of memory from a file or buffer that cannot be used, which is reported with
    // the path texts below.
    if (outOfMemory) {
        block->AddStatusError(kStatusOutOfMemory);
        return kStatusOutOfMemory;
    }
    block->AddError(kPathMessage, kPathDetail, kStatusLoadFailed);
    return kStatusLoadFailed;
}

} // namespace

void SetApiError(ApiError& entry, const char* message, const char* detail, int code) noexcept {
    entry.code = code;
    entry.message = message;
    entry.detail = detail;
}

int AppendApiError(ApiError* errors, int64_t& count, const char* message, const char* detail, int code) noexcept {
    // Valid indexes are 0 to 63. At a count of 64 the new entry is dropped and the count stays
    // put. The count sits in a block the caller can write to, so a negative one is refused too,
    // before it can index in front of the array.
    if (count < 0 || count >= kMaxApiErrors) {
        return kStatusInternalError;
    }
    SetApiError(errors[count], message, detail, code);
    ++count;
    return code;
}

int AppendStatusError(ApiError* errors, int64_t& count, int status) noexcept {
    // Repeats the test of AppendApiError so that no error text is looked up for an entry that
    // cannot be stored.
    if (count < 0 || count >= kMaxApiErrors) {
        return kStatusInternalError;
    }
    return AppendApiError(errors, count, kRecognitionMessage, GetErrorMessageText(status), status);
}

int ReadResultBlock::AddError(const char* message, const char* detail, int code) noexcept {
    return AppendApiError(errors, errorCount, message, detail, code);
}

// Returning 0 for a condition that does not hold lets checks run one after another, so that a
// caller sees all the failures of one call together.
int ReadResultBlock::AddErrorIf(const char* message, const char* detail, int code, bool condition) noexcept {
    return condition ? AddError(message, detail, code) : 0;
}

int ReadResultBlock::AddStatusError(int status) noexcept {
    return AppendStatusError(errors, errorCount, status);
}

BlockAllocator MallocBlockAllocator() noexcept {
    return BlockAllocator{MallocBytes, FreeBytes, nullptr};
}

// The first count records must be initialised, with each pointer either null or owned. Null
// pointers are passed on to release, which therefore has to accept them as std::free does. The
// array goes last because the pointers are read from it.
void ReleaseRecords(ReadResultRecord* records, int64_t count, const BlockAllocator& allocator) noexcept {
    if (!records) {
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        allocator.release(records[i].name, allocator.context);
        allocator.release(records[i].value, allocator.context);
        allocator.release(records[i].points, allocator.context);
    }
    allocator.release(records, allocator.context);
}

int ReadResultArray::CopyToBlock(ReadResultBlock* block) const noexcept {
    return CopyToBlock(block, MallocBlockAllocator());
}

int ReadResultArray::CopyToBlock(ReadResultBlock* block, const BlockAllocator& allocator) const noexcept {
    if (!block) {
        return kStatusInvalidParameter;
    }
    // Cleared before the first allocation, so a failure leaves no records behind. Earlier records
    // are not released here.
    block->results = nullptr;
    block->resultCount = 0;
    // A null array or a count of 0 or less is an empty result, not an error. An allocation is
    // still made for it, so results is non-null after success even with no barcodes found.
    const int64_t total = (records && count > 0) ? count : 0;

    auto* copies = static_cast<ReadResultRecord*>(
        AllocateArray(allocator, static_cast<std::size_t>(total), sizeof(ReadResultRecord)));
    bool complete = copies != nullptr;
    int64_t begun = 0; // counts a record that failed half way too, so its buffers are released
    // The increment also runs after a failed copy. With three records and a failure in the second,
    // begun goes from 1 to 2: records 0 and 1 are released, while record 2 is still raw memory and
    // is not touched.
    for (; complete && begun < total; ++begun) {
        copies[begun] = ReadResultRecord{};
        complete = CopyRecord(records[begun], copies[begun], allocator);
    }
    if (!complete) {
        // Nothing half made reaches the caller: release every buffer made so far and report 9000.
        ReleaseRecords(copies, begun, allocator);
        block->AddStatusError(kStatusOutOfMemory);
        return kStatusOutOfMemory;
    }
    // The block receives the array only once it is complete, and from here on the caller owns it.
    block->results = copies;
    block->resultCount = total;
    return kStatusOk;
}

// Leaves an empty object, so a second call, such as the destructor's after an explicit Free, does
// nothing.
void ReadResultArray::Free() noexcept {
    ReleaseRecords(records, count, MallocBlockAllocator());
    records = nullptr;
    count = 0;
}

// Runs the checks without stopping at the first failure. At most eleven entries can result, well
// below the 64 the block holds. For example, Left = -1 with Right = -5 stores two entries, one for
// the negative edge and one for the order of the edges. Works without an image, so it cannot
// compare the area with the image's size.
int ValidateReaderParameters(const ReaderParameters* parameters, ReadResultBlock* block) noexcept {
    if (!block) {
        return kStatusNoBlock;
    }
    // Restarts the list, so entries stored before this call are dropped; the records in the block
    // are left alone.
    block->errorCount = 0;
    if (!parameters) {
        block->AddError(kParamsNullMessage, kParamsNullDetail, kStatusInvalidParameter);
        return kStatusInvalidParameter;
    }
    const ReaderParameters& p = *parameters;
    // An all-zero area means the whole image; only the dispatcher knows the image to compare it with.
    if (p.Left != 0 || p.Top != 0 || p.Right != 0 || p.Bottom != 0) {
        block->AddErrorIf("The Top Area Parameter is not valid.",
                          "The Top Area Parameter must be >= 0 and < the image height.", kStatusAreaOutsideImage,
                          p.Top < 0);
        block->AddErrorIf("The Left Area Parameter is not valid.",
                          "The Left Area Parameter must be >= 0 and < the image width.", kStatusAreaOutsideImage,
                          p.Left < 0);
        block->AddErrorIf("The Left Area Parameter is not valid.",
                          "The Left Area Parameter must be < the Right Area Parameter.", kStatusAreaOutsideImage,
                          p.Right < p.Left);
        block->AddErrorIf("The Top Area Parameter is not valid.",
                          "The Top Area Parameter must be < the Bottom Area Parameter.", kStatusAreaOutsideImage,
                          p.Bottom < p.Top);
    }
    // The enumerations compare unsigned, so negative values fail too.
    block->AddErrorIf("Invalid AustralianPostDecodeType.", "(Expected: enumQVBarcodeAustralianPostDecodeType)",
                      kStatusInvalidParameter, static_cast<uint32_t>(p.AustralianPostDecodeType) > 3);
    // Accepts 0 to 2. An InkColor of -1 converts to 4294967295 and fails the same single
    // comparison.
    block->AddErrorIf("Invalid InkColor", "The InkColor must be a value in the SV_INKCOLOR enum.",
                      kStatusInvalidParameter, static_cast<uint32_t>(p.InkColor) > 2);
    block->AddErrorIf("Invalid Orientation specified.", "The orientation must be a value from the SV_ORIENTATION enum.",
                      kStatusInvalidParameter, static_cast<uint32_t>(p.Orientation) > 3);
    block->AddErrorIf("ParametersVersion is wrong.",
                      "The valid ParameterVersion is 1. This value should not be changed by the user.",
                      kStatusInvalidParameter, p.ParametersVersion != 1);
    block->AddErrorIf("Invalid MaximumBarcodes.", "The MaximumBarcodes value must be an integer > 0.",
                      kStatusInvalidParameter, p.MaximumBarcodes <= 0);
    block->AddErrorIf("Invalid MinimumBarcodeSize.",
                      "The MinimumBarcodeSize value must be an integer >= 0. If zero, then any size barcode will be "
                      "returned.",
                      kStatusInvalidParameter, p.MinimumBarcodeSize < 0);
    // Subtracting after the unsigned conversion keeps INT64_MIN defined.
    block->AddErrorIf("Invalid ScanDistance specified.", "The ScanDistance must be > 0 and <= 10.",
                      kStatusInvalidParameter, static_cast<uint64_t>(p.ScanDistance) - 1u > 9u);
    // One status stands for every failed check. The more specific codes, such as
    // kStatusAreaOutsideImage, appear in the entries alone.
    return block->errorCount != 0 ? kStatusInvalidParameter : kStatusOk;
}

void MapStatusCode(unsigned status, int* mapped) noexcept {
    if (!mapped) {
        return;
    }
    // A status reaches the caller unchanged only if it is listed in the first group. A new status
    // has to be added here, or it is reported as kStatusInternalError.
    switch (status) {
    case kStatusOk:
    case kStatusOutOfMemory:
    case kStatusInvalidParameter:
    case kStatusScanDistance:
    case kStatusInvalidImage:
    case kStatusLoadFailed:
    case kStatusTypeNotWritable:
    case kStatusNotEncodable:
    case kStatusTooWide:
    case kStatusTooTall:
    case kStatusTimeLimit:
    case kStatusAreaOutsideImage:
    case kStatusBinarizeFailed:
    case kStatusRowsNotAllowed:
    case kStatusColumnsNotAllowed:
    case kStatusEccLevel:
        *mapped = static_cast<int>(status);
        return;
    // Three separate writer limits are reported as one status, so the caller cannot tell them
    // apart.
    case kStatusNotCompressible:
    case kStatusWriterTooManyData:
    case kStatusTooManyCodewords2:
        *mapped = kStatusWriterLimit;
        return;
    case kStatusDataTooLarge:
    case kStatusTooManyCodewords:
        *mapped = kStatusDataTooLarge;
        return;
    default:
        *mapped = kStatusInternalError;
        return;
    }
}

int ReadBarcodesChecked(const ReaderParameters* parameters, const PackedDib* image,
                        std::optional<std::size_t> dibLength, ReadResultBlock* block) noexcept {
    // The lambda captures by reference, which holds because RunReadingEntry calls it before
    // returning and does not keep it.
    return RunReadingEntry(parameters, image, block, [&](const ReaderParameters& copy, ReadResultArray& array) {
        return copy.ReadFromDib(image, dibLength, &array);
    });
}

int ReadBarcodes(const ReaderParameters* parameters, const PackedDib* image, ReadResultBlock* block) noexcept {
    // No length is passed, so the DIB's size cannot be checked against its header; the caller
    // answers for it.
    return ReadBarcodesChecked(parameters, image, std::nullopt, block);
}

int ReadBarcodesFromPixels(const ReaderParameters* parameters, long height, long width, long stride, long bitsPerPixel,
                           const void* pixels, int paletteCount, const void* palette, ReadResultBlock* block) noexcept {
    // The pixel pointer takes the image's place in the null test. Sizes, stride and palette are
    // handed on unchecked to ReadFromPixels.
    return RunReadingEntry(parameters, pixels, block, [&](const ReaderParameters& copy, ReadResultArray& array) {
        return copy.ReadFromPixels(height, width, stride, bitsPerPixel, pixels, paletteCount, palette, &array);
    });
}

int ReadBarcodesFromFile(const ReaderParameters* parameters, const char* path, ReadResultBlock* block) noexcept {
    if (!block) {
        return kStatusInvalidParameter;
    }
    // Needed although ReadBarcodesChecked clears again: a null path or failed load returns without
    // reaching it, and the caller would find stale fields in the block.
    ClearBlock(*block);
    block->AddErrorIf(kPathMessage, kPathDetail, kStatusInvalidParameter, path == nullptr);
    if (block->errorCount != 0) {
        return kStatusInvalidParameter;
    }
    return ReadLoadedBmp(parameters, block,
                         [&](PackedDib** dib, bool* outOfMemory) { return LoadBmpFile(path, dib, outOfMemory); });
}

int ReadBarcodesFromBuffer(const ReaderParameters* parameters, const void* bytes, long length,
                           ReadResultBlock* block) noexcept {
    if (!block) {
        return kStatusInvalidParameter;
    }
    ClearBlock(*block);
    // This entry does not test bytes or length itself; both go to LoadBmpBuffer as given, and a
    // load that yields no DIB ends as a load failure or out of memory.
    return ReadLoadedBmp(parameters, block, [&](PackedDib** dib, bool* outOfMemory) {
        return LoadBmpBuffer(bytes, length, dib, outOfMemory);
    });
}

// Releases with std::free, so it suits blocks filled through the malloc allocator. The error
// entries stay readable. Clearing the pointer and count makes a repeated call harmless, but a
// block that was never filled or cleared must not be passed.
int FreeReadResults(ReadResultBlock* block) noexcept {
    if (!block) {
        return kStatusInvalidParameter;
    }
    ReleaseRecords(block->results, block->resultCount, MallocBlockAllocator());
    block->results = nullptr;
    block->resultCount = 0;
    return kStatusOk;
}

// Takes the address of the caller's pointer so that it can null it. A second call then returns
// kStatusNothingToFree instead of freeing twice, though other copies of the pointer are left
// dangling.
int FreeDib(PackedDib** dib) noexcept {
    if (!dib) {
        return kStatusInvalidParameter;
    }
    if (!*dib) {
        return kStatusNothingToFree;
    }
    std::free(*dib);
    *dib = nullptr;
    return kStatusOk;
}

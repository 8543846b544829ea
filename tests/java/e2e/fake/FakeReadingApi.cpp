// Stands in for the reading API under the Java binding, so that the JVM test sees records and error lists chosen
// to reach every conversion of the binding (odd value bytes, extreme geometry, a full error list) without images
// that would make them. ScanDistance picks the canned answer.
#include "core/BarcodeTypes.h"
#include "core/ReadingApi.h"
#include "core/Status.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One result in compact form, which Fill expands into a ReadResultRecord. When hasValue is false
// the record keeps a null value pointer and length 0, which differs from an empty value that is
// present.
struct CannedRecord {
    uint64_t type;
    std::string value; // may hold NULs
    bool hasValue;
    int64_t left, top, right, bottom;
    int64_t confidence;
};

// Returns a heap copy that FreeReadResults later releases with std::free, hence calloc and not
// new. The extra zeroed element terminates the copy: "A\0B" takes 4 bytes while its reported
// length stays 3. An empty value still requests one element.
template <class T> T* Copy(const void* bytes, size_t count) {
    auto* copy = static_cast<T*>(std::calloc(count + 1, sizeof(T)));
    if (copy != nullptr && count > 0) {
        std::memcpy(copy, bytes, count * sizeof(T));
    }
    return copy;
}

// Builds the result array for one block. calloc zeroes the records, so fields not set here, such
// as points, stay null and can go to std::free unchanged.
void Fill(ReadResultBlock* block, const std::vector<CannedRecord>& canned) {
    block->results = static_cast<ReadResultRecord*>(std::calloc(canned.size() + 1, sizeof(ReadResultRecord)));
    block->resultCount = static_cast<int64_t>(canned.size());
    for (size_t i = 0; i < canned.size(); ++i) {
        const CannedRecord& c = canned[i];
        ReadResultRecord& r = block->results[i];
        r.left = c.left;
        r.top = c.top;
        r.right = c.right;
        r.bottom = c.bottom;
        // The corners run clockwise from the top left, derived from the box: 1, 2, 3, 4 gives
        // (1,2), (3,2), (3,4), (1,4).
        r.point1x = c.left;
        r.point1y = c.top;
        r.point2x = c.right;
        r.point2y = c.top;
        r.point3x = c.right;
        r.point3y = c.bottom;
        r.point4x = c.left;
        r.point4y = c.bottom;
        r.confidence = c.confidence;
        r.skew = static_cast<int64_t>(i % 361);
        r.type = c.type;
        r.name = Copy<char>("canned", 6);
        r.nameLength = 6;
        if (c.hasValue) {
            r.value = Copy<unsigned char>(c.value.data(), c.value.size());
            r.valueLength = static_cast<int64_t>(c.value.size());
        }
    }
}

} // namespace

// Resets the block before choosing an answer, so results it still holds must have gone through
// FreeReadResults first or their pointers are lost.
int ReadBarcodesChecked(const ReaderParameters* parameters, const PackedDib*, std::optional<std::size_t>,
                        ReadResultBlock* block) noexcept {
    *block = ReadResultBlock{};
    switch (parameters->ScanDistance) {
    case 1: { // many results, every named type in turn
        std::vector<CannedRecord> canned;
        for (int i = 0; i < 150; ++i) {
            // The index wraps at 35, so record 35 repeats the type of record 0 and record 149
            // takes entry 9.
            const uint64_t type = Solvaren::kBarcodeTypeNames[static_cast<size_t>(i) % 35].mask;
            canned.push_back({type, "R" + std::to_string(i), true, i, 2 * i, i + 10, 2 * i + 5, i % 101});
        }
        Fill(block, canned);
        return 0;
    }
    // Values with a NUL inside or at the end are built with an explicit length, else they would be
    // cut at the first NUL. The last record pairs the int limits with a confidence of 2^40, which
    // does not fit in 32 bits.
    case 2: // value bytes, type values and extreme geometry
        Fill(block, {
                        {0x800, "HELLO", true, 1, 2, 3, 4, 100},
                        {0x800, "caf\xC3\xA9", true, 1, 2, 3, 4, 100},
                        {0x800, "caf\xE9", true, 1, 2, 3, 4, 100},
                        {0x800, "\xC1\xC2", true, 1, 2, 3, 4, 100},
                        {0x800, std::string("A\0B", 3), true, 1, 2, 3, 4, 100},
                        {0x4000000, std::string("HELLO123\0", 9), true, 1, 2, 3, 4, 100},
                        {0, "", false, 1, 2, 3, 4, 30},
                        {0x3, "x", true, 1, 2, 3, 4, 50},
                        {0x800, "big", true, INT_MIN, INT_MIN, INT_MAX, INT_MAX, int64_t{1} << 40},
                    });
        return 0;
    case 3: // a full error list
        for (int i = 0; i < kMaxApiErrors; ++i) {
            // Static, so the c_str() pointers passed to SetApiError stay valid after this call
            // returns and the caller reads the block.
            static const std::vector<std::string> details = [] {
                std::vector<std::string> texts;
                for (int k = 0; k < kMaxApiErrors; ++k) {
                    texts.push_back("detail " + std::to_string(k));
                }
                return texts;
            }();
            SetApiError(block->errors[i], "message", details[static_cast<size_t>(i)].c_str(), 9000 + i);
        }
        block->errorCount = kMaxApiErrors;
        return Solvaren::kStatusInvalidParameter;
    case 4: // a failure without an entry
        return Solvaren::kStatusInternalError;
    default:
        return 0;
    }
}

void SetApiError(ApiError& entry, const char* message, const char* detail, int code) noexcept {
    entry = ApiError{code, message, detail};
}

// Releases what Fill and Copy allocated, the strings before the array that points to them.
// Clearing the pointer and count afterwards means a second call on the same block frees nothing.
int FreeReadResults(ReadResultBlock* block) noexcept {
    for (int64_t i = 0; i < block->resultCount; ++i) {
        std::free(block->results[i].name);
        std::free(block->results[i].value);
        std::free(block->results[i].points);
    }
    std::free(block->results);
    block->results = nullptr;
    block->resultCount = 0;
    return 0;
}

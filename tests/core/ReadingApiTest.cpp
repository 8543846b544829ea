/*
 * Exercises the reading entry points from the caller's side: parameter checks, the error list and
 * the results in a ReadResultBlock, the status mapping, and the release of results and DIBs. Most
 * tests run a table of rows, give a fresh block to one call, and compare the status and the stored
 * entries with the constants below. Results travel from a malloc'd ReadResultArray through
 * CopyToBlock into a block that holds copies, and FreeReadResults gives those back while the error
 * entries stay. The reading calls at the end clear the block they are given without freeing it, so
 * results have to be released before a block is used again.
 */
#include "core/ReadingApi.h"

#include "core/ErrorTextCache.h"
#include "core/Status.h"
#include "support/ZintRunner.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

// One expected error entry. ExpectEntries compares both texts by content, so these need not be the
// pointers that the block stores.
struct Entry {
    int code;
    const char *message;
    const char *detail;
};

// The four area entries carry 9015, while the validation call that stores them returns 9001: the
// status of the call and the code of an entry are separate values.
const Entry kTopNegative{9015, "The Top Area Parameter is not valid.",
                         "The Top Area Parameter must be >= 0 and < the image height."};
const Entry kLeftNegative{9015, "The Left Area Parameter is not valid.",
                          "The Left Area Parameter must be >= 0 and < the image width."};
// An area whose edges are in the wrong order is reported under the message of its Left or Top
// edge; only the detail tells it from a negative edge.
const Entry kRightBelowLeft{9015, "The Left Area Parameter is not valid.",
                            "The Left Area Parameter must be < the Right Area Parameter."};
const Entry kBottomAboveTop{9015, "The Top Area Parameter is not valid.",
                            "The Top Area Parameter must be < the Bottom Area Parameter."};
const Entry kAustralianPost{9001, "Invalid AustralianPostDecodeType.",
                            "(Expected: enumQVBarcodeAustralianPostDecodeType)"};
const Entry kInkColor{9001, "Invalid InkColor", "The InkColor must be a value in the SV_INKCOLOR enum."};
const Entry kOrientation{9001, "Invalid Orientation specified.",
                         "The orientation must be a value from the SV_ORIENTATION enum."};
const Entry kVersion{9001, "ParametersVersion is wrong.",
                     "The valid ParameterVersion is 1. This value should not be changed by the user."};
const Entry kMaximum{9001, "Invalid MaximumBarcodes.", "The MaximumBarcodes value must be an integer > 0."};
const Entry kMinimum{9001, "Invalid MinimumBarcodeSize.",
                     "The MinimumBarcodeSize value must be an integer >= 0. If zero, then any size barcode will be "
                     "returned."};
const Entry kScanDistance{9001, "Invalid ScanDistance specified.", "The ScanDistance must be > 0 and <= 10."};
// Also expected when the image or the pixel pointer is null, not just for null parameters.
const Entry kParamsNull{9001, "Invalid Parameters. The params pointer is NULL.", "The params pointer must be valid."};
const Entry kPathNull{9001, "Invalid Path. The path pointer is NULL or file is invalid.", "The path must be valid."};
// Same texts as kPathNull; the code alone separates a null path (9001) from data that could not be
// loaded (9004).
const Entry kLoadFailed{9004, "Invalid Path. The path pointer is NULL or file is invalid.", "The path must be valid."};

// Shared by the entries that AddStatusError stores; the status number appears in the detail only.
constexpr const char *kRecognitionMessage = "Internal Barcode recognition error.";

// Entries are compared in order, so a test also fixes the sequence of the checks. The ASSERT on
// the count leaves this function before the loop could read entries that were not stored; the
// calling test goes on.
void ExpectEntries(const ReadResultBlock &block, const std::vector<Entry> &expected) {
    ASSERT_EQ(block.errorCount, static_cast<int64_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(block.errors[i].code, expected[i].code);
        EXPECT_STREQ(block.errors[i].message, expected[i].message);
        EXPECT_STREQ(block.errors[i].detail, expected[i].detail);
    }
}

TEST(ValidateReaderParameters, ChecksTable) {
    struct Row {
        const char *name;
        // Edits a copy of the default parameters, so a row names only the fields it departs in.
        std::function<void(ReaderParameters &)> change;
        int status;
        std::vector<Entry> entries;
    };
    // Limits are probed on both sides: scan distances 1 and 10 pass while 0 and 11 fail, and ink 2
    // passes while 3 fails. The INT32_MIN and INT64_MIN rows hold the checks to the full range of
    // the fields.
    const std::vector<Row> rows = {
        {"defaults, all-zero area", [](ReaderParameters &) {}, 0, {}},
        {"top -1", [](ReaderParameters &p) { p.Top = -1; }, 9001, {kTopNegative}},
        {"left -1", [](ReaderParameters &p) { p.Left = -1; }, 9001, {kLeftNegative}},
        {"top and left -1", [](ReaderParameters &p) { p.Top = p.Left = -1; }, 9001, {kTopNegative, kLeftNegative}},
        {"right below left",
         [](ReaderParameters &p) {
             // Both edges are non-negative, so only the order check answers: 4 lies below 5 and
             // gives one entry.
             p.Left = 5;
             p.Right = 4;
         },
         9001,
         {kRightBelowLeft}},
        {"bottom above top",
         [](ReaderParameters &p) {
             p.Top = 5;
             p.Bottom = 4;
         },
         9001,
         {kBottomAboveTop}},
        {"left equals right, top equals bottom",
         [](ReaderParameters &p) {
             // Equal edges are accepted: 3 and 3, 7 and 7 leave the status at 0, as the all-zero
             // default area does.
             p.Left = p.Right = 3;
             p.Top = p.Bottom = 7;
         },
         0,
         {}},
        {"Australian Post 4", [](ReaderParameters &p) { p.AustralianPostDecodeType = 4; }, 9001, {kAustralianPost}},
        {"Australian Post -1", [](ReaderParameters &p) { p.AustralianPostDecodeType = -1; }, 9001, {kAustralianPost}},
        {"Australian Post 0", [](ReaderParameters &p) { p.AustralianPostDecodeType = 0; }, 0, {}},
        {"ink 2", [](ReaderParameters &p) { p.InkColor = 2; }, 0, {}},
        {"ink 3", [](ReaderParameters &p) { p.InkColor = 3; }, 9001, {kInkColor}},
        {"ink -1", [](ReaderParameters &p) { p.InkColor = -1; }, 9001, {kInkColor}},
        {"orientation 3", [](ReaderParameters &p) { p.Orientation = 3; }, 0, {}},
        {"orientation 4", [](ReaderParameters &p) { p.Orientation = 4; }, 9001, {kOrientation}},
        {"orientation INT32_MIN", [](ReaderParameters &p) { p.Orientation = INT32_MIN; }, 9001, {kOrientation}},
        {"version 0", [](ReaderParameters &p) { p.ParametersVersion = 0; }, 9001, {kVersion}},
        {"version 2", [](ReaderParameters &p) { p.ParametersVersion = 2; }, 9001, {kVersion}},
        {"maximum 0", [](ReaderParameters &p) { p.MaximumBarcodes = 0; }, 9001, {kMaximum}},
        {"maximum 1", [](ReaderParameters &p) { p.MaximumBarcodes = 1; }, 0, {}},
        {"minimum size -1", [](ReaderParameters &p) { p.MinimumBarcodeSize = -1; }, 9001, {kMinimum}},
        {"minimum size 0", [](ReaderParameters &p) { p.MinimumBarcodeSize = 0; }, 0, {}},
        {"scan distance 0", [](ReaderParameters &p) { p.ScanDistance = 0; }, 9001, {kScanDistance}},
        {"scan distance 1", [](ReaderParameters &p) { p.ScanDistance = 1; }, 0, {}},
        {"scan distance 10", [](ReaderParameters &p) { p.ScanDistance = 10; }, 0, {}},
        {"scan distance 11", [](ReaderParameters &p) { p.ScanDistance = 11; }, 9001, {kScanDistance}},
        {"scan distance INT64_MIN", [](ReaderParameters &p) { p.ScanDistance = INT64_MIN; }, 9001, {kScanDistance}},
        {"every check fails, reported in order",
         [](ReaderParameters &p) {
             // With -1 for Top and Left and -2 for Right and Bottom, the sign checks and the order
             // checks fail together, since -2 < -1. A failed check does not stop the later ones:
             // eleven entries are expected.
             p.Top = p.Left = -1;
             p.Right = p.Bottom = -2;
             p.AustralianPostDecodeType = 4;
             p.InkColor = 3;
             p.Orientation = 4;
             p.ParametersVersion = 2;
             p.MaximumBarcodes = 0;
             p.MinimumBarcodeSize = -1;
             p.ScanDistance = 0;
         },
         9001,
         {kTopNegative, kLeftNegative, kRightBelowLeft, kBottomAboveTop, kAustralianPost, kInkColor, kOrientation,
          kVersion, kMaximum, kMinimum, kScanDistance}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new copy for each row keeps one row's change out of the next and leaves the shared
        // defaults untouched.
        ReaderParameters parameters = DefaultReaderParameters;
        row.change(parameters);
        ReadResultBlock block{};
        EXPECT_EQ(ValidateReaderParameters(&parameters, &block), row.status);
        ExpectEntries(block, row.entries);
    }
}

TEST(ValidateReaderParameters, NeedsABlockAndStartsItsListAfresh) {
    // Without a block there is nowhere to store entries, so the outcome shows in the return value
    // alone, even for valid parameters.
    EXPECT_EQ(ValidateReaderParameters(&DefaultReaderParameters, nullptr), Solvaren::kStatusNoBlock);

    ReadResultBlock block{};
    // A count left by an earlier use. Validation must reset it, or the five old entries would be
    // reported for parameters that are valid.
    block.errorCount = 5;
    EXPECT_EQ(ValidateReaderParameters(&DefaultReaderParameters, &block), 0);
    EXPECT_EQ(block.errorCount, 0);
}

TEST(ReadResultBlock, ErrorListHoldsSixtyFourEntries) {
    ReadResultBlock block{};
    // Fills the list to its last slot; each stored entry returns its own code.
    for (int i = 0; i < kMaxApiErrors; ++i) {
        ASSERT_EQ(block.AddError("m", "d", 9001), 9001);
    }
    // On a full list the three ways to add return the internal error status instead of the code
    // passed in, so a caller can tell that the entry was dropped.
    EXPECT_EQ(block.AddError("65th", "d", 9001), Solvaren::kStatusInternalError);
    EXPECT_EQ(block.AddErrorIf("65th", "d", 9001, true), Solvaren::kStatusInternalError);
    EXPECT_EQ(block.AddStatusError(9003), Solvaren::kStatusInternalError);
    EXPECT_EQ(block.errorCount, kMaxApiErrors);
    // The refused "65th" text did not overwrite the last entry.
    EXPECT_STREQ(block.errors[kMaxApiErrors - 1].message, "m");

    // A block that was never cleared may carry any count; nothing is written outside the list.
    ReadResultBlock stale{};
    // With a count of -1 the next slot would lie before errors[0], so a check against the upper
    // limit alone would not do.
    stale.errorCount = -1;
    EXPECT_EQ(stale.AddError("m", "d", 9001), Solvaren::kStatusInternalError);
    EXPECT_EQ(stale.AddStatusError(9003), Solvaren::kStatusInternalError);
}

// The return value doubles as the outcome of the check: 0 when the condition is false and nothing
// is stored, otherwise the code given.
TEST(ReadResultBlock, AddErrorIfStoresOnlyWhenTheConditionHolds) {
    ReadResultBlock block{};
    EXPECT_EQ(block.AddErrorIf("m", "d", 9001, false), 0);
    EXPECT_EQ(block.errorCount, 0);
    EXPECT_EQ(block.AddErrorIf("m", "d", 9015, true), 9015);
    EXPECT_EQ(block.errorCount, 1);
}

// EXPECT_EQ on these pointers compares addresses, not characters. The entry keeps what it is given
// without copying, so texts passed to SetApiError must outlive the entry; the static arrays here
// do.
TEST(ReadResultBlock, SetApiErrorKeepsTheTextPointers) {
    static const char message[] = "message";
    static const char detail[] = "detail";
    ApiError entry{};
    SetApiError(entry, message, detail, 9105);
    EXPECT_EQ(entry.code, 9105);
    EXPECT_EQ(entry.message, message);
    EXPECT_EQ(entry.detail, detail);
}

TEST(ReadResultBlock, StatusErrorsShareOneConstantText) {
    ReadResultBlock first{};
    ReadResultBlock second{};
    EXPECT_EQ(first.AddStatusError(9015), 9015);
    EXPECT_EQ(second.AddStatusError(9015), 9015);
    ExpectEntries(first, {{9015, kRecognitionMessage, "Internal error status of 9015 occurred."}});
    ExpectEntries(second, {{9015, kRecognitionMessage, "Internal error status of 9015 occurred."}});
    // An address comparison: both blocks point at one text, so an entry's detail is not the
    // block's to free.
    EXPECT_EQ(first.errors[0].detail, second.errors[0].detail);

    ReadResultBlock other{};
    // -7 has no text of its own and falls back to the fixed one, without the number in it.
    other.AddStatusError(-7);
    EXPECT_STREQ(other.errors[0].detail, "Internal error status of an unknown value occurred.");
}

// Every status a reading entry can return: what the status mapping makes of any status, and what the entries return
// themselves. Each has its own text, and any other value the one fixed text, on every thread at once.
TEST(ReadResultBlock, EveryStatusTheApiReturnsHasItsOwnText) {
    std::set<int> statuses = {Solvaren::kStatusOutOfMemory, Solvaren::kStatusInvalidParameter,
                              Solvaren::kStatusLoadFailed, Solvaren::kStatusInternalError};
    // Collects what the mapping yields over a wide range of inputs. The set drops repeats, and 0
    // is left out because it means success and has no error text.
    for (unsigned status = 0; status < 20000; ++status) {
        int mapped = 0;
        MapStatusCode(status, &mapped);
        if (mapped != 0) {
            statuses.insert(mapped);
        }
    }
    for (const int status : statuses) {
        SCOPED_TRACE(status);
        EXPECT_EQ(std::string(GetErrorMessageText(status)),
                  "Internal error status of " + std::to_string(status) + " occurred.");
    }
    constexpr int kThreads = 8;
    // Sized before the threads start, so no element moves while they run. Each thread writes only
    // to its own set, which is why no lock is needed.
    std::vector<std::set<std::string>> unknown(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([t, &unknown] {
            // Values without a text of their own, among them 9006 and 9011, which the mapping
            // turns into 9014. 31000 + t differs in each thread, from 31000 to 31007, so the
            // threads also ask for unknown values that no other thread uses.
            for (const int status : {-7, 0, 1, 8999, 9006, 9011, 9401, 31000 + t, INT_MIN, INT_MAX}) {
                ReadResultBlock block{};
                block.AddStatusError(status);
                unknown[t].insert(block.errors[0].detail);
            }
        });
    }
    // The sets may be read only after every thread has ended.
    for (auto &thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        // A set of exactly one string means that all ten statuses gave the same text on that
        // thread.
        EXPECT_EQ(unknown[t], std::set<std::string>{"Internal error status of an unknown value occurred."});
    }
}

TEST(MapStatusCode, Table) {
    std::map<unsigned, int> table;
    // Statuses that pass through unchanged, success (0) included.
    for (unsigned same : {0u, 9000u, 9001u, 9002u, 9003u, 9004u, 9005u, 9007u, 9008u, 9009u, 9012u, 9015u, 9022u, 9101u,
                          9102u, 9105u}) {
        table[same] = static_cast<int>(same);
    }
    // Three different statuses merge into 9400, so the original can't be recovered from the mapped
    // value.
    for (unsigned limit : {9010u, 9100u, 9107u}) {
        table[limit] = 9400;
    }
    table[9104] = 9104;
    table[9106] = 9104;

    // Everything else, e.g. 9006, 9011, 9013, 9014, 9023, 9024, 9103, 9400, is an internal error.
    for (unsigned status = 0; status <= 10000; ++status) {
        // Starts at -1, which no row expects, so a call that leaves the output unwritten is
        // noticed.
        int mapped = -1;
        MapStatusCode(status, &mapped);
        const auto row = table.find(status);
        // A status without a row must become 9014: 9100 has a row and gives 9400, 9006 has none
        // and gives 9014.
        ASSERT_EQ(mapped, row != table.end() ? row->second : 9014) << status;
    }
    // Values far past the table, two of them too large for a signed int, must not turn into
    // negative statuses.
    for (unsigned status : {12345678u, 0x80000000u, UINT_MAX}) {
        int mapped = -1;
        MapStatusCode(status, &mapped);
        EXPECT_EQ(mapped, 9014) << status;
    }
    // A null output is allowed; the call only has to return.
    MapStatusCode(9001, nullptr);
}

// A record as the reader context hands it over: every buffer malloc'd, owned by the array.
struct RecordSource {
    std::string name;
    // Kept apart from name.size(), since a length of 0 decides that the record gets no name buffer
    // at all.
    int64_t nameLength;
    std::string value;
    std::vector<PointRecord> points;
};

void FillArray(ReadResultArray &array, const std::vector<RecordSource> &sources) {
    // calloc leaves pointers that are not set below null and numbers at 0. The second source
    // relies on this for its name and points.
    array.records = static_cast<ReadResultRecord *>(std::calloc(sources.size(), sizeof(ReadResultRecord)));
    ASSERT_NE(array.records, nullptr);
    array.count = static_cast<int64_t>(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        const RecordSource &source = sources[i];
        ReadResultRecord &record = array.records[i];
        // Gives each record its own range, 101 to 112 for the first and 201 to 212 for the second,
        // so a swapped field or a mixed-up record shows in the comparison.
        const auto base = static_cast<int64_t>(100 * (i + 1));
        record.left = base + 1;
        record.top = base + 2;
        record.right = base + 3;
        record.bottom = base + 4;
        // A negative coordinate, to show that the sign survives the copy.
        record.point1x = -(base + 5);
        record.point1y = base + 6;
        record.point2x = base + 7;
        // Needs all 64 bits; a copy through a 32-bit value would change it. The same holds for the
        // type below, which is above 32 bits.
        record.point2y = INT64_MAX - base;
        record.point3x = base + 9;
        record.point3y = base + 10;
        record.point4x = base + 11;
        record.point4y = base + 12;
        record.confidence = 77;
        record.skew = 271;
        record.type = 0x400000000;
        record.checksumValid = true;
        record.checkCharacterCount = 2;
        record.symbolValue1 = 1;
        record.symbolValue2 = -2;
        record.symbolValue3 = 3;
        record.symbolValue4 = 4;
        record.symbolValue5 = 5;
        record.nameLength = source.nameLength;
        if (source.nameLength > 0) {
            // One zeroed byte more than the text gives the final NUL.
            record.name = static_cast<char *>(std::calloc(source.name.size() + 1, 1));
            std::memcpy(record.name, source.name.data(), source.name.size());
        }
        record.valueLength = static_cast<int64_t>(source.value.size());
        // Allocated even for an empty value, so the second record has a non-null value pointer
        // with a length of 0.
        record.value = static_cast<unsigned char *>(std::calloc(source.value.size() + 1, 1));
        std::memcpy(record.value, source.value.data(), source.value.size());
        record.pointCount = static_cast<int64_t>(source.points.size());
        if (!source.points.empty()) {
            record.points = static_cast<PointRecord *>(std::calloc(source.points.size(), sizeof(PointRecord)));
            std::memcpy(record.points, source.points.data(), source.points.size() * sizeof(PointRecord));
        }
    }
}

// The cases that matter to the copy: a value with inner NULs and two points, a record with nothing
// in it, and a name with a NUL inside its stated length. The explicit lengths are needed because a
// string built from the bare literal would end at its first NUL.
const std::vector<RecordSource> kSources = {
    {"QRCODE", 6, std::string("A\0B\0C", 5), {{int64_t{1} << 40, -7}, {3, INT32_MAX}}},
    {"", 0, "", {}},
    {std::string("AB\0CD", 5), 5, "x", {{-1, -1}}},
};

TEST(ReadResultArray, CopyToBlockCopiesEveryRecord) {
    ReadResultArray array;
    FillArray(array, kSources);
    ReadResultBlock block{};
    // Stored beforehand to show that copying results, and later freeing them, leaves the error
    // list alone.
    block.AddError("kept", "kept", 9001);

    ASSERT_EQ(array.CopyToBlock(&block), 0);
    ASSERT_EQ(block.resultCount, 3);
    ASSERT_NE(block.results, nullptr);
    for (int64_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ReadResultRecord &from = array.records[i];
        const ReadResultRecord &to = block.results[i];
        EXPECT_EQ(to.left, from.left);
        EXPECT_EQ(to.top, from.top);
        EXPECT_EQ(to.right, from.right);
        EXPECT_EQ(to.bottom, from.bottom);
        EXPECT_EQ(to.point1x, from.point1x);
        EXPECT_EQ(to.point1y, from.point1y);
        EXPECT_EQ(to.point2x, from.point2x);
        EXPECT_EQ(to.point2y, from.point2y);
        EXPECT_EQ(to.point3x, from.point3x);
        EXPECT_EQ(to.point3y, from.point3y);
        EXPECT_EQ(to.point4x, from.point4x);
        EXPECT_EQ(to.point4y, from.point4y);
        EXPECT_EQ(to.confidence, from.confidence);
        EXPECT_EQ(to.skew, from.skew);
        EXPECT_EQ(to.type, from.type);
        EXPECT_EQ(to.checksumValid, from.checksumValid);
        EXPECT_EQ(to.checkCharacterCount, from.checkCharacterCount);
        EXPECT_EQ(to.nameLength, from.nameLength);
        EXPECT_EQ(to.valueLength, from.valueLength);
        EXPECT_EQ(to.pointCount, from.pointCount);
        EXPECT_EQ(to.symbolValue1, from.symbolValue1);
        EXPECT_EQ(to.symbolValue2, from.symbolValue2);
        EXPECT_EQ(to.symbolValue3, from.symbolValue3);
        EXPECT_EQ(to.symbolValue4, from.symbolValue4);
        EXPECT_EQ(to.symbolValue5, from.symbolValue5);
        // The copy must have its own points. For the second record the source pointer is null, so
        // this also demands a non-null points buffer in the block although the count is 0.
        EXPECT_NE(to.points, from.points);
        for (int64_t k = 0; k < from.pointCount; ++k) {
            EXPECT_EQ(to.points[k].x, from.points[k].x);
            EXPECT_EQ(to.points[k].y, from.points[k].y);
        }
    }
    // Values keep their inner NULs and gain a final one; names end at their first NUL.
    EXPECT_EQ(std::memcmp(block.results[0].value, "A\0B\0C\0", 6), 0);
    EXPECT_EQ(std::memcmp(block.results[0].name, "QRCODE\0", 7), 0);
    EXPECT_EQ(block.results[1].name, nullptr);
    // The source had a one-byte buffer here; a length of 0 yields a null pointer in the block all
    // the same.
    EXPECT_EQ(block.results[1].value, nullptr);
    // The length of 5 is kept, but the copy stops at the NUL after "AB" and the rest of the six
    // bytes is zero: "CD" does not reach the block.
    EXPECT_EQ(std::memcmp(block.results[2].name, "AB\0\0\0\0", 6), 0);
    EXPECT_EQ(std::memcmp(block.results[2].value, "x\0", 2), 0);

    // The block's copies outlive the engine's array.
    array.Free();
    EXPECT_EQ(array.records, nullptr);
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(block.results[0].points[0].x, int64_t{1} << 40);
    EXPECT_EQ(block.results[0].points[1].y, INT32_MAX);

    EXPECT_EQ(FreeReadResults(&block), 0);
    EXPECT_EQ(block.results, nullptr);
    EXPECT_EQ(block.resultCount, 0);
    ExpectEntries(block, {{9001, "kept", "kept"}});
}

// Fails the n-th allocation and counts what is still held, through the allocation seam of CopyToBlock.
struct FailingAllocator {
    int failAt = 0; // 0: never
    // Counts requests, the failed one included, so after a successful copy it is the number of
    // allocations needed.
    int calls = 0;
    int live = 0;

    // The callbacks capture nothing and reach their state through the context pointer, which is
    // this object. It must therefore stay alive and in place as long as the returned allocator is
    // used.
    BlockAllocator Seam() {
        return BlockAllocator{[](std::size_t bytes, void *context) noexcept -> void * {
                                  auto &self = *static_cast<FailingAllocator *>(context);
                                  // Incremented before the comparison, so failAt = 1 fails the
                                  // first request, and 0 never matches.
                                  if (++self.calls == self.failAt) {
                                      return nullptr;
                                  }
                                  ++self.live;
                                  return std::malloc(bytes);
                              },
                              [](void *memory, void *context) noexcept {
                                  // A null release is ignored; counting it would push live below
                                  // the number of blocks really held.
                                  if (memory) {
                                      --static_cast<FailingAllocator *>(context)->live;
                                      std::free(memory);
                                  }
                              },
                              this};
    }
};

TEST(ReadResultArray, CopyToBlockReleasesEverythingWhenAnAllocationFails) {
    ReadResultArray array;
    FillArray(array, kSources);

    FailingAllocator counting;
    ReadResultBlock block{};
    // A run without failure first learns how many allocations there are, so that the loop below
    // can fail each in turn.
    ASSERT_EQ(array.CopyToBlock(&block, counting.Seam()), 0);
    const int allocations = counting.calls;
    EXPECT_EQ(allocations, 8); // the record array; name, value, points of the first and third; points of the second
    FreeReadResults(&block);

    for (int failAt = 1; failAt <= allocations; ++failAt) {
        SCOPED_TRACE("failing allocation " + std::to_string(failAt));
        FailingAllocator failing;
        failing.failAt = failAt;
        ReadResultBlock failed{};
        // If the fifth allocation fails, four blocks are held at that moment. The copy must
        // release all four through the same seam and leave the block with no results and one entry
        // for status 9000.
        EXPECT_EQ(array.CopyToBlock(&failed, failing.Seam()), Solvaren::kStatusOutOfMemory);
        EXPECT_EQ(failing.live, 0);
        EXPECT_EQ(failed.results, nullptr);
        EXPECT_EQ(failed.resultCount, 0);
        ExpectEntries(failed, {{9000, kRecognitionMessage, "Internal error status of 9000 occurred."}});
        // A block without results can still be passed to FreeReadResults, so callers need no
        // special case after a failure.
        EXPECT_EQ(FreeReadResults(&failed), 0);
    }
}

TEST(FreeReadResults, KeepsTheErrorEntries) {
    EXPECT_EQ(FreeReadResults(nullptr), Solvaren::kStatusInvalidParameter);
    ReadResultBlock block{};
    block.AddStatusError(9003);
    EXPECT_EQ(FreeReadResults(&block), 0);
    ExpectEntries(block, {{9003, kRecognitionMessage, "Internal error status of 9003 occurred."}});
}

TEST(FreeDib, Table) {
    struct Row {
        const char *name;
        // Whether an address is passed to FreeDib at all; dib below says whether that address
        // holds an image. The two kinds of null give different statuses, 9001 and 9024.
        bool pointer;
        bool dib;
        int status;
    };
    const Row rows[] = {
        {"null pointer", false, false, 9001},
        {"pointer to null", true, false, 9024},
        {"pointer to a DIB", true, true, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PackedDib *dib = row.dib ? static_cast<PackedDib *>(std::calloc(1, sizeof(PackedDib))) : nullptr;
        EXPECT_EQ(FreeDib(row.pointer ? &dib : nullptr), row.status);
        // After a successful free the caller's pointer is reset, so it can't be used or freed
        // again by mistake.
        EXPECT_EQ(dib, nullptr);
    }
}

TEST(ReadBarcodes, FrameChecksPointersAndParametersFirst) {
    const auto dib = Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", "HELLO123"}, "reading_api_frame");
    const auto *image = reinterpret_cast<const PackedDib *>(dib.data());
    ReaderParameters badScan = DefaultReaderParameters;
    badScan.ScanDistance = 0;
    ReaderParameters badArea = DefaultReaderParameters;
    badArea.Top = badArea.Left = -1;

    struct Row {
        const char *name;
        // Each call captures the image and the parameter sets by reference, so these are declared
        // before the rows and live until the loop has run.
        std::function<int(ReadResultBlock *)> call;
        int status;
        std::vector<Entry> entries;
    };
    const std::vector<Row> rows = {
        {"null parameters", [&](ReadResultBlock *b) { return ReadBarcodes(nullptr, image, b); }, 9001, {kParamsNull}},
        {"null image",
         [&](ReadResultBlock *b) { return ReadBarcodes(&DefaultReaderParameters, nullptr, b); },
         9001,
         {kParamsNull}},
        {"invalid scan distance",
         [&](ReadResultBlock *b) { return ReadBarcodes(&badScan, image, b); },
         9001,
         {kScanDistance}},
        {"area -1, -1 with its length known",
         [&](ReadResultBlock *b) { return ReadBarcodesChecked(&badArea, image, dib.size(), b); },
         9001,
         {kTopNegative, kLeftNegative}},
        {"null pixels",
         [&](ReadResultBlock *b) {
             return ReadBarcodesFromPixels(&DefaultReaderParameters, 1, 8, 4, 1, nullptr, 0, nullptr, b);
         },
         9001,
         {kParamsNull}},
        {"null path",
         [&](ReadResultBlock *b) { return ReadBarcodesFromFile(&DefaultReaderParameters, nullptr, b); },
         9001,
         {kPathNull}},
        {"missing file",
         [&](ReadResultBlock *b) {
             return ReadBarcodesFromFile(&DefaultReaderParameters, "/nonexistent/solvaren.bmp", b);
         },
         9004,
         {kLoadFailed}},
        {"buffer that is no BMP",
         [&](ReadResultBlock *b) {
             // The array's size counts the final NUL too. The content fails as a BMP and gives the
             // load error, as a null buffer does, whereas a null path counts as an invalid
             // parameter.
             static const char bytes[] = "not a bitmap at all";
             return ReadBarcodesFromBuffer(&DefaultReaderParameters, bytes, sizeof bytes, b);
         },
         9004,
         {kLoadFailed}},
        {"null buffer",
         [&](ReadResultBlock *b) { return ReadBarcodesFromBuffer(&DefaultReaderParameters, nullptr, 10, b); },
         9004,
         {kLoadFailed}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A block left over from an earlier call: it is cleared, not freed.
        ReadResultRecord earlier{};
        // The earlier record lives on the stack, so an entry that tried to free block.results
        // would be freeing memory that never came from the heap.
        ReadResultBlock block{};
        block.results = &earlier;
        block.resultCount = 1;
        for (int i = 0; i < 5; ++i) {
            block.AddError("earlier", "earlier", 9003);
        }
        EXPECT_EQ(row.call(&block), row.status);
        EXPECT_EQ(block.results, nullptr);
        EXPECT_EQ(block.resultCount, 0);
        ExpectEntries(block, row.entries);
        // Five entries were stored before and no row expects more than two, so a null message in
        // the fifth shows that old entries are wiped and not merely hidden by a smaller count.
        EXPECT_EQ(block.errors[4].message, nullptr);
    }

    EXPECT_EQ(ReadBarcodes(&DefaultReaderParameters, image, nullptr), 9001);
    EXPECT_EQ(ReadBarcodesChecked(&DefaultReaderParameters, image, dib.size(), nullptr), 9001);
    // The file need not exist: 9001 instead of 9004 shows that the missing block is noticed before
    // loading is reported.
    EXPECT_EQ(ReadBarcodesFromFile(&DefaultReaderParameters, "x.bmp", nullptr), 9001);
    EXPECT_EQ(ReadBarcodesFromBuffer(&DefaultReaderParameters, dib.data(), 10, nullptr), 9001);
}

TEST(ReadBarcodes, ValidCallSucceedsWithoutErrorEntries) {
    const auto dib = Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", "HELLO123"}, "reading_api_valid");
    const auto *image = reinterpret_cast<const PackedDib *>(dib.data());
    ReadResultBlock block{};
    EXPECT_EQ(ReadBarcodes(&DefaultReaderParameters, image, &block), 0);
    EXPECT_EQ(block.errorCount, 0);
    // Released before the block is passed on, because the next call clears the block and would
    // lose the only pointer to these results.
    EXPECT_EQ(FreeReadResults(&block), 0);
    EXPECT_EQ(ReadBarcodesChecked(&DefaultReaderParameters, image, dib.size(), &block), 0);
    EXPECT_EQ(block.errorCount, 0);
    EXPECT_EQ(FreeReadResults(&block), 0);
}

}} // namespace

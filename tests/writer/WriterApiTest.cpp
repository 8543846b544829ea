/*
 * Exercises the writer's public calls as a client would: the default parameter record, the
 * validation rules, the check of an output path, and writing a barcode to memory or to a BMP file.
 * The validation and writing tests start from a copy of the default record, change a few fields,
 * make a call, and compare the returned status with the entries left in a WriteResultBlock. The
 * path check gets a fake in place of access(2), so that its errno cases do not depend on the
 * machine. The last test lowers a limit of the whole process and therefore runs in a child
 * process.
 */
#include "writer/WriterApi.h"

#include "core/Dib.h"
#include "core/Status.h"
#include "support/ZintRunner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

// Copies the defaults and sets type, text and length. The record holds the caller's pointer, so
// the text must outlive the record. strlen needs a non-null text and stops at the first NUL:
// WithType(0x800, "A") has a TextLength of 1.
WriterParameters WithType(uint64_t type, const char* text = "") {
    WriterParameters p = WriterParameterDefaults;
    p.SymbologyType = type;
    p.Text = text;
    p.TextLength = static_cast<int64_t>(std::strlen(text));
    return p;
}

// Joins code and message into strings such as "9001 Invalid Width.", so that one comparison covers
// the count, the order, the codes and the texts. It trusts ErrorCount, so the block must have been
// initialised; a count of 0 gives an empty vector.
std::vector<std::string> Messages(const WriteResultBlock& block) {
    std::vector<std::string> messages;
    for (int64_t i = 0; i < block.ErrorCount; ++i) {
        messages.push_back(std::to_string(block.Errors[i].code) + " " + block.Errors[i].message);
    }
    return messages;
}

// Pins the values the other tests build on. With SymbologyType 0 the record does not validate
// until a type is set, while everything else in it passes as it stands.
TEST(WriterParameters, DefaultsAreTheRecordsValues) {
    const WriterParameters& d = WriterParameterDefaults;
    EXPECT_EQ(d.ParametersVersion, 1);
    EXPECT_STREQ(d.Text, "");
    EXPECT_EQ(d.TextLength, 0);
    EXPECT_EQ(d.SymbologyType, 0u);
    EXPECT_EQ(d.Width, 600);
    EXPECT_EQ(d.Height, 600);
    EXPECT_EQ(d.MinimumBarWidth, 3);
    EXPECT_EQ(d.MinimumBarHeight, 100);
    EXPECT_EQ(d.HorizontalWhiteSpace, 50);
    EXPECT_EQ(d.VerticalWhiteSpace, 50);
    EXPECT_TRUE(d.FitToWidth);
    EXPECT_TRUE(d.AutoSize);
    EXPECT_FALSE(d.AddCheckCharacter);
    EXPECT_EQ(d.HorizontalTextGap, 5);
    EXPECT_EQ(d.TextOffset, 0);
    EXPECT_EQ(d.ShowText, 3);
    EXPECT_EQ(d.TextNotchPercent, 10);
    EXPECT_EQ(d.VerticalTextGap, 0);
    // For Data Matrix a negative value here means an automatic size; 0 does not and is refused by
    // the writer.
    EXPECT_EQ(d.Rows, -1);
    EXPECT_EQ(d.Columns, -1);
    EXPECT_EQ(d.ErrorCorrectionLevel, -1);
}

TEST(ValidateWriterParameters, RuleTable) {
    const std::string type = "9005 Invalid Barcode Type specified for the writer.";
    const std::string rowsOrColumns = "9001 Invalid 2D Writer Parameter - Rows or Columns.";
    const std::string level = "9001 Invalid 1D Writer Parameter - ErrorCorrectionLevel.";
    struct Row {
        const char* name;
        uint64_t type;
        // Runs after the type has been set, so it can override any field of the record.
        std::function<void(WriterParameters&)> change;
        std::vector<std::string> messages;
    };
    const std::vector<Row> rows = {
        {"defaults", 0, [](WriterParameters&) {}, {type}},
        {"Code 128", 0x800, [](WriterParameters&) {}, {}},
        {"two type bits", 0x1800, [](WriterParameters&) {}, {type}},
        {"version 2",
         0x800,
         [](WriterParameters& p) { p.ParametersVersion = 2; },
         {"9001 ParametersVersion is wrong."}},
        {"sizes -1 without AutoSize",
         0x800,
         [](WriterParameters& p) {
             // AutoSize is on by default, and the row after this one shows that it lets -1 through
             // for both sizes. It has to be off for the size rules to report, Height before Width.
             p.AutoSize = false;
             p.Height = -1;
             p.Width = -1;
         },
         {"9001 Invalid Height.", "9001 Invalid Width."}},
        {"sizes -1 with AutoSize",
         0x800,
         [](WriterParameters& p) {
             p.Height = -1;
             p.Width = -1;
         },
         {}},
        {"HorizontalWhiteSpace 0",
         0x800,
         [](WriterParameters& p) { p.HorizontalWhiteSpace = 0; },
         {"9001 Invalid 1D writer parameter - HorizontalWhiteSpace."}},
        {"VerticalWhiteSpace 0", 0x800, [](WriterParameters& p) { p.VerticalWhiteSpace = 0; }, {}},
        {"VerticalWhiteSpace -1",
         0x800,
         [](WriterParameters& p) { p.VerticalWhiteSpace = -1; },
         {"9001 Invalid VerticalWhiteSpace."}},
        {"MinimumBarHeight 0",
         0x800,
         [](WriterParameters& p) { p.MinimumBarHeight = 0; },
         {"9001 Invalid MinimumBarHeight."}},
        {"MinimumBarWidth 0",
         0x800,
         [](WriterParameters& p) { p.MinimumBarWidth = 0; },
         {"9001 Invalid MinimumBarWidth."}},
        {"HorizontalTextGap 0",
         0x800,
         [](WriterParameters& p) { p.HorizontalTextGap = 0; },
         {"9001 Invalid 1D writer parameter - HorizontalTextGap."}},
        {"notch -1",
         0x800,
         [](WriterParameters& p) { p.TextNotchPercent = -1; },
         {"9001 Invalid 1D Writer Parameter - TextNotchPercent."}},
        {"notch 51",
         0x800,
         [](WriterParameters& p) { p.TextNotchPercent = 51; },
         {"9001 Invalid 1D Writer Parameter - TextNotchPercent."}},
        {"notch 0", 0x800, [](WriterParameters& p) { p.TextNotchPercent = 0; }, {}},
        {"notch 50", 0x800, [](WriterParameters& p) { p.TextNotchPercent = 50; }, {}},
        {"ShowText -1",
         0x800,
         [](WriterParameters& p) { p.ShowText = -1; },
         {"9001 Invalid 1D parameter for the barcode writer - ShowText."}},
        {"ShowText 4",
         0x800,
         [](WriterParameters& p) { p.ShowText = 4; },
         {"9001 Invalid 1D parameter for the barcode writer - ShowText."}},
        {"QR 21 x 21",
         0x2000000,
         [](WriterParameters& p) {
             // A QR side is 17 + 4 x version modules: version 1 gives 21 and version 40 gives 177.
             p.Rows = 21;
             p.Columns = 21;
         },
         {}},
        {"QR 21 x 25",
         0x2000000,
         [](WriterParameters& p) {
             // 21 and 25 are both QR sides, of versions 1 and 2, but the symbol is square, so the
             // pair is refused.
             p.Rows = 21;
             p.Columns = 25;
         },
         {rowsOrColumns}},
        {"QR -1 x 21", 0x2000000, [](WriterParameters& p) { p.Columns = 21; }, {rowsOrColumns}},
        {"QR 177 x 177",
         0x2000000,
         [](WriterParameters& p) {
             p.Rows = 177;
             p.Columns = 177;
         },
         {}},
        {"QR 181 x 181",
         0x2000000,
         [](WriterParameters& p) {
             // 17 + 4 x 41 = 181 is one step beyond the largest side.
             p.Rows = 181;
             p.Columns = 181;
         },
         {rowsOrColumns}},
        {"QR 23 x 23",
         0x2000000,
         [](WriterParameters& p) {
             // 23 lies between 21 and 177, but 23 - 17 = 6 is no multiple of 4.
             p.Rows = 23;
             p.Columns = 23;
         },
         {rowsOrColumns}},
        {"QR level 3", 0x2000000, [](WriterParameters& p) { p.ErrorCorrectionLevel = 3; }, {}},
        {"QR level 4", 0x2000000, [](WriterParameters& p) { p.ErrorCorrectionLevel = 4; }, {level}},
        {"QR level -2", 0x2000000, [](WriterParameters& p) { p.ErrorCorrectionLevel = -2; }, {level}},
        {"QR rule not run for Code 128", 0x800, [](WriterParameters& p) { p.ErrorCorrectionLevel = 7; }, {}},
        {"DataMatrix 12 x 26",
         0x400000,
         [](WriterParameters& p) {
             // Order counts for rectangles: 12 rows by 26 columns is a size, and the next row has
             // the same numbers swapped and refused.
             p.Rows = 12;
             p.Columns = 26;
         },
         {}},
        {"DataMatrix 26 x 12",
         0x400000,
         [](WriterParameters& p) {
             p.Rows = 26;
             p.Columns = 12;
         },
         {rowsOrColumns}},
        {"DataMatrix 10 x 10",
         0x400000,
         [](WriterParameters& p) {
             p.Rows = 10;
             p.Columns = 10;
         },
         {}},
        {"DataMatrix automatic", 0x400000, [](WriterParameters&) {}, {}},
        // 16,777,226 x 256 + 10 is 10 x 10 in 32 bits.
        {"DataMatrix rows 16,777,226 x 10",
         0x400000,
         [](WriterParameters& p) {
             p.Rows = 16777226;
             p.Columns = 10;
         },
         {rowsOrColumns}},
        {"DataMatrix 9 x 266 (the code of 10 x 10)",
         0x400000,
         [](WriterParameters& p) {
             // 9 x 256 + 266 = 2570 = 10 x 256 + 10, so a lookup by rows x 256 + columns alone
             // would take this pair for 10 x 10.
             p.Rows = 9;
             p.Columns = 266;
         },
         {rowsOrColumns}},
        {"PDF417 rows -1", 0x200000, [](WriterParameters&) {}, {}},
        {"PDF417 rows -2",
         0x200000,
         [](WriterParameters& p) { p.Rows = -2; },
         {"9001 Invalid 2D Writer Parameter - Rows."}},
        {"PDF417 columns -2",
         0x200000,
         [](WriterParameters& p) { p.Columns = -2; },
         {"9001 Invalid 2D Writer Parameter - Columns."}},
        {"PDF417 level 8", 0x200000, [](WriterParameters& p) { p.ErrorCorrectionLevel = 8; }, {}},
        {"PDF417 level 9", 0x200000, [](WriterParameters& p) { p.ErrorCorrectionLevel = 9; }, {level}},
        {"several faults in table order",
         0,
         [](WriterParameters& p) {
             // The fields are set in a different order from the one in which the entries are
             // expected, so the order must come from the rules. The type entry stems from the
             // row's type 0. Five entries show that validation goes on after the first fault.
             p.ShowText = 9;
             p.MinimumBarWidth = -3;
             p.ParametersVersion = 0;
             p.VerticalWhiteSpace = -5;
         },
         {"9001 ParametersVersion is wrong.", type, "9001 Invalid VerticalWhiteSpace.", "9001 Invalid MinimumBarWidth.",
          "9001 Invalid 1D parameter for the barcode writer - ShowText."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriterParameters p = WithType(row.type);
        row.change(p);
        WriteResultBlock block{};
        // A leftover count. If validation added to it instead of starting from 0, Messages would
        // return more entries than the row lists.
        block.ErrorCount = 7;
        const int status = ValidateWriterParameters(&p, &block);
        EXPECT_EQ(Messages(block), row.messages);
        // The status only says whether there was an entry: the defaults row has a single entry
        // with code 9005 and still returns 9001.
        EXPECT_EQ(status, row.messages.empty() ? 0 : 9001);
    }
}

// Each value is a single bit, since two bits at once are refused (0x1800 in the table above). Only
// the type is changed, so this also shows that the default sizes, gaps and levels suit each of
// these types.
TEST(ValidateWriterParameters, EveryWritableTypePasses) {
    const uint64_t types[] = {0x1,    0x2,     0x100,   0x200,    0x400,    0x800,    0x1000,    0x2000,   0x4000,
                              0x8000, 0x40000, 0x80000, 0x200000, 0x400000, 0x800000, 0x1000000, 0x2000000};
    for (const uint64_t type : types) {
        // The trace prints in decimal, so a failure for 0x800 shows 2048.
        SCOPED_TRACE(type);
        WriterParameters p = WithType(type);
        WriteResultBlock block{};
        EXPECT_EQ(ValidateWriterParameters(&p, &block), 0);
        EXPECT_EQ(block.ErrorCount, 0);
    }
}

// Without a block there is nowhere to put an entry, so a status of its own, 9023, has to tell the
// caller. A null record still has the block and gets both a status and an entry.
TEST(ValidateWriterParameters, NullBlockAndNullRecord) {
    const WriterParameters p = WithType(0x800);
    EXPECT_EQ(ValidateWriterParameters(&p, nullptr), 9023);
    WriteResultBlock block{};
    EXPECT_EQ(ValidateWriterParameters(nullptr, &block), 9001);
    EXPECT_EQ(block.ErrorCount, 1);
    EXPECT_STREQ(block.Errors[0].message, "Invalid Parameters. The params pointer is NULL.");
}

// A stand-in for access(2) that fails with the errno a test sets for one name.
struct FakeAccess {
    // Call is handed over as a plain function pointer, which cannot carry captured values, so the
    // answers it gives have to be static.
    static inline std::string name;
    static inline int existsErrno = 0;
    static inline int writeErrno = 0;
    // Follows the convention of access(2): 0 for success, -1 with errno set for failure. A path
    // other than name succeeds, so a row can refuse the directory while the file passes, or the
    // reverse.
    static int Call(const char* path, int mode) {
        if (name != path) {
            return 0;
        }
        // F_OK asks whether the path exists; any other mode is taken as the question about
        // writing. That lets a path exist and still refuse to be written.
        const int error = mode == F_OK ? existsErrno : writeErrno;
        if (error == 0) {
            return 0;
        }
        // The result of the check hangs on this value: on the write question EACCES leads to 9001,
        // while ETXTBSY lets the path pass.
        errno = error;
        return -1;
    }
};

// A refusal takes EACCES or EROFS, on the file or on its directory. ENOENT passes, so a file yet
// to be created is accepted. The directory is the part before the last separator, and a backslash
// counts as one: c:\d\f.bmp gives c:\d.
TEST(CheckOutputPath, ErrnoTable) {
    struct Row {
        const char* name;
        const char* path;
        const char* failing; // the name the fake refuses
        int existsErrno;
        int writeErrno;
        int status;
    };
    const Row rows[] = {
        {"file unreachable", "/d/f.bmp", "/d/f.bmp", EACCES, EACCES, 9001},
        {"file read-only", "/d/f.bmp", "/d/f.bmp", 0, EACCES, 9001},
        {"file on a read-only system", "/d/f.bmp", "/d/f.bmp", 0, EROFS, 9001},
        {"new file", "/d/f.bmp", "/d/f.bmp", ENOENT, ENOENT, 0},
        {"directory not writable", "/d/f.bmp", "/d", 0, EACCES, 9001},
        {"directory on a read-only system", "/d/f.bmp", "/d", 0, EROFS, 9001},
        {"missing directory", "/d/f.bmp", "/d", ENOENT, ENOENT, 0},
        {"backslash directory", "c:\\d\\f.bmp", "c:\\d", 0, EACCES, 9001},
        {"bare name has no directory test", "f.bmp", "", 0, EACCES, 0},
        {"other errno passes", "/d/f.bmp", "/d/f.bmp", 0, ETXTBSY, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The static fields keep the values of the row before, so all three are set ahead of each
        // call.
        FakeAccess::name = row.failing;
        FakeAccess::existsErrno = row.existsErrno;
        FakeAccess::writeErrno = row.writeErrno;
        EXPECT_EQ(CheckOutputPath(row.path, &FakeAccess::Call), row.status);
    }
    // These two calls leave out the second argument, so the fake is not asked. The second call
    // depends on the machine having a writable /tmp.
    EXPECT_EQ(CheckOutputPath(nullptr), 9001);
    EXPECT_EQ(CheckOutputPath("/tmp/solvaren-new-file.bmp"), 0);
}

// One block serves the last two calls and holds one entry after each, so entries of an earlier
// call are not carried over. The image pointer is null at the end, which leaves nothing to free.
TEST(WriteBarcode, NullArguments) {
    const WriterParameters p = WithType(0x800, "A");
    PackedDib* image = nullptr;
    EXPECT_EQ(WriteBarcode(&p, &image, nullptr), 9001);
    WriteResultBlock block{};
    EXPECT_EQ(WriteBarcode(&p, nullptr, &block), 9001);
    // A null image argument gets the same entry text that validation uses for a null record.
    EXPECT_EQ(Messages(block), std::vector<std::string>{"9001 Invalid Parameters. The params pointer is NULL."});
    EXPECT_EQ(WriteBarcode(nullptr, &image, &block), 9001);
    EXPECT_EQ(block.ErrorCount, 1);
    EXPECT_EQ(image, nullptr);
}

// A failed write leaves a single entry with the same fixed message for each row; the cause shows
// only in the code and in the number inside the detail text.
TEST(WriteBarcode, FailuresGiveOneStatusEntry) {
    struct Row {
        const char* name;
        uint64_t type;
        const char* text;
        // Kept apart from the text so that the two can disagree. A null text of length 0 counts as
        // empty (9007), while a null text of length 3 or a length of -1 is a bad argument (9001).
        int64_t length;
        int status;
    };
    const char* null = nullptr;
    const Row rows[] = {
        {"type not writable", 0x80, "1", 1, 9005},
        {"empty text", 0x800, "", 0, 9007},
        {"null text, length 0", 0x800, null, 0, 9007},
        {"null text, length 3", 0x800, null, 3, 9001},
        {"negative length", 0x800, "ABC", -1, 9001},
        {"letters for EAN-13", 0x1000, "ABCDEFGHIJKL", 12, 9007},
        {"UPC-E text not compressible (9010 shows as 9400)", 0x8000, "01234567890", 11, 9400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // WithType would not do here: it calls strlen, which a null text does not allow, and it
        // derives the length itself.
        WriterParameters p = WriterParameterDefaults;
        p.SymbologyType = row.type;
        p.Text = row.text;
        p.TextLength = row.length;
        WriteResultBlock block{};
        PackedDib* image = nullptr;
        EXPECT_EQ(WriteBarcode(&p, &image, &block), row.status);
        EXPECT_EQ(image, nullptr);
        // The lines below read Errors[0], so the count must hold first. A failed ASSERT leaves the
        // whole test, and later rows do not run.
        ASSERT_EQ(block.ErrorCount, 1);
        EXPECT_EQ(block.Errors[0].code, row.status);
        EXPECT_STREQ(block.Errors[0].message, "Internal Barcode recognition error.");
        EXPECT_EQ(std::string(block.Errors[0].detail),
                  "Internal error status of " + std::to_string(row.status) + " occurred.");
    }
}

// A negative biHeight marks a DIB as top-down, with the top row first in memory. The 600 x 600
// comes from the default Width and Height. The caller owns the image and hands it back through
// FreeDib.
TEST(WriteBarcode, ImageIsACheckedTopDownDib) {
    const WriterParameters p = WithType(0x800, "HELLO-123");
    WriteResultBlock block{};
    PackedDib* image = nullptr;
    ASSERT_EQ(WriteBarcode(&p, &image, &block), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(block.ErrorCount, 0);
    DibLayout layout;
    EXPECT_EQ(DibCheck(image->header, std::nullopt, &layout), 0);
    EXPECT_EQ(image->header.biHeight, -600);
    EXPECT_EQ(image->header.biWidth, 600);
    EXPECT_EQ(FreeDib(&image), 0);
}

// Puts output into the fixture folder under a common prefix: "layout.bmp" becomes
// writer-layout.bmp there.
std::string TestFile(const std::string& name) {
    return Solvaren::Test::FixtureDir() + "/writer-" + name;
}

// Checks the header fields at their fixed offsets. A BMP has a 14-byte file header, a 40-byte info
// header and here two palette entries of 4 bytes, so the pixels start at 14 + 40 + 8 = 62.
TEST(WriteBarcodeToFile, BmpLayoutOf600By600) {
    const std::string path = TestFile("layout.bmp");
    const WriterParameters p = WithType(0x800, "HELLO-123");
    WriteResultBlock block{};
    ASSERT_EQ(WriteBarcodeToFile(&p, path.c_str(), &block), 0);
    const std::vector<uint8_t> bytes = Solvaren::Test::ReadFileBytes(path);
    // 600 one-bit pixels take 75 bytes, padded to 76 because BMP rows fill whole 4-byte units. As
    // an ASSERT this also guarantees that the offsets read below lie inside the vector.
    ASSERT_EQ(bytes.size(), 62u + 600u * 76u);
    EXPECT_EQ(bytes.size(), 45662u);
    // BMP fields are little-endian, and some start at offsets that are no multiple of 4, so the
    // value is put together from single bytes, lowest first: 3E 00 00 00 gives 62.
    auto u32 = [&](std::size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(u32(2), 45662u);
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 62u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 600u);
    // Read as signed, since the minus sign carries the top-down row order into the file.
    EXPECT_EQ(static_cast<int32_t>(u32(22)), -600);
    // Two 16-bit fields in one read: one plane in the low half, one bit per pixel in the high
    // half.
    EXPECT_EQ(u32(26), 0x00010001u);
    EXPECT_EQ(u32(34), 600u * 76u);
    EXPECT_EQ(u32(46), 2u);
    EXPECT_EQ(u32(50), 2u);
    // Palette entry 0 is black and entry 1, at offset 58, is white, so a set bit in a pixel row is
    // a light pixel.
    EXPECT_EQ(u32(54), 0u);
    EXPECT_EQ(u32(58), 0xFFFFFFFFu);

    // The file's own reading of the header.
    std::string description;
    // The option -b keeps the path out of the output, so only the description itself is searched.
    ASSERT_EQ(Solvaren::Test::RunProgram({SOLVAREN_FILE_PROGRAM, "-b", path}, &description), 0);
    EXPECT_NE(description.find("600 x -600 x 1"), std::string::npos) << description;
}

TEST(WriteBarcodeToFile, BadPathsFailBeforeAnyImage) {
    const WriterParameters p = WithType(0x800, "A");
    WriteResultBlock block{};
    EXPECT_EQ(WriteBarcodeToFile(&p, nullptr, &block), 9001);
    EXPECT_EQ(Messages(block),
              std::vector<std::string>{"9001 Invalid Path. The path pointer is NULL or file is invalid."});
    // With record and path both null, both are reported, hence two entries. The open failure
    // further down shows one entry again, so the count restarts with a new call.
    EXPECT_EQ(WriteBarcodeToFile(nullptr, nullptr, &block), 9001);
    EXPECT_EQ(block.ErrorCount, 2);
    EXPECT_EQ(WriteBarcodeToFile(&p, "x.bmp", nullptr), 9001);
    // A folder that does not exist passes the check; the open then fails.
    EXPECT_EQ(WriteBarcodeToFile(&p, "/nonexistent-solvaren/x.bmp", &block), 9001);
    EXPECT_EQ(Messages(block),
              std::vector<std::string>{"9001 Invalid Path. The path pointer is NULL or file is invalid."});
    // A writer failure comes with the writer's entry.
    const WriterParameters empty = WithType(0x800, "");
    // The path is fine here and the text is what fails, so the status is the writer's 9007 and not
    // the 9001 of a bad path.
    EXPECT_EQ(WriteBarcodeToFile(&empty, TestFile("empty.bmp").c_str(), &block), 9007);
    EXPECT_EQ(block.ErrorCount, 1);
    EXPECT_EQ(block.Errors[0].code, 9007);
}

// Writes a 600 x 600 symbol under a 4 KB file size limit, with SIGXFSZ ignored so that the write fails instead;
// 0 when the status is 9001 with the path entry and no file is left.
int WriteUnderFileSizeLimit(const std::string& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    // Sets the soft and the hard limit. An ordinary process cannot raise its hard limit again, so
    // the caller has to be a process that ends afterwards. The whole file would take 45662 bytes,
    // so 4096 stops the write partway.
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    const WriterParameters p = WithType(0x800, "HELLO-123");
    WriteResultBlock block{};
    const int status = WriteBarcodeToFile(&p, path.c_str(), &block);
    const bool gone = access(path.c_str(), F_OK) != 0;
    const bool entry = block.ErrorCount == 1 && block.Errors[0].code == 9001;
    // Three conditions shrink to 0 or 1 because the result travels to the test as an exit code.
    return status == 9001 && gone && entry ? 0 : 1;
}

TEST(WriteBarcodeToFileDeathTest, FullDiskLeavesNoFile) {
    // The threadsafe style starts the test program anew for the child and runs this test there up
    // to the EXPECT_EXIT, instead of carrying on in a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = TestFile("limited.bmp");
    // Clears a file left by an earlier run, so that finding no file afterwards says something
    // about this run.
    std::remove(path.c_str());
    // The statement runs only in the child, so the size limit and the ignored signal do not reach
    // the other tests. _Exit passes the result on without running atexit handlers or static
    // destructors.
    EXPECT_EXIT(std::_Exit(WriteUnderFileSizeLimit(path)), ::testing::ExitedWithCode(0), "");
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}} // namespace

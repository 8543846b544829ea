/*
 * Pins what callers of BarcodeWriter see: default settings, what the setters accept, how text and
 * macro file ids pass through buffers, and who owns a written image. Calls report through a
 * status, 0 for success, and hand values back through pointer arguments. Settings stay in the
 * writer, so a caller sets type and text first and then calls Write, which gives a new image to be
 * released with FreeDib. Tables of member function pointers run the same check over many
 * properties.
 */
#include "writer/BarcodeWriter.h"

#include "core/ReadingApi.h"
#include "core/Status.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Solvaren::BarcodeWriter;

TEST(BarcodeWriter, DefaultsThroughTheGetters) {
    const BarcodeWriter writer;
    struct Row {
        const char* name;
        // The getters in the table share one signature, which lets a single loop check them; those
        // with other output types are called one by one after it.
        int (BarcodeWriter::*getter)(int64_t*) const;
        int64_t expected;
    };
    const Row rows[] = {
        {"MinimumBarWidth", &BarcodeWriter::GetMinimumBarWidth, 3},
        {"Width", &BarcodeWriter::GetWidth, 600},
        {"Height", &BarcodeWriter::GetHeight, 600},
        {"Rows", &BarcodeWriter::GetRows, -1},
        {"Columns", &BarcodeWriter::GetColumns, -1},
        {"ErrorCorrectionLevel", &BarcodeWriter::GetErrorCorrectionLevel, -1},
        {"ModuleWidth", &BarcodeWriter::GetModuleWidth, 2},
        {"HorizontalTextGap", &BarcodeWriter::GetHorizontalTextGap, 5},
        {"HorizontalWhiteSpace", &BarcodeWriter::GetHorizontalWhiteSpace, 50},
        {"VerticalWhiteSpace", &BarcodeWriter::GetVerticalWhiteSpace, 50},
        {"MinimumBarHeight", &BarcodeWriter::GetMinimumBarHeight, 100},
        {"VerticalTextGap", &BarcodeWriter::GetVerticalTextGap, 5},
        {"TextNotchPercent", &BarcodeWriter::GetTextNotchPercent, 10},
        {"PDF417RowHeight", &BarcodeWriter::GetPDF417RowHeight, 4},
        {"TextBytesLength", &BarcodeWriter::GetTextBytesLength, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Several defaults are -1 or 0, so the start value is one that no row expects; a getter
        // that writes nothing then fails the comparison.
        int64_t value = -12345;
        EXPECT_EQ((writer.*row.getter)(&value), 0);
        EXPECT_EQ(value, row.expected);
        EXPECT_EQ((writer.*row.getter)(nullptr), Solvaren::kStatusInvalidParameter);
    }
    int32_t showText = 0;
    EXPECT_EQ(writer.GetShowText(&showText), 0);
    EXPECT_EQ(showText, 3);
    uint64_t type = 0;
    writer.GetSymbologyType(&type);
    EXPECT_EQ(type, 0x100u);
    bool flag = false;
    writer.GetFitToWidth(&flag);
    EXPECT_TRUE(flag);
    writer.GetAutoSize(&flag);
    EXPECT_TRUE(flag);
    // The flag is still true from the call before, so false here proves that the getter wrote it.
    writer.GetAddCheckCharacter(&flag);
    EXPECT_FALSE(flag);
    Solvaren::BarcodeFont* font = nullptr;
    writer.GetTextFont(&font);
    // The font is used through the pointer on the next line, so a null must end the test here. The
    // test does not free the font.
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetSize(), 16);
}

// Bad values meet two policies. The minimum bar width is repaired: 0 and -7 are stored as 2 with
// status 0. Width, height and row height refuse with a status and keep the old value, while rows
// and quiet zones take even negative numbers unchanged.
TEST(BarcodeWriter, SetterRules) {
    struct Row {
        const char* name;
        int (BarcodeWriter::*setter)(int64_t);
        int (BarcodeWriter::*getter)(int64_t*) const;
        int64_t value;
        int status;
        int64_t stored;
    };
    const Row rows[] = {
        {"bar width 0 becomes 2", &BarcodeWriter::SetMinimumBarWidth, &BarcodeWriter::GetMinimumBarWidth, 0, 0, 2},
        {"bar width -7 becomes 2", &BarcodeWriter::SetMinimumBarWidth, &BarcodeWriter::GetMinimumBarWidth, -7, 0, 2},
        {"bar width 5 kept", &BarcodeWriter::SetMinimumBarWidth, &BarcodeWriter::GetMinimumBarWidth, 5, 0, 5},
        {"width 0 refused", &BarcodeWriter::SetWidth, &BarcodeWriter::GetWidth, 0, 9002, 600},
        {"width -1 refused", &BarcodeWriter::SetWidth, &BarcodeWriter::GetWidth, -1, 9002, 600},
        {"width 1 kept", &BarcodeWriter::SetWidth, &BarcodeWriter::GetWidth, 1, 0, 1},
        {"height 0 refused", &BarcodeWriter::SetHeight, &BarcodeWriter::GetHeight, 0, 9002, 600},
        {"row height 2 refused", &BarcodeWriter::SetPDF417RowHeight, &BarcodeWriter::GetPDF417RowHeight, 2, 9001, 4},
        {"row height 3 kept", &BarcodeWriter::SetPDF417RowHeight, &BarcodeWriter::GetPDF417RowHeight, 3, 0, 3},
        {"quiet zone stored as given", &BarcodeWriter::SetHorizontalWhiteSpace, &BarcodeWriter::GetHorizontalWhiteSpace,
         -100, 0, -100},
        {"rows stored as given", &BarcodeWriter::SetRows, &BarcodeWriter::GetRows, -9, 0, -9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh writer for each row means that a refused value must leave the default, such as
        // 600 for the width, and not a value from an earlier row.
        BarcodeWriter writer;
        EXPECT_EQ((writer.*row.setter)(row.value), row.status);
        int64_t stored = 0;
        (writer.*row.getter)(&stored);
        EXPECT_EQ(stored, row.stored);
    }
}

TEST(BarcodeWriter, TextKeepsNulBytes) {
    BarcodeWriter writer;
    // The length is given because a string built from the bare literal would end at the first NUL
    // and hold just "A".
    const std::string text("A\0B\0", 4);
    EXPECT_EQ(writer.SetText(text), 0);
    int64_t length = 0;
    writer.GetTextBytesLength(&length);
    EXPECT_EQ(length, 4);
    const char* rebuilt = nullptr;
    EXPECT_EQ(writer.GetText(&rebuilt), 0);
    // GetText returns a bare pointer without a length, so text with NUL bytes can be rebuilt only
    // with the count from GetTextBytesLength.
    EXPECT_EQ(std::string(rebuilt, 4), text);

    // A longer buffer gets the text and its length; a shorter one the first bytes.
    std::vector<uint8_t> buffer(10, 0xEE);
    // The length argument works both ways: it carries the buffer's capacity in and the number of
    // bytes copied out, here 10 in and 4 out.
    int64_t bufferLength = 10;
    EXPECT_EQ(writer.GetTextBytes(buffer.data(), &bufferLength), 0);
    EXPECT_EQ(bufferLength, 4);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), text);
    // The byte behind the text keeps its filler, so no terminator is written.
    EXPECT_EQ(buffer[4], 0xEE);
    int64_t shortLength = 2;
    std::vector<uint8_t> shortBuffer(2, 0);
    writer.GetTextBytes(shortBuffer.data(), &shortLength);
    EXPECT_EQ(shortLength, 2);
    EXPECT_EQ(shortBuffer[0], 'A');
    EXPECT_EQ(writer.GetTextBytes(nullptr, &shortLength), 9001);

    // A null source with a count of 3 is refused and the earlier text survives, as the length of 4
    // shows.
    EXPECT_EQ(writer.SetTextBytes(nullptr, 3), 9001);
    writer.GetTextBytesLength(&length);
    EXPECT_EQ(length, 4);
}

TEST(BarcodeWriter, MacroFileIdCopies) {
    BarcodeWriter writer;
    const int64_t values[] = {7, 8, 9};
    writer.SetMacroFileId(values, 3);
    int64_t count = 0;
    writer.GetMacroFileIdCount(&count);
    EXPECT_EQ(count, 3);
    int64_t out[5] = {};
    // As with GetTextBytes, the capacity goes in and the count comes out: room for 5, 3 ids
    // copied.
    int64_t wanted = 5;
    EXPECT_EQ(writer.GetMacroFileId(out, &wanted), 0);
    EXPECT_EQ(wanted, 3);
    EXPECT_EQ(out[2], 9);
    // A negative capacity counts as no room and comes back as 0.
    wanted = -1;
    writer.GetMacroFileId(out, &wanted);
    EXPECT_EQ(wanted, 0);
    // A null list clears the ids even with a count of 3, whereas SetTextBytes refuses null and
    // keeps its text.
    writer.SetMacroFileId(nullptr, 3);
    writer.GetMacroFileIdCount(&count);
    EXPECT_EQ(count, 0);
}

TEST(BarcodeWriter, UnwritableTypesGiveNoImage) {
    struct Row {
        const char* name;
        uint64_t type;
    };
    // Code 32 has no writer.
    const Row rows[] = {{"CODE32", 0x80}, {"two bits", 0x1800}, {"none", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeWriter writer;
        // The status of this call is not looked at; the type is judged by Write. 0x1800 combines
        // 0x1000 with 0x800, and a type must be a single bit, though 0x800 alone can be written.
        writer.SetBarcodeType(row.type);
        writer.SetText("123");
        PackedDib* image = nullptr;
        EXPECT_EQ(writer.Write(&image), Solvaren::kStatusTypeNotWritable);
        EXPECT_EQ(image, nullptr);
    }
}

TEST(BarcodeWriter, EachWriteGivesAFreshImage) {
    BarcodeWriter writer;
    writer.SetBarcodeType(0x800);
    writer.SetText("ABC");
    PackedDib* first = nullptr;
    PackedDib* second = nullptr;
    ASSERT_EQ(writer.Write(&first), 0);
    ASSERT_EQ(writer.Write(&second), 0);
    // Both images are still held at this point, so different addresses mean separate images.
    // Releasing one must not touch the other.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->header.biWidth, second->header.biWidth);
    const char* text = nullptr;
    // Writing twice must leave the stored text as it was set.
    writer.GetText(&text);
    EXPECT_STREQ(text, "ABC");
    // The caller owns both images and releases each one; FreeDib takes the address of the pointer.
    FreeDib(&first);
    FreeDib(&second);
}

}} // namespace

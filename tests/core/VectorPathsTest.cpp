/*
 * Checks that switching the vector paths off changes nothing a caller can see. Each zint symbol is
 * drawn once as a packed DIB and read twice, each time by a fresh reader, first with the switch on
 * and then with it off, and the results are compared as lines of text. The expected text must also
 * appear in the first read, because two reads that both find nothing would agree as well. A
 * separate check covers the switch itself.
 */
#include "core/VectorPaths.h"

#include "core/BarcodeReader.h"
#include "core/BarcodeTypes.h"
#include "core/ImageFactory.h"
#include "core/ReaderTable.h"
#include "support/ZintRunner.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

TEST(VectorPaths, TheSettingsSwitchTurnsThemOff) {
    ReaderSettings settings;
    EXPECT_TRUE(settings.UseSimd);
    // The switch can only take vector paths away: left on, the answer is whatever the build
    // supports, so this also holds in a build without them.
    EXPECT_EQ(UseVectorPaths(settings), kVectorBuild);
    settings.UseSimd = false;
    EXPECT_FALSE(UseVectorPaths(settings));
}

// Every result of a read through the reader context, one line each: name, value, confidence and corners.
std::vector<std::string> ReadLines(const std::vector<uint8_t>& dib, uint64_t types, bool useSimd) {
    ReaderParameters parameters = DefaultReaderParameters;
    parameters.BarcodeTypes = types;
    // A new reader for each call keeps the two reads of a symbol independent; only the switch and
    // the barcode types are set here.
    auto reader = BarcodeReader::Create(parameters, nullptr, DefaultReaderTable());
    EXPECT_EQ(reader->SetUseSimd(useSimd), 0);
    auto image = ImageFactory::CreateBitonalFromPackedDib(reinterpret_cast<const PackedDib*>(dib.data()), dib.size());
    EXPECT_TRUE(image);
    int64_t count = 0;
    EXPECT_EQ(reader->ReadImage(image.get(), false, &count), 0);
    std::vector<std::string> lines;
    for (int64_t k = 0; k < count; ++k) {
        const BarcodeResult* result = reader->GetResult(k);
        // Tabs fence the value, so a caller can search for it whole. A result without a value
        // leaves the two tabs side by side. The value is appended by its length, not as a
        // terminated string.
        std::string line = result->GetName() + "\t";
        if (result->GetValue() != nullptr) {
            line.append(reinterpret_cast<const char*>(result->GetValue()),
                        static_cast<std::size_t>(result->GetValueLength()));
        }
        line += "\t" + std::to_string(result->GetConfidence());
        for (const IntPoint& p : {result->GetPoint1(), result->GetPoint2(), result->GetPoint3(), result->GetPoint4()}) {
            line += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        }
        lines.push_back(line);
    }
    return lines;
}

// zint's symbols of every family with a vector path, read with the switch on and off: the same results, and the
// symbol among them. The rotated and noisy copies give the scans lines of every length and noise runs.
TEST(VectorPaths, ReadsGiveTheSameResultsWithTheSwitchOnAndOff) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        uint64_t types;
        const char* text;
    };
    const Case cases[] = {
        {"databar omni", {"-b", "29", "-d", "0950110153000"}, kTypeGs1DataBar, "0109501101530003"},
        {"databar omni stacked", {"-b", "80", "-d", "0950110153000"}, kTypeGs1DataBar, "0109501101530003"},
        {"databar limited", {"-b", "30", "-d", "1501234567890"}, kTypeGs1DataBar, "0115012345678907"},
        {"databar expanded",
         {"-b", "31", "-d", "[01]98898765432106[3202]012345[15]991231"},
         kTypeGs1DataBar,
         "0198898765432106320201234515991231"},
        {"databar expanded stacked",
         {"-b", "81", "--cols=2", "-d", "[01]98898765432106[3202]012345[15]991231"},
         kTypeGs1DataBar,
         "0198898765432106320201234515991231"},
        {"pdf417",
         {"-b", "55", "--quietzones", "--scale=1.5", "--cols=5", "--rows=10", "--secure=2", "-d", "PDF417 ten rows"},
         kTypePdf417,
         "PDF417 ten rows"},
        {"micropdf417",
         {"-b", "84", "--quietzones", "--scale=1.5", "-d", "MicroPDF417"},
         kTypeMicroPdf417,
         "MicroPDF417"},
        {"micropdf417 at an angle",
         {"-b", "84", "--quietzones", "--scale=2", "--rotate=90", "-d", "123456789012"},
         kTypeMicroPdf417,
         "123456789012"},
        {"datamatrix", {"-b", "71", "--quietzones", "--scale=2", "-d", "DataMatrix4"}, kTypeDataMatrix, "DataMatrix4"},
        {"datamatrix rectangle",
         {"-b", "71", "--quietzones", "--scale=3", "--vers=27", "-d", "DM-rect"},
         kTypeDataMatrix,
         "DM-rect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = std::string("vector_paths_") + c.name;
        // Case names double as file names, so blanks become underscores: "databar omni" ends up as
        // vector_paths_databar_omni. Distinct case names keep the files apart.
        for (char& ch : file) {
            ch = ch == ' ' ? '_' : ch;
        }
        const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(c.args, file);
        const std::vector<std::string> on = ReadLines(dib, c.types, true);
        const std::vector<std::string> off = ReadLines(dib, c.types, false);
        EXPECT_EQ(on, off);
        bool found = false;
        for (const std::string& line : on) {
            // The tabs on both sides demand the whole value: "DM-rect" would not match a longer
            // text that merely contains it. Further results are allowed, as long as both reads
            // report them.
            found = found || line.find(std::string("\t") + c.text + "\t") != std::string::npos;
        }
        EXPECT_TRUE(found) << ::testing::PrintToString(on);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren

#include "readers/aztec/ReaderAztec.h"

#include "AztecPaint.h"
#include "core/BarcodeReader.h"
#include "core/BitmapView.h"
#include "core/ReaderTable.h"
#include "core/Status.h"
#include "support/BitmapGrid.h"
#include "support/DibTransform.h"
#include "support/ZintRunner.h"

#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::AztecMatrix;
using Solvaren::BarcodeResult;
using Solvaren::BarcodeResultList;
using Solvaren::ReaderAztec;
using Solvaren::ReaderCall;

constexpr uint64_t kAztec = 0x20000000;

TEST(ReaderAztec, ClampsTheAreaIntoTheImage) {
    tagBITMAP image{};
    image.bmWidth = 1000;
    image.bmHeight = 600;
    struct Row {
        std::string name;
        IntRect area;
        IntRect expected;
    };
    const std::vector<Row> rows{
        {"all zero: the whole image", {0, 0, 0, 0}, {0, 0, 999, 599}},
        {"right beyond the image", {10, 20, 5000, 300}, {10, 20, 999, 300}},
        {"negative sides raised", {-5, -7, 100, 100}, {0, 0, 100, 100}},
        // Outside the image the area becomes a thin strip at its border.
        {"left beyond the image", {2000, 10, 3000, 20}, {999, 10, 999, 20}},
        {"bottom above the image", {10, -50, 20, -10}, {10, 0, 20, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const IntRect clamped = ReaderAztec::ClampArea(row.area, image);
        EXPECT_EQ(clamped.left, row.expected.left);
        EXPECT_EQ(clamped.top, row.expected.top);
        EXPECT_EQ(clamped.right, row.expected.right);
        EXPECT_EQ(clamped.bottom, row.expected.bottom);
    }
}

std::unique_ptr<BarcodeResult> ResultAt(int x, int y, int confidence, const std::string& name) {
    auto result = std::make_unique<BarcodeResult>();
    result->SetPoints(IntPoint(x - 10, y - 10), IntPoint(x + 10, y - 10), IntPoint(x + 10, y + 10),
                      IntPoint(x - 10, y + 10));
    result->SetConfidence(confidence);
    result->SetName(name);
    return result;
}

TEST(ReaderAztec, SuppressesRepeatsNearDecodedResults) {
    struct Row {
        std::string name;
        int earlierX;
        int earlierConfidence;
        bool kept;
    };
    const std::vector<Row> rows{
        {"confidence 31, 19 px away", 119, 31, false},
        {"confidence 30, 19 px away", 119, 30, true},
        {"confidence 100, 20 px away", 120, 100, true},
        {"confidence 100, same centre", 100, 100, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BarcodeResultList results;
        results.push_back(ResultAt(row.earlierX, 119, row.earlierConfidence, "earlier"));
        BarcodeResultList local;
        local.push_back(ResultAt(100, 100, 90, "local"));
        Solvaren::MoveAztecResults(local, results);
        EXPECT_TRUE(local.empty());
        ASSERT_EQ(results.size(), row.kept ? 2u : 1u);
        EXPECT_EQ(results.back()->GetName(), row.kept ? "local" : "earlier");
    }
    // Results moved earlier in the same call count too: the second of two at one place goes.
    BarcodeResultList results;
    BarcodeResultList local;
    local.push_back(ResultAt(100, 100, 90, "first"));
    local.push_back(ResultAt(105, 95, 80, "second"));
    local.push_back(ResultAt(300, 300, 30, "elsewhere"));
    Solvaren::MoveAztecResults(local, results);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results.front()->GetName(), "first");
    EXPECT_EQ(results.back()->GetName(), "elsewhere");
}

// A matrix that answers each read from a script and logs the attempts with the candidate's centre as an offset
// from where the locator put it.
class ScriptedMatrix : public AztecMatrix {
public:
    ScriptedMatrix(std::vector<bool> answers, int readConfidence, std::vector<std::string>* log)
        : m_answers(std::move(answers)), m_readConfidence(readConfidence), m_log(log) {
        corners = {IntPoint(1, 2), IntPoint(30, 2), IntPoint(30, 31), IntPoint(1, 31)};
    }
    bool ReadWeighted(const ReaderSettings&, const tagBITMAP&, AztecCandidate& candidate) override {
        return Answer("weighted", candidate);
    }
    bool ReadAlongGrid(const ReaderSettings&, const tagBITMAP&, AztecCandidate& candidate) override {
        return Answer("grid", candidate);
    }
    void ComputeCorners(const AztecCandidate& candidate) override { Note("corners", candidate); }
    void MeasureTransitions(const ReaderSettings&, const tagBITMAP&, AztecCandidate& candidate) override {
        Note("measure", candidate);
        candidate.moduleSize = 9;
        candidate.moduleWidth = 8;
        candidate.moduleHeight = 10;
    }
    int ComputeAngle() override { return 12; }
    bool SetupLayers(int) override { return true; }

private:
    void Note(const std::string& what, const AztecCandidate& candidate) {
        if (!m_started) {
            m_origin = candidate.center;
            m_started = true;
        }
        std::ostringstream line;
        line << what << " " << candidate.center.x - m_origin.x << "," << candidate.center.y - m_origin.y;
        if (what == "weighted" && candidate.moduleWidth == 8) {
            line << " measured";
        }
        m_log->push_back(line.str());
    }
    bool Answer(const std::string& what, AztecCandidate& candidate) {
        Note(what, candidate);
        const bool answer = m_next < m_answers.size() && m_answers[m_next];
        ++m_next;
        confidence = answer ? m_readConfidence : 0;
        text = {'A', 'Z', '1'};
        return answer;
    }

    std::vector<bool> m_answers;
    std::size_t m_next = 0;
    int m_readConfidence;
    std::vector<std::string>* m_log;
    bool m_started = false;
    DoublePoint m_origin;
};

// A matrix of a real kind that notes the reads it is asked for with their answers, its measurements and its
// corrections: "weighted read", "weighted missed", "grid read", "grid missed", "measure", "correct".
template <class Base> class NotingMatrix : public Base {
public:
    explicit NotingMatrix(std::vector<std::string>* log) : m_log(log) {}
    bool ReadWeighted(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate) override {
        return Note("weighted", Base::ReadWeighted(settings, image, candidate));
    }
    bool ReadAlongGrid(const ReaderSettings& settings, const tagBITMAP& image, AztecCandidate& candidate) override {
        return Note("grid", Base::ReadAlongGrid(settings, image, candidate));
    }
    void MeasureTransitions(const ReaderSettings& settings, const tagBITMAP& image,
                            AztecCandidate& candidate) override {
        m_log->push_back("measure");
        Base::MeasureTransitions(settings, image, candidate);
    }
    bool CorrectCodewords(uint32_t* values) override {
        m_log->push_back("correct");
        return Base::CorrectCodewords(values);
    }

private:
    bool Note(const std::string& what, bool read) {
        m_log->push_back(what + (read ? " read" : " missed"));
        return read;
    }

    std::vector<std::string>* m_log;
};

// The log of each candidate's matrix, in the order the reader asks for them.
struct NotedReads {
    std::deque<std::vector<std::string>> logs;

    ReaderAztec::MatrixFactory Factory() {
        return [this](int kind) -> std::unique_ptr<AztecMatrix> {
            logs.emplace_back();
            switch (kind) {
            case 1:
                return std::make_unique<NotingMatrix<Solvaren::AztecMatrixCompact>>(&logs.back());
            case 2:
                return std::make_unique<NotingMatrix<Solvaren::AztecMatrixFull>>(&logs.back());
            case 3:
                return std::make_unique<NotingMatrix<Solvaren::AztecMatrixRune>>(&logs.back());
            default:
                return nullptr;
            }
        };
    }
    // The log without the corrections: the attempts alone.
    std::vector<std::string> Attempts(std::size_t candidate) const {
        std::vector<std::string> attempts;
        for (const std::string& line : logs.at(candidate)) {
            if (line != "correct") {
                attempts.push_back(line);
            }
        }
        return attempts;
    }
};

Solvaren::Test::ImageView CompactSymbol() {
    return Solvaren::Test::ZintImageView(
        {"-b", "92", "--vers=1", "--whitesp=2", "--vwhitesp=2", "--scale=3", "-d", "AZ1"}, "aztec-reader-AZ1");
}

TEST(ReaderAztec, AttemptLadder) {
    const std::vector<std::string> full{
        "weighted 0,0", "weighted -1,-1", "weighted 1,-1", "weighted -1,1",         "weighted 1,1",
        "grid 1,1",     "corners 0,0",    "measure 0,0",   "weighted 0,0 measured", "grid 0,0",
        "corners 0,0",  "weighted 0,0",   "grid 0,0"};
    struct Row {
        std::string name;
        bool rune;
        std::vector<bool> answers;
        int readConfidence;
        bool report;
        std::size_t attempts; // of the full ladder
        std::string resultName;
        int confidence;
        bool value;
    };
    const std::vector<Row> rows{
        {"first read", false, {true}, 87, false, 1, "Aztec", 87, true},
        {"third shifted read", false, {false, false, false, true}, 87, false, 4, "Aztec", 87, true},
        {"grid read", false, {false, false, false, false, false, true}, 87, false, 6, "Aztec", 87, true},
        {"after measuring", false, {false, false, false, false, false, false, true}, 87, false, 9, "Aztec", 87, true},
        {"all fail", false, std::vector<bool>(10, false), 87, false, 13, "", 30, false},
        {"last grid read", false,
         [] {
             std::vector<bool> a(9, false);
             a.push_back(true);
             return a;
         }(),
         50, false, 13, "Aztec", 50, true},
        {"all fail, reported", false, {}, 87, true, 13, "Aztec", 30, false},
        // A read confidence below 30 is not stored: the result keeps 0.
        {"low confidence", false, {true}, 29, false, 1, "Aztec", 0, true},
    };
    auto image = CompactSymbol();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::vector<std::string>> logs;
        ReaderAztec reader([&logs, &row](int kind) -> std::unique_ptr<AztecMatrix> {
            EXPECT_EQ(kind, 1);
            logs.emplace_back();
            // Only the first candidate follows the script.
            return std::make_unique<ScriptedMatrix>(logs.size() == 1 ? row.answers : std::vector<bool>{},
                                                    row.readConfidence, &logs.back());
        });
        ReaderSettings settings;
        settings.ReportUndecodedBarcodes = row.report;
        settings.InkColor = 0;
        BarcodeResultList results;
        EXPECT_EQ(reader.Read(settings, image.view, &results), 0);
        EXPECT_EQ(reader.settings.InkColor, 1);
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs.front(), std::vector<std::string>(full.begin(), full.begin() + row.attempts));
        ASSERT_FALSE(results.empty());
        // The first candidate's result is the best one or an unread one like all the others.
        const BarcodeResult& result = *results.front();
        EXPECT_EQ(result.GetName(), row.resultName);
        EXPECT_EQ(result.GetType(), row.resultName.empty() ? 0u : kAztec);
        EXPECT_EQ(result.GetConfidence(), row.confidence);
        EXPECT_EQ(result.GetValueLength(), row.value ? 3 : 0);
        EXPECT_EQ(result.GetPoint1(), IntPoint(1, 2));
        EXPECT_EQ(result.GetPoint3(), IntPoint(30, 31));
        EXPECT_EQ(result.GetSkewConst(), 12);
        EXPECT_TRUE(result.GetChecksumValid());
    }
}

TEST(ReaderAztec, RuneLadder) {
    auto image = Solvaren::Test::ZintImageView({"-b", "128", "--whitesp=2", "--vwhitesp=2", "--scale=3", "-d", "7"},
                                               "aztec-reader-rune-7");
    struct Row {
        std::string name;
        int readConfidence;
        std::size_t attempts;
        int confidence;
    };
    const std::vector<Row> rows{
        {"confident", 100, 1, 100},
        // Too low for the first stages, whose grid read is skipped; accepted after measuring, keeping 0.
        {"unsure", 20, 8, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::vector<std::string>> logs;
        ReaderAztec reader([&logs, &row](int kind) -> std::unique_ptr<AztecMatrix> {
            EXPECT_EQ(kind, 3);
            logs.emplace_back();
            return std::make_unique<ScriptedMatrix>(std::vector<bool>(13, true), row.readConfidence, &logs.back());
        });
        BarcodeResultList results;
        EXPECT_EQ(reader.Read(ReaderSettings(), image.view, &results), 0);
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs.front().size(), row.attempts);
        if (row.attempts == 8) {
            EXPECT_EQ(logs.front()[5], "corners 0,0");
        }
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.front()->GetConfidence(), row.confidence);
        EXPECT_EQ(results.front()->GetName(), "Aztec");
    }
}

// The default matrices decode the symbol: one result from the reader (its repeats suppressed) and from the
// dispatcher, read at the first stage.
TEST(ReaderAztec, ReadsTheSymbolThroughTheDispatcher) {
    auto image = CompactSymbol();
    NotedReads noted;
    ReaderAztec reader(noted.Factory());
    BarcodeResultList results;
    EXPECT_EQ(reader.Read(ReaderSettings(), image.view, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.front()->GetName(), "Aztec");
    EXPECT_EQ(results.front()->GetConfidence(), 100);
    ASSERT_FALSE(noted.logs.empty());
    EXPECT_EQ(noted.Attempts(0), std::vector<std::string>{"weighted read"});

    Solvaren::BarcodeReader context(nullptr);
    context.SetBarcodeTypes(kAztec);
    EXPECT_EQ(context.PerformRecognition(image.view), 0);
    ASSERT_EQ(context.Results().size(), 1u);
    const BarcodeResult& result = *context.Results().front();
    EXPECT_EQ(result.GetType(), kAztec);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.GetValue()), result.GetValueLength()), "AZ1");
}

// A 37 x 37 symbol with little error correction whose two outer bands of 11 modules (left and right of the core)
// are pushed up to 4 px (two thirds of a module) towards the centre, edges and core in place: the evenly spaced
// weighted reads miss, the walks along the reference-grid lines find every module.
TEST(ReaderAztec, UnevenStretchReadsThroughTheGrid) {
    const std::string text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 THE QUICK BROWN FOX JUMPS OVER "
                             "THE LAZY DOG 0123456789 THE QUICK BROWN FOX";
    const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(
        {"-b", "92", "--vers=9", "--whitesp=2", "--vwhitesp=2", "--scale=3", "-d", text}, "aztec-reader-stretch");
    const double left = 12; // two modules of 6 px
    const double band = 11 * 6;
    const double rightBand = left + 26 * 6;
    const auto warped = Solvaren::Test::WarpDibAlongX(dib, [&](int x) {
        const double centre = x + 0.5;
        const auto bump = [band](double t) { return std::pow(std::sin(3.14159265358979 * t / band), 2); };
        double displacement = 0;
        if (centre >= left && centre < left + band) {
            displacement = 4 * bump(centre - left);
        } else if (centre >= rightBand && centre < rightBand + band) {
            displacement = -4 * bump(centre - rightBand);
        }
        return centre - displacement;
    });
    for (const bool stretched : {false, true}) {
        SCOPED_TRACE(stretched ? "stretched" : "as drawn");
        auto image = Solvaren::Test::DibImageView(stretched ? warped : dib);
        NotedReads noted;
        ReaderAztec reader(noted.Factory());
        BarcodeResultList results;
        EXPECT_EQ(reader.Read(ReaderSettings(), image.view, &results), 0);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(results.front()->GetValue()), results.front()->GetValueLength()),
            text);
        EXPECT_EQ(results.front()->GetConfidence(), 100);
        ASSERT_FALSE(noted.logs.empty());
        // Stretched: the first read and the four shifted ones miss, the grid reads before any measuring.
        const std::vector<std::string> missed(5, "weighted missed");
        std::vector<std::string> expected{"weighted read"};
        if (stretched) {
            expected = missed;
            expected.push_back("grid read");
        }
        EXPECT_EQ(noted.Attempts(0), expected);
    }
}

// A compact matrix whose correction fails inside, after the codeword array and the cells are allocated.
class ThrowingCompactMatrix : public Solvaren::AztecMatrixCompact {
public:
    bool CorrectCodewords(uint32_t*) override { throw std::bad_alloc(); }
};

// The cells, the codeword array and the matrix are owned containers: an allocation failure inside the correction
// reaches the dispatcher as 9000, and the sanitizer run finds nothing leaked.
TEST(ReaderAztec, ThrowInsideTheCorrectionReachesTheDispatcher) {
    auto image = CompactSymbol();
    Solvaren::ReaderTable table{
        {"Aztec", kAztec, true,
         [](ReaderCall&, const ReaderSettings& settings, const tagBITMAP& bitmap, BarcodeResultList& results) {
             ReaderAztec reader([](int kind) -> std::unique_ptr<AztecMatrix> {
                 if (kind == 1) {
                     return std::make_unique<ThrowingCompactMatrix>();
                 }
                 return Solvaren::MakeAztecMatrix(kind);
             });
             return reader.Read(settings, bitmap, &results);
         }}};
    Solvaren::BarcodeReader context(nullptr, table);
    context.SetBarcodeTypes(kAztec);
    EXPECT_EQ(context.PerformRecognition(image.view), Solvaren::kStatusOutOfMemory);
    EXPECT_TRUE(context.Results().empty());
}

// Every owner inside the read is RAII: an allocation failure while reading a candidate reaches the dispatcher as
// 9000, and the leak checker of the sanitizer run finds the locator, its candidates and the results freed.
TEST(ReaderAztec, AllocationFailureReachesTheDispatcher) {
    auto image = CompactSymbol();
    int made = 0;
    Solvaren::ReaderTable table{
        {"Aztec", kAztec, true,
         [&made](ReaderCall&, const ReaderSettings& settings, const tagBITMAP& bitmap, BarcodeResultList& results) {
             ReaderAztec reader([&made](int) -> std::unique_ptr<AztecMatrix> {
                 ++made;
                 throw std::bad_alloc();
             });
             return reader.Read(settings, bitmap, &results);
         }}};
    Solvaren::BarcodeReader context(nullptr, table);
    context.SetBarcodeTypes(kAztec);
    EXPECT_EQ(context.PerformRecognition(image.view), Solvaren::kStatusOutOfMemory);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(context.Results().empty());
}

// Tiles of a bull's eye whose mode message claims 32 layers: on its own the symbol cannot fit, among other tiles
// it could, but the mode message spent every check codeword. Nothing is sampled, every candidate still reports its
// outline when asked, and nothing is read.
TEST(ReaderAztec, BullsEyesClaimingASymbolTheyCannotHoldAreNotSampled) {
    struct Row {
        std::string name;
        int width;
        int height;
    };
    const std::vector<Row> rows{
        {"one tile", 110, 110},
        {"8 x 8 tiles", 880, 880},
        {"a page of tiles", 2480, 3508},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = AztecTest::ClaimingBullsEyeTiles(row.width, row.height);
        NotedReads noted;
        ReaderAztec reader(noted.Factory());
        ReaderSettings settings;
        settings.ReportUndecodedBarcodes = true;
        BarcodeResultList results;
        EXPECT_EQ(reader.Read(settings, image.view, &results), 0);
        // No candidate is read, measured or corrected.
        ASSERT_FALSE(noted.logs.empty());
        for (const std::vector<std::string>& log : noted.logs) {
            EXPECT_TRUE(log.empty()) << log.front();
        }
        ASSERT_FALSE(results.empty());
        for (const auto& result : results) {
            EXPECT_EQ(result->GetConfidence(), 30);
            EXPECT_EQ(result->GetValueLength(), 0);
        }

        Solvaren::BarcodeReader context(nullptr);
        context.SetBarcodeTypes(kAztec);
        EXPECT_EQ(context.PerformRecognition(image.view), 0);
        EXPECT_TRUE(context.Results().empty());
    }
}

// A candidate is sampled unless its mode message spent every check codeword or less than half of its claimed
// symbol lies in the image, across or down.
TEST(ReaderAztec, WorthSampling) {
    auto image = Solvaren::Test::ZintImageView(
        {"-b", "92", "--vers=9", "--whitesp=2", "--vwhitesp=2", "--scale=3", "-d", "AZ9"}, "aztec-reader-worth");
    ReaderSettings settings;
    settings.Area = ReaderAztec::ClampArea(IntRect{}, image.view);
    AztecLocator locator;
    ASSERT_GT(locator.Locate(settings, image.view), 0u);
    const AztecCandidate& found = *locator.GetCandidates().front();
    ASSERT_EQ(found.kind, 2);
    ASSERT_EQ(found.modeConfidence, 100);
    // 37 modules of 3 px with 6 px of white either side.
    const double module = found.moduleSize;
    struct Row {
        std::string name;
        std::function<void(AztecCandidate&)> change;
        bool worth;
    };
    const std::vector<Row> rows{
        {"as found", [](AztecCandidate&) {}, true},
        {"mode message with one check codeword spare", [](AztecCandidate& c) { c.modeConfidence = 33; }, true},
        {"mode message with none spare", [](AztecCandidate& c) { c.modeConfidence = 0; }, false},
        {"claims 11 layers (61 modules)", [](AztecCandidate& c) { c.layers = 11; }, true},
        {"claims 32 layers (151 modules)", [](AztecCandidate& c) { c.layers = 32; }, false},
        {"centre moved left by 18 modules", [module](AztecCandidate& c) { c.center.x -= 18 * module; }, true},
        {"centre moved up by 22 modules", [module](AztecCandidate& c) { c.center.y -= 22 * module; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AztecCandidate candidate = found;
        row.change(candidate);
        EXPECT_EQ(ReaderAztec::WorthSampling(candidate, image.view), row.worth);
    }
}

TEST(ReaderAztec, SymbolFitsImage) {
    tagBITMAP image{};
    image.bmWidth = 100;
    image.bmHeight = 80;
    struct Row {
        std::string name;
        std::array<DoublePoint, 4> outline;
        bool fits;
    };
    const auto box = [](double left, double top, double width, double height) {
        return std::array<DoublePoint, 4>{DoublePoint{left, top}, DoublePoint{left + width, top},
                                          DoublePoint{left + width, top + height}, DoublePoint{left, top + height}};
    };
    const auto square = [&box](double left, double top, double side) { return box(left, top, side, side); };
    const std::vector<Row> rows{
        {"inside", square(10, 10, 50), true},
        {"half out on the left", square(-25, 10, 50), true},
        {"more than half out on the left", square(-25.5, 10, 50), false},
        {"half out at the bottom", square(10, 55, 50), true},
        {"more than half out at the bottom", square(10, 55.5, 50), false},
        {"twice the image's width", box(-50, 10, 200, 50), true},
        {"more than twice its height", square(0, -41, 162), false},
        {"turned 45 degrees, inside",
         {DoublePoint{50, 10}, DoublePoint{80, 40}, DoublePoint{50, 70}, DoublePoint{20, 40}},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Solvaren::AztecSymbolFitsImage(row.outline, image), row.fits);
    }
}

} // namespace SOLVAREN_UNITY_ID
} // namespace

/*
 * Checks how the reader turns lines of pixels into run lists and offers them to decoders. Most
 * tests draw a small bitmap, pass it through Scan and compare what a recording decoder kept, so
 * positions, bands, angles and runs are seen from the decoder's side. The others call the reader
 * directly, where they need its return value, a changed decoder between two scans, or two readers
 * set against each other line by line. The expected lists share one form: widths that alternate
 * light and dark, light first, closed by a 0.
 */
#include "PixelViews.h"
#include "RecordingDecoder.h"
#include "readers/bandscan/BarReader.h"
#include "readers/bandscan/ImageMask.h"
#include "readers/bandscan/IntenseDefault.h"
#include "readers/bandscan/Rainbow.h"
#include "support/BitmapGrid.h"

#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;
using Solvaren::Test::BitmapFromRows;
using Solvaren::Test::FillInk;
using Solvaren::Test::SetInk;
using Test::NoiseWithBlocks;
using Test::PixelByPixel;
using Test::RecordingDecoder;

// Scans the view with one recording decoder and returns what it was offered.
std::vector<RecordingDecoder::Line> Scan(const tagBITMAP& view, int angle, int interval, int bands, bool merge = false,
                                         int threshold = 128, int forcedAngle = -1) {
    BarReader reader(view);
    reader.SetMergeThinRuns(merge);
    reader.SetForcedAngle(forcedAngle);
    RecordingDecoder decoder(bands);
    // The reader itself says how many ints the buffer needs, since that is not simply the image's
    // width or height: a 7x5 image asks for 100.
    std::vector<int> buffer(static_cast<size_t>(reader.RunBufferSize()));
    reader.ScanBands({&decoder}, buffer.data(), reader.RunBufferSize(), threshold, angle, interval, bands);
    return decoder.lines;
}

TEST(BandScan, BandsCutTheExtent) {
    struct Row {
        const char* name;
        int height;
        int bands;
        std::vector<std::pair<int, int>> lineBands; // (line position, band)
    };
    const Row rows[] = {
        {"10 lines in 4 bands",
         10,
         4,
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 3}, {9, 3}}},
        {"more bands than lines: only the last band scans", 3, 5, {{0, 4}, {1, 4}, {2, 4}}},
        {"band count 0 counts as 1", 2, 0, {{0, 0}, {1, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = BitmapFilled(6, row.height, false);
        // A full re-scan at a corrected threshold would repeat the lines; a one-colour image asks for none.
        std::vector<std::pair<int, int>> seen;
        for (const auto& line : Scan(image.view, 90, 1, row.bands)) {
            seen.emplace_back(line.y, line.band);
        }
        EXPECT_EQ(seen, row.lineBands);
    }
}

// The runs add up to the line's width. In "..###.###.." the bar, its one-pixel gap and the next
// bar become 3 + 1 + 3 = 7 in the second list, which follows the unmerged one. In the thin-run row
// "..#...##.##" the lone dark pixel joins the light runs beside it, 2 + 1 + 3 = 6, and the lone
// light pixel joins the bars, 2 + 1 + 2 = 5.
TEST(BandScan, RunListsOfOneLine) {
    struct Row {
        const char* name;
        std::string pixels;
        int angle;
        bool merge;
        std::vector<std::vector<int>> runs; // every list the decoder sees, terminator included
    };
    const Row rows[] = {
        {"starts light", "..##..", 90, false, {{2, 2, 2, 0}}},
        {"starts dark: empty first light run", "##..", 90, false, {{0, 2, 2, 0}}},
        {"one colour", "....", 90, false, {{4, 0}}},
        {"all ink", "####", 90, false, {{0, 4, 0}}},
        {"right to left", "..##.", 270, false, {{1, 2, 2, 0}}},
        // A bar, a one-pixel space and a bar: as three bars and as one merged bar.
        {"gap merged at 128", "..###.###..", 90, false, {{2, 3, 1, 3, 2, 0}, {2, 7, 2, 0}}},
        // Both directions: an even count gets an empty run, so the reversed list starts light too.
        {"both directions", "..##", 0, false, {{2, 2, 0, 0}, {0, 2, 2, 0}}},
        // A one-pixel run of either colour joins its neighbours, in the first neighbour's colour.
        {"thin runs merged", "..#...##.##", 90, true, {{6, 5, 0, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnedBitmap image = BitmapFromRows({row.pixels});
        std::vector<std::vector<int>> seen;
        for (const auto& line : Scan(image.view, row.angle, 5, 1, row.merge)) {
            seen.push_back(line.runs);
        }
        EXPECT_EQ(seen, row.runs);
    }
}

TEST(BandScan, ReversedScansStartAtTheFarSide) {
    const OwnedBitmap image = BitmapFromRows({"..#", "...", "#.."});
    // Angle 540 takes each column twice: down as 180 from row 0, then up as 360 from the last row,
    // 3 - 1 = 2. The pair for one column comes before the next column.
    const auto lines = Scan(image.view, 540, 1, 1);
    std::vector<std::vector<int>> starts;
    for (const auto& line : lines) {
        starts.push_back({line.x, line.y, line.angle});
    }
    const std::vector<std::vector<int>> expected = {{0, 0, 180}, {0, 2, 360}, {1, 0, 180},
                                                    {1, 2, 360}, {2, 0, 180}, {2, 2, 360}};
    EXPECT_EQ(starts, expected);
}

TEST(BandScan, ForcedAngleReplacesTheAskedOne) {
    const OwnedBitmap image = BitmapFromRows({"..#", "..."});
    for (const auto& [forced, angle] : std::vector<std::pair<int, int>>{{-1, 90}, {270, 270}, {180, 180}}) {
        SCOPED_TRACE(forced);
        const auto lines = Scan(image.view, 90, 1, 1, false, 128, forced);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().angle, angle);
    }
}

TEST(BandScan, SmallHintsMakeLinesDenser) {
    const OwnedBitmap image = BitmapFilled(4, 40, false);
    BarReader reader(image.view);
    RecordingDecoder decoder;
    // A finder 16 px wide asks for every 2nd line, for eight lines after the last such hint.
    decoder.hint = 16;
    std::vector<int> buffer(static_cast<size_t>(reader.RunBufferSize()));
    reader.ScanBands({&decoder}, buffer.data(), reader.RunBufferSize(), 128, 90, 5, 1);
    std::vector<int> positions;
    for (const auto& line : decoder.lines) {
        positions.push_back(line.y);
    }
    std::vector<int> expected;
    // The dense step holds from the first line to the last: 0, 2, ... 38 makes 20 lines, where the
    // asked interval of 5 would make 8.
    for (int y = 0; y < 40; y += 2) {
        expected.push_back(y);
    }
    EXPECT_EQ(positions, expected);
}

// Lines of alternating pixels, scanned both ways with and without merging, keep every run list inside its
// array: a line of n pixels needs n + 3 ints and more with merged runs (the sanitizer build checks the bounds).
TEST(BandScan, AlternatingLinesStayInsideTheArrays) {
    struct Row {
        int width;
        int height;
    };
    // By the count above, 98 pixels need 98 + 3 = 101 ints, one more than the 100 that a 7x5 image
    // gets in a later test; 300 lies well past it. The sides of 1 and 2 pixels give very short
    // lines in the other direction.
    for (const Row row : {Row{300, 1}, Row{300, 2}, Row{1, 300}, Row{2, 300}, Row{98, 1}, Row{1, 98}}) {
        for (const bool merge : {false, true}) {
            for (const bool inkFirst : {true, false}) {
                SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + (merge ? " merged" : "") +
                             (inkFirst ? " ink first" : ""));
                OwnedBitmap image = BitmapFilled(row.width, row.height, false);
                for (int y = 0; y < row.height; ++y) {
                    for (int x = 0; x < row.width; ++x) {
                        SetInk(image, x, y, ((row.width > row.height ? x : y) % 2 == 0) == inkFirst);
                    }
                }
                const int longest = std::max(row.width, row.height);
                for (const int angle : {0, 540}) {
                    const auto lines = Scan(image.view, angle, 1, 1, merge);
                    ASSERT_FALSE(lines.empty());
                    for (const auto& line : lines) {
                        long long total = 0;
                        for (size_t k = 0; k + 1 < line.runs.size(); ++k) {
                            total += line.runs[k];
                        }
                        EXPECT_EQ(line.runs.back(), 0);
                        // 90 and 270 run along rows, so their runs cover the width; the column
                        // angles cover the height.
                        const int length = line.angle == 90 || line.angle == 270 ? row.width : row.height;
                        if (!merge) {
                            EXPECT_EQ(total, length);
                        }
                        // With 300 alternating pixels there are 300 runs, one empty run at the
                        // start if ink comes first or at the end if light does, and the
                        // terminator: 302 entries, within the 304 allowed.
                        EXPECT_LE(static_cast<int>(line.runs.size()), longest + 4);
                    }
                }
            }
        }
    }
}

TEST(BandScan, DiagonalLinesStartOnTheSideOfTheirPosition) {
    const OwnedBitmap image = BitmapFilled(4, 4, false);
    std::vector<std::vector<int>> seen;
    // The lengths fit lines that climb to the right from (0, 2), (0, 3), (0, 3) and (1, 3): the
    // first two positions start on the left side, the last two on the bottom, and both middle ones
    // fall on the corner they share.
    for (const auto& line : Scan(image.view, 45, 1, 1)) {
        seen.push_back(line.runs);
    }
    const std::vector<std::vector<int>> expected = {{3, 0}, {4, 0}, {4, 0}, {3, 0}};
    EXPECT_EQ(seen, expected);
}

// A threshold outside the two intensities of a bilevel image is corrected once, and the image scanned again.
TEST(BandScan, ThresholdOutsideBothLevelsScansAgain) {
    const OwnedBitmap image = BitmapFromRows({"..##.."});
    BarReader reader(image.view);
    RecordingDecoder decoder;
    std::vector<int> buffer(static_cast<size_t>(reader.RunBufferSize()));
    // 256 lies above the brightest pixel, so the first pass sees the whole line as ink, {0, 6, 0}.
    // The corrected threshold is what the call returns, and the second list shows the true 2, 2,
    // 2.
    const int used = reader.ScanBands({&decoder}, buffer.data(), reader.RunBufferSize(), 256, 90, 1, 1);
    EXPECT_GT(used, 0);
    EXPECT_LE(used, 255);
    ASSERT_EQ(decoder.lines.size(), 2U);
    EXPECT_EQ(decoder.lines[0].runs, (std::vector<int>{0, 6, 0}));
    EXPECT_EQ(decoder.lines[1].runs, (std::vector<int>{2, 2, 2, 0}));
    // The histogram stays analysed: a later scan keeps its threshold.
    EXPECT_EQ(reader.ScanBands({&decoder}, buffer.data(), reader.RunBufferSize(), 256, 90, 1, 1), 256);
}

// A failing band leaves the other bands scanned; running out of memory ends the scan.
TEST(BandScan, AFailingBandIsDropped) {
    const OwnedBitmap image = BitmapFilled(3, 4, false);
    BarReader reader(image.view);
    std::vector<int> buffer(static_cast<size_t>(reader.RunBufferSize()));
    RecordingDecoder decoder(2);
    decoder.throwingBand = 0;
    // Band 0 holds rows 0 and 1 and band 1 rows 2 and 3. Row 0 is recorded before the decoder
    // throws, row 1 is lost with its band, and band 1 still runs.
    reader.ScanBands({&decoder}, buffer.data(), reader.RunBufferSize(), 128, 90, 1, 2);
    std::vector<int> rows;
    for (const auto& line : decoder.lines) {
        rows.push_back(line.y);
    }
    EXPECT_EQ(rows, (std::vector<int>{0, 2, 3}));
    decoder.outOfMemory = true;
    EXPECT_THROW(reader.ScanBands({&decoder}, buffer.data(), reader.RunBufferSize(), 128, 90, 1, 2), std::bad_alloc);
}

TEST(BandScan, ReaderOverAGivenView) {
    const OwnedBitmap image = BitmapFromRows({"#..", "..."});
    auto view = std::make_shared<IntenseDefault>(image.view);
    BarReader reader(view);
    EXPECT_EQ(reader.Width(), 3);
    EXPECT_EQ(reader.Height(), 2);
    EXPECT_EQ(&reader.GetView(), view.get());
    EXPECT_EQ(&reader.GetDefaultView(0), view.get());
    EXPECT_EQ(reader.Intensity(0, 0), 0);
}

// Reading the rows and columns of a 1-bit view a word at a time gives the runs and histogram counts that
// reading them pixel by pixel gives.
TEST(BandScan, WordReadsMatchPixelReads) {
    std::mt19937 random(50);
    // Widths and heights just below, at and just past 64 put the line's end on either side of a
    // word boundary; 1 and 3 stay within one word.
    const std::pair<int, int> sizes[] = {{1, 1}, {5, 3}, {63, 65}, {64, 64}, {65, 130}, {72, 9}, {200, 3}, {3, 200}};
    for (const auto& [width, height] : sizes) {
        for (const bool inkIsZero : {true, false}) {
            const OwnedBitmap image = NoiseWithBlocks(width, height, inkIsZero, random);
            // Outline corners in pairs inside their rectangles: row 1 and column 1 of the first outline, row
            // height / 2 and column width - 1 of the second, which reaches past the image.
            DecodedBarcode inside("1", 0,
                                  PolygonDouble(std::vector<int32_t>{1, width - 3, width - 2, 1}.data(),
                                                std::vector<int32_t>{1, 1, height - 2, height - 3}.data(), 4),
                                  0, 18, 128);
            DecodedBarcode across(
                "1", 0,
                PolygonDouble(std::vector<int32_t>{width - 1, width + 9, width + 10, width + 5, width - 1}.data(),
                              std::vector<int32_t>{-4, -4, height / 2 + 1, height / 2, height / 2}.data(), 5),
                0, 18, 128);
            for (const bool inverted : {false, true}) {
                for (const bool masked : {false, true}) {
                    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                                 (inkIsZero ? " ink 0" : " ink 1") + (inverted ? " inverted" : "") +
                                 (masked ? " masked" : ""));
                    BarReader words(image.view);
                    // PixelByPixel reports no bitonal image, which leaves this reader only the
                    // pixel-by-pixel path over the same bitmap.
                    BarReader pixels(std::make_shared<PixelByPixel>(image.view));
                    for (BarReader* reader : {&words, &pixels}) {
                        if (inverted) {
                            reader->InvertView();
                        }
                        if (masked) {
                            // Each mask is handed raw pointers to the two records, which are
                            // declared outside these loops and so outlive both readers.
                            reader->SetMask(
                                std::make_unique<ImageMask>(std::vector<DecodedBarcode*>{&inside, &across}));
                        }
                    }
                    // If both readers took the same path the comparison would prove nothing, so
                    // the difference is asserted first.
                    ASSERT_NE(words.GetView().Bitonal().image, nullptr);
                    ASSERT_EQ(pixels.GetView().Bitonal().image, nullptr);
                    const auto size = static_cast<std::size_t>(words.RunBufferSize());
                    std::vector<int> wordRuns(size);
                    std::vector<int> pixelRuns(size);
                    std::vector<int> intensities(size);
                    for (const int angle : {90, 270, 180, 360}) {
                        const bool rows = angle == 90 || angle == 270;
                        for (const int threshold : {1, 128, 255}) {
                            Rainbow wordCounts;
                            Rainbow pixelCounts;
                            // Starting at -1 and ending at the size itself tries one position
                            // outside the image on each side.
                            for (int line = -1; line <= (rows ? height : width); ++line) {
                                const int x = rows ? 0 : line;
                                const int y = rows ? line : 0;
                                const int wordCount = words.ScanLine(x, y, wordRuns.data(), threshold, angle,
                                                                     intensities.data(), &wordCounts);
                                const int pixelCount = pixels.ScanLine(x, y, pixelRuns.data(), threshold, angle,
                                                                       intensities.data(), &pixelCounts);
                                ASSERT_EQ(std::vector<int>(wordRuns.begin(), wordRuns.begin() + wordCount + 1),
                                          std::vector<int>(pixelRuns.begin(), pixelRuns.begin() + pixelCount + 1))
                                    << "angle " << angle << " threshold " << threshold << " line " << line;
                            }
                            for (int bin = 0; bin < 256; ++bin) {
                                ASSERT_EQ(wordCounts.Bin(bin), pixelCounts.Bin(bin))
                                    << "angle " << angle << " bin " << bin;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(BandScan, MergeGapsClosesOnePixelSpacesInsideBars) {
    struct Row {
        const char* name;
        std::vector<int> runs;
        std::vector<int> merged;
    };
    // A one-pixel light run between two bars joins them, and the bar just made isn't extended
    // again: in {1, 2, 1, 2, 1, 2, 3} the first gap gives 2 + 1 + 2 = 5 and the second stays. The
    // first light run has no bar before it to join.
    const Row rows[] = {
        {"one gap", {2, 3, 1, 3, 2}, {2, 7, 2}},
        {"the gap after a merged bar stays", {1, 2, 1, 2, 1, 2, 3}, {1, 5, 1, 2, 3}},
        {"wider space kept", {2, 3, 2, 3, 2}, {2, 3, 2, 3, 2}},
        {"one-pixel light run at the start kept", {1, 3, 2}, {1, 3, 2}},
        {"a gap that ends the line takes the terminator", {2, 3, 1}, {2, 4}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> runs = row.runs;
        // The zeros stand for the end of the line and aren't counted in the length passed. In {2,
        // 3, 1} the gap joins the first zero as if it were a bar, giving 3 + 1 + 0 = 4.
        runs.push_back(0);
        runs.push_back(0);
        std::vector<int> out(runs.size());
        const int count = BarReader::MergeGaps(runs.data(), static_cast<int>(row.runs.size()), out.data());
        EXPECT_EQ(std::vector<int>(out.begin(), out.begin() + count), row.merged);
    }
}

// The four-at-a-time reversal and its portable twin against the reversed copy, for counts around its step and a
// long line.
TEST(BandScan, CopyReversedMatchesTheReversedCopy) {
    for (const int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 1001}) {
        SCOPED_TRACE(count);
        std::vector<int> runs(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            // Multiplying by 7 modulo 13 gives 13 different values in a row, from -1 to 11, so an
            // entry put in the wrong place shows up.
            runs[static_cast<size_t>(k)] = k * 7 % 13 - 1;
        }
        std::vector<int> expected(runs.rbegin(), runs.rend());
        // The copy has to write its own terminator after the last entry, even for a count of 0.
        expected.push_back(0);
        for (const bool vectorPaths : {true, false}) {
            // The fill of -5 cannot come from the pattern, so a slot left unwritten is noticed.
            std::vector<int> reversed(static_cast<size_t>(count) + 1, -5);
            BarReader::CopyReversed(runs.data(), count, reversed.data(), vectorPaths);
            EXPECT_EQ(reversed, expected) << (vectorPaths ? "vector" : "portable");
        }
    }
}

TEST(BandScan, ReaderKeepsItsSettingsAndMessages) {
    const OwnedBitmap image = BitmapFilled(7, 5, false);
    BarReader reader(image.view);
    EXPECT_EQ(reader.Width(), 7);
    EXPECT_EQ(reader.Height(), 5);
    EXPECT_EQ(reader.GetForcedAngle(), -1);
    EXPECT_FALSE(reader.GetMergeThinRuns());
    EXPECT_EQ(reader.GetMask(), nullptr);
    EXPECT_EQ(&reader.GetView(), &reader.GetDefaultView(1));
    EXPECT_EQ(reader.GetMessage(8), "No symbology specified.");
    EXPECT_EQ(reader.GetMessage(9), "No read direction specified.");
    EXPECT_EQ(reader.GetMessage(10), "ReadOptions.scanInterval out of allowed range (>=1).");
    EXPECT_EQ(BarReader::GetVersion(), "20120828");
    EXPECT_EQ(reader.RunBufferSize(), 100);
    reader.InvertView();
    EXPECT_EQ(reader.Intensity(0, 0), 0);
    // Inversion turns the light pixels to 0, but a position outside the image still reads 255.
    EXPECT_EQ(reader.Intensity(-1, 0), 255);
    EXPECT_TRUE(reader.Read(ReadOptions{}).empty());
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel

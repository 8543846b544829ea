#include "PixelViews.h"
#include "readers/bandscan/BarReader.h"
#include "readers/bandscan/CodeRSS14.h"
#include "readers/bandscan/CodeRSSExpanded.h"
#include "support/BitmapGrid.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace dravel {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFilled;
using Solvaren::Test::FillInk;
using Solvaren::Test::ZintImageView;

// A leading line at angle 90 with a run of the given width at x on each of the rows.
std::unique_ptr<EdgeLine> LineOnRows(const std::vector<int>& rows, int x, int width) {
    auto line = std::make_unique<EdgeLine>(90, 0, Rect{x, rows.front(), width, 1}, true, 5, 0.0, 128);
    for (const int y : rows) {
        line->AddPoint(Rect{x, y, width, 1});
    }
    return line;
}

std::vector<int> Rows(const EdgeLine& line) {
    std::vector<int> rows;
    for (const Rect& point : line.GetPoints()) {
        rows.push_back(point.y);
    }
    return rows;
}

TEST(EdgeHandOver, SplitsOnlyWhereTheGapIsNotInkedLikeTheLine) {
    struct Row {
        const char* name;
        std::vector<int> rows;
        bool gapInked;
        std::vector<std::vector<int>> pieces;
    };
    const Row rows[] = {
        {"consecutive rows never split", {0, 1, 2, 3, 4, 5, 6, 7}, false, {}},
        {"a light gap splits", {0, 1, 2, 12, 13, 14}, false, {{0, 1, 2}, {12, 13, 14}}},
        {"two light gaps give three pieces", {0, 1, 8, 9, 20, 21}, false, {{0, 1}, {8, 9}, {20, 21}}},
        {"an inked gap does not split", {0, 1, 2, 12, 13, 14}, true, {}},
        {"a gap within a quarter of the width is not looked at", {0, 2, 4, 6}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedBitmap image = BitmapFilled(40, 30, false);
        for (const int y : row.rows) {
            FillInk(image.view, 10, y, 17, y, true);
        }
        if (row.gapInked) {
            FillInk(image.view, 10, 0, 17, 29, true);
        }
        BarReader reader(image.view);
        auto line = LineOnRows(row.rows, 10, 8);
        const auto pieces = reader.SplitEdgeLine(*line);
        std::vector<std::vector<int>> seen;
        for (const auto& piece : pieces) {
            seen.push_back(Rows(*piece));
            EXPECT_EQ(piece->GetAngle(), 90);
            EXPECT_TRUE(piece->IsLeadingEdge());
            EXPECT_EQ(piece->GetElementCount(), 5);
        }
        EXPECT_EQ(seen, row.pieces);
    }
}

TEST(EdgeHandOver, InkPercentOfDarkAndLightPixels) {
    OwnedBitmap image = BitmapFilled(10, 2, false);
    FillInk(image.view, 0, 0, 3, 0, true);
    BarReader reader(image.view);
    const auto line = LineOnRows({0, 1, 2}, 0, 4);
    EXPECT_EQ(reader.InkPercent(*line, 0, 0, 4, true), 100);
    // Each light pixel takes 255 x 100 / length off.
    EXPECT_EQ(reader.InkPercent(*line, 1, 0, 4, true), (4 - 255) * 100 / 4);
    EXPECT_EQ(reader.InkPercent(*line, 0, 0, 2, false), (2 - 255) * 100 / 2);
}

// Scans a zint GS1 DataBar symbol at angle 90 in the given number of bands and returns its decoder.
std::unique_ptr<CodeRSS14> ScanDataBar(BarReader& reader, int bands, int interval) {
    auto decoder = std::make_unique<CodeRSS14>(bands);
    std::vector<int> buffer(static_cast<size_t>(reader.RunBufferSize()));
    reader.ScanBands({decoder.get()}, buffer.data(), reader.RunBufferSize(), 128, 90, interval, bands);
    return decoder;
}

// An open line of band 0 absorbs band 1's, is carried into band 1 and absorbs band 2's before it is adopted.
TEST(EdgeHandOver, OpenLinesAreStitchedAcrossBands) {
    const auto image = ZintImageView({"-b", "29", "-d", "0950110153000"}, "handover-29");
    for (const int bands : {1, 3}) {
        SCOPED_TRACE(bands);
        BarReader reader(image.view);
        const auto decoder = ScanDataBar(reader, bands, 1);
        ASSERT_EQ(decoder->LeadingEdges().size(), 1U);
        ASSERT_EQ(decoder->TrailingEdges().size(), 1U);
        for (const EdgeLine* line : {decoder->LeadingEdges()[0], decoder->TrailingEdges()[0]}) {
            const std::vector<int> rows = Rows(*line);
            EXPECT_EQ(rows.front(), 0);
            EXPECT_GT(rows.back(), 2 * image.view.bmHeight / 3);
            EXPECT_EQ(static_cast<int>(rows.size()), rows.back() + 1);
            EXPECT_TRUE(line->IsFitted());
        }
    }
}

TEST(EdgeHandOver, CharacterReadingNeedsThreeVotesAndATenthOfThePositions) {
    const auto image = ZintImageView({"-b", "29", "-d", "0950110153000"}, "handover-29");
    BarReader reader(image.view);
    const auto decoder = ScanDataBar(reader, 1, 5);
    ASSERT_EQ(decoder->LeadingEdges().size(), 1U);
    const EdgeLine& line = *decoder->LeadingEdges()[0];
    const double x = line.GetSegment()->GetStartX();
    struct Row {
        const char* name;
        double from;
        double to;
        bool read;
    };
    const Row rows[] = {
        {"three rows", 10, 13, true},
        {"two rows: two votes", 10, 12, false},
        {"3 of 30 positions inside the image", -27, 3, true},
        {"3 of 40 positions inside the image", -37, 3, false},
    };
    const int whole = reader.ReadDataBarCharacter(*decoder, {x, 10}, {x, 40}, true, true, line);
    ASSERT_GE(whole, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int value = reader.ReadDataBarCharacter(*decoder, {x, row.from}, {x, row.to}, true, true, line);
        EXPECT_EQ(value, row.read ? whole : -1);
    }
}

TEST(EdgeHandOver, EdgeReadingKeepsTheLinesThatRead) {
    auto image = ZintImageView({"-b", "29", "-d", "0950110153000"}, "handover-29");
    BarReader reader(image.view);
    const auto decoder = ScanDataBar(reader, 1, 5);
    reader.CheckDataBarEdges(*decoder);
    ASSERT_EQ(decoder->LeadingEdges().size(), 1U);
    ASSERT_EQ(decoder->TrailingEdges().size(), 1U);
    // The left half 0950110 / 4537077 and the right half; their sum is the symbol's value.
    const long long left = decoder->LeadingEdges()[0]->GetCharacterValue() / 100;
    const long long right = decoder->TrailingEdges()[0]->GetCharacterValue() / 100;
    EXPECT_EQ(left * 4537077 + right, 950110153000LL);

    // With the right finder and the right outside character painted over (modules 63 on, 2 px a module), only
    // the left line stays.
    FillInk(image.view, 126, 0, image.view.bmWidth - 1, image.view.bmHeight - 1, false);
    BarReader painted(image.view);
    const auto halved = ScanDataBar(painted, 1, 5);
    painted.CheckDataBarEdges(*halved);
    EXPECT_EQ(halved->LeadingEdges().size(), 1U);
    EXPECT_TRUE(halved->TrailingEdges().empty());
}

// The character walk as it reads one pixel at a time through the view: the form the run-wise walks must match.
bool WalkPixelByPixel(const BarImageable& view, int x, int dx, int y, int dy, bool firstDark, int elements,
                      long long maxWalk, long long minWalk, int w, int threshold, int* widths, bool fillBackward) {
    const long long reach = 2LL * w + 2;
    if (dx != 0 ? y < 0 || y >= view.Height() || x < -reach || x > view.Width() - 1 + reach
                : x < 0 || x >= view.Width() || y < -reach || y > view.Height() - 1 + reach) {
        return false;
    }
    long long px = x;
    long long py = y;
    const auto dark = [&](long long ax, long long ay) {
        return view.Intensity(static_cast<int>(ax), static_cast<int>(ay)) < threshold;
    };
    const long long limit = w / 8;
    long long steps = 0;
    if (dark(px, py) != firstDark) {
        for (; dark(px, py) != firstDark; px += dx, py += dy, ++steps) {
            if (steps == limit + 1) {
                return false;
            }
        }
    } else {
        for (; dark(px - dx, py - dy) == firstDark; px -= dx, py -= dy, ++steps) {
            if (steps == limit) {
                return false;
            }
        }
    }
    bool colour = firstDark;
    int index = 0;
    long long length = 0;
    for (long long walked = 0;; px += dx, py += dy) {
        if (dark(px, py) == colour) {
            ++length;
        } else {
            widths[fillBackward ? elements - 1 - index : index] = static_cast<int>(length);
            if (++index == elements) {
                return walked >= minWalk;
            }
            colour = !colour;
            length = 1;
        }
        if (++walked > maxWalk) {
            return false;
        }
    }
}

// Calls check(words, runs, width, height) with two readers of a noise image of each size, in either polarity and
// view (plain and inverted): one that reads the 1-bit image's bytes and one that reads pixel by pixel through a view.
template <class Check>
void ForWordAndPixelReaders(std::mt19937& random, std::initializer_list<std::pair<int, int>> sizes, Check&& check) {
    for (const auto& [width, height] : sizes) {
        for (const bool inkIsZero : {true, false}) {
            const OwnedBitmap image = dravel::Test::NoiseWithBlocks(width, height, inkIsZero, random);
            for (const bool inverted : {false, true}) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (inkIsZero ? " ink 0" : " ink 1") +
                             (inverted ? " inverted" : ""));
                BarReader words(image.view);
                BarReader runs(std::make_shared<dravel::Test::PixelByPixel>(image.view));
                for (BarReader* reader : {&words, &runs}) {
                    if (inverted) {
                        reader->InvertView();
                    }
                }
                ASSERT_NE(words.GetView().Bitonal().image, nullptr);
                ASSERT_EQ(runs.GetView().Bitonal().image, nullptr);
                check(words, runs, width, height);
            }
        }
    }
}

// The walks beside the edge lines count runs a word at a time over a 1-bit image, and a run at a time over any
// other view; both give what reading pixel by pixel gives, at the borders, past them, for either colour first,
// for walks longer than the word-wise cut holds, and for thresholds that make every pixel light or dark.
TEST(EdgeHandOver, RunWalksMatchThePixelWalk) {
    std::mt19937 random(73);
    const std::pair<int, int> steps[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    struct Walk {
        int elements;
        int maxTenths;
        int minTenths;
    };
    // The three characters' walks: DataBar, Limited and Expanded.
    const Walk walks[] = {{8, 13, 7}, {14, 17, 12}, {8, 20, 0}};
    ForWordAndPixelReaders(
        random, {{70, 40}, {130, 65}, {3, 200}, {200, 3}, {1, 1}},
        [&](const BarReader& words, const BarReader& runs, int width, int height) {
            for (const int w : {0, 5, 16, 41, 480}) {
                const int reach = 2 * w + 2;
                for (const int threshold : {0, 1, 128, 255, 256}) {
                    for (const auto& [dx, dy] : steps) {
                        for (const Walk& walk : walks) {
                            for (int trial = 0; trial < 40; ++trial) {
                                const int x = static_cast<int>(random() % (width + 2U * reach + 6)) - reach - 3;
                                const int y = static_cast<int>(random() % (height + 2U * reach + 6)) - reach - 3;
                                const bool firstDark = trial % 2 == 0;
                                const bool backward = trial % 3 == 0;
                                const long long maxWalk = walk.maxTenths * static_cast<long long>(w) / 10;
                                const long long minWalk = walk.minTenths * static_cast<long long>(w) / 10;
                                int expected[14] = {};
                                const bool read =
                                    WalkPixelByPixel(words.GetView(), x, dx, y, dy, firstDark, walk.elements, maxWalk,
                                                     minWalk, w, threshold, expected, backward);
                                for (const BarReader* reader : {&words, &runs}) {
                                    int seen[14] = {};
                                    ASSERT_EQ(reader->MeasureRuns(x, dx, y, dy, firstDark, walk.elements, maxWalk,
                                                                  minWalk, w, threshold, seen, backward),
                                              read)
                                        << "at " << x << "," << y << " step " << dx << "," << dy << " w " << w
                                        << " threshold " << threshold << (reader == &words ? " words" : " runs");
                                    if (read) {
                                        ASSERT_EQ(std::vector<int>(seen, seen + walk.elements),
                                                  std::vector<int>(expected, expected + walk.elements));
                                    }
                                }
                            }
                        }
                    }
                }
            }
        });
}

// The ink percent of a stretch is counted from the 1-bit image's bytes (a row a word at a time) and through the view
// for any other view; both give what the view's pixels give, for stretches along rows and down columns, inside,
// across the borders, wholly outside and longer than a word, in either view and polarity.
TEST(EdgeHandOver, InkPercentFromTheBytesMatchesThePixels) {
    std::mt19937 random(89);
    const auto line = LineOnRows({0, 1, 2}, 0, 4);
    ForWordAndPixelReaders(random, {{150, 70}, {3, 200}, {1, 1}},
                           [&](const BarReader& words, const BarReader& runs, int width, int height) {
                               for (int trial = 0; trial < 400; ++trial) {
                                   const int x = static_cast<int>(random() % (width + 160U)) - 80;
                                   const int y = static_cast<int>(random() % (height + 160U)) - 80;
                                   const int length = static_cast<int>(random() % 200U);
                                   for (const bool alongRow : {true, false}) {
                                       ASSERT_EQ(words.InkPercent(*line, x, y, length, alongRow),
                                                 runs.InkPercent(*line, x, y, length, alongRow))
                                           << "at " << x << "," << y << " length " << length
                                           << (alongRow ? " along" : " down");
                                   }
                               }
                           });
}

// An Expanded character read along a line decodes each run of equal widths once; the vote still sees every
// position: the widths change, a position fails and the widths come back.
TEST(EdgeHandOver, ExpandedVotesDecodeEachChangeOfWidths) {
    // Two module patterns of 17 modules that decode to different values, drawn at 2 pixels a module.
    std::vector<std::vector<int>> patterns;
    std::vector<int> values;
    std::vector<int> m(8, 1);
    for (int code = 0; code < (1 << 24) && patterns.size() < 2; code += 4099) {
        int total = 0;
        for (int k = 0; k < 8; ++k) {
            m[k] = 1 + (code >> (3 * k) & 7);
            total += m[k];
        }
        std::vector<int> widths(8);
        for (int k = 0; k < 8; ++k) {
            widths[k] = 2 * m[k];
        }
        const int value = total == 17 ? CodeRSSExpanded::DecodeCharacter(widths.data()) : -1;
        if (value >= 0 && (values.empty() || values[0] != value)) {
            patterns.push_back(m);
            values.push_back(value);
        }
    }
    ASSERT_EQ(patterns.size(), 2U);
    struct Band {
        int from;
        int to;
        int pattern;
    };
    // Pattern 0 on 10 rows, pattern 1 on 28, two blank rows between its two parts.
    const Band bands[] = {{0, 9, 0}, {10, 14, 1}, {15, 16, -1}, {17, 39, 1}};
    OwnedBitmap image = BitmapFilled(80, 40, false);
    for (const Band& band : bands) {
        if (band.pattern < 0) {
            continue;
        }
        // Dark before the character ends its last run; the walk starts on the right and runs west.
        FillInk(image.view, 14, band.from, 19, band.to, true);
        int x = 20;
        for (int k = 0; k < 8; ++k) {
            const int pixels = 2 * patterns[static_cast<std::size_t>(band.pattern)][static_cast<std::size_t>(k)];
            FillInk(image.view, x, band.from, x + pixels - 1, band.to, k % 2 == 1);
            x += pixels;
        }
    }
    BarReader reader(image.view);
    std::vector<int> rows(40);
    for (int y = 0; y < 40; ++y) {
        rows[static_cast<std::size_t>(y)] = y;
    }
    const auto line = LineOnRows(rows, 54, 30);
    ASSERT_EQ(line->Width(), 30);
    EXPECT_EQ(reader.ReadExpandedCharacterAt(53, -1, 3, 0, true, *line), values[0]);
    EXPECT_EQ(reader.ReadExpandedCharacterAt(53, -1, 20, 0, true, *line), values[1]);
    EXPECT_EQ(reader.ReadExpandedCharacterAt(53, -1, 15, 0, true, *line), -1);
    EXPECT_EQ(reader.ReadExpandedCharacter({53, 0}, {53, 40}, true, true, *line), values[1]);
    EXPECT_EQ(reader.ReadExpandedCharacter({53, 0}, {53, 12}, true, true, *line), values[0]);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace dravel

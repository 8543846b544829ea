/*
 * Checks how pixel run lengths become MicroPDF417 cells, first with hand-made runs and then
 * through a sampler that reads the runs from a bitmap. The element tests build runs with
 * RunsOfWidths and pass them straight to the decoders, so no image is involved. The sampler tests
 * draw rows of '#' and '.' or render zint symbols, then decode from a start point along a
 * direction. In the zint test the end of one cell is the start of the next, so a whole row is
 * walked as a chain and compared with the zint dump and the variant table. A decode that fails is
 * expected to leave a cell value of -1.
 */
#include "readers/pdf417/MicroPDF417Elements.h"

#include "readers/pdf417/MicroPDF417LineWalks.h"
#include "readers/pdf417/MicroPDF417Sampler.h"
#include "readers/pdf417/MicroPDF417Tables.h"
#include "support/BitmapGrid.h"
#include "support/FixtureTable.h"
#include "support/MicroPDF417Rows.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace Solvaren {
namespace {
namespace SOLVAREN_UNITY_ID {

using Solvaren::Test::BitmapFromRows;

// Minimum run lengths that the sampler tries in turn, in the vector form its calls take here. The
// tests below rely on 1 and 2 being among them.
const std::vector<int> kMinRuns(MinRunLengths.begin(), MinRunLengths.end());

// The confidence a data cell's value holds in bits 24-31.
constexpr int MicroPDF417CellConfidence(int value) {
    // The mask drops the sign bits that the shift of a negative value brings in. An undecoded cell
    // (-1) would therefore show 255, so read the confidence only after a decode has succeeded.
    return (value >> 24) & 0xFF;
}

// Consecutive runs along x of the given pixel widths, bar first.
std::vector<MicroPDF417Run> RunsOfWidths(const std::vector<int>& widths, int x = 0) {
    std::vector<MicroPDF417Run> runs;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // The end is exclusive and equals the start of the next run: widths 5, 5 from x 0 give 0
        // to 5 and 5 to 10. A width of 0 gives a run that starts and ends at the same point.
        runs.push_back({x, 0, x + widths[i], 0, i % 2 == 0});
        x += widths[i];
    }
    return runs;
}

// Module widths as digits, scaled to pixels and optionally reversed (a pattern measured from its far end).
std::vector<int> Pixels(const std::string& modules, int scale, bool reversed = false) {
    std::vector<int> widths;
    for (char digit : modules) {
        // Works for single digits only, one per run. "31111136" at scale 2 gives 6, 2, 2, 2, 2, 2,
        // 6, 12, which is 17 modules in 34 pixels.
        widths.push_back((digit - '0') * scale);
    }
    // Only the widths are turned round. RunsOfWidths still marks the first run as a bar, although
    // a pattern with an even number of runs begins with a space when seen from its far end.
    if (reversed) {
        std::reverse(widths.begin(), widths.end());
    }
    return widths;
}

// The first vector is taken by value, so appending to it leaves the caller's widths as they were.
std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The same widths go through the edge decoder and, where they are whole modules, through the
// pattern decoder, and the two must agree on codeword and cluster.
TEST(MicroPDF417Elements, CodewordsByEdgesAndByPattern) {
    struct Row {
        const char* name;
        std::vector<int> widths;
        bool leading;
        bool decoded;
        int codeword, cluster, confidence;
        // Widths of whole modules, which the pattern decoder reads as the same codeword.
        bool exactPattern;
    };
    // Eight runs of 5 px make 40 px for 17 modules, about 2.35 px per module. A pair of 10 px is
    // then 4.25 modules and counts as 4, but a single run is about 2.1 modules; rounded, the eight
    // sum to 16 instead of 17, so no exact pattern exists. In the fifth row the total is 122 px,
    // about 7.2 px per module, and the first pair of 2 px is only about 0.3 modules.
    const std::vector<Row> rows = {
        {"eight equal runs", {5, 5, 5, 5, 5, 5, 5, 5}, true, true, 470, 0, 100, false},
        {"eight equal runs read from the far end", {5, 5, 5, 5, 5, 5, 5, 5}, false, true, 470, 0, 100, false},
        {"codeword 0 of cluster 0", Pixels("31111136", 2), true, true, 0, 0, 100, true},
        {"codeword 0 of cluster 0 from the far end", Pixels("31111136", 2, true), false, true, 0, 0, 100, true},
        {"a pair below 1.4 modules", {1, 1, 20, 20, 20, 20, 20, 20}, true, false, 0, 0, 0, false},
        {"zero-length runs", {0, 0, 0, 0, 0, 0, 0, 0}, true, false, 0, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<MicroPDF417Run> runs = RunsOfWidths(row.widths);
        MicroPDF417Cell cell;
        ASSERT_EQ(DecodeMicroPDF417CodewordByEdges(runs.data(), row.leading, &cell), row.decoded);
        if (!row.decoded) {
            // A refused cell has the value -1, and the row's codeword, cluster and confidence
            // carry no meaning, so the remaining checks are skipped.
            EXPECT_EQ(cell.value, -1);
            continue;
        }
        // Codeword, cluster and confidence are packed into the one value, so they are unpacked and
        // checked separately.
        EXPECT_EQ(MicroPDF417CellCodeword(cell.value), row.codeword);
        EXPECT_EQ(MicroPDF417CellCluster(cell.value), row.cluster);
        EXPECT_EQ(MicroPDF417CellConfidence(cell.value), row.confidence);
        EXPECT_EQ(cell.kind, 0);
        EXPECT_EQ(cell.Start(), IntPoint(0, 0));
        // Position and length must span the eight runs from the first start to the last end, for
        // example 0 to 34 for codeword 0 at scale 2.
        EXPECT_EQ(cell.End(), IntPoint(runs.back().endX, 0));
        EXPECT_DOUBLE_EQ(cell.length, runs.back().endX);

        if (!row.exactPattern) {
            continue;
        }
        // A fresh cell, so that a value left by the edge decoder cannot satisfy the checks on the
        // pattern decoder.
        MicroPDF417Cell byPattern;
        ASSERT_TRUE(DecodeMicroPDF417CodewordByPattern(runs.data(), row.leading, &byPattern));
        EXPECT_EQ(MicroPDF417CellCodeword(byPattern.value), row.codeword);
        EXPECT_EQ(MicroPDF417CellCluster(byPattern.value), row.cluster);
    }
}

// The fixture columns used are the pattern's label, its address, "centre" or another side, and the
// six module widths. at() throws on a row that is too short, so a damaged fixture fails the test.
TEST(MicroPDF417Elements, RowAddressPatterns) {
    for (const auto& pattern : Solvaren::Test::ReadFixtureTable("micropdf417-rap.tsv")) {
        const int address = std::stoi(pattern.at(1));
        const bool centre = pattern.at(2) == "centre";
        for (bool leading : {true, false}) {
            SCOPED_TRACE("pattern " + pattern.at(0) + (leading ? " in its own order" : " from its far end"));
            // The widths are reversed exactly when the decoder is told that it reads from the far
            // end, so both directions must give the same address. At 3 px per module, the 10
            // modules of a RAP take 30 px.
            const std::vector<MicroPDF417Run> runs = RunsOfWidths(Pixels(pattern.at(3), 3, !leading));
            for (int kind : {1, 2, 3}) {
                MicroPDF417Cell cell;
                // Kind 3 takes the centre patterns only, while kinds 1 and 2 both take the side
                // patterns. A centre pattern thus fits 3 and fails for 1 and 2; a side pattern
                // does the opposite. The reading direction plays no part in the choice.
                const bool fits = (kind == 3) == centre;
                ASSERT_EQ(DecodeMicroPDF417RapCell(kind, runs.data(), leading, &cell), fits) << "kind " << kind;
                EXPECT_EQ(cell.value, fits ? address : -1);
                EXPECT_EQ(cell.kind, fits ? kind : 0);
            }
            MicroPDF417Cell cell;
            // Kinds beyond 3 are refused even though the runs form a valid RAP.
            EXPECT_FALSE(DecodeMicroPDF417RapCell(4, runs.data(), leading, &cell));
            EXPECT_FALSE(DecodeMicroPDF417Cell(7, runs.data(), leading, &cell));
            // This decoder looks among the side patterns only and stores the kind it is given
            // without checking it, as the 9 shows. Callers must pass a meaningful kind themselves.
            ASSERT_EQ(DecodeMicroPDF417Rap(9, runs.data(), leading, &cell), !centre);
            if (!centre) {
                EXPECT_EQ(cell.value, address);
                EXPECT_EQ(cell.kind, 9);
                EXPECT_EQ(cell.End(), IntPoint(30, 0));
            }
        }
    }
}

TEST(MicroPDF417Elements, RapAndCodewordRatio) {
    // RAP 1 of 10 modules, then a codeword part whose pairs all count 4 modules (codeword 470) at any length here.
    struct Row {
        const char* name;
        int rapScale;
        std::vector<int> codeword;
        bool decoded;
    };
    // The ratio is RAP length over codeword length, nominally 10/17 or about 0.59. It must be
    // above 0.5 and may reach 2/3: 20/40 is refused and 20/38 accepted, while 30/45 is accepted
    // and 30/44 refused.
    const std::vector<Row> rows = {
        {"17 modules", 2, {4, 4, 4, 4, 4, 4, 4, 6}, true},
        {"ratio 0.5: 20 modules", 2, {5, 5, 5, 5, 5, 5, 5, 5}, false},
        {"ratio 10/19, a fraction that integer division would make 0", 2, {5, 5, 5, 5, 5, 5, 4, 4}, true},
        {"ratio 20/37", 2, {4, 5, 4, 5, 4, 5, 4, 6}, true},
        {"ratio 2/3", 3, {5, 5, 5, 5, 5, 5, 5, 10}, true},
        {"ratio 30/44, above 2/3", 3, {5, 5, 5, 5, 5, 5, 5, 9}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<MicroPDF417Run> runs = RunsOfWidths(Concat(Pixels("221311", row.rapScale), row.codeword));
        MicroPDF417Cell alone;
        // The codeword begins after the six RAP runs. Decoding it alone first shows that a refusal
        // of the pair below comes from the ratio and not from an unreadable codeword.
        ASSERT_TRUE(DecodeMicroPDF417CodewordByEdges(runs.data() + 6, true, &alone));
        ASSERT_EQ(MicroPDF417CellCodeword(alone.value), 470);
        MicroPDF417Cell cells[2];
        ASSERT_EQ(DecodeMicroPDF417RapAndCodeword(runs.data(), true, &cells[0], &cells[1]), row.decoded);
        // The pair is all or nothing: when the ratio is refused, both cells are -1, although the
        // codeword decodes on its own.
        EXPECT_EQ(cells[0].value, row.decoded ? 1 : -1);
        EXPECT_EQ(cells[0].kind, row.decoded ? 1 : 0);
        EXPECT_EQ(cells[1].value, row.decoded ? alone.value : -1);
    }
    const std::vector<int> rap = Pixels("221311", 2);
    // From the far end the RAP is a right one.
    std::vector<int> reversed = Concat(rap, {4, 4, 4, 4, 4, 4, 4, 6});
    std::reverse(reversed.begin(), reversed.end());
    // Reversing the 14 widths puts the eight codeword runs in front, but the decoder expects the
    // six RAP runs first in reading order. Swapping the two blocks gives RAP modules 1, 1, 3, 1,
    // 2, 2, followed by the reversed codeword.
    const std::vector<int> farEnd = Concat(std::vector<int>(reversed.begin() + 8, reversed.end()),
                                           std::vector<int>(reversed.begin(), reversed.begin() + 8));
    const std::vector<MicroPDF417Run> runs = RunsOfWidths(farEnd);
    MicroPDF417Cell cells[2];
    ASSERT_TRUE(DecodeMicroPDF417RapAndCodeword(runs.data(), false, &cells[0], &cells[1]));
    EXPECT_EQ(cells[0].value, 1);
    EXPECT_EQ(cells[0].kind, 2);
}

TEST(MicroPDF417Elements, ZeroLengthRunsFailWithoutADivision) {
    // Fourteen runs cover the six of a RAP and the eight of a codeword, so the decoders can look
    // at their full length without leaving the array.
    const std::vector<MicroPDF417Run> zero(14, MicroPDF417Run{-5, -5, -5, -5, false});
    for (bool leading : {true, false}) {
        SCOPED_TRACE(leading ? "leading" : "trailing");
        MicroPDF417Cell cells[2];
        EXPECT_FALSE(DecodeMicroPDF417RapAndCodeword(zero.data(), leading, &cells[0], &cells[1]));
        // The total length is 0 for data cells as well as RAPs, so no kind can derive a module
        // width from it, and the result must be a plain failure.
        for (int kind = 0; kind <= 3; ++kind) {
            EXPECT_FALSE(DecodeMicroPDF417Cell(kind, zero.data(), leading, &cells[0]));
        }
        EXPECT_FALSE(DecodeMicroPDF417Rap(1, zero.data(), leading, &cells[0]));
        // A RAP of zero length against a real codeword part: a ratio of 0.
        std::vector<MicroPDF417Run> runs = RunsOfWidths(Concat({0, 0, 0, 0, 0, 0}, {4, 4, 4, 4, 4, 4, 4, 6}));
        EXPECT_FALSE(DecodeMicroPDF417RapAndCodeword(runs.data(), leading, &cells[0], &cells[1]));
        EXPECT_EQ(cells[0].value, -1);
    }
}

// A row of ink and background from widths in pixels, bar first, after a margin of background.
std::string RowOfWidths(const std::vector<int>& widths, int margin) {
    std::string row(margin, '.');
    for (std::size_t i = 0; i < widths.size(); ++i) {
        row.append(widths[i], i % 2 == 0 ? '#' : '.');
    }
    // With an even number of widths the last run is background and merges with this margin. A
    // caller that needs the last space to end must append another bar.
    return row + std::string(margin, '.');
}

TEST(MicroPDF417Sampler, MinimumRunLengthsUpToTheModuleWidth) {
    // RAP 1 at 2 px per module with a one-pixel gap in its first bar: only a minimum run of 2 reads across it.
    // A bar follows, as a codeword's does, so that the last space ends.
    std::string row = RowOfWidths(Concat(Pixels("221311", 2), {2}), 4);
    // The first bar covers x 4 to 7. Clearing x 5 splits it into runs of 1, 1 and 2 px at a
    // minimum run of 1, which is no RAP; a minimum of 2 ignores the single pixel and finds the 4
    // px bar again.
    row[5] = '.';
    const OwnedBitmap bitmap = BitmapFromRows({row});
    struct Case {
        const char* name;
        double moduleWidth;
        bool decoded;
    };
    // A minimum run is tried only while it does not exceed the module width. For widths of 0 and
    // below nothing qualifies, so the read fails without an attempt.
    const std::vector<Case> cases = {
        {"module width 1.5 tries the minimum run 1 only", 1.5, false},
        {"module width 2 tries 1, then 2", 2.0, true},
        {"module width 0", 0.0, false},
        {"negative module width", -2.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroPDF417Sampler sampler{bitmap.view, {1, 0}, true};
        MicroPDF417Cell cell;
        EXPECT_EQ(sampler.DecodeCellAt({4, 0}, 1, &cell, kMinRuns, c.moduleWidth, 4.0), c.decoded);
        EXPECT_EQ(cell.value, c.decoded ? 1 : -1);
    }
}

TEST(MicroPDF417Sampler, HostileStartsAndDirections) {
    const OwnedBitmap bitmap = BitmapFromRows({RowOfWidths(Pixels("221311", 2), 4)});
    struct Case {
        const char* name;
        IntPoint start;
        IntPoint direction;
    };
    // The last start lies at the limits of a 32-bit coordinate: one step of (-1, 1) from it would
    // overflow both x and y. The first start is a valid one, so there only the zero direction can
    // make the reads fail.
    const std::vector<Case> cases = {
        {"zero direction", {4, 0}, {0, 0}},
        {"start left of the image", {-10, 0}, {1, 0}},
        {"start far below", {4, 1 << 30}, {1, 0}},
        {"start at the extremes", {INT32_MIN, INT32_MAX}, {-1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool forward : {true, false}) {
            MicroPDF417Sampler sampler{bitmap.view, c.direction, forward};
            MicroPDF417Cell cells[2];
            for (unsigned kind : {0u, 1u, 2u, 3u, 4u, 0xFFFFFFFFu}) {
                EXPECT_FALSE(sampler.DecodeCellAt(c.start, kind, &cells[0], kMinRuns, 2.0, 1.0));
            }
            EXPECT_FALSE(sampler.DecodeRapAndCodewordAt(c.start, cells, kMinRuns, 2.0));
            EXPECT_FALSE(sampler.DecodeCellAt(c.start, 1, &cells[0], {}, 2.0, 1.0));
            IntPoint point = c.start;
            // Even with a huge distance allowed, the point must stay put. "moved" is true here
            // with a distance of 0, so it tells that the snap was within its limit, not that the
            // point changed.
            const MicroPDF417Sampler::RunStartSnap snap = sampler.SnapToRunStart(point, 1e9);
            EXPECT_EQ(point, c.start);
            EXPECT_TRUE(snap.moved);
            EXPECT_EQ(snap.distance, 0);
        }
    }
}

TEST(MicroPDF417Sampler, SnapToRunStart) {
    const OwnedBitmap bitmap = BitmapFromRows({"..###...##"});
    struct Case {
        const char* name;
        bool forward;
        IntPoint direction;
        IntPoint point;
        double maxDistance;
        bool moved;
        double distance;
        IntPoint end;
    };
    // Ink covers x 2 to 4 and 8 to 9. Forward, the target is the start of an ink run: from 4 back
    // to 2, or from 5 on to 8. Backward, the target is a background run: the one at 5 to 7 starts
    // at 7 when walking left. The limit is inclusive, since a distance of 3 passes with a limit of
    // 3.
    const std::vector<Case> cases = {
        {"inside an ink run, back to its start", true, {1, 0}, {4, 0}, 2, true, 2, {2, 0}},
        {"too far", true, {1, 0}, {4, 0}, 1.5, false, 2, {4, 0}},
        {"on background, on to the next ink run", true, {1, 0}, {5, 0}, 3, true, 3, {8, 0}},
        {"backward: background run's start walking left", false, {-1, 0}, {6, 0}, 5, true, 1, {7, 0}},
        {"already on the start", true, {1, 0}, {8, 0}, 0, true, 0, {8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroPDF417Sampler sampler{bitmap.view, c.direction, c.forward};
        IntPoint point = c.point;
        const MicroPDF417Sampler::RunStartSnap snap = sampler.SnapToRunStart(point, c.maxDistance);
        // When the start is too far away, the distance is still reported (2 against a limit of
        // 1.5), but the point is left alone.
        EXPECT_EQ(snap.moved, c.moved);
        EXPECT_DOUBLE_EQ(snap.distance, c.distance);
        EXPECT_EQ(point, c.end);
    }
}

int Wrapped(int address) {
    // Row addresses run from 1 to 52 and then start again: 52 stays 52 and 53 becomes 1.
    // Subtracting before the remainder is what keeps 52 from turning into 0. The address must be
    // at least 1.
    return (address - 1) % 52 + 1;
}

// A zint symbol of every variant, read along the middle pixel row of each row from both ends: the RAPs give the
// addresses that the variant table predicts, the codewords the values and clusters of the dump.
TEST(MicroPDF417Sampler, ZintRowsOfEveryVariantFromBothEnds) {
    for (const Solvaren::Test::MicroPDF417VariantCase& variantCase : Solvaren::Test::MicroPDF417VariantSweep()) {
        const std::vector<Solvaren::Test::MicroPDF417DumpRow> dump = Solvaren::Test::ReadMicroPDF417Dump(
            Solvaren::Test::MicroPDF417Args(variantCase.columns, variantCase.characters));
        const MicroPDF417Variant& variant = MicroPDF417VariantMap.at({variantCase.columns, variantCase.rows});
        for (const char* scale : {"1", "1.5"}) {
            const Solvaren::Test::MicroPDF417ZintImage symbol =
                Solvaren::Test::MakeMicroPDF417ZintImage(variantCase, scale, "micropdf417-elements");
            SCOPED_TRACE(symbol.name);
            ASSERT_EQ(dump.size(), static_cast<std::size_t>(variantCase.rows));
            const Solvaren::Test::ImageView& image = symbol.image;
            const IntRect box = symbol.box;
            const int module = symbol.module;
            const int rowHeight = symbol.rowHeight;
            // The box edges are inclusive, hence the + 1. Its height must divide evenly among the
            // rows, or the middle line computed for a row could fall into another one.
            ASSERT_EQ((box.bottom - box.top + 1) % variantCase.rows, 0);
            for (int r = 0; r < variantCase.rows; ++r) {
                SCOPED_TRACE("row " + std::to_string(r + 1));
                const Solvaren::Test::MicroPDF417DumpRow& row = dump[r];
                ASSERT_EQ(row.dataColumns, variantCase.columns);
                // The cluster moves on by 3 with each row and wraps at 9. With an offset of 0,
                // rows 1 to 4 give 0, 3, 6, 0; the variant's offset shifts where that cycle
                // begins.
                const int cluster = (3 * (r + 1) + variant.clusterOffset - 3) % 9;
                // RAP addresses come from the variant's first address per column plus the row
                // index. For a data cell the dump's own value is returned, as the variant table
                // does not predict codewords.
                const auto expectedValue = [&](const Solvaren::Test::MicroPDF417DumpElement& element) {
                    switch (element.kind) {
                    case 1:
                        return Wrapped(variant.leftFirst + r);
                    case 2:
                        return Wrapped(variant.rightFirst + r);
                    case 3:
                        return Wrapped(variant.centreFirst + r);
                    default:
                        return element.value;
                    }
                };
                // Dump and variant table are compared before the image is read, so that a later
                // mismatch points at the sampler and not at the expected values. RAPs belong to no
                // cluster, and the dump gives them -1.
                for (const Solvaren::Test::MicroPDF417DumpElement& element : row.elements) {
                    ASSERT_EQ(element.value, expectedValue(element)) << "dump element " << element.widths;
                    ASSERT_EQ(element.cluster, element.kind == 0 ? cluster : -1);
                }
                const int y = box.top + r * rowHeight + rowHeight / 2;
                for (bool forward : {true, false}) {
                    SCOPED_TRACE(forward ? "left to right" : "right to left");
                    const MicroPDF417Sampler sampler{image.view, {forward ? 1 : -1, 0}, forward};
                    // From the left RAP's first bar, or from the right RAP's last space before the final bar.
                    IntPoint start(forward ? box.left : box.right - module, y);
                    const std::vector<const Solvaren::Test::MicroPDF417DumpElement*> codewords = row.Codewords();
                    MicroPDF417Cell pair[2];
                    ASSERT_TRUE(sampler.DecodeRapAndCodewordAt(start, pair, kMinRuns, module));
                    EXPECT_EQ(pair[0].value,
                              forward ? Wrapped(variant.leftFirst + r) : Wrapped(variant.rightFirst + r));
                    EXPECT_EQ(pair[0].kind, forward ? 1 : 2);
                    // The codeword next to the RAP just read is the row's first one going right
                    // and its last one going left.
                    const Solvaren::Test::MicroPDF417DumpElement& beside =
                        *(forward ? codewords.front() : codewords.back());
                    EXPECT_EQ(MicroPDF417CellCodeword(pair[1].value), beside.value);
                    EXPECT_EQ(MicroPDF417CellCluster(pair[1].value), cluster);
                    // The two cells must join without a gap or an overlap, because one read
                    // supplies both.
                    EXPECT_EQ(pair[1].Start(), pair[0].End());
                    const std::size_t count = row.elements.size();
                    // The walk begins again at the same start, now with one cell per read, and
                    // takes the dump's elements in reading order, backward when going left.
                    for (std::size_t j = 0; j < count; ++j) {
                        const Solvaren::Test::MicroPDF417DumpElement& element =
                            row.elements[forward ? j : count - 1 - j];
                        MicroPDF417Cell cell;
                        ASSERT_TRUE(sampler.DecodeCellAt(start, static_cast<unsigned>(element.kind), &cell, kMinRuns,
                                                         module, 1.0))
                            << "element " << j << " in reading order";
                        EXPECT_EQ(cell.kind, element.kind);
                        if (element.kind == 0) {
                            EXPECT_EQ(MicroPDF417CellCodeword(cell.value), element.value);
                            EXPECT_EQ(MicroPDF417CellCluster(cell.value), cluster);
                            EXPECT_EQ(MicroPDF417CellConfidence(cell.value), 100);
                        } else {
                            EXPECT_EQ(cell.value, expectedValue(element));
                        }
                        // A cell's end is the first pixel after it in reading direction, so it can
                        // serve directly as the next start. A wrong end would shift the later
                        // reads, which is why a failed decode above stops the test.
                        start = cell.End();
                    }
                    // Up to the final bar, or out past the left RAP's first bar.
                    EXPECT_EQ(start, IntPoint(forward ? box.right - module + 1 : box.left - 1, y));
                }
            }
        }
    }
}

// A reading of a RAP and its codeword that gives up once its first six runs are no RAP, against the full reading:
// the same result and the same cells from every start, on zint symbols (where pairs read) and on random runs.
TEST(MicroPDF417Sampler, RapPrefixTestKeepsTheReadingsResult) {
    std::vector<Solvaren::Test::MicroPDF417ZintImage> symbols;
    for (const char* scale : {"1", "1.5"}) {
        symbols.push_back(Solvaren::Test::MakeMicroPDF417ZintImage({2, 8, 1}, scale, "micropdf417-prefix"));
    }
    // A fixed seed makes the noise repeatable with a given standard library. The distribution's
    // algorithm is up to the library, so the exact runs may differ between platforms.
    std::mt19937 random(61);
    std::vector<std::string> noise;
    for (int y = 0; y < 16; ++y) {
        std::string line;
        // Even rows begin with ink and odd rows with background. Runs of 1 to 9 px are added until
        // the line holds at least 120, which can overshoot to 128, so it is cut back afterwards.
        for (bool bar = y % 2 == 0; line.size() < 120; bar = !bar) {
            line.append(std::uniform_int_distribution<std::size_t>(1, 9)(random), bar ? '#' : '.');
        }
        line.resize(120);
        noise.push_back(line);
    }
    const OwnedBitmap noiseBitmap = Solvaren::Test::BitmapFromRows(noise);
    // Only the bitmap headers are copied here, and their pixel pointers refer to noiseBitmap and
    // symbols, which must outlive this list.
    std::vector<std::pair<std::string, tagBITMAP>> images = {{"random runs", noiseBitmap.view}};
    for (const Solvaren::Test::MicroPDF417ZintImage& symbol : symbols) {
        images.emplace_back(symbol.name, symbol.image.view);
    }
    const std::vector<IntPoint> directions = {{1, 0}, {-1, 0}, {9, 1}, {-7, 2}};
    int paired = 0;
    for (const auto& [name, view] : images) {
        SCOPED_TRACE(name);
        for (const IntPoint& direction : directions) {
            for (const bool forward : {true, false}) {
                // The early test looks at the first six runs, the RAP part, and takes the same
                // reading direction as the decoder after it. If the two differed, it could turn
                // away pairs that the full reading accepts.
                const MicroPDF417RunsPrefixTest rapFirst{6, IsMicroPDF417Rap, forward};
                for (const double module : {2.0, 3.0, 2.6}) {
                    // Starts are taken on even rows only, but the slanted directions still carry
                    // the reads across odd ones.
                    for (int y = 0; y < view.bmHeight; y += 2) {
                        for (int x = 0; x < view.bmWidth; ++x) {
                            MicroPDF417Cell full[2];
                            MicroPDF417Cell tried[2];
                            // One buffer serves both readings. The && below keeps the decoder from
                            // looking at it when a read has failed, so runs left by an earlier
                            // attempt are never decoded.
                            std::vector<MicroPDF417Run> runs;
                            for (const int minRun : {1, 2}) {
                                // The reference reading, without the early test. Its length limit
                                // of 27 modules is the 10 of a RAP plus the 17 of a codeword, so
                                // 54 px at a module width of 2.
                                const bool expected =
                                    BitmapTryReadRunsAlongLine(view, {x, y}, direction, &runs, 14, minRun, 27 * module,
                                                               4 * module, 2 * module) &&
                                    DecodeMicroPDF417RapAndCodeword(runs.data(), forward, &full[0], &full[1]);
                                // The arguments are the same except for the early test, and the
                                // cells are separate, so a difference can come only from giving up
                                // early.
                                const bool result =
                                    BitmapTryReadRunsAlongLine(view, {x, y}, direction, &runs, 14, minRun, 27 * module,
                                                               4 * module, 2 * module, rapFirst) &&
                                    DecodeMicroPDF417RapAndCodeword(runs.data(), forward, &tried[0], &tried[1]);
                                ASSERT_EQ(result, expected) << x << "," << y << " along " << direction.x << ","
                                                            << direction.y << " min run " << minRun;
                                // The cells are compared only where a pair was read. The assertion
                                // above has already established that both readings agree on
                                // success.
                                if (expected) {
                                    ++paired;
                                    for (int k = 0; k < 2; ++k) {
                                        EXPECT_EQ(tried[k].value, full[k].value);
                                        EXPECT_EQ(tried[k].Start(), full[k].Start());
                                        EXPECT_EQ(tried[k].length, full[k].length);
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // Without this, the comparison would also pass if no start gave a pair, and the cells would
    // never have been compared.
    EXPECT_GT(paired, 0) << "the images should hold pairs that read";
}

} // namespace SOLVAREN_UNITY_ID
} // namespace
} // namespace Solvaren

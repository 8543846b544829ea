/*
 * Turns a text into one PDF417 symbol, or into a row of Macro PDF417 symbols drawn one under the
 * other. Write compacts the text into codewords, sizes the layout (rows, columns, error level,
 * segments), fits the image, builds the full codeword sequence of each symbol and draws it row by
 * row. The layout is shared by all segments, so every later step must count the length codeword,
 * control block and check codewords in the same way as the sizing. A Macro text is compacted
 * twice: as a whole to estimate the number of segments, then piece by piece for the symbols.
 */
#include "writer/WriterPDF417.h"

#include "core/SaturatingCast.h"
#include "core/Status.h"
#include "readers/pdf417/PDF417CodewordPatterns.h"
#include "readers/pdf417/PDF417ErrorCorrection.h"
#include "writer/BarcodeCanvas.h"
#include "writer/BarcodeWriter.h"
#include "writer/PDF417Compaction.h"
#include "writer/WriterImageFit.h"

#include <algorithm>
#include <cmath>

namespace Solvaren {

namespace {

constexpr int64_t kMaxCodewords = 928;
constexpr int64_t kMaxRows = 90;
constexpr int64_t kMaxColumns = 30;
constexpr int kPad = 900;
// Room a Macro symbol keeps beyond its data, control block and check codewords.
constexpr int64_t kMacroSpare = 17;
// The most text bytes one symbol can hold: 2,710 digits need 925 data codewords.
constexpr size_t kMaxSingleSymbolBytes = 2710;
// Modules of a row besides its data columns: start, two indicators, stop and the stop's final bar.
constexpr int64_t kRowOverhead = 69;

// Rounds up for a of 0 or more and b above 0: 100 over 8 gives 13, and 0 stays 0.
int64_t CeilDiv(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

// Doubles with each level: 2 check codewords at level 0, 8 at level 2, 64 at level 5 and 512 at
// level 8.
int64_t CheckCount(int level) {
    return int64_t{2} << level;
}

// The result counts modules, not pixels. 3 to 5 are kept, less becomes 3 and more becomes 4, so a
// minimum bar height of 100 gives rows 4 modules high.
int RowHeightModules(int64_t minimumBarHeight) {
    if (minimumBarHeight <= 2) {
        return 3;
    }
    return minimumBarHeight <= 5 ? static_cast<int>(minimumBarHeight) : 4;
}

// -1 alone means automatic; 0 and other negative values are refused unless the range holds them.
bool AutomaticOrWithin(int64_t value, int64_t low, int64_t high) {
    return value == -1 || (value >= low && value <= high);
}

// The requested rows and columns; 9101 or 9102 before any layout.
int CheckRequestedShape(const BarcodeWriter& settings) {
    // Rows come first, so a request with both values wrong reports the rows.
    if (!AutomaticOrWithin(settings.Rows, 3, kMaxRows)) {
        return kStatusRowsNotAllowed;
    }
    if (!AutomaticOrWithin(settings.Columns, 1, kMaxColumns)) {
        return kStatusColumnsNotAllowed;
    }
    return kStatusOk;
}

// Coordinates are worked out in 128 bits: quiet zones may be any 64-bit value, and only the pixels that land inside
// the image are drawn.
int DrawPattern(BarcodeCanvas& canvas, Int128 x, Int128 y, int64_t w, int64_t h, int index) {
    // The index is cluster times kPDF417CodewordCount plus the value, or one of the start and stop
    // indexes.
    if (index < 0 || index >= kPDF417PatternCount) {
        return kStatusInternalError;
    }
    const uint32_t pattern = kPDF417CodewordPatterns[static_cast<size_t>(index)];
    // Runs of bar modules become one rectangle each.
    int bit = 16;
    while (bit >= 0) {
        if (((pattern >> bit) & 1U) == 0) {
            --bit;
            continue;
        }
        // Bit 16 is the leftmost of the 17 modules. A bar over bits 16 to 9 starts at x, and the
        // loop leaves bit at 8, so it is 16 - 8 = 8 modules wide. A bar down to bit 0 ends with
        // bit at -1, and the same difference holds.
        const int first = bit;
        while (bit >= 0 && ((pattern >> bit) & 1U) != 0) {
            --bit;
        }
        FillClipped(&canvas, ClampToInt64(x + Int128{16 - first} * w), ClampToInt64(y),
                    ClampToInt64(Int128{first - bit} * w), h, 0);
    }
    return kStatusOk;
}

struct Drawing {
    int64_t imageWidth = 0;
    int64_t imageHeight = 0;
    int64_t moduleWidth = 0;
    int64_t rowHeight = 0;
};

// Draws the dark modules of one symbol; the caller has already painted the background white.
// sequence must hold rows * columns codewords. An error can leave the symbol partly drawn.
int DrawSymbol(BarcodeCanvas& canvas, const BarcodeWriter& settings, const PDF417Layout& layout, const Drawing& drawing,
               std::span<const int> sequence, int64_t symbolIndex) {
    const int64_t w = drawing.moduleWidth;
    const int64_t h = ClampToInt64(Int128{w} * drawing.rowHeight);
    const Int128 hws = settings.HorizontalWhiteSpace;
    const Int128 vws = settings.VerticalWhiteSpace;
    // Splits the spare width evenly on both sides. The total is the one Write passed to
    // FitMatrixSymbolImage; if the two differ, the symbol is off centre.
    const Int128 x0 = hws + (drawing.imageWidth - Int128{w} * (17 * layout.columns + kRowOverhead) - 2 * hws) / 2;
    // The spare height is shared out around the whole stack of segments, not around each one;
    // symbolIndex then moves down by one symbol and one quiet zone.
    const Int128 y0 = vws + Int128{symbolIndex} * (Int128{layout.rows} * h + vws) +
                      (drawing.imageHeight - Int128{layout.segments} * (vws + Int128{layout.rows} * h) - vws) / 2;
    for (int64_t r = 0; r < layout.rows; ++r) {
        // Neighbouring rows use different pattern clusters, repeating every three rows, which lets
        // a reader tell them apart. With 929 codewords to a cluster, value 5 in row 4 has the
        // pattern index 929 + 5 = 934.
        const int cluster = static_cast<int>(r % 3);
        const Int128 y = y0 + Int128{r} * h;
        const auto indicators = PDF417RowIndicators(r, layout);
        Int128 x = x0;
        // Moves x on by one pattern even on failure. The failures are gathered in status and
        // checked once per row.
        const auto draw = [&](int index) {
            const int status = DrawPattern(canvas, x, y, w, h, index);
            x += Int128{17} * w;
            return status;
        };
        int status = draw(kPDF417StartPatternIndex);
        status |= draw(cluster * kPDF417CodewordCount + indicators[0]);
        for (int64_t c = 0; c < layout.columns; ++c) {
            const int value = sequence[static_cast<size_t>(r * layout.columns + c)];
            // DrawPattern could not catch this: a value too large by one would be a valid index
            // into the next cluster.
            if (value < 0 || value >= kPDF417CodewordCount) {
                return kStatusInternalError;
            }
            status |= draw(cluster * kPDF417CodewordCount + value);
        }
        status |= draw(cluster * kPDF417CodewordCount + indicators[1]);
        status |= draw(kPDF417StopPatternIndex);
        if (status != kStatusOk) {
            return kStatusInternalError;
        }
        // The stop pattern's final bar.
        FillClipped(&canvas, ClampToInt64(x), ClampToInt64(y), w, h, 0);
    }
    return kStatusOk;
}

} // namespace

// count is a text length at the first choice and the number of codewords in the symbol when the
// level is raised later. The limits fall at 39 to 40, 160 to 161 and 320 to 321. level is left
// alone when the request is invalid.
int ChoosePDF417ErrorLevel(int64_t requested, int64_t count, int& level) {
    if (requested >= 0 && requested <= 8) {
        level = static_cast<int>(requested);
        return kStatusOk;
    }
    if (requested != -1) {
        return kStatusEccLevel;
    }
    if (count < 40) {
        level = 2;
    } else if (count <= 160) {
        level = 3;
    } else if (count <= 320) {
        level = 4;
    } else {
        level = 5;
    }
    return kStatusOk;
}

// need counts everything in the symbol, check codewords included. A requested 0 would divide by
// zero, so the caller must let through -1 or positive values alone; Write does this with
// CheckRequestedShape.
int FitPDF417RowsColumns(int64_t need, int64_t requestedRows, int64_t requestedColumns, PDF417Layout& layout) {
    if (need > kMaxCodewords) {
        return kStatusDataTooLarge;
    }
    int64_t rows = requestedRows;
    int64_t columns = requestedColumns;
    if (rows == -1 && columns == -1) {
        // Aims at about twice as many rows as columns: 100 codewords give sqrt(50), rounded up to
        // 8 columns, and 13 rows.
        columns = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(need) / 2.0)));
        // From 22 columns on, rounding up the rows could pass the limit: 928 codewords in 22
        // columns take 43 rows, or 946 places. With 29 columns 32 rows are enough, and 29 * 32 is
        // exactly 928.
        if (columns > 21) {
            columns = 29;
        }
        rows = CeilDiv(need, std::max<int64_t>(columns, 1));
    } else if (columns == -1) {
        columns = CeilDiv(need, rows);
    } else if (rows == -1) {
        rows = CeilDiv(need, columns);
    } else if (rows * columns > kMaxCodewords) {
        // Stored although the call fails, because SizePDF417Symbol works out the area from the
        // layout whatever the status.
        layout.rows = rows;
        layout.columns = columns;
        return kStatusRowsNotAllowed;
    }
    // Raising the rows adds places that are later filled with pads: 40 codewords in 30 columns
    // need 2 rows, become 3 and leave 50 places.
    rows = std::max<int64_t>(rows, 3);
    columns = std::max<int64_t>(columns, 1);
    layout.rows = rows;
    layout.columns = columns;
    if (rows > kMaxRows) {
        return kStatusRowsNotAllowed;
    }
    if (columns > kMaxColumns) {
        return kStatusColumnsNotAllowed;
    }
    // Rounding up one side can pass the limit: 910 codewords in 50 rows take 19 columns, which
    // makes 950.
    if (rows * columns < need || rows * columns > kMaxCodewords) {
        return kStatusDataTooLarge;
    }
    return kStatusOk;
}

int SizePDF417Symbol(int64_t dataCount, int64_t textLength, int64_t requestedLevel, int64_t requestedRows,
                     int64_t requestedColumns, PDF417Layout& layout) {
    // One place goes to the length codeword and at least two to check codewords, so 925 data
    // codewords are the most.
    if (dataCount + 1 > kMaxCodewords - 2) {
        return kStatusDataTooLarge;
    }
    int level = 0;
    if (const int status = ChoosePDF417ErrorLevel(requestedLevel, textLength, level); status != kStatusOk) {
        return status;
    }
    layout.level = level;
    layout.segments = 1;
    // 900 data codewords at level 5 need 900 + 1 + 64 = 965, so the level, not the data, is what
    // does not fit.
    const int64_t need = dataCount + 1 + CheckCount(level);
    if (need > kMaxCodewords) {
        return kStatusTooManyCodewords;
    }
    const int status = FitPDF417RowsColumns(need, requestedRows, requestedColumns, layout);
    const int64_t area = layout.rows * layout.columns;
    if (status == kStatusOk) {
        // An automatic level may rise into places that pads would take. 30 characters in 20
        // codewords start at level 2 and need 29 places; in 30 columns the symbol has 3 rows and
        // 90 places, where level 3 applies and 20 + 1 + 16 = 37 still fit. A requested level comes
        // back unchanged.
        int raised = 0;
        ChoosePDF417ErrorLevel(requestedLevel, area, raised);
        if (raised > level && dataCount + 1 + CheckCount(raised) <= area) {
            layout.level = raised;
        }
        return kStatusOk;
    }
    // Tells a level that is too high from data that are too long. If the area could hold the data,
    // the length codeword and the 2 check codewords of level 0, the level is to blame. 20 data
    // codewords at level 3 in 3 rows of 10 need 37 of 30 places and report
    // kStatusTooManyCodewords; 29 would report kStatusDataTooLarge. A shape the caller asked for
    // and that is itself not allowed keeps its own status.
    const bool rewritten = status == kStatusDataTooLarge || (status == kStatusRowsNotAllowed && requestedRows == -1) ||
                           (status == kStatusColumnsNotAllowed && requestedColumns == -1);
    if (rewritten && area <= kMaxCodewords && area - dataCount > 2) {
        return kStatusTooManyCodewords;
    }
    return status;
}

// requestedSegments must be -1 or at least 1, since the data are divided by it.
int SizePDF417MacroSymbols(int64_t dataCount, int64_t controlLength, int64_t requestedSegments, int64_t requestedLevel,
                           int64_t requestedRows, int64_t requestedColumns, PDF417Layout& layout) {
    int level = 0;
    // The count passed is that of a full symbol, so an automatic level starts at 5, with 64 check
    // codewords.
    if (const int status = ChoosePDF417ErrorLevel(requestedLevel, kMaxCodewords, level); status != kStatusOk) {
        return status;
    }
    const int64_t overhead = CheckCount(level) + controlLength + kMacroSpare;
    int64_t segments = requestedSegments;
    if (segments == -1) {
        // A sum of exactly 928 leaves no room for data at all.
        if (overhead >= kMaxCodewords) {
            return kStatusTooManyCodewords2;
        }
        // With a control block of 13 codewords at level 5 the overhead is 64 + 13 + 17 = 94, which
        // leaves 834 places; 2,000 data codewords then take 3 segments. Empty data still get one.
        segments = std::max<int64_t>(CeilDiv(dataCount, kMaxCodewords - overhead), 1);
    }
    layout.level = level;
    layout.segments = segments;
    const int64_t share = CeilDiv(dataCount, segments);
    if (const int status = FitPDF417RowsColumns(share + overhead, requestedRows, requestedColumns, layout);
        status != kStatusOk) {
        return status;
    }
    const int64_t area = layout.rows * layout.columns;
    int raised = 0;
    ChoosePDF417ErrorLevel(requestedLevel, area, raised);
    if (raised > level && share + CheckCount(raised) + controlLength + kMacroSpare <= area) {
        layout.level = raised;
    }
    return kStatusOk;
}

// Order in the symbol: length codeword, data, pads, control block, check codewords. 20 data
// codewords without a control block in 40 places at level 2 give a region of 32: the length at 0,
// data at 1 to 20, pads at 21 to 31 and checks at 32 to 39.
int BuildPDF417CodewordSequence(std::span<const int> data, std::span<const int> controlBlock,
                                const PDF417Layout& layout, std::vector<int>& out) {
    const int64_t area = layout.rows * layout.columns;
    const auto dataCount = static_cast<int64_t>(data.size());
    const auto controlLength = static_cast<int64_t>(controlBlock.size());
    const int64_t room = area - 1 - dataCount - controlLength;
    // Less than two free places cannot hold the check codewords of even level 0, so the data are
    // to blame; the next test blames the level.
    if (room <= 1) {
        return kStatusDataTooLarge;
    }
    const int64_t checks = CheckCount(layout.level);
    if (room < checks) {
        return kStatusTooManyCodewords;
    }
    const int64_t region = area - checks;
    if (region > kMaxCodewords) {
        return kStatusDataTooLarge;
    }
    out.assign(static_cast<size_t>(area), kPad);
    // The length codeword counts itself, the data, the pads and the control block, but not the
    // check codewords.
    out[0] = static_cast<int>(region);
    std::copy(data.begin(), data.end(), out.begin() + 1);
    // The control block is set against the end of the region, so the pads fall between it and the
    // data.
    std::copy(controlBlock.begin(), controlBlock.end(), out.begin() + (region - controlLength));
    if (!EncodePDF417ErrorCorrection(out, static_cast<int>(region), static_cast<int>(checks))) {
        return kStatusWriterTooManyData;
    }
    return kStatusOk;
}

// Cuts the text, not its codewords, because each symbol must be readable from its own start and so
// needs a compaction of its own. Each piece takes as many bytes as fit. When the text ends early,
// the remaining pieces stay empty, but their symbols still count.
int SplitPDF417MacroData(std::span<const uint8_t> text, int64_t controlLength, const PDF417Layout& layout,
                         std::vector<std::vector<int>>& pieces) {
    const int64_t capacity = layout.rows * layout.columns - 1 - controlLength - CheckCount(layout.level);
    pieces.assign(static_cast<size_t>(layout.segments), {});
    if (capacity < 2) {
        return text.empty() ? kStatusOk : kStatusDataTooLarge;
    }
    std::vector<int> codewords;
    // Leaves the result of the latest trial in codewords, whether it fits or not.
    const auto compact = [&](size_t begin, size_t end) {
        codewords.clear();
        PDF417Compactor compactor;
        compactor.EncodeData(text.subspan(begin, end - begin), codewords, kPDF417TextCompaction);
        return static_cast<int64_t>(codewords.size()) <= capacity;
    };
    size_t position = 0;
    for (auto& piece : pieces) {
        if (position == text.size()) {
            break;
        }
        // No codeword holds more than three bytes' worth, so the piece ends below this bound.
        size_t fits = position;
        size_t fails = std::min(text.size(), position + 3 * static_cast<size_t>(capacity) + 3);
        if (compact(position, fails)) {
            fits = fails;
        } else {
            // Bisection: fits is the empty piece or a length that passed, fails one that did not.
            // fits moves to tested lengths alone, so the piece kept is sure to fit.
            while (fails - fits > 1) {
                const size_t middle = fits + (fails - fits) / 2;
                (compact(position, middle) ? fits : fails) = middle;
            }
        }
        // Not even one byte fits, and going on would make no progress.
        if (fits == position) {
            return kStatusDataTooLarge;
        }
        // The last trial of the bisection may have been one that failed, so the chosen length is
        // compacted again before codewords is copied.
        compact(position, fits);
        piece = codewords;
        position = fits;
    }
    return position == text.size() ? kStatusOk : kStatusDataTooLarge;
}

// Left and right indicator of a row. Rows, level and columns take turns, so any three neighbouring
// rows carry all of them on either side. For 13 rows, 8 columns and level 3 the parts are 4, 9 and
// 7; row 4 adds 30 * (4 / 3) = 30 and gives 39 and 34.
std::array<int, 2> PDF417RowIndicators(int64_t row, const PDF417Layout& layout) {
    const auto k = static_cast<int>(30 * (row / 3));
    const auto rowPart = static_cast<int>((layout.rows - 1) / 3);
    const auto levelPart = static_cast<int>(3 * layout.level + (layout.rows - 1) % 3);
    const auto columnPart = static_cast<int>(layout.columns - 1);
    switch (row % 3) {
    case 0:
        return {k + rowPart, k + columnPart};
    case 1:
        return {k + levelPart, k + rowPart};
    default:
        return {k + columnPart, k + levelPart};
    }
}

int WriterPDF417::Write(BarcodeWriter& settings, BarcodeCanvas* canvas) {
    // The results are reset before any check, so a failed write does not show those of an earlier
    // one.
    settings.PDF417RowHeight = RowHeightModules(settings.MinimumBarHeight);
    settings.RowsUsed = 0;
    settings.ColumnsUsed = 0;
    settings.SegmentsUsed = 0;
    settings.ErrorCorrectionLevelUsed = -1;
    settings.ModuleWidth = settings.MinimumBarWidth;

    const std::span<const uint8_t> text(settings.TextBytes);
    const bool macro = settings.MacroPDF417;
    if (macro && !AutomaticOrWithin(settings.MacroFileId.MacroSegmentCount, 1, 99999)) {
        // A bad shape takes precedence over the segment count, and likewise over the text length
        // below.
        if (const int status = CheckRequestedShape(settings); status != kStatusOk) {
            return status;
        }
        return kStatusSegmentCount;
    }
    // No single symbol holds more; skip the encoding.
    if (!macro && text.size() > kMaxSingleSymbolBytes) {
        if (const int status = CheckRequestedShape(settings); status != kStatusOk) {
            return status;
        }
        return kStatusDataTooLarge;
    }

    std::vector<int> data;
    data.reserve(3 * text.size() + 30);
    PDF417Compactor compactor;
    // For a Macro symbol just the number of these codewords is used; SplitPDF417MacroData makes
    // the ones that are drawn.
    if (const int status = compactor.EncodeData(text, data, kPDF417TextCompaction); status != kStatusOk) {
        return status;
    }
    PDF417MacroFields fields;
    size_t controlLength = 0;
    if (macro) {
        fields.fileId = settings.MacroFileId.Values;
        fields.fileName = settings.MacroOptions.MacroFileName;
        fields.timeStamp = settings.MacroOptions.MacroTimeStamp;
        fields.sender = settings.MacroOptions.MacroSender;
        fields.addressee = settings.MacroOptions.MacroAddressee;
        fields.includeSegmentCount = settings.MacroOptions.MacroIncludeSegmentCount;
        fields.includeFileSize = settings.MacroOptions.MacroIncludeFileSize;
        fields.includeChecksum = settings.MacroOptions.MacroIncludeChecksum;
        // File size and checksum cover the whole text, so they are the same in every segment.
        fields.fileSize = static_cast<int64_t>(text.size());
        fields.checksum = PDF417MacroChecksum(text);
        // Built here just to count its codewords, as the number of segments is not known yet. The
        // drawing loop builds the real blocks, and BuildPDF417CodewordSequence checks the true
        // length of each against the space.
        controlLength = BuildMacroControlBlock(fields, 0, 0, false).size();
    }

    // Layout.
    if (const int status = CheckRequestedShape(settings); status != kStatusOk) {
        return status;
    }
    PDF417Layout layout;
    const auto dataCount = static_cast<int64_t>(data.size());
    const int sized =
        macro ? SizePDF417MacroSymbols(dataCount, static_cast<int64_t>(controlLength),
                                       settings.MacroFileId.MacroSegmentCount, settings.ErrorCorrectionLevel,
                                       settings.Rows, settings.Columns, layout)
              : SizePDF417Symbol(dataCount, static_cast<int64_t>(text.size()), settings.ErrorCorrectionLevel,
                                 settings.Rows, settings.Columns, layout);
    if (sized != kStatusOk) {
        return sized;
    }
    // Stored before the image is fitted, so the caller sees the layout even when the image is too
    // small for it.
    settings.RowsUsed = layout.rows;
    settings.ColumnsUsed = layout.columns;
    settings.SegmentsUsed = layout.segments;
    settings.ErrorCorrectionLevelUsed = layout.level;

    int imageWidth = 0;
    int imageHeight = 0;
    // 8 columns are 17 * 8 + 69 = 205 modules wide; 13 rows of 4 modules are 52 high.
    if (const int status =
            FitMatrixSymbolImage(settings, 17 * layout.columns + kRowOverhead, layout.rows * settings.PDF417RowHeight,
                                 layout.segments, &imageWidth, &imageHeight);
        status != kStatusOk) {
        return status;
    }
    Drawing drawing;
    drawing.imageWidth = imageWidth;
    drawing.imageHeight = imageHeight;
    // Read after the fit, which may have widened the module.
    drawing.moduleWidth = settings.ModuleWidth;
    drawing.rowHeight = settings.PDF417RowHeight;
    // An error after this point leaves the canvas resized and perhaps partly drawn.
    canvas->SetSize(imageWidth, imageHeight);
    canvas->FillRectangle(0, 0, imageWidth, imageHeight, 255);

    std::vector<int> sequence;
    if (!macro) {
        if (const int status = BuildPDF417CodewordSequence(data, {}, layout, sequence); status != kStatusOk) {
            return status;
        }
        return DrawSymbol(*canvas, settings, layout, drawing, sequence, 0);
    }
    std::vector<std::vector<int>> pieces;
    if (const int status = SplitPDF417MacroData(text, static_cast<int64_t>(controlLength), layout, pieces);
        status != kStatusOk) {
        return status;
    }
    for (int64_t index = 0; index < layout.segments; ++index) {
        // The last segment is marked as such in its control block, even when its piece of the text
        // is empty.
        const std::vector<int> block =
            BuildMacroControlBlock(fields, layout.segments, index, index == layout.segments - 1);
        const std::vector<int>& piece = pieces[static_cast<size_t>(index)];
        if (const int status = BuildPDF417CodewordSequence(piece, block, layout, sequence); status != kStatusOk) {
            return status;
        }
        if (const int status = DrawSymbol(*canvas, settings, layout, drawing, sequence, index); status != kStatusOk) {
            return status;
        }
    }
    return kStatusOk;
}

} // namespace Solvaren

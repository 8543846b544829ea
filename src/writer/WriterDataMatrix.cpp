/*
 * Turns a text into a Data Matrix symbol and draws it on a canvas. Write runs the stages in order:
 * check the requested size, encode the text, pick a size that holds the codewords, fit the image,
 * complete the codewords for that size, place the modules and draw their dark runs. The encoded
 * data travel as two parallel vectors, codewords and modes, which the helpers shorten together
 * when a codeword near the end can be spared. The settings are input and output at once: the size
 * used, module width and symbol size are written back as soon as they are known.
 */
#include "writer/WriterDataMatrix.h"

#include "core/SaturatingCast.h"
#include "core/Status.h"
#include "readers/datamatrix/DataMatrixPlacement.h"
#include "readers/datamatrix/DataMatrixSymbolTable.h"
#include "writer/BarcodeCanvas.h"
#include "writer/BarcodeWriter.h"
#include "writer/DataMatrixCodewords.h"
#include "writer/WriterImageFit.h"

namespace Solvaren {

namespace {

constexpr int kUnlatch = 254;
constexpr int kEdifactUnlatch = 31;
constexpr int kMaxSegmentCount = 16;

using Row = DataMatrixSymbolTableRow;

// Where the segments of the codewords end: the index of every unlatch and of the last Base 256 latch. The tags
// alone cannot tell an unlatch from data (254 is a possible second codeword of a C40 pair, and an EDIFACT
// triple's later codewords can start with the bits 011111), so the walk follows the segments from the start:
// an unlatch can only stand where a pair or a triple would start, and no pair or triple starts like one.
struct SegmentEnds {
    // Indexes in ascending order, since the walk goes forward; the last entry is the unlatch
    // nearest the end of the data.
    std::vector<int> unlatches;
    int lastBase256Latch = -1;

    // Compares with the last entry alone, so an earlier unlatch answers false. That is enough for
    // the callers, who ask about the end of the data.
    bool IsUnlatch(int i) const { return !unlatches.empty() && unlatches.back() == i; }
};

SegmentEnds FindSegmentEnds(const DataMatrixEncodation& data) {
    SegmentEnds ends;
    const auto& w = data.codewords;
    const int n = static_cast<int>(w.size());
    int i = 0;
    while (i < n) {
        // A latch carries the tag of the segment it opens, so a tag other than ASCII met here
        // marks the latch itself.
        const int mode = data.modes[static_cast<size_t>(i)];
        if (mode == kDataMatrixAscii) {
            ++i;
            continue;
        }
        int j = i + 1; // past the latch
        if (mode == kDataMatrixBase256) {
            ends.lastBase256Latch = i;
            if (j >= n) {
                break;
            }
            // The length takes one codeword up to 249, else two: 250 and 44 mean (250 - 249) * 250
            // + 44 = 294 bytes. A first codeword of 0 means that the run goes on to the end of the
            // data. The values are read as plain numbers, so the walk needs data whose Base 256
            // codewords are not yet randomised.
            const int first = w[static_cast<size_t>(j)];
            int length = first;
            int lengthCodewords = 1;
            if (first >= 250 && j + 1 < n) {
                length = (first - 249) * 250 + w[static_cast<size_t>(j + 1)];
                lengthCodewords = 2;
            }
            i = first == 0 ? n : j + lengthCodewords + length;
            continue;
        }
        const bool edifact = mode == kDataMatrixEdifact;
        // EDIFACT packs four characters into three codewords, the other modes three values into
        // two; the walk must keep this step to land on the places where an unlatch can stand.
        const int step = edifact ? 3 : 2;
        while (j < n && data.modes[static_cast<size_t>(j)] == mode) {
            const int value = w[static_cast<size_t>(j)];
            // The EDIFACT unlatch is a six-bit value in the top bits of the codeword, so 124 to
            // 127 all match; the other modes use the whole codeword 254.
            if (edifact ? value >> 2 == kEdifactUnlatch : value == kUnlatch) {
                ends.unlatches.push_back(j);
                ++j;
                break;
            }
            j += step;
        }
        i = j;
    }
    return ends;
}

bool IsEdifactUnlatch(const DataMatrixEncodation& data, const SegmentEnds& ends, int i) {
    return ends.IsUnlatch(i) && data.modes[static_cast<size_t>(i)] == kDataMatrixEdifact;
}

// modes[i] describes codewords[i], so both vectors must lose the same index.
void Erase(DataMatrixEncodation* data, int i) {
    data->codewords.erase(data->codewords.begin() + i);
    data->modes.erase(data->modes.begin() + i);
}

// True also when i is the end of the data: an unlatch with nothing behind it passes.
bool AllAsciiFrom(const DataMatrixEncodation& data, int i) {
    for (size_t k = static_cast<size_t>(i); k < data.modes.size(); ++k) {
        if (data.modes[k] != kDataMatrixAscii) {
            return false;
        }
    }
    return true;
}

// Readers take the last one or two codewords of a symbol as ASCII when an EDIFACT segment has no whole triple
// left; an unlatch there would be read as the character '{'. Without it the same reading is the right one.
void DropEdifactUnlatchInTail(DataMatrixEncodation* data, int capacity) {
    const SegmentEnds ends = FindSegmentEnds(*data);
    if (ends.unlatches.empty()) {
        return;
    }
    const int u = ends.unlatches.back();
    // With a capacity of 8, an unlatch at index 6 or 7 qualifies. An ASCII codeword at 7 then
    // moves down to 6, which is still within the last two.
    if (u >= capacity - 2 && IsEdifactUnlatch(*data, ends, u) && AllAsciiFrom(*data, u + 1)) {
        Erase(data, u);
    }
}

} // namespace

// Columns are looked up first, so a width that no size has is reported even when the rows are
// wrong too. 18 columns with 10 rows give kStatusRowsNotAllowed, because sizes 18 wide exist; 11
// columns give kStatusColumnsNotAllowed. Zero is not automatic but looked up like any other
// number.
int FindRequestedDataMatrixSize(int64_t rows, int64_t columns, const Row** size) {
    *size = nullptr;
    if (rows < 0 || columns < 0) {
        return kStatusOk;
    }
    bool columnsKnown = false;
    for (size_t r = 1; r < DataMatrixSymbolTable.size(); ++r) {
        const Row& row = DataMatrixSymbolTable[r];
        if (row[kSymbolColumns] != columns) {
            continue;
        }
        columnsKnown = true;
        if (row[kSymbolRows] == rows) {
            *size = &row;
            return kStatusOk;
        }
    }
    return columnsKnown ? kStatusRowsNotAllowed : kStatusColumnsNotAllowed;
}

// At most one codeword goes per call, and the data are unchanged when the answer is false.
bool SaveDataMatrixCodeword(DataMatrixEncodation* data) {
    const int n = static_cast<int>(data->codewords.size());
    if (n == 0) {
        return false;
    }
    const SegmentEnds ends = FindSegmentEnds(*data);
    const auto mode = [&](int i) { return data->modes[static_cast<size_t>(i)]; };
    if (ends.IsUnlatch(n - 1)) {
        Erase(data, n - 1);
        return true;
    }
    if (n >= 2 && mode(n - 1) == kDataMatrixAscii && ends.IsUnlatch(n - 2)) {
        Erase(data, n - 2);
        return true;
    }
    // Two ASCII codewords may follow the unlatch in EDIFACT alone, because there the last two
    // codewords of a symbol can be read as ASCII without it.
    if (n >= 3 && mode(n - 1) == kDataMatrixAscii && mode(n - 2) == kDataMatrixAscii &&
        IsEdifactUnlatch(*data, ends, n - 3)) {
        Erase(data, n - 3);
        return true;
    }
    // The last codeword is tagged Base 256, so the run reaches the end of the data and its length
    // can be implied. A run of 300 bytes is the latch, 250, 50 and the data, 303 codewords; it
    // becomes the latch, 0 and the data, 302 codewords.
    const int latch = ends.lastBase256Latch;
    if (mode(n - 1) == kDataMatrixBase256 && latch >= 0 && latch + 2 < n &&
        data->codewords[static_cast<size_t>(latch + 1)] > 249) {
        Erase(data, latch + 2);
        data->codewords[static_cast<size_t>(latch + 1)] = 0;
        return true;
    }
    return false;
}

int FitDataMatrixData(DataMatrixEncodation* data, const Row* given, const Row** size) {
    const int n = static_cast<int>(data->codewords.size());
    // Takes the first match in table order, so the order of the table decides which shape
    // automatic sizing prefers. Null when even the largest size is too small.
    const auto firstHolding = [](int count) -> const Row* {
        for (size_t r = 1; r < DataMatrixSymbolTable.size(); ++r) {
            if (DataMatrixDataCodewords(DataMatrixSymbolTable[r]) >= count) {
                return &DataMatrixSymbolTable[r];
            }
        }
        return nullptr;
    };
    const Row* chosen = given ? given : firstHolding(n);
    if (chosen == nullptr || DataMatrixDataCodewords(*chosen) < n) {
        // Here n is above the capacity, and a size is accepted when n - 1 fits, so the capacity is
        // exactly n - 1. The saving depends on this: a missing unlatch or a length of 0 is valid
        // where no padding follows. With a largest capacity of 1,558, data of 1,559 codewords may
        // be saved, 1,560 may not.
        const Row* saved = given ? given : firstHolding(n - 1);
        if (saved == nullptr || DataMatrixDataCodewords(*saved) < n - 1 || !SaveDataMatrixCodeword(data)) {
            return kStatusDataTooLarge;
        }
        chosen = saved;
    }
    // Must come last: it depends on the chosen capacity and on the indexes after a codeword was
    // saved.
    DropEdifactUnlatchInTail(data, DataMatrixDataCodewords(*chosen));
    *size = chosen;
    return kStatusOk;
}

// Works in two grids. The placement map lacks the outer border, so it is rows - 2 by columns - 2;
// its cells hold a codeword index and a bit mask, or kDark for a fixed dark module. Alignment
// patterns go into the map first, then the map is copied into the symbol one module in from each
// edge.
std::vector<uint8_t> DataMatrixModules(const Row& size, const std::vector<uint8_t>& codewords) {
    const int rows = size[kSymbolRows];
    const int columns = size[kSymbolColumns];
    DataMatrixCandidate layout;
    if (!PlaceDataMatrixModules(&layout, rows, columns)) {
        return {};
    }
    const int mapRows = rows - 2;
    const int mapColumns = columns - 2;
    std::vector<int32_t>& map = layout.placementMap;
    const auto cell = [&](int r, int c) -> int32_t& { return map[static_cast<size_t>(r * mapColumns + c)]; };
    constexpr int32_t kDark = -1;
    const int regionRows = size[kRegionRows];
    const int regionColumns = size[kRegionColumns];
    // Between regions side by side: a clock column (dark on even rows), then a solid one.
    for (int j = 0; j + 1 < size[kRegionsHorizontally]; ++j) {
        const int c = (regionColumns + 2) * j + regionColumns;
        for (int r = 0; r < mapRows; ++r) {
            if (r % 2 == 0) {
                cell(r, c) = kDark;
            }
            cell(r, c + 1) = kDark;
        }
    }
    // Between regions one above the other: a solid row, then a clock row (dark on odd columns).
    for (int j = 0; j + 1 < size[kRegionsVertically]; ++j) {
        // In the same 32 by 32 symbol the solid row is map row 14 and the clock row 15. Just the
        // dark cells are written, so crossings darkened by the column pass stay dark.
        const int r = (regionRows + 2) * j + regionRows;
        for (int c = 0; c < mapColumns; ++c) {
            cell(r, c) = kDark;
            if (c % 2 == 1) {
                cell(r + 1, c) = kDark;
            }
        }
    }
    // The fixed corner of sizes whose data modules do not divide into whole codewords.
    const int area = regionRows * regionColumns * size[kRegionsVertically] * size[kRegionsHorizontally];
    // A 12 by 12 symbol has one region of 10 by 10: 100 modules make 12 codewords and leave 4, the
    // last 2 by 2 square, whose diagonal is dark.
    if (area % 8 != 0) {
        cell(rows - 4, columns - 4) = kDark;
        cell(rows - 3, columns - 3) = kDark;
    }

    std::vector<uint8_t> modules(static_cast<size_t>(rows * columns), 0);
    const auto module = [&](int r, int c) -> uint8_t& { return modules[static_cast<size_t>(r * columns + c)]; };
    for (int r = 0; r < rows; ++r) {
        module(r, 0) = 1;
    }
    for (int c = 0; c < columns; ++c) {
        module(rows - 1, c) = 1;
        if (c % 2 == 0) {
            module(0, c) = 1;
        }
    }
    // The bottom right corner is already dark from the solid bottom row, so the right clock stops
    // two rows above it.
    for (int r = 1; r <= rows - 3; r += 2) {
        module(r, columns - 1) = 1;
    }
    for (int r = 1; r <= rows - 2; ++r) {
        for (int c = 1; c <= columns - 2; ++c) {
            const int32_t value = cell(r - 1, c - 1);
            if (value == kDark) {
                module(r, c) = 1;
                continue;
            }
            // A cell of 0x0280 stands for bit 0x80 of codeword 2. A cell of 0, or an index past
            // the codewords, leaves the module light.
            const size_t index = static_cast<size_t>(value >> 8);
            if (value > 0 && index < codewords.size() && (codewords[index] & (value & 0xFF)) != 0) {
                module(r, c) = 1;
            }
        }
    }
    return modules;
}

int WriterDataMatrix::Write(BarcodeWriter& settings, BarcodeCanvas* canvas) {
    if (canvas == nullptr) {
        return kStatusInvalidImage;
    }
    // The starting width, which FitMatrixSymbolImage may raise. The results are cleared before the
    // checks below, so a refused request does not show those of an earlier write.
    settings.ModuleWidth = settings.MinimumBarWidth;
    settings.RowsUsed = 0;
    settings.ColumnsUsed = 0;
    settings.SegmentsUsed = 0;
    const Row* given = nullptr;
    if (const int status = FindRequestedDataMatrixSize(settings.Rows, settings.Columns, &given); status != 0) {
        return status;
    }
    if (settings.MacroPDF417) {
        const int64_t count = settings.MacroFileId.MacroSegmentCount;
        // A count of -1 leaves the number of symbols open.
        if (count != -1 && (count < 1 || count > kMaxSegmentCount)) {
            return kStatusSegmentCount;
        }
        // A structured-append symbol has no drawing: refused rather than an empty image reported as written.
        return kStatusTypeNotWritable;
    }
    const std::vector<uint8_t>& text = settings.TextBytes;
    // Also keeps the cast to int32_t below in range.
    if (static_cast<int64_t>(text.size()) > kDataMatrixMaxTextBytes) {
        return kStatusDataTooLarge;
    }
    DataMatrixEncodation data = EncodeDataMatrixText(text.data(), static_cast<int32_t>(text.size()));
    const Row* size = nullptr;
    if (const int status = FitDataMatrixData(&data, given, &size); status != 0) {
        return status;
    }
    const int rows = (*size)[kSymbolRows];
    const int columns = (*size)[kSymbolColumns];
    // Stored before the image is fitted, so the caller learns the symbol's size even when the
    // image is too small for it.
    settings.RowsUsed = rows;
    settings.ColumnsUsed = columns;
    settings.SegmentsUsed = 1;
    // In ECC 200 the size fixes the number of check codewords, so the request is handed back
    // unchanged.
    settings.ErrorCorrectionLevelUsed = settings.ErrorCorrectionLevel;
    int imageWidth = 0;
    int imageHeight = 0;
    if (const int status = FitMatrixSymbolImage(settings, columns, rows, 1, &imageWidth, &imageHeight); status != 0) {
        return status;
    }
    std::vector<uint8_t> codewords;
    if (const int status = BuildDataMatrixCodewords(data, *size, &codewords); status != 0) {
        return status;
    }
    const std::vector<uint8_t> modules = DataMatrixModules(*size, codewords);

    // No error is returned from here on, so a failed write leaves the canvas as it was.
    canvas->SetSize(imageWidth, imageHeight);
    canvas->FillRectangle(0, 0, imageWidth, imageHeight, 255);
    if (modules.empty()) {
        return kStatusOk;
    }
    // Must be read after the fit, which may have raised it.
    const int64_t m = settings.ModuleWidth;
    // Centres the symbol together with its quiet zones: 10 columns of 3 pixels and two zones of 50
    // take 130 of 600 pixels, so x0 is 50 + 470 / 2 = 285.
    const int64_t x0 =
        ClampToInt64(Int128{settings.HorizontalWhiteSpace} +
                     (Int128{imageWidth} - (Int128{m} * columns + Int128{2} * settings.HorizontalWhiteSpace)) / 2);
    const int64_t y0 = ClampToInt64(
        Int128{settings.VerticalWhiteSpace} +
        (Int128{imageHeight} - (Int128{m} * rows + settings.VerticalWhiteSpace) - settings.VerticalWhiteSpace) / 2);
    for (int r = 0; r < rows; ++r) {
        // Dark runs of a row in one rectangle each.
        int c = 0;
        while (c < columns) {
            if (modules[static_cast<size_t>(r * columns + c)] == 0) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < columns && modules[static_cast<size_t>(r * columns + c)] != 0) {
                ++c;
            }
            FillClipped(canvas, ClampToInt64(Int128{x0} + Int128{start} * m), ClampToInt64(Int128{y0} + Int128{r} * m),
                        ClampToInt64(Int128{c - start} * m), m, 0);
        }
    }
    return kStatusOk;
}

} // namespace Solvaren

/* The binarise module "zelx5420" (opcode 54010): turns an image of 1, 4, 8, 16, 24 or 32 bits per pixel into a
 * 1-bit image (0 bits dark, palette {black, white}) or an 8-bit grey image (luminance, identity grey palette).
 *
 * Request 1 checks the block's image description and the options, keeps what request 2 needs in ModuleInstance
 * and rewrites the image header and colour table to describe the output. Request 2 reads the whole image from
 * the input ring and writes the rows, in input order, to the output ring. Request 4 frees the instance.
 *
 * The 1-bit output comes from a block-based adaptive threshold, so that uneven lighting does not swallow a
 * symbol: the image is cut into square cells (about 1/40 of its shorter side); each cell's threshold lies
 * halfway between the mean of its pixels below its mean and the mean of those above. Cells whose two means lie
 * close together (paper, the inside of a wide bar, noise) hold no edge and take the thresholds of their
 * neighbourhood. The thresholds are smoothed over each cell's 3x3 neighbours and interpolated between cell
 * centres. Memory grows with the cell count and the width, never with the whole image. */
#include "ZelModuleApi.h"

/* Options (112 bytes from block offset 0x94C): the mode at byte 100, our output depth at byte 104. */
#define BINARISE_MODE 0x9b0
#define BINARISE_DEPTH 0x9b4
#define BINARISE_MODE_ADAPTIVE 3u

#define MIN_CELL 8u
#define CELLS_ON_SHORTER_SIDE 40u
/* Two cluster means closer than this hold no edge: noise of a few percent of full scale splits paper into
 * means about 1.6 sigma apart, well below it, while print under a third of full light stays above it. */
#define MIN_CONTRAST 32u
#define MAX_SIDE 65535u
#define INTERPOLATION_BITS 8u
/* Rows summed down the columns at a time: a 16-bit sum of luminance and an 8-bit count hold them with room to
 * spare, and only cells of large images span more than one chunk. */
#define CHUNK_ROWS 64u
/* The threshold of a cell outside the image, in the bordered grid: neither known nor to be filled. */
#define BORDER (-2)

typedef struct Binariser {
    uint32_t width;
    uint32_t rows;
    uint32_t bits;
    uint32_t outputDepth;
    size_t inputStride;
    size_t outputStride;
    /* 16 and 32 bits: channel masks (red, green, blue), their shifts and largest values. */
    uint32_t masks[3];
    uint32_t shifts[3];
    uint32_t maxima[3];
    /* Up to 8 bits: the luminance of each palette index (indices past the palette are black). */
    uint8_t paletteLuma[256];
    /* 8 bits through the grey ramp: each row is its own luminance. */
    int greyRamp;
} Binariser;

/* Per-cell statistics and thresholds, and the per-column interpolation of one run. */
typedef struct Cells {
    uint32_t size;
    uint32_t columns;
    uint32_t rows;
    uint64_t* sum;
    uint32_t* count;
    uint64_t* lowSum;
    uint32_t* lowCount;
    int32_t* threshold; /* with a border of one cell all round: 0..255, -1 while unknown, BORDER outside */
    int32_t* smoothed;
    uint32_t* queue;
    uint32_t* columnCell;   /* per pixel column: the cell centre left of it */
    uint16_t* columnWeight; /* per pixel column: weight of the right-hand centre, in 1/256 */
    uint32_t* segmentEnd;   /* per run of pixel columns sharing a left-hand centre: one past its last column */
    uint8_t* luma;          /* one pixel row */
    uint8_t* nextLuma;      /* the row after it */
    uint8_t* neutral;       /* a row that adds nothing to a pass's sums */
    uint16_t* columnSum;    /* per pixel column: a sum over at most CHUNK_ROWS rows of one row of cells */
    uint8_t* columnCount;   /* per pixel column: a count over the same rows */
    uint8_t* columnMean;    /* per pixel column: the mean of its cell in the current row of cells */
    uint16_t* upper;        /* per pixel column: a centre row's thresholds interpolated across, times 256 */
    uint16_t* lower;        /* the same for the next centre row down */
    uint16_t* highBase;     /* per pixel column, from upper and lower: see Threshold */
    uint16_t* highStep;
    uint16_t* lowBase;
    uint16_t* lowStep;
    uint8_t* light; /* one pixel row: 1 where light */
} Cells;

static uint8_t Luminance(uint32_t red, uint32_t green, uint32_t blue) {
    return (uint8_t)((77u * red + 150u * green + 29u * blue + 128u) >> 8);
}

static uint32_t LowestBit(uint32_t mask) {
    uint32_t shift = 0;
    while ((mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

static uint32_t ScaleChannel(uint32_t pixel, const Binariser* b, int channel) {
    const uint32_t value = (pixel & b->masks[channel]) >> b->shifts[channel];
    return (uint32_t)(((uint64_t)value * 255u + b->maxima[channel] / 2u) / b->maxima[channel]);
}

/* One input row as luminance, one byte per pixel. */
static void RowLuma(const Binariser* b, const unsigned char* restrict row, uint8_t* restrict out) {
    const uint32_t width = b->width;
    const uint8_t* restrict luma = b->paletteLuma;
    uint32_t x;
    switch (b->bits) {
    case 1:
        for (x = 0; x < width; ++x) {
            out[x] = luma[(row[x >> 3] >> (7u - (x & 7u))) & 1u];
        }
        break;
    case 4:
        for (x = 0; x < width; ++x) {
            out[x] = luma[(row[x >> 1] >> ((x & 1u) != 0 ? 0 : 4)) & 0xFu];
        }
        break;
    case 8:
        for (x = 0; x < width; ++x) {
            out[x] = luma[row[x]];
        }
        break;
    case 16:
        for (x = 0; x < b->width; ++x) {
            const uint32_t pixel = (uint32_t)row[2 * x] | ((uint32_t)row[2 * x + 1] << 8);
            out[x] = Luminance(ScaleChannel(pixel, b, 0), ScaleChannel(pixel, b, 1), ScaleChannel(pixel, b, 2));
        }
        break;
    case 24:
        for (x = 0; x < b->width; ++x) {
            out[x] = Luminance(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        }
        break;
    default:
        for (x = 0; x < b->width; ++x) {
            const unsigned char* p = row + 4 * (size_t)x;
            const uint32_t pixel =
                (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
            out[x] = Luminance(ScaleChannel(pixel, b, 0), ScaleChannel(pixel, b, 1), ScaleChannel(pixel, b, 2));
        }
        break;
    }
}

/* The luminance of one row: the row itself through the grey ramp, else converted into scratch. */
static const uint8_t* RowLumaOf(const Binariser* b, const unsigned char* row, uint8_t* scratch) {
    if (b->greyRamp) {
        return row;
    }
    RowLuma(b, row, scratch);
    return scratch;
}

static int SetMasks(Binariser* b, uint32_t red, uint32_t green, uint32_t blue) {
    const uint32_t masks[3] = {red, green, blue};
    int i;
    for (i = 0; i < 3; ++i) {
        if (masks[i] == 0 || (b->bits == 16 && masks[i] > 0xFFFFu)) {
            return 0;
        }
        b->masks[i] = masks[i];
        b->shifts[i] = LowestBit(masks[i]);
        b->maxima[i] = masks[i] >> b->shifts[i];
    }
    return 1;
}

/* Request 1: checks the description and rewrites it as the output's. */
static int Initialise(void* block) {
    ZelImageHeader header;
    Binariser* b;
    const uint32_t mode = ZelGetWord(block, BINARISE_MODE);
    const uint32_t depth = ZelGetWord(block, BINARISE_DEPTH);
    uint32_t rows;
    uint32_t colors = 0;
    uint32_t i;

    memcpy(&header, (const char*)block + ZEL_BLOCK_IMAGE_HEADER, sizeof header);
    if (mode != BINARISE_MODE_ADAPTIVE || (depth != 0 && depth != 1 && depth != 8) || header.biSize < 40 ||
        header.biWidth <= 0 || (uint32_t)header.biWidth > MAX_SIDE || header.biHeight == 0 ||
        header.biHeight < -(int32_t)MAX_SIDE || header.biHeight > (int32_t)MAX_SIDE || header.biPlanes != 1) {
        return ZelFail(block, ZEL_STATUS_BAD_IMAGE);
    }
    rows = header.biHeight < 0 ? (uint32_t)-header.biHeight : (uint32_t)header.biHeight;
    switch (header.biBitCount) {
    case 1:
    case 4:
    case 8:
        colors = header.biClrUsed != 0 ? header.biClrUsed : 1u << header.biBitCount;
        if (header.biCompression != 0 || colors > (1u << header.biBitCount)) {
            return ZelFail(block, ZEL_STATUS_BAD_IMAGE);
        }
        break;
    case 16:
    case 24:
    case 32:
        if (header.biCompression != 0 && !(header.biCompression == 3 && header.biBitCount != 24)) {
            return ZelFail(block, ZEL_STATUS_BAD_IMAGE);
        }
        break;
    default:
        return ZelFail(block, ZEL_STATUS_BAD_IMAGE);
    }

    b = ZelAllocate(sizeof *b);
    if (b == 0) {
        return ZelFail(block, ZEL_STATUS_OUT_OF_MEMORY);
    }
    b->width = (uint32_t)header.biWidth;
    b->rows = rows;
    b->bits = header.biBitCount;
    b->outputDepth = depth == 8 ? 8u : 1u;
    b->inputStride = ZelDibStride(b->bits, b->width);
    b->outputStride = ZelDibStride(b->outputDepth, b->width);
    for (i = 0; i < colors; ++i) {
        const unsigned char* entry = (const unsigned char*)block + ZEL_BLOCK_COLOR_TABLE + 4 * i;
        b->paletteLuma[i] = Luminance(entry[2], entry[1], entry[0]);
    }
    b->greyRamp = b->bits == 8 && colors == 256;
    for (i = 0; i < 256 && b->greyRamp; ++i) {
        b->greyRamp = b->paletteLuma[i] == i;
    }
    if (header.biBitCount == 16 || header.biBitCount == 32) {
        int good;
        if (header.biCompression == 3) {
            good = SetMasks(b, ZelGetWord(block, ZEL_BLOCK_COLOR_TABLE), ZelGetWord(block, ZEL_BLOCK_COLOR_TABLE + 4),
                            ZelGetWord(block, ZEL_BLOCK_COLOR_TABLE + 8));
        } else if (header.biBitCount == 16) {
            good = SetMasks(b, 0x7C00u, 0x03E0u, 0x001Fu);
        } else {
            good = SetMasks(b, 0xFF0000u, 0xFF00u, 0xFFu);
        }
        if (!good) {
            ZelRelease(b);
            return ZelFail(block, ZEL_STATUS_BAD_IMAGE);
        }
    }

    /* The output: same size and row order, resolutions kept. */
    header.biSize = 40;
    header.biPlanes = 1;
    header.biBitCount = (uint16_t)b->outputDepth;
    header.biCompression = 0;
    header.biSizeImage = (uint32_t)(b->outputStride * rows);
    header.biClrUsed = b->outputDepth == 8 ? 256u : 2u;
    header.biClrImportant = header.biClrUsed;
    memcpy((char*)block + ZEL_BLOCK_IMAGE_HEADER, &header, sizeof header);
    for (i = 0; i < header.biClrUsed; ++i) {
        const uint32_t level = b->outputDepth == 8 ? i : (i != 0 ? 255u : 0u);
        ZelPutWord(block, ZEL_BLOCK_COLOR_TABLE + 4 * i, level | (level << 8) | (level << 16));
    }
    ZelSetModuleInstance(block, b);
    return 1;
}

static void FreeCells(Cells* c) {
    ZelRelease(c->sum);
    ZelRelease(c->count);
    ZelRelease(c->lowSum);
    ZelRelease(c->lowCount);
    ZelRelease(c->threshold);
    ZelRelease(c->smoothed);
    ZelRelease(c->queue);
    ZelRelease(c->columnCell);
    ZelRelease(c->columnWeight);
    ZelRelease(c->segmentEnd);
    ZelRelease(c->columnSum);
    ZelRelease(c->columnCount);
    ZelRelease(c->columnMean);
    ZelRelease(c->upper);
    ZelRelease(c->lower);
    ZelRelease(c->highBase);
    ZelRelease(c->highStep);
    ZelRelease(c->lowBase);
    ZelRelease(c->lowStep);
    ZelRelease(c->light);
    ZelRelease(c->luma);
    ZelRelease(c->nextLuma);
    ZelRelease(c->neutral);
}

/* Every buffer is written before it is read: none needs zeroing. */
static int AllocateCells(Cells* c, const Binariser* b) {
    const uint32_t shorter = b->width < b->rows ? b->width : b->rows;
    const size_t width = b->width;
    size_t n;
    c->size = shorter / CELLS_ON_SHORTER_SIDE;
    if (c->size < MIN_CELL) {
        c->size = MIN_CELL;
    }
    c->columns = (b->width + c->size - 1) / c->size;
    c->rows = (b->rows + c->size - 1) / c->size;
    n = (size_t)c->columns * c->rows;
    c->sum = ZelAllocateUnzeroed(n * sizeof *c->sum);
    c->count = ZelAllocateUnzeroed(n * sizeof *c->count);
    c->lowSum = ZelAllocateUnzeroed(n * sizeof *c->lowSum);
    c->lowCount = ZelAllocateUnzeroed(n * sizeof *c->lowCount);
    c->threshold = ZelAllocateUnzeroed(((size_t)c->columns + 2) * ((size_t)c->rows + 2) * sizeof *c->threshold);
    c->smoothed = ZelAllocateUnzeroed(n * sizeof *c->smoothed);
    c->queue = ZelAllocateUnzeroed(n * sizeof *c->queue);
    c->columnCell = ZelAllocateUnzeroed(width * sizeof *c->columnCell);
    c->columnWeight = ZelAllocateUnzeroed(width * sizeof *c->columnWeight);
    c->segmentEnd = ZelAllocateUnzeroed((size_t)c->columns * sizeof *c->segmentEnd);
    c->luma = ZelAllocateUnzeroed(width);
    c->nextLuma = ZelAllocateUnzeroed(width);
    c->neutral = ZelAllocateUnzeroed(width);
    c->columnSum = ZelAllocateUnzeroed(width * sizeof *c->columnSum);
    c->columnCount = ZelAllocateUnzeroed(width * sizeof *c->columnCount);
    c->columnMean = ZelAllocateUnzeroed(width);
    c->upper = ZelAllocateUnzeroed(width * sizeof *c->upper);
    c->lower = ZelAllocateUnzeroed(width * sizeof *c->lower);
    c->highBase = ZelAllocateUnzeroed(width * sizeof *c->highBase);
    c->highStep = ZelAllocateUnzeroed(width * sizeof *c->highStep);
    c->lowBase = ZelAllocateUnzeroed(width * sizeof *c->lowBase);
    c->lowStep = ZelAllocateUnzeroed(width * sizeof *c->lowStep);
    c->light = ZelAllocateUnzeroed(width);
    return c->sum != 0 && c->count != 0 && c->lowSum != 0 && c->lowCount != 0 && c->threshold != 0 &&
           c->smoothed != 0 && c->queue != 0 && c->columnCell != 0 && c->columnWeight != 0 && c->segmentEnd != 0 &&
           c->luma != 0 && c->nextLuma != 0 && c->neutral != 0 && c->columnSum != 0 && c->columnCount != 0 &&
           c->columnMean != 0 && c->upper != 0 && c->lower != 0 && c->highBase != 0 && c->highStep != 0 &&
           c->lowBase != 0 && c->lowStep != 0 && c->light != 0;
}

/* A cell's run of column sums and, where counts is not null, of column counts: a whole cell's first MIN_CELL
 * columns without a loop. */
_Static_assert(MIN_CELL == 8u, "a whole cell's first eight columns are summed at once");
static inline void SumOfRun(const uint16_t* sums, const uint8_t* counts, uint32_t length, uint32_t* sum,
                            uint32_t* count) {
    uint32_t i = 0;
    *sum = 0;
    *count = 0;
    if (length >= MIN_CELL) {
        *sum = (uint32_t)sums[0] + sums[1] + sums[2] + sums[3] + sums[4] + sums[5] + sums[6] + sums[7];
        *count = counts != 0 ? (uint32_t)counts[0] + counts[1] + counts[2] + counts[3] + counts[4] + counts[5] +
                                   counts[6] + counts[7]
                             : 0;
        i = MIN_CELL;
    }
    for (; i < length; ++i) {
        *sum += sums[i];
        *count += counts != 0 ? counts[i] : 0u;
    }
}

/* Two rows of luminance added down the columns. */
static void SumRows(uint16_t* restrict sum, const uint8_t* restrict first, const uint8_t* restrict second,
                    uint32_t width) {
    uint32_t x;
    for (x = 0; x < width; ++x) {
        sum[x] = (uint16_t)(sum[x] + first[x] + second[x]);
    }
}

/* Two rows of luminance, those pixels below their cell's mean, added and counted down the columns. */
static void SumLowRows(uint16_t* restrict sum, uint8_t* restrict count, const uint8_t* restrict mean,
                       const uint8_t* restrict first, const uint8_t* restrict second, uint32_t width) {
    uint32_t x;
    for (x = 0; x < width; ++x) {
        const uint8_t lowFirst = first[x] < mean[x];
        const uint8_t lowSecond = second[x] < mean[x];
        sum[x] = (uint16_t)(sum[x] + (uint8_t)(first[x] & (uint8_t)(0u - lowFirst)) +
                            (uint8_t)(second[x] & (uint8_t)(0u - lowSecond)));
        count[x] = (uint8_t)(count[x] + lowFirst + lowSecond);
    }
}

/* A pass over the rows in luminance, one row of cells at a time: without split, each cell's sum and count (pass
 * 1); with it, in each cell the sum and the count of the pixels below its mean (pass 2). Sums go
 * down the pixel columns first, in 16 bits over up to CHUNK_ROWS rows at a time, and then across each cell's
 * columns: the same integers as cell by cell, without a loop per cell and row. */
static void CellPass(Cells* c, const Binariser* b, const unsigned char* input, int split) {
    const uint32_t width = b->width;
    uint16_t* restrict columnSum = c->columnSum;
    uint8_t* restrict columnCount = c->columnCount;
    uint8_t* restrict columnMean = c->columnMean;
    uint32_t cy;
    uint32_t x;
    /* A row that adds nothing: 0 to the sums; 255 is below no mean. */
    for (x = 0; x < width; ++x) {
        c->neutral[x] = split ? 255u : 0u;
    }
    for (cy = 0; cy < c->rows; ++cy) {
        const uint32_t top = cy * c->size;
        const uint32_t bottom = top + c->size < b->rows ? top + c->size : b->rows;
        const size_t base = (size_t)cy * c->columns;
        uint32_t chunk;
        uint32_t cx;
        if (split) {
            for (cx = 0; cx < c->columns; ++cx) {
                const uint32_t left = cx * c->size;
                const uint32_t right = left + c->size < width ? left + c->size : width;
                const uint8_t mean = (uint8_t)(c->sum[base + cx] / c->count[base + cx]);
                for (x = left; x < right; ++x) {
                    columnMean[x] = mean;
                }
            }
        }
        for (chunk = top; chunk < bottom; chunk += CHUNK_ROWS) {
            const uint32_t end = bottom - chunk > CHUNK_ROWS ? chunk + CHUNK_ROWS : bottom;
            uint32_t y;
            for (x = 0; x < width; ++x) {
                columnSum[x] = 0;
                columnCount[x] = 0;
            }
            /* Rows two at a time; an odd last row goes with the neutral row. */
            for (y = chunk; y < end; y += 2) {
                const uint8_t* first = RowLumaOf(b, input + (size_t)y * b->inputStride, c->luma);
                const uint8_t* second =
                    y + 1 < end ? RowLumaOf(b, input + (size_t)(y + 1) * b->inputStride, c->nextLuma) : c->neutral;
                if (!split) {
                    SumRows(columnSum, first, second, width);
                } else {
                    SumLowRows(columnSum, columnCount, columnMean, first, second, width);
                }
            }
            /* The first chunk of a row of cells sets the cells' figures, any further one adds to them. */
            for (cx = 0; cx < c->columns; ++cx) {
                const size_t cell = base + cx;
                const uint32_t left = cx * c->size;
                const uint32_t right = left + c->size < width ? left + c->size : width;
                uint32_t sum;
                uint32_t count;
                SumOfRun(columnSum + left, split ? columnCount + left : 0, right - left, &sum, &count);
                if (!split) {
                    c->sum[cell] = (chunk == top ? 0 : c->sum[cell]) + sum;
                    c->count[cell] = (right - left) * (bottom - top);
                } else {
                    c->lowSum[cell] = (chunk == top ? 0 : c->lowSum[cell]) + sum;
                    c->lowCount[cell] = (chunk == top ? 0 : c->lowCount[cell]) + count;
                }
            }
        }
    }
}

/* Whether a cell of the bordered grid or one of its eight neighbours is still unknown; most cells in the fill's
 * queue have none, and this is the cheap test before the ordered one. */
static int AnyUnknownAround(const int32_t* cell, size_t stride) {
    const int32_t* above = cell - stride;
    const int32_t* below = cell + stride;
    return ((above[-1] == -1) | (above[0] == -1) | (above[1] == -1) | (cell[-1] == -1) | (cell[0] == -1) |
            (cell[1] == -1) | (below[-1] == -1) | (below[0] == -1) | (below[1] == -1)) != 0;
}

/* Thresholds of cells with an edge; the others are filled outwards from them, breadth first, each taking the
 * mean of its neighbours known by then. Without any edge in the image every cell takes mid-grey. The grid has a
 * border of cells outside the image, so that no neighbour needs a bounds test. */
static void CellThresholds(Cells* c) {
    const size_t stride = (size_t)c->columns + 2;
    const size_t cells = stride * ((size_t)c->rows + 2);
    const ptrdiff_t around[9] = {-(ptrdiff_t)stride - 1, -(ptrdiff_t)stride, -(ptrdiff_t)stride + 1, -1, 0, 1,
                                 (ptrdiff_t)stride - 1,  (ptrdiff_t)stride,  (ptrdiff_t)stride + 1};
    int32_t* restrict grid = c->threshold;
    const size_t n = (size_t)c->columns * c->rows;
    size_t unknown;
    size_t head = 0;
    size_t tail = 0;
    size_t i;
    uint32_t cx;
    uint32_t cy;
    for (i = 0; i < cells; ++i) {
        grid[i] = BORDER;
    }
    for (cy = 0, i = 0; cy < c->rows; ++cy) {
        for (cx = 0; cx < c->columns; ++cx, ++i) {
            const size_t at = (cy + 1) * stride + cx + 1;
            const uint32_t highCount = c->count[i] - c->lowCount[i];
            grid[at] = -1;
            if (c->lowCount[i] != 0 && highCount != 0) {
                const uint32_t low = (uint32_t)(c->lowSum[i] / c->lowCount[i]);
                const uint32_t high = (uint32_t)((c->sum[i] - c->lowSum[i]) / highCount);
                if (high - low >= MIN_CONTRAST) {
                    grid[at] = (int32_t)((low + high + 1) / 2);
                    c->queue[tail++] = (uint32_t)at;
                }
            }
        }
    }
    if (tail == 0) {
        for (cy = 0; cy < c->rows; ++cy) {
            for (cx = 0; cx < c->columns; ++cx) {
                grid[(cy + 1) * stride + cx + 1] = 128;
            }
        }
    }
    /* A cell enters the queue once, when it gets its threshold; neighbours in the same order as row by row.
     * Once no cell is unknown the rest of the queue would change nothing. */
    unknown = tail != 0 ? n - tail : 0;
    while (head < tail && unknown != 0) {
        const size_t cell = c->queue[head++];
        int k;
        if (!AnyUnknownAround(grid + cell, stride)) {
            continue;
        }
        for (k = 0; k < 9; ++k) {
            const size_t neighbour = cell + (size_t)around[k];
            int32_t sum = 0;
            int32_t known = 0;
            int e;
            if (grid[neighbour] != -1) {
                continue;
            }
            for (e = 0; e < 9; ++e) {
                const int32_t t = grid[neighbour + (size_t)around[e]];
                if (t >= 0) {
                    sum += t;
                    ++known;
                }
            }
            grid[neighbour] = (sum + known / 2) / known;
            c->queue[tail++] = (uint32_t)neighbour;
            --unknown;
        }
    }
    /* Every cell is known now; the border counts as 0 in the 3x3 sums and not at all in their sizes. Each
     * cell's sum is that of three column sums of three cells, slid along the row. */
    for (i = 0; i < cells; ++i) {
        if (grid[i] == BORDER) {
            grid[i] = 0;
        }
    }
    for (cy = 0, i = 0; cy < c->rows; ++cy) {
        const int32_t across = 3 - (cy == 0) - (cy + 1 == c->rows);
        const int32_t* row = grid + (cy + 1) * stride;
        int32_t left = 0;
        int32_t middle = row[1 - stride] + row[1] + row[1 + stride];
        for (cx = 0; cx < c->columns; ++cx, ++i) {
            const int32_t counted = across * (3 - (cx == 0) - (cx + 1 == c->columns));
            const int32_t right = row[cx + 2 - stride] + row[cx + 2] + row[cx + 2 + stride];
            c->smoothed[i] = (left + middle + right + counted / 2) / counted;
            left = middle;
            middle = right;
        }
    }
}

/* Position of a pixel between cell centres: the centre at or left of it (clamped to the first and last) and
 * the right-hand centre's weight in 1/256. */
static void Between(uint32_t pixel, uint32_t size, uint32_t cells, uint32_t* cell, uint32_t* weight) {
    const uint32_t half = size / 2;
    uint32_t offset;
    if (pixel <= half || cells == 1) {
        *cell = 0;
        *weight = 0;
        return;
    }
    offset = pixel - half;
    *cell = offset / size;
    if (*cell >= cells - 1) {
        *cell = cells - 1;
        *weight = 0;
        return;
    }
    *weight = ((offset % size) << INTERPOLATION_BITS) / size;
}

/* One centre row's thresholds interpolated across the pixel columns, times 256: left * (256 - w) + right * w,
 * the right-hand centre dropping out where w is 0; below 2^16, so the step may wrap in 16 bits. */
static void Across(const Cells* c, uint32_t cellRow, uint32_t segments, uint16_t* restrict out) {
    const int32_t* row = c->smoothed + (size_t)cellRow * c->columns;
    const uint16_t* restrict columnWeight = c->columnWeight;
    uint32_t segment;
    uint32_t x;
    for (segment = 0, x = 0; segment < segments; ++segment) {
        const uint32_t end = c->segmentEnd[segment];
        const uint32_t cell = c->columnCell[x];
        const uint16_t base = (uint16_t)(row[cell] << 8);
        const uint16_t step = (uint16_t)(cell + 1 < c->columns ? row[cell + 1] - row[cell] : 0);
        for (; x < end; ++x) {
            out[x] = (uint16_t)(base + step * columnWeight[x]);
        }
    }
}

/* Eight 0/1 bytes into one byte, first pixel in the top bit: the multiplier's terms put byte i's bit at bit
 * 63 - i and nowhere else above bit 55. */
static inline unsigned char PackEight(const uint8_t* p) {
    const uint64_t bytes = (uint64_t)p[0] | ((uint64_t)p[1] << 8) | ((uint64_t)p[2] << 16) | ((uint64_t)p[3] << 24) |
                           ((uint64_t)p[4] << 32) | ((uint64_t)p[5] << 40) | ((uint64_t)p[6] << 48) |
                           ((uint64_t)p[7] << 56);
    return (unsigned char)((bytes * 0x8040201008040201ull) >> 56);
}

/* The four per-column terms of a band between an upper and a lower centre row (see Threshold); the low base
 * carries the 255 that rounds W / 256 up. */
static void Band(const uint16_t* restrict upper, const uint16_t* restrict lower, uint16_t* restrict highBase,
                 uint16_t* restrict highStep, uint16_t* restrict lowBase, uint16_t* restrict lowStep, uint32_t width) {
    uint32_t x;
    for (x = 0; x < width; ++x) {
        const uint16_t uh = upper[x] >> 8;
        const uint16_t ul = upper[x] & 0xFFu;
        highBase[x] = (uint16_t)(uh << 8);
        highStep[x] = (uint16_t)((lower[x] >> 8) - uh);
        lowBase[x] = (uint16_t)((ul << 8) + 255u);
        lowStep[x] = (uint16_t)((lower[x] & 0xFFu) - ul);
    }
}

/* Pass 3: each pixel against its interpolated threshold; dark pixels become 0 bits. With the row's weight v of
 * the lower centre row, a pixel's threshold in 1/65536 of a grey level is V = upper * (256 - v) + lower * v
 * (each < 2^16), and the pixel is light where its luminance L reaches V / 65536 rounded up, that is where
 * V <= 65536 L. Split into high and low bytes, upper = 256 uh + ul and lower = 256 lh + ll, V = 256 H + W with
 * H = 256 uh + v (lh - uh) and W = 256 ul + v (ll - ul), both below 2^16 (the steps wrap in 16 bits but the
 * results do not), and V / 65536 rounded up is (H + W / 256 rounded up) / 256 rounded up, at most 255: all in
 * 16 bits, and the comparison in bytes. */
static void Threshold(Cells* c, const Binariser* b, const unsigned char* input, unsigned char* output) {
    const uint32_t width = b->width;
    uint16_t* upper = c->upper;
    uint16_t* lower = c->lower;
    uint16_t* restrict highBase = c->highBase;
    uint16_t* restrict highStep = c->highStep;
    uint16_t* restrict lowBase = c->lowBase;
    uint16_t* restrict lowStep = c->lowStep;
    uint8_t* restrict light = c->light;
    uint32_t band = UINT32_MAX;
    uint32_t segments = 0;
    uint32_t x;
    uint32_t y;
    for (x = 0; x < width; ++x) {
        uint32_t weight;
        Between(x, c->size, c->columns, &c->columnCell[x], &weight);
        c->columnWeight[x] = (uint16_t)weight;
        if (x != 0 && c->columnCell[x] != c->columnCell[x - 1]) {
            c->segmentEnd[segments++] = x;
        }
    }
    c->segmentEnd[segments++] = width;
    for (y = 0; y < b->rows; ++y) {
        unsigned char* restrict out = output + (size_t)y * b->outputStride;
        const uint8_t* restrict luma;
        uint32_t cellRow;
        uint32_t rowWeight;
        size_t byte;
        Between(y, c->size, c->rows, &cellRow, &rowWeight);
        if (cellRow != band) {
            /* The next band's upper centre row is the last band's lower one. Below the last centre row the
             * weight is 0 and the lower row does not count. */
            const uint32_t lowerRow = cellRow + 1 < c->rows ? cellRow + 1 : cellRow;
            if (band != UINT32_MAX && cellRow == band + 1) {
                uint16_t* const swap = upper;
                upper = lower;
                lower = swap;
            } else {
                Across(c, cellRow, segments, upper);
            }
            Across(c, lowerRow, segments, lower);
            Band(upper, lower, highBase, highStep, lowBase, lowStep, width);
            band = cellRow;
        }
        luma = RowLumaOf(b, input + (size_t)y * b->inputStride, c->luma);
        {
            const uint16_t v = (uint16_t)rowWeight;
            for (x = 0; x < width; ++x) {
                const uint16_t high = (uint16_t)(highBase[x] + v * highStep[x]);
                const uint16_t low = (uint16_t)(lowBase[x] + v * lowStep[x]);
                const uint8_t level = (uint8_t)((uint16_t)(high + (low >> 8) + 255u) >> 8);
                light[x] = luma[x] >= level;
            }
        }
        for (x = 0, byte = 0; x + 16 <= width; x += 16, byte += 2) {
            out[byte] = PackEight(light + x);
            out[byte + 1] = PackEight(light + x + 8);
        }
        if (x + 8 <= width) {
            out[byte++] = PackEight(light + x);
            x += 8;
        }
        if (x < width) {
            uint32_t bits = 0;
            uint32_t i;
            for (i = x; i < width; ++i) {
                bits = (bits << 1) | light[i];
            }
            out[byte++] = (unsigned char)(bits << (8u - (width - x)));
        }
        for (; byte < b->outputStride; ++byte) {
            out[byte] = 0;
        }
    }
}

static int Execute(void* block) {
    const Binariser* b = ZelGetModuleInstance(block);
    const unsigned char* input = ZelGetPointer(block, ZEL_BLOCK_INPUT_FRONT);
    unsigned char* output = ZelGetPointer(block, ZEL_BLOCK_OUTPUT_REAR);
    const size_t inputBytes = b->inputStride * b->rows;
    const size_t outputBytes = b->outputStride * b->rows;
    if (ZelRingData(block, ZEL_BLOCK_INPUT_FRONT, ZEL_BLOCK_INPUT_REAR) < inputBytes ||
        ZelOutputRoom(block) < outputBytes) {
        return ZelFail(block, ZEL_STATUS_BAD_IMAGE);
    }
    if (b->outputDepth == 8) {
        uint32_t y;
        for (y = 0; y < b->rows; ++y) {
            unsigned char* out = output + (size_t)y * b->outputStride;
            RowLuma(b, input + (size_t)y * b->inputStride, out);
            memset(out + b->width, 0, b->outputStride - b->width);
        }
    } else {
        Cells cells;
        memset(&cells, 0, sizeof cells);
        if (!AllocateCells(&cells, b)) {
            FreeCells(&cells);
            return ZelFail(block, ZEL_STATUS_OUT_OF_MEMORY);
        }
        CellPass(&cells, b, input, 0);
        CellPass(&cells, b, input, 1);
        CellThresholds(&cells);
        Threshold(&cells, b, input, output);
        FreeCells(&cells);
    }
    ZelPutPointer(block, ZEL_BLOCK_INPUT_FRONT, (unsigned char*)input + inputBytes);
    ZelPutPointer(block, ZEL_BLOCK_OUTPUT_REAR, output + outputBytes);
    return 1;
}

ZEL_MODULE_ENTRIES(Initialise, Execute)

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
    uint64_t* highSum;
    int32_t* threshold; /* 0..255, or -1 while unknown */
    int32_t* smoothed;
    uint32_t* queue;
    uint32_t* columnCell;   /* per pixel column: the cell centre left of it */
    uint32_t* columnWeight; /* per pixel column: weight of the right-hand centre, in 1/256 */
    int32_t* rowThreshold;  /* per cell column: thresholds of the current pixel row, times 256 */
    uint32_t* segmentEnd;   /* per run of pixel columns sharing a left-hand centre: one past its last column */
    uint8_t* luma;          /* one pixel row */
    uint32_t* columnSum;    /* per pixel column: a sum over the rows of one row of cells */
    uint32_t* columnCount;  /* per pixel column: a count over the same rows */
    uint8_t* columnMean;    /* per pixel column: the mean of its cell in the current row of cells */
    uint8_t* level;         /* one pixel row: the least luminance that is light */
    uint8_t* light;         /* one pixel row: 1 where light */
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
    ZelRelease(c->highSum);
    ZelRelease(c->threshold);
    ZelRelease(c->smoothed);
    ZelRelease(c->queue);
    ZelRelease(c->columnCell);
    ZelRelease(c->columnWeight);
    ZelRelease(c->rowThreshold);
    ZelRelease(c->segmentEnd);
    ZelRelease(c->level);
    ZelRelease(c->columnSum);
    ZelRelease(c->columnCount);
    ZelRelease(c->columnMean);
    ZelRelease(c->light);
    ZelRelease(c->luma);
}

static int AllocateCells(Cells* c, const Binariser* b) {
    const uint32_t shorter = b->width < b->rows ? b->width : b->rows;
    size_t n;
    c->size = shorter / CELLS_ON_SHORTER_SIDE;
    if (c->size < MIN_CELL) {
        c->size = MIN_CELL;
    }
    c->columns = (b->width + c->size - 1) / c->size;
    c->rows = (b->rows + c->size - 1) / c->size;
    n = (size_t)c->columns * c->rows;
    c->sum = ZelAllocate(n * sizeof *c->sum);
    c->count = ZelAllocate(n * sizeof *c->count);
    c->lowSum = ZelAllocate(n * sizeof *c->lowSum);
    c->lowCount = ZelAllocate(n * sizeof *c->lowCount);
    c->highSum = ZelAllocate(n * sizeof *c->highSum);
    c->threshold = ZelAllocate(n * sizeof *c->threshold);
    c->smoothed = ZelAllocate(n * sizeof *c->smoothed);
    c->queue = ZelAllocate(n * sizeof *c->queue);
    c->columnCell = ZelAllocate((size_t)b->width * sizeof *c->columnCell);
    c->columnWeight = ZelAllocate((size_t)b->width * sizeof *c->columnWeight);
    c->rowThreshold = ZelAllocate(((size_t)c->columns + 1) * sizeof *c->rowThreshold);
    c->segmentEnd = ZelAllocate((size_t)c->columns * sizeof *c->segmentEnd);
    c->luma = ZelAllocate(b->width);
    c->level = ZelAllocate(b->width);
    c->columnSum = ZelAllocate((size_t)b->width * sizeof *c->columnSum);
    c->columnCount = ZelAllocate((size_t)b->width * sizeof *c->columnCount);
    c->columnMean = ZelAllocate(b->width);
    c->light = ZelAllocate(b->width);
    return c->sum != 0 && c->count != 0 && c->lowSum != 0 && c->lowCount != 0 && c->highSum != 0 && c->threshold != 0 &&
           c->smoothed != 0 && c->queue != 0 && c->columnCell != 0 && c->columnWeight != 0 && c->rowThreshold != 0 &&
           c->segmentEnd != 0 && c->luma != 0 && c->level != 0 && c->light != 0 && c->columnSum != 0 &&
           c->columnCount != 0 && c->columnMean != 0;
}

/* A pass over the rows in luminance, one row of cells at a time: without split, each cell's sum and count (pass
 * 1); with it, in each cell the sums of the pixels below its mean and of those at or above it (pass 2). Sums go
 * down the pixel columns first, whole rows at a time, and then across each cell's columns: the same integers as
 * cell by cell, without a loop per cell and row. */
static void CellPass(Cells* c, const Binariser* b, const unsigned char* input, int split) {
    const uint32_t width = b->width;
    uint32_t* restrict columnSum = c->columnSum;
    uint32_t* restrict columnCount = c->columnCount;
    uint8_t* restrict columnMean = c->columnMean;
    uint32_t cy;
    for (cy = 0; cy < c->rows; ++cy) {
        const uint32_t top = cy * c->size;
        const uint32_t bottom = top + c->size < b->rows ? top + c->size : b->rows;
        const size_t base = (size_t)cy * c->columns;
        uint32_t cx;
        uint32_t x;
        uint32_t y;
        for (x = 0; x < width; ++x) {
            columnSum[x] = 0;
            columnCount[x] = 0;
        }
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
        for (y = top; y < bottom; ++y) {
            const uint8_t* restrict luma = RowLumaOf(b, input + (size_t)y * b->inputStride, c->luma);
            if (!split) {
                for (x = 0; x < width; ++x) {
                    columnSum[x] += luma[x];
                }
            } else {
                for (x = 0; x < width; ++x) {
                    const uint32_t v = luma[x];
                    const uint32_t low = v < columnMean[x];
                    columnSum[x] += v & (0u - low);
                    columnCount[x] += low;
                }
            }
        }
        for (cx = 0; cx < c->columns; ++cx) {
            const size_t cell = base + cx;
            const uint32_t left = cx * c->size;
            const uint32_t right = left + c->size < width ? left + c->size : width;
            uint64_t sum = 0;
            uint32_t count = 0;
            for (x = left; x < right; ++x) {
                sum += columnSum[x];
                count += columnCount[x];
            }
            if (!split) {
                c->sum[cell] = sum;
                c->count[cell] = (right - left) * (bottom - top);
            } else {
                c->lowSum[cell] = sum;
                c->lowCount[cell] = count;
                c->highSum[cell] = c->sum[cell] - sum;
            }
        }
    }
}

/* Thresholds of cells with an edge; the others are filled outwards from them, breadth first, each taking the
 * mean of its neighbours known by then. Without any edge in the image every cell takes mid-grey. */
static void CellThresholds(Cells* c) {
    const size_t n = (size_t)c->columns * c->rows;
    size_t head = 0;
    size_t tail = 0;
    size_t i;
    for (i = 0; i < n; ++i) {
        const uint32_t highCount = c->count[i] - c->lowCount[i];
        c->threshold[i] = -1;
        if (c->lowCount[i] != 0 && highCount != 0) {
            const uint32_t low = (uint32_t)(c->lowSum[i] / c->lowCount[i]);
            const uint32_t high = (uint32_t)(c->highSum[i] / highCount);
            if (high - low >= MIN_CONTRAST) {
                c->threshold[i] = (int32_t)((low + high + 1) / 2);
                c->queue[tail++] = (uint32_t)i;
            }
        }
    }
    if (tail == 0) {
        for (i = 0; i < n; ++i) {
            c->threshold[i] = 128;
        }
    }
    /* A cell enters the queue once, when it gets its threshold. */
    while (head < tail) {
        const uint32_t cell = c->queue[head++];
        const int32_t cy = (int32_t)(cell / c->columns);
        const int32_t cx = (int32_t)(cell % c->columns);
        int32_t dy;
        for (dy = -1; dy <= 1; ++dy) {
            int32_t dx;
            for (dx = -1; dx <= 1; ++dx) {
                const int32_t ny = cy + dy;
                const int32_t nx = cx + dx;
                size_t neighbour;
                int32_t sum = 0;
                int32_t known = 0;
                int32_t ey;
                if (ny < 0 || nx < 0 || ny >= (int32_t)c->rows || nx >= (int32_t)c->columns) {
                    continue;
                }
                neighbour = (size_t)ny * c->columns + (size_t)nx;
                if (c->threshold[neighbour] >= 0) {
                    continue;
                }
                for (ey = ny - 1; ey <= ny + 1; ++ey) {
                    int32_t ex;
                    for (ex = nx - 1; ex <= nx + 1; ++ex) {
                        if (ey >= 0 && ex >= 0 && ey < (int32_t)c->rows && ex < (int32_t)c->columns &&
                            c->threshold[(size_t)ey * c->columns + (size_t)ex] >= 0) {
                            sum += c->threshold[(size_t)ey * c->columns + (size_t)ex];
                            ++known;
                        }
                    }
                }
                c->threshold[neighbour] = (sum + known / 2) / known;
                c->queue[tail++] = (uint32_t)neighbour;
            }
        }
    }
    for (i = 0; i < n; ++i) {
        const int32_t cy = (int32_t)(i / c->columns);
        const int32_t cx = (int32_t)(i % c->columns);
        int32_t sum = 0;
        int32_t cells = 0;
        int32_t ey;
        for (ey = cy - 1; ey <= cy + 1; ++ey) {
            int32_t ex;
            for (ex = cx - 1; ex <= cx + 1; ++ex) {
                if (ey >= 0 && ex >= 0 && ey < (int32_t)c->rows && ex < (int32_t)c->columns) {
                    sum += c->threshold[(size_t)ey * c->columns + (size_t)ex];
                    ++cells;
                }
            }
        }
        c->smoothed[i] = (sum + cells / 2) / cells;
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

/* Pass 3: each pixel against its interpolated threshold; dark pixels become 0 bits. A pixel's threshold, in
 * 1/65536 of a grey level, is left * (256 - w) + right * w = left * 256 + (right - left) * w, the right-hand
 * centre dropping out where w is 0; the pixel is light where its luminance reaches that threshold rounded up. */
static void Threshold(Cells* c, const Binariser* b, const unsigned char* input, unsigned char* output) {
    const uint32_t width = b->width;
    uint32_t segments = 0;
    uint32_t x;
    uint32_t y;
    for (x = 0; x < width; ++x) {
        Between(x, c->size, c->columns, &c->columnCell[x], &c->columnWeight[x]);
        if (x != 0 && c->columnCell[x] != c->columnCell[x - 1]) {
            c->segmentEnd[segments++] = x;
        }
    }
    c->segmentEnd[segments++] = width;
    for (y = 0; y < b->rows; ++y) {
        unsigned char* restrict out = output + (size_t)y * b->outputStride;
        const uint32_t* restrict columnWeight = c->columnWeight;
        int32_t* restrict rowThreshold = c->rowThreshold;
        uint8_t* restrict level = c->level;
        uint8_t* restrict light = c->light;
        const uint8_t* restrict luma;
        uint32_t cellRow;
        uint32_t rowWeight;
        uint32_t cx;
        uint32_t segment;
        size_t byte;
        Between(y, c->size, c->rows, &cellRow, &rowWeight);
        for (cx = 0; cx < c->columns; ++cx) {
            const int32_t top = c->smoothed[(size_t)cellRow * c->columns + cx];
            const int32_t bottom = rowWeight != 0 ? c->smoothed[(size_t)(cellRow + 1) * c->columns + cx] : top;
            rowThreshold[cx] = top * (int32_t)(256u - rowWeight) + bottom * (int32_t)rowWeight;
        }
        /* One past the last cell column: the last centre's right-hand side has weight 0. */
        rowThreshold[c->columns] = rowThreshold[c->columns - 1];
        for (segment = 0, x = 0; segment < segments; ++segment) {
            const uint32_t end = c->segmentEnd[segment];
            const uint32_t cell = c->columnCell[x];
            const int32_t base = rowThreshold[cell] * 256 + 65535;
            const int32_t step = rowThreshold[cell + 1] - rowThreshold[cell];
            if (step == 0) {
                for (; x < end; ++x) {
                    level[x] = (uint8_t)(base >> 16);
                }
            }
            for (; x < end; ++x) {
                level[x] = (uint8_t)((base + step * (int32_t)columnWeight[x]) >> 16);
            }
        }
        luma = RowLumaOf(b, input + (size_t)y * b->inputStride, c->luma);
        for (x = 0; x < width; ++x) {
            light[x] = luma[x] >= level[x];
        }
        /* Eight 0/1 bytes into one byte, first pixel in the top bit: the multiplier's terms put byte i's bit at
         * bit 63 - i and nowhere else above bit 55. */
        for (x = 0, byte = 0; x + 8 <= width; x += 8, ++byte) {
            const uint8_t* p = light + x;
            const uint64_t bytes = (uint64_t)p[0] | ((uint64_t)p[1] << 8) | ((uint64_t)p[2] << 16) |
                                   ((uint64_t)p[3] << 24) | ((uint64_t)p[4] << 32) | ((uint64_t)p[5] << 40) |
                                   ((uint64_t)p[6] << 48) | ((uint64_t)p[7] << 56);
            out[byte] = (unsigned char)((bytes * 0x8040201008040201ull) >> 56);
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

/* The zoom module "zelx8820" (opcode 88010): scales a 1-bit image by any factor to the size at block offsets
 * 0x998 (width) and 0x99C (height), DIB-padded rows in input order, the palette's meaning kept.
 *
 * Each output pixel covers a rectangle of the source; it is dark when the dark share of that rectangle,
 * counted exactly in fractions of source pixels, reaches one half (option 0x80) or exceeds it (without). The
 * darker of the two palette entries marks the dark bit value. Option 0x200 is accepted and changes nothing.
 *
 * Request 1 checks the description and keeps it in ModuleInstance; request 2 reads the whole image from the
 * input ring and writes the rows to the output ring; request 4 frees the instance. */
#include "ZelModuleApi.h"

#define ZOOM_OPTIONS 0x990
#define ZOOM_NEW_WIDTH 0x998
#define ZOOM_NEW_HEIGHT 0x99c
#define ZOOM_HALF_IS_DARK 0x80u
#define MAX_SIDE 65535u

typedef struct Zoomer {
    uint32_t width;
    uint32_t rows;
    uint32_t newWidth;
    uint32_t newRows;
    uint32_t darkBit; /* the bit value of dark pixels, 0 or 1 */
    int halfIsDark;
    size_t inputStride;
    size_t outputStride;
} Zoomer;

static uint32_t Brightness(const void* block, uint32_t index) {
    const unsigned char* entry = (const unsigned char*)block + ZEL_BLOCK_COLOR_TABLE + 4 * index;
    return (uint32_t)entry[0] + entry[1] + entry[2];
}

static uint32_t Side(int32_t value) {
    return value < 0 ? (uint32_t)0 - (uint32_t)value : (uint32_t)value;
}

static int Initialise(void* block) {
    ZelImageHeader header;
    Zoomer* z;
    const int32_t newWidth = (int32_t)ZelGetWord(block, ZOOM_NEW_WIDTH);
    const int32_t newHeight = (int32_t)ZelGetWord(block, ZOOM_NEW_HEIGHT);

    memcpy(&header, (const char*)block + ZEL_BLOCK_IMAGE_HEADER, sizeof header);
    if (header.biSize < 40 || header.biBitCount != 1 || header.biPlanes != 1 || header.biCompression != 0 ||
        header.biWidth <= 0 || (uint32_t)header.biWidth > MAX_SIDE || header.biHeight == 0 ||
        Side(header.biHeight) > MAX_SIDE || newWidth <= 0 || (uint32_t)newWidth > MAX_SIDE || newHeight <= 0 ||
        (uint32_t)newHeight > MAX_SIDE || header.biClrUsed > 2) {
        return ZelFail(block, ZEL_STATUS_BAD_IMAGE);
    }
    z = ZelAllocate(sizeof *z);
    if (z == 0) {
        return ZelFail(block, ZEL_STATUS_OUT_OF_MEMORY);
    }
    z->width = (uint32_t)header.biWidth;
    z->rows = Side(header.biHeight);
    z->newWidth = (uint32_t)newWidth;
    z->newRows = (uint32_t)newHeight;
    /* Without a second entry index 0 is taken as dark, as the readers take it. */
    z->darkBit = header.biClrUsed != 1 && Brightness(block, 1) < Brightness(block, 0) ? 1u : 0u;
    z->halfIsDark = (ZelGetWord(block, ZOOM_OPTIONS) & ZOOM_HALF_IS_DARK) != 0;
    z->inputStride = ZelDibStride(1, z->width);
    z->outputStride = ZelDibStride(1, z->newWidth);
    ZelSetModuleInstance(block, z);
    return 1;
}

/* Adds the dark coverage of one source row, weighted by its vertical share, to the output columns. In the
 * scaled coordinates source column x spans [x * newWidth, (x + 1) * newWidth) and output column X spans
 * [X * width, (X + 1) * width), so shares are whole numbers. */
static void AddRow(const Zoomer* z, const unsigned char* row, uint64_t weight, uint64_t* dark) {
    uint32_t x;
    for (x = 0; x < z->width; ++x) {
        uint64_t from;
        uint64_t to;
        if (((row[x >> 3] >> (7u - (x & 7u))) & 1u) != z->darkBit) {
            continue;
        }
        from = (uint64_t)x * z->newWidth;
        to = from + z->newWidth;
        while (from < to) {
            const uint64_t column = from / z->width;
            const uint64_t columnEnd = (column + 1) * z->width;
            const uint64_t end = columnEnd < to ? columnEnd : to;
            dark[column] += weight * (end - from);
            from = end;
        }
    }
}

static int Execute(void* block) {
    const Zoomer* z = ZelGetModuleInstance(block);
    const unsigned char* input = ZelGetPointer(block, ZEL_BLOCK_INPUT_FRONT);
    unsigned char* output = ZelGetPointer(block, ZEL_BLOCK_OUTPUT_REAR);
    const size_t inputBytes = z->inputStride * z->rows;
    const size_t outputBytes = z->outputStride * z->newRows;
    /* Each output pixel covers width x rows scaled units. */
    const uint64_t area = (uint64_t)z->width * z->rows;
    uint64_t* dark;
    uint32_t y;

    if (ZelRingData(block, ZEL_BLOCK_INPUT_FRONT, ZEL_BLOCK_INPUT_REAR) < inputBytes ||
        ZelOutputRoom(block) < outputBytes) {
        return ZelFail(block, ZEL_STATUS_BAD_IMAGE);
    }
    dark = ZelAllocate((size_t)z->newWidth * sizeof *dark);
    if (dark == 0) {
        return ZelFail(block, ZEL_STATUS_OUT_OF_MEMORY);
    }
    for (y = 0; y < z->newRows; ++y) {
        /* Output row y spans [y * rows, (y + 1) * rows), source row r spans [r * newRows, (r + 1) * newRows). */
        const uint64_t top = (uint64_t)y * z->rows;
        const uint64_t bottom = top + z->rows;
        unsigned char* out = output + (size_t)y * z->outputStride;
        uint64_t r;
        uint32_t x;
        memset(dark, 0, (size_t)z->newWidth * sizeof *dark);
        for (r = top / z->newRows; r < z->rows && r * z->newRows < bottom; ++r) {
            const uint64_t from = r * z->newRows > top ? r * z->newRows : top;
            const uint64_t to = (r + 1) * z->newRows < bottom ? (r + 1) * z->newRows : bottom;
            AddRow(z, input + (size_t)r * z->inputStride, to - from, dark);
        }
        memset(out, 0, z->outputStride);
        for (x = 0; x < z->newWidth; ++x) {
            const int isDark = z->halfIsDark ? 2 * dark[x] >= area : 2 * dark[x] > area;
            const uint32_t bit = isDark ? z->darkBit : 1u - z->darkBit;
            if (bit != 0) {
                out[x >> 3] |= (unsigned char)(0x80u >> (x & 7u));
            }
        }
    }
    ZelRelease(dark);
    ZelPutPointer(block, ZEL_BLOCK_INPUT_FRONT, (unsigned char*)input + inputBytes);
    ZelPutPointer(block, ZEL_BLOCK_OUTPUT_REAR, output + outputBytes);
    return 1;
}

ZEL_MODULE_ENTRIES(Initialise, Execute)

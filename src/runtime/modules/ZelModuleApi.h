/* What a module may call and the request-block fields it uses. Modules are freestanding C compiled into
 * PE32+ x64 images (Windows x64 convention); they include nothing but <stddef.h> and <stdint.h>. */
#ifndef SOLVAREN_ZEL_MODULE_API_H
#define SOLVAREN_ZEL_MODULE_API_H

#include <stddef.h>
#include <stdint.h>

void* memcpy(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);

/* KERNEL32.dll: the emulated subset (KERNEL32.def). The heap is always 0. */
#define ZEL_HEAP_ZERO_MEMORY 0x8u
#define ZEL_GMEM_ZEROINIT 0x40u
void* HeapAlloc(void* heap, uint32_t flags, size_t size);
int HeapFree(void* heap, uint32_t flags, void* memory);
void* HeapReAlloc(void* heap, uint32_t flags, void* memory, size_t size);
void* GetProcessHeap(void);
void* GlobalAlloc(uint32_t flags, size_t size);
uintptr_t GlobalFree(void* memory);
void* GlobalHandle(const void* pointer);
void* GlobalLock(void* handle);
void* GlobalReAlloc(void* memory, size_t size, uint32_t flags);
int GlobalUnlock(void* handle);
void OutputDebugStringA(const char* text);

/* ZELX20.dll (ZELX20.def): the runtime's entries by name, and the same by ordinal. */
int _ZelOp32(void* block, int request);
int KestovaLoadFromRes(int opcode, int version, const void* source, void* callerModule);
void KestovaUnload(int opcode, int version);
void KestovaTrace(const char* text);
int ZelOp32ByOrdinal(void* block, int request);
int KestovaLoadFromResByOrdinal(int opcode, int version, const void* source, void* callerModule);
void KestovaUnloadByOrdinal(int opcode, int version);
void KestovaTraceByOrdinal(const char* text);

/* The module's request entry, export ordinal 6 (ModuleEntry.def): 1 done, 2 failed, or an event code. */
int ModuleEntry(void* block, int request);

/* Request-block fields, by their fixed offsets; many are unaligned, hence the copies. */
#define ZEL_BLOCK_STATUS 0x10
#define ZEL_BLOCK_IMAGE_HEADER 0x18 /* 40 bytes in BITMAPINFOHEADER layout */
#define ZEL_BLOCK_COLOR_TABLE 0x40  /* ZEL_BLOCK_COLOR_ENTRIES RGBQUADs */
#define ZEL_BLOCK_COLOR_ENTRIES 272
#define ZEL_BLOCK_MODULE_INSTANCE 0x4a4
#define ZEL_BLOCK_INPUT_START 0x4b4
#define ZEL_BLOCK_INPUT_FRONT 0x4bc
#define ZEL_BLOCK_INPUT_REAR 0x4c4
#define ZEL_BLOCK_INPUT_END 0x4cc
#define ZEL_BLOCK_OUTPUT_START 0x4e8
#define ZEL_BLOCK_OUTPUT_FRONT 0x4f0
#define ZEL_BLOCK_OUTPUT_REAR 0x4f8
#define ZEL_BLOCK_OUTPUT_END 0x500
#define ZEL_BLOCK_MODULE_AREA 0x900 /* from here on: fields of the caller and the module */

/* Module statuses our modules write: the block describes no image they can take, or memory ran out. */
#define ZEL_STATUS_BAD_IMAGE (-1201)
#define ZEL_STATUS_BAD_REQUEST (-1301)
#define ZEL_STATUS_OUT_OF_MEMORY (-7003)

static inline void ZelSetStatus(void* block, int32_t status) {
    memcpy((char*)block + ZEL_BLOCK_STATUS, &status, sizeof status);
}

/* The image description of the block (BITMAPINFOHEADER layout). */
typedef struct ZelImageHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} ZelImageHeader;
_Static_assert(sizeof(ZelImageHeader) == 40, "BITMAPINFOHEADER layout");

static inline uint32_t ZelGetWord(const void* block, size_t offset) {
    uint32_t value;
    memcpy(&value, (const char*)block + offset, sizeof value);
    return value;
}

static inline void ZelPutWord(void* block, size_t offset, uint32_t value) {
    memcpy((char*)block + offset, &value, sizeof value);
}

static inline unsigned char* ZelGetPointer(const void* block, size_t offset) {
    unsigned char* pointer;
    memcpy(&pointer, (const char*)block + offset, sizeof pointer);
    return pointer;
}

static inline void ZelPutPointer(void* block, size_t offset, unsigned char* pointer) {
    memcpy((char*)block + offset, &pointer, sizeof pointer);
}

/* Contiguous bytes from a ring's front to its rear; 0 when the data wraps (our modules take whole images
 * only) or the pointers are out of order. */
static inline size_t ZelRingData(const void* block, size_t frontOffset, size_t rearOffset) {
    const unsigned char* front = ZelGetPointer(block, frontOffset);
    const unsigned char* rear = ZelGetPointer(block, rearOffset);
    return front != 0 && rear > front ? (size_t)(rear - front) : 0;
}

/* Contiguous room from the output ring's rear to its end. */
static inline size_t ZelOutputRoom(const void* block) {
    const unsigned char* rear = ZelGetPointer(block, ZEL_BLOCK_OUTPUT_REAR);
    const unsigned char* end = ZelGetPointer(block, ZEL_BLOCK_OUTPUT_END);
    return rear != 0 && end > rear ? (size_t)(end - rear) : 0;
}

/* Zeroed memory from the emulated process heap, and its release. */
static inline void* ZelAllocate(size_t size) {
    return HeapAlloc(GetProcessHeap(), ZEL_HEAP_ZERO_MEMORY, size);
}

/* Memory from the same heap, not zeroed: for buffers written before they are read. */
static inline void* ZelAllocateUnzeroed(size_t size) {
    return HeapAlloc(GetProcessHeap(), 0, size);
}

static inline void ZelRelease(void* memory) {
    if (memory != 0) {
        HeapFree(GetProcessHeap(), 0, memory);
    }
}

static inline int ZelFail(void* block, int32_t status) {
    ZelSetStatus(block, status);
    return 2;
}

/* The image entry and the request entry of a module whose requests 1 and 2 are the two functions: request 1
 * sets ModuleInstance, request 2 needs it, request 4 frees it (it was allocated with ZelAllocate) and clears
 * it; any other request fails with -1301. */
#define ZEL_MODULE_ENTRIES(initialise, execute)                                                                        \
    int DllEntry(void* base, uint32_t reason, void* reserved) {                                                        \
        (void)base;                                                                                                    \
        (void)reason;                                                                                                  \
        (void)reserved;                                                                                                \
        return 1;                                                                                                      \
    }                                                                                                                  \
    int ModuleEntry(void* block, int request) {                                                                        \
        switch (request) {                                                                                             \
        case 1:                                                                                                        \
            return initialise(block);                                                                                  \
        case 2:                                                                                                        \
            return ZelGetModuleInstance(block) != 0 ? execute(block) : ZelFail(block, ZEL_STATUS_BAD_REQUEST);         \
        case 4:                                                                                                        \
            ZelRelease(ZelGetModuleInstance(block));                                                                   \
            ZelSetModuleInstance(block, 0);                                                                            \
            return 1;                                                                                                  \
        default:                                                                                                       \
            return ZelFail(block, ZEL_STATUS_BAD_REQUEST);                                                             \
        }                                                                                                              \
    }

/* Bytes per row of a DIB of the depth: padded to 4 bytes. The caller keeps width below 2^28. */
static inline size_t ZelDibStride(uint32_t bits, uint32_t width) {
    return (((size_t)width * bits + 31u) / 32u) * 4u;
}

static inline void* ZelGetModuleInstance(const void* block) {
    void* instance;
    memcpy(&instance, (const char*)block + ZEL_BLOCK_MODULE_INSTANCE, sizeof instance);
    return instance;
}

static inline void ZelSetModuleInstance(void* block, void* instance) {
    memcpy((char*)block + ZEL_BLOCK_MODULE_INSTANCE, &instance, sizeof instance);
}

#endif

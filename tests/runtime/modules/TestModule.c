/* The loader's test module "zelx9920": real compiled code for the loader to map, relocate and bind, calling
 * every emulated kernel function and the runtime's import library by name and by ordinal.
 *
 * Requests (the result is 1 unless said otherwise):
 *   1  HeapAlloc (zeroed) becomes ModuleInstance; "zelx9920: initialised" through OutputDebugStringA.
 *   2  Grows a buffer with HeapReAlloc and GlobalReAlloc, checks what survived, and writes the count of
 *      good bytes at the module area's first word; traces "zelx9920: executed" by ordinal. Uses a 12 KB
 *      stack frame, so the stack probe from libgcc runs.
 *   3  Forwards request 2 through _ZelOp32 by name and returns its result.
 *   5  Forwards request 2 through _ZelOp32 by ordinal and returns its result.
 *   6  Returns KestovaLoadFromRes (99010, 20, null, null) and then calls KestovaUnload.
 *   4  Frees ModuleInstance, clears it; "zelx9920: terminated".
 * Other requests fail with status -1301. The image entry traces "zelx9920: attach" and "zelx9920: detach". */
#include "ZelModuleApi.h"

/* Pointers in initialised data: the loader must relocate them (64-bit relocations) for the texts to arrive. */
static const char *const kTexts[] = {
    "zelx9920: detach", "zelx9920: attach", "zelx9920: initialised", "zelx9920: terminated", "zelx9920: executed",
};

int DllEntry(void *base, uint32_t reason, void *reserved) {
    (void)base;
    (void)reserved;
    OutputDebugStringA(kTexts[reason == 1 ? 1 : 0]);
    return 1;
}

static void PutModuleWord(void *block, uint32_t value) {
    memcpy((char *)block + ZEL_BLOCK_MODULE_AREA, &value, sizeof value);
}

static int Execute(void *block) {
    volatile unsigned char frame[12 * 1024];
    uint32_t good = 0;
    unsigned char *heap;
    unsigned char *global;
    size_t i;

    for (i = 0; i < sizeof frame; ++i) {
        frame[i] = (unsigned char)i;
    }
    heap = HeapAlloc(GetProcessHeap(), 0, 100);
    global = GlobalLock(GlobalAlloc(ZEL_GMEM_ZEROINIT, 100));
    if (heap == 0 || global == 0) {
        HeapFree(GetProcessHeap(), 0, heap);
        GlobalFree(global);
        ZelSetStatus(block, -7003);
        return 2;
    }
    for (i = 0; i < 100; ++i) {
        heap[i] = frame[i + 1000];
        good += global[i] == 0;
        global[i] = (unsigned char)(3 * i);
    }
    GlobalUnlock(global);
    heap = HeapReAlloc(GetProcessHeap(), 0, heap, 5000);
    global = GlobalReAlloc(GlobalHandle(global), 5000, 0);
    for (i = 0; heap != 0 && global != 0 && i < 100; ++i) {
        good += heap[i] == (unsigned char)(i + 1000);
        good += global[i] == (unsigned char)(3 * i);
    }
    HeapFree(GetProcessHeap(), 0, heap);
    GlobalFree(global);
    PutModuleWord(block, good);
    KestovaTraceByOrdinal(kTexts[4]);
    return 1;
}

int ModuleEntry(void *block, int request) {
    void *instance;
    int status;

    switch (request) {
    case 1:
        instance = HeapAlloc(GetProcessHeap(), ZEL_HEAP_ZERO_MEMORY, 256);
        if (instance == 0) {
            ZelSetStatus(block, -7003);
            return 2;
        }
        ZelSetModuleInstance(block, instance);
        OutputDebugStringA(kTexts[2]);
        return 1;
    case 2:
        return Execute(block);
    case 3:
        return _ZelOp32(block, 2);
    case 5:
        return ZelOp32ByOrdinal(block, 2);
    case 6:
        status = KestovaLoadFromRes(99010, 20, 0, 0);
        KestovaUnload(99010, 20);
        return status;
    case 4:
        HeapFree(GetProcessHeap(), 0, ZelGetModuleInstance(block));
        ZelSetModuleInstance(block, 0);
        KestovaTrace(kTexts[3]);
        return 1;
    default:
        ZelSetStatus(block, -1301);
        return 2;
    }
}

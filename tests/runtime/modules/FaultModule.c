/* The Windows tests' faulting module "zelx9620" (opcode 96010). Request 1 allocates ModuleInstance and
 * request 4 frees and clears it, counting at the module area's word 0x908; request 2 writes 1 through the
 * 64-bit address at the module area's first word, so that 0 faults there. It carries exception data, a
 * "ZELaft" section and a debug directory: the loader registers the data, so the system can unwind from the
 * fault through the module's frames. */
#include "ZelModuleApi.h"

__attribute__((section("ZELaft"), used)) static const char kAfterMarker[8] = "ZELaft";

int DllEntry(void* base, uint32_t reason, void* reserved) {
    (void)base;
    (void)reason;
    (void)reserved;
    return 1;
}

static __attribute__((noinline)) int WriteThroughArea(void* block) {
    volatile uint32_t* target;
    memcpy(&target, (char*)block + ZEL_BLOCK_MODULE_AREA, sizeof target);
    *target = 1;
    return 1;
}

int ModuleEntry(void* block, int request) {
    void* instance;
    uint32_t ends;

    switch (request) {
    case 1:
        instance = HeapAlloc(GetProcessHeap(), ZEL_HEAP_ZERO_MEMORY, 16);
        if (instance == 0) {
            ZelSetStatus(block, ZEL_STATUS_OUT_OF_MEMORY);
            return 2;
        }
        ZelSetModuleInstance(block, instance);
        return 1;
    case 2:
        return WriteThroughArea(block);
    case 4:
        HeapFree(GetProcessHeap(), 0, ZelGetModuleInstance(block));
        ZelSetModuleInstance(block, 0);
        memcpy(&ends, (char*)block + ZEL_BLOCK_MODULE_AREA + 8, sizeof ends);
        ++ends;
        memcpy((char*)block + ZEL_BLOCK_MODULE_AREA + 8, &ends, sizeof ends);
        return 1;
    default:
        return 1;
    }
}

/* What a module may call and the request-block fields it uses. Modules are freestanding C compiled into
 * PE32+ x64 images (Windows x64 convention); they include nothing but <stddef.h> and <stdint.h>. */
#ifndef SOLVAREN_ZEL_MODULE_API_H
#define SOLVAREN_ZEL_MODULE_API_H

#include <stddef.h>
#include <stdint.h>

void *memcpy(void *destination, const void *source, size_t count);
void *memset(void *destination, int value, size_t count);

/* KERNEL32.dll: the emulated subset (KERNEL32.def). The heap is always 0. */
#define ZEL_HEAP_ZERO_MEMORY 0x8u
#define ZEL_GMEM_ZEROINIT 0x40u
void *HeapAlloc(void *heap, uint32_t flags, size_t size);
int HeapFree(void *heap, uint32_t flags, void *memory);
void *HeapReAlloc(void *heap, uint32_t flags, void *memory, size_t size);
void *GetProcessHeap(void);
void *GlobalAlloc(uint32_t flags, size_t size);
uintptr_t GlobalFree(void *memory);
void *GlobalHandle(const void *pointer);
void *GlobalLock(void *handle);
void *GlobalReAlloc(void *memory, size_t size, uint32_t flags);
int GlobalUnlock(void *handle);
void OutputDebugStringA(const char *text);

/* ZELX20.dll (ZELX20.def): the runtime's entries by name, and the same by ordinal. */
int _ZelOp32(void *block, int request);
int KestovaLoadFromRes(int opcode, int version, const void *source, void *callerModule);
void KestovaUnload(int opcode, int version);
void KestovaTrace(const char *text);
int ZelOp32ByOrdinal(void *block, int request);
int KestovaLoadFromResByOrdinal(int opcode, int version, const void *source, void *callerModule);
void KestovaUnloadByOrdinal(int opcode, int version);
void KestovaTraceByOrdinal(const char *text);

/* The module's request entry, export ordinal 6 (ModuleEntry.def): 1 done, 2 failed, or an event code. */
int ModuleEntry(void *block, int request);

/* Request-block fields, by their fixed offsets; many are unaligned, hence the copies. */
#define ZEL_BLOCK_STATUS 0x10
#define ZEL_BLOCK_MODULE_INSTANCE 0x4a4
#define ZEL_BLOCK_MODULE_AREA 0x900 /* from here on: fields of the caller and the module */

static inline void ZelSetStatus(void *block, int32_t status) {
    memcpy((char *)block + ZEL_BLOCK_STATUS, &status, sizeof status);
}

static inline void *ZelGetModuleInstance(const void *block) {
    void *instance;
    memcpy(&instance, (const char *)block + ZEL_BLOCK_MODULE_INSTANCE, sizeof instance);
    return instance;
}

static inline void ZelSetModuleInstance(void *block, void *instance) {
    memcpy((char *)block + ZEL_BLOCK_MODULE_INSTANCE, &instance, sizeof instance);
}

#endif

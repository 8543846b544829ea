/* The dispatcher's test module "zelx9720" (opcode 97010). The test chooses what it does through the module
 * area of the block (little-endian words from 0x900):
 *   0x900 plan, 0x904 argument (an event code or a status),
 *   0x908 the answer its callback gave, 0x90c..0x928 how often requests 0 to 7 arrived (7: any other),
 *   0x930 the semaphore its thread waits on, 0x938 1 once that thread has finished.
 *
 * Plans (request 1 allocates ModuleInstance and request 4 frees and clears it, unless said otherwise):
 *   0  every request is done at once.
 *   1  request 2 raises the argument as an event through Callback; a non-zero answer abandons the request
 *      (result 2, status untouched), and so does finding ModuleInstance gone after the callback.
 *   2  request 2 returns the argument as an event; request 3 completes it.
 *   3  request 1 fails with the argument as status.
 *   4  request 2 fails with the argument as status; with -2104 (which lets the runtime unload it) it frees
 *      and clears ModuleInstance first.
 *   5  request 2 starts a thread (ZelServices) that waits on a new semaphore until the test posts it.
 *   6  request 2 starts a thread that ends at once and joins it.
 *   7  request 1 declares module version 1.0.1.
 * The image entry traces "zelx9720: attach" and "zelx9720: detach", so that a test can count loads. Built
 * again under another name (MODULE_NAME), it traces that name. */
#include "ZelModuleApi.h"

#ifndef MODULE_NAME
#define MODULE_NAME "zelx9720"
#endif

#define AREA(offset) (ZEL_BLOCK_MODULE_AREA + (offset))
#define BLOCK_CALLBACK 0x51c
#define BLOCK_VERSION_REVISION 0x592
#define BLOCK_SERVICES 0x624

typedef int (*Callback)(void* block, int event);
typedef uint32_t (*ThreadRoutine)(void* argument);
typedef void* (*CreateThread)(ThreadRoutine routine, void* argument, void* block);
typedef int (*JoinThread)(void* thread, void* block);
typedef void* (*CreateSemaphore)(void);
typedef int (*SemaphoreOperation)(void* semaphore);

int DllEntry(void* base, uint32_t reason, void* reserved) {
    (void)base;
    (void)reserved;
    OutputDebugStringA(reason == 1 ? MODULE_NAME ": attach" : MODULE_NAME ": detach");
    return 1;
}

static uint32_t GetWord(const void* block, size_t offset) {
    uint32_t value;
    memcpy(&value, (const char*)block + offset, sizeof value);
    return value;
}

static void PutWord(void* block, size_t offset, uint32_t value) {
    memcpy((char*)block + offset, &value, sizeof value);
}

static void* GetPointer(const void* block, size_t offset) {
    void* value;
    memcpy(&value, (const char*)block + offset, sizeof value);
    return value;
}

/* ZelServices entry n (1 to 14), after the 8-byte size. */
static void* Service(const void* block, int n) {
    const char* services = GetPointer(block, BLOCK_SERVICES);
    void* entry;
    memcpy(&entry, services + 8 * n, sizeof entry);
    return entry;
}

static uint32_t WaitForTest(void* block) {
    SemaphoreOperation wait;
    void* entry = Service(block, 13);
    memcpy(&wait, &entry, sizeof wait);
    wait(GetPointer(block, AREA(0x30)));
    PutWord(block, AREA(0x38), 1);
    return 0;
}

static uint32_t EndAtOnce(void* block) {
    PutWord(block, AREA(0x38), 1);
    return 7;
}

static int StartThread(void* block, int waits) {
    CreateThread create;
    void* entry = Service(block, 9);
    void* thread;
    memcpy(&create, &entry, sizeof create);
    if (waits) {
        CreateSemaphore createSemaphore;
        SemaphoreOperation wait;
        void* semaphore;
        entry = Service(block, 11);
        memcpy(&createSemaphore, &entry, sizeof createSemaphore);
        entry = Service(block, 13);
        memcpy(&wait, &entry, sizeof wait);
        semaphore = createSemaphore();
        if (semaphore == 0 || wait(semaphore) != 0) {
            ZelSetStatus(block, -7003);
            return 2;
        }
        memcpy((char*)block + AREA(0x30), &semaphore, sizeof semaphore);
        thread = create(WaitForTest, block, block);
    } else {
        JoinThread join;
        thread = create(EndAtOnce, block, block);
        entry = Service(block, 10);
        memcpy(&join, &entry, sizeof join);
        if (thread != 0 && join(thread, block) != 0) {
            thread = 0;
        }
    }
    if (thread == 0) {
        ZelSetStatus(block, -7003);
        return 2;
    }
    return 1;
}

static int RaiseThroughCallback(void* block, int event) {
    Callback callback;
    void* entry = GetPointer(block, BLOCK_CALLBACK);
    int answer;
    memcpy(&callback, &entry, sizeof callback);
    answer = callback(block, event);
    PutWord(block, AREA(0x08), (uint32_t)answer);
    if (answer != 0 || ZelGetModuleInstance(block) == 0) {
        return 2;
    }
    return 1;
}

int ModuleEntry(void* block, int request) {
    const uint32_t plan = GetWord(block, AREA(0x00));
    const uint32_t argument = GetWord(block, AREA(0x04));
    const size_t counter = AREA(0x0c) + 4 * (request >= 0 && request < 7 ? (size_t)request : 7);
    void* instance;

    PutWord(block, counter, GetWord(block, counter) + 1);
    switch (request) {
    case 1:
        if (plan == 3) {
            ZelSetStatus(block, (int32_t)argument);
            return 2;
        }
        instance = HeapAlloc(GetProcessHeap(), ZEL_HEAP_ZERO_MEMORY, 64);
        if (instance == 0) {
            ZelSetStatus(block, -7003);
            return 2;
        }
        ZelSetModuleInstance(block, instance);
        if (plan == 7) {
            const uint16_t revision = 1;
            memcpy((char*)block + BLOCK_VERSION_REVISION, &revision, sizeof revision);
        }
        return 1;
    case 2:
        switch (plan) {
        case 1:
            return RaiseThroughCallback(block, (int)argument);
        case 2:
            return (int)argument;
        case 4:
            if ((int32_t)argument == -2104) {
                HeapFree(GetProcessHeap(), 0, ZelGetModuleInstance(block));
                ZelSetModuleInstance(block, 0);
            }
            ZelSetStatus(block, (int32_t)argument);
            return 2;
        case 5:
            return StartThread(block, 1);
        case 6:
            return StartThread(block, 0);
        default:
            return 1;
        }
    case 4:
        HeapFree(GetProcessHeap(), 0, ZelGetModuleInstance(block));
        ZelSetModuleInstance(block, 0);
        return 1;
    default:
        return 1;
    }
}

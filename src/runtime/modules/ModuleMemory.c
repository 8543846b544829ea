/* memcpy and memset for modules, which link no C library; the compiler emits calls to both. Built with
 * -fno-tree-loop-distribute-patterns, so these loops are not turned back into calls to themselves. */
#include "ZelModuleApi.h"

void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* d = destination;
    const unsigned char* s = source;
    while (count-- != 0) {
        *d++ = *s++;
    }
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    unsigned char* d = destination;
    while (count-- != 0) {
        *d++ = (unsigned char)value;
    }
    return destination;
}

/* The runtime's structured-exception guard. gcc has no __try: mingw-w64's __try1 installs a scope of the
 * system's C handler over the call. It lives in C because g++ gives every function that may throw a handler of
 * its own, which would replace this scope's. */
#include <stdint.h>
#include <windows.h>

/* Written by the filter and read right after the guarded call, with no fiber switch in between. */
static _Thread_local uint32_t t_guardCode;
static _Thread_local int t_guardRaised;

long zelosGuardFilter(EXCEPTION_POINTERS* pointers, void* frame);

long zelosGuardFilter(EXCEPTION_POINTERS* pointers, void* frame) {
    (void)frame;
    t_guardRaised = 1;
    t_guardCode = pointers->ExceptionRecord->ExceptionCode;
    return EXCEPTION_EXECUTE_HANDLER;
}

/* Kept out of line with nothing to unwind, so that its one scope is the only handler; a caught exception
 * resumes after the call. */
__attribute__((noinline)) int zelosGuardedCall(void (*body)(void*), void* argument, uint32_t* code) {
    int raised;
    __try1(zelosGuardFilter) body(argument);
    __except1;
    /* Read and cleared at once: a guard on another fiber of this thread may have started before this one
     * ended, and must not see this one's exception. */
    raised = t_guardRaised;
    t_guardRaised = 0;
    if (raised != 0 && code != 0) {
        *code = t_guardCode;
    }
    return raised;
}

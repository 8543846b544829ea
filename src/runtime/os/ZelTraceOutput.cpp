#include "runtime/os/ZelOs.h"

// Alone in its file so that a test executable's own definition takes its place at link time.
void zelosTraceOutput(const char *) noexcept {}

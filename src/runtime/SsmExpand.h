#pragma once

#include "runtime/SsmFormat.h"

// Expands the code stream of an SSM container into out, which must hold the header's expanded size.
// Returns 1 when the stream ends with 255 255 after exactly that many bytes; 0 for anything else: a wrong
// magic, fewer than 28 bytes, a code or operand past the container's end, a reference before the output's
// start, output past the expanded size, or 255 followed by another byte. Reads only inside the container
// and writes only inside the expanded size; out may hold partial output after a failure.
int ssmExpand(const SsmHeader* container, unsigned containerSize, char* out) noexcept;

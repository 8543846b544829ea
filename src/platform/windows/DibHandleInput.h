#pragma once

#include "core/ReadingApi.h"

// The Windows build's in-memory DIB entry: a packed DIB in a global-memory block, given by its handle (an
// HGLOBAL). The block is locked for the call, its size bounds the DIB, and it is unlocked on every path; a
// handle that does not lock reads as an empty DIB (9003). A DIB held in plain memory goes to
// ReadBarcodesChecked with its length instead: an address is no handle.
int ReadBarcodes(const ReaderParameters* parameters, void* dibHandle, ReadResultBlock* block) noexcept;

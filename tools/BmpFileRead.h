#pragma once

#include "core/ReadingApi.h"

// Reads the barcodes of a BMP file the way the platform's callers hand images over: the reading API's file
// entry on Linux, a movable global-memory block on Windows.
int ReadBmpFile(const ReaderParameters* parameters, const char* path, ReadResultBlock* block) noexcept;

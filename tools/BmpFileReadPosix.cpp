/*
 * Hands the path to the reading API and returns its status unchanged.
 */
#include "BmpFileRead.h"

int ReadBmpFile(const ReaderParameters* parameters, const char* path, ReadResultBlock* block) noexcept {
    return ReadBarcodesFromFile(parameters, path, block);
}

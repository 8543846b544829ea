#pragma once

#include <string>

// Why a file did not load as a BMP, in a few words for the tool's stderr: the system's error when it cannot be
// read ("no such file"), else the format the runtime's identifier finds in it ("a PNG image (...)").
std::string LoadFailureReason(const char* path);

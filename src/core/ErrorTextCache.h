#pragma once

#include <string>

// The text of a recognition status, "Internal error status of <status> occurred.", from the process-wide cache.
// An entry is made complete on first use and never changed, so the returned reference (and its c_str()) stays
// valid for the life of the process and may be read by any thread. Throws std::bad_alloc when it cannot be made.
const std::string &GetErrorMessageText(int status);

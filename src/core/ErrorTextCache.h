#pragma once

// The text of a recognition status, "Internal error status of <status> occurred.". The library's own statuses
// have constant texts; any other status's text comes from the process-wide cache, where an entry is made
// complete on first use and never changed. The text stays valid for the life of the process and may be read by
// any thread. Throws std::bad_alloc when a cache entry cannot be made.
const char *GetErrorMessageText(int status);

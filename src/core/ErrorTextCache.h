#pragma once

// The text of a recognition status: "Internal error status of <status> occurred." for each of the library's own
// statuses, and one fixed text for any other value. The texts are constants: valid for the life of the process,
// readable by any thread, and reporting a status allocates nothing.
const char* GetErrorMessageText(int status) noexcept;

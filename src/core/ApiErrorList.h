#pragma once

#include "core/ReadingApi.h"

#include <cstdint>

// The error list that the reading API's and the writer's blocks share: kMaxApiErrors entries filled from the
// front, count entries in use. A count outside 0..63 (a caller's block never cleared) counts as full.

// Stores the entry and returns code; 9014 with nothing stored when the list is full.
int AppendApiError(ApiError* errors, int64_t& count, const char* message, const char* detail, int code) noexcept;

// The entry of a failed status: "Internal Barcode recognition error." and the status's cached text (empty when
// it cannot be made). Returns the status, or 9014 when the list is full.
int AppendStatusError(ApiError* errors, int64_t& count, int status) noexcept;

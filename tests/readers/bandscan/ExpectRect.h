/*
 * Compares two rectangles field by field with non-fatal checks, so one mismatch still reports the
 * other fields.
 */
#pragma once

#include "readers/bandscan/Rect.h"

#include <gtest/gtest.h>

namespace dravel {

inline void ExpectRect(const Rect& actual, const Rect& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
}

} // namespace dravel

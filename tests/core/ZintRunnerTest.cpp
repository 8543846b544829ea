#include "core/PackedDib.h"
#include "support/ZintRunner.h"

#include <cstring>
#include <gtest/gtest.h>

namespace { namespace SOLVAREN_UNITY_ID {

// The fixture path every image test relies on: zint's BMP minus 14 bytes is a 1-bit packed DIB.
TEST(ZintRunner, WritesOneBitPackedDib) {
    const auto dib = Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", "HELLO123"}, "zint_runner_hello");
    ASSERT_GE(dib.size(), sizeof(DibInfoHeader));
    DibInfoHeader header;
    std::memcpy(&header, dib.data(), sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biBitCount, 1);
    EXPECT_GT(header.biWidth, 0);
    EXPECT_NE(header.biHeight, 0);
}

TEST(ZintRunner, FailingZintThrows) {
    EXPECT_THROW(Solvaren::Test::ZintDib({"-b", "20", "-d", ""}, "zint_runner_empty"), std::runtime_error);
}

}} // namespace

/*
 * Holds ssmExpand to its stream format from four sides: hand-written streams, damaged headers,
 * seeded buffers that SsmPack packs first, and each proper prefix of an embedded container. The
 * hand-written cases build streams from small byte vectors, with a helper for each kind of
 * reference, put a header in front and run them through Expand, which hands over heap blocks sized
 * for the case. The round trips work the other way and compare the expansion with the data that
 * was packed.
 */
#include "runtime/SsmExpand.h"

#include "SsmCompressor.h"
#include "test_modules/zelx9920Ssm.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace { namespace SOLVAREN_UNITY_ID {

using Bytes = std::vector<uint8_t>;

// The stream stores a literal as its index in kSsmLiterals, not as the byte itself. EXPECT_GE
// records a failure without stopping, so a value that has no code still returns a byte.
uint8_t Literal(uint8_t value) {
    const int16_t code = kSsmLiteralCodeOf[value];
    EXPECT_GE(code, 0) << "no literal code for " << int{value};
    return static_cast<uint8_t>(code);
}

// A header for expandedSize followed by the stream.
Bytes Container(uint32_t expandedSize, const Bytes& stream) {
    Bytes out(kSsmHeaderSize, 0);
    // Four bytes are copied so that the string's closing zero lands in the fourth magic byte,
    // which HeaderTable shows must be zero.
    std::memcpy(out.data(), "SSM", 4);
    std::memcpy(out.data() + offsetof(SsmHeader, ExpandedSize), &expandedSize, 4);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// Expands from a heap copy of exactly the container's size, so that ASan sees any read past its end, into an
// output of exactly the expanded size. Returns the result and the output.
int Expand(const Bytes& container, Bytes& output, uint32_t outputSize) {
    const auto copy = std::make_unique<uint8_t[]>(std::max<size_t>(container.size(), 1));
    std::copy(container.begin(), container.end(), copy.get());
    output.assign(outputSize, 0xEE);
    const auto out = std::make_unique<char[]>(std::max<size_t>(outputSize, 1));
    const int result =
        ssmExpand(reinterpret_cast<const SsmHeader*>(copy.get()), static_cast<unsigned>(container.size()), out.get());
    // Copied on failure too, so output then holds whatever was written before the stream was
    // refused.
    std::copy(out.get(), out.get() + outputSize, output.begin());
    return result;
}

uint32_t ExpandedSize(const Bytes& container) {
    uint32_t size = 0;
    std::memcpy(&size, container.data() + offsetof(SsmHeader, ExpandedSize), 4);
    return size;
}

// Short back-reference code: length 3..10, distance 1..1024.
Bytes ShortReference(unsigned length, unsigned distance) {
    // The first byte holds length - 3 in bits 2 to 4 and the top two bits of distance - 1 below
    // them. Length 6 at distance 2 gives 0xC0 | 3 << 2 = 0xCC, then 0x01. The ranges are not
    // checked: a length of 11 would spill into bit 5 and read as a long reference.
    const unsigned d = distance - 1;
    return {static_cast<uint8_t>(0xC0 | ((length - 3) << 2) | (d >> 8)), static_cast<uint8_t>(d & 0xFF)};
}

// Long back-reference code: length 4..67, distance 1..16384.
Bytes LongReference(unsigned length, unsigned distance) {
    // Six bits of length - 4 are split four and two over the first two bytes, fourteen bits of
    // distance - 1 six and eight over the last two. Length 67 at distance 20 gives l = 63 and d =
    // 19, so the bytes are 0xEF, 0xC0, 0x13.
    const unsigned l = length - 4;
    const unsigned d = distance - 1;
    return {static_cast<uint8_t>(0xE0 | (l >> 2)), static_cast<uint8_t>(((l & 3) << 6) | (d >> 8)),
            static_cast<uint8_t>(d & 0xFF)};
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The end mark needs both bytes: StreamTable expects failure when a single 0xFF ends the stream or
// is followed by another value.
const Bytes kEnd = {0xFF, 0xFF};

// Follows each value's code back through kSsmLiterals; since a code leads back to one value, no
// two values can share it. The count of 192 equals 0xC0, the lowest first byte ShortReference
// produces.
TEST(SsmExpand, LiteralTableHoldsDistinctValuesAndRawCopyTheRest) {
    int literals = 0;
    for (int value = 0; value < 256; ++value) {
        const int16_t code = kSsmLiteralCodeOf[static_cast<size_t>(value)];
        if (code >= 0) {
            ++literals;
            EXPECT_EQ(kSsmLiterals[static_cast<size_t>(code)], value);
        }
    }
    EXPECT_EQ(literals, 192);
}

TEST(SsmExpand, StreamTable) {
    const uint8_t a = 0x48;
    const uint8_t b = 0x89;
    const uint8_t raw = 0x1A; // not in the literal table
    ASSERT_LT(kSsmLiteralCodeOf[raw], 0);
    Bytes twenty; // twenty distinct literal codes
    Bytes twentyBytes;
    for (uint8_t k = 0; k < 20; ++k) {
        twenty.push_back(k);
        twentyBytes.push_back(kSsmLiterals[k]);
    }
    // The low four bits of a raw copy's first byte hold the count less one: 0xF0 takes one byte,
    // 0xFE fifteen. Sixteen would need 0xFF, which belongs to the end mark.
    Bytes fifteenRaw = {0xFE};
    for (uint8_t i = 0; i < 15; ++i) {
        fifteenRaw.push_back(static_cast<uint8_t>(0x30 + i));
    }
    const auto repeat = [](const Bytes& bytes, size_t times) {
        Bytes out;
        for (size_t i = 0; i < times; ++i) {
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        return out;
    };
    // What a reference of 67 at distance 20 must yield: after 20 bytes it reads its own output, so
    // the twenty bytes come three times and then the first seven again.
    Bytes sixtySeven;
    for (size_t i = 0; i < 67; ++i) {
        sixtySeven.push_back(twentyBytes[i % 20]);
    }

    struct Row {
        const char* name;
        uint32_t expandedSize;
        Bytes stream;
        bool ok;
        Bytes expected; // when ok
    };
    // In the largest-distance row each block expands to 1 + 30 + 1 = 32 bytes and 512 blocks fill
    // 16384, so the reference reaches the very first byte and copies four times a. The two rows
    // that reach before the output start miss by one byte: distance 2 after one byte, 21 after
    // twenty. Failing rows leave expected empty because only the result is compared.
    const Row rows[] = {
        {"length 10 at distance 1 repeats the last byte ten times", 11,
         Join({{Literal(a)}, ShortReference(10, 1), kEnd}), true, Bytes(11, a)},
        {"the same stream one byte short of the expanded size",
         12,
         Join({{Literal(a)}, ShortReference(10, 1), kEnd}),
         false,
         {}},
        {"a longer length than distance repeats a pair",
         8,
         Join({{Literal(a), Literal(b)}, ShortReference(6, 2), kEnd}),
         true,
         {a, b, a, b, a, b, a, b}},
        {"long reference of 67 at distance 20", 87, Join({twenty, LongReference(67, 20), kEnd}), true,
         Join({twentyBytes, sixtySeven})},
        {"long reference at the largest distance", 16384 + 4,
         Join({repeat(Join({{Literal(a)},
                            ShortReference(10, 1),
                            ShortReference(10, 1),
                            ShortReference(10, 1),
                            {Literal(b)}}),
                      16384 / 32),
               LongReference(4, 16384), kEnd}),
         true, Join({repeat(Join({Bytes(31, a), {b}}), 16384 / 32), {a, a, a, a}})},
        {"raw copy of one byte", 1, Join({{0xF0, raw}, kEnd}), true, {raw}},
        {"raw copy of fifteen bytes", 15, Join({fifteenRaw, kEnd}), true,
         Bytes(fifteenRaw.begin() + 1, fifteenRaw.end())},
        {"nothing to expand", 0, kEnd, true, {}},
        {"no end mark", 1, {Literal(a)}, false, {}},
        {"an empty stream", 0, {}, false, {}},
        {"255 followed by another byte", 1, {Literal(a), 0xFF, 0x00}, false, {}},
        {"255 as the last byte", 1, {Literal(a), 0xFF}, false, {}},
        {"distance before the output start", 4, Join({{Literal(a)}, ShortReference(3, 2), kEnd}), false, {}},
        {"long distance before the output start", 21, Join({twenty, LongReference(4, 21), kEnd}), false, {}},
        {"a literal past the expanded size", 1, {Literal(a), Literal(b), 0xFF, 0xFF}, false, {}},
        {"a reference past the expanded size", 5, Join({{Literal(a)}, ShortReference(5, 1), kEnd}), false, {}},
        {"a raw copy past the expanded size", 14, Join({fifteenRaw, kEnd}), false, {}},
        {"a short reference without its operand", 1, {Literal(a), 0xC0}, false, {}},
        {"a long reference with one operand byte", 1, {Literal(a), 0xE0, 0x00}, false, {}},
        {"a raw copy running past the end", 15, {0xFE, 1, 2, 3}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes output;
        const int result = Expand(Container(row.expandedSize, row.stream), output, row.expandedSize);
        EXPECT_EQ(result, row.ok ? 1 : 0);
        if (row.ok) {
            EXPECT_EQ(output, row.expected);
        }
    }
}

TEST(SsmExpand, HeaderTable) {
    const Bytes good = Container(1, {Literal(0x00), 0xFF, 0xFF});
    struct Row {
        const char* name;
        Bytes container;
        bool ok;
    };
    // The last two rows start as copies of the good container and are damaged below by index, so
    // their positions matter.
    std::vector<Row> rows = {
        {"a good container", good, true},
        {"magic SSX", good, false},
        {"magic SSM with a non-zero fourth byte", good, false},
    };
    rows[1].container[2] = 'X';
    rows[2].container[3] = 1;
    for (size_t size = 0; size < kSsmHeaderSize; ++size) {
        rows.push_back({"a header shorter than 28 bytes", Bytes(good.begin(), good.begin() + size), false});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(row.container.size()) + " bytes");
        Bytes output;
        EXPECT_EQ(Expand(row.container, output, 1), row.ok ? 1 : 0);
    }
    // A null header fails even with a size that would cover one.
    EXPECT_EQ(ssmExpand(nullptr, 100, nullptr), 0);
}

// Seeded buffers from 0 to 70,000 bytes made of runs, repeats at distances up to 20,000 (beyond the longest
// reference), random bytes and code-like bytes.
Bytes SeededBuffer(std::mt19937& random) {
    // Sizes spread over every order of magnitude: most are small, some reach 70,000.
    const double exponent = std::uniform_real_distribution<double>(0.0, std::log(70001.0))(random);
    // exp gives 1 to 70001, so sizes run from 0 to 70,000; about half stay under 264 bytes, as the
    // square root of 70001 is the middle of the range.
    const auto size = static_cast<size_t>(std::exp(exponent)) - 1;
    Bytes out;
    out.reserve(size);
    std::uniform_int_distribution<int> byte(0, 255);
    while (out.size() < size) {
        const size_t left = size - out.size();
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0: { // a run
            const auto length = std::min<size_t>(left, std::uniform_int_distribution<size_t>(1, 300)(random));
            out.insert(out.end(), length, static_cast<uint8_t>(byte(random)));
            break;
        }
        case 1: { // a repeat of earlier bytes, overlapping itself when the distance is short
            // Nothing to repeat yet; the loop draws another kind.
            if (out.empty()) {
                break;
            }
            const size_t distance =
                std::uniform_int_distribution<size_t>(1, std::min<size_t>(out.size(), 20000))(random);
            const auto length = std::min<size_t>(left, std::uniform_int_distribution<size_t>(1, 200)(random));
            // out grows with each push, so the source index moves on as well: distance 2 after a,
            // b appends a, b, a, b.
            for (size_t i = 0; i < length; ++i) {
                out.push_back(out[out.size() - distance]);
            }
            break;
        }
        case 2: { // random bytes
            const auto length = std::min<size_t>(left, std::uniform_int_distribution<size_t>(1, 60)(random));
            for (size_t i = 0; i < length; ++i) {
                out.push_back(static_cast<uint8_t>(byte(random)));
            }
            break;
        }
        default: { // bytes of the literal table, as code mostly is
            const auto length = std::min<size_t>(left, std::uniform_int_distribution<size_t>(1, 100)(random));
            for (size_t i = 0; i < length; ++i) {
                out.push_back(kSsmLiterals[std::uniform_int_distribution<size_t>(0, 191)(random)]);
            }
            break;
        }
        }
    }
    return out;
}

// 10,000 buffers in four shards that ctest runs side by side; buffer i comes from its own seed.
class SsmRoundTrip : public ::testing::TestWithParam<int> {};

// Shard 1 takes buffers 1, 5, 9 and so on. The seed depends on i alone, so the index in a failure
// message is enough to rebuild that buffer.
TEST_P(SsmRoundTrip, SeededBuffersRoundTripThroughThePacker) {
    constexpr int kBuffers = 10000;
    constexpr int kShards = 4;
    size_t largest = 0;
    Bytes output;
    for (int i = GetParam(); i < kBuffers; i += kShards) {
        std::mt19937 random(20240520u + static_cast<unsigned>(i));
        const Bytes data = SeededBuffer(random);
        largest = std::max(largest, data.size());
        const Bytes container = Solvaren::Tools::SsmPack(data, "seeded.dll");
        ASSERT_EQ(ExpandedSize(container), data.size());
        output.assign(data.size(), 0);
        ASSERT_EQ(ssmExpand(reinterpret_cast<const SsmHeader*>(container.data()),
                            static_cast<unsigned>(container.size()), reinterpret_cast<char*>(output.data())),
                  1)
            << "buffer " << i;
        ASSERT_EQ(output, data) << "buffer " << i;
    }
    // Shows that the shard did reach large inputs: about 3 percent of the sizes exceed 50,000,
    // some 75 of its 2,500 buffers.
    EXPECT_GT(largest, 50000u);
}

// Range leaves out its end, giving 0 to 3; it must match kShards, or some buffers go untested.
INSTANTIATE_TEST_SUITE_P(Shards, SsmRoundTrip, ::testing::Range(0, 4));

TEST(SsmExpand, PackerWritesTheHeaderAndADeterministicStream) {
    const Bytes data(5000, 0x90);
    const Bytes container = Solvaren::Tools::SsmPack(data, "zelx8820.dll");
    ASSERT_GE(container.size(), kSsmHeaderSize + 2);
    // This name fills its twelve bytes exactly, leaving no closing zero.
    EXPECT_EQ(std::memcmp(container.data(), "SSM\0zelx8820.dll", 16), 0);
    uint32_t fields[3] = {};
    std::memcpy(fields, container.data() + 16, sizeof fields);
    EXPECT_EQ(fields[0], 0u);
    EXPECT_EQ(fields[1], 5000u);
    EXPECT_EQ(fields[2], 8192u);
    EXPECT_EQ(container[container.size() - 1], 0xFF);
    EXPECT_EQ(container[container.size() - 2], 0xFF);
    // At three bytes for 67, long references need about 225 bytes for the run, plus 28 of header
    // and a few more; short references alone would take about 1,000.
    EXPECT_LT(container.size(), 300u); // a run packs into long references
    EXPECT_EQ(Solvaren::Tools::SsmPack(data, "zelx8820.dll"), container);

    const Bytes shortName = Solvaren::Tools::SsmPack(data, "m.dll");
    EXPECT_EQ(std::memcmp(shortName.data() + 4, "m.dll\0\0\0\0\0\0\0", 12), 0);
    const Bytes longName = Solvaren::Tools::SsmPack(data, "a-long-module-name.dll");
    // A longer name is cut to its first twelve characters.
    EXPECT_EQ(std::memcmp(longName.data() + 4, "a-long-modul", 12), 0);
}

TEST(SsmExpand, EveryTruncationOfARealContainerFails) {
    using Solvaren::Modules::kZelx9920Ssm;
    using Solvaren::Modules::kZelx9920SsmSize;
    const Bytes container(kZelx9920Ssm, kZelx9920Ssm + kZelx9920SsmSize);
    const uint32_t expanded = ExpandedSize(container);
    Bytes output;
    // The whole container must expand first, or the failures below would prove nothing. The
    // shortest prefixes lack a full header; the longest lacks only the second 0xFF.
    ASSERT_EQ(Expand(container, output, expanded), 1);
    EXPECT_LT(container.size(), expanded); // the image does pack
    for (size_t size = 0; size < container.size(); ++size) {
        SCOPED_TRACE(size);
        ASSERT_EQ(Expand(Bytes(container.begin(), container.begin() + static_cast<ptrdiff_t>(size)), output, expanded),
                  0);
    }
}

}} // namespace

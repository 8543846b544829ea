/*
 * Builds the inputs for reading tests and turns the reading API's answer into plain values that
 * tests can compare. The two QR helpers have zint render a symbol, then redraw it pixel by pixel
 * through InkDib, leaving chosen pixels white. ReadDib makes the API call and copies status,
 * errors and records into a ReadOutcome that outlives the API's block. ExpectOneUndecoded checks
 * such an outcome, and Describe turns it into text for failure messages.
 */
#include "BlackboxReads.h"

#include "core/PackedDib.h"
#include "support/DibTransform.h"
#include "support/PostalRender.h"
#include "support/ZintRunner.h"

#include <gtest/gtest.h>
#include <sstream>

namespace Solvaren::Test {

ReaderParameters Parameters(uint64_t types, int orientation) {
    ReaderParameters p = DefaultReaderParameters;
    p.BarcodeTypes = types;
    p.Orientation = orientation;
    return p;
}

std::vector<std::string> Joined(std::vector<std::string> common, const std::vector<std::string>& own) {
    common.insert(common.end(), own.begin(), own.end());
    return common;
}

std::vector<uint8_t> QRHelloWithDataPainted() {
    const std::vector<uint8_t> hello =
        ZintDib({"-b", "58", "--quietzones", "--scale=4", "-d", "HELLO"}, "qr-hello-painted");
    // 21 modules plus a quiet zone of 4 on each side make 29, and 29 * 8 px = 232.
    const int size = 232;
    return InkDib(size, size, [&hello](int x, int y) {
        const bool painted = x >= 104 && x <= 199 && y >= 104 && y <= 199;
        return !painted && DibIsDark(hello, x, y);
    });
}

std::vector<uint8_t> QRHelloWithTopRightFinderCut(int version) {
    const std::vector<uint8_t> hello =
        ZintDib({"-b", "58", "--vers=" + std::to_string(version), "--quietzones", "--scale=4", "-d", "HELLO"},
                "qr-hello-cut-" + std::to_string(version));
    // Version 1 gives 21 modules, a size of 232 and left = 144, so the white lines fall on x 171
    // and 172 and on y 59 and 60.
    const int modules = 4 * version + 17;
    const int size = (modules + 8) * 8;
    // The finder spans 56 px from (left, 32); the cut runs through the middle of its core.
    const int left = (4 + modules - 7) * 8;
    return InkDib(size, size, [&hello, left](int x, int y) {
        const bool column = (x == left + 27 || x == left + 28) && y >= 32 && y <= 87;
        const bool row = (y == 59 || y == 60) && x >= left && x <= left + 55;
        return !column && !row && DibIsDark(hello, x, y);
    });
}

ReadOutcome ReadDib(const std::vector<uint8_t>& dib, const ReaderParameters& parameters) {
    ReadOutcome outcome;
    // Zeroed so that both loops below run no times if the call fills in nothing.
    ReadResultBlock block{};
    outcome.status =
        ReadBarcodesChecked(&parameters, reinterpret_cast<const PackedDib*>(dib.data()), dib.size(), &block);
    for (int64_t i = 0; i < block.errorCount && i < kMaxApiErrors; ++i) {
        outcome.errors.push_back(block.errors[i].code);
    }
    for (int64_t i = 0; i < block.resultCount; ++i) {
        const ReadResultRecord& r = block.results[i];
        ReadRecord record;
        record.name = r.name != nullptr ? std::string(r.name) : std::string();
        // Copying by length keeps NUL bytes inside the value; a null pointer or a length of zero
        // leaves it empty.
        if (r.value != nullptr && r.valueLength > 0) {
            record.value.assign(reinterpret_cast<const char*>(r.value), static_cast<std::size_t>(r.valueLength));
        }
        record.confidence = r.confidence;
        record.skew = r.skew;
        record.type = r.type;
        record.checksumValid = r.checksumValid;
        record.corners = {IntPoint(static_cast<int>(r.point1x), static_cast<int>(r.point1y)),
                          IntPoint(static_cast<int>(r.point2x), static_cast<int>(r.point2y)),
                          IntPoint(static_cast<int>(r.point3x), static_cast<int>(r.point3y)),
                          IntPoint(static_cast<int>(r.point4x), static_cast<int>(r.point4y))};
        record.cells = {r.symbolValue1, r.symbolValue2, r.symbolValue3, r.symbolValue4, r.symbolValue5};
        outcome.records.push_back(record);
    }
    // Must come after the loops, which read names and values through the block's pointers; the
    // records hold their own copies.
    FreeReadResults(&block);
    return outcome;
}

void ExpectOneUndecoded(const ReadOutcome& outcome, const std::array<IntPoint, 4>& corners) {
    // A failed ASSERT returns from this function only, which protects front() below, but the
    // calling test carries on.
    ASSERT_EQ(outcome.records.size(), 1u) << Describe(outcome);
    const ReadRecord& r = outcome.records.front();
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.type, 0u);
    EXPECT_EQ(r.confidence, 30);
    EXPECT_EQ(r.corners, corners);
}

std::string Describe(const ReadOutcome& outcome) {
    std::ostringstream text;
    text << "status " << outcome.status;
    for (const int e : outcome.errors) {
        text << " error " << e;
    }
    for (const ReadRecord& r : outcome.records) {
        text << "\n  [" << r.name << "] ";
        for (const char c : r.value) {
            if (c >= 0x20 && c < 0x7f) {
                text << c;
            } else {
                // The mask stops a negative char from printing as fffffffc instead of fc. There is
                // no zero padding, so byte 4 prints as \x4. std::dec is needed because std::hex
                // would otherwise stick to the numbers that follow.
                text << "\\x" << std::hex << (static_cast<int>(c) & 0xff) << std::dec;
            }
        }
        text << " type " << r.type << " confidence " << r.confidence << " skew " << r.skew;
        for (const IntPoint& p : r.corners) {
            text << " (" << p.x << "," << p.y << ")";
        }
    }
    return text.str();
}

} // namespace Solvaren::Test

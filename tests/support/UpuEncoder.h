#pragma once

#include <cstddef>
#include <string>

namespace Solvaren::Test {

// The fields of one UPU S18 4-state symbol as bar values: format (bars 0-1), issuer code (2-5, 9-12), equipment
// (13-18), bar 19, date and time (20-27, 18C), item number (28-29 or 20-29, and the five bars after the second
// flag), the second flag (bar 51 or 69). Bars 6-8 and the three before the second flag carry nothing read.
struct UpuFields {
    int format;
    int issuer;
    int equipment[3];
    int flag19;
    int dateTime;
    long long item;
    int flagEnd;
};

// The bar-state string ('F', 'A', 'D', 'T') of a symbol of 57 or 75 bars: bars 0-29 and the last nine bars carry
// the 13 data symbols; the 12 check symbols of the 25-symbol Reed-Solomon code over GF(64) follow from bar 30
// (57 bars keep only the first six).
std::string EncodeUpu(const UpuFields& fields, std::size_t length);

} // namespace Solvaren::Test

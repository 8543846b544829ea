#pragma once

#include "core/BitmapView.h"
#include "core/ReaderSettings.h"
#include "readers/pdf417/PDF417PatternScan.h"

#include <string>
#include <vector>

// Symbols and scan candidates for the PDF417 locator and grid tests.
namespace Solvaren::Test {

// zint -b 55 --quietzones --cols=5 --rows=10 --secure=2 -d 'PDF417 ten rows' with extra arguments (scale, rotation).
std::vector<std::string> PDF417FrameArgs(const std::vector<std::string>& extra);
// A fixture name made of the extra arguments.
std::string PDF417FrameFixture(const std::vector<std::string>& extra);

// zint -b 56 --whitesp=16 --vwhitesp=2 --scale=1.5 --cols=3 --secure=2 -d 'Compact PDF417 check': 8 rows, 3 data
// columns, level 2, ink from (48, 6) to (305, 77).
std::vector<std::string> PDF417CompactFrameArgs();

// One scan line of ScanPDF417StartStopPatterns from start to the area's edge, rightward or downward: the scan of
// the area narrowed to that line. Candidates are appended.
void ScanPDF417LineHorizontal(IntPoint start, const ReaderSettings& area, const tagBITMAP& image,
                              std::vector<PDF417PatternCandidate>& out);
void ScanPDF417LineVertical(IntPoint start, const ReaderSettings& area, const tagBITMAP& image,
                            std::vector<PDF417PatternCandidate>& out);

// The first candidate of the kind (998 start, 999 stop pattern) on one scan line: a row from (0, at) or, across a
// turned symbol, a column from (at, 0). False when the line crosses none.
bool PDF417StartCandidateOnLine(const tagBITMAP& image, bool vertical, int at, PDF417PatternCandidate* out,
                                int32_t kind = 998);
// The same on the line through the image's middle.
bool PDF417MiddleStartCandidate(const tagBITMAP& image, bool vertical, PDF417PatternCandidate* out, int32_t kind = 998);

// Every candidate of the reader's scan (lines 8 px apart at 0, 45, 90 and 315 degrees over the whole image).
std::vector<PDF417PatternCandidate> PDF417ScanCandidates(const tagBITMAP& image);

} // namespace Solvaren::Test

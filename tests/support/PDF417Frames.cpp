/*
 * Supplies zint arguments for PDF417 test symbols and runs the start and stop pattern scan over a
 * single line or a whole image. The line functions narrow a copy of the settings to a strip one
 * pixel thick and append what the scan finds. The candidate lookups go through them and pick the
 * first hit of the wanted kind.
 */
#include "support/PDF417Frames.h"

#include "core/ReaderSettings.h"

namespace Solvaren::Test {

std::vector<std::string> PDF417FrameArgs(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"-b", "55"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--quietzones", "--cols=5", "--rows=10", "--secure=2", "-d", "PDF417 ten rows"});
    return args;
}

std::string PDF417FrameFixture(const std::vector<std::string>& extra) {
    std::string name = "pdf417-frame";
    for (const std::string& e : extra) {
        // Drops one leading dash: "--scale=2" turns the name into "pdf417-frame-scale=2". An empty
        // argument would make substr throw.
        name += e.substr(1);
    }
    return name;
}

std::vector<std::string> PDF417CompactFrameArgs() {
    return {"-b",       "56",         "--whitesp=16", "--vwhitesp=2",        "--scale=1.5",
            "--cols=3", "--secure=2", "-d",           "Compact PDF417 check"};
}

void ScanPDF417LineHorizontal(IntPoint start, const ReaderSettings& area, const tagBITMAP& image,
                              std::vector<PDF417PatternCandidate>& out) {
    // A start outside the image adds nothing and leaves earlier candidates in place.
    if (!BitmapContainsPoint(image, start)) {
        return;
    }
    // Working on a copy keeps the caller's other settings in force and its area unchanged.
    ReaderSettings line = area;
    line.Area = {start.x, start.y, area.Area.right, start.y + 1};
    ScanPDF417StartStopPatterns(line, image, out, 0, 1, 0);
}

void ScanPDF417LineVertical(IntPoint start, const ReaderSettings& area, const tagBITMAP& image,
                            std::vector<PDF417PatternCandidate>& out) {
    if (!BitmapContainsPoint(image, start)) {
        return;
    }
    ReaderSettings line = area;
    // Right is excluded, so the strip is the single column start.x, read downward at angle 90.
    line.Area = {start.x, start.y, start.x + 1, area.Area.bottom};
    ScanPDF417StartStopPatterns(line, image, out, 0, 1, 90);
}

bool PDF417StartCandidateOnLine(const tagBITMAP& image, bool vertical, int at, PDF417PatternCandidate* out,
                                int32_t kind) {
    ReaderSettings settings;
    settings.Area = {0, 0, image.bmWidth, image.bmHeight};
    std::vector<PDF417PatternCandidate> found;
    if (vertical) {
        ScanPDF417LineVertical({at, 0}, settings, image, found);
    } else {
        ScanPDF417LineHorizontal({0, at}, settings, image, found);
    }
    // The scan's own order decides which candidate is first. When none matches, out is left as it
    // was.
    for (const PDF417PatternCandidate& c : found) {
        if (c.kind == kind) {
            *out = c;
            return true;
        }
    }
    return false;
}

bool PDF417MiddleStartCandidate(const tagBITMAP& image, bool vertical, PDF417PatternCandidate* out, int32_t kind) {
    return PDF417StartCandidateOnLine(image, vertical, vertical ? image.bmWidth / 2 : image.bmHeight / 2, out, kind);
}

std::vector<PDF417PatternCandidate> PDF417ScanCandidates(const tagBITMAP& image) {
    ReaderSettings settings;
    settings.Area = {0, 0, image.bmWidth, image.bmHeight};
    std::vector<PDF417PatternCandidate> candidates;
    // The four passes append to one list, so candidates are grouped by angle and one pattern can
    // appear more than once.
    for (int32_t angle : {0, 45, 90, 315}) {
        ScanPDF417StartStopPatterns(settings, image, candidates, 0, 8, angle);
    }
    return candidates;
}

} // namespace Solvaren::Test

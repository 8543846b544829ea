#pragma once

#include "readers/bandscan/CodeAbstract.h"
#include "readers/bandscan/DataBarValue.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dravel {

// The GS1 DataBar Limited decoder: each check character on a scan line gives a leading and a trailing edge
// line, linked to each other; the data characters read beside them make the symbol.
class CodeRSSLimited : public CodeAbstract {
public:
    CodeRSSLimited();
    explicit CodeRSSLimited(int bandCount);

    bool AcceptsWholeCandidates() const override { return true; }
    int FindFinders(int x, int y, int runCount, const int* runs, int angle, int threshold, int band) override;
    // Takes the pixels before each check pattern from lineWindows.
    int FindFindersWith(RatioWindowScan& lineWindows, int x, int y, int runCount, const int* runs, int angle,
                        int threshold, int band) override;
    int DecodeEdgePair(int* buffer, EdgeLine* leading, EdgeLine* trailing) override;
    std::string FormatText(const std::string& text) override;
    int GetSymbologyIndex() const override { return 19; }
    int GetCompanionIndex(int index) const override { return index == 27 ? 27 : -1; }
    double GetLeadingSpacing() const override { return 0.0; }
    double GetTrailingSpacing() const override { return 0.0; }
    // The two lines of a check character are linked when they are found.
    void LinkEdgeLines(int) override {}
    void ValidateResults() override;

    // The check value 0 to 88 of the 14 runs from index i, or -1; t is their pixel total when the caller has it.
    static int DecodeCheckPattern(const int* runs, int i);
    static int DecodeCheckPattern(const int* runs, int i, long long t);
    // One element of a check pattern in a window of t > 0 pixels: the run with the carry of the elements before
    // it rounds to 1 to 3 of the 18 modules (4 reads as 3, the excess carried on); carry becomes the next
    // element's. 0 when the run lies outside t / 24 .. t / 4 (integer divisions) or rounds to less than 1 or to
    // more than 4 modules. Compared without dividing: for integers a, a < t / 24 exactly when 24 x (a + 1) <= t,
    // a > t / 4 when 4 x a > t, and a > k x t + t / 2 when 2 x (a - k x t) > t.
    static int CheckElementModules(long long run, long long t, long long& carry) {
        const long long y = 18 * run + carry;
        const int bad = static_cast<int>(24 * (run + 1) <= t) | static_cast<int>(4 * run > t) |
                        static_cast<int>(y <= -t) | static_cast<int>(2 * y > 9 * t);
        return (1 - bad) * RoundCheckElement(y, t, carry);
    }
    // The module width 1 to 3 of an element whose scaled width with the carry is y, as CheckElementModules rounds it
    // when the element is not rejected; carry becomes the next element's.
    static int RoundCheckElement(long long y, long long t, long long& carry) {
        const int modules = 1 + static_cast<int>(2 * y > 3 * t) + static_cast<int>(2 * y > 5 * t);
        carry = y - modules * t;
        return modules;
    }
    // Whether both runs lie within d / 24 .. d / 12 (integer divisions), as the last two runs of a check pattern
    // of d pixels must.
    static bool EndsInNarrowPair(long long a, long long b, long long d) {
        if (d < 0) {
            const auto inRange = [d](long long run) { return run >= d / 24 && run <= d / 12; };
            return inRange(a) && inRange(b);
        }
        // For d >= 0: run >= d / 24 exactly when 24 x (run + 1) > d, and run <= d / 12 when 12 x run <= d.
        return static_cast<bool>(static_cast<int>(24 * (a + 1) > d) & static_cast<int>(24 * (b + 1) > d) &
                                 static_cast<int>(12 * a <= d) & static_cast<int>(12 * b <= d));
    }
    // EndsInNarrowPair for d > 0, one unsigned comparison a run: 24 x (run + 1) > d and 12 x run <= d say that
    // 24 x run - d + 23 lies in 0 .. d + 23.
    static bool EndsInNarrowPairOfPositive(long long a, long long b, long long d) {
        const auto inRange = [d](long long run) {
            return static_cast<unsigned long long>(24 * run - d + 23) <= static_cast<unsigned long long>(d + 23);
        };
        return static_cast<bool>(static_cast<int>(inRange(a)) & static_cast<int>(inRange(b)));
    }
    // A data character of `modules` (26) modules from its 14 pixel widths in symbol order: value x 100 plus its
    // weighted sum mod 89, or -1.
    static int DecodeCharacter(int modules, bool leftCharacter, const int widths[14]);
    static void WidthsFromEdgeSums(int modules, const int e[12], int w[14]);
    static bool ContainsLine(const std::vector<EdgeLine*>& list, const EdgeLine* line);
    static void MoveEdgeOutward(EdgeLine& line, bool towardStart);
    static void AdjustResultEdges(EdgeLine& start, EdgeLine& end);
    int GetLinkageFlag() const { return linkageFlag; }

    // A window of 14 runs that reads as a check pattern: its first run, check value and pixel total.
    struct CheckWindow {
        int start;
        int value;
        long long total;
    };
    // The check value of the 14 runs from start of total t when t is positive and their last two runs make a
    // narrow pair, else -1.
    static int CheckWindowValue(const int* runs, int start, long long t);
    // The windows from run s on, every other run (s + 13 < runCount), that CheckWindowValue reads, in order.
    // With the vector paths, eight windows at a time in 16-bit lanes, where a window whose total leaves the lanes,
    // or a line with a negative run, is read one window at a time; without, every window one at a time.
    std::span<const CheckWindow> FindCheckWindows(const int* runs, int s, int runCount);

private:
    // Window w's entry when its value is not negative; gives the new count of windows found.
    std::size_t TakeCheckWindow(int s, std::size_t w, int value, long long total, std::size_t found);
    // Window w read alone, then taken.
    std::size_t ReadCheckWindow(const int* runs, int s, std::size_t w, std::size_t found);
    // FindCheckWindows' vector path over the count windows; gives how many were found.
    std::size_t FindCheckWindowsInLanes(const int* runs, int s, std::size_t count);

    int linkageFlag = 0;
    // The pixels before the runs when the caller shares none.
    RatioWindowScan ownLine;
    std::vector<CheckWindow> windows;
    // A line's runs of even and odd index from s on, 36 times their widths, and the sums of each pair, for the
    // lanes; past the last window they are zero.
    std::vector<int16_t> evenRuns;
    std::vector<int16_t> oddRuns;
    std::vector<int16_t> pairSums;
    // Each window's total in the lanes, and the windows that pass the first tests.
    std::vector<int16_t> totals;
    std::vector<uint32_t> screened;
};

} // namespace dravel

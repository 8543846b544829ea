/*
 * Joins finder patterns met on single scan lines into edge lines, pairs leading with trailing
 * edges, and settles decoded texts by vote. RegisterFinderAt adds a finder to an open line of its
 * band or starts a new one, and CloseEdgeLines takes out the lines that the scan has left behind.
 * An open line sits in two indexes that must agree: a list per key, searched for a continuation,
 * and a chain by deadline, which decides its closing. LinkEdgeLines and CompactEdgeLines work on
 * two separate lists, filled through the Add methods. Decoded values enter through AddResult,
 * ValidateResults uses up their votes, and MergeResults drops the weaker of overlapping records.
 */
#include "readers/bandscan/CodeAbstract.h"

#include "core/SaturatingCast.h"
#include "readers/bandscan/Chomper.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravel {

namespace {

// A character with this code casts no vote for its position in ConsolidateVotes, and a candidate
// that contains it cannot be taken whole.
constexpr char kUnread = 127;

// Symbologies whose finder lines are taken without the continuation test.
bool SkipsContinuationTest(int symbologyIndex) {
    // Only AcceptsPoint is skipped for these two; the key and the width window must still match,
    // both within a band and across bands.
    return symbologyIndex == 11 || symbologyIndex == 12;
}

#if defined(__SSE2__)
// The low 32 bits of each lane's product with b, whose lanes 0 and 2 hold the factor (SSE2 has no 32-bit multiply).
__m128i MultiplyLanes(__m128i a, __m128i b) {
    // The multiply reads lanes 0 and 2 only, so lanes 1 and 3 are shifted into their places for a
    // second one. The shuffles move the low halves of the products to the front, and the unpack
    // interleaves them back into the order 0, 1, 2, 3.
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), b);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
#endif

// The same-key filter runs in 32-bit lanes while the finder width, the divisor and every step stay within these:
// a width window then ends below kLaneGap, a gap above it reaches no width in the window, and the product of a gap
// up to it with the divisor fits in 31 bits.
constexpr int64_t kLaneWidth = int64_t{1} << 19;
// With the largest width, 524288, the window ends at 524288 * 10 / 9 = 582542, below the gap limit
// of 1048576. That gap times this divisor is 2^30, which a signed lane still holds.
constexpr int kLaneDivisor = 1024;
constexpr int kLaneGap = 1 << 20;
// Two steps strictly between -2^29 and 2^29 differ by less than 2^30, so their 32-bit difference
// cannot wrap.
constexpr int64_t kLaneStep = int64_t{1} << 29;

// Calls Release once per entry, so an entry must be non-null and stand for one reference held by
// the list.
void ReleaseAll(std::vector<EdgeLine*>& lines) {
    for (EdgeLine* line : lines) {
        line->Release();
    }
    lines.clear();
}

} // namespace

// Marks an update as running for as long as the guard lives. It does not wait: a second guard on a
// set flag throws. Its destructor does not run in that case, so the flag of the first holder stays
// set until that one ends, by return or by exception.
class CodeAbstract::Guard {
public:
    explicit Guard(bool& flag) : m_flag(flag) {
        if (m_flag) {
            throw std::logic_error("result list updated by two tasks at once");
        }
        m_flag = true;
    }
    ~Guard() { m_flag = false; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& m_flag;
};

CodeAbstract::CodeAbstract() {
    Init(1, false);
}

CodeAbstract::CodeAbstract(int bandCount) {
    Init(bandCount, false);
}

CodeAbstract::CodeAbstract(int bandCount, bool strictTest) {
    Init(bandCount, strictTest);
}

// Clearing drops list entries without releasing them, so the lists must hold no references when
// this runs.
void CodeAbstract::Init(int bandCount, bool strictTest) {
    busy = false;
    appendBusy = false;
    strict = strictTest;
    leadingEdges.clear();
    trailingEdges.clear();
    results.clear();
    // A count of 0 is taken as 1. The number of entries made here matters later: CloseEdgeLines
    // recycles short lines only while the maps hold a single band.
    const int bands = bandCount == 0 ? 1 : bandCount;
    const auto reset = [bands](auto& map) {
        map.clear();
        for (int band = 0; band < bands; ++band) {
            map[band];
        }
    };
    reset(closedLeading);
    reset(closedTrailing);
    reset(openLeading);
    reset(openTrailing);
}

// The lines are released while ownedLines and madeLines still hold their storage, since members
// are destroyed after this body. The qualified name states that this class's own version runs;
// overrides of derived classes are out of reach by now.
CodeAbstract::~CodeAbstract() {
    ReleaseAll(leadingEdges);
    ReleaseAll(trailingEdges);
    CodeAbstract::ResetEdgeMaps();
}

// Visits bands 0 to size - 1, so band numbers must run from 0 without gaps. The size is read
// before the loop because indexing a map with a missing band would add it.
void CodeAbstract::ResetEdgeMaps() {
    for (BandMap* map : {&closedLeading, &closedTrailing}) {
        const int entries = static_cast<int>(map->size());
        for (int band = 0; band < entries; ++band) {
            ReleaseAll((*map)[band]);
        }
    }
    for (OpenMap* map : {&openLeading, &openTrailing}) {
        const int entries = static_cast<int>(map->size());
        for (int band = 0; band < entries; ++band) {
            ReleaseOpen((*map)[band]);
        }
    }
}

// Visits the overflow chain first and then the ring slots by index, not by age; callers that need
// the order of creation sort by made. Before the first use of the ring there are no slots to
// visit. Band may be const, which hands the chains out read-only.
template <typename Band, typename Visit> void CodeAbstract::ForEachChain(Band& band, Visit visit) {
    visit(band.overflow);
    for (auto& chain : band.ring) {
        visit(chain);
    }
}

// Releases the open lines and empties both indexes together: pool entries point into the lists
// held by slots and byKey, so neither may outlive the other. The ring keeps its size, with its
// chains set to empty.
void CodeAbstract::ReleaseOpen(OpenBand& band) {
    ForEachChain(band, [&band](uint32_t& chain) {
        for (uint32_t k = chain; k != kNoEntry; k = band.pool[k].next) {
            band.pool[k].line->Release();
        }
        chain = kNoEntry;
    });
    band.pool.clear();
    band.spare = kNoEntry;
    band.cursor = 0;
    // The lowest value puts no line past any position, so an empty band is closed by deadline.
    band.latestScan = INT64_MIN;
    band.wideSteps = false;
    band.slots.clear();
    band.byKey.clear();
}

// Picks the chain for a deadline: a ring slot inside the window of kRing values that starts at the
// cursor, otherwise overflow. With the cursor at 100, deadline 100 goes to the ring and 99 to
// overflow. CloseEdgeLines empties a ring slot without looking at deadlines, so a slot must never
// mix two of them.
uint32_t& CodeAbstract::ChainOf(OpenBand& band, int64_t deadline) {
    if (deadline >= band.cursor && deadline - band.cursor < kRing) {
        if (band.ring.empty()) {
            band.ring.assign(static_cast<std::size_t>(kRing), kNoEntry);
        }
        return band.ring[RingIndex(deadline)];
    }
    return band.overflow;
}

// Puts the entry at the head of its chain. The entry's deadline must be set before, as it selects
// the chain.
void CodeAbstract::Place(OpenBand& band, uint32_t index) {
    uint32_t& chain = ChainOf(band, band.pool[index].deadline);
    band.pool[index].next = chain;
    chain = index;
}

void CodeAbstract::AddEntry(OpenBand& band, const OpenEntry& entry) {
    uint32_t index = band.spare;
    if (index != kNoEntry) {
        // The spare list runs through the same next field, so its head must move on before the
        // entry overwrites the slot.
        band.spare = band.pool[index].next;
        band.pool[index] = entry;
    } else {
        // The value kNoEntry marks the end of a chain, so it must never become a real index.
        if (band.pool.size() >= kNoEntry) {
            throw std::length_error("too many open edge lines");
        }
        index = static_cast<uint32_t>(band.pool.size());
        band.pool.push_back(entry);
    }
    Place(band, index);
}

// Takes the line's entry out of its chain and returns its index, or kNoEntry if it is not found.
// The deadline must be the one the entry was placed under, not the one after a new point. The
// entry keeps its place in the pool, ready for Place.
uint32_t CodeAbstract::Unplace(OpenBand& band, const EdgeLine& line, int64_t deadline) {
    const auto take = [&band, &line](uint32_t& chain) {
        // The link points at the field holding the index, either the chain head or an entry's
        // next, so removing the first entry needs no case of its own.
        for (uint32_t* link = &chain; *link != kNoEntry; link = &band.pool[*link].next) {
            const uint32_t index = *link;
            if (band.pool[index].line == &line) {
                *link = band.pool[index].next;
                return index;
            }
        }
        return kNoEntry;
    };
    // A line placed in overflow stays there when the cursor comes near its deadline.
    uint32_t& chain = ChainOf(band, deadline);
    const uint32_t index = take(chain);
    return index != kNoEntry || &chain == &band.overflow ? index : take(band.overflow);
}

// Unhooks the entries that close accepts and appends their indexes to closing. Their pool places
// are not freed here; CloseEdgeLines does that once it has read them.
template <typename Close> void CodeAbstract::TakeEntries(OpenBand& band, uint32_t& chain, Close close) {
    const std::size_t first = closing.size();
    for (uint32_t* link = &chain; *link != kNoEntry;) {
        const uint32_t index = *link;
        if (close(band.pool[index])) {
            closing.push_back(index);
            *link = band.pool[index].next;
        } else {
            link = &band.pool[index].next;
        }
    }
    // A chain holds the newest entry first.
    std::reverse(closing.begin() + static_cast<std::ptrdiff_t>(first), closing.end());
}

// Copies the entries in the order their lines were made; the references stay with the band.
std::vector<CodeAbstract::OpenEntry> CodeAbstract::OpenEntries(const OpenBand& band) {
    std::vector<OpenEntry> entries;
    ForEachChain(band, [&band, &entries](const uint32_t& chain) {
        for (uint32_t k = chain; k != kNoEntry; k = band.pool[k].next) {
            entries.push_back(band.pool[k]);
        }
    });
    std::sort(entries.begin(), entries.end(), [](const OpenEntry& a, const OpenEntry& b) { return a.made < b.made; });
    return entries;
}

// Finds the list of open lines for one angle, code and threshold, creating it when missing. Codes
// 0 to 255 index a table directly, after a short search for the angle and threshold; other codes
// go through the hash map. Entries keep a pointer to the returned list, so it must not move while
// one of its lines is open: the table is made with its full 256 lists and does not grow.
std::vector<CodeAbstract::KeyEntry>& CodeAbstract::SameKey(OpenBand& band, int angle, int patternCode, int threshold) {
    constexpr int kSlotCodes = 256;
    if (patternCode < 0 || patternCode >= kSlotCodes) {
        return band.byKey[LineKey{angle, patternCode, threshold}];
    }
    KeySlot* slot = nullptr;
    for (KeySlot& candidate : band.slots) {
        if (candidate.angle == angle && candidate.threshold == threshold) {
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr) {
        slot = &band.slots.emplace_back(KeySlot{angle, threshold, std::vector<std::vector<KeyEntry>>(kSlotCodes)});
    }
    return slot->byCode[static_cast<std::size_t>(patternCode)];
}

// A band without open lines still gets an empty list. The pointers are borrowed, as no reference
// is added.
BandMap CodeAbstract::OpenLines(const OpenMap& map) {
    BandMap lines;
    for (const auto& [band, open] : map) {
        std::vector<EdgeLine*>& list = lines[band];
        for (const OpenEntry& entry : OpenEntries(open)) {
            list.push_back(entry.line);
        }
    }
    return lines;
}

std::size_t CodeAbstract::LineKeyHash::operator()(const LineKey& key) const {
    // The casts through uint32_t keep a negative field from spreading its sign over the other
    // bits. A threshold above 255 overlaps the angle's bits, which can only cause collisions, not
    // wrong matches, as long as whole keys are compared.
    const auto mixed = (static_cast<uint64_t>(static_cast<uint32_t>(key.angle)) << 40) ^
                       (static_cast<uint64_t>(static_cast<uint32_t>(key.threshold)) << 32) ^
                       static_cast<uint32_t>(key.patternCode);
    return std::hash<uint64_t>{}(mixed);
}

// Returns the first of equal maxima: {3, 7, 7} gives 1. The result is -1 when count is 0 or no
// value exceeds -2147483647.
int CodeAbstract::IndexOfMax(const int* values, int count) const {
    int best = -2147483647;
    int index = -1;
    for (int k = 0; k < count; ++k) {
        if (values[k] > best) {
            best = values[k];
            index = k;
        }
    }
    return index;
}

int CodeAbstract::EdgeToEdgeHook(int, int*, EdgeLine*, EdgeLine*) {
    return 0;
}

void CodeAbstract::ClearResults() {
    results.clear();
}

// The entry is released once, by CompactEdgeLines or the destructor, so the caller hands over one
// reference.
void CodeAbstract::AddLeadingEdgeLine(EdgeLine* line) {
    leadingEdges.push_back(line);
}

void CodeAbstract::AddLeadingEdgeLine(std::unique_ptr<EdgeLine> line) {
    // The pointer is read before the move, which leaves the parameter null. ownedLines keeps the
    // object alive even after CompactEdgeLines has dropped it from the list.
    leadingEdges.push_back(line.get());
    ownedLines.push_back(std::move(line));
}

void CodeAbstract::AddTrailingEdgeLine(EdgeLine* line) {
    trailingEdges.push_back(line);
}

void CodeAbstract::AddTrailingEdgeLine(std::unique_ptr<EdgeLine> line) {
    trailingEdges.push_back(line.get());
    ownedLines.push_back(std::move(line));
}

// Turns one finder into a rectangle and gives it to the newest open line that takes it, or to a
// new line; the caller gets that line. A negative first or elementCount, or an unknown angle,
// returns null before the open maps are touched. The runs must reach to first + elementCount - 1.
EdgeLine* CodeAbstract::RegisterFinderAt(int64_t offset, int x, int y, const int* runs, int first, int elementCount,
                                         int angle, int patternCode, bool leading, int threshold, int band) {
    if (first < 0 || elementCount < 0) {
        return nullptr;
    }
    int64_t width = 0;
    for (int k = first; k < first + elementCount; ++k) {
        width += runs[k];
    }
    // The finder's rectangle in image pixels, from the scan line's starting pixel and direction.
    const int64_t h = x / 2;
    int64_t rx = 0;
    int64_t ry = 0;
    int64_t rw = width;
    int64_t rh = width;
    switch (angle) {
    case 90:
        rx = x + offset;
        ry = y;
        rh = 1;
        break;
    case 270:
        // The scan runs leftwards, so the rectangle starts at the finder's last pixel. With x =
        // 200, offset 30 and width 20 it covers 170 down to 151, and rx is 151. Angle 360 does the
        // same in y.
        rx = x - offset - width + 1;
        ry = y;
        rh = 1;
        break;
    case 180:
        rx = x;
        ry = y + offset;
        rw = 1;
        break;
    case 360:
        rx = x;
        ry = y - offset - width + 1;
        rw = 1;
        break;
    // On the four diagonals x is a size, not a coordinate: h is its half and x - 1 the last pixel.
    // The finder's first pixel becomes the rectangle's origin, and y picks the diagonal. For angle
    // 45 with x = 100 and offset 5, y = 10 gives (5, 55) and y = 60 gives (15, 94).
    case 45:
        rx = y < h ? offset : y - h + offset;
        ry = y < h ? h + y - offset : x - 1 - offset;
        break;
    case 135:
        rx = h < y ? offset : h - y + offset;
        ry = h < y ? y - h + offset : offset;
        break;
    case 225:
        rx = y < h ? x - 1 - offset : x - 1 + h - y - offset;
        ry = y < h ? h - y + offset : offset;
        break;
    case 315:
        rx = y < h ? h + y - offset : x - 1 - offset;
        ry = y < h ? x - 1 - offset : x - 1 + h - y - offset;
        break;
    default:
        return nullptr;
    }
    using Solvaren::ClampToInt;
    const Rect rect{ClampToInt(rx), ClampToInt(ry), ClampToInt(rw), ClampToInt(rh)};

    OpenBand& open = (leading ? openLeading : openTrailing)[band];
    std::vector<KeyEntry>& sameKey = SameKey(open, angle, patternCode, threshold);
    const int64_t low = width * 9 / 10;
    const int64_t high = width * 10 / 9;
    // The new point's step, equal to the last point's after it is added (an equal point is not added twice).
    const int step = EdgeLine::IsRowSide(angle) ? rect.y : rect.x;
    // Once set, this stays until ReleaseOpen, since the wide step may remain in the band's
    // entries; until then the scalar path does the work.
    open.wideSteps |= step <= -kLaneStep || step >= kLaneStep;
    const bool takesAny = !sameKey.empty() && SkipsContinuationTest(GetSymbologyIndex());
    const bool strictTest = !sameKey.empty() && IsStrict();
    const int divisor = sameKey.empty() ? 0 : GetContinuityDivisor();
    // The entries that pass the width window and the continuation test's first step (taken from the entry), newest
    // first, gathered without a branch: noise passes them at random. Only those lines are read.
    if (passing.size() < sameKey.size()) {
        passing.resize(sameKey.size());
    }
    std::size_t passed = 0;
    // The entries below end.
    const auto gather = [&](std::size_t end, auto reaches) {
        for (std::size_t k = end; k-- > 0;) {
            const KeyEntry& entry = sameKey[k];
            const int64_t lineWidth = entry.width;
            const long long gap = std::llabs(static_cast<long long>(step) - entry.step);
            // Written before the outcome is known and kept only if passed moves on. At this point
            // passed is at most the number of entries already examined, so the index stays inside
            // passing.
            passing[passed] = k;
            passed +=
                static_cast<std::size_t>((low < lineWidth) & (lineWidth < high) & (takesAny | reaches(lineWidth, gap)));
        }
    };
#if defined(__SSE2__)
    // The newest entries four at a time, in 32-bit lanes; returns the end of those left.
    const auto gatherInLanes = [&] {
        // The loads below take step and width from the upper two lanes of a 16-byte entry, so a
        // changed layout has to stop the build here.
        static_assert(sizeof(KeyEntry) == 16 && offsetof(KeyEntry, step) == 8 && offsetof(KeyEntry, width) == 12);
        const __m128i stepLanes = _mm_set1_epi32(step);
        const __m128i lowLanes = _mm_set1_epi32(static_cast<int>(low));
        const __m128i highLanes = _mm_set1_epi32(static_cast<int>(high));
        const __m128i divisorLanes = _mm_set1_epi32(divisor);
        const __m128i gapLanes = _mm_set1_epi32(kLaneGap);
        const __m128i any = _mm_set1_epi32(takesAny ? -1 : 0);
        std::size_t end = sameKey.size();
        // Works down from the newest entry and leaves up to three of the oldest: with 10 entries
        // it takes 6 to 9, then 2 to 5, and returns 2 for the scalar loop.
        for (; end >= 4; end -= 4) {
            const auto* entries = reinterpret_cast<const __m128i*>(sameKey.data() + end - 4);
            // Steps and widths of entries 0 and 1, then of 2 and 3.
            const __m128i low01 = _mm_unpackhi_epi32(_mm_loadu_si128(entries), _mm_loadu_si128(entries + 1));
            const __m128i high23 = _mm_unpackhi_epi32(_mm_loadu_si128(entries + 2), _mm_loadu_si128(entries + 3));
            const __m128i steps = _mm_unpacklo_epi64(low01, high23);
            const __m128i widths = _mm_unpackhi_epi64(low01, high23);
            const __m128i difference = _mm_sub_epi32(stepLanes, steps);
            // The sign lane is -1 for a negative difference and 0 otherwise; xor and subtract then
            // give the absolute value: -3 becomes 2, and 2 - (-1) is 3.
            const __m128i sign = _mm_srai_epi32(difference, 31);
            const __m128i gap = _mm_sub_epi32(_mm_xor_si128(difference, sign), sign);
            // A gap above kLaneGap may lose the high bits of its product, so the first compare
            // marks it unreached whatever the second one says.
            const __m128i unreached =
                _mm_or_si128(_mm_cmpgt_epi32(gap, gapLanes), _mm_cmpgt_epi32(MultiplyLanes(gap, divisorLanes), widths));
            const __m128i inWindow =
                _mm_and_si128(_mm_cmpgt_epi32(widths, lowLanes), _mm_cmpgt_epi32(highLanes, widths));
            const __m128i pass = _mm_andnot_si128(_mm_andnot_si128(any, unreached), inWindow);
            // Takes the highest bit first to keep the order newest to oldest: mask 1010 yields end
            // - 1, then end - 3. The order decides which line gets the finder, because the first
            // one to accept it wins.
            for (unsigned mask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(pass))); mask != 0;) {
                const int bit = std::bit_width(mask) - 1;
                passing[passed++] = end - 4 + static_cast<std::size_t>(bit);
                mask ^= 1U << bit;
            }
        }
        return end;
    };
#endif
    if (width >= 0 && EdgeLine::ReachMultiplies(divisor)) {
        // A width inside the window is above low, so not negative, and the gap lies between two int steps: the
        // reach is the product alone.
        std::size_t end = sameKey.size();
#if defined(__SSE2__)
        if (vectorPaths && width <= kLaneWidth && divisor <= kLaneDivisor && !open.wideSteps) {
            end = gatherInLanes();
        }
#endif
        gather(end, [divisor](int64_t lineWidth, long long gap) { return gap * divisor <= lineWidth; });
    } else {
        gather(sameKey.size(),
               [divisor](int64_t lineWidth, long long gap) { return EdgeLine::WithinReach(lineWidth, divisor, gap); });
    }
    for (std::size_t p = 0; p < passed; ++p) {
        KeyEntry& keyEntry = sameKey[passing[p]];
        EdgeLine& line = *keyEntry.line;
        // The gathering made only the first step of the continuation test, from copied values; the
        // line itself gives the full answer.
        if (!takesAny && !line.AcceptsPoint(rect, strictTest, divisor)) {
            continue;
        }
        // Read before the point is added, because Unplace must look in the chain that the old
        // deadline selects.
        const int64_t deadline = Deadline(line);
        line.AddPoint(rect);
        // The gathering reads these copies instead of the line, so they must follow it after each
        // added point.
        keyEntry.width = line.Width();
        keyEntry.step = step;
        open.latestScan = std::max<int64_t>(open.latestScan, line.LastScanCoordinate());
        // Few finders continue a line on noise, so moving its entry costs little.
        if (Deadline(line) != deadline) {
            const uint32_t index = Unplace(open, line, deadline);
            // Every same-key line is open, but a missing entry must not be placed.
            if (index != kNoEntry) {
                open.pool[index].deadline = Deadline(line);
                Place(open, index);
            }
        }
        return &line;
    }
    const double spacing = leading ? GetLeadingSpacing() : GetTrailingSpacing();
    EdgeLine* line = nullptr;
    // Short lines recycled by CloseEdgeLines are used up before new storage is taken.
    if (!spareLines.empty()) {
        line = spareLines.back();
        spareLines.pop_back();
        line->Restart(angle, patternCode, rect, leading, elementCount, spacing, threshold);
    } else {
        constexpr std::size_t kBlockLines = 1024;
        // Each block is reserved at full size and a new one is begun when it is full, so
        // emplace_back never moves a line that others point to.
        if (madeLines.empty() || madeLines.back().size() == kBlockLines) {
            madeLines.emplace_back().reserve(kBlockLines);
        }
        line = &madeLines.back().emplace_back(angle, patternCode, rect, leading, elementCount, spacing, threshold);
    }
    open.latestScan = std::max<int64_t>(open.latestScan, line->LastScanCoordinate());
    // made numbers the lines in order of creation, which the chains do not preserve once an entry
    // is placed again under a new deadline.
    AddEntry(open, OpenEntry{line, &sameKey, Deadline(*line), open.made++, kNoEntry});
    sameKey.push_back(KeyEntry{line, step, line->Width()});
    return line;
}

// Takes the band's lines that are no longer near linePosition out of both open indexes and hands
// them to the closed list or, if short in a single-band run, to spareLines. latestScan does not
// fall when lines close, so it is an upper bound for those still open.
void CodeAbstract::CloseEdgeLines(int linePosition, bool leading, int band) {
    OpenMap& openMap = leading ? openLeading : openTrailing;
    BandMap& closedMap = leading ? closedLeading : closedTrailing;
    OpenBand& open = openMap[band];
    std::vector<EdgeLine*>& closed = closedMap[band];
    closing.clear();
    if (linePosition >= open.latestScan) {
        // No open line lies past the position: the lines whose deadline it has reached are those that are not near.
        if (!open.ring.empty() && linePosition >= open.cursor) {
            // With the cursor at 10 and position 12, slots 10, 11 and 12 are emptied and the
            // cursor moves to 13. A jump beyond the ring's size stops after one full turn, when no
            // slot is left unvisited.
            const int64_t last = std::min<int64_t>(linePosition, open.cursor + kRing - 1);
            for (int64_t deadline = open.cursor; deadline <= last; ++deadline) {
                TakeEntries(open, open.ring[RingIndex(deadline)], [](const OpenEntry&) { return true; });
            }
        }
        // The cursor moves only after the slots behind it are empty, or their entries would sit
        // where ChainOf no longer looks. Deadlines outside the ring's window are compared one by
        // one in overflow.
        open.cursor = std::max<int64_t>(open.cursor, static_cast<int64_t>(linePosition) + 1);
        TakeEntries(open, open.overflow,
                    [linePosition](const OpenEntry& entry) { return entry.deadline <= linePosition; });
    } else {
        // The lines' own IsNear, on every open line.
        ForEachChain(open, [&](uint32_t& chain) {
            TakeEntries(open, chain,
                        [linePosition](const OpenEntry& entry) { return !entry.line->IsNear(linePosition); });
        });
    }
    const std::vector<OpenEntry>& pool = open.pool;
    // Entries come from several chains, so sorting by made gives the closed list the order of
    // creation whichever branch gathered them.
    std::sort(closing.begin(), closing.end(), [&pool](uint32_t a, uint32_t b) { return pool[a].made < pool[b].made; });
    // With one band nothing joins a closed line again, and the hand-over fits only lines of three points or more:
    // a shorter one ends here, and its place goes to the next line made (noise closes hundreds of thousands).
    const bool endsShort = openMap.size() == 1 && closedMap.size() == 1;
    for (const uint32_t index : closing) {
        OpenEntry& entry = open.pool[index];
        EdgeLine* line = entry.line;
        std::vector<KeyEntry>& sameKey = *entry.sameKey;
        const auto it =
            std::find_if(sameKey.begin(), sameKey.end(), [line](const KeyEntry& key) { return key.line == line; });
        if (it != sameKey.end()) {
            // Erasing keeps the rest in order, which RegisterFinderAt relies on to try the newest
            // line first.
            sameKey.erase(it);
        }
        entry.next = open.spare;
        open.spare = index;
        if (!endsShort || line->PointCount() >= 3) {
            closed.push_back(line);
        } else {
            // A spare line comes back as the line of another finder, so its old links must go
            // first.
            if (!line->GetLinks().empty()) {
                line->Unlink();
            }
            spareLines.push_back(line);
        }
    }
}

// Looks in the next band for a line that continues this one and moves its points over, stopping at
// the first match. Returns false when there is none or when band + 1 would overflow.
bool CodeAbstract::JoinAcrossBands(const BandMap& map, int band, int angle, int threshold, int patternCode, int width,
                                   EdgeLine& line) {
    if (band == INT_MAX) {
        return false;
    }
    const auto next = map.find(band + 1);
    if (next == map.end()) {
        return false;
    }
    // Wider than the window within a band: a width of 90 accepts candidates from 61 to 134.
    const int64_t low = 2 * static_cast<int64_t>(width) / 3;
    const int64_t high = 3 * static_cast<int64_t>(width) / 2;
    for (EdgeLine* candidate : next->second) {
        const int64_t candidateWidth = candidate->Width();
        // A candidate emptied by an earlier join stays in its list without points; skipping it
        // prevents a second join and keeps front() below valid.
        if (candidate->GetAngle() != angle || candidate->GetThreshold() != threshold || candidate->PointCount() == 0 ||
            candidate->GetPatternCode() != patternCode || !(low < candidateWidth && candidateWidth < high)) {
            continue;
        }
        if (!SkipsContinuationTest(GetSymbologyIndex()) &&
            !line.AcceptsPoint(candidate->GetPoints().front(), IsStrict(), GetContinuityDivisor())) {
            continue;
        }
        // Copied first: the line may be the candidate itself.
        const std::vector<Rect> moved = candidate->GetPoints();
        for (const Rect& point : moved) {
            line.AddPoint(point, true);
        }
        candidate->ClearPoints();
        return true;
    }
    return false;
}

void CodeAbstract::LinkEdgeLines(int mode) {
    // These two modes start from clean links on both sides; in other modes the new pairs add to
    // the links already there.
    if (mode == 1 || mode == 2) {
        for (EdgeLine* line : leadingEdges) {
            line->ClearLinks();
        }
        for (EdgeLine* line : trailingEdges) {
            line->ClearLinks();
        }
    }
    for (EdgeLine* leading : leadingEdges) {
        for (EdgeLine* trailing : trailingEdges) {
            if (leading->PairsWith(*trailing, GetSymbologyIndex(), mode)) {
                leading->AddLink(trailing);
                trailing->AddLink(leading);
            }
        }
    }
}

// For kinds 2 and 4, a text that matches a record with the same two edges becomes another reading
// of the newest such record, whose aux values and deviation stay as they were. Otherwise a new
// record is added. The list owns the returned record, so the pointer ends with it.
DecodedBarcode* CodeAbstract::AddResult(const std::vector<int>& values, int auxValue1, int auxValue2, EdgeLine* start,
                                        EdgeLine* end, double deviation, int kind) {
    const std::string text = BuildText(values);
    const Guard guard(busy);
    if (kind == 2 || kind == 4) {
        for (auto it = results.rbegin(); it != results.rend(); ++it) {
            DecodedBarcode* record = it->get();
            if (record != nullptr && record->GetKind() == kind && record->GetStartEdge() == start &&
                record->GetEndEdge() == end && record->Matches(text)) {
                record->AddText(text);
                return record;
            }
        }
    }
    results.push_back(
        std::make_unique<DecodedBarcode>(text, auxValue1, auxValue2, start, end, deviation, GetSymbologyIndex(), kind));
    return results.back().get();
}

// Takes ownership. A null record may enter the list; the passes over results test for it, and
// ValidateResults removes it.
void CodeAbstract::AppendResult(std::unique_ptr<DecodedBarcode> record) {
    const Guard guard(appendBusy);
    results.push_back(std::move(record));
}

void CodeAbstract::CompactEdgeLines() {
    for (std::vector<EdgeLine*>* list : {&leadingEdges, &trailingEdges}) {
        std::vector<EdgeLine*> kept;
        for (EdgeLine* line : *list) {
            if (line->Fit()) {
                // The extra reference offsets the one that ReleaseAll gives back, so a kept line
                // never drops to zero in between; a line whose fit fails loses the list's
                // reference.
                line->AddRef();
                kept.push_back(line);
            }
        }
        ReleaseAll(*list);
        *list = std::move(kept);
    }
}

std::string CodeAbstract::BuildText(const std::vector<int>& values) const {
    std::string text;
    for (const int value : values) {
        text += CharToText(value);
    }
    return text;
}

std::string CodeAbstract::CharToText(int value) {
    // Values outside the char range vanish from the text instead of being cut to a byte: 72, 300,
    // 73 becomes HI, shorter than the input.
    if (value < -128 || value > 127) {
        return {};
    }
    return std::string(1, static_cast<char>(value));
}

std::string CodeAbstract::IntToText(int value) {
    return std::to_string(value);
}

// Settles a record's text position by position. With three votes for 12 and two for 17, the first
// position has 1 with five votes, the second has 2 with three, so the text is 12 with a count of
// 3. An empty FormatText result counts as a rejection. The votes are cleared at the end, so a
// record can be settled only once.
bool CodeAbstract::ConsolidateVotes(DecodedBarcode& record) {
    const int n = std::max(record.GetTextLength(), 0);
    // Characters vote as bytes 0..255, so no character can be mistaken for the -1 of an empty position.
    std::vector<Chomper> positions(static_cast<std::size_t>(n));
    for (const auto& [candidate, votes] : record.GetVotes()) {
        // A shorter candidate votes only for the positions it has, and a longer one is cut to the
        // record's length.
        const int length = std::min(n, static_cast<int>(candidate.size()));
        for (int k = 0; k < length; ++k) {
            if (candidate[static_cast<std::size_t>(k)] == kUnread) {
                continue;
            }
            for (int v = 0; v < votes; ++v) {
                positions[static_cast<std::size_t>(k)].Add(
                    static_cast<unsigned char>(candidate[static_cast<std::size_t>(k)]));
            }
        }
    }
    std::string consolidated;
    int weakest = INT_MAX;
    bool complete = true;
    for (Chomper& position : positions) {
        const int value = position.Resolve();
        if (value < 0) {
            complete = false;
            continue;
        }
        consolidated += static_cast<char>(value);
        // The text is only as sure as its least supported position, so that count stands for the
        // whole.
        weakest = std::min(weakest, position.GetBestCount());
    }

    bool answer = false;
    if (complete) {
        record.SetCount(weakest);
        record.SetText(FormatText(consolidated));
        answer = !record.GetText().empty();
    }
    if (!answer && AcceptsWholeCandidates()) {
        // The rejected candidates are collected first, since erasing from the votes during the
        // loop could invalidate its iterator.
        std::vector<std::string> unusable;
        for (const auto& [candidate, votes] : record.GetVotes()) {
            if (candidate.find(kUnread) != std::string::npos || FormatText(candidate).empty()) {
                unusable.push_back(candidate);
            }
        }
        for (const std::string& candidate : unusable) {
            record.EraseVote(candidate);
        }
        int best = 0;
        for (const auto& [candidate, votes] : record.GetVotes()) {
            // A whole candidate needs more than 10 votes; an earlier one wins a tie.
            if (votes > std::max(10, best)) {
                record.SetText(FormatText(candidate));
                record.SetCount(votes);
                best = votes;
                answer = true;
            }
        }
    }
    record.ClearVotes();
    record.SetSymbologyIndex(GetSymbologyIndex());
    return answer;
}

void CodeAbstract::ValidateResults() {
    for (auto& record : results) {
        if (record != nullptr && !ConsolidateVotes(*record)) {
            // A count of 0 marks the record for the erase below, which also removes null entries.
            record->SetCount(0);
        }
    }
    std::erase_if(results, [](const std::unique_ptr<DecodedBarcode>& record) {
        return record == nullptr || record->GetCount() == 0;
    });
}

// Drops records with a score of 0, or under 10 for kind 4, and then the weaker of two whose
// outlines overlap. Records without an outline take no part in the comparison and stay. Dropped
// records are reset, not erased, so the indexes hold during the loops and null entries remain in
// the list.
void CodeAbstract::MergeResults() {
    for (auto& record : results) {
        if (record != nullptr && (record->GetScore() == 0 || (record->GetKind() == 4 && record->GetScore() < 10))) {
            record.reset();
        }
    }
    for (std::size_t r = 0; r < results.size(); ++r) {
        if (results[r] == nullptr || results[r]->GetOutline() == nullptr) {
            continue;
        }
        const int score = results[r]->GetScore();
        for (std::size_t s = r + 1; s < results.size(); ++s) {
            const auto& other = results[s];
            if (other == nullptr || other->GetOutline() == nullptr ||
                !results[r]->GetOutline()->Overlaps(*other->GetOutline())) {
                continue;
            }
            // On equal scores the earlier record goes: with 12 and 12 the later one stays. Once
            // record r is gone it has nothing left to compare, hence the break.
            if (other->GetScore() < score) {
                results[s].reset();
            } else {
                results[r].reset();
                break;
            }
        }
    }
}

} // namespace dravel

/*
 * Holds one barcode result's corners, skew, value and symbol fields, and decides how results
 * compare, overlap and merge. The bounding box and skew are derived lazily from the corners. The
 * corner setters and MergeGeometry reset the box, and GetAreaRect fills it again on the next read.
 * IsWorseThan reads that box as well, so sorting a list can fill caches even though it only takes
 * const results. The list functions at the end tolerate empty slots.
 */
#include "core/BarcodeResult.h"

#include "core/AngleConstants.h"
#include "core/DoubledPoint.h"
#include "core/SaturatingCast.h"
#include "core/Status.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Solvaren {

BarcodeResult::BarcodeResult(const BarcodeResult& other) {
    CopyFieldsFrom(other);
}

BarcodeResult& BarcodeResult::operator=(const BarcodeResult& other) {
    if (this != &other) {
        CopyFieldsFrom(other);
    }
    return *this;
}

// Shared by the copy constructor and the assignment, so a field added to the class has to be added
// here or copies lose it. The cached area and the raw skew travel with the corners they were
// derived from, and a skew of -1 stays -1 in the copy.
void BarcodeResult::CopyFieldsFrom(const BarcodeResult& other) {
    m_value = other.m_value; // may throw; nothing is changed before it
    m_point1 = other.m_point1;
    m_point2 = other.m_point2;
    m_point3 = other.m_point3;
    m_point4 = other.m_point4;
    m_area = other.m_area;
    m_confidence = other.m_confidence;
    m_skew = other.m_skew;
    m_name = other.m_name;
    m_type = other.m_type;
    m_checksumValid = other.m_checksumValid;
    m_checkCharacterCount = other.m_checkCharacterCount;
    m_symbolValue1 = other.m_symbolValue1;
    m_symbolValue2 = other.m_symbolValue2;
    m_symbolValue3 = other.m_symbolValue3;
    m_symbolValue4 = other.m_symbolValue4;
    m_symbolValue5 = other.m_symbolValue5;
}

// An empty m_area makes GetAreaRect compute the box again from the new corner. The stored skew is
// not reset: only a skew of -1 is derived from the corners.
void BarcodeResult::SetPoint1(const IntPoint& p) noexcept {
    m_point1 = p;
    m_area = IntRect{};
}

void BarcodeResult::SetPoint2(const IntPoint& p) noexcept {
    m_point2 = p;
    m_area = IntRect{};
}

void BarcodeResult::SetPoint3(const IntPoint& p) noexcept {
    m_point3 = p;
    m_area = IntRect{};
}

void BarcodeResult::SetPoint4(const IntPoint& p) noexcept {
    m_point4 = p;
    m_area = IntRect{};
}

void BarcodeResult::SetPoints(const IntPoint& p1, const IntPoint& p2, const IntPoint& p3, const IntPoint& p4) noexcept {
    m_point1 = p1;
    m_point2 = p2;
    m_point3 = p3;
    m_point4 = p4;
    m_area = IntRect{};
}

// Once stored, the angle no longer follows the corners; GetSkewConst returns it until SetSkew, a
// copy or MergeGeometry replaces it.
int BarcodeResult::GetSkew() noexcept {
    m_skew = GetSkewConst();
    return m_skew;
}

int BarcodeResult::GetSkewConst() const noexcept {
    if (m_skew >= 0) {
        return m_skew;
    }
    // Widened before subtracting, so corners far apart cannot overflow int. dy is taken as corner
    // 1 minus corner 2 because y grows downward: from (0,0) to (10,10) dy is -10, the angle is -45
    // degrees, and the result is 315.
    const std::int64_t dx = std::int64_t{m_point2.x} - m_point1.x;
    const std::int64_t dy = std::int64_t{m_point1.y} - m_point2.y;
    // The full-precision factor: the ten-place one is slightly large and turns a straight downward edge
    // (-90 degrees) into 269.99999999999997, which truncates to 269.
    double angle = std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * kDegreesPerRadian;
    // atan2 lies within +-180 degrees, so one turn brings it into 0..360.
    if (angle < 0) {
        angle += 360;
    }
    if (angle > 360) {
        angle -= 360;
    }
    return TruncToInt(angle);
}

void BarcodeResult::SetSkew(int degrees) noexcept {
    // Whole turns at once: the same result as adding or subtracting 360 one at a time.
    if (degrees < 0) {
        // The remainder keeps the sign of the dividend: -450 gives -90 and then 270, while -720
        // gives 0 directly. A negative value is never stored, so the "not known" mark -1 cannot be
        // set from here; SetSkew(-1) stores 359.
        degrees %= 360;
        if (degrees < 0) {
            degrees += 360;
        }
    } else if (degrees > 360) {
        degrees %= 360;
        // Subtracting 360 at a time would stop at 360, so 720 has to end as 360 and not as 0.
        if (degrees == 0) {
            degrees = 360;
        }
    }
    m_skew = degrees;
}

void BarcodeResult::SetValue(const void* bytes, std::int64_t length) {
    std::vector<unsigned char> value;
    if (bytes != nullptr && length > 0) {
        // One extra byte for the closing NUL, which GetValueLength subtracts again: 3 bytes are
        // held as 4 and reported as 3. If the allocation throws, the old value is still in place.
        value.resize(static_cast<std::size_t>(length) + 1);
        std::memcpy(value.data(), bytes, static_cast<std::size_t>(length));
        value.back() = 0;
    }
    // Swapped in only now, so bytes may point into the old value.
    m_value.swap(value);
}

void BarcodeResult::ComputeArea() const noexcept {
    const IntPoint corners[] = {m_point1, m_point2, m_point3, m_point4};
    IntRect area{m_point1.x, m_point1.y, m_point1.x, m_point1.y};
    for (const IntPoint& c : corners) {
        area.left = std::min(area.left, c.x);
        area.top = std::min(area.top, c.y);
        area.right = std::max(area.right, c.x);
        area.bottom = std::max(area.bottom, c.y);
    }
    m_area = area;
}

// The reference shows the cache itself, so a corner setter called later changes what the caller
// sees through it.
const IntRect& BarcodeResult::GetAreaRect() const noexcept {
    if (IsRectEmpty(&m_area)) {
        ComputeArea();
    }
    return m_area;
}

int BarcodeResult::GetArea(std::int64_t* left, std::int64_t* top, std::int64_t* width,
                           std::int64_t* height) const noexcept {
    // All four pointers are checked before the first write, so a refused call leaves every output
    // untouched. Width and height are plain differences: corners from x 10 to x 50 give a width of
    // 40.
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) {
        return kStatusInvalidParameter;
    }
    const IntRect& area = GetAreaRect();
    *left = area.left;
    *top = area.top;
    *width = std::int64_t{area.right} - area.left;
    *height = std::int64_t{area.bottom} - area.top;
    return kStatusOk;
}

bool BarcodeResult::ContainsPoint(const IntPoint& p) const noexcept {
    // The edge test (b - a) x (p - a) >= 0 is PointInQuad's, in wide arithmetic.
    return PtInRect(&GetAreaRect(), p) && PointInQuad(p, m_point1, m_point2, m_point3, m_point4);
}

// The first property that differs decides. A decoded result with confidence 10 therefore beats a
// merely located one with confidence 90. Two results equal in all of them are not worse than each
// other, which sorting requires.
bool BarcodeResult::IsWorseThan(const BarcodeResult& other) const noexcept {
    if (IsValid() != other.IsValid()) {
        return !IsValid();
    }
    if (m_confidence != other.m_confidence) {
        return m_confidence < other.m_confidence;
    }
    const IntRect& a = GetAreaRect();
    const IntRect& b = other.GetAreaRect();
    if (a.top != b.top) {
        return a.top > b.top;
    }
    if (a.left != b.left) {
        return a.left > b.left;
    }
    if (a.right != b.right) {
        return a.right < b.right;
    }
    if (a.bottom != b.bottom) {
        return a.bottom < b.bottom;
    }
    return m_type < other.m_type;
}

// Treats each result as a bar with a left and a right short edge, picks the two edges lying
// farthest apart, and rebuilds the four corners from them. A null argument returns before anything
// changes.
int BarcodeResult::MergeGeometry(const BarcodeResult* other) noexcept {
    if (other == nullptr) {
        return kStatusInvalidParameter;
    }
    // Copies first, so that merging a result with itself reads unchanged corners.
    const IntPoint a1 = m_point1, a2 = m_point2, a3 = m_point3, a4 = m_point4;
    const IntPoint b1 = other->m_point1, b2 = other->m_point2, b3 = other->m_point3, b4 = other->m_point4;
    // The short edges: corners 1 and 4 form the left one, corners 2 and 3 the right one.
    const DoubledPoint al = Doubled(a1, a4);
    const DoubledPoint ar = Doubled(a2, a3);
    const DoubledPoint bl = Doubled(b1, b4);
    const DoubledPoint br = Doubled(b2, b3);

    enum class End { AL, AR, BL, BR };

    // First end: the short edge farthest from this result's right end (ties: AL, then BR).
    End first = End::BL;
    DoubledPoint e1 = bl;
    const std::int64_t toAL = ManhattanDistance(al, ar);
    const std::int64_t toBR = ManhattanDistance(br, ar);
    const std::int64_t toBL = ManhattanDistance(bl, ar);
    if (toAL >= toBR && toAL >= toBL) {
        first = End::AL;
        e1 = al;
    } else if (toBR >= toBL) {
        first = End::BR;
        e1 = br;
    }

    // Second end: the short edge farthest from the first one.
    const std::int64_t g = ManhattanDistance(e1, al);
    const std::int64_t d = ManhattanDistance(e1, ar);
    const std::int64_t e = ManhattanDistance(e1, bl);
    const std::int64_t f = ManhattanDistance(e1, br);
    // The farther edge of this result competes with the farther edge of the other one. On equal
    // distance this result's edge wins; if both edges of the other are equally far and farther
    // than m, BL is taken.
    const std::int64_t m = std::max(g, d);
    const End ofThis = g >= d ? End::AL : End::AR;
    End second;
    if (e > f) {
        second = m < e ? End::BL : ofThis;
    } else {
        second = m >= f ? ofThis : e == f ? End::BL : End::BR;
    }

    // The second end supplies corners 2 and 3. A left edge used here is taken as 4 then 1, so the
    // corners keep running round the symbol in the same sense.
    switch (second) {
    case End::AR:
        m_point2 = a2;
        m_point3 = a3;
        break;
    case End::AL:
        m_point2 = a4;
        m_point3 = a1;
        break;
    case End::BL:
        m_point2 = b4;
        m_point3 = b1;
        break;
    case End::BR:
        m_point2 = b2;
        m_point3 = b3;
        break;
    }
    // The first end supplies corners 1 and 4. With this result at x 0 to 40 and the other at 60 to
    // 100 on the same height, BR is farthest from AR (60 against 40), then AL from BR. Corner 1
    // becomes b3 and corner 2 becomes a4: the whole span, turned by half a turn.
    switch (first) {
    case End::AL:
        m_point1 = a1;
        m_point4 = a4;
        break;
    case End::BR:
        m_point1 = b3;
        m_point4 = b2;
        break;
    case End::BL:
        m_point1 = b1;
        m_point4 = b4;
        break;
    case End::AR:
        break; // never the first end
    }

    // Type 0 makes the merged result invalid until a type is set again, and skew -1 lets the angle
    // be derived from the new corners.
    m_area = IntRect{};
    m_confidence = 0;
    m_skew = -1;
    m_name.clear();
    m_type = 0;
    m_checksumValid = false;
    m_checkCharacterCount = 0;
    m_value.clear();
    return kStatusOk;
}

void BarcodeResult::SetSymbolSize(std::int64_t value1, std::int64_t value2) noexcept {
    m_symbolValue1 = value1;
    m_symbolValue2 = value2;
}

void BarcodeResult::SetSymbolSize2(std::int64_t value3, std::int64_t value4) noexcept {
    m_symbolValue3 = value3;
    m_symbolValue4 = value4;
}

// Compares bounding boxes, not the quadrilaterals, so two slanted symbols can overlap here without
// touching. Boxes covering x 0 to 10 and 10 to 20 overlap if their heights do; 0 to 10 and 11 to
// 20 do not.
bool ResultAreasOverlap(const BarcodeResult& a, const BarcodeResult& b) noexcept {
    const IntRect& ra = a.GetAreaRect();
    const IntRect& rb = b.GetAreaRect();
    return ra.right >= rb.left && rb.right >= ra.left && ra.bottom >= rb.top && rb.bottom >= ra.top;
}

std::int64_t BarcodeResultList::CountValid() const noexcept {
    return std::count_if(begin(), end(), [](const std::unique_ptr<BarcodeResult>& r) { return r && r->IsValid(); });
}

void BarcodeResultList::SortBestFirst() {
    // IsWorseThan is a lexicographic order, so a stable sort gives what repeatedly taking the earliest best
    // result would. An empty slot sorts last.
    sort([](const std::unique_ptr<BarcodeResult>& a, const std::unique_ptr<BarcodeResult>& b) {
        // Two empty slots compare as equal, which keeps the order strict. The list sort relinks
        // nodes, so pointers to the results stay valid.
        return a && (!b || b->IsWorseThan(*a));
    });
}

} // namespace Solvaren

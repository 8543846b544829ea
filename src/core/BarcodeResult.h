#pragma once

#include "core/IntPoint.h"
#include "core/IntRect.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Solvaren {

// One barcode a reader found or located: corners, cached bounding area, confidence, skew, symbology, value
// bytes and symbol values. Readers create it and hand it to a BarcodeResultList, which owns it from then on.
// Not thread-safe: even const reads fill the area cache.
class BarcodeResult {
public:
    BarcodeResult() = default;
    // Copies every field but the point list, which starts empty.
    BarcodeResult(const BarcodeResult& other);
    // Copies every field but the point list, which keeps its own.
    BarcodeResult& operator=(const BarcodeResult& other);
    virtual ~BarcodeResult() = default;

    // Corners in reading direction: 1 top left, 2 top right, 3 bottom right, 4 bottom left. Writing through
    // a reference leaves the cached area as it was; the setters drop it.
    IntPoint& GetPoint1() noexcept { return m_point1; }
    IntPoint& GetPoint2() noexcept { return m_point2; }
    IntPoint& GetPoint3() noexcept { return m_point3; }
    IntPoint& GetPoint4() noexcept { return m_point4; }
    const IntPoint& GetPoint1() const noexcept { return m_point1; }
    const IntPoint& GetPoint2() const noexcept { return m_point2; }
    const IntPoint& GetPoint3() const noexcept { return m_point3; }
    const IntPoint& GetPoint4() const noexcept { return m_point4; }
    void SetPoint1(const IntPoint& p) noexcept;
    void SetPoint2(const IntPoint& p) noexcept;
    void SetPoint3(const IntPoint& p) noexcept;
    void SetPoint4(const IntPoint& p) noexcept;
    void SetPoint1XY(int x, int y) noexcept { SetPoint1(IntPoint(x, y)); }
    void SetPoint2XY(int x, int y) noexcept { SetPoint2(IntPoint(x, y)); }
    void SetPoint3XY(int x, int y) noexcept { SetPoint3(IntPoint(x, y)); }
    void SetPoint4XY(int x, int y) noexcept { SetPoint4(IntPoint(x, y)); }
    void SetPoints(const IntPoint& p1, const IntPoint& p2, const IntPoint& p3, const IntPoint& p4) noexcept;

    int GetConfidence() const noexcept { return m_confidence; }
    void SetConfidence(int confidence) noexcept { m_confidence = confidence; }

    // Degrees 0 to 360 of the edge corner1 -> corner2 (y grows downward, so rising to the right is small and
    // positive); computed from the corners while no skew is known (-1). GetSkew keeps what it computes.
    int GetSkew() noexcept;
    int GetSkewConst() const noexcept;
    // Brought into 0..360 by whole turns; 360 stays 360.
    void SetSkew(int degrees) noexcept;

    std::string GetName() const { return m_name; }
    void SetName(std::string_view name) { m_name = name; }
    std::uint64_t GetType() const noexcept { return m_type; }
    void SetType(std::uint64_t type) noexcept { m_type = type; }
    bool GetChecksumValid() const noexcept { return m_checksumValid; }
    void SetChecksumValid(bool valid) noexcept { m_checksumValid = valid; }
    std::int64_t GetCheckCharacterCount() const noexcept { return m_checkCharacterCount; }
    void SetCheckCharacterCount(std::int64_t count) noexcept { m_checkCharacterCount = count; }

    // The value bytes followed by one NUL (they may hold NULs themselves); null when there is no value.
    const unsigned char* GetValue() const noexcept { return m_value.empty() ? nullptr : m_value.data(); }
    std::int64_t GetValueLength() const noexcept { return m_value.empty() ? 0 : std::int64_t(m_value.size()) - 1; }
    // Keeps a copy of length bytes; no value for null bytes or a length of 0 or less. bytes may point into
    // the current value.
    void SetValue(const void* bytes, std::int64_t length);

    std::vector<IntPoint> GetPointList() const { return m_pointList; }
    void SetPointList(std::vector<IntPoint> points) { m_pointList = std::move(points); }

    // Valid means decoded: the type is a symbology bit, not 0.
    bool IsValid() const noexcept { return m_type != 0; }

    // Bounding box (min x, min y, max x, max y) of the corners. All four 0 means "not computed yet", so a
    // result whose box really is all 0 computes it on every call.
    void ComputeArea() const noexcept;
    const IntRect& GetAreaRect() const noexcept;
    // Left, top, width, height of GetAreaRect; 9001 when an out pointer is null.
    int GetArea(std::int64_t* left, std::int64_t* top, std::int64_t* width, std::int64_t* height) const noexcept;

    // Inside the area and on the inner side of every edge corner1 -> 2 -> 3 -> 4 -> 1 (edges included);
    // this depends on the corners' order.
    bool ContainsPoint(const IntPoint& p) const noexcept;
    // Sort order: invalid, then lower confidence, then larger top, larger left, smaller right, smaller
    // bottom, then smaller type is worse.
    bool IsWorseThan(const BarcodeResult& other) const noexcept;
    // Joins two partial results of one symbol: the corners span both, everything else but the symbol values
    // and the point list is reset. 9001 for null.
    int MergeGeometry(const BarcodeResult* other) noexcept;

    void SetSymbolSize(std::int64_t value1, std::int64_t value2) noexcept;
    void SetSymbolSize2(std::int64_t value3, std::int64_t value4) noexcept;
    void SetSymbolCodewords(std::int64_t value5) noexcept { m_symbolValue5 = value5; }
    std::int64_t GetSymbolValue1() const noexcept { return m_symbolValue1; }
    std::int64_t GetSymbolValue2() const noexcept { return m_symbolValue2; }
    std::int64_t GetSymbolValue3() const noexcept { return m_symbolValue3; }
    std::int64_t GetSymbolValue4() const noexcept { return m_symbolValue4; }
    std::int64_t GetSymbolValue5() const noexcept { return m_symbolValue5; }

private:
    void CopyFieldsFrom(const BarcodeResult& other);

    IntPoint m_point1;
    IntPoint m_point2;
    IntPoint m_point3;
    IntPoint m_point4;
    mutable IntRect m_area;
    int m_confidence = 0;
    int m_skew = -1;
    std::string m_name;
    std::uint64_t m_type = 0;
    bool m_checksumValid = false;
    std::int64_t m_checkCharacterCount = 0;
    std::vector<unsigned char> m_value; // bytes plus NUL, or empty for no value
    std::int64_t m_symbolValue1 = 0;
    std::int64_t m_symbolValue2 = 0;
    std::int64_t m_symbolValue3 = 0;
    std::int64_t m_symbolValue4 = 0;
    std::int64_t m_symbolValue5 = 0;
    std::vector<IntPoint> m_pointList;
};

// The two areas intersect, touching edges included.
bool ResultAreasOverlap(const BarcodeResult& a, const BarcodeResult& b) noexcept;

// The results of one recognition call in insertion order. The list owns them: erasing, clearing or
// destroying it deletes them, and since each is held by a unique_ptr none is held twice. Move-only; one
// reader context at a time.
class BarcodeResultList : public std::list<std::unique_ptr<BarcodeResult>> {
public:
    BarcodeResultList() = default;
    BarcodeResultList(BarcodeResultList&&) noexcept = default;
    BarcodeResultList& operator=(BarcodeResultList&&) noexcept = default;
    BarcodeResultList(const BarcodeResultList&) = delete;
    BarcodeResultList& operator=(const BarcodeResultList&) = delete;
    virtual ~BarcodeResultList() = default;

    void Clear() noexcept { clear(); }
    std::int64_t CountValid() const noexcept;
    // Best first by BarcodeResult::IsWorseThan; among equals the earlier stays first.
    void SortBestFirst();
};

} // namespace Solvaren

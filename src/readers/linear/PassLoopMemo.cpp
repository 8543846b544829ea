#include "readers/linear/PassLoopMemo.h"

#include "core/BitmapView.h"
#include "readers/linear/ScanParameters.h"
#include "readers/linear/ScanPath.h"

#include <functional>
#include <string_view>

namespace {

void Mix(std::size_t& h, std::size_t v) noexcept {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

void Mix(std::size_t& h, const IntPoint& p) noexcept {
    Mix(h, static_cast<std::size_t>(static_cast<uint32_t>(p.x)) << 32 | static_cast<uint32_t>(p.y));
}

void Mix(std::size_t& h, const DirectionChain& chain) noexcept {
    Mix(h, std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(chain.data()), chain.size())));
}

void Mix(std::size_t& h, const MemoImageArea& image) noexcept {
    Mix(h, std::hash<const void*>{}(image.bits));
    Mix(h, static_cast<std::size_t>(image.left + 31 * (image.top + 31 * (image.right + 31 * image.bottom))));
}

} // namespace

MemoImageArea::MemoImageArea(const tagBITMAP& image, const ScanParameters& params)
    : bits(image.bmBits), width(image.bmWidth), height(image.bmHeight), bytesPerRow(image.bmWidthBytes),
      left(params.Left), top(params.Top), right(params.Right), bottom(params.Bottom) {}

VerfCoordKey::VerfCoordKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params, uint64_t mask)
    : image(view, params), barsStart(path.BarsStart), chains(path.DirectionChains), maxSpaceWidth(path.MaxSpaceWidth),
      maxBarWidth(path.MaxBarWidth), barBitValue(path.BarBitValue), corners(path.Corners), typeMask(mask) {}

EdgeLineKey::EdgeLineKey(const tagBITMAP& view, const ScanPath& path, const ScanParameters& params,
                         const DirectionChain& along, int64_t length, int lineTolerance)
    : image(view, params), barsStart(path.BarsStart), barsEnd(path.BarsEnd),
      forward(path.DirectionChains[ScanPath::kForwardChain]), side(along), barBitValue(path.BarBitValue),
      barsLength(length), tolerance(lineTolerance) {}

std::size_t MemoKeyHash::operator()(const VerfCoordKey& key) const noexcept {
    std::size_t h = 0;
    Mix(h, key.image);
    Mix(h, key.barsStart);
    for (const DirectionChain& chain : key.chains) {
        Mix(h, chain);
    }
    for (const IntPoint& corner : key.corners) {
        Mix(h, corner);
    }
    Mix(h, std::size_t{key.maxSpaceWidth} << 32 | std::size_t{key.maxBarWidth} << 16 | key.barBitValue);
    return h;
}

std::size_t MemoKeyHash::operator()(const EdgeLineKey& key) const noexcept {
    std::size_t h = 0;
    Mix(h, key.image);
    Mix(h, key.barsStart);
    Mix(h, key.barsEnd);
    Mix(h, key.forward);
    Mix(h, key.side);
    Mix(h, static_cast<std::size_t>(key.barsLength) << 20 | static_cast<std::size_t>(key.tolerance) << 1 |
               key.barBitValue);
    return h;
}

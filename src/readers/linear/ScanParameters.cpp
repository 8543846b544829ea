#include "readers/linear/ScanParameters.h"

#include "core/BitmapView.h"
#include "core/ReaderSettings.h"
#include "core/Status.h"

#include <algorithm>

int ScanParameters::SetScanDistance(int64_t distance) noexcept {
    // The caller's value is taken as 16 bits: 65539 is 3.
    const auto value = static_cast<uint16_t>(static_cast<uint64_t>(distance) & 0xFFFF);
    ScanDistance = std::clamp<uint16_t>(value, 1, 10);
    ScanStep = 2 * ScanDistance;
    return 0;
}

int ScanParameters::GetScanDistance(uint64_t* out) const noexcept {
    if (out == nullptr) {
        return Solvaren::kStatusInvalidParameter;
    }
    *out = ScanDistance;
    return 0;
}

std::size_t ScanParameters::ElementCapacity() const noexcept {
    return static_cast<std::size_t>(std::clamp<int64_t>(BarListCapacity, 0, 0xFFFF));
}

bool ScanParameters::ClipToImage(const tagBITMAP& image, const ReaderSettings& settings) noexcept {
    const int64_t w = image.bmWidth;
    const int64_t h = image.bmHeight;
    Left = settings.Area.left;
    Top = settings.Area.top;
    Right = settings.Area.right;
    Bottom = settings.Area.bottom;
    if (Left <= 0) {
        Left = 1;
    } else if (Left >= w - 1) {
        Left = w - 2;
    }
    if (Right <= 0 || Right >= w - 1) {
        Right = w - 2;
    }
    if (Top <= 0) {
        Top = 1;
    } else if (Top >= h - 1) {
        Top = h - 2;
    }
    if (Bottom <= 0 || Bottom >= h - 1) {
        Bottom = h - 2;
    }
    // The walks test raw bits: a bar pixel's bit is 1 when the view takes 1 bits as ink.
    ColourCode = (image.bmType & kBitmapPolarity) != 0 ? 2 : 1;
    // Inside the one-pixel border of an image under 3 pixels wide or high no pixel is left.
    return w >= 3 && h >= 3 && Left <= Right && Top <= Bottom;
}

#include "support/ZintSymbolFinders.h"

#include "core/BarcodeResult.h"
#include "core/BarcodeTypes.h"
#include "readers/qr/ReaderQR.h"

namespace Solvaren::Test {

std::vector<QRPositionLocator> ZintSymbolFinders(const tagBITMAP& image, int version, int scale, int inkColor) {
    ReaderSettings settings;
    settings.TypeMask = kTypeQrCode;
    settings.InkColor = inkColor;
    ReaderQR reader(nullptr);
    BarcodeResultList results;
    reader.Read(settings, image, &results);
    const int module = 2 * scale;
    const int size = version > 0 ? 4 * version + 17 : image.bmWidth / module - 8;
    // A quiet zone of 4 modules.
    const auto centreOf = [module](double row, double column) {
        return IntPoint(static_cast<int>((4 + column) * module), static_cast<int>((4 + row) * module));
    };
    std::vector<QRPositionLocator> finders;
    for (const IntPoint expected : {centreOf(3.5, 3.5), centreOf(3.5, size - 3.5), centreOf(size - 3.5, 3.5)}) {
        for (const QRPositionLocator& locator : reader.Locators().locators) {
            // The first near one: the contour check may also accept the inner edge of a finder's dark ring.
            if (PointDistance(locator.center, expected) < module) {
                finders.push_back(locator);
                break;
            }
        }
    }
    return finders;
}

} // namespace Solvaren::Test

#include "readers/pdf417/ReaderPDF417.h"

#include "readers/pdf417/PDF417Locators.h"

namespace Solvaren {

int ReaderPDF417::Read(const ReaderSettings&, const tagBITMAP&, Solvaren::BarcodeResultList*) {
    return 0;
}

int ReaderPDF417::LocateFromStartPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                                         double moduleWidth, PDF417SymbolFrame* frame, bool secondPass) {
    return LocatePDF417FromStartPattern(image, start, end, direction, kind, moduleWidth, frame, secondPass);
}

int ReaderPDF417::LocateFromStopPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                                        double moduleWidth, PDF417SymbolFrame* frame) {
    return LocatePDF417FromStopPattern(image, start, end, direction, kind, moduleWidth, frame);
}

bool ReaderPDF417::LocateFromStartPatternFallback(const tagBITMAP& image, IntPoint start, IntPoint end, int direction,
                                                  PDF417SymbolFrame* frame, double moduleWidth) {
    return LocatePDF417FromStartPatternFallback(image, start, end, direction, frame, moduleWidth);
}

} // namespace Solvaren

#include "readers/pdf417/ReaderPDF417.h"
namespace Solvaren {

int ReaderPDF417::Read(const ReaderSettings&, const tagBITMAP&, Solvaren::BarcodeResultList*) {
    return 0;
}

int ReaderPDF417::LocateFromStartPattern(const tagBITMAP& image, IntPoint start, IntPoint end, int direction, int kind,
                                         double moduleWidth, PDF417SymbolFrame* frame, bool secondPass) {
    return LocatePDF417FromStartPattern(image, start, end, direction, kind, moduleWidth, frame, secondPass);
}

} // namespace Solvaren

#include "readers/pdf417/ReaderPDF417.h"
namespace Solvaren {

int ReaderPDF417::Read(const ReaderSettings&, const tagBITMAP&, Solvaren::BarcodeResultList*) {
    return 0;
}

} // namespace Solvaren

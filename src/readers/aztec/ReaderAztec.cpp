#include "readers/aztec/ReaderAztec.h"
namespace Solvaren {

int ReaderAztec::Read(const ReaderSettings&, const tagBITMAP&, Solvaren::BarcodeResultList*) {
    return 0;
}

} // namespace Solvaren

#include "readers/qr/ReaderQR.h"

int ReaderQR::Read(const ReaderSettings&, const tagBITMAP&, Solvaren::BarcodeResultList*) {
    return 0;
}

#include "readers/pdf417/ReaderMicroPDF417.h"

int ReaderMicroPDF417::Read(const ReaderSettings&, const tagBITMAP&, Solvaren::BarcodeResultList*) {
    return 0;
}

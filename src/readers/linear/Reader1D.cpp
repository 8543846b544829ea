#include "readers/linear/Reader1D.h"

int Reader1D::Read(const ReaderSettings&, const tagBITMAP&, Solvaren::BarcodeResultList*) {
    return 0;
}

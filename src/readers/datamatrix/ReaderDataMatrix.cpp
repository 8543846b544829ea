#include "readers/datamatrix/ReaderDataMatrix.h"

int ReaderDataMatrix::Read(const ReaderSettings&, const tagBITMAP&, Solvaren::BarcodeResultList*) {
    return 0;
}

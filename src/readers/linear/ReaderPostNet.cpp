/*
 * Returns 0 for any image or settings and appends nothing to the list.
 */
#include "readers/linear/ReaderPostNet.h"

int ReaderPostNet::Read(const ReaderSettings&, const tagBITMAP&, Solvaren::BarcodeResultList*) {
    return 0;
}

/*
 * Answers every read with 0 and leaves the caller's result list untouched.
 */
#include "readers/linear/Reader4State.h"

int Reader4State::Read(const ReaderSettings&, const tagBITMAP&, Solvaren::BarcodeResultList*) {
    return 0;
}

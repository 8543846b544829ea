#include "readers/linear/Reader1D.h"

Reader1D::Reader1D(ReaderLogSink* log) noexcept : LogSink(log) {}

int Reader1D::Read(const ReaderSettings&, const tagBITMAP&, Solvaren::BarcodeResultList*) {
    return 0;
}

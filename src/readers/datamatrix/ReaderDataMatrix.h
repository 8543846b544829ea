#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"

struct tagBITMAP;
class ReaderLogSink;

// DataMatrix ECC 200.
// Placeholder until its reader is built: reads nothing. One object per Read call.
class ReaderDataMatrix {
public:
    explicit ReaderDataMatrix(ReaderLogSink*) {}
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);
};

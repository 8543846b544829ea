#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"

struct tagBITMAP;
class ReaderLogSink;

// MicroPDF417.
// Placeholder until its reader is built: reads nothing. One object per Read call.
class ReaderMicroPDF417 {
public:
    ReaderMicroPDF417() = default;
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);
};

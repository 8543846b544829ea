#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"

struct tagBITMAP;
class ReaderLogSink;

// QR Code and Micro QR.
// Placeholder until its reader is built: reads nothing. One object per Read call.
class ReaderQR {
public:
    explicit ReaderQR(ReaderLogSink*) {}
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);
};

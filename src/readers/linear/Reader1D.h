#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"

struct tagBITMAP;
class ReaderLogSink;

// The linear trace reader: linear symbologies and Patch codes.
// Placeholder until its reader is built: reads nothing. One object per Read call.
class Reader1D {
public:
    explicit Reader1D(ReaderLogSink*) {}
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);
};

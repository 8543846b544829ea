#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"

struct tagBITMAP;
class ReaderLogSink;

// PostNet and Planet.
// Placeholder until its reader is built: reads nothing. One object per Read call.
class ReaderPostNet {
public:
    ReaderPostNet() = default;
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);
};

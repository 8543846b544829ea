#pragma once

#include "core/BarcodeResult.h"
#include "core/ReaderSettings.h"

struct tagBITMAP;
class ReaderLogSink;

// The 4-state postal codes: Intelligent Mail, Royal Mail, Australia Post, UPU.
// Placeholder until its reader is built: reads nothing. One object per Read call.
class Reader4State {
public:
    Reader4State() = default;
    int Read(const ReaderSettings& settings, const tagBITMAP& image, Solvaren::BarcodeResultList* out);
};

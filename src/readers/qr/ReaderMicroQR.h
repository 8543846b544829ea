#pragma once

#include "core/BarcodeResult.h"
#include "core/BitmapView.h"
#include "core/IntRect.h"
#include "readers/qr/QRPositionLocator.h"

#include <vector>

class ReaderLogSink;

// Micro QR, run by the QR reader over the finder patterns of its search. One object per Read call. Tracing
// and decoding are not built yet: it reads nothing.
class ReaderMicroQR {
public:
    explicit ReaderMicroQR(ReaderLogSink* log) : m_log(log) {}

    // 0; results would be appended to out.
    int Read(const IntRect&, const tagBITMAP&, Solvaren::BarcodeResultList*,
             const std::vector<const Solvaren::QRPositionLocator*>*) {
        return 0;
    }

private:
    [[maybe_unused]] ReaderLogSink* m_log;
};

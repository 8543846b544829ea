#pragma once

namespace Solvaren {

class BarcodeCanvas;
class BarcodeWriter;

// The QR Code encoder. Until it is built every write answers 9005 (type not writable).
class WriterQR {
public:
    int Write(BarcodeWriter& settings, BarcodeCanvas* canvas);
};

} // namespace Solvaren

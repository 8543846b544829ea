#pragma once

namespace Solvaren {

class BarcodeCanvas;
class BarcodeWriter;

// The PDF417 encoder. Until it is built every write answers 9005 (type not writable).
class WriterPDF417 {
public:
    int Write(BarcodeWriter& settings, BarcodeCanvas* canvas);
};

} // namespace Solvaren

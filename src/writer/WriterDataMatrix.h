#pragma once

namespace Solvaren {

class BarcodeCanvas;
class BarcodeWriter;

// The DataMatrix encoder. Until it is built every write answers 9005 (type not writable).
class WriterDataMatrix {
public:
    int Write(BarcodeWriter& settings, BarcodeCanvas* canvas);
};

} // namespace Solvaren

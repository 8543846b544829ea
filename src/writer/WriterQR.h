#pragma once

#include "writer/QRWriterSymbol.h"

#include <cstdint>

namespace Solvaren {

class BarcodeCanvas;
class BarcodeWriter;

// The QR Code encoder: the text bytes of the settings as one symbol of versions 1..40, drawn at the minimum bar
// width. One object serves one write.
class WriterQR {
public:
    // 0, 9007, 9101, 9102, 9104, 9008, 9009, or 9003 for an image side outside the DIB range.
    int Write(BarcodeWriter& settings, BarcodeCanvas* canvas);

    // Level, size request, segments, version and the chosen symbol, without drawing: 0, 9007, 9101, 9102 or 9104.
    int Encode(const BarcodeWriter& settings);

    // The version of an n x n symbol; -1 when no version has that size.
    static int VersionFromSize(int64_t n);

    // What the last Write chose: level 0 L, 1 M, 2 Q, 3 H; version (0 before the choice, -1 for a size that is no
    // QR size); mask; and the symbol by [column][row].
    int Level() const { return m_level; }
    int Version() const { return m_version; }
    int Mask() const { return m_mask; }
    const QRModuleMatrix& Modules() const { return m_modules; }

private:
    // The image size of the symbol into the settings and the image; 9008, 9009 or 9003 when it does not fit.
    int FitCanvas(BarcodeWriter& settings);
    void DrawModules(BarcodeWriter& settings, BarcodeCanvas* canvas) const;

    int m_level = 2;
    int m_version = 0;
    int m_mask = 0;
    QRModuleMatrix m_modules;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
};

} // namespace Solvaren

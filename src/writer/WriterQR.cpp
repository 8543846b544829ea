/*
 * Turns the settings' text into a QR symbol and paints it on a canvas. Encoding picks the version
 * and fills the module matrix, fitting derives the image size from that matrix and stores the
 * module width in the settings, and drawing reads both, so the three steps must run in this order.
 * The first failing status ends the write before the canvas is touched.
 */
#include "writer/WriterQR.h"

#include "core/SaturatingCast.h"
#include "core/Status.h"
#include "writer/BarcodeCanvas.h"
#include "writer/BarcodeWriter.h"
#include "writer/QRWriterCodewords.h"
#include "writer/QRWriterSegments.h"
#include "writer/WriterImageFit.h"

#include <cstddef>
#include <vector>

namespace Solvaren {

// Each version adds 4 modules a side to the 21 of version 1: 25 gives (25 - 21) / 4 + 1 = 2 and
// 177 gives 40, while 23 fails the remainder test.
int WriterQR::VersionFromSize(int64_t n) {
    if (n < 21 || n > 177 || (n - 21) % 4 != 0)
        return -1;
    return static_cast<int>((n - 21) / 4) + 1;
}

int WriterQR::Write(BarcodeWriter& settings, BarcodeCanvas* canvas) {
    if (const int status = Encode(settings); status != kStatusOk)
        return status;
    if (const int status = FitCanvas(settings); status != kStatusOk)
        return status;
    canvas->SetSize(m_imageWidth, m_imageHeight);
    // The background has to come first, because DrawModules paints only the set modules.
    canvas->FillRectangle(0, 0, m_imageWidth, m_imageHeight, 255);
    DrawModules(settings, canvas);
    return kStatusOk;
}

int WriterQR::Encode(const BarcodeWriter& settings) {
    // A negative level turns into a huge unsigned number, so the single test below rejects it too
    // and m_level keeps its default of 2.
    const auto level = static_cast<uint64_t>(settings.ErrorCorrectionLevel);
    if (level <= 3)
        m_level = static_cast<int>(level);
    if (settings.Rows > 0) {
        if (settings.Columns < settings.Rows)
            return kStatusColumnsNotAllowed;
        if (settings.Columns > settings.Rows)
            return kStatusRowsNotAllowed;
        // A square that is no QR size, such as 22 x 22, gives -1 here, which is below any needed
        // version and so ends as kStatusDataTooLarge.
        m_version = VersionFromSize(settings.Rows);
    } else if (settings.Columns > 0) {
        return kStatusRowsNotAllowed;
    }
    const std::vector<uint8_t>& text = settings.TextBytes;
    if (text.empty())
        return kStatusNotEncodable;
    // The most any symbol holds: longer texts are refused before any work.
    if (text.size() > static_cast<std::size_t>(kQRMaxTextBytes))
        return kStatusDataTooLarge;

    const std::vector<QRSegment> segments = QRSegmentText(text.data(), static_cast<int>(text.size()));
    int bits = 0;
    for (const QRSegment& segment : segments)
        bits += QREstimateSegmentBits(segment);
    const int needed = QRChooseVersion(bits, m_level);
    if (needed == 0)
        return kStatusDataTooLarge;
    // A requested size larger than needed is kept: 25 rows stay version 2 even when version 1
    // would do.
    if (settings.Rows <= 0)
        m_version = needed;
    else if (m_version < needed)
        return kStatusDataTooLarge;
    const std::vector<uint8_t> message = QREncodeMessage(segments, m_version, m_level);
    if (message.empty())
        return kStatusDataTooLarge;
    m_modules = QRBuildSymbol(message, m_version, m_level, &m_mask);
    return kStatusOk;
}

int WriterQR::FitCanvas(BarcodeWriter& settings) {
    const auto size = static_cast<int64_t>(m_modules.size());
    const int status =
        FitMatrixSymbolImageAt(settings, size, size, 1, settings.MinimumBarWidth, &m_imageWidth, &m_imageHeight);
    // The module is always the minimum bar width, stored once the image holds the symbol.
    if (status != kStatusTooWide && status != kStatusTooTall)
        settings.ModuleWidth = settings.MinimumBarWidth;
    // Any status but too wide or too tall, even another failure, has stored ModuleWidth by now.
    return status;
}

void WriterQR::DrawModules(BarcodeWriter& settings, BarcodeCanvas* canvas) const {
    const int64_t m = settings.ModuleWidth;
    const auto size = static_cast<int64_t>(m_modules.size());
    settings.SegmentsUsed = 1;
    settings.RowsUsed = size;
    settings.ColumnsUsed = size;
    // Centres the symbol with its white space: 21 modules of 3 with white space 10 need 83, so an
    // image 103 wide has 20 spare and x0 is 10 + 10 = 20. Int128 keeps the products from
    // overflowing.
    const Int128 x0 = settings.HorizontalWhiteSpace +
                      (m_imageWidth - (Int128{m} * size + Int128{2} * settings.HorizontalWhiteSpace)) / 2;
    const Int128 y0 =
        settings.VerticalWhiteSpace + (m_imageHeight - Int128{m} * size - Int128{2} * settings.VerticalWhiteSpace) / 2;
    for (int64_t j = 0; j < size; ++j) {
        const std::vector<bool>& column = m_modules[static_cast<std::size_t>(j)];
        for (int64_t i = 0; i < size; ++i) {
            if (column[static_cast<std::size_t>(i)])
                FillClipped(canvas, ClampToInt64(x0 + Int128{j} * m), ClampToInt64(y0 + Int128{i} * m), m, m, 0);
        }
    }
}

} // namespace Solvaren

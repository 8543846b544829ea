/*
 * Runs a scan function over a bitmap, or over the part of it that the settings select, and turns
 * the symbols it returns into result objects. RunDataBarStep chooses the view, builds the options
 * and does the conversion; ScanWithBarReader has the signature of such a scan function. Symbols
 * travel between the two as plain DataBarSymbol copies in the view's pixels, and ToResult moves
 * them to the full bitmap's.
 */
#include "readers/bandscan/DataBarStep.h"

#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/SaturatingCast.h"
#include "core/Status.h"
#include "core/VectorPaths.h"

#include <memory>
#include <new>
#include <optional>

namespace Solvaren {

namespace {

// The sum is taken in 128 bits so that it cannot overflow before ClampToInt brings it down to int.
int Shifted(int64_t value, int64_t offset) {
    return ClampToInt(static_cast<Int128>(value) + offset);
}

std::unique_ptr<BarcodeResult> ToResult(const DataBarSymbol& symbol, int64_t left, int64_t top) {
    auto result = std::make_unique<BarcodeResult>();
    result->SetName(symbol.name);
    result->SetType(kTypeGs1DataBar);
    result->SetValue(reinterpret_cast<const uint8_t*>(symbol.text.data()), static_cast<int64_t>(symbol.text.size()));
    result->SetConfidence(symbol.confidence);
    result->SetChecksumValid(1);
    result->SetCheckCharacterCount(1);
    const int64_t x = symbol.rect.x;
    const int64_t y = symbol.rect.y;
    const int64_t right = x + symbol.rect.width;
    const int64_t bottom = y + symbol.rect.height;
    // The corners run from top left to top right, bottom right and bottom left. With left 100, a
    // symbol at x 20 starts at 120; an empty rectangle gives four equal corners.
    result->SetPoints(IntPoint(Shifted(x, left), Shifted(y, top)), IntPoint(Shifted(right, left), Shifted(y, top)),
                      IntPoint(Shifted(right, left), Shifted(bottom, top)),
                      IntPoint(Shifted(x, left), Shifted(bottom, top)));
    return result;
}

} // namespace

std::vector<DataBarSymbol> ScanWithBarReader(const tagBITMAP& bitmap, const ReadOptions& options) {
    auto reader = std::make_unique<dravel::BarReader>(bitmap);
    std::vector<std::unique_ptr<DecodedBarcode>> decoded = reader->Read(options);
    std::vector<DataBarSymbol> symbols;
    symbols.reserve(decoded.size());
    for (const auto& record : decoded) {
        if (!record) {
            continue;
        }
        DataBarSymbol symbol;
        symbol.name = record->GetSymbologyName();
        symbol.text = record->GetText();
        symbol.confidence = record->GetConfidence();
        if (const dravel::Rect* rect = record->GetBoundingRect()) {
            symbol.rect = *rect;
        }
        symbols.push_back(std::move(symbol));
    }
    return symbols;
}

ReadOptions DataBarOptions(int32_t orientation) {
    ReadOptions options;
    options.readRss14 = true;
    options.readRssExpanded = true;
    options.readRssLimited = true;
    // Each flag switches off the other pair of angles: orientation 1 clears 180 and 360. With 0
    // neither flag is set, so all four angles stay on.
    const bool rowsOnly = orientation == 1;
    const bool columnsOnly = orientation == 2;
    options.scanAngle90 = !columnsOnly;
    options.scanAngle270 = !columnsOnly;
    options.scanAngle180 = !rowsOnly;
    options.scanAngle360 = !rowsOnly;
    return options;
}

int RunDataBarStep(const ReaderSettings& settings, const tagBITMAP& bitmap, BarcodeResultList& results,
                   const BandScan& scan) {
    try {
        const IntRect& area = settings.Area;
        const bool cropped = area.left != 0 || area.top != 0 || area.right != 0 || area.bottom != 0;
        std::vector<DataBarSymbol> symbols;
        {
            // Owns the pixels that view points to after a crop, so it has to live until the scan
            // returns; the symbols hold none of them.
            OwnedBitmap crop;
            const tagBITMAP* view = &bitmap;
            if (cropped) {
                if (BitmapCrop(bitmap, IntPoint(area.left, area.top), IntPoint(area.right, area.bottom), &crop) != 0) {
                    return kStatusOk; // nothing of the image lies in the area
                }
                view = &crop.view;
            }
            ReadOptions options = DataBarOptions(settings.Orientation);
            options.vectorPaths = UseVectorPaths(settings);
            symbols = scan(*view, options);
        }
        const int64_t left = cropped ? area.left : 0;
        const int64_t top = cropped ? area.top : 0;
        // Results are built in a list of their own, as ToResult may throw halfway; splice then
        // only relinks the finished nodes, so the caller's list gets all of them or none.
        BarcodeResultList converted;
        for (const auto& symbol : symbols) {
            converted.push_back(ToResult(symbol, left, top));
        }
        results.splice(results.end(), converted);
        return kStatusOk;
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    } catch (...) {
        return kStatusInternalError;
    }
}

} // namespace Solvaren

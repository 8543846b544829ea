/*
 * Turns a DIB or a raw pixel array into one recognition run. Each entry point wraps its input in
 * two image factories and a grey flag, and RunReadFlow calls the factories only when a pass needs
 * them. One reader serves both passes, so the export comes once, after the last of them. Reader
 * statuses go through Mapped, and exceptions from the run become status codes.
 */
#include "core/ReadFlow.h"

#include "core/BarcodeReader.h"
#include "core/BarcodeTypes.h"
#include "core/ImageFactory.h"
#include "core/Status.h"

#include <new>

namespace Solvaren {

namespace {

int Mapped(int status) {
    // The preset is what the caller gets if MapStatusCode leaves its output unwritten.
    int mapped = kStatusInternalError;
    MapStatusCode(static_cast<unsigned>(status), &mapped);
    return mapped;
}

} // namespace

bool GrayPassWanted(const ReaderParameters& parameters, bool grayInput, int64_t validResults) {
    const bool typesAllow = parameters.BarcodeTypes == 0 || (parameters.BarcodeTypes & kTypeEan13) != 0;
    // With MaximumBarcodes at 1, a single valid result from the bitonal pass already rules the
    // grey pass out.
    return parameters.GrayscaleReadingPass && typesAllow && grayInput && validResults < parameters.MaximumBarcodes;
}

int RunReadFlow(const ReaderParameters& parameters, const ReadFlowInput& input, const ReaderTable& readers,
                ReadResultArray* out) {
    if (out == nullptr) {
        return kStatusInvalidParameter;
    }
    // Emptied before any work, so the early returns below leave no results of a previous read
    // behind.
    out->Free();
    try {
        std::unique_ptr<BarcodeReader> reader = BarcodeReader::Create(parameters, parameters.LogSink, readers);
        std::unique_ptr<ImageBase> image = input.bitonal();
        int status = Mapped(reader->ReadImage(image.get(), false, nullptr));
        if (status != kStatusOk) {
            return status;
        }
        if (GrayPassWanted(parameters, input.grayInput, reader->CountValidResults())) {
            std::unique_ptr<ImageBase> gray = input.gray();
            // The bitonal image is freed here, before the grey pass runs; both exist only while
            // the grey one is being built.
            image = std::move(gray);
            status = Mapped(reader->ReadImage(image.get(), false, nullptr));
            if (status != kStatusOk) {
                return status;
            }
        }
        return Mapped(reader->ExportResults(out));
    } catch (const std::bad_alloc&) {
        // The export may have filled part of the array before it threw, so it is emptied again.
        out->Free();
        return kStatusOutOfMemory;
    } catch (...) {
        out->Free();
        return kStatusInternalError;
    }
}

} // namespace Solvaren

int ReaderParameters::ReadFromDib(const PackedDib* image, std::optional<std::size_t> dibLength,
                                  ReadResultArray* out) const {
    using namespace Solvaren;
    ReadFlowInput input;
    // The lambdas copy the pointer and not the bitmap, so the caller's memory must stay valid
    // until RunReadFlow returns. The optional length selects the factory overload.
    input.bitonal = [image, dibLength] {
        return dibLength ? ImageFactory::CreateBitonalFromPackedDib(image, *dibLength)
                         : ImageFactory::CreateBitonalFromPackedDib(image);
    };
    input.gray = [image, dibLength] {
        return dibLength ? ImageFactory::CreateGrayFromPackedDib(image, *dibLength)
                         : ImageFactory::CreateGrayFromPackedDib(image);
    };
    // The header is read only where the caller's length says it is there; a shorter DIB fails the first image.
    const bool headerPresent = image != nullptr && (!dibLength || *dibLength >= sizeof(DibInfoHeader));
    input.grayInput = headerPresent && !DibIsBitonal(image);
    return RunReadFlow(*this, input, DefaultReaderTable(), out);
}

int ReaderParameters::ReadFromPixels(long height, long width, long stride, long bitsPerPixel, const void* pixels,
                                     int paletteCount, const void* palette, ReadResultArray* out) const {
    using namespace Solvaren;
    const auto* rows = static_cast<const uint8_t*>(pixels);
    const auto* colours = static_cast<const RgbQuad*>(palette);
    ReadFlowInput input;
    input.bitonal = [=] {
        return ImageFactory::CreateBitonalFromPixels(height, width, stride, bitsPerPixel, rows, paletteCount, colours);
    };
    input.gray = [=] {
        return ImageFactory::CreateGrayFromPixels(height, width, stride, bitsPerPixel, rows, paletteCount, colours);
    };
    // Only 8-bit pixels count as grey here: a 24-bit array gets the bitonal pass alone, whereas
    // ReadFromDib admits whatever DibIsBitonal rejects.
    input.grayInput = bitsPerPixel == 8;
    return RunReadFlow(*this, input, DefaultReaderTable(), out);
}

#include "symbologies/SymbologyFactory.h"

#include "core/Status.h"
#include "symbologies/CodabarBarcode.h"
#include "symbologies/Code128Barcode.h"
#include "symbologies/EanUpcBarcode.h"
#include "symbologies/TwoOfFiveBarcode.h"

#include <array>

namespace Solvaren {

namespace {

template <class Symbology> std::unique_ptr<Barcodes> Make() {
    return std::make_unique<Symbology>();
}

struct WriterSymbology {
    uint64_t type;
    std::unique_ptr<Barcodes> (*make)();
};

// One row per drawable type bit.
constexpr std::array kWriterSymbologies{
    WriterSymbology{0x1, &Make<Industrie2of5Barcode>}, WriterSymbology{0x2, &Make<Interleaved2of5Barcode>},
    WriterSymbology{0x200, &Make<Codabar2Barcode>},    WriterSymbology{0x800, &Make<Code128Barcode>},
    WriterSymbology{0x1000, &Make<EAN13Barcode>},      WriterSymbology{0x2000, &Make<EAN8Barcode>},
    WriterSymbology{0x4000, &Make<UPCABarcode>},       WriterSymbology{0x8000, &Make<UPCEBarcode>},
    WriterSymbology{0x40000, &Make<EAN128Barcode>},
};

enum class DecoderList { TwoWidth, MultiWidth };

// When a row of the decoder's table applies to the Code 39 start/stop switch.
enum class StartStopSwitch { Any, Off };

struct DecoderSymbology {
    uint64_t required; // every one of these bits
    uint64_t excluded; // none of these
    StartStopSwitch startStop;
    DecoderList list;
    std::unique_ptr<Barcodes> (*make)();
};

// The decoder's symbologies in the order they are tried within each list; the first that decodes wins.
constexpr std::array kDecoderSymbologies{
    DecoderSymbology{0x40000, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<EAN128Barcode>},
    DecoderSymbology{0x800, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<Code128Barcode>},
};

} // namespace

void CreateDecoderSymbologies(uint64_t typeMask, bool code39StartStopMandatory,
                              std::vector<std::unique_ptr<Barcodes>>& twoWidth,
                              std::vector<std::unique_ptr<Barcodes>>& multiWidth) {
    for (const DecoderSymbology& row : kDecoderSymbologies) {
        if ((typeMask & row.required) != row.required || (typeMask & row.excluded) != 0 ||
            (row.startStop == StartStopSwitch::Off && code39StartStopMandatory)) {
            continue;
        }
        (row.list == DecoderList::TwoWidth ? twoWidth : multiWidth).push_back(row.make());
    }
}

int CreateWriterSymbology(uint64_t type, std::unique_ptr<Barcodes>& symbology) {
    symbology.reset();
    for (const WriterSymbology& row : kWriterSymbologies) {
        if (row.type == type) {
            symbology = row.make();
            return kStatusOk;
        }
    }
    return kStatusTypeNotWritable;
}

} // namespace Solvaren

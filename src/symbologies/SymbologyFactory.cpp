#include "symbologies/SymbologyFactory.h"

#include "core/Status.h"
#include "symbologies/AddOnBarcode.h"
#include "symbologies/CodabarBarcode.h"
#include "symbologies/Code128Barcode.h"
#include "symbologies/Code32Barcode.h"
#include "symbologies/Code39Barcode.h"
#include "symbologies/Code93Barcode.h"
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
    WriterSymbology{0x1, &Make<Industrie2of5Barcode>},   WriterSymbology{0x2, &Make<Interleaved2of5Barcode>},
    WriterSymbology{0x100, &Make<Code39Barcode>},        WriterSymbology{0x200, &Make<Codabar2Barcode>},
    WriterSymbology{0x400, &Make<Code93Barcode>},        WriterSymbology{0x800, &Make<Code128Barcode>},
    WriterSymbology{0x1000, &Make<EAN13Barcode>},        WriterSymbology{0x2000, &Make<EAN8Barcode>},
    WriterSymbology{0x4000, &Make<UPCABarcode>},         WriterSymbology{0x8000, &Make<UPCEBarcode>},
    WriterSymbology{0x40000, &Make<EAN128Barcode>},      WriterSymbology{0x800000, &Make<Code39ExtBarcode>},
    WriterSymbology{0x1000000, &Make<Code93ExtBarcode>},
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
// Two-width list: the 2-of-5 family, Code 32, the Code 39 family, Codabar. Multi-width list: EAN 128,
// Code 128, the Code 93 family, EAN-8, UPC-A, EAN-13, UPC-E, Add 5, Add 2 (UPC-A before EAN-13, so that an
// EAN-13 with the leading digit 0 reads as UPC-A). With both bits of Code 39 (or of Code 93) set, only the
// plain class is made: full ASCII is converted only when the Extended bit is set alone.
constexpr std::array kDecoderSymbologies{
    DecoderSymbology{0x1, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &Make<Industrie2of5Barcode>},
    DecoderSymbology{0x2, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &Make<Interleaved2of5Barcode>},
    DecoderSymbology{0x4, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &Make<IATA2of5Barcode>},
    DecoderSymbology{0x8, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &Make<DataLogic2of5Barcode>},
    DecoderSymbology{0x10, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &Make<Invertiert2of5Barcode>},
    DecoderSymbology{0x20, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &Make<BCDMatrixBarcode>},
    DecoderSymbology{0x40, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &Make<Matrix2of5Barcode>},
    // A Code 32 symbol is a Code 39 symbol: Code 32 is tried only when neither Code 39 type is.
    DecoderSymbology{0x80, 0x800100, StartStopSwitch::Any, DecoderList::TwoWidth, &Make<Code32Barcode>},
    DecoderSymbology{0x800000, 0x100, StartStopSwitch::Any, DecoderList::TwoWidth, &Make<Code39ExtBarcode>},
    DecoderSymbology{0x800000, 0x100, StartStopSwitch::Off, DecoderList::TwoWidth, &Make<Code39ExtNoSSBarcode>},
    DecoderSymbology{0x100, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &Make<Code39Barcode>},
    DecoderSymbology{0x100, 0, StartStopSwitch::Off, DecoderList::TwoWidth, &Make<Code39NoSSBarcode>},
    DecoderSymbology{0x200, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &Make<Codabar2Barcode>},
    DecoderSymbology{0x40000, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<EAN128Barcode>},
    DecoderSymbology{0x800, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<Code128Barcode>},
    DecoderSymbology{0x1000000, 0x400, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<Code93ExtBarcode>},
    DecoderSymbology{0x400, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<Code93Barcode>},
    DecoderSymbology{0x2000, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<EAN8Barcode>},
    DecoderSymbology{0x4000, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<UPCABarcode>},
    DecoderSymbology{0x1000, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<EAN13Barcode>},
    DecoderSymbology{0x8000, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<UPCEBarcode>},
    DecoderSymbology{0x10000, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<Add5Barcode>},
    DecoderSymbology{0x20000, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &Make<Add2Barcode>},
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

#include "symbologies/SymbologyFactory.h"

#include "core/BarcodeTypes.h"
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

// A decoder's symbology objects are reused between decodes after Barcodes::ResetDecode, which knows only the
// base class's members: a decoding class must add none of its own.
template <class Symbology> std::unique_ptr<Barcodes> MakeDecoder() {
    static_assert(sizeof(Symbology) == sizeof(Barcodes), "decoding state outside Barcodes is not reset");
    return std::make_unique<Symbology>();
}

struct WriterSymbology {
    uint64_t type;
    std::unique_ptr<Barcodes> (*make)();
};

// One row per drawable type bit.
constexpr std::array kWriterSymbologies{
    WriterSymbology{kTypeIndustry2of5, &Make<Industrie2of5Barcode>},
    WriterSymbology{kTypeInterleaved2of5, &Make<Interleaved2of5Barcode>},
    WriterSymbology{kTypeCode39, &Make<Code39Barcode>},
    WriterSymbology{kTypeCodabar, &Make<Codabar2Barcode>},
    WriterSymbology{kTypeCode93, &Make<Code93Barcode>},
    WriterSymbology{kTypeCode128, &Make<Code128Barcode>},
    WriterSymbology{kTypeEan13, &Make<EAN13Barcode>},
    WriterSymbology{kTypeEan8, &Make<EAN8Barcode>},
    WriterSymbology{kTypeUpcA, &Make<UPCABarcode>},
    WriterSymbology{kTypeUpcE, &Make<UPCEBarcode>},
    WriterSymbology{kTypeEan128, &Make<EAN128Barcode>},
    WriterSymbology{kTypeCode39Extended, &Make<Code39ExtBarcode>},
    WriterSymbology{kTypeCode93Extended, &Make<Code93ExtBarcode>},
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
    DecoderSymbology{kTypeIndustry2of5, 0, StartStopSwitch::Any, DecoderList::TwoWidth,
                     &MakeDecoder<Industrie2of5Barcode>},
    DecoderSymbology{kTypeInterleaved2of5, 0, StartStopSwitch::Any, DecoderList::TwoWidth,
                     &MakeDecoder<Interleaved2of5Barcode>},
    DecoderSymbology{kTypeIata2of5, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &MakeDecoder<IATA2of5Barcode>},
    DecoderSymbology{kTypeDatalogic2of5, 0, StartStopSwitch::Any, DecoderList::TwoWidth,
                     &MakeDecoder<DataLogic2of5Barcode>},
    DecoderSymbology{kTypeInverted2of5, 0, StartStopSwitch::Any, DecoderList::TwoWidth,
                     &MakeDecoder<Invertiert2of5Barcode>},
    DecoderSymbology{kTypeBcdMatrix, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &MakeDecoder<BCDMatrixBarcode>},
    DecoderSymbology{kTypeMatrix2of5, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &MakeDecoder<Matrix2of5Barcode>},
    // A Code 32 symbol is a Code 39 symbol: Code 32 is tried only when neither Code 39 type is.
    DecoderSymbology{kTypeCode32, kTypeCode39Extended | kTypeCode39, StartStopSwitch::Any, DecoderList::TwoWidth,
                     &MakeDecoder<Code32Barcode>},
    DecoderSymbology{kTypeCode39Extended, kTypeCode39, StartStopSwitch::Any, DecoderList::TwoWidth,
                     &MakeDecoder<Code39ExtBarcode>},
    DecoderSymbology{kTypeCode39Extended, kTypeCode39, StartStopSwitch::Off, DecoderList::TwoWidth,
                     &MakeDecoder<Code39ExtNoSSBarcode>},
    DecoderSymbology{kTypeCode39, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &MakeDecoder<Code39Barcode>},
    DecoderSymbology{kTypeCode39, 0, StartStopSwitch::Off, DecoderList::TwoWidth, &MakeDecoder<Code39NoSSBarcode>},
    DecoderSymbology{kTypeCodabar, 0, StartStopSwitch::Any, DecoderList::TwoWidth, &MakeDecoder<Codabar2Barcode>},
    DecoderSymbology{kTypeEan128, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &MakeDecoder<EAN128Barcode>},
    DecoderSymbology{kTypeCode128, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &MakeDecoder<Code128Barcode>},
    DecoderSymbology{kTypeCode93Extended, kTypeCode93, StartStopSwitch::Any, DecoderList::MultiWidth,
                     &MakeDecoder<Code93ExtBarcode>},
    DecoderSymbology{kTypeCode93, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &MakeDecoder<Code93Barcode>},
    DecoderSymbology{kTypeEan8, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &MakeDecoder<EAN8Barcode>},
    DecoderSymbology{kTypeUpcA, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &MakeDecoder<UPCABarcode>},
    DecoderSymbology{kTypeEan13, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &MakeDecoder<EAN13Barcode>},
    DecoderSymbology{kTypeUpcE, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &MakeDecoder<UPCEBarcode>},
    DecoderSymbology{kTypeAdd5, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &MakeDecoder<Add5Barcode>},
    DecoderSymbology{kTypeAdd2, 0, StartStopSwitch::Any, DecoderList::MultiWidth, &MakeDecoder<Add2Barcode>},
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

#include "symbologies/SymbologyFactory.h"

#include "core/Status.h"
#include "symbologies/Code128Barcode.h"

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
    WriterSymbology{0x800, &Make<Code128Barcode>},
    WriterSymbology{0x40000, &Make<EAN128Barcode>},
};

} // namespace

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

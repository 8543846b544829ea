#include "core/ReaderTable.h"

#include "core/DataBarStep.h"
#include "readers/aztec/ReaderAztec.h"
#include "readers/datamatrix/ReaderDataMatrix.h"
#include "readers/linear/Reader1D.h"
#include "readers/linear/postal/Reader4State.h"
#include "readers/linear/postal/ReaderPostNet.h"
#include "readers/pdf417/ReaderMicroPDF417.h"
#include "readers/pdf417/ReaderPDF417.h"
#include "readers/qr/ReaderQR.h"

#include <memory>

namespace Solvaren {

namespace {

// A reader that takes the log sink, built for one Read and destroyed after it.
template <class Reader>
int RunWithLog(ReaderLogSink* log, const ReaderSettings& settings, const tagBITMAP& bitmap,
               BarcodeResultList& results) {
    auto reader = std::make_unique<Reader>(log);
    return reader->Read(settings, bitmap, &results);
}

template <class Reader>
int RunPlain(ReaderLogSink*, const ReaderSettings& settings, const tagBITMAP& bitmap, BarcodeResultList& results) {
    auto reader = std::make_unique<Reader>();
    return reader->Read(settings, bitmap, &results);
}

int RunDataBar(ReaderLogSink*, const ReaderSettings& settings, const tagBITMAP& bitmap, BarcodeResultList& results) {
    return RunDataBarStep(settings, bitmap, results, ScanWithBarReader);
}

} // namespace

const ReaderTable& DefaultReaderTable() {
    static const ReaderTable table{
        {"linear", 0x18fffff, false, RunWithLog<Reader1D>},
        {"PostNet and Planet", 0x200100000, true, RunPlain<ReaderPostNet>},
        {"PDF417", 0x200000, true, RunPlain<ReaderPDF417>},
        {"MicroPDF417", 0x100000000, true, RunPlain<ReaderMicroPDF417>},
        {"DataMatrix", 0x400000, true, RunWithLog<ReaderDataMatrix>},
        {"Aztec", 0x20000000, true, RunPlain<ReaderAztec>},
        {"QR Code and Micro QR", 0x402000000, true, RunWithLog<ReaderQR>},
        {"4-state postal", 0x9c000000, true, RunPlain<Reader4State>},
        {"GS1 DataBar", 0x40000000, true, RunDataBar},
    };
    return table;
}

} // namespace Solvaren

#include "core/ReaderTable.h"

#include "core/BarcodeTypes.h"
#include "readers/aztec/ReaderAztec.h"
#include "readers/bandscan/DataBarStep.h"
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
        {"linear", kReader1DTypes, false, RunWithLog<Reader1D>},
        {"PostNet and Planet", kPostNetReaderTypes, true, RunPlain<ReaderPostNet>},
        {"PDF417", kPdf417ReaderTypes, true, RunPlain<ReaderPDF417>},
        {"MicroPDF417", kMicroPdf417ReaderTypes, true, RunWithLog<ReaderMicroPDF417>},
        {"DataMatrix", kDataMatrixReaderTypes, true, RunWithLog<ReaderDataMatrix>},
        {"Aztec", kAztecReaderTypes, true, RunPlain<ReaderAztec>},
        {"QR Code and Micro QR", kQrReaderTypes, true, RunWithLog<ReaderQR>},
        {"4-state postal", kFourStateReaderTypes, true, RunPlain<Reader4State>},
        {"GS1 DataBar", kDataBarReaderTypes, true, RunDataBar},
    };
    return table;
}

} // namespace Solvaren

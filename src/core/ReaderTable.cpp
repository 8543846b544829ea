/*
 * Builds the dispatcher's table of readers, wrapping each reader class in a function of one common
 * signature so that the dispatcher can run a row without knowing its class. The adapters differ in
 * what they pass to the reader's constructor: the call's log sink, nothing, or the slot for postal
 * rows. Row order matters for that slot, as the PostNet row has to come before the 4-state row
 * that reads what it left.
 */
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
int RunWithLog(ReaderCall& call, const ReaderSettings& settings, const tagBITMAP& bitmap, BarcodeResultList& results) {
    auto reader = std::make_unique<Reader>(call.log);
    return reader->Read(settings, bitmap, &results);
}

template <class Reader>
int RunPlain(ReaderCall&, const ReaderSettings& settings, const tagBITMAP& bitmap, BarcodeResultList& results) {
    auto reader = std::make_unique<Reader>();
    return reader->Read(settings, bitmap, &results);
}

// PostNet leaves its rows in the call's slot; the 4-state reader takes them from there.
template <class Reader>
int RunPostal(ReaderCall& call, const ReaderSettings& settings, const tagBITMAP& bitmap, BarcodeResultList& results) {
    // Both postal readers get the address of the same slot, so the rows belong to the call and
    // outlive the reader that made them.
    auto reader = std::make_unique<Reader>(nullptr, &call.postalRows);
    return reader->Read(settings, bitmap, &results);
}

int RunDataBar(ReaderCall&, const ReaderSettings& settings, const tagBITMAP& bitmap, BarcodeResultList& results) {
    return RunDataBarStep(settings, bitmap, results, ScanWithBarReader);
}

} // namespace

// The table is built on the first call and shared from then on; the language makes that first
// construction thread-safe. The linear row alone is not gated.
const ReaderTable& DefaultReaderTable() {
    static const ReaderTable table{
        {"linear", kReader1DTypes, false, RunWithLog<Reader1D>},
        {"PostNet and Planet", kPostNetReaderTypes, true, RunPostal<ReaderPostNet>},
        {"PDF417", kPdf417ReaderTypes, true, RunPlain<ReaderPDF417>},
        {"MicroPDF417", kMicroPdf417ReaderTypes, true, RunWithLog<ReaderMicroPDF417>},
        {"DataMatrix", kDataMatrixReaderTypes, true, RunWithLog<ReaderDataMatrix>},
        {"Aztec", kAztecReaderTypes, true, RunPlain<ReaderAztec>},
        {"QR Code and Micro QR", kQrReaderTypes, true, RunWithLog<ReaderQR>},
        {"4-state postal", kFourStateReaderTypes, true, RunPostal<Reader4State>},
        {"GS1 DataBar", kDataBarReaderTypes, true, RunDataBar},
    };
    return table;
}

} // namespace Solvaren

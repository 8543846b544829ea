/*
 * Runs one pass of the reader with two decoders that live for the call and copies each record into
 * plain values, so the result can outlive them.
 */
#include "BandScanDriver.h"

#include "readers/bandscan/BarReader.h"
#include "readers/bandscan/CodeRSS14.h"
#include "readers/bandscan/CodeRSSLimited.h"

namespace dravel::Test {

std::vector<PassRecord> ReadFirstPass(const tagBITMAP& view) {
    BarReader reader(view);
    CodeRSS14 dataBar(1);
    CodeRSSLimited limited(1);
    const DecoderList decoders{&dataBar, &limited};
    std::vector<PassRecord> records;
    for (const auto& record : reader.ReadPass(decoders, ReadOptions{}, 0, 1)) {
        PassRecord out{record->GetSymbologyName(), record->GetText(), std::nullopt};
        // A record without an outline leaves rect empty.
        if (record->GetBoundingRect() != nullptr) {
            out.rect = *record->GetBoundingRect();
        }
        records.push_back(out);
    }
    return records;
}

} // namespace dravel::Test

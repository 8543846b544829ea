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
    const int size = reader.RunBufferSize();
    std::vector<int> buffer(static_cast<std::size_t>(size));
    const int threshold = reader.ScanBands(decoders, buffer.data(), size, 128, 0, 5, 1);
    reader.ScanBands(decoders, buffer.data(), size, threshold, 540, 5, 1);

    std::vector<PassRecord> records;
    for (CodeAbstract* decoder : decoders) {
        decoder->ClearResults();
        if (decoder->GetSymbologyIndex() == 18) {
            reader.CheckDataBarEdges(*decoder);
        } else {
            reader.CheckLimitedEdges(*decoder);
        }
        reader.ParseEdges(*decoder, 0, buffer.data(), size);
        decoder->MergeResults();
        for (const auto& record : decoder->Results()) {
            if (record == nullptr) {
                continue;
            }
            PassRecord out{record->GetSymbologyName(), record->GetText(), std::nullopt};
            if (record->GetBoundingRect() != nullptr) {
                out.rect = *record->GetBoundingRect();
            }
            records.push_back(out);
        }
        decoder->ClearResults();
    }
    return records;
}

} // namespace dravel::Test

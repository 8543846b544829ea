#include "readers/bandscan/BarReader.h"

namespace dravel {

std::vector<std::unique_ptr<DecodedBarcode>> BarReader::Read(const ReadOptions&) {
    return {};
}

} // namespace dravel

#include "writer/WriterQR.h"

#include "core/Status.h"

namespace Solvaren {

int WriterQR::Write(BarcodeWriter& /*settings*/, BarcodeCanvas* /*canvas*/) {
    return kStatusTypeNotWritable;
}

} // namespace Solvaren

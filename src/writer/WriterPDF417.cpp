#include "writer/WriterPDF417.h"

#include "core/Status.h"

namespace Solvaren {

int WriterPDF417::Write(BarcodeWriter& /*settings*/, BarcodeCanvas* /*canvas*/) {
    return kStatusTypeNotWritable;
}

} // namespace Solvaren

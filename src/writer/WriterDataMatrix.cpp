#include "writer/WriterDataMatrix.h"

#include "core/Status.h"

namespace Solvaren {

int WriterDataMatrix::Write(BarcodeWriter& /*settings*/, BarcodeCanvas* /*canvas*/) {
    return kStatusTypeNotWritable;
}

} // namespace Solvaren

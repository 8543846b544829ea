#include "readers/linear/PassLoop.h"

#include "readers/linear/Reader1D.h"

// Placeholder until the pass loop is built (issue 10): it takes the settings the follow-up passes rely on
// and finds nothing.
int ReadBarCode(Reader1D& reader, const ReaderSettings& settings, const tagBITMAP&) {
    reader.Options = settings.Options;
    reader.TypeMask = settings.TypeMask;
    return 0;
}

#pragma once

#include "core/BitmapView.h"
#include "core/ReaderSettings.h"

class Reader1D;

// The pass loop of the trace reader on a bitonal working view: appends what it finds to the reader's Results
// and copies the settings' decoding options and type mask into the reader. 0.
int ReadBarCode(Reader1D& reader, const ReaderSettings& settings, const tagBITMAP& image);

#pragma once

#include "runtime/formats/Probe.h"

// The format detectors. Each reads from its context's cursor and follows the recovery protocol of
// RunProbeDetector: non-zero when it recognised its format.

// The runtime's own image container; run before the chain.
int ContainerDetector(ZelParamBlock* block, ProbeContext context);
// The 21 places of the chain, in order, from the container detector's data or the window's start.
int FormatDetectorChain(ZelParamBlock* block, ProbeContext context);

int PngDetector(ZelParamBlock* block, ProbeContext context);
int BmpDetector(ZelParamBlock* block, ProbeContext context);
int Jbig2Detector(ZelParamBlock* block, ProbeContext context);
int JpegDetector(ZelParamBlock* block, ProbeContext context);
int Jpeg2000Detector(ZelParamBlock* block, ProbeContext context);
int JpegXrDetector(ZelParamBlock* block, ProbeContext context);
int WsqDetector(ZelParamBlock* block, ProbeContext context);
int IconDetector(ZelParamBlock* block, ProbeContext context);
int EmbeddedJpegDetector(ZelParamBlock* block, ProbeContext context);
int GifDetector(ZelParamBlock* block, ProbeContext context);
int TiffDetector(ZelParamBlock* block, ProbeContext context);
int CalsDetector(ZelParamBlock* block, ProbeContext context);
int ModcaDetector(ZelParamBlock* block, ProbeContext context);
int RawG4Detector(ZelParamBlock* block, ProbeContext context);
int PdfDetector(ZelParamBlock* block, ProbeContext context);
int PhotoCdDetector(ZelParamBlock* block, ProbeContext context);
int CadDetector(ZelParamBlock* block, ProbeContext context);
int PcxDcxDetector(ZelParamBlock* block, ProbeContext context);
int PnmDetector(ZelParamBlock* block, ProbeContext context);
int TgaDetector(ZelParamBlock* block, ProbeContext context);
int WbmpDetector(ZelParamBlock* block, ProbeContext context);

// The next number of a PNM text header, past blanks and '#' comments; -1008 when no digit follows or the number
// is too large.
int PnmReadNumber(ProbeContext* context);

// Walks a JPEG stream from its first byte to the first start of scan and fills the block; failures leave
// through the caller's recovery point.
int JpegMarkerParser(ZelParamBlock* block, ProbeContext* context);

// Reads a JPEG 2000 box header; LBox 0 (content to the end, given as UINT64_MAX) only for "jp2c".
void ReadJp2BoxHeader(ProbeContext* context, uint32_t* type, uint64_t* total, uint64_t* content);

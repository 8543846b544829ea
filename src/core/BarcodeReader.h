#pragma once

#include "core/BarcodeResult.h"
#include "core/IntRect.h"
#include "core/ReaderSettings.h"
#include "core/ReaderTable.h"
#include "core/ReadingApi.h"

#include <cstdint>
#include <memory>

struct tagBITMAP;
class ReaderLogSink;

namespace Solvaren {

class ImageBase;

// The reader context of one recognition call: the log sink, the settings every reader receives, the readers
// to run, and the list that owns every result the readers append. One call, one thread; contexts share
// nothing.
class BarcodeReader {
public:
    explicit BarcodeReader(ReaderLogSink* log);
    BarcodeReader(ReaderLogSink* log, ReaderTable readers);
    BarcodeReader(const BarcodeReader&) = delete;
    BarcodeReader& operator=(const BarcodeReader&) = delete;

    // A context set from validated parameters; the area is narrowed to int with saturation, so a value past
    // the int range stays past the image and the area check refuses it.
    static std::unique_ptr<BarcodeReader> Create(const ReaderParameters& parameters, ReaderLogSink* log,
                                                 ReaderTable readers);

    const ReaderSettings& Settings() const { return m_settings; }
    BarcodeResultList& Results() { return m_results; }
    const BarcodeResultList& Results() const { return m_results; }

    // Setters store their value and return 0; ScanDistance refuses a value outside 1..10 with 9002.
    int SetAppendCheckCharacters(bool value);
    int SetArea(const IntRect& area);
    int SetBarcodeTypes(uint64_t mask);
    int SetInkColor(int32_t value);
    int SetMaximumBarcodes(int64_t value);
    int SetMinimumBarcodeSize(int64_t value);
    int SetOrientation(int32_t value);
    int SetReportUndecodedBarcodes(bool value);
    int SetInsertControlCharacters(bool value);
    int SetScanDistance(int64_t value);
    int SetAustralianPostDecodeType(int32_t value);
    int SetRoyalMailVariableLengthDecoding(bool value);
    int SetCode39StartStopPatternsAreMandatory(bool value);
    int SetAdditionalReadingPass(bool value);
    int SetUseSimd(bool value);

    // Getters store the value and return 0; a null pointer logs at level 0 and gives 9001.
    int GetAppendCheckCharacters(bool* value) const;
    int GetArea(IntRect* area) const;
    int GetBarcodeTypes(uint64_t* mask) const;
    int GetInkColor(int32_t* value) const;
    int GetMaximumBarcodes(int64_t* value) const;
    int GetMinimumBarcodeSize(int64_t* value) const;
    int GetOrientation(int32_t* value) const;
    int GetReportUndecodedBarcodes(bool* value) const;
    int GetInsertControlCharacters(bool* value) const;
    int GetScanDistance(int32_t* value) const;
    int GetAustralianPostDecodeType(int32_t* value) const;
    int GetRoyalMailVariableLengthDecoding(bool* value) const;
    int GetCode39StartStopPatternsAreMandatory(bool* value) const;
    int GetAdditionalReadingPass(bool* value) const;
    int GetUseSimd(bool* value) const;

    // The result at a list position, or null past the end.
    BarcodeResult* GetResult(int64_t index) const;
    void ClearResults();
    // The list size, at most MaximumBarcodes.
    int64_t GetResultCount() const;
    int64_t CountValidResults() const;

    // A wide text to the sink's WriteW, when there is a sink.
    void Log(const wchar_t* text, int level) const;

    // Fills the view over the image. A 1-bit image gets its row padding set to 1 bits (the engine's own copy;
    // the caller's DIB is never touched). The polarity bit ends up set exactly when one of invert and
    // "InkColor is not 2" holds: this is the one place where ink colour and inversion act. 0, or 9003 for no
    // image or an unusable one.
    int InitializeBitmap(ImageBase* image, bool invert, tagBITMAP* out) const;
    // Checks the image, fills the view and runs the dispatcher; the count is GetResultCount.
    int ReadBitmap(ImageBase* image, bool invert, int64_t* count);
    // The dispatcher: area check, the readers of the type mask in table order, then the filters and the
    // best-first sort. A reader status ends it at once; an exception gives 9014.
    int PerformRecognition(const tagBITMAP& bitmap);
    // ReadBitmap, then the additional pass at half size for a bitonal image when it is asked for.
    int ReadImage(ImageBase* image, bool invert, int64_t* count);
    // Reads a zoomed copy and merges: kept new results first (corners scaled back), then the earlier ones.
    int RunAdditionalReadingPass(ImageBase* image, bool invert, int64_t* count, double scale);

    // The first GetResultCount results into malloc records (from the allocator). 0, or 9000 when a buffer
    // cannot be had: then nothing is exported and nothing is left allocated.
    int ExportResults(ReadResultArray* out) const;
    int ExportResults(ReadResultArray* out, const BlockAllocator& allocator) const;

private:
    void LogFormat(int level, const wchar_t* format, ...) const;

    ReaderLogSink* m_log;
    ReaderSettings m_settings;
    ReaderTable m_readers;
    BarcodeResultList m_results;
};

} // namespace Solvaren

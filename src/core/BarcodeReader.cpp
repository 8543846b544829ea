/*
 * Runs a configurable table of barcode readers over one image and keeps what they find in a result
 * list. The setters fill one settings block, and a read wraps the image's own pixels in a bitmap
 * view, passes it to each table entry that the settings select, then filters and sorts the list. A
 * bitonal image can get a second pass on a reduced copy, whose findings are mapped back to
 * full-size coordinates and merged with the first ones. A read does not empty the list first, so
 * ClearResults belongs between unrelated images. Callers take results by index or as a flat array
 * of allocated records. Failures come back as status codes, with a message to the log sink for
 * some of them.
 */
#include "core/BarcodeReader.h"

#include "core/BarcodeTypes.h"
#include "core/BitmapView.h"
#include "core/ImageBitonal.h"
#include "core/ImageGray8Bpp.h"
#include "core/ReaderLogSink.h"
#include "core/SaturatingCast.h"
#include "core/Status.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <limits>
#include <new>
#include <utility>

namespace Solvaren {

namespace {

// Length in wide characters, not bytes, and it includes the terminator.
constexpr size_t kLogBufferLength = 1024;

// Restores a settings field when the scope ends, however it ends.
template <class T> class RestoreOnExit {
public:
    // Copies the field at construction, so the guard must be created before the field is changed.
    // It holds a reference, so the field must outlive the guard.
    explicit RestoreOnExit(T& field) : m_field(field), m_saved(field) {}
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;
    ~RestoreOnExit() { m_field = m_saved; }

private:
    T& m_field;
    T m_saved;
};

// The coordinates are widened to 64 bits before the subtraction, so corners at opposite ends of
// the int range cannot overflow. From (0,0) to (3,4) the length is 5.
double SideLength(const IntPoint& a, const IntPoint& b) {
    return std::hypot(static_cast<double>(static_cast<int64_t>(b.x) - a.x),
                      static_cast<double>(static_cast<int64_t>(b.y) - a.y));
}

// Every side of the quadrilateral strictly shorter than the minimum.
bool IsTooSmall(const BarcodeResult& result, int64_t minimum) {
    const IntPoint& p1 = result.GetPoint1();
    const IntPoint& p2 = result.GetPoint2();
    const IntPoint& p3 = result.GetPoint3();
    const IntPoint& p4 = result.GetPoint4();
    const double limit = static_cast<double>(minimum);
    // One side that reaches the limit is enough to keep the result: with a minimum of 10, a 200 by
    // 8 barcode stays and an 8 by 8 one goes. A side of exactly 10 counts as long enough.
    return SideLength(p1, p2) < limit && SideLength(p2, p3) < limit && SideLength(p3, p4) < limit &&
           SideLength(p4, p1) < limit;
}

} // namespace

BarcodeReader::BarcodeReader(ReaderLogSink* log) : BarcodeReader(log, DefaultReaderTable()) {}

// The log may be null, in which case messages are dropped. The table is taken by value and moved
// in, and its order is the order in which the readers run.
BarcodeReader::BarcodeReader(ReaderLogSink* log, ReaderTable readers) : m_log(log), m_readers(std::move(readers)) {}

// Goes through the public setters, so the parameters meet the same checks as later changes. The
// statuses are not passed on: a reader is returned whatever the setters report.
std::unique_ptr<BarcodeReader> BarcodeReader::Create(const ReaderParameters& parameters, ReaderLogSink* log,
                                                     ReaderTable readers) {
    auto reader = std::make_unique<BarcodeReader>(log, std::move(readers));
    reader->SetAppendCheckCharacters(parameters.AppendCheckCharacters);
    // The parameters' coordinates are narrowed to int here; whether the area fits can only be
    // checked once an image is known, in PerformRecognition.
    reader->SetArea(IntRect{ClampToInt(parameters.Left), ClampToInt(parameters.Top), ClampToInt(parameters.Right),
                            ClampToInt(parameters.Bottom)});
    reader->SetBarcodeTypes(parameters.BarcodeTypes);
    reader->SetInkColor(parameters.InkColor);
    reader->SetMaximumBarcodes(parameters.MaximumBarcodes);
    reader->SetMinimumBarcodeSize(parameters.MinimumBarcodeSize);
    reader->SetOrientation(parameters.Orientation);
    reader->SetReportUndecodedBarcodes(parameters.ReportUndecodedBarcodes);
    reader->SetInsertControlCharacters(parameters.InsertControlCharacters);
    // A distance outside 1 to 10 is refused by the setter, and the settings then keep the value
    // they were constructed with.
    reader->SetScanDistance(parameters.ScanDistance);
    reader->SetAustralianPostDecodeType(parameters.AustralianPostDecodeType);
    reader->SetRoyalMailVariableLengthDecoding(parameters.RoyalMailVariableLengthDecoding);
    reader->SetCode39StartStopPatternsAreMandatory(parameters.Code39StartStopPatternsAreMandatory);
    reader->SetAdditionalReadingPass(parameters.AdditionalReadingPass);
    // Not taken from the parameters; a caller who wants it off calls SetUseSimd(false) on the
    // finished reader.
    reader->SetUseSimd(true);
    reader->ClearResults();
    return reader;
}

namespace {

// Lets the setters share one form: assign and report success. Values are stored unchecked, so a
// setter with a limited range must test it before calling this, as SetScanDistance does.
template <class Field, class Value> int Store(Field& field, const Value& value) {
    field = value;
    return kStatusOk;
}

} // namespace

int BarcodeReader::SetAppendCheckCharacters(bool value) {
    return Store(m_settings.Options.AppendCheckCharacters, value);
}
int BarcodeReader::SetArea(const IntRect& area) {
    return Store(m_settings.Area, area);
}
int BarcodeReader::SetBarcodeTypes(uint64_t value) {
    return Store(m_settings.TypeMask, value);
}
int BarcodeReader::SetInkColor(int32_t value) {
    return Store(m_settings.InkColor, value);
}
int BarcodeReader::SetMaximumBarcodes(int64_t value) {
    return Store(m_settings.MaximumBarcodes, value);
}
int BarcodeReader::SetMinimumBarcodeSize(int64_t value) {
    return Store(m_settings.MinimumBarcodeSize, value);
}
int BarcodeReader::SetOrientation(int32_t value) {
    return Store(m_settings.Orientation, value);
}
int BarcodeReader::SetReportUndecodedBarcodes(bool value) {
    return Store(m_settings.ReportUndecodedBarcodes, value);
}
int BarcodeReader::SetInsertControlCharacters(bool value) {
    return Store(m_settings.Options.InsertControlCharacters, value);
}
int BarcodeReader::SetAustralianPostDecodeType(int32_t value) {
    return Store(m_settings.Options.AustralianPostDecodeType, value);
}
int BarcodeReader::SetRoyalMailVariableLengthDecoding(bool value) {
    return Store(m_settings.Options.RoyalMailVariableLengthDecoding, value);
}
int BarcodeReader::SetCode39StartStopPatternsAreMandatory(bool value) {
    return Store(m_settings.Options.Code39StartStopPatternsAreMandatory, value);
}
int BarcodeReader::SetAdditionalReadingPass(bool value) {
    return Store(m_settings.AdditionalReadingPass, value);
}
int BarcodeReader::SetUseSimd(bool value) {
    return Store(m_settings.UseSimd, value);
}
int BarcodeReader::SetScanDistance(int64_t value) {
    // Both ends are allowed. The test runs on the 64-bit value, before the cast to 32 bits, so a
    // huge number cannot wrap into the range; a refused value leaves the old distance in place.
    if (value < 1 || value > 10) {
        return kStatusScanDistance;
    }
    return Store(m_settings.ScanDistance, static_cast<int32_t>(value));
}

namespace {

constexpr const wchar_t* kBadParameter = L"Error invalid parameter in BarcodeReader";

// Stores the value, or reports the null pointer (text null: nothing logged).
template <class T, class Logger> int Fetch(T* out, const T& value, const wchar_t* text, const Logger& log) {
    // The logger is passed in as a callable because this free function has no access to the
    // reader's Log. The value is written only when the pointer is given.
    if (out == nullptr) {
        if (text != nullptr) {
            log(text);
        }
        return kStatusInvalidParameter;
    }
    *out = value;
    return kStatusOk;
}

} // namespace

// Generates one Get method for each setting. The cast brings the field to the type of the out
// parameter, and the lambda sends the text to Log at level 0.
#define SOLVAREN_GETTER(Name, Type, Value, Text)                                                                       \
    int BarcodeReader::Get##Name(Type* value) const {                                                                  \
        return Fetch(value, static_cast<Type>(Value), Text, [this](const wchar_t* t) { Log(t, 0); });                  \
    }
// The name must match the method declared in the class, as it is pasted after Get. ScanDistance
// and UseSimd pass a null text, so a null pointer there is reported by the status alone.
SOLVAREN_GETTER(AppendCheckCharacters, bool, m_settings.Options.AppendCheckCharacters, kBadParameter)
SOLVAREN_GETTER(Area, IntRect, m_settings.Area, kBadParameter)
SOLVAREN_GETTER(BarcodeTypes, uint64_t, m_settings.TypeMask, kBadParameter)
SOLVAREN_GETTER(InkColor, int32_t, m_settings.InkColor, kBadParameter)
SOLVAREN_GETTER(MaximumBarcodes, int64_t, m_settings.MaximumBarcodes, kBadParameter)
SOLVAREN_GETTER(MinimumBarcodeSize, int64_t, m_settings.MinimumBarcodeSize, kBadParameter)
SOLVAREN_GETTER(Orientation, int32_t, m_settings.Orientation, kBadParameter)
SOLVAREN_GETTER(ReportUndecodedBarcodes, bool, m_settings.ReportUndecodedBarcodes, kBadParameter)
SOLVAREN_GETTER(InsertControlCharacters, bool, m_settings.Options.InsertControlCharacters,
                L"Error invalid parameter (InsertControlCharacters) in BarcodeReader")
SOLVAREN_GETTER(ScanDistance, int32_t, m_settings.ScanDistance, nullptr)
SOLVAREN_GETTER(AustralianPostDecodeType, int32_t, m_settings.Options.AustralianPostDecodeType,
                L"Error invalid Australian Post Decode parameter in BarcodeReader")
SOLVAREN_GETTER(RoyalMailVariableLengthDecoding, bool, m_settings.Options.RoyalMailVariableLengthDecoding,
                kBadParameter)
SOLVAREN_GETTER(Code39StartStopPatternsAreMandatory, bool, m_settings.Options.Code39StartStopPatternsAreMandatory,
                kBadParameter)
SOLVAREN_GETTER(AdditionalReadingPass, bool, m_settings.AdditionalReadingPass, kBadParameter)
SOLVAREN_GETTER(UseSimd, bool, m_settings.UseSimd, nullptr)
#undef SOLVAREN_GETTER

BarcodeResult* BarcodeReader::GetResult(int64_t index) const {
    // The bound is the whole list, not the capped number from GetResultCount, so results beyond
    // MaximumBarcodes can still be reached. A negative index is tested first because the cast
    // would turn it into a huge number.
    if (index < 0 || static_cast<uint64_t>(index) >= m_results.size()) {
        return nullptr;
    }
    auto it = m_results.begin();
    // The list has no random access, so the cost grows with the index. The returned pointer stays
    // owned by the list and must not be deleted by the caller.
    std::advance(it, index);
    return it->get();
}

void BarcodeReader::ClearResults() {
    m_results.Clear();
}

// The limit hides surplus results without removing them. With 5 results held, a maximum of 3 gives
// 3, a maximum of 10 gives 5 and a negative maximum gives 0.
int64_t BarcodeReader::GetResultCount() const {
    const int64_t size = static_cast<int64_t>(m_results.size());
    return std::clamp<int64_t>(m_settings.MaximumBarcodes, 0, size);
}

// Not capped by MaximumBarcodes, since PerformRecognition compares this number with that maximum
// to decide whether more readers are needed.
int64_t BarcodeReader::CountValidResults() const {
    return static_cast<int64_t>(m_results.CountValid());
}

void BarcodeReader::Log(const wchar_t* text, int level) const {
    if (m_log != nullptr) {
        m_log->WriteW(text, level);
    }
}

void BarcodeReader::LogFormat(int level, const wchar_t* format, ...) const {
    // Checked before the arguments are touched, so no formatting is done when there is no sink.
    if (m_log == nullptr) {
        return;
    }
    wchar_t buffer[kLogBufferLength];
    va_list args;
    va_start(args, format);
    const int written = std::vswprintf(buffer, kLogBufferLength, format, args);
    va_end(args);
    // vswprintf reports text that does not fit as a negative value, unlike vsnprintf, which
    // returns the length needed. The last element is then set to a terminator so that the sink's
    // reading stops inside the buffer.
    if (written < 0) {
        buffer[kLogBufferLength - 1] = L'\0';
    }
    m_log->WriteW(buffer, level);
}

// Describes the image's pixels without copying them, so the view is usable only while the image
// lives. For 1-bit images it also writes to the unused bits of the image itself. The output is
// assigned only on success.
int BarcodeReader::InitializeBitmap(ImageBase* image, bool invert, tagBITMAP* out) const {
    if (image == nullptr || out == nullptr || image->IsEmpty() || image->Pixels() == nullptr) {
        return kStatusInvalidImage;
    }
    tagBITMAP view{};
    view.bmBits = image->Pixels();
    view.bmBitsPixel = static_cast<uint16_t>(image->BitsPerPixel());
    view.bmWidth = image->Width();
    view.bmHeight = image->Height();
    view.bmWidthBytes = image->Stride();
    view.bmPlanes = 1;
    view.bmType = 0;
    if (view.bmWidth <= 0 || view.bmHeight <= 0) {
        return kStatusInvalidImage;
    }
    if (view.bmBitsPixel == 1) {
        // Bits beyond the width are set (background under the default polarity) in every row.
        const int64_t dataBytes = (static_cast<int64_t>(view.bmWidth) + 7) / 8;
        // A row must have room for all its pixels, or the padding code below would write past it
        // and compute a negative fill length.
        if (view.bmWidthBytes < dataBytes) {
            return kStatusInvalidImage;
        }
        // Number of pixels in the last data byte, from 1 to 8. For a width of 13, dataBytes is 2,
        // usedBits is 5 and the mask is 0x07, which sets the three low bits. For a width of 16,
        // usedBits is 8 and the mask is 0, so no pixel changes.
        const int usedBits = view.bmWidth - 8 * static_cast<int>(dataBytes - 1);
        const uint8_t tailMask = static_cast<uint8_t>(0xFF >> usedBits);
        for (int y = 0; y < view.bmHeight; ++y) {
            uint8_t* row = view.bmBits + static_cast<int64_t>(y) * view.bmWidthBytes;
            row[dataBytes - 1] |= tailMask;
            // Fills the whole bytes between the data and the end of the row. With a width of 13
            // and a stride of 4, these are bytes 2 and 3.
            std::memset(row + dataBytes, 0xFF, static_cast<size_t>(view.bmWidthBytes - dataBytes));
        }
    }
    // The two conditions toggle the same flag, so they cancel out. Starting from 0, the flag ends
    // up set when exactly one of them holds: invert with ink colour 2, or no invert with any other
    // ink colour.
    if (invert) {
        view.bmType ^= kBitmapPolarity;
    }
    if (m_settings.InkColor != 2) {
        view.bmType ^= kBitmapPolarity;
    }
    *out = view;
    return kStatusOk;
}

int BarcodeReader::ReadBitmap(ImageBase* image, bool invert, int64_t* count) {
    // Only these two image classes are accepted. dynamic_cast on a null pointer yields null, but
    // the null test comes first and makes the case explicit.
    if (image == nullptr ||
        (dynamic_cast<ImageGray8Bpp*>(image) == nullptr && dynamic_cast<ImageBitonal*>(image) == nullptr)) {
        return kStatusInvalidImage;
    }
    tagBITMAP bitmap{};
    int status = InitializeBitmap(image, invert, &bitmap);
    if (status != kStatusOk) {
        Log(L"Error in InitializeBitmap", 0);
        return status;
    }
    // Asks the sink once, so the eight messages are not formatted when tracing is off.
    if (m_log != nullptr && m_log->IsTraceEnabled()) {
        LogFormat(2, L"Bitmap bits %p", static_cast<void*>(bitmap.bmBits));
        LogFormat(2, L"Bitmap bits per pixel %d", static_cast<int>(bitmap.bmBitsPixel));
        LogFormat(2, L"Bitmap height %ld", static_cast<long>(bitmap.bmHeight));
        LogFormat(2, L"Bitmap planes %d", static_cast<int>(bitmap.bmPlanes));
        LogFormat(2, L"Bitmap type %lx", static_cast<unsigned long>(bitmap.bmType));
        LogFormat(2, L"Bitmap width %ld", static_cast<long>(bitmap.bmWidth));
        LogFormat(2, L"Bitmap width bytes %ld", static_cast<long>(bitmap.bmWidthBytes));
        LogFormat(2, L"Bitmap color %ld", static_cast<long>(invert));
    }
    status = PerformRecognition(bitmap);
    if (status != kStatusOk) {
        Log(L"Error in PerformRecognition", 0);
        return status;
    }
    // Written only after a successful read, so on failure the caller's variable keeps its old
    // value. The number is the capped one.
    if (count != nullptr) {
        *count = GetResultCount();
    }
    return kStatusOk;
}

int BarcodeReader::PerformRecognition(const tagBITMAP& bitmap) {
    try {
        const IntRect& area = m_settings.Area;
        // The right and bottom edges may equal the width and height: for an image 100 pixels wide,
        // right = 100 passes and 101 fails. The check is made before a reader runs, so a bad area
        // leaves the results untouched.
        if (area.left < 0 || area.top < 0 || area.right > bitmap.bmWidth || area.bottom > bitmap.bmHeight) {
            Log(L"Error Area parameter in BarcodeReader", 0);
            return kStatusAreaOutsideImage;
        }
        // An empty mask would select no reader. The default is written into the settings, so
        // GetBarcodeTypes returns it from then on.
        if (m_settings.TypeMask == 0) {
            m_settings.TypeMask = kDefaultTypeMask;
        }
        // What the readers of this bitmap hand on to each other ends with it.
        ReaderCall call{m_log, nullptr};
        for (const ReaderEntry& entry : m_readers) {
            // One shared bit is enough to run an entry, which may serve several types.
            if ((m_settings.TypeMask & entry.typeBits) == 0) {
                continue;
            }
            // Gated entries run only on 1-bit bitmaps and only while valid results are still
            // wanted. With a maximum of 1, a valid result from an earlier entry skips the gated
            // ones after it, while entries without the gate still run. Table order therefore
            // affects the outcome.
            if (entry.gated && (bitmap.bmBitsPixel != 1 || CountValidResults() >= m_settings.MaximumBarcodes)) {
                continue;
            }
            const int status = entry.run(call, m_settings, bitmap, m_results);
            // The first failure ends the read, before the filters and the sort below.
            if (status != kStatusOk) {
                return status;
            }
        }
        // Undecoded results are dropped only after all the readers have run. The filters work on
        // the whole list, including results left from an earlier read.
        if (!m_settings.ReportUndecodedBarcodes) {
            m_results.remove_if([](const auto& result) { return !result->IsValid(); });
        }
        // Zero or a negative minimum turns the size filter off.
        if (m_settings.MinimumBarcodeSize > 0) {
            const int64_t minimum = m_settings.MinimumBarcodeSize;
            m_results.remove_if([minimum](const auto& result) { return IsTooSmall(*result, minimum); });
        }
        // Sorting comes last and matters for the cap: GetResultCount and ExportResults take
        // results from the front, so the best ones must stand there.
        m_results.SortBestFirst();
        return kStatusOk;
    } catch (const std::bad_alloc&) {
        // A reader that ran out of memory ends the read: its results would be short.
        return kStatusOutOfMemory;
    } catch (...) {
        Log(L"Internal Error in BarcodeReader", 0);
        return kStatusInternalError;
    }
}

int BarcodeReader::ReadImage(ImageBase* image, bool invert, int64_t* count) {
    try {
        const int status = ReadBitmap(image, invert, count);
        // The second pass needs a successful first pass and a bitonal image, and runs at half
        // size. Its status replaces that of the first pass.
        if (status == kStatusOk && m_settings.AdditionalReadingPass && dynamic_cast<ImageBitonal*>(image) != nullptr) {
            return RunAdditionalReadingPass(image, invert, count, 0.5);
        }
        // The handlers below are needed although PerformRecognition has its own: the zoom and the
        // merging of the second pass allocate outside it.
        return status;
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    } catch (...) {
        return kStatusInternalError;
    }
}

int BarcodeReader::RunAdditionalReadingPass(ImageBase* image, bool invert, int64_t* count, double scale) {
    if (image == nullptr) {
        return kStatusInvalidImage;
    }
    // Written as a negated comparison so that NaN, for which every ordering comparison is false,
    // is refused as well. Infinity passes that test and needs the second one.
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        return kStatusInvalidParameter;
    }
    // A side that would zoom to nothing (a 1-pixel image at half size) has no second pass: the first one stands.
    if (std::trunc(image->Width() * scale) < 1.0 || std::trunc(image->Height() * scale) < 1.0) {
        return kStatusOk;
    }
    std::unique_ptr<ImageBitonal> zoomed = image->ZoomImage(true, false, scale);
    if (!zoomed) {
        Log(L"Failed to zoom the image", 0);
        return kStatusInternalError;
    }
    // The first pass's results are set aside so that the list holds only new ones during the
    // second. Otherwise they would count towards the maximum and could stop the gated readers.
    // This list must be declared before the guard below, which uses it in its destructor.
    BarcodeResultList earlier;
    earlier.splice(earlier.end(), m_results);
    // The earlier results come back after the new ones and the area is restored on every path.
    struct Rejoin {
        BarcodeResultList& results;
        BarcodeResultList& earlier;
        ~Rejoin() { results.splice(results.end(), earlier); }
    } rejoin{m_results, earlier};
    // Must come before the area is overwritten, or the scaled area would be saved and restored.
    RestoreOnExit keptArea(m_settings.Area);

    IntRect& area = m_settings.Area;
    // ReadBitmap checks the area against the zoomed image, so it is scaled along. At 0.5, an area
    // of 10, 20, 301, 200 becomes 5, 10, 150, 100.
    area = IntRect{TruncToInt(area.left * scale), TruncToInt(area.top * scale), TruncToInt(area.right * scale),
                   TruncToInt(area.bottom * scale)};

    const int status = ReadBitmap(zoomed.get(), invert, count);
    if (status != kStatusOk) {
        return status;
    }
    // The loop advances only in its body, because erase already returns the next element.
    for (auto it = m_results.begin(); it != m_results.end();) {
        BarcodeResult& candidate = **it;
        const IntPoint corners[4] = {candidate.GetPoint1(), candidate.GetPoint2(), candidate.GetPoint3(),
                                     candidate.GetPoint4()};
        // 64-bit sums: four coordinates near the int range cannot wrap.
        const int64_t sumX = int64_t{corners[0].x} + corners[1].x + corners[2].x + corners[3].x;
        const int64_t sumY = int64_t{corners[0].y} + corners[1].y + corners[2].y + corners[3].y;
        // Average of the corners, taken back to full-size coordinates, where the earlier results
        // lie. At scale 0.5, corners (10,10), (50,10), (50,30), (10,30) give sums 120 and 80,
        // averages 30 and 20, and the centre (60,40).
        const IntPoint centre(TruncToInt(static_cast<double>(sumX / 4) / scale),
                              TruncToInt(static_cast<double>(sumY / 4) / scale));
        bool dropped = false;
        for (auto old = earlier.begin(); old != earlier.end();) {
            // A centre inside an earlier result is taken as the same barcode. A valid earlier
            // result wins and the new one goes; an invalid earlier one gives way to a valid new
            // one. A new result that is not valid displaces nothing and is kept.
            if ((*old)->ContainsPoint(centre) && candidate.IsValid()) {
                if ((*old)->IsValid()) {
                    dropped = true;
                    break;
                }
                old = earlier.erase(old);
                continue;
            }
            ++old;
        }
        if (dropped) {
            it = m_results.erase(it);
            continue;
        }
        // Only the survivors are mapped back, from the corners read before the comparison. At
        // scale 0.5 the coordinates double, so a corner at (10,10) moves to (20,20).
        candidate.SetPoints(corners[0].DivideBy(scale), corners[1].DivideBy(scale), corners[2].DivideBy(scale),
                            corners[3].DivideBy(scale));
        ++it;
    }
    return kStatusOk;
}

int BarcodeReader::ExportResults(ReadResultArray* out) const {
    return ExportResults(out, MallocBlockAllocator());
}

// Copies the results into blocks from the given allocator, so the array does not depend on the
// reader afterwards. The new records are attached to the output only once all of them are
// complete.
int BarcodeReader::ExportResults(ReadResultArray* out, const BlockAllocator& allocator) const {
    if (out == nullptr) {
        return kStatusInvalidParameter;
    }
    out->Free();
    const int64_t count = GetResultCount();
    if (count == 0) {
        return kStatusOk;
    }
    // Guards the multiplication below: a wrapped product would give a block too small for the
    // records.
    if (static_cast<uint64_t>(count) > std::numeric_limits<size_t>::max() / sizeof(ReadResultRecord)) {
        return kStatusOutOfMemory;
    }
    auto* records = static_cast<ReadResultRecord*>(
        allocator.allocate(static_cast<size_t>(count) * sizeof(ReadResultRecord), allocator.context));
    if (records == nullptr) {
        return kStatusOutOfMemory;
    }
    // Zeroing leaves the pointers of unfinished records null, so the cleanup can tell which blocks
    // were allocated.
    std::memset(records, 0, static_cast<size_t>(count) * sizeof(ReadResultRecord));
    // Number of completed records. The cleanup guard holds it by reference and so sees its value
    // at the moment of exit.
    int64_t filled = 0;
    // Every way out but success releases the records begun so far, a throw of the name or point copies included.
    struct Partial {
        ReadResultRecord* records;
        const int64_t& filled;
        int64_t count;
        const BlockAllocator& allocator;
        bool kept = false;
        ~Partial() {
            if (!kept) {
                // The extra one covers the record in progress: with 3 records and a failure in the
                // second, filled is 1 and two records are released. The minimum keeps the number
                // within the block once all are filled.
                ReleaseRecords(records, std::min(filled + 1, count), allocator);
            }
        }
    } partial{records, filled, count, allocator};
    for (const auto& held : m_results) {
        // The list can hold more results than the capped count, and the block has room for the
        // count only.
        if (filled == count) {
            break;
        }
        BarcodeResult& result = *held;
        ReadResultRecord& record = records[filled];
        const IntRect& area = result.GetAreaRect();
        record.left = area.left;
        record.top = area.top;
        record.right = area.right;
        record.bottom = area.bottom;
        record.point1x = result.GetPoint1().x;
        record.point1y = result.GetPoint1().y;
        record.point2x = result.GetPoint2().x;
        record.point2y = result.GetPoint2().y;
        record.point3x = result.GetPoint3().x;
        record.point3y = result.GetPoint3().y;
        record.point4x = result.GetPoint4().x;
        record.point4y = result.GetPoint4().y;
        record.confidence = result.GetConfidence();

        const std::string name = result.GetName();
        // One byte more than the name for the terminator, which nameLength does not include.
        record.name = static_cast<char*>(allocator.allocate(name.size() + 1, allocator.context));
        if (record.name == nullptr) {
            return kStatusOutOfMemory;
        }
        std::memcpy(record.name, name.data(), name.size());
        record.name[name.size()] = '\0';
        record.nameLength = static_cast<int64_t>(name.size());

        record.skew = result.GetSkew();
        record.type = result.GetType();
        record.checksumValid = result.GetChecksumValid();
        record.checkCharacterCount = result.GetCheckCharacterCount();

        // A negative length is treated as empty. The extra byte allocated below means that even an
        // empty value gets a block with a terminator in it.
        const int64_t valueLength = std::max<int64_t>(result.GetValueLength(), 0);
        const uint8_t* value = result.GetValue();
        record.value =
            static_cast<unsigned char*>(allocator.allocate(static_cast<size_t>(valueLength) + 1, allocator.context));
        if (record.value == nullptr) {
            return kStatusOutOfMemory;
        }
        if (valueLength > 0 && value != nullptr) {
            std::memcpy(record.value, value, static_cast<size_t>(valueLength));
        }
        record.value[valueLength] = 0;
        record.valueLength = valueLength;

        record.symbolValue1 = result.GetSymbolValue1();
        record.symbolValue2 = result.GetSymbolValue2();
        record.symbolValue3 = result.GetSymbolValue3();
        record.symbolValue4 = result.GetSymbolValue4();
        record.symbolValue5 = result.GetSymbolValue5();

        const std::vector<IntPoint> points = result.GetPointList();
        // Without points nothing is allocated, and the pointer and count keep the zeros from the
        // memset.
        if (!points.empty()) {
            record.points =
                static_cast<PointRecord*>(allocator.allocate(points.size() * sizeof(PointRecord), allocator.context));
            if (record.points == nullptr) {
                return kStatusOutOfMemory;
            }
            for (size_t i = 0; i < points.size(); ++i) {
                record.points[i] = PointRecord{points[i].x, points[i].y};
            }
            record.pointCount = static_cast<int64_t>(points.size());
        }
        // Raised only when the record is complete; until then the guard treats it as the one in
        // progress.
        ++filled;
    }
    // Ownership passes to the output here. Without this the guard would release the records that
    // the caller is about to receive.
    partial.kept = true;
    out->records = records;
    out->count = count;
    return kStatusOk;
}

} // namespace Solvaren

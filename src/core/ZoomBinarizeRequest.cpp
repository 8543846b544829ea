#include "core/ZoomBinarizeRequest.h"

#include "core/EngineModules.h"
#include "core/ImageBitonal.h"
#include "core/ModuleRuntime.h"
#include "core/ReaderLogSink.h"
#include "core/Status.h"
#include "runtime/ZelParamBlock.h"
#include "runtime/ZelStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using Solvaren::ModuleRuntime;

constexpr int kZoomOpcode = 88010;
constexpr int kBinarizeOpcode = 54010;
constexpr uint32_t kZoomFlags = ZelParamBlock::EventsViaCallback | ZelParamBlock::ModuleDefined;
constexpr uint32_t kBinarizeFlags = ZelParamBlock::ModuleDefined;
constexpr uint32_t kZoomHalfIsDark = 0x80;
constexpr uint32_t kZoomSecondSwitch = 0x200;

// Module fields beyond 0x900.
constexpr std::size_t kBinarizeOptionsOffset = 0x94C;
constexpr std::size_t kZoomOptionsOffset = 0x990;
constexpr std::size_t kZoomNewWidthOffset = 0x998;
constexpr std::size_t kZoomNewHeightOffset = 0x99C;
constexpr std::size_t kZoomOutputHeaderOffset = 0x9AC;

constexpr std::size_t kHeaderSize = sizeof(DibInfoHeader);
constexpr std::size_t kLogBufferSize = 112;
constexpr uint32_t kBlockColorEntries = sizeof(ZelParamBlock::ColorTable) / 4;

template <typename T> void PutField(ZelParamBlock& block, std::size_t offset, const T& value) noexcept {
    std::memcpy(reinterpret_cast<uint8_t*>(&block) + offset, &value, sizeof value);
}

DibInfoHeader BlockHeader(const ZelParamBlock& block) noexcept {
    DibInfoHeader header;
    std::memcpy(&header, reinterpret_cast<const uint8_t*>(&block) + offsetof(ZelParamBlock, ImageHeader),
                sizeof header);
    return header;
}

void PutBlockHeader(ZelParamBlock& block, const DibInfoHeader& header) noexcept {
    std::memcpy(reinterpret_cast<uint8_t*>(&block) + offsetof(ZelParamBlock, ImageHeader), &header, sizeof header);
}

uint8_t* BlockColorTable(ZelParamBlock& block) noexcept {
    return reinterpret_cast<uint8_t*>(&block) + offsetof(ZelParamBlock, ColorTable);
}

// The caller's sink may allocate and throw: a trace line it cannot take is dropped, the request goes on.
void LogWide(ReaderLogSink* log, const wchar_t* text) noexcept {
    try {
        if (log) {
            log->WriteW(text, 2);
        }
    } catch (...) {
    }
}

void LogNumber(ReaderLogSink* log, const char* format, int value) noexcept {
    try {
        if (log) {
            char text[kLogBufferSize];
            std::snprintf(text, sizeof text, format, value);
            Solvaren::WriteModuleRequestLog(*log, text);
        }
    } catch (...) {
    }
}

void LogNarrow(ReaderLogSink* log, const char* text) noexcept {
    try {
        if (log) {
            Solvaren::WriteModuleRequestLog(*log, text);
        }
    } catch (...) {
    }
}

// The colour count a request describes: biClrUsed, or 2^bits for 1 to 8 bits when it is 0.
uint32_t ColorCountUsed(const DibInfoHeader& header) noexcept {
    if (header.biClrUsed != 0) {
        return header.biClrUsed;
    }
    return header.biBitCount >= 1 && header.biBitCount <= 8 ? 1u << header.biBitCount : 0u;
}

// Row bytes of a header's image (|height| x stride); 0 when the depth or width has no stride or the product
// does not fit.
uint64_t RowBytes(int bits, int64_t width, int64_t height) noexcept {
    const int64_t stride = DibStride(bits, width);
    const uint64_t rows = height < 0 ? static_cast<uint64_t>(-height) : static_cast<uint64_t>(height);
    if (stride <= 0 || rows > (uint64_t{1} << 31) ||
        static_cast<uint64_t>(stride) > (uint64_t{1} << 62) / std::max<uint64_t>(rows, 1)) {
        return 0;
    }
    return static_cast<uint64_t>(stride) * rows;
}

// One request block on the caller's stack with its one-entry module list, filled with the common fields.
struct RequestBlock {
    ZelSsmEntry entry{};
    ZelSsmList list{};
    ZelParamBlock block;

    RequestBlock(Solvaren::EngineModule module, int opcode) noexcept {
        std::memset(&block, 0, sizeof block);
        block.BlockSize = kZelBlockSize;
        block.Version = kZelBlockVersion;
        block.VersionMinor = kZelBlockVersionMinor;
        Solvaren::SetEngineModuleSource(block, list, entry, module);
        block.Opcode = opcode;
    }
    RequestBlock(const RequestBlock&) = delete;
    RequestBlock& operator=(const RequestBlock&) = delete;

    // Input window over the rows: start, position, end, and the limit past the end.
    void SetInput(const uint8_t* pixels, uint64_t bytes, uint64_t limitPastEnd) noexcept {
        auto* start = const_cast<uint8_t*>(pixels);
        block.InputStart = start;
        block.InputFront = start;
        block.InputRear = start ? start + bytes : nullptr;
        block.InputEnd = start ? start + bytes + limitPastEnd : nullptr;
    }

    void SetOutput(uint8_t* rows, uint64_t limit) noexcept {
        block.OutputStart = rows;
        block.OutputFront = rows;
        block.OutputRear = rows;
        block.OutputEnd = rows + limit;
    }
};

// A failed request ran out of memory when its status says so, or when the runtime met an allocation failure on this
// thread while it ran: a module that could not be loaded for memory, or a runtime start that could not be made, is
// reported by another status. failuresBefore is the thread's count taken after the thread was attached.
bool RanOutOfMemory(int status, unsigned long long failuresBefore) noexcept {
    return status == kZelStatusOutOfMemory || Solvaren::ThreadOutOfMemoryCount() != failuresBefore;
}

// Once request 1 has succeeded, request 4 follows on every exit, so that the module frees its instance and the
// runtime releases the block's registration even when the engine gives up on the result.
class ModuleSession {
public:
    ModuleSession(ModuleRuntime& runtime, ZelParamBlock& block) noexcept : m_runtime(runtime), m_block(block) {}
    ~ModuleSession() {
        if (m_open) {
            m_runtime.Request(&m_block, kZelRequestTerminate);
        }
    }
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    bool Initialise() noexcept {
        m_open = m_runtime.Request(&m_block, kZelRequestInitialize) == kZelResultDone;
        return m_open;
    }
    // Requests 2 and 4; the status of the first that fails is kept in *status.
    bool ExecuteAndTerminate(int* status) noexcept {
        const bool executed = m_runtime.Request(&m_block, kZelRequestExecute) == kZelResultDone;
        *status = m_block.Status;
        m_open = false;
        const bool terminated = m_runtime.Request(&m_block, kZelRequestTerminate) == kZelResultDone;
        if (executed) {
            *status = m_block.Status;
        }
        return executed && terminated;
    }

private:
    ModuleRuntime& m_runtime;
    ZelParamBlock& m_block;
    bool m_open = false;
};

// The header the binarise module left after request 1 must describe an image the engine can hold for this
// input: a 40-byte header, the input's width and row count, one plane, no compression, a known depth, a
// colour table the block holds and the depth can index, and no more image bytes than its rows.
bool IsWellFormedResult(const DibInfoHeader& result, const DibInfoHeader& input) noexcept {
    const int64_t resultRows = result.biHeight < 0 ? -int64_t{result.biHeight} : result.biHeight;
    const int64_t inputRows = input.biHeight < 0 ? -int64_t{input.biHeight} : input.biHeight;
    if (result.biSize != kHeaderSize || result.biWidth != input.biWidth || resultRows != inputRows ||
        result.biPlanes != 1 || result.biCompression != 0) {
        return false;
    }
    const int bits = result.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return false;
    }
    const uint32_t maxColors = bits <= 8 ? 1u << bits : 256u;
    const uint64_t rows = RowBytes(bits, result.biWidth, result.biHeight);
    return result.biClrUsed <= maxColors && rows != 0 && result.biSizeImage <= rows;
}

int RunBinarize(const BinarizeOptions& options, const DibInfoHeader& header, const RgbQuad* palette,
                const uint8_t* pixels, DibBuffer* out, ReaderLogSink* log) {
    RequestBlock request(Solvaren::EngineModule::Binarise, kBinarizeOpcode);
    ZelParamBlock& block = request.block;
    DibInfoHeader described = header;
    const uint32_t colors = ColorCountUsed(header);
    described.biClrUsed = colors;
    if (colors >= 1 && colors <= 256) {
        if (palette) {
            std::memcpy(BlockColorTable(block), palette, std::size_t{4} * colors);
        } else {
            // Raw pixels come without a palette; the module is told the grey levels the image model gives them,
            // not an all-black table.
            for (uint32_t i = 0; i < colors; ++i) {
                const RgbQuad entry = DibDefaultPaletteEntry(i, colors);
                std::memcpy(BlockColorTable(block) + 4 * i, &entry, sizeof entry);
            }
        }
    }
    if (header.biCompression == 3) {
        // The three masks follow the 40-byte header (DibHeaderWithMasks); the module finds them in the first
        // three colour-table entries, and the colour count stays 0.
        std::memcpy(BlockColorTable(block), reinterpret_cast<const uint8_t*>(&header) + kHeaderSize, 12);
    }
    PutBlockHeader(block, described);
    PutField(block, kBinarizeOptionsOffset, options);
    const uint64_t inputBytes = RowBytes(header.biBitCount, header.biWidth, header.biHeight);
    request.SetInput(pixels, inputBytes, 0);
    block.Flags = kBinarizeFlags;

    ModuleRuntime& runtime = Solvaren::CurrentModuleRuntime();
    const Solvaren::ModuleThreadAttachment attachment(runtime);
    // An attach that found no memory is no failure of the request: request 1 makes the thread's record again.
    const unsigned long long failures = Solvaren::ThreadOutOfMemoryCount();
    ModuleSession session(runtime, block);
    if (!session.Initialise()) {
        LogNumber(log, "Binarize:Zel error %d", block.Status);
        if (RanOutOfMemory(block.Status, failures)) {
            return kBinarizeOutOfMemory;
        }
        return block.Status == -1201 ? kBinarizeRefused : kBinarizeFailed;
    }

    const DibInfoHeader result = BlockHeader(block);
    if (!IsWellFormedResult(result, header)) {
        LogNarrow(log, "Binarize:Internal Error");
        return kBinarizeFailed;
    }
    const uint32_t wanted = options.outputDepth == 0 ? 1u : options.outputDepth;
    if (result.biBitCount != wanted) {
        LogNarrow(log, "Binarize:Internal Error");
        return kBinarizeRefused;
    }
    const uint64_t rowBytes = RowBytes(result.biBitCount, result.biWidth, result.biHeight);
    const uint64_t paletteBytes = uint64_t{4} * result.biClrUsed;
    DibBuffer dib = AllocateImageDib(static_cast<std::size_t>(kHeaderSize + paletteBytes + rowBytes), result);
    if (!dib) {
        LogWide(log, L"Binarize:Out of Memory");
        return kBinarizeOutOfMemory;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(dib.get());
    DibInfoHeader own = result;
    own.biSizeImage = static_cast<uint32_t>(rowBytes);
    std::memcpy(bytes, &own, sizeof own);
    std::memcpy(bytes + kHeaderSize, BlockColorTable(block), static_cast<std::size_t>(paletteBytes));
    uint8_t* rows = bytes + kHeaderSize + paletteBytes;
    // The output window is exactly the allocation's rows.
    request.SetOutput(rows, rowBytes);

    int status = 0;
    if (!session.ExecuteAndTerminate(&status)) {
        LogNumber(log, "Binarize:Zel error %d", status);
        return RanOutOfMemory(status, failures) ? kBinarizeOutOfMemory : kBinarizeFailed;
    }
    LogWide(log, L"Binarize:operation completed correctly");
    *out = std::move(dib);
    return kBinarizeDone;
}

int ZoomCallback(ZelParamBlock*, int) {
    return 0;
}

std::unique_ptr<Solvaren::ImageBitonal> RunZoom(const Solvaren::ImageBitonal& image, bool first, bool second,
                                                double scale) {
    ReaderLogSink* log = image.Log();
    const DibInfoHeader& header = *image.Header();
    const double width = std::trunc(header.biWidth * scale);
    const double height = std::trunc(header.biHeight * scale);
    if (!(width >= 1 && width <= kDibMaxSide && height >= 1 && height <= kDibMaxSide)) {
        LogNarrow(log, "ZoomImage: Internal Error");
        return nullptr;
    }
    const auto newWidth = static_cast<int32_t>(width);
    const auto newHeight = static_cast<int32_t>(height);

    RequestBlock request(Solvaren::EngineModule::Zoom, kZoomOpcode);
    ZelParamBlock& block = request.block;
    DibInfoHeader described = header;
    const uint32_t colors = ColorCountUsed(header);
    described.biClrUsed = colors;
    if (colors >= 1 && colors <= 256) {
        std::memcpy(BlockColorTable(block), image.Palette(), std::size_t{4} * colors);
    }
    PutBlockHeader(block, described);

    // The header, two palette entries and the rows; the output window's limit lies one byte past the rows,
    // so one more byte keeps it inside the allocation.
    const uint64_t rowBytes = RowBytes(1, newWidth, newHeight);
    DibBuffer dib = AllocateDib(static_cast<std::size_t>(kHeaderSize + 8 + rowBytes + 1));
    if (!dib) {
        LogWide(log, L"ZoomImage: Out of Memory");
        throw std::bad_alloc();
    }
    auto* bytes = reinterpret_cast<uint8_t*>(dib.get());
    DibInfoHeader outHeader{};
    outHeader.biSize = kHeaderSize;
    outHeader.biWidth = newWidth;
    outHeader.biHeight = newHeight;
    outHeader.biPlanes = 1;
    outHeader.biBitCount = 1;
    outHeader.biCompression = header.biCompression;
    outHeader.biSizeImage = static_cast<uint32_t>(rowBytes);
    outHeader.biXPelsPerMeter = header.biXPelsPerMeter;
    outHeader.biYPelsPerMeter = header.biYPelsPerMeter;
    outHeader.biClrUsed = 2;
    outHeader.biClrImportant = 2;
    std::memcpy(bytes, &outHeader, sizeof outHeader);
    std::memcpy(bytes + kHeaderSize, BlockColorTable(block), 8);
    uint8_t* rows = bytes + kHeaderSize + 8;
    std::memset(rows, 0, static_cast<std::size_t>(rowBytes + 1));

    const uint32_t options = (first ? kZoomHalfIsDark : 0u) | (second ? kZoomSecondSwitch : 0u);
    PutField(block, kZoomOptionsOffset, options);
    PutField(block, kZoomNewWidthOffset, newWidth);
    PutField(block, kZoomNewHeightOffset, newHeight);
    PutField(block, kZoomOutputHeaderOffset, outHeader);
    request.SetInput(image.Pixels(), RowBytes(1, header.biWidth, header.biHeight), 1);
    request.SetOutput(rows, rowBytes + 1);
    block.Callback = &ZoomCallback;
    block.Flags = kZoomFlags;

    ModuleRuntime& runtime = Solvaren::CurrentModuleRuntime();
    {
        const Solvaren::ModuleThreadAttachment attachment(runtime);
        const unsigned long long failures = Solvaren::ThreadOutOfMemoryCount();
        ModuleSession session(runtime, block);
        int status = 0;
        bool done = session.Initialise();
        if (!done) {
            status = block.Status;
        } else {
            done = session.ExecuteAndTerminate(&status);
        }
        if (!done) {
            LogNumber(log, "ZoomImage: Zel error %d", status);
            if (RanOutOfMemory(status, failures)) {
                throw std::bad_alloc();
            }
            return nullptr;
        }
    }
    LogWide(log, L"ZoomImage: operation completed correctly");

    // The result's rows start where the module left the output position, when every row lies inside the
    // buffer from there; otherwise at the start of the rows.
    const auto front = reinterpret_cast<uintptr_t>(block.OutputFront);
    const auto rowsAt = reinterpret_cast<uintptr_t>(rows);
    const uint8_t* pixels = rows;
    if (front >= rowsAt && front - rowsAt <= 1) {
        pixels = rows + (front - rowsAt);
    }
    auto zoomed = std::make_unique<Solvaren::ImageBitonal>();
    const int status = zoomed->CreateFromDib(&outHeader, reinterpret_cast<const RgbQuad*>(bytes + kHeaderSize), pixels);
    // The copy of the zoomed rows may find no memory: that is thrown like the buffer's own failure above.
    if (status == Solvaren::kStatusOutOfMemory) {
        throw std::bad_alloc();
    }
    if (status != Solvaren::kStatusOk) {
        return nullptr;
    }
    return zoomed;
}

} // namespace

int Binarize(const BinarizeOptions& options, const DibInfoHeader* header, const RgbQuad* palette, const uint8_t* pixels,
             DibBuffer* out, ReaderLogSink* log) noexcept {
    if (!out) {
        return kBinarizeNoHeader;
    }
    out->reset();
    if (!header) {
        LogWide(log, L"Binarize:Bitmap header information is NULL");
        return kBinarizeNoHeader;
    }
    LogWide(log, L"Binarizing Image");
    LogNumber(log, "Binarize Mode %d", static_cast<int>(options.mode));
    try {
        return RunBinarize(options, *header, palette, pixels, out, log);
    } catch (const std::bad_alloc&) {
        out->reset();
        LogNarrow(log, "Binarize:Out of Memory");
        return kBinarizeOutOfMemory;
    } catch (...) {
        out->reset();
        LogNarrow(log, "Binarize:Internal Error");
        return kBinarizeFailed;
    }
}

int BinarizeDib(const DibInfoHeader* header, const RgbQuad* palette, const uint8_t* pixels, int outputDepth,
                DibBuffer* out, ReaderLogSink* log) noexcept {
    BinarizeOptions options;
    options.outputDepth = static_cast<uint32_t>(outputDepth);
    return Binarize(options, header, palette, pixels, out, log);
}

std::unique_ptr<Solvaren::ImageBitonal> ZoomBitonal(const Solvaren::ImageBitonal& image, bool first, bool second,
                                                    double scale) {
    if (image.IsEmpty()) {
        return nullptr;
    }
    try {
        return RunZoom(image, first, second, scale);
    } catch (const std::bad_alloc&) {
        // The caller's read ends with its out-of-memory status, not as if the zoom had been refused.
        throw;
    } catch (...) {
        LogNarrow(image.Log(), "ZoomImage: Internal Error");
        return nullptr;
    }
}

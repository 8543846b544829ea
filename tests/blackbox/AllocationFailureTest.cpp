// Failed allocations inside one call of the library: the call ends with its usual results or with its
// out-of-memory status, the process lives, nothing leaks; and a read leaves the heap as it found it.
//
// Every engine call runs in a child process: the parent never reads, because a grey read starts the image
// runtime's threads, which a child forked later would lack.
//
// Environment:
//   SOLVAREN_ALLOC_CASE=qr[,aztec...]  sweep only these cases ("qr*", "*/8bit": every name starting or ending so)
//   SOLVAREN_ALLOC_SKIP=*/turned30     leave these cases out, named as in SOLVAREN_ALLOC_CASE
//   SOLVAREN_ALLOC_K=1234              with one case: fail only the 1234th allocation, in this process (for gdb)
//   SOLVAREN_ALLOC_JOBS=4              children at a time
//   SOLVAREN_ALLOC_DENSE=300           every k up to this, then a stride
//   SOLVAREN_ALLOC_SPREAD=200          about this many runs past the dense part
//   SOLVAREN_ALLOC_MALLOC=1            fail the k-th call of malloc, calloc or realloc rather than of operator
//                                      new: the DIB buffers, the modules' heap, FreeType, stdio
//                                      (builds without sanitizers only)
//   SOLVAREN_ALLOC_AGAIN=1             after the failed call make the call again, unfailed: it must give the reference
//   SOLVAREN_ALLOC_WIDE=1              add the wide table: every zint case row upright, turned, undecoded, at 8 and
//                                      24 bits, every writable symbology and the other entries (by hand, not in CI)
#include "FailingAllocator.h"
#include "core/BarcodeTypes.h"
#include "core/Dib.h"
#include "core/ReaderLogSink.h"
#include "core/ReadingApi.h"
#include "core/Status.h"
#include "runtime/KestovaEntries.h"
#include "runtime/ZelParamBlock.h"
#include "runtime/ZelStatus.h"
#include "runtime/formats/FormatIdentify.h"
#include "runtime/formats/FormatWindow.h"
#include "support/AllocationSchedule.h"
#include "support/BarWidthSamples.h"
#include "support/DibTools.h"
#include "support/DibTransform.h"
#include "support/GreyRender.h"
#include "support/InkBitmap.h"
#include "support/PostalRender.h"
#include "support/SanitizerBuild.h"
#include "support/UpuEncoder.h"
#include "support/ZintCases.h"
#include "support/ZintRunner.h"
#include "writer/WriterApi.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#if defined(SOLVAREN_ALLOC_JAVA_LIBRARY)
#include "windows/FakeJniEnv.h"

#include <dlfcn.h>
#endif

namespace {
namespace SOLVAREN_UNITY_ID {

namespace Allocator = Solvaren::Test::FailingAllocator;

// What one call gave back, as far as the comparison needs it.
struct Outcome {
    int status = 0;
    int64_t count = 0;  // results (readers), or 1 for an image written or a format identified
    std::string detail; // every result's type, value, confidence and corners; the image's bytes' digest
    uint64_t allocations = 0;
    bool failed = false; // the armed allocation was reached
    bool leaked = false;
    // With SOLVAREN_ALLOC_AGAIN: a digest of the next, unfailed call in the same process (0: not made).
    uint64_t again = 0;
};

// One call of the library. Run sets up unarmed, arms at k (0: count only) right before the call, disarms right
// after it, and frees everything before it returns.
struct Case {
    std::string name;
    int outOfMemory; // the call's status for memory it could not have
    std::function<Outcome(uint64_t k)> run;
    bool reads = false;
    // Fails the C heap's calls rather than operator new's (see SOLVAREN_ALLOC_MALLOC).
    bool failsMalloc = false;
    // Fails the mappings of whole pages rather than operator new's: a page-sized read's buffers.
    bool failsPages = false;
    // A case of the wide table: a reference without results is noted rather than failed (not every variant is read).
    bool mayReadNothing = false;
    // For the live-bytes test: the read itself, without arming.
    std::function<int()> readOnce;
};

constexpr uint64_t kAllButPatchCode = Solvaren::kAllTypes & ~Solvaren::kTypePatchCode;

std::string Hex(const uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string Describe(const ReadResultBlock& block) {
    std::ostringstream text;
    for (int64_t i = 0; i < block.resultCount; ++i) {
        const ReadResultRecord& r = block.results[i];
        text << (r.name != nullptr ? r.name : "") << " type " << r.type << " value "
             << (r.value != nullptr ? Hex(r.value, static_cast<std::size_t>(r.valueLength)) : "") << " confidence "
             << r.confidence << " corners " << r.point1x << "," << r.point1y << " " << r.point2x << "," << r.point2y
             << " " << r.point3x << "," << r.point3y << " " << r.point4x << "," << r.point4y << "\n";
    }
    return text.str();
}

// A reading call: the API entry with the block, armed around it.
Case ReadingCase(std::string name, std::function<int(ReadResultBlock*)> call) {
    Case c;
    c.name = std::move(name);
    c.outOfMemory = Solvaren::kStatusOutOfMemory;
    c.reads = true;
    c.run = [call](uint64_t k) {
        ReadResultBlock block{};
        Allocator::Arm(k);
        const int status = call(&block);
        Outcome outcome;
        outcome.allocations = Allocator::Disarm();
        outcome.failed = Allocator::Failed();
        outcome.status = status;
        outcome.count = block.resultCount;
        outcome.detail = Describe(block);
        FreeReadResults(&block);
        return outcome;
    };
    c.readOnce = [call] {
        ReadResultBlock block{};
        const int status = call(&block);
        FreeReadResults(&block);
        return status;
    };
    return c;
}

Case DibCase(std::string name, std::vector<uint8_t> dib, ReaderParameters parameters) {
    auto image = std::make_shared<const std::vector<uint8_t>>(std::move(dib));
    return ReadingCase(std::move(name), [image, parameters](ReadResultBlock* block) {
        return ReadBarcodesChecked(&parameters, reinterpret_cast<const PackedDib*>(image->data()), image->size(),
                                   block);
    });
}

ReaderParameters EveryType() {
    ReaderParameters p = DefaultReaderParameters;
    p.BarcodeTypes = kAllButPatchCode;
    return p;
}

Case ZintCase(std::string name, const std::vector<std::string>& zint) {
    std::vector<uint8_t> dib = Solvaren::Test::ZintDib(zint, "alloc-" + name);
    return DibCase(std::move(name), std::move(dib), EveryType());
}

// An 8-bit DIB of a grey EAN-13: the first pass reads its binarised image, the grey pass the grey one, and the
// additional pass the binarised image zoomed by half.
Case GreyCase() {
    const Solvaren::Test::GreyImage grey =
        Solvaren::Test::RenderGreyZint({"-b", "13", "-d", "978020137962"}, "alloc-grey", {});
    const std::string path = Solvaren::Test::WriteGreyBmp(grey, "alloc-grey");
    std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(path);
    file.erase(file.begin(), file.begin() + 14);
    ReaderParameters p = EveryType();
    p.GrayscaleReadingPass = true;
    p.AdditionalReadingPass = true;
    return DibCase("grey+additional", std::move(file), p);
}

// The packed DIB of a page-sized grey image (1200 x 900, over 1 Mpx) holding one grey zint symbol at `at`.
std::vector<uint8_t> GreyPageDib(const std::vector<std::string>& zint, const Solvaren::Test::GreyRenderOptions& options,
                                 IntPoint at, const std::string& name) {
    const Solvaren::Test::GreyImage symbol = Solvaren::Test::RenderGreyZint(zint, name, options);
    const Solvaren::Test::GreyImage page = Solvaren::Test::ComposeGreyPage(1200, 900, {{symbol, at}}, 7);
    std::vector<uint8_t> file = Solvaren::Test::ReadFileBytes(Solvaren::Test::WriteGreyBmp(page, name));
    file.erase(file.begin(), file.begin() + 14);
    return file;
}

// A page-sized grey image holding a grey EAN-13: its image buffers come from mapped pages.
Case GreyPageCase() {
    ReaderParameters p = DefaultReaderParameters;
    p.BarcodeTypes = Solvaren::kTypeEan13;
    p.GrayscaleReadingPass = true;
    return DibCase("grey-page", GreyPageDib({"-b", "13", "-d", "978020137962"}, {}, {300, 250}, "alloc-grey-page"), p);
}

// A page-sized grey image holding a DataMatrix, read by the DataMatrix reader alone: its copy of the image, the
// finder's plane and the edge traces it keeps come from mapped pages.
Case DataMatrixPageCase() {
    Solvaren::Test::GreyRenderOptions options;
    options.moduleSize = 5;
    ReaderParameters p = DefaultReaderParameters;
    p.BarcodeTypes = Solvaren::kTypeDataMatrix;
    return DibCase("datamatrix-page",
                   GreyPageDib({"-b", "71", "-d", "PAGE-SIZED READ"}, options, {500, 300}, "alloc-datamatrix-page"), p);
}

Case BmpLoadCase() {
    auto file = std::make_shared<const std::vector<uint8_t>>(Solvaren::Test::ReadFileBytes(
        Solvaren::Test::ZintBmp({"-b", "20", "--quietzones", "-d", "HELLO123"}, "alloc-bmp-load")));
    return ReadingCase("bmp-load", [file](ReadResultBlock* block) {
        ReaderParameters p = DefaultReaderParameters;
        p.BarcodeTypes = Solvaren::kTypeCode128;
        return ReadBarcodesFromBuffer(&p, file->data(), static_cast<long>(file->size()), block);
    });
}

// Changes the wide table's writer cases make to the defaults.
std::function<void(WriterParameters&)> g_writerChange;

Case WriterCase(std::string name, uint64_t type, std::string text) {
    Case c;
    c.name = std::move(name);
    c.outOfMemory = Solvaren::kStatusOutOfMemory;
    c.run = [type, text](uint64_t k) {
        WriterParameters p = WriterParameterDefaults;
        p.SymbologyType = type;
        p.Text = text.data();
        p.TextLength = static_cast<int64_t>(text.size());
        if (g_writerChange) {
            g_writerChange(p);
        }
        PackedDib* image = nullptr;
        WriteResultBlock block{};
        Allocator::Arm(k);
        const int status = WriteBarcode(&p, &image, &block);
        Outcome outcome;
        outcome.allocations = Allocator::Disarm();
        outcome.failed = Allocator::Failed();
        outcome.status = status;
        if (image != nullptr) {
            outcome.count = 1;
            const DibInfoHeader& h = image->header;
            // The whole DIB: header, palette and rows.
            const std::size_t bits = h.biBitCount;
            const std::size_t colours = h.biClrUsed != 0 ? h.biClrUsed : (bits <= 8 ? std::size_t{1} << bits : 0);
            const std::size_t stride = (static_cast<std::size_t>(std::abs(h.biWidth)) * bits + 31) / 32 * 4;
            const std::size_t bytes = h.biSize + colours * 4 + stride * static_cast<std::size_t>(std::abs(h.biHeight));
            const uint64_t digest = std::hash<std::string>{}(std::string(reinterpret_cast<const char*>(image), bytes));
            outcome.detail = std::to_string(h.biWidth) + "x" + std::to_string(h.biHeight) + " " +
                             std::to_string(digest) + " rows " + std::to_string(block.RowsUsed) + " columns " +
                             std::to_string(block.ColumnsUsed) + "\n";
            FreeDib(&image);
        }
        return outcome;
    };
    return c;
}

// The file entry: the path check copies the directory's name, and the BMP goes through stdio. The file's bytes
// are the outcome; each child writes a file of its own.
Case WriterFileCase() {
    Case c;
    c.name = "writer-file";
    c.outOfMemory = Solvaren::kStatusOutOfMemory;
    c.run = [](uint64_t k) {
        const std::string text = "HELLO123";
        WriterParameters p = WriterParameterDefaults;
        p.SymbologyType = Solvaren::kTypeCode128;
        p.Text = text.data();
        p.TextLength = static_cast<int64_t>(text.size());
        // A directory name too long to sit inside the string object, so that copying it allocates.
        const std::string directory = ::testing::TempDir() + "solvaren-alloc-writer-file";
        ::mkdir(directory.c_str(), 0700);
        const std::string path = directory + "/" + std::to_string(::getpid()) + ".bmp";
        std::remove(path.c_str());
        WriteResultBlock block{};
        Allocator::Arm(k);
        const int status = WriteBarcodeToFile(&p, path.c_str(), &block);
        Outcome outcome;
        outcome.allocations = Allocator::Disarm();
        outcome.failed = Allocator::Failed();
        outcome.status = status;
        if (::access(path.c_str(), F_OK) == 0) {
            const std::vector<uint8_t> bytes = Solvaren::Test::ReadFileBytes(path);
            outcome.count = 1;
            const uint64_t digest = std::hash<std::string>{}(std::string(bytes.begin(), bytes.end()));
            outcome.detail = std::to_string(bytes.size()) + " bytes " + std::to_string(digest) + "\n";
        }
        std::remove(path.c_str());
        return outcome;
    };
    return c;
}

Case IdentifierCase() {
    auto file = std::make_shared<const std::vector<uint8_t>>(Solvaren::Test::ReadFileBytes(
        Solvaren::Test::ZintBmp({"-b", "58", "--quietzones", "-d", "HELLO"}, "alloc-identify")));
    Case c;
    c.name = "identifier";
    c.outOfMemory = kZelStatusOutOfMemory;
    c.run = [file](uint64_t k) {
        auto block = std::make_unique<ZelParamBlock>();
        std::memset(block.get(), 0, sizeof(ZelParamBlock));
        const FormatWindow window(*block, *file);
        block->InputFlags = 0x1;
        block->Identification.WantedInfo = 0x20;
        Allocator::Arm(k);
        const int result = KestovaQueryFormat(block.get());
        Outcome outcome;
        outcome.allocations = Allocator::Disarm();
        outcome.failed = Allocator::Failed();
        outcome.status = block->Status;
        outcome.count = result;
        const DibInfoHeader& h = block->ImageHeader;
        std::ostringstream text;
        text << "result " << result << " " << h.biWidth << "x" << h.biHeight << " bits " << h.biBitCount
             << " compression " << h.biCompression << " found " << block->Identification.FoundInfo << "\n";
        outcome.detail = text.str();
        return outcome;
    };
    return c;
}

std::optional<std::string> Env(const char* name);

// The wide table, for a sweep by hand: each symbology the readers read, drawn by zint, through every entry and pass.
Case ParametersCase(std::string name, std::vector<uint8_t> dib, const Solvaren::Test::ZintCase& row, int orientation,
                    bool undecoded, bool passes) {
    ReaderParameters p = EveryType();
    p.Orientation = orientation;
    p.InkColor = row.Has("reverse") ? 2 : 1;
    p.InsertControlCharacters = row.Has("control");
    p.AppendCheckCharacters = row.Has("appendcheck");
    p.ReportUndecodedBarcodes = undecoded;
    p.GrayscaleReadingPass = passes;
    p.AdditionalReadingPass = passes;
    Case c = DibCase(std::move(name), std::move(dib), p);
    c.mayReadNothing = true;
    return c;
}

// A band across the symbol made white, the finders kept: the middle tenth of its width, or for Aztec, whose
// finder is the middle, a tenth near its right edge.
std::vector<uint8_t> WithBandErased(const std::vector<uint8_t>& dib, bool aztec) {
    const int width = Solvaren::Test::DibWidth(dib);
    const int height = Solvaren::Test::DibHeight(dib);
    const int from = width * (aztec ? 78 : 45) / 100;
    const int to = width * (aztec ? 88 : 55) / 100;
    return Solvaren::Test::InkDib(width, height, [&dib, from, to](int x, int y) {
        return !(x >= from && x < to) && Solvaren::Test::DibIsDark(dib, x, y);
    });
}

void AddRowCases(std::vector<Case>& cases, const Solvaren::Test::ZintCase& row, const std::string& prefix) {
    const std::string name = prefix + row.name;
    const std::vector<uint8_t> dib = Solvaren::Test::ZintDib(row.zintArgs, "alloc-wide-" + name);
    cases.push_back(ParametersCase(name, dib, row, row.orientation, false, false));
    std::vector<std::string> turned = row.zintArgs;
    turned.insert(turned.begin(), "--rotate=90");
    cases.push_back(ParametersCase(name + "/turned90", Solvaren::Test::ZintDib(turned, "alloc-wide-turned-" + name),
                                   row, 3, false, false));
    cases.push_back(
        ParametersCase(name + "/turned30", Solvaren::Test::RotateDibByDegrees(dib, 30), row, 3, true, false));
    cases.push_back(ParametersCase(name + "/undecoded", WithBandErased(dib, row.name.rfind("aztec", 0) == 0), row,
                                   row.orientation, true, false));
    if (!row.Has("reverse")) {
        cases.push_back(
            ParametersCase(name + "/8bit", Solvaren::Test::DibAtDepth(dib, 8), row, row.orientation, false, true));
        cases.push_back(
            ParametersCase(name + "/24bit", Solvaren::Test::DibAtDepth(dib, 24), row, row.orientation, false, true));
    }
}

Case PixelsCase(std::string name, std::vector<uint8_t> dib) {
    auto image = std::make_shared<const std::vector<uint8_t>>(std::move(dib));
    return ReadingCase(std::move(name), [image](ReadResultBlock* block) {
        const DibInfoHeader h = Solvaren::Test::HeaderOf(*image);
        const std::size_t colours = h.biClrUsed != 0 ? h.biClrUsed : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0);
        const long stride = (h.biWidth * h.biBitCount + 31) / 32 * 4;
        ReaderParameters p = EveryType();
        p.GrayscaleReadingPass = true;
        p.AdditionalReadingPass = true;
        return ReadBarcodesFromPixels(&p, h.biHeight, h.biWidth, stride, h.biBitCount, image->data() + 40 + colours * 4,
                                      static_cast<int>(colours), colours != 0 ? image->data() + 40 : nullptr, block);
    });
}

Case FileCase(std::string name, std::string path) {
    return ReadingCase(std::move(name), [path](ReadResultBlock* block) {
        ReaderParameters p = EveryType();
        return ReadBarcodesFromFile(&p, path.c_str(), block);
    });
}

#if defined(SOLVAREN_ALLOC_JAVA_LIBRARY)
// The Java library's native method, called in process through the test's JNIEnv. The JVM's side allocates in
// ways of its own, so the fake environment's functions run exempt from the failing allocator: only the binding's
// and the engine's allocations are counted and failed.
using AnalyzeFunction = jobjectArray(JNICALL*)(JNIEnv*, jobject, jbyteArray);

AnalyzeFunction JavaAnalyze() {
    static const AnalyzeFunction analyze = [] {
        void* library = ::dlopen(SOLVAREN_ALLOC_JAVA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        return library != nullptr ? reinterpret_cast<AnalyzeFunction>(
                                        ::dlsym(library, "Java_com_quorvane_solvaren_BarcodeReader__1analyze"))
                                  : nullptr;
    }();
    return analyze;
}

// A read through the native method; the status is 0 with the returned array, 9000 for an OutOfMemoryError or
// a BarcodeException of 9000 first, the exception's code otherwise, -1 when the binding misused the environment.
Case JavaCase(std::string name, std::vector<uint8_t> dib, bool additionalPass) {
    auto image = std::make_shared<std::vector<uint8_t>>(std::move(dib));
    Case c;
    c.name = std::move(name);
    c.outOfMemory = Solvaren::kStatusOutOfMemory;
    c.run = [image, additionalPass](uint64_t k) {
        Outcome outcome;
        const AnalyzeFunction analyze = JavaAnalyze();
        if (analyze == nullptr) {
            outcome.status = -2;
            outcome.detail = "the library did not load\n";
            return outcome;
        }
        FakeJni::Env env;
        JNIEnv* raw = env.Get();
        const jobject reader = env.NewReader();
        env.SetReaderInt(reader, "_additionalReadingPass", additionalPass ? 1 : 0);
        const jbyteArray array =
            env.WrapBytes(reinterpret_cast<jbyte*>(image->data()), static_cast<jsize>(image->size()));
        FakeJni::g_hostHooks = {&Allocator::EnterExempt, &Allocator::LeaveExempt};
        Allocator::Arm(k);
        const jobjectArray results = analyze(raw, reader, array);
        FakeJni::g_hostHooks = {};
        outcome.allocations = Allocator::Disarm();
        outcome.failed = Allocator::Failed();
        const FakeJni::Outcome seen = env.Collect(results);
        outcome.count = static_cast<int64_t>(seen.results.size());
        std::ostringstream text;
        for (const FakeJni::ResultView& r : seen.results) {
            text << r.type << " [" << r.value << "] " << r.confidence;
            for (const jint v : r.area) {
                text << " " << v;
            }
            for (const jint v : r.corners) {
                text << " " << v;
            }
            text << "\n";
        }
        if (seen.thrown.empty()) {
            outcome.status = seen.returnedArray ? 0 : -3;
        } else if (seen.thrown == "java/lang/OutOfMemoryError" ||
                   (!seen.codes.empty() && seen.codes.front() == Solvaren::kStatusOutOfMemory)) {
            outcome.status = Solvaren::kStatusOutOfMemory;
        } else {
            outcome.status = seen.codes.empty() || seen.codes.front() == 0 ? -4 : seen.codes.front();
            text << "thrown " << seen.thrown << "\n";
        }
        for (const std::string& fault : seen.faults) {
            outcome.status = -1;
            text << "fault: " << fault << "\n";
        }
        outcome.detail = text.str();
        return outcome;
    };
    return c;
}
#endif

// A sink that takes every line and keeps nothing, so that the engine's own formatting is all that allocates.
class DroppingLogSink : public ReaderLogSink {
public:
    void WriteW(const wchar_t*, int) override {}
    void Write(const char*, int) override {}
    bool IsTraceEnabled() override { return true; }
};

DroppingLogSink g_droppingSink;

// A 1-bit DIB again at 4 (grey palette), 16 (5-5-5) or 32 bits, dark pixels dark grey and light ones light grey.
std::vector<uint8_t> DibAtOtherDepth(const std::vector<uint8_t>& oneBitDib, int bits) {
    const std::vector<std::string> rows = Solvaren::Test::DibModuleRows(oneBitDib);
    const int width = static_cast<int>(rows.front().size());
    const int height = static_cast<int>(rows.size());
    const auto stride = static_cast<std::size_t>(DibStride(bits, width));
    const std::size_t paletteBytes = bits == 4 ? 64 : 0;
    std::vector<uint8_t> dib(40 + paletteBytes + stride * static_cast<std::size_t>(height), 0);
    Solvaren::Test::SetHeader(dib, Solvaren::Test::InfoHeader(width, height, bits, 0, bits == 4 ? 16 : 0));
    for (std::size_t i = 0; i < paletteBytes / 4; ++i) {
        std::fill_n(dib.begin() + static_cast<std::ptrdiff_t>(40 + 4 * i), 3, static_cast<uint8_t>(i * 17));
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = dib.data() + 40 + paletteBytes + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const bool ink = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '1';
            if (bits == 4) {
                row[x / 2] |= static_cast<uint8_t>((ink ? 1 : 14) << (x % 2 == 0 ? 4 : 0));
            } else if (bits == 16) {
                const uint16_t level = ink ? 2 : 29;
                const uint16_t pixel = static_cast<uint16_t>(level | level << 5 | level << 10);
                row[2 * x] = static_cast<uint8_t>(pixel & 0xFF);
                row[2 * x + 1] = static_cast<uint8_t>(pixel >> 8);
            } else {
                std::fill_n(row + 4 * x, 3, static_cast<uint8_t>(ink ? 20 : 235));
            }
        }
    }
    return dib;
}

Case BufferCase(std::string name, std::vector<uint8_t> file) {
    auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(file));
    return ReadingCase(std::move(name), [bytes](ReadResultBlock* block) {
        ReaderParameters p = EveryType();
        p.GrayscaleReadingPass = true;
        p.AdditionalReadingPass = true;
        return ReadBarcodesFromBuffer(&p, bytes->data(), static_cast<long>(bytes->size()), block);
    });
}

Case WriterOptionsCase(std::string name, uint64_t type, std::string text,
                       const std::function<void(WriterParameters&)>& change) {
    Case c = WriterCase(std::move(name), type, std::move(text));
    c.run = [inner = c.run, change](uint64_t k) {
        g_writerChange = change;
        const Outcome o = inner(k);
        g_writerChange = nullptr;
        return o;
    };
    return c;
}

void AddOptionCases(std::vector<Case>& cases, const std::vector<uint8_t>& code128) {
    const std::vector<uint8_t> qr =
        Solvaren::Test::ZintDib({"-b", "58", "--quietzones", "--scale=4", "-d", "HELLO"}, "alloc-wide-options-qr");
    ReaderParameters traced = EveryType();
    traced.LogSink = &g_droppingSink;
    cases.push_back(DibCase("log-qr", qr, traced));
    traced.GrayscaleReadingPass = true;
    traced.AdditionalReadingPass = true;
    cases.push_back(DibCase("log-8bit-passes", Solvaren::Test::DibAtDepth(code128, 8), traced));
    ReaderParameters area = EveryType();
    area.Left = 4;
    area.Top = 4;
    area.Right = Solvaren::Test::DibWidth(code128) - 4;
    area.Bottom = Solvaren::Test::DibHeight(code128) - 4;
    cases.push_back(DibCase("area-code128", code128, area));
    ReaderParameters one = EveryType();
    one.MaximumBarcodes = 1;
    cases.push_back(DibCase("maximum-one-of-two", Solvaren::Test::DibsSideBySide({code128, qr}, 40), one));
    ReaderParameters passes = EveryType();
    passes.GrayscaleReadingPass = true;
    passes.AdditionalReadingPass = true;
    for (const int bits : {4, 16, 32}) {
        cases.push_back(DibCase("depth" + std::to_string(bits) + "-code128", DibAtOtherDepth(code128, bits), passes));
        cases.push_back(DibCase("depth" + std::to_string(bits) + "-qr", DibAtOtherDepth(qr, bits), passes));
    }
    cases.push_back(DibCase("top-down-qr", Solvaren::Test::TopDownTwin(qr), EveryType()));
    cases.push_back(BufferCase("buffer-8bit", Solvaren::Test::BmpFileOf(Solvaren::Test::DibAtDepth(code128, 8))));
    cases.push_back(BufferCase("buffer-24bit", Solvaren::Test::BmpFileOf(Solvaren::Test::DibAtDepth(code128, 24))));
    cases.push_back(WriterOptionsCase("writer-wide-code128-no-text", Solvaren::kTypeCode128, "HELLO-123",
                                      [](WriterParameters& p) { p.ShowText = 0; }));
    cases.push_back(WriterOptionsCase("writer-wide-ean13-fixed-size", Solvaren::kTypeEan13, "590123412345",
                                      [](WriterParameters& p) {
                                          p.AutoSize = false;
                                          p.FitToWidth = false;
                                      }));
    cases.push_back(WriterOptionsCase("writer-wide-pdf417-rows", Solvaren::kTypePdf417, "PDF417 rows and columns",
                                      [](WriterParameters& p) {
                                          p.Rows = 8;
                                          p.Columns = 4;
                                          p.ErrorCorrectionLevel = 3;
                                      }));
    cases.push_back(WriterOptionsCase("writer-wide-qr-level", Solvaren::kTypeQrCode, "QR level H",
                                      [](WriterParameters& p) { p.ErrorCorrectionLevel = 3; }));
    cases.push_back(WriterOptionsCase("writer-wide-datamatrix-size", Solvaren::kTypeDataMatrix, "DM sized",
                                      [](WriterParameters& p) {
                                          p.Rows = 16;
                                          p.Columns = 48;
                                      }));
}

void AddWideCases(std::vector<Case>& cases) {
    for (const Solvaren::Test::ZintCase& row : Solvaren::Test::ZintCases()) {
        AddRowCases(cases, row, "");
    }
    for (const Solvaren::Test::ZintCase& row : Solvaren::Test::ReadZintCases("databar_cases.tsv")) {
        AddRowCases(cases, row, "databar-");
    }
    // The postal kinds.
    const std::vector<std::pair<std::string, std::vector<std::string>>> postal = {
        {"postnet", {"-b", "40", "--scale=2", "-d", "123456789"}},
        {"planet", {"-b", "82", "--scale=2", "-d", "12345678901"}},
        {"imail", {"-b", "85", "--scale=2", "-d", "01234567094987654321-01234567891"}},
        {"royalmail", {"-b", "70", "--scale=2", "-d", "SN34RD1A"}},
        {"auspost", {"-b", "63", "--scale=2", "-d", "12345678"}},
        {"auspost-reply", {"-b", "66", "--scale=2", "-d", "12345678"}},
    };
    for (const auto& [name, args] : postal) {
        Solvaren::Test::ZintCase row;
        row.name = name;
        row.zintArgs = args;
        AddRowCases(cases, row, "postal-");
    }
    {
        ReaderParameters royal = EveryType();
        royal.RoyalMailVariableLengthDecoding = true;
        cases.push_back(
            DibCase("postal-royalmail-variable",
                    Solvaren::Test::ZintDib({"-b", "70", "--scale=2", "-d", "SN34RD1AB2"}, "alloc-wide-royal-variable"),
                    royal));
        const Solvaren::Test::UpuFields upu{3, 0, {0, 0, 0}, 0, 0, 123456789, 3};
        cases.push_back(DibCase(
            "postal-upu", Solvaren::Test::RenderPostalRows({Solvaren::Test::EncodeUpu(upu, 75)}, 4, 16), EveryType()));
    }
    // The other reading entries.
    const std::vector<uint8_t> code128 =
        Solvaren::Test::ZintDib({"-b", "20", "--quietzones", "-d", "HELLO123"}, "alloc-wide-pixels");
    cases.push_back(PixelsCase("pixels-1bit", code128));
    cases.push_back(PixelsCase("pixels-8bit", Solvaren::Test::DibAtDepth(code128, 8)));
    cases.push_back(PixelsCase("pixels-24bit", Solvaren::Test::DibAtDepth(code128, 24)));
    cases.push_back(
        FileCase("file-qr",
                 Solvaren::Test::ZintBmp({"-b", "58", "--quietzones", "--scale=4", "-d", "HELLO"}, "alloc-wide-file")));
#if defined(SOLVAREN_ALLOC_JAVA_LIBRARY)
    const std::vector<uint8_t> two = Solvaren::Test::DibsSideBySide(
        {code128, Solvaren::Test::ZintDib({"-b", "13", "--quietzones", "-d", "978020137962"}, "alloc-wide-java-ean")},
        40);
    cases.push_back(JavaCase("java-two-symbols", two, false));
    cases.push_back(JavaCase("java-8bit-additional", Solvaren::Test::DibAtDepth(code128, 8), true));
#endif
    AddOptionCases(cases, code128);
    // Every symbology the writer writes.
    const std::vector<std::tuple<std::string, uint64_t, std::string>> writes = {
        {"industry2of5", Solvaren::kTypeIndustry2of5, "1234567"},
        {"interleaved2of5", Solvaren::kTypeInterleaved2of5, "123456"},
        {"code39", Solvaren::kTypeCode39, "CODE 39"},
        {"codabar", Solvaren::kTypeCodabar, "A1234B"},
        {"code93", Solvaren::kTypeCode93, "CODE93"},
        {"code128", Solvaren::kTypeCode128, "HELLO-123"},
        {"ean13", Solvaren::kTypeEan13, "590123412345"},
        {"ean8", Solvaren::kTypeEan8, "5901234"},
        {"upca", Solvaren::kTypeUpcA, "01234567890"},
        {"upce", Solvaren::kTypeUpcE, "123456"},
        {"ean128", Solvaren::kTypeEan128, "0109501101530003"},
        {"patchcode", Solvaren::kTypePatchCode, "3"},
        {"pdf417", Solvaren::kTypePdf417, "PDF417 writer text 12345"},
        {"datamatrix", Solvaren::kTypeDataMatrix, "DataMatrix writer"},
        {"code39extended", Solvaren::kTypeCode39Extended, "Code 39"},
        {"code93extended", Solvaren::kTypeCode93Extended, "Code 93"},
        {"qrcode", Solvaren::kTypeQrCode, "QR writer text with Grüße"},
    };
    for (const auto& [name, type, text] : writes) {
        cases.push_back(WriterCase("writer-wide-" + name, type, text));
    }
}

// One symbol per reader family, read with every type so that every reader runs on it; then the passes, the
// writer, the format identifier and the BMP loader.
std::vector<Case> MakeCases() {
    std::vector<Case> cases;
    cases.push_back(ZintCase("code128", {"-b", "20", "--quietzones", "-d", "HELLO123"}));
    cases.push_back(ZintCase("postnet", {"-b", "40", "--scale=2", "-d", "123456789"}));
    cases.push_back(ZintCase("databar", {"-b", "29", "-d", "0950110153000"}));
    cases.push_back(ZintCase("pdf417", {"-b", "55", "--quietzones", "--scale=1.5", "--cols=5", "--rows=10",
                                        "--secure=2", "-d", "PDF417 ten rows"}));
    cases.push_back(ZintCase("micropdf417", {"-b", "84", "--quietzones", "--scale=1.5", "-d", "MicroPDF417"}));
    cases.push_back(ZintCase("datamatrix", {"-b", "71", "--quietzones", "--scale=2", "-d", "DataMatrix4"}));
    cases.push_back(ZintCase("aztec", {"-b", "92", "--whitesp=2", "--vwhitesp=2", "--scale=2", "-d", "AZ1"}));
    cases.push_back(ZintCase("qr", {"-b", "58", "--quietzones", "--scale=4", "-d", "HELLO"}));
    cases.push_back(ZintCase("microqr", {"-b", "97", "--quietzones", "--scale=4", "-d", "12345"}));
    cases.push_back(GreyCase());
    cases.push_back(WriterCase("writer-code128", Solvaren::kTypeCode128, "HELLO123"));
    cases.push_back(WriterCase("writer-qr", Solvaren::kTypeQrCode, "HELLO WORLD"));
    cases.push_back(WriterFileCase());
    cases.push_back(IdentifierCase());
    cases.push_back(BmpLoadCase());
    // The C heap's failures where only they reach: FreeType's memory, the FILE a file is opened with, the DIB
    // buffers of the passes and the modules' heap.
    if (Allocator::CountMalloc(true)) {
        Allocator::CountMalloc(false);
        Case writer = WriterCase("writer-code128-malloc", Solvaren::kTypeCode128, "HELLO123");
        writer.failsMalloc = true;
        cases.push_back(writer);
        const std::string path =
            Solvaren::Test::ZintBmp({"-b", "20", "--quietzones", "-d", "HELLO123"}, "alloc-file-malloc");
        Case file = ReadingCase("file-malloc", [path](ReadResultBlock* block) {
            ReaderParameters p = DefaultReaderParameters;
            p.BarcodeTypes = Solvaren::kTypeCode128;
            return ReadBarcodesFromFile(&p, path.c_str(), block);
        });
        file.failsMalloc = true;
        cases.push_back(file);
        Case grey = GreyCase();
        grey.name = "grey+additional-malloc";
        grey.failsMalloc = true;
        cases.push_back(grey);
    }
    // The mapped pages of a page-sized read, where they are counted.
    if (Allocator::CountPages(true)) {
        Allocator::CountPages(false);
        Case page = GreyPageCase();
        page.name = "grey-page-pages";
        page.failsPages = true;
        cases.push_back(page);
        Case dataMatrix = DataMatrixPageCase();
        dataMatrix.name = "datamatrix-page-pages";
        dataMatrix.failsPages = true;
        cases.push_back(dataMatrix);
    }
    if (Env("SOLVAREN_ALLOC_WIDE")) {
        AddWideCases(cases);
    }
    return cases;
}

std::optional<std::string> Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const std::optional<std::string> text = Env(name);
    return text ? std::strtoull(text->c_str(), nullptr, 10) : fallback;
}

// Whether a name matches an item of a case list: the name itself, "qr*" (starts so) or "*/8bit" (ends so).
bool Matches(const std::string& name, const std::string& item) {
    if (item.size() > 1 && item.front() == '*') {
        const std::string tail = item.substr(1);
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    }
    return item == name || (!item.empty() && item.back() == '*' && name.rfind(item.substr(0, item.size() - 1), 0) == 0);
}

bool Selected(const std::string& name) {
    if (const std::optional<std::string> skipped = Env("SOLVAREN_ALLOC_SKIP")) {
        std::stringstream list(*skipped);
        std::string item;
        while (std::getline(list, item, ',')) {
            if (Matches(name, item)) {
                return false;
            }
        }
    }
    const std::optional<std::string> wanted = Env("SOLVAREN_ALLOC_CASE");
    if (!wanted) {
        return true;
    }
    std::stringstream list(*wanted);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (Matches(name, item)) {
            return true;
        }
    }
    return false;
}

// Whether anything the call allocated is still unreachable. The image runtime's module instances live in memory
// the leak checker does not scan, so they are unloaded first. A check scans the sanitizer build's tens of megabytes
// of globals, about a second, which is why that build runs a short schedule.
bool Leaks() {
#if defined(__SANITIZE_ADDRESS__)
    KestovaTerminate();
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

// The child's report: one header line, then the detail.
std::string Encode(const Outcome& o) {
    std::ostringstream text;
    text << o.status << " " << o.count << " " << o.allocations << " " << o.failed << " " << o.leaked << " " << o.again
         << "\n"
         << o.detail;
    return text.str();
}

std::optional<Outcome> Decode(const std::string& text) {
    Outcome o;
    std::istringstream in(text);
    int failed = 0;
    int leaked = 0;
    if (!(in >> o.status >> o.count >> o.allocations >> failed >> leaked >> o.again)) {
        return std::nullopt;
    }
    o.failed = failed != 0;
    o.leaked = leaked != 0;
    const std::size_t line = text.find('\n');
    o.detail = line == std::string::npos ? std::string() : text.substr(line + 1);
    return o;
}

unsigned ChildSeconds() {
    return Solvaren::Test::kSanitizerBuild ? 300 : 60;
}

// A child process running one body; its report arrives through the pipe.
struct Child {
    pid_t pid = -1;
    int pipe = -1;
};

Child StartChild(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        std::perror("pipe");
        std::abort();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::abort();
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (!Env("SOLVAREN_ALLOC_VERBOSE")) {
            // Only the report counts; what a dying child or a reader prints would garble the table.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        alarm(ChildSeconds());
        const std::string report = body();
        std::size_t written = 0;
        while (written < report.size()) {
            const ssize_t n = ::write(fds[1], report.data() + written, report.size() - written);
            if (n <= 0) {
                _exit(3);
            }
            written += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
        _exit(0);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

// Reads the child's report to its end, then reaps it. The text is empty and why says what happened when the
// child did not end normally.
std::string FinishChild(const Child& child, std::string* why) {
    std::string report;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(child.pipe, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(child.pipe);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0) {
    }
    why->clear();
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGALRM) {
            *why = "hung (no end after " + std::to_string(ChildSeconds()) + " s)";
        } else {
            *why = std::string("killed by SIG") + sigabbrev_np(signal);
        }
        return {};
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "exit code " + std::to_string(WEXITSTATUS(status));
        return {};
    }
    return report;
}

std::string RunInChild(const Case& c, uint64_t k) {
    Allocator::CountMalloc(c.failsMalloc || Env("SOLVAREN_ALLOC_MALLOC").has_value());
    Allocator::CountPages(c.failsPages);
    const Outcome o = c.run(k);
    Outcome reported = o;
    reported.leaked = Leaks();
    if (Env("SOLVAREN_ALLOC_AGAIN")) {
        // The call after a failed one must not inherit anything from it.
        const Outcome next = c.run(0);
        reported.again = std::hash<std::string>{}(std::to_string(next.status) + " " + std::to_string(next.count) +
                                                  "\n" + next.detail) |
                         1;
    }
    return Encode(reported);
}

// The sanitizer build sweeps fewer allocations.
std::vector<uint64_t> Schedule(uint64_t n) {
    return Solvaren::Test::FailureSchedule(
        n, EnvNumber("SOLVAREN_ALLOC_DENSE", Solvaren::Test::kSanitizerBuild ? 10 : 300),
        EnvNumber("SOLVAREN_ALLOC_SPREAD", Solvaren::Test::kSanitizerBuild ? 15 : 200));
}

// What one case saw over its runs.
struct Tally {
    Outcome reference;
    std::string referenceFailure;
    bool readsNothing = false; // a wide case whose reference found nothing: not swept
    std::size_t runs = 0;
    std::map<std::string, int> seen;
    // Each kind of failure with the allocations that caused it, in order of first appearance.
    std::vector<std::pair<std::string, std::vector<uint64_t>>> failures;
    int failureCount = 0;
};

// Judges one run against the case's reference: empty when it passed, else what went wrong.
std::string Judge(const Case& c, const Tally& tally, const std::string& report, const std::string& why,
                  std::string* label) {
    if (!why.empty()) {
        *label = why.substr(0, why.find(' ', why.find(' ') + 1));
        if (why.rfind("killed", 0) == 0) {
            *label = why.substr(std::strlen("killed by "));
        } else if (why.rfind("hung", 0) == 0) {
            *label = "hung";
        }
        return why;
    }
    const std::optional<Outcome> o = Decode(report);
    if (!o) {
        *label = "no report";
        return "no report";
    }
    const Outcome& ref = tally.reference;
    std::string problem;
    if (o->status == 0 && o->count == ref.count && o->detail == ref.detail) {
        *label = "0 same";
    } else if (o->status == c.outOfMemory) {
        *label = std::to_string(o->status);
    } else if (o->status == 0) {
        *label = o->count < ref.count ? "0 lost" : "0 different";
        problem = "status 0 with " + std::to_string(o->count) + " results, expected " + std::to_string(ref.count);
        if (o->count == ref.count) {
            problem = "status 0 with other results than expected";
        }
    } else {
        *label = std::to_string(o->status);
        problem = "status " + std::to_string(o->status);
    }
    if (o->again != 0 && o->again != ref.again) {
        *label += " next differs";
        problem += std::string(problem.empty() ? "" : ", ") + "the next call differs";
    }
    if (o->leaked) {
        *label += " leak";
        problem += std::string(problem.empty() ? "" : ", ") + "leaked (status " + std::to_string(o->status) + ")";
    }
    if (!o->failed) {
        *label += " (k not reached)";
    }
    return problem;
}

std::string Row(const Case& c, const Tally& t) {
    std::ostringstream text;
    text << c.name;
    if (!t.referenceFailure.empty()) {
        text << ": no reference: " << t.referenceFailure << "\n";
        return text.str();
    }
    if (t.readsNothing) {
        text << ": reads nothing, not swept\n";
        return text.str();
    }
    text << ": allocations " << t.reference.allocations << ", runs " << t.runs << ", seen "
         << (t.seen.empty() ? "nothing" : "");
    bool first = true;
    for (const auto& [label, count] : t.seen) {
        text << (first ? "" : ", ") << label << ": " << count;
        first = false;
    }
    text << "\n";
    // The first allocations of each kind of failure, enough to reproduce it with SOLVAREN_ALLOC_K.
    constexpr std::size_t kListed = 20;
    for (const auto& [problem, ks] : t.failures) {
        text << "    " << problem << " (" << ks.size() << "): k=";
        for (std::size_t i = 0; i < ks.size() && i < kListed; ++i) {
            text << (i == 0 ? "" : " ") << ks[i];
        }
        text << (ks.size() > kListed ? " ...\n" : "\n");
    }
    return text.str();
}

// Runs a case at one k in this process, for a debugger. The reference comes from a child, so that this process
// makes its first call at k as the sweep's children do.
void RunOneHere(const Case& c, uint64_t k) {
    std::string why;
    const std::string report = FinishChild(StartChild([&c] { return RunInChild(c, 0); }), &why);
    const std::optional<Outcome> reference = report.empty() ? std::nullopt : Decode(report);
    ASSERT_TRUE(reference) << "the reference run failed: " << why;
    std::printf("%s reference: status %d, %lld results, %llu allocations\n%s", c.name.c_str(), reference->status,
                static_cast<long long>(reference->count), static_cast<unsigned long long>(reference->allocations),
                reference->detail.c_str());
    Allocator::CountMalloc(c.failsMalloc || Env("SOLVAREN_ALLOC_MALLOC").has_value());
    Allocator::CountPages(c.failsPages);
    const Outcome o = c.run(k);
    const bool leaked = Leaks();
    std::printf("%s k=%llu: status %d, %lld results, %s%s\n%s", c.name.c_str(), static_cast<unsigned long long>(k),
                o.status, static_cast<long long>(o.count), o.failed ? "failed an allocation" : "never reached k",
                leaked ? ", leaked" : "", o.detail.c_str());
    const bool same = o.status == 0 && o.count == reference->count && o.detail == reference->detail;
    EXPECT_TRUE((same || o.status == c.outOfMemory) && !leaked);
}

TEST(AllocationFailure, EveryCallEndsWithItsResultsOrOutOfMemory) {
    std::vector<Case> cases = MakeCases();
    cases.erase(std::remove_if(cases.begin(), cases.end(), [](const Case& c) { return !Selected(c.name); }),
                cases.end());
    ASSERT_FALSE(cases.empty()) << "SOLVAREN_ALLOC_CASE names no case";
    if (const std::optional<std::string> k = Env("SOLVAREN_ALLOC_K")) {
        ASSERT_EQ(cases.size(), 1u) << "SOLVAREN_ALLOC_K wants one case in SOLVAREN_ALLOC_CASE";
        RunOneHere(cases.front(), std::strtoull(k->c_str(), nullptr, 10));
        return;
    }
    const std::size_t jobs =
        std::max<uint64_t>(1, EnvNumber("SOLVAREN_ALLOC_JOBS", std::max(1u, std::thread::hardware_concurrency())));

    // The references, in children too.
    std::vector<Tally> tallies(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string why;
        const std::string report = FinishChild(StartChild([&c = cases[i]] { return RunInChild(c, 0); }), &why);
        const std::optional<Outcome> o = report.empty() ? std::nullopt : Decode(report);
        if (!o) {
            tallies[i].referenceFailure = why.empty() ? "no report" : why;
        } else if (o->status == 0 && o->count == 0 && !o->leaked && cases[i].mayReadNothing) {
            tallies[i].readsNothing = true;
        } else if (o->status != 0 || o->count == 0 || o->leaked) {
            tallies[i].referenceFailure = "status " + std::to_string(o->status) + " with " + std::to_string(o->count) +
                                          " results" + (o->leaked ? ", leaked" : "");
        } else {
            tallies[i].reference = *o;
        }
    }

    struct Run {
        std::size_t index;
        uint64_t k;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (tallies[i].referenceFailure.empty() && !tallies[i].readsNothing) {
            for (const uint64_t k : Schedule(tallies[i].reference.allocations)) {
                runs.push_back({i, k});
            }
        }
    }
    // Freed heap pages go back to the system first: a child writing there then gets a fresh page, cheaper than the
    // copy of the parent's that a page still shared would cost it.
    malloc_trim(0);
    // A pool of children; each is reaped in the order started, which keeps the parent simple and the pool full
    // enough, as the runs of a case take about the same time.
    std::vector<std::pair<Run, Child>> running;
    std::size_t next = 0;
    while (next < runs.size() || !running.empty()) {
        while (next < runs.size() && running.size() < jobs) {
            const Run run = runs[next++];
            running.push_back({run, StartChild([&c = cases[run.index], k = run.k] { return RunInChild(c, k); })});
        }
        const auto [run, child] = running.front();
        running.erase(running.begin());
        std::string why;
        const std::string report = FinishChild(child, &why);
        Tally& tally = tallies[run.index];
        std::string label;
        const std::string failure = Judge(cases[run.index], tally, report, why, &label);
        ++tally.runs;
        ++tally.seen[label];
        if (!failure.empty()) {
            ++tally.failureCount;
            auto kind = std::find_if(tally.failures.begin(), tally.failures.end(),
                                     [&failure](const auto& entry) { return entry.first == failure; });
            if (kind == tally.failures.end()) {
                kind = tally.failures.insert(kind, {failure, {}});
            }
            kind->second.push_back(run.k);
        }
    }

    std::string table = "Allocation failure sweep (every k up to the dense part, then a stride):\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        table += Row(cases[i], tallies[i]);
    }
    std::printf("%s", table.c_str());
    std::fflush(stdout);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(tallies[i].referenceFailure.empty()) << tallies[i].referenceFailure;
        EXPECT_EQ(tallies[i].failureCount, 0) << Row(cases[i], tallies[i]);
    }
}

// A thread that reads once when told to, then waits to be let go, so that what it keeps can be counted while it
// still lives.
class ReadingThread {
public:
    explicit ReadingThread(const std::function<int()>& read) : m_read(read), m_thread([this] { Body(); }) {
        Await(Stage::Ready);
    }
    ~ReadingThread() {
        Advance(Stage::Released);
        m_thread.join();
    }
    // Reads on the thread and returns its status once the read's results are freed.
    int Read() {
        Advance(Stage::Go);
        Await(Stage::Done);
        return m_status;
    }

private:
    enum class Stage { Starting, Ready, Go, Done, Released };

    void Body() {
        Advance(Stage::Ready);
        Await(Stage::Go);
        m_status = m_read();
        Advance(Stage::Done);
        Await(Stage::Released);
    }
    void Advance(Stage stage) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stage = stage;
        }
        m_changed.notify_all();
    }
    void Await(Stage stage) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this, stage] { return m_stage >= stage; });
    }

    const std::function<int()>& m_read;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Stage m_stage = Stage::Starting;
    int m_status = -1;
    std::thread m_thread;
};

// In a child: warms every read up, then reads each on a fresh thread. One line per read: name, status, and the
// live bytes before the read, after it (the thread still alive) and after the thread ended.
std::string MeasureLiveBytes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        c.readOnce();
    }
    std::ostringstream lines;
    for (const Case& c : cases) {
        int status = -1;
        int64_t before = 0;
        int64_t after = 0;
        {
            ReadingThread thread(c.readOnce);
            before = Allocator::LiveBytes();
            status = thread.Read();
            after = Allocator::LiveBytes();
        }
        const int64_t ended = Allocator::LiveBytes();
        lines << c.name << " " << status << " " << before << " " << after << " " << ended << "\n";
    }
    return lines.str();
}

// After a warm-up read of every family, a read of each on a fresh thread that stays alive: once its results are
// freed the live heap is what it was before the read.
TEST(LiveBytes, AReadOnAFreshThreadLeavesTheHeapAsItWas) {
    std::vector<Case> cases = MakeCases();
    cases.erase(std::remove_if(cases.begin(), cases.end(), [](const Case& c) { return !c.reads; }), cases.end());
    // With every type the 4-state reader takes over what the PostNet reader kept of the image; alone, PostNet
    // hands nothing on.
    ReaderParameters postNet = DefaultReaderParameters;
    postNet.BarcodeTypes = Solvaren::kTypePostNet;
    cases.push_back(
        DibCase("postnet-alone",
                Solvaren::Test::ZintDib({"-b", "40", "--scale=2", "-d", "123456789"}, "alloc-postnet-alone"), postNet));
    std::string why;
    const std::string report = FinishChild(StartChild([&cases] { return MeasureLiveBytes(cases); }), &why);
    ASSERT_TRUE(why.empty()) << why;
    std::istringstream in(report);
    std::string table = "Live heap bytes around a read on a fresh thread (before, after the read, after the "
                        "thread ended):\n";
    std::size_t rows = 0;
    std::string name;
    int status = 0;
    int64_t before = 0;
    int64_t after = 0;
    int64_t ended = 0;
    while (in >> name >> status >> before >> after >> ended) {
        ++rows;
        SCOPED_TRACE(name);
        table += "  " + name + ": status " + std::to_string(status) + ", " + std::to_string(before) + " -> " +
                 std::to_string(after) + " (" + (after >= before ? "+" : "") + std::to_string(after - before) +
                 "), thread ended: " + std::to_string(ended) + "\n";
        EXPECT_EQ(status, 0);
        EXPECT_EQ(after, before) << "kept " << (after - before) << " bytes after the read";
    }
    std::printf("%s", table.c_str());
    EXPECT_EQ(rows, cases.size()) << report;
}

// Resident memory a thread keeps after reading a page. glibc keeps what a thread freed in that thread's arena and
// cache, where malloc_trim does not reach all of it: the arena's top, and the pages its cached blocks lie on. A
// page-sized read therefore takes its large and long-lived memory from mapped pages: the image buffers, the
// readers' copies of the image, the grey pass's tracks, the DataMatrix finder's plane and edge traces. In a child:
// the threads each read an 8-bit noise page with the grey pass, then wait; the resident set (after malloc_trim)
// while they wait, less the one after they ended, is what their reads kept. One line: the failed reads and that
// figure in kB.
std::string MeasureKeptResident(int threads, uint64_t types) {
    constexpr int kSide = 2000;
    std::vector<uint8_t> dib(sizeof(DibInfoHeader) + 256 * 4 + std::size_t{kSide} * kSide);
    const DibInfoHeader header{sizeof(DibInfoHeader), kSide, kSide, 1, 8, 0, 0, 0, 0, 256, 0};
    std::memcpy(dib.data(), &header, sizeof header);
    for (int i = 0; i < 256; ++i) {
        const uint8_t entry[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
        std::memcpy(dib.data() + sizeof header + 4 * i, entry, 4);
    }
    uint32_t state = 12345;
    for (std::size_t i = sizeof header + 256 * 4; i < dib.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        dib[i] = static_cast<uint8_t>(state >> 24);
    }
    ReaderParameters p = DefaultReaderParameters;
    p.BarcodeTypes = types;
    p.GrayscaleReadingPass = true;
    const auto residentKb = [] {
        malloc_trim(0);
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::atol(line.c_str() + 6);
            }
        }
        return -1L;
    };
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
    bool released = false;
    int failures = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t) {
        readers.emplace_back([&] {
            ReadResultBlock block{};
            const int status =
                ReadBarcodesChecked(&p, reinterpret_cast<const PackedDib*>(dib.data()), dib.size(), &block);
            FreeReadResults(&block);
            std::unique_lock<std::mutex> lock(mutex);
            failures += status != 0;
            ++done;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
    }
    long waiting = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done == threads; });
        waiting = residentKb();
        released = true;
    }
    changed.notify_all();
    for (std::thread& reader : readers) {
        reader.join();
    }
    const long ended = residentKb();
    return std::to_string(failures) + " " + std::to_string(waiting - ended) + "\n";
}

// Every type, as a host reads: the grey pass alone once made sixteen threads keep over 100 MB, and the DataMatrix
// reader's copy, plane and edge traces 18 MB.
TEST(ResidentMemory, ThreadsKeepLittleAfterAGreyPassOverAPage) {
    if (Solvaren::Test::kSanitizerBuild) {
        GTEST_SKIP() << "the sanitizers' allocator is not the one whose arenas this measures";
    }
    constexpr int kThreads = 16;
    // 1 MB a thread: what is left (0.4-5 MB in all here) is the small blocks the readers' other steps take from the
    // heap, on the pages the thread's cache still holds.
    constexpr long kLimitKb = kThreads * 1024;
    // Arena reuse varies with thread timing: three runs, each in a fresh process, and the middle one counts.
    std::vector<long> kept;
    for (int run = 0; run < 3; ++run) {
        std::string why;
        const std::string report =
            FinishChild(StartChild([] { return MeasureKeptResident(kThreads, kAllButPatchCode); }), &why);
        ASSERT_TRUE(why.empty()) << why;
        int failures = -1;
        long kb = -1;
        std::istringstream(report) >> failures >> kb;
        EXPECT_EQ(failures, 0);
        kept.push_back(kb);
    }
    std::sort(kept.begin(), kept.end());
    std::printf("Resident kB kept by %d threads after their reads: %ld, %ld, %ld (limit %ld)\n", kThreads, kept[0],
                kept[1], kept[2], kLimitKb);
    EXPECT_LE(kept[1], kLimitKb);
}

} // namespace SOLVAREN_UNITY_ID
} // namespace

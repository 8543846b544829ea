// solvaren-read FILE...: reads BMP files through the reading API and prints one line per result.
#include "BmpFileRead.h"
#include "LoadFailure.h"
#include "ToolArguments.h"
#include "core/BarcodeTypes.h"
#include "core/ReaderLogSink.h"
#include "core/ReadingApi.h"
#include "core/Status.h"
#include "runtime/KestovaEntries.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The tool's own line before the API's error: the reading API says only that the file did not load.
void PrintLoadFailure(const char* file) {
    try {
        std::fprintf(stderr, "%s\n", LoadFailureReason(file).c_str());
    } catch (...) {
        // Without memory for the text the API's line still follows.
    }
}

int Usage() {
    std::fprintf(stderr, "usage: solvaren-read [--types NAME,...] [--orientation N] [--scan-distance N] [--ink N]\n"
                         "                     [--area LEFT,TOP,RIGHT,BOTTOM] [--additional] [--grayscale]\n"
                         "                     [--report-undecoded] [--trace] FILE...\n"
                         "  --types takes BarcodeType names, \"all\" (every symbology but PATCHCODE) and \"default\"\n"
                         "  (the reading API's default: the linear symbologies but PATCHCODE). Without --types: that\n"
                         "  default plus PDF417, MICROPDF417, DATAMATRIX, AZTEC, QRCODE, MICROQRCODE, GS1DATABAR and\n"
                         "  the postal types.\n");
    return 64;
}

// The reading API alone reads the linear symbologies only; someone trying the tool on a QR Code expects it read.
constexpr uint64_t kToolDefaultTypes = Solvaren::kDefaultTypeMask | Solvaren::kTypePdf417 | Solvaren::kTypeMicroPdf417 |
                                       Solvaren::kTypeDataMatrix | Solvaren::kTypeAztec | Solvaren::kQrReaderTypes |
                                       Solvaren::kTypeGs1DataBar | Solvaren::kPostNetReaderTypes |
                                       Solvaren::kFourStateReaderTypes;
// Patch codes separate the sheets of a scanned batch; they are not data a reader of the tool looks for.
constexpr uint64_t kAllButPatchCode = Solvaren::kAllTypes & ~Solvaren::kTypePatchCode;

std::optional<uint64_t> TypeNamed(std::string_view name) {
    if (name == "all") {
        return kAllButPatchCode;
    }
    if (name == "default") {
        return Solvaren::kDefaultTypeMask;
    }
    return Solvaren::TypeMaskOf(name);
}

// Every comma-separated piece must be a BarcodeType name, "all" or "default", so a stray comma is a usage error
// too.
bool ParseTypes(std::string_view list, uint64_t& mask) {
    mask = 0;
    for (;;) {
        const auto comma = list.find(',');
        const auto bit = TypeNamed(list.substr(0, comma));
        if (!bit) {
            return false;
        }
        mask |= *bit;
        if (comma == std::string_view::npos) {
            return true;
        }
        list.remove_prefix(comma + 1);
    }
}

// Exactly four comma-separated integers.
bool ParseArea(const char* text, ReaderParameters& params) {
    int64_t* fields[] = {&params.Left, &params.Top, &params.Right, &params.Bottom};
    std::string rest = text;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto comma = rest.find(',');
        if ((comma == std::string::npos) != (i == 3) || !ParseLong(rest.substr(0, comma).c_str(), *fields[i])) {
            return false;
        }
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    }
    return true;
}

// The readers' trace lines, one per line on standard error.
class StderrLogSink : public ReaderLogSink {
public:
    void WriteW(const wchar_t* text, int) override { std::fprintf(stderr, "%ls\n", text ? text : L""); }
    void Write(const char* text, int) override { std::fprintf(stderr, "%s\n", text ? text : ""); }
    bool IsTraceEnabled() override { return true; }
};

// The 1-D and postal readers count the text's terminating NUL in the length, as do undecoded records (a lone
// NUL, or a partly read 1-D text); the others give the data alone, which may itself end in NUL bytes. The grey
// pass's EAN 13 and Code 128 values count none either: a grey Code 128 whose data ends in NUL loses that byte.
int64_t DataLength(const ReadResultRecord& r) {
    constexpr uint64_t kCountsTerminator =
        Solvaren::kReader1DTypes | Solvaren::kPostNetReaderTypes | Solvaren::kFourStateReaderTypes;
    const bool counted = r.type == 0 || (r.type & kCountsTerminator) != 0;
    if (counted && r.valueLength > 0 && r.value && r.value[r.valueLength - 1] == 0) {
        return r.valueLength - 1;
    }
    return r.value ? std::max<int64_t>(r.valueLength, 0) : 0;
}

void PrintValue(const unsigned char* value, int64_t length) {
    for (int64_t i = 0; i < length; ++i) {
        const unsigned char c = value[i];
        if (c >= 0x20 && c < 0x7f) {
            std::putchar(c);
        } else {
            std::printf("\\x%02X", c);
        }
    }
}

void PrintRecord(const ReadResultRecord& r) {
    const char* name = (r.name && r.name[0]) ? r.name : "UNKNOWN";
    std::printf("%s\t", name);
    PrintValue(r.value, DataLength(r));
    std::printf("\t%" PRId64 "\t%" PRId64 ",%" PRId64 " %" PRId64 ",%" PRId64 " %" PRId64 ",%" PRId64 " %" PRId64
                ",%" PRId64 "\n",
                r.confidence, r.point1x, r.point1y, r.point2x, r.point2y, r.point3x, r.point3y, r.point4x, r.point4y);
}

} // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Image-sized buffers come and go many times in one read: kept on the heap and reused, their pages are
    // mapped once instead of being mapped, cleared and unmapped at each turn.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    ReaderParameters params = DefaultReaderParameters;
    params.BarcodeTypes = kToolDefaultTypes;
    StderrLogSink trace;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto needValue = [&](int64_t& out) { return i + 1 < argc && ParseLong(argv[++i], out); };
        int64_t v = 0;
        if (arg == "--types") {
            if (i + 1 >= argc || !ParseTypes(argv[++i], params.BarcodeTypes)) {
                return Usage();
            }
        } else if (arg == "--orientation") {
            if (!needValue(v)) {
                return Usage();
            }
            params.Orientation = ClampToInt32(v);
        } else if (arg == "--scan-distance") {
            if (!needValue(v)) {
                return Usage();
            }
            params.ScanDistance = v;
        } else if (arg == "--ink") {
            if (!needValue(v)) {
                return Usage();
            }
            params.InkColor = ClampToInt32(v);
        } else if (arg == "--area") {
            if (i + 1 >= argc || !ParseArea(argv[++i], params)) {
                return Usage();
            }
        } else if (arg == "--report-undecoded") {
            params.ReportUndecodedBarcodes = true;
        } else if (arg == "--trace") {
            params.LogSink = &trace;
        } else if (arg == "--additional") {
            params.AdditionalReadingPass = true;
        } else if (arg == "--grayscale") {
            params.GrayscaleReadingPass = true;
        } else if (arg.starts_with("--")) {
            return Usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        return Usage();
    }

    int exitCode = 0;
    for (const char* file : files) {
        ReadResultBlock block{};
        const int status = ReadBmpFile(&params, file, &block);
        if (status == 0) {
            for (int64_t k = 0; k < block.resultCount; ++k) {
                PrintRecord(block.results[k]);
            }
        } else {
            if (status == Solvaren::kStatusLoadFailed) {
                PrintLoadFailure(file);
            }
            for (int64_t k = 0; k < block.errorCount && k < kMaxApiErrors; ++k) {
                const ApiError& e = block.errors[k];
                std::fprintf(stderr, "%d\t%s\t%s\n", e.code, e.message ? e.message : "", e.detail ? e.detail : "");
            }
            const int code = status - 9000;
            exitCode = (code >= 1 && code <= 255) ? code : 255;
        }
        FreeReadResults(&block);
    }
    std::fflush(stdout);
    // The runtime keeps module instances for reuse; unload them so nothing of it outlives the process's work.
    KestovaTerminate();
    return exitCode;
}

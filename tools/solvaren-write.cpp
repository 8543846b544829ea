// solvaren-write: writes one barcode as a 1-bit BMP file through the writer's API, for checking by hand.
// Prints "STATUS<TAB>RowsUsed<TAB>ColumnsUsed" and the error entries on standard error; exits 0 only for status 0.
#include "ToolArguments.h"
#include "core/BarcodeTypes.h"
#include "writer/WriterApi.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The result is meant to be returned straight from main: 64 marks a bad command line, apart from
// the 0 and 1 that report how the write went.
int Usage() {
    std::fprintf(stderr,
                 "usage: solvaren-write --type NAME (--text TEXT | --hex HH...) -o FILE\n"
                 "                      [--parameters-version N] [--width N] [--height N] [--minimum-bar-width N]\n"
                 "                      [--minimum-bar-height N] [--horizontal-white-space N]\n"
                 "                      [--vertical-white-space N] [--no-fit-to-width] [--no-auto-size]\n"
                 "                      [--add-check-character] [--horizontal-text-gap N] [--text-offset N]\n"
                 "                      [--show-text N] [--text-notch-percent N] [--vertical-text-gap N] [--rows N]\n"
                 "                      [--columns N] [--error-correction-level N]\n");
    return 64;
}

// Pairs of hex digits, nothing else.
bool ParseHex(std::string_view hex, std::string& out) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (const char c : hex.substr(i, 2)) {
            const char* digits = "0123456789abcdef0123456789ABCDEF";
            // strchr also finds the terminating NUL of digits, at offset 32, which would pass for
            // the digit 0; NUL is therefore turned away first.
            const char* at = c != '\0' ? std::strchr(digits, c) : nullptr;
            if (!at) {
                return false;
            }
            // The table holds the sixteen digits twice, so the offset modulo 16 is the digit's
            // value in either case: in "4B", B sits at offset 27 and gives 11, making 4 * 16 + 11
            // = 75.
            value = value * 16 + static_cast<int>((at - digits) % 16);
        }
        out += static_cast<char>(value);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    WriterParameters params = WriterParameterDefaults;
    struct NumberOption {
        const char* name;
        int64_t* field;
    };
    // Each entry points into params, so a parsed number lands in its field directly. --show-text
    // is handled apart because its value is clamped to 32 bits first.
    const NumberOption numbers[] = {
        {"--parameters-version", &params.ParametersVersion},
        {"--width", &params.Width},
        {"--height", &params.Height},
        {"--minimum-bar-width", &params.MinimumBarWidth},
        {"--minimum-bar-height", &params.MinimumBarHeight},
        {"--horizontal-white-space", &params.HorizontalWhiteSpace},
        {"--vertical-white-space", &params.VerticalWhiteSpace},
        {"--horizontal-text-gap", &params.HorizontalTextGap},
        {"--text-offset", &params.TextOffset},
        {"--text-notch-percent", &params.TextNotchPercent},
        {"--vertical-text-gap", &params.VerticalTextGap},
        {"--rows", &params.Rows},
        {"--columns", &params.Columns},
        {"--error-correction-level", &params.ErrorCorrectionLevel},
    };
    std::string text;
    bool haveText = false;
    bool haveType = false;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        bool matched = false;
        for (const NumberOption& option : numbers) {
            if (arg == option.name) {
                // Advancing i consumes the value, so the outer loop doesn't take it for an option.
                // arg still views the option's name, and since the names differ no later entry
                // matches.
                if (!hasValue || !ParseLong(argv[++i], *option.field)) {
                    return Usage();
                }
                matched = true;
            }
        }
        if (matched) {
            continue;
        }
        if (arg == "--type") {
            // A missing value and an unknown name both end up as nullopt, so one check rejects
            // both.
            const auto type = hasValue ? Solvaren::TypeMaskOf(argv[++i]) : std::nullopt;
            if (!type) {
                return Usage();
            }
            params.SymbologyType = *type;
            // The text may be given once, by --text or --hex; a second one fails this condition
            // and falls through to the usage error, as does an option without its value. The flag,
            // not the string's emptiness, records it, so an empty text counts as given.
            haveType = true;
        } else if (arg == "--text" && hasValue && !haveText) {
            text = argv[++i];
            haveText = true;
        } else if (arg == "--hex" && hasValue && !haveText) {
            if (!ParseHex(argv[++i], text)) {
                return Usage();
            }
            haveText = true;
        } else if (arg == "-o" && hasValue) {
            output = argv[++i];
        } else if (arg == "--show-text" && hasValue) {
            int64_t v = 0;
            if (!ParseLong(argv[++i], v)) {
                return Usage();
            }
            params.ShowText = ClampToInt32(v);
        } else if (arg == "--no-fit-to-width") {
            params.FitToWidth = false;
        } else if (arg == "--no-auto-size") {
            params.AutoSize = false;
        } else if (arg == "--add-check-character") {
            params.AddCheckCharacter = true;
        } else {
            return Usage();
        }
    }
    if (!haveType || !haveText || !output) {
        return Usage();
    }
    // params borrows the buffer of text, so this waits until parsing can no longer change the
    // string, which must stay untouched until the write returns. The length goes separately
    // because --hex can put zero bytes in the data.
    params.Text = text.data();
    params.TextLength = static_cast<int64_t>(text.size());

    WriteResultBlock block{};
    const int status = WriteBarcodeToFile(&params, output, &block);
    for (int64_t i = 0; i < block.ErrorCount && i < kMaxApiErrors; ++i) {
        const ApiError& entry = block.Errors[i];
        std::fprintf(stderr, "%d\t%s\t%s\n", entry.code, entry.message ? entry.message : "",
                     entry.detail ? entry.detail : "");
    }
    std::printf("%d\t%" PRId64 "\t%" PRId64 "\n", status, block.RowsUsed, block.ColumnsUsed);
    // POSIX keeps only the low eight bits of an exit status, so a status such as 9216 would look
    // like success if returned as it is; the full number is on standard output.
    return status == 0 ? 0 : 1;
}

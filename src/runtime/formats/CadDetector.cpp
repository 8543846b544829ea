/*
 * Recognises CAD drawings as DWG, DWF, binary DXF or text DXF and sets the compression code and
 * the found flag accordingly. CadBody tests the short signatures first and reads more bytes only
 * when they do not match; then it rewinds and examines the text line by line until a SECTION start
 * decides for DXF or something else ends the search.
 */
#include "runtime/ZelSupport.h"
#include "runtime/formats/Detectors.h"
#include "runtime/formats/ProbeFields.h"

namespace {

constexpr int kLineLimit = 256;

bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// A text line without its blanks: at most 256 bytes are kept, and reading stops there.
struct CadLine {
    char text[kLineLimit + 1];
    int length;

    bool Is(const char* value) const { return zelStrCmp(text, value) == 0; }
};

CadLine ReadLine(ProbeContext* context) {
    CadLine line{};
    line.length = 0;
    // Blanks do not count towards the limit. A longer line is not skipped to its end: the next
    // call goes on with the rest.
    while (line.length < kLineLimit) {
        const uint8_t c = ProbeReadByte(context);
        if (c == '\r' || c == '\n') {
            // CR LF and LF CR end one line.
            const uint8_t next = ProbeReadByte(context);
            // An equal second byte belongs to an empty line of its own, so it is put back: LF LF
            // ends two lines, CR LF one.
            if ((next != '\r' && next != '\n') || next == c) {
                ProbeUnread(context, 1);
            }
            break;
        }
        if (c != ' ' && c != '\t') {
            line.text[line.length++] = static_cast<char>(c);
        }
    }
    line.text[line.length] = '\0';
    return line;
}

// A leading comment may already have marked the file as DXF, so both marks are withdrawn before
// failing. ProbeFail does not return.
[[noreturn]] void NotADrawing(ZelParamBlock* block, ProbeContext* context) {
    block->ImageHeader.biCompression = 0;
    block->Identification.FoundInfo = 0;
    ProbeFail(context, kZelStatusNotThisFormat);
}

int CadBody(ZelParamBlock* block, ProbeContext* context) {
    ZelIdentificationArea& area = block->Identification;
    DibInfoHeader& header = block->ImageHeader;
    uint8_t start[22];
    ProbeReadBlock(context, start, 2);
    if (start[0] == 'A' && start[1] == 'C') {
        ProbeReadBlock(context, start + 2, 4);
        // "AC" must be followed by four digits, as in "AC1015"; otherwise the file is refused
        // without trying the other formats.
        if (!IsDigit(start[2]) || !IsDigit(start[3]) || !IsDigit(start[4]) || !IsDigit(start[5])) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        header.biCompression = FourCC("DWG ");
        area.FoundInfo |= kFoundFormat;
        return 1;
    }
    ProbeReadBlock(context, start + 2, 4);
    if (zelMemCmp(start, "(DWF V", 6) == 0) {
        area.FoundInfo |= kFoundFormat;
        header.biCompression = FourCC("DWF ");
        uint8_t version[5];
        ProbeReadBlock(context, version, sizeof version);
        // The version has the form "06.00".
        if (!IsDigit(version[0]) || !IsDigit(version[1]) || version[2] != '.' || !IsDigit(version[3]) ||
            !IsDigit(version[4])) {
            ProbeFail(context, kZelStatusNotThisFormat);
        }
        return 1;
    }
    ProbeReadBlock(context, start + 6, 16);
    // The signature ends in a zero byte, so it is compared as 22 bytes of memory, not as a string.
    if (zelMemCmp(start, "AutoCAD Binary DXF\r\n\x1a\0", 22) == 0) {
        header.biCompression = FourCC("DXFB");
        area.FoundInfo |= kFoundFormat;
        return 1;
    }

    // The reads of 2, 4 and 16 bytes add up to the 22 given back, so the text scan starts at the
    // first byte.
    ProbeUnread(context, sizeof start);
    for (;;) {
        const CadLine line = ReadLine(context);
        if (line.Is("999")) {
            area.FoundInfo |= kFoundFormat;
            header.biCompression = FourCC("DXF ");
            // Group 999 is a comment whose text is on the next line. As blanks are dropped, a text
            // of blanks alone counts as empty and is refused.
            if (ReadLine(context).length == 0) {
                NotADrawing(block, context);
            }
        } else if (line.length > 3 && zelMemCmp(line.text, "999", 3) == 0) {
            ReadLine(context);
        } else if (line.Is("0")) {
            // Blanks are already gone, so the usual indented "  0" matches as well.
            if (!ReadLine(context).Is("SECTION")) {
                NotADrawing(block, context);
            }
            header.biCompression = FourCC("DXF ");
            area.FoundInfo |= kFoundFormat;
            return 1;
        } else {
            NotADrawing(block, context);
        }
    }
}

} // namespace

int CadDetector(ZelParamBlock* block, ProbeContext context) {
    return RunProbeDetector(block, context, CadBody);
}

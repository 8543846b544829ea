// Linked into a copy of solvaren-read whose MicroPDF417 reader meets a codeword grid that raises its range error:
// the linker sends the reader's calls of MicroPDF417Symbol::Decode here (-Wl,--wrap), and after the first symbol of
// the process has decoded, its grid is read past its last row. Later symbols decode as usual.
#include "readers/pdf417/MicroPDF417CodewordGrid.h"
#include "readers/pdf417/MicroPDF417Symbol.h"

// The member function under its mangled name, `this` as the first argument (the Itanium C++ ABI).
extern "C" bool __real__ZN8Solvaren17MicroPDF417Symbol6DecodeEv(Solvaren::MicroPDF417Symbol* symbol);
extern "C" bool __wrap__ZN8Solvaren17MicroPDF417Symbol6DecodeEv(Solvaren::MicroPDF417Symbol* symbol);

namespace {
bool g_raised = false;
} // namespace

bool __wrap__ZN8Solvaren17MicroPDF417Symbol6DecodeEv(Solvaren::MicroPDF417Symbol* symbol) {
    const bool decoded = __real__ZN8Solvaren17MicroPDF417Symbol6DecodeEv(symbol);
    if (!g_raised) {
        g_raised = true;
        // A grid has rows 1..52: row 53 raises "row/column number out of range".
        Solvaren::ExtractCodewords(symbol->grid, 1, 53);
    }
    return decoded;
}

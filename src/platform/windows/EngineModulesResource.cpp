#include "core/EngineModules.h"
#include "core/ReaderLogSink.h"
#include "runtime/ZelParamBlock.h"

#include <cstddef>
#include <iterator>

// The image base of the module this code is linked into: the DLL, or a test program.
extern "C" const char __ImageBase[];

namespace Solvaren {

// The modules are resources of the library itself ("ZELX5420", "ZELX8820"); the registry finds them there.
void SetEngineModuleSource(ZelParamBlock& block, ZelSsmList&, ZelSsmEntry&, EngineModule) noexcept {
    block.ModuleSource = nullptr;
    block.CallerModule = const_cast<char*>(__ImageBase);
}

// The texts are ASCII and fit the requests' 112-character buffers.
void WriteModuleRequestLog(ReaderLogSink& log, const char* text) {
    wchar_t wide[112];
    std::size_t i = 0;
    for (; text[i] != '\0' && i + 1 < std::size(wide); ++i) {
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    }
    wide[i] = L'\0';
    log.WriteW(wide, 2);
}

} // namespace Solvaren

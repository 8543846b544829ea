/*
 * Supplies the engine's modules from byte arrays built into the program, so no module file is
 * looked up at run time.
 */
#include "core/EngineModules.h"
#include "core/ReaderLogSink.h"
#include "engine_modules/zelx5420Ssm.h"
#include "engine_modules/zelx8820Ssm.h"
#include "runtime/ZelParamBlock.h"

#include <cstring>

namespace Solvaren {

void SetEngineModuleSource(ZelParamBlock& block, ZelSsmList& list, ZelSsmEntry& entry, EngineModule module) noexcept {
    // One flag picks name, data and size together, which must match; a value other than Zoom
    // selects the binarise module.
    const bool zoom = module == EngineModule::Zoom;
    std::memcpy(list.Marker, kZelSsmListMarker, sizeof kZelSsmListMarker);
    list.EntryCount = 1;
    list.Entries = &entry;
    list.NextLocation = nullptr;
    entry.Name = zoom ? "zelx8820" : "zelx5420";
    entry.Data = zoom ? Modules::kZelx8820Ssm : Modules::kZelx5420Ssm;
    entry.Size = zoom ? Modules::kZelx8820SsmSize : Modules::kZelx5420SsmSize;
    block.ModuleSource = &list;
}

void WriteModuleRequestLog(ReaderLogSink& log, const char* text) {
    log.Write(text, 2);
}

} // namespace Solvaren

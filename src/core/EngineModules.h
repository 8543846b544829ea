#pragma once

class ReaderLogSink;
struct ZelParamBlock;
struct ZelSsmEntry;
struct ZelSsmList;

namespace Solvaren {

// The stored modules the engine's binarise and zoom requests run.
enum class EngineModule { Binarise, Zoom };

// Points the block at the engine's own copy of the module: a one-entry list over the embedded container on
// Linux (list and entry must live as long as the block), the library's resources on Windows.
void SetEngineModuleSource(ZelParamBlock& block, ZelSsmList& list, ZelSsmEntry& entry, EngineModule module) noexcept;

// A log text of the zoom and binarise requests, at level 2: as it is on Linux, widened on Windows, where every
// text of those requests goes to the sink's wide-text operation.
void WriteModuleRequestLog(ReaderLogSink& log, const char* text);

} // namespace Solvaren

/*
 * Takes the place of the module runtime while it lives, writes down each request and lets a
 * replaceable answer decide the result. The event, the block's bytes and the module list are
 * stored before the answer runs, so the records show what the engine sent and not what the answer
 * changed. The two factories below build such answers.
 */
#include "support/RecordingModuleRuntime.h"

#include "runtime/ZelParamBlock.h"

#include <cstring>

namespace Solvaren::Test {

RecordingModuleRuntime::RecordingModuleRuntime() noexcept : m_previous(InstallModuleRuntime(this)) {}

RecordingModuleRuntime::RecordingModuleRuntime(Answer answerWith) noexcept : RecordingModuleRuntime() {
    answer = std::move(answerWith);
}

// Recorders that nest must be destroyed in reverse order, or a runtime already gone is put back.
RecordingModuleRuntime::~RecordingModuleRuntime() {
    InstallModuleRuntime(m_previous);
}

int RecordingModuleRuntime::Request(ZelParamBlock* block, int request) noexcept {
    try {
        // Logged before the null check, so a request without a block appears in the events but not
        // in the blocks or lists.
        m_events.push_back("request " + std::to_string(request));
        if (block == nullptr) {
            return kZelResultNoBlock;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(block);
        m_blocks.emplace_back(bytes, bytes + sizeof *block);
        ModuleList copy;
        if (const auto* list = static_cast<const ZelSsmList*>(block->ModuleSource); list != nullptr) {
            copy.marker.assign(list->Marker, sizeof list->Marker);
            copy.count = list->EntryCount;
            if (list->EntryCount != 0 && list->Entries != nullptr) {
                copy.name = list->Entries[0].Name;
                copy.data = list->Entries[0].Data;
                copy.size = list->Entries[0].Size;
            }
            copy.next = list->NextLocation;
        }
        // Stored even without a module source, which keeps list and block indices in step; data
        // and next remain the engine's pointers.
        m_lists.push_back(copy);
        return answer ? answer(*block, request) : kZelResultDone;
    } catch (...) {
        // An exception from an answer must not leave a noexcept function, which would end the
        // process.
        return kZelResultFailed;
    }
}

RecordingModuleRuntime::Answer RefuseInitialisation(int status) {
    return [status](ZelParamBlock& block, int request) {
        if (request == kZelRequestInitialize) {
            block.Status = status;
            return kZelResultFailed;
        }
        return kZelResultDone;
    };
}

RecordingModuleRuntime::Answer BinariseLike(std::function<void(DibInfoHeader&)> edit, uint8_t fill) {
    return [edit, fill](ZelParamBlock& block, int request) {
        if (request == kZelRequestInitialize) {
            uint32_t depth = 0;
            std::memcpy(&depth, reinterpret_cast<const uint8_t*>(&block) + 0x9B4, sizeof depth);
            // Any depth other than 8 becomes 1, so 24 gives 1.
            depth = depth == 8 ? 8 : 1;
            DibInfoHeader header = block.ImageHeader;
            const int64_t rows = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
            header.biSize = 40;
            header.biBitCount = static_cast<uint16_t>(depth);
            header.biCompression = 0;
            header.biClrUsed = header.biClrImportant = depth == 8 ? 256 : 2;
            header.biSizeImage = static_cast<uint32_t>(DibStride(static_cast<int>(depth), header.biWidth) * rows);
            for (uint32_t i = 0; i < header.biClrUsed; ++i) {
                // At depth 1 the entries are 0 and 0xFFFFFF; at depth 8 entry i is grey level i.
                const uint32_t level = depth == 8 ? i : i * 255;
                block.ColorTable[i] = level | level << 8 | level << 16;
            }
            if (edit) {
                // Runs last, so size and palette still follow the unedited header.
                edit(header);
            }
            block.ImageHeader = header;
        } else if (request == kZelRequestExecute) {
            uint8_t* start = block.OutputStart;
            uint8_t* end = block.OutputEnd;
            if (start != nullptr && end > start) {
                std::memset(start, fill, static_cast<std::size_t>(end - start));
            }
        }
        return kZelResultDone;
    };
}

} // namespace Solvaren::Test

/*
 * Runs each module request directly on the calling thread. Request loads a module on the
 * initialize request, finds the loaded one by its block's address on later requests, and calls the
 * module's entry point in both cases. The map of loaded modules is what all threads share, and the
 * mutex guards it only while it is looked up or changed.
 */
#include "support/DirectModuleRuntime.h"

#include "runtime/PeLoader.h"
#include "runtime/ZelParamBlock.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Solvaren::Test {

namespace {

// The listed module named after the opcode's family ("zelx5420" for 54010), or null.
const ZelSsmEntry* FindEntry(const ZelParamBlock& block) {
    const auto* list = static_cast<const ZelSsmList*>(block.ModuleSource);
    if (list == nullptr || std::memcmp(list->Marker, kZelSsmListMarker, sizeof kZelSsmListMarker) != 0) {
        return nullptr;
    }
    char name[16];
    // Thousands of the opcode give the first two digits: 54010 / 1000 is 54, hence "zelx5420". The
    // mask limits the number to 255, so the name always fits the buffer.
    std::snprintf(name, sizeof name, "zelx%.2u%.2u", static_cast<unsigned>(block.Opcode / 1000) & 0xFFu, 20u);
    for (uint64_t i = 0; i < list->EntryCount; ++i) {
        if (strcasecmp(list->Entries[i].Name, name) == 0) {
            return &list->Entries[i];
        }
    }
    return nullptr;
}

} // namespace

DirectModuleRuntime::DirectModuleRuntime() noexcept : m_previous(InstallModuleRuntime(this)) {}

DirectModuleRuntime::~DirectModuleRuntime() {
    // The previous runtime goes back before the modules are freed, so new requests made through
    // the installed runtime no longer come here.
    InstallModuleRuntime(m_previous);
    for (const auto& [block, module] : m_modules) {
        peFreeLibrary(module.handle);
    }
}

std::size_t DirectModuleRuntime::Loaded() const {
    const std::lock_guard lock(m_mutex);
    return m_modules.size();
}

int DirectModuleRuntime::Request(ZelParamBlock* block, int request) noexcept {
    if (block == nullptr) {
        return kZelResultNoBlock;
    }
    Module module;
    if (request == kZelRequestInitialize) {
        const ZelSsmEntry* entry = FindEntry(*block);
        if (entry != nullptr) {
            module.handle = peLoadLibrary(entry->Name, entry->Data, static_cast<unsigned>(entry->Size));
        }
        // A small integer in place of a name pointer asks for the export by ordinal, here 6.
        module.entry = module.handle ? peGetProcAddress(module.handle, reinterpret_cast<const char*>(6)) : nullptr;
        if (module.entry == nullptr) {
            if (module.handle) {
                peFreeLibrary(module.handle);
            }
            block->Status = kZelStatusModuleNotFound;
            return kZelResultFailed;
        }
    } else {
        const std::lock_guard lock(m_mutex);
        const auto found = m_modules.find(block);
        if (found == m_modules.end()) {
            block->Status = kZelStatusNotAttached;
            return kZelResultFailed;
        }
        module = found->second;
    }
    // The module runs without the lock, on a local copy of its handles, so other threads' requests
    // don't wait for it.
    const int result = zelCallWin64(reinterpret_cast<ZelWin64ModuleEntry>(module.entry), block, request);
    // Initialize keeps the module only when it reports done; later requests keep it whatever their
    // result, until terminate.
    const bool keep = request == kZelRequestInitialize ? result == kZelResultDone : request != kZelRequestTerminate;
    const std::lock_guard lock(m_mutex);
    if (keep && request == kZelRequestInitialize) {
        m_modules[block] = module;
    } else if (!keep) {
        // After a failed initialize the block was not stored, so erase finds nothing of this
        // request and only the unload matters.
        m_modules.erase(block);
        peFreeLibrary(module.handle);
    }
    return result;
}

} // namespace Solvaren::Test

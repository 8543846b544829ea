#pragma once

struct ZelParamBlock;
struct ZelModule;

// The dispatcher's own steps, for the call bridge's inward entries and the dispatcher's tests.

// Calls the module entry under the module's call lock, counting the call as active.
int KestovaCallModule(ZelModule* module, ZelParamBlock* block, int request) noexcept;
// Runs a request in the block's coroutine when it has one, else directly.
int KestovaRunRequest(ZelModule* module, ZelParamBlock* block, int request) noexcept;
// The runtime's module-side callback in EventsViaCallback mode: hands the event to the caller's callback.
// 0 continues the module, anything else tells it to abandon its request.
int KestovaCallApplication(ZelParamBlock* block, int event) noexcept;
// The module-side callback inside a coroutine: hands the event back to the dispatcher's caller and waits
// for request 3 (0, continue) or 4 (1, abandon).
int KestovaYield(ZelParamBlock* block, int event) noexcept;

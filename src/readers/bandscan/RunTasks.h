#pragma once

#include <new>

namespace dravel {

// Runs the tasks one after another in the calling thread. A task that fails ends only itself; running out of
// memory ends them all.
template <class Tasks> void RunTasks(const Tasks& tasks) {
    for (const auto& task : tasks) {
        try {
            task->Run();
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // The next task runs.
        }
    }
}

} // namespace dravel

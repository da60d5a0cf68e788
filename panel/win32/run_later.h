// Work for the panel's thread after a delay, on thread timers: the dialog's
// message loop dispatches them, and so does a message box's.
#pragma once

#include <functional>

namespace zelkor {

// Makes the calling thread the panel's: RunLater's tasks run there.
void StartRunLater();
// Runs `task` on the panel thread's message loop `delayMs` from now. Safe
// from any thread: the device link's thread, where the simulated receiver
// tells of its comings and goings, hands the task over by a message.
void RunLater(int delayMs, std::function<void()> task);
// Drops the tasks that have not run yet; on the panel's thread.
void CancelLaterTasks();

}  // namespace zelkor

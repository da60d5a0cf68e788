// Work handed from the panel's worker to the UI thread, which alone may
// touch the window. The UI thread never waits for the worker: it runs what
// is handed over when its event loop comes round to it, and at the close it
// drops whatever is still waiting, so the worker is never left waiting for
// a window that is gone.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zelkor {

class UiCalls {
public:
    // `wake` asks the UI thread to call RunPending() soon. It is called from
    // the worker, must not block, and may be called after Close().
    explicit UiCalls(std::function<void()> wake);
    UiCalls(const UiCalls&) = delete;
    UiCalls& operator=(const UiCalls&) = delete;

    // Worker: queues `task` for the UI thread and returns at once. False,
    // and nothing is queued, once closed.
    bool Post(std::function<void()> task);
    // Worker: runs `task` on the UI thread and returns once it has run
    // (true). False once closed before it started; a task that has started
    // is waited for, however long it runs (a message box).
    bool Call(std::function<void()> task);

    // UI thread: runs the tasks queued, in order, and those queued while
    // they run. A task may run a nested event loop that calls this again.
    void RunPending();
    // Any thread: drops the tasks not yet started; every later Post and
    // Call fails at once.
    void Close();
    bool Closed() const;

private:
    struct Task {
        std::function<void()> run;
        // For Call: set once the task has run or was dropped.
        std::shared_ptr<bool> finished;
    };

    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<Task> tasks_;
    bool closed_ = false;
};

}  // namespace zelkor

/*
 * Hands closures from the panel's worker to the UI thread through one queue guarded by one mutex.
 * Post and Call push onto it, waking the UI thread only when it was empty; RunPending drains it in
 * order; Close sets the flag and drops the rest. Call then sleeps on the condition variable until
 * its task's shared flag is set, by RunPending after running it or by Close when dropping it.
 */
#include "panel/ui_calls.h"

#include <utility>

namespace zelkor {

UiCalls::UiCalls(std::function<void()> wake) : wake_(std::move(wake)) {}

bool UiCalls::Post(std::function<void()> task) {
    bool wasIdle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        wasIdle = tasks_.empty();
        tasks_.push_back(Task{std::move(task), nullptr});
    }
    // A queue that was not empty has a wake on its way already.
    if (wasIdle) wake_();
    return true;
}

bool UiCalls::Call(std::function<void()> task) {
    const auto finished = std::make_shared<bool>(false);
    bool ran = false;
    bool wasIdle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return false;
        wasIdle = tasks_.empty();
        // By reference: a task dropped never runs, and one that has started
        // is waited for below.
        tasks_.push_back(Task{[&task, &ran] {
                                  task();
                                  ran = true;
                              },
                              finished});
    }
    if (wasIdle) wake_();
    std::unique_lock<std::mutex> lock(mutex_);
    // Woken by RunPending or Close; the predicate ignores spurious wakeups and notices meant for
    // another waiting Call.
    finished_.wait(lock, [&] { return *finished; });
    return ran;
}

void UiCalls::RunPending() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!tasks_.empty()) {
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        // Unlocked while the task runs, so the worker can Post meanwhile and a nested RunPending
        // can take the lock.
        lock.unlock();
        task.run();
        lock.lock();
        if (task.finished) {
            *task.finished = true;
            finished_.notify_all();
        }
    }
}

void UiCalls::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    for (Task& task : tasks_)
        if (task.finished) *task.finished = true;
    tasks_.clear();
    finished_.notify_all();
}

bool UiCalls::Closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

}  // namespace zelkor

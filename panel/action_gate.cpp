#include "panel/action_gate.h"

#include <string>
#include <utility>

#include "device/link.h"
#include "device/thread_start.h"

namespace zelkor {

namespace {

void RunAction(Dialog& panel, const PanelEvent& event) {
    switch (event.kind) {
    case PanelEvent::Kind::Init: OnInitDialog(panel); break;
    case PanelEvent::Kind::Command: OnCommand(panel, event.id, event.notification); break;
    case PanelEvent::Kind::VScroll: OnVScroll(panel, event.id, event.code, event.thumb); break;
    case PanelEvent::Kind::DeviceChange: OnDeviceChange(panel); break;
    }
}

}  // namespace

ActionGate::ActionGate(Window& window)
    : window_(window), calls_([&window] { window.WakeUi(); }), threaded_(window.Controls(), calls_) {}

ActionGate::~ActionGate() {
    Destroy();
    Stop();
}

void ActionGate::InitDialog() {
    if (g_link) g_link->Resume();
    open_ = true;
    ended_ = false;
    held_.clear();
    inline_ = !StartWorker();
    Start(PanelEvent{PanelEvent::Kind::Init});
}

void ActionGate::Command(int controlId, int notification) {
    if (EndsDialog(controlId)) {
        Close();
        // Ending the dialog touches the window only: here, at once.
        OnCommand(window_.Controls(), controlId, notification);
        return;
    }
    // Such as the log's change notices, which the worker's own log lines cause.
    if (!CommandStartsAction(controlId, notification)) return;
    Submit(PanelEvent{PanelEvent::Kind::Command, controlId, notification});
}

void ActionGate::VScroll(int scrollBarId, ScrollCode code, int thumb, bool repeat) {
    // A blocked loop's repeat timer would not have fired meanwhile.
    if (repeat && busy_) return;
    Submit(PanelEvent{PanelEvent::Kind::VScroll, scrollBarId, 0, code, thumb});
}

void ActionGate::DeviceChange() { Submit(PanelEvent{PanelEvent::Kind::DeviceChange}); }

void ActionGate::Destroy() {
    if (!open_) return;
    open_ = false;
    Close();
    if (inline_) {
        OnDestroy(window_.Controls());
    } else {
        PostToWorker([this] { OnDestroy(threaded_); });
    }
}

void ActionGate::Stop() {
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        stopping_ = true;
    }
    workerWake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void ActionGate::Submit(const PanelEvent& event) {
    if (!open_ || ended_) return;
    if (!busy_) {
        Start(event);
        return;
    }
    // The thumb dragged on while an action runs: only where it is now
    // counts, as mouse moves folded together in a blocked loop.
    const auto dragging = [](const PanelEvent& e) {
        return e.kind == PanelEvent::Kind::VScroll && e.code == ScrollCode::ThumbTrack;
    };
    if (dragging(event) && !held_.empty() && dragging(held_.back()) && held_.back().id == event.id) {
        held_.back() = event;
        return;
    }
    held_.push_back(event);
}

void ActionGate::Start(const PanelEvent& event) {
    if (!busy_) {
        busy_ = true;
        window_.ShowBusy(true);
    }
    window_.ActionStarted(event);
    if (inline_) {
        RunAction(window_.Controls(), event);
        Finished(event);
        return;
    }
    PostToWorker([this, event] {
        RunAction(threaded_, event);
        // After the action's window operations, in their order.
        calls_.Post([this, event] { Finished(event); });
    });
}

void ActionGate::Finished(const PanelEvent& event) {
    if (ended_) return;
    window_.ActionDone(event);
    if (ended_) return;
    if (!held_.empty()) {
        const PanelEvent next = held_.front();
        held_.pop_front();
        Start(next);
        return;
    }
    busy_ = false;
    window_.ShowBusy(false);
}

void ActionGate::Close() {
    ended_ = true;
    held_.clear();
    calls_.Close();
    // The program is ending: the transaction under way returns at once, and
    // is finished, late window and all, before the link goes.
    if (g_link) g_link->Interrupt();
}

bool ActionGate::StartWorker() {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (worker_.joinable()) return true;
    stopping_ = false;
    std::string error;
    return StartQuietThread(worker_, [this] { WorkerLoop(); }, &error);
}

void ActionGate::PostToWorker(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        jobs_.push_back(std::move(job));
    }
    workerWake_.notify_all();
}

void ActionGate::WorkerLoop() {
    std::unique_lock<std::mutex> lock(workerMutex_);
    for (;;) {
        workerWake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
}

}  // namespace zelkor

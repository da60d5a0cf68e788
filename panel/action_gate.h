// The one door through which events reach the panel's behaviour, and the
// thread that behaviour runs on. The front end hands every event over on
// its UI thread; each becomes an action run on the panel's worker thread
// against the window through ThreadedDialog, so the UI thread stays free to
// paint, and to close the window, while transactions wait for the receiver.
//
// One action at a time, in the order the events came: one that comes while
// an action runs (a device notice, the end of a click on the spinner, a
// notice during a message box) is held and run afterwards, and every device
// notice gets its own refresh. What a blocked event loop would have folded
// together is folded here too: a dragged thumb's positions (the last one
// counts), and a held mouse button's repeats (none while an action runs). Meanwhile the window disables the controls
// that start actions and shows that it is busy; it does from the start until
// the first refresh ends. Closing is no action: OK, Cancel (Escape, the close
// box) and Exit end the dialog at once; from then on the window's operations
// are no-ops, held events are dropped, and the action under way stops before
// its next transaction, so the worker is done within one transaction's
// deadline.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "panel/dialog.h"
#include "panel/events.h"
#include "panel/threaded_dialog.h"
#include "panel/ui_calls.h"

namespace zelkor {

// An event as the gate holds it until its action runs.
struct PanelEvent {
    enum class Kind { Init, Command, VScroll, DeviceChange };
    Kind kind = Kind::DeviceChange;
    int id = 0;                               // the control
    int notification = 0;                     // Command
    ScrollCode code = ScrollCode::EndScroll;  // VScroll
    int thumb = 0;                            // VScroll
};

class ActionGate {
public:
    // What the window does for the gate; on the UI thread unless said so.
    class Window {
    public:
        virtual ~Window() = default;
        // The controls as the UI thread reaches them.
        virtual Dialog& Controls() = 0;
        // From the worker, never blocking: have the UI thread call
        // ActionGate::RunUiCalls() soon, also from a nested event loop.
        virtual void WakeUi() = 0;
        // Disables the controls that start actions and shows the busy
        // indication, or undoes both.
        virtual void ShowBusy(bool busy) = 0;
        // An event's action is about to run, or has run.
        virtual void ActionStarted(const PanelEvent&) {}
        virtual void ActionDone(const PanelEvent&) {}
    };

    explicit ActionGate(Window& window);
    // Destroy(), then Stop().
    ~ActionGate();
    ActionGate(const ActionGate&) = delete;
    ActionGate& operator=(const ActionGate&) = delete;

    // Fills and refreshes the panel: call once, before the window shows.
    void InitDialog();
    void Command(int controlId, int notification);
    // `repeat`: the spinner's own repetition while a mouse button holds an
    // arrow down (not a key's, which the system repeats as key presses).
    void VScroll(int scrollBarId, ScrollCode code, int thumb, bool repeat = false);
    // Ignored before InitDialog and once the dialog has ended.
    void DeviceChange();
    // The window is going: closes the panel if a command has not, and has
    // the worker end the panel after the action under way.
    void Destroy();
    // Waits for the worker to finish: returns within one transaction's
    // deadline of Destroy() (2 s), or as soon as no action runs. Never call
    // it while the dialog is open, nor from a task of RunUiCalls().
    void Stop();

    // Runs the window operations the worker has handed over (WakeUi).
    void RunUiCalls() { calls_.RunPending(); }
    // Whether an action runs or waits to (UI thread).
    bool Busy() const { return busy_; }

private:
    void Submit(const PanelEvent& event);
    void Start(const PanelEvent& event);
    void Finished(const PanelEvent& event);
    void Close();
    bool StartWorker();
    void PostToWorker(std::function<void()> job);
    void WorkerLoop();

    Window& window_;
    UiCalls calls_;
    ThreadedDialog threaded_;

    // UI thread only.
    bool open_ = false;
    bool ended_ = false;
    bool busy_ = false;
    bool inline_ = false;  // no worker thread to be had: actions run here
    std::deque<PanelEvent> held_;

    std::mutex workerMutex_;
    std::condition_variable workerWake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace zelkor

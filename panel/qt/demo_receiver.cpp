/*
 * Runs the simulated receiver's power cycle on Qt's event loop. The cycle hands delayed tasks to
 * RunLater, which queues them under the mutex and posts RunPending. On this object's thread each
 * task then starts a single-shot timer, or runs at once at zero delay.
 */
#include "panel/qt/demo_receiver.h"

#include <QTimer>

namespace zelkor::qt {

DemoReceiver::DemoReceiver(SimulatedHid& receiver, PanelWindow& panel, bool startUnplugged, DemoTiming timing)
    : cycle_(
          receiver, [this](int delayMs, std::function<void()> task) { RunLater(delayMs, std::move(task)); },
          [&panel] { panel.NotifyDeviceChange(); }, startUnplugged, timing) {}

void DemoReceiver::RunLater(int delayMs, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.emplace_back(delayMs, std::move(task));
    }
    // By name, as PanelWindow::WakeUi: nothing of ours crosses in Qt's hands.
    QMetaObject::invokeMethod(this, "RunPending", Qt::QueuedConnection);
}

void DemoReceiver::RunPending() {
    std::deque<std::pair<int, std::function<void()>>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The tasks run after the lock is released, so one that asks RunLater for another does not
        // wait on the mutex.
        due.swap(pending_);
    }
    for (auto& [delayMs, task] : due) {
        if (delayMs > 0) QTimer::singleShot(delayMs, this, std::move(task));
        else task();
    }
}

}  // namespace zelkor::qt

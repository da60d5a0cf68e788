// The demo receiver's power cycle on Qt's event loop: its timers run with
// this object as their context, so none outlives it.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

#include "panel/demo_power_cycle.h"
#include "panel/qt/panel_window.h"

namespace zelkor::qt {

class DemoReceiver final : public QObject {
    Q_OBJECT
public:
    DemoReceiver(SimulatedHid& receiver, PanelWindow& panel, bool startUnplugged, DemoTiming timing = {});

private slots:
    void RunPending();

private:
    // From any thread (the receiver leaves inside an exchange, on the device
    // link's): the task goes through this queue, under a lock of ours, to
    // the panel's thread, where its timer starts.
    void RunLater(int delayMs, std::function<void()> task);

    std::mutex mutex_;
    std::deque<std::pair<int, std::function<void()>>> pending_;
    // Last: it may ask for a task while it is made.
    DemoPowerCycle cycle_;
};

}  // namespace zelkor::qt

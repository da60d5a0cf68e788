// What scripts/bench-panel measures the panel with, from inside: when the
// window was first painted and first filled, the longest time the event
// loop did not come round during the start, while idle for a second (what
// the machine itself costs, for scale) and during "Set defaults" (each also
// without the time a plain thread of the same process was kept waiting as
// well: the machine's, not the panel's), and the
// moment of a close while an action runs. Lines on standard error,
// times as wall-clock seconds so that the script can hold them against its
// own clock.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zelkor::qt {

class PanelWindow;

class BenchHook final : public QObject {
    Q_OBJECT
public:
    // Drives the panel through start, "Set defaults" and a close during a
    // second "Set defaults" (or during the first, while it still runs
    // after `defaultsLimitMs`).
    BenchHook(PanelWindow& window, int defaultsLimitMs);
    ~BenchHook() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { Start, Filled, Quiet, Defaults, Close };
    using Clock = std::chrono::steady_clock;
    using Gap = std::pair<Clock::time_point, Clock::time_point>;
    void Tick();
    void WatchMachine();
    // The longest gap of the event loop's, less what of it the machine's
    // own gaps cover.
    double WorstOwnStallMs();
    void PhaseEnded();
    void ClickDefaults();
    void CloseDuringAction();

    PanelWindow& window_;
    Phase phase_ = Phase::Start;
    QTimer probe_;
    Clock::time_point lastTick_{};
    Clock::duration worstGap_{};
    std::vector<Gap> loopGaps_;  // this phase's

    std::atomic<bool> stopping_{false};
    std::mutex machineMutex_;
    std::vector<Gap> machineGaps_;
    std::thread machine_;
    bool shown_ = false;
    int defaultsLimitMs_;
};

}  // namespace zelkor::qt

// What scripts/bench-panel measures the panel with, from inside: when the
// window was first painted and first filled, the longest time the event
// loop did not come round during the start, while idle for a second (what
// the machine itself costs, for scale) and during "Set defaults", and the
// moment of a close while an action runs. Lines on standard error,
// times as wall-clock seconds so that the script can hold them against its
// own clock.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace zelkor::qt {

class PanelWindow;

class BenchHook final : public QObject {
    Q_OBJECT
public:
    // Drives the panel through start, "Set defaults" and a close during a
    // second "Set defaults" (or during the first, while it still runs
    // after `defaultsLimitMs`).
    BenchHook(PanelWindow& window, int defaultsLimitMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { Start, Filled, Quiet, Defaults, Close };
    void Tick();
    void PhaseEnded();
    void ClickDefaults();
    void CloseDuringAction();

    PanelWindow& window_;
    Phase phase_ = Phase::Start;
    QTimer probe_;
    QElapsedTimer sinceTick_;
    qint64 worstGapNs_ = 0;
    bool shown_ = false;
    int defaultsLimitMs_;
};

}  // namespace zelkor::qt

#include "panel/qt/bench_hook.h"

#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QWindow>
#include <chrono>
#include <cstdio>

#include "panel/qt/panel_window.h"
#include "resources/resource.h"

namespace zelkor::qt {

namespace {

constexpr int kProbeMs = 2;
constexpr int kQuietMs = 1000;

double Now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

long PeakResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void Say(const char* format, double value) {
    std::fprintf(stderr, format, value);
    std::fflush(stderr);
}

}  // namespace

BenchHook::BenchHook(PanelWindow& window, int defaultsLimitMs)
    : QObject(&window), window_(window), defaultsLimitMs_(defaultsLimitMs) {
    window.installEventFilter(this);
    probe_.setTimerType(Qt::PreciseTimer);
    probe_.setInterval(kProbeMs);
    connect(&probe_, &QTimer::timeout, this, &BenchHook::Tick);
    probe_.start();
    connect(&window, &PanelWindow::Ready, this, [this] {
        Say("bench: filled at %.6f s\n", Now());
        Say("bench: peak RSS %.0f kB\n", double(PeakResidentKilobytes()));
        PhaseEnded();
    });
    connect(&window, &PanelWindow::Idle, this, [this] {
        if (phase_ == Phase::Filled) {
            phase_ = Phase::Quiet;
            worstGapNs_ = 0;
            QTimer::singleShot(kQuietMs, this, &BenchHook::PhaseEnded);
        } else if (phase_ == Phase::Defaults) {
            PhaseEnded();
        }
    });
}

bool BenchHook::eventFilter(QObject* watched, QEvent* event) {
    // Shown: exposed, and its first paint done (what the user sees, not
    // merely what the event loop reached).
    if (!shown_ && watched == &window_ && event->type() == QEvent::Paint && window_.windowHandle() &&
        window_.windowHandle()->isExposed()) {
        shown_ = true;
        QTimer::singleShot(0, this, [] { Say("bench: shown at %.6f s\n", Now()); });
    }
    return false;
}

void BenchHook::Tick() {
    if (sinceTick_.isValid()) worstGapNs_ = qMax(worstGapNs_, sinceTick_.nsecsElapsed());
    sinceTick_.restart();
}

void BenchHook::PhaseEnded() {
    Tick();
    const double stallMs = qMax(0.0, worstGapNs_ / 1e6 - kProbeMs);
    worstGapNs_ = 0;
    if (phase_ == Phase::Start) {
        Say("bench: worst stall during start %.1f ms\n", stallMs);
        phase_ = Phase::Filled;  // "Set defaults" once the panel is idle
        return;
    }
    if (phase_ == Phase::Quiet) {
        Say("bench: worst stall while idle %.1f ms\n", stallMs);
        phase_ = Phase::Filled;
        ClickDefaults();
        return;
    }
    if (phase_ != Phase::Defaults) return;
    Say("bench: worst stall during defaults %.1f ms\n", stallMs);
    phase_ = Phase::Close;
    if (window_.Busy()) {
        CloseDuringAction();
        return;
    }
    ClickDefaults();
    QTimer::singleShot(50, this, &BenchHook::CloseDuringAction);
}

void BenchHook::ClickDefaults() {
    if (phase_ == Phase::Filled) {
        phase_ = Phase::Defaults;
        QTimer::singleShot(defaultsLimitMs_, this, [this] {
            if (phase_ == Phase::Defaults) PhaseEnded();
        });
    }
    // As the user would: a click on the button.
    if (auto* defaults = qobject_cast<QPushButton*>(window_.Control(IDC_SET_DEFAULTS))) defaults->click();
}

void BenchHook::CloseDuringAction() {
    Say("bench: closing during an action: %.0f\n", window_.Busy() ? 1.0 : 0.0);
    Say("bench: closing at %.6f s\n", Now());
    window_.reject();
    Say("bench: closed at %.6f s\n", Now());
}

}  // namespace zelkor::qt

/*
 * Measures the panel from inside while driving it through its phases. A precise 2 ms timer on the
 * event loop records each late tick as a loop gap. A plain thread that sleeps 2 ms records its own
 * late wakes as machine gaps, under a mutex. Ready ends Start. The next Idle opens a one-second
 * Quiet phase, whose end clicks "Set defaults". The Idle after that, or the limit timer, ends
 * Defaults and leads to a close during a click. Each phase end writes the worst gap, with and
 * without the machine's share, to standard error.
 */
#include "panel/qt/bench_hook.h"

#include <QEvent>
#include <QFile>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "panel/qt/panel_window.h"
#include "resources/resource.h"

namespace zelkor::qt {

namespace {

// The period of both probes, and what is taken off each reported stall, so that ticks on time
// report 0 ms and ticks 12 ms apart report 10.0 ms.
constexpr int kProbeMs = 2;
// A tick this much later than due counts as a gap.
constexpr auto kGapSlack = std::chrono::milliseconds(3);
constexpr int kQuietMs = 1000;

double Now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// Returns -1 when the status file cannot be opened or has no VmHWM line.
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
    // Runs until the destructor sets stopping_ and joins it.
    machine_ = std::thread([this] { WatchMachine(); });
    connect(&window, &PanelWindow::Ready, this, [this] {
        Say("bench: filled at %.6f s\n", Now());
        Say("bench: peak RSS %.0f kB\n", double(PeakResidentKilobytes()));
        PhaseEnded();
    });
    connect(&window, &PanelWindow::Idle, this, [this] {
        if (phase_ == Phase::Filled) {
            phase_ = Phase::Quiet;
            // Start's worst gap and its gaps are dropped, so the idle second is measured alone.
            worstGap_ = {};
            WorstOwnStallMs();  // forgets the gaps so far
            QTimer::singleShot(kQuietMs, this, &BenchHook::PhaseEnded);
        } else if (phase_ == Phase::Defaults) {
            PhaseEnded();
        }
    });
}

BenchHook::~BenchHook() {
    stopping_ = true;
    machine_.join();
}

// A thread with nothing to do but wake every 2 ms: when it is kept waiting,
// so was everything else of the process.
void BenchHook::WatchMachine() {
    auto last = Clock::now();
    while (!stopping_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
        const auto now = Clock::now();
        // 2 + 3 = 5 ms: a wake 7 ms after the last is recorded, one 4 ms after is not.
        if (now - last > std::chrono::milliseconds(kProbeMs) + kGapSlack) {
            std::lock_guard<std::mutex> lock(machineMutex_);
            machineGaps_.emplace_back(last, now);
        }
        last = now;
    }
}

double BenchHook::WorstOwnStallMs() {
    std::vector<Gap> machine;
    {
        std::lock_guard<std::mutex> lock(machineMutex_);
        // The swap empties the shared list under the lock, so the probe thread can go on appending
        // while the overlap is worked out.
        machine.swap(machineGaps_);
    }
    Clock::duration worst{};
    for (const Gap& gap : loopGaps_) {
        Clock::duration shared{};
        // Each loop gap loses what the machine gaps cover of it: a loop gap from 0 to 20 ms with a
        // machine gap from 5 to 15 ms leaves 10 ms, reported as 8.0 after the period.
        for (const Gap& m : machine) {  // the probe's gaps never overlap each other
            const auto from = std::max(gap.first, m.first), to = std::min(gap.second, m.second);
            if (to > from) shared += to - from;
        }
        worst = std::max(worst, gap.second - gap.first - shared);
    }
    // Each call covers only the gaps since the previous call.
    loopGaps_.clear();
    return std::max(0.0, std::chrono::duration<double, std::milli>(worst).count() - kProbeMs);
}

bool BenchHook::eventFilter(QObject* watched, QEvent* event) {
    // Shown: exposed, and its first paint done (what the user sees, not
    // merely what the event loop reached).
    if (!shown_ && watched == &window_ && event->type() == QEvent::Paint && window_.windowHandle() &&
        window_.windowHandle()->isExposed()) {
        shown_ = true;
        // The time is taken when the queued call runs, after this paint event has returned.
        QTimer::singleShot(0, this, [] { Say("bench: shown at %.6f s\n", Now()); });
    }
    return false;
}

void BenchHook::Tick() {
    const auto now = Clock::now();
    // The first tick has no earlier one to measure from.
    if (lastTick_ != Clock::time_point{}) {
        if (now - lastTick_ > std::chrono::milliseconds(kProbeMs) + kGapSlack) loopGaps_.emplace_back(lastTick_, now);
        // Unlike loopGaps_, this keeps the longest interval even below the 5 ms threshold.
        worstGap_ = std::max(worstGap_, now - lastTick_);
    }
    lastTick_ = now;
}

void BenchHook::PhaseEnded() {
    // An interval still open at the phase's end is counted too.
    Tick();
    const double stallMs = std::max(0.0, std::chrono::duration<double, std::milli>(worstGap_).count() - kProbeMs);
    const double ownMs = WorstOwnStallMs();
    worstGap_ = {};
    const char* name = phase_ == Phase::Start ? "during start" : phase_ == Phase::Quiet ? "while idle" : "during defaults";
    // Filled and Close reach here with nothing to report.
    if (phase_ == Phase::Start || phase_ == Phase::Quiet || phase_ == Phase::Defaults) {
        std::fprintf(stderr, "bench: worst stall %s %.1f ms\n", name, stallMs);
        std::fprintf(stderr, "bench: own stall %s %.1f ms\n", name, ownMs);
        std::fflush(stderr);
    }
    if (phase_ == Phase::Start) {
        phase_ = Phase::Filled;  // "Set defaults" once the panel is idle
        return;
    }
    if (phase_ == Phase::Quiet) {
        phase_ = Phase::Filled;
        ClickDefaults();
        return;
    }
    if (phase_ != Phase::Defaults) return;
    phase_ = Phase::Close;
    // If the defaults action is still running when the limit ends the phase, the close lands in
    // it. Otherwise a second click starts one, and the close comes 50 ms into it.
    if (window_.Busy()) {
        CloseDuringAction();
        return;
    }
    ClickDefaults();
    QTimer::singleShot(50, this, &BenchHook::CloseDuringAction);
}

void BenchHook::ClickDefaults() {
    // Only the first click arms the limit. The click from the Close phase just presses the button.
    if (phase_ == Phase::Filled) {
        phase_ = Phase::Defaults;
        QTimer::singleShot(defaultsLimitMs_, this, [this] {
            // Acts only if Idle has not ended the phase first.
            if (phase_ == Phase::Defaults) PhaseEnded();
        });
    }
    // As the user would: a click on the button.
    if (auto* defaults = qobject_cast<QPushButton*>(window_.Control(IDC_SET_DEFAULTS))) defaults->click();
}

void BenchHook::CloseDuringAction() {
    Say("bench: closing during an action: %.0f\n", window_.Busy() ? 1.0 : 0.0);
    Say("bench: closing at %.6f s\n", Now());
    // Goes through the panel's own cancel command, as the close box does.
    window_.reject();
    Say("bench: closed at %.6f s\n", Now());
}

}  // namespace zelkor::qt

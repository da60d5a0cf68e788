// A full refresh of the Qt panel (a device notice: clear the log, seven
// read transactions on the panel's worker, the window updated from the UI
// thread, repaint) against the 70 ms its seven pauses take.
#include <QApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "device/hid.h"
#include "device/link.h"
#include "bench/bare_pauses.h"
#include "panel/events.h"
#include "panel/qt/panel_window.h"
#include "device/backends/simulated.h"

namespace {

void WaitIdle(zelkor::qt::PanelWindow& window) {
    QEventLoop loop;
    QObject::connect(&window, &zelkor::qt::PanelWindow::Idle, &loop, &QEventLoop::quit);
    if (window.Busy()) loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zelkor::SimulatedHid receiver;
    zelkor::DeviceLink link(receiver);
    zelkor::g_link = &link;
    std::vector<double> ratios;
    {
        zelkor::qt::PanelWindow window;
        window.Initialize();
        window.show();
        WaitIdle(window);
        QApplication::processEvents();
        for (int i = 0; i < 30; ++i) {
            const auto start = std::chrono::steady_clock::now();
            window.NotifyDeviceChange();
            WaitIdle(window);
            QApplication::processEvents();  // the repaint belongs to the refresh
            ratios.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 0.070);
        }
    }
    zelkor::g_link = nullptr;
    std::sort(ratios.begin(), ratios.end());
    std::printf("panel full refresh: %.3f of the 70 ms floor, median of %zu (target: <= 1.03)\n",
                ratios[ratios.size() / 2], ratios.size());

    std::printf("seven bare pauses: %.3f of the 70 ms floor, median of 30 (for scale: the machine's sleep)\n",
                zelkor::bench::SevenBarePausesRatio());
    return 0;
}

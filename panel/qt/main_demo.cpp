// zelkor-panel-demo: the control panel on the simulated receiver.
#include <QApplication>
#include <cstdio>

#include "device/backends/installed.h"
#include "panel/qt/demo_receiver.h"
#include "panel/qt/panel_app.h"
#include "panel/qt/panel_window.h"

namespace {

const char kUsage[] =
    "usage: zelkor-panel-demo [--trace] [--absent] [--version] [--help] [Qt options]\n"
    "The control panel on the built-in simulated receiver.\n"
    "  --trace   print every report exchanged on standard error\n"
    "  --absent  start with the receiver unplugged; it is plugged in 2 s later\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = zelkor::qt::AnswerInfoOption(argc, argv, "zelkor-panel-demo " ZELKOR_VERSION, kUsage))
        return *status;
    QApplication app(argc, argv);  // takes Qt's own options out first
    bool trace = false;
    bool absent = false;
    if (!zelkor::qt::ParseSwitches(argc, argv, {{"--trace", &trace}, {"--absent", &absent}}, kUsage)) return 2;

    const zelkor::InstalledBackend backend(zelkor::BackendKind::Simulated, trace ? stderr : nullptr);
    zelkor::qt::PanelWindow window;
    zelkor::qt::DemoReceiver demo(*backend.Simulated(), window, absent);
    return zelkor::qt::RunPanel(window);
}

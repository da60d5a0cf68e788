// zelkor-panel-demo: the control panel on the simulated receiver.
#include <cstdio>

#include "device/backends/simulated.h"
#include "panel/panel_link.h"
#include "panel/qt/demo_receiver.h"
#include "panel/qt/panel_app.h"
#include "panel/qt/panel_window.h"

namespace {

const char kUsage[] =
    "usage: zelkor-panel-demo [--trace] [--absent] [--silent] [--device SEL] [--correction PPM]\n"
    "                         [--version] [--help] [Qt options]\n"
    "The control panel on the built-in simulated receiver.\n"
    "  --trace   print every report exchanged on standard error\n"
    "  --absent  start with the receiver unplugged; it is plugged in 2 s later\n"
    "  --silent  a receiver that takes every request and never answers\n"
    "  --device SEL      the receiver by node, USB location or serial number\n"
    "                    (the simulated one: sim:receiver, sim-1, SIM0001)\n"
    "  --correction PPM  the receiver's frequency error, -200 to 200 ppm\n";

}  // namespace

int main(int argc, char** argv) {
    bool trace = false;
    bool absent = false;
    bool silent = false;
    // Answers --version and --help, lets Qt take its options, and sets the three flags. It holds
    // the application, so it comes before any widget.
    const zelkor::qt::PanelProgram program(argc, argv, "zelkor-panel-demo " ZELKOR_VERSION, kUsage,
                                           {{"--trace", &trace}, {"--absent", &absent}, {"--silent", &silent}});
    // Set when the program is already done: after --version or --help, or with status 2 after a
    // wrong option.
    if (const auto status = program.Done()) return *status;

    // With --trace each report exchanged goes to standard error; without it, nowhere.
    const zelkor::PanelLink link(zelkor::BackendKind::Simulated, trace ? stderr : nullptr, program.Link());
    // The receiver then takes every request and never answers.
    link.Simulated()->Faults().silent = silent;
    zelkor::qt::PanelWindow window;
    // Made after the window and so destroyed before it: the cycle's notices never reach a
    // destroyed panel.
    zelkor::qt::DemoReceiver demo(*link.Simulated(), window, absent);
    // Returns 0 once the panel closes.
    return zelkor::qt::RunPanel(window);
}

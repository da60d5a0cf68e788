// zelkor-panel-demo: the control panel on the simulated receiver.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "panel/qt/demo_receiver.h"
#include "device/hid.h"
#include "panel/qt/panel_app.h"
#include "panel/qt/panel_window.h"
#include "device/backends/simulated.h"
#include "device/backends/trace.h"
#include "device/link.h"
#include "panel/events.h"

namespace {

const char kUsage[] =
    "usage: zelkor-panel-demo [--trace] [--absent] [--silent] [--version] [--help] [Qt options]\n"
    "The control panel on the built-in simulated receiver.\n"
    "  --trace   print every report exchanged on standard error\n"
    "  --absent  start with the receiver unplugged; it is plugged in 2 s later\n"
    "  --silent  a receiver that takes every request and never answers\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = zelkor::qt::AnswerInfoOption(argc, argv, "zelkor-panel-demo " ZELKOR_VERSION, kUsage))
        return *status;
    QApplication app(argc, argv);  // takes Qt's own options out first
    bool trace = false;
    bool absent = false;
    bool silent = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0) {
            trace = true;
        } else if (std::strcmp(argv[i], "--absent") == 0) {
            absent = true;
        } else if (std::strcmp(argv[i], "--silent") == 0) {
            silent = true;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    zelkor::SimulatedHid receiver;
    receiver.Faults().silent = silent;
    std::unique_ptr<zelkor::TraceHid> tracer;
    zelkor::HidBackend* backend = &receiver;
    if (trace) {
        tracer = std::make_unique<zelkor::TraceHid>(receiver, zelkor::StreamSink(stderr));
        backend = tracer.get();
    }
    zelkor::DeviceLink link(*backend);
    zelkor::g_link = &link;
    int status = 0;
    {
        zelkor::qt::PanelWindow window;
        zelkor::qt::DemoReceiver demo(receiver, window, absent);
        status = zelkor::qt::RunPanel(window);
    }
    zelkor::g_link = nullptr;
    return status;
}

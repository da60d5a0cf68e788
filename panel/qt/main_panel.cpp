// zelkor-panel: the control panel on the receiver itself (hidraw).
#include <QString>
#include <cstdio>

#include "panel/panel_link.h"
#include "panel/qt/device_watcher.h"
#include "panel/qt/panel_app.h"
#include "panel/qt/panel_window.h"
#include "resources/resource.h"

namespace {

const char kUsage[] =
    "usage: zelkor-panel [--trace] [--device SEL] [--correction PPM] [--version] [--help]\n"
    "                    [Qt options]\n"
    "The control panel on the receiver plugged into this machine.\n"
    "  --device SEL      the receiver by node, USB location or serial number, as\n"
    "                    zelkor-ctl list shows them (default: the first found)\n"
    "  --correction PPM  the receiver's frequency error, -200 to 200 ppm: sent\n"
    "                    frequencies are multiplied by 1 + PPM/10^6, read ones\n"
    "                    divided by it\n"
    "  --trace   print on standard error where device notices come from, every\n"
    "            report exchanged, and after each notice the status log that\n"
    "            the panel's refresh wrote\n";

// Prints the status log as the panel's refresh left it, one "log: " line per nonempty line.
void PrintStatusLog(zelkor::qt::PanelWindow& window) {
    // Reads up to 1 << 16 = 65536 characters of the log control, through the dialog's seam, as a
    // wide string.
    const QString log = QString::fromStdWString(window.DialogSeam().GetItemText(IDC_LOG, 1 << 16));
    // The log's lines end in CR LF, and empty pieces between them are dropped.
    for (const QString& line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        std::fprintf(stderr, "log: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    bool trace = false;
    const zelkor::qt::PanelProgram program(argc, argv, "zelkor-panel " ZELKOR_VERSION, kUsage, {{"--trace", &trace}});
    if (const auto status = program.Done()) return *status;

    // The platform backend: the hidraw receiver.
    zelkor::PanelLink panelLink(zelkor::BackendKind::Platform, trace ? stderr : nullptr, program.Link());
    zelkor::DeviceLink& link = panelLink.Link();
    int status = 0;
    {
        zelkor::qt::PanelWindow window;
        // Without a directory, it uses udev when the daemon runs and /dev otherwise.
        zelkor::qt::DeviceWatcher watcher;
        // With the window as context, each notice runs NotifyDeviceChange on the window's thread.
        QObject::connect(&watcher, &zelkor::qt::DeviceWatcher::DeviceChanged, &window,
                         &zelkor::qt::PanelWindow::NotifyDeviceChange);
        // Only when --device named a receiver. Otherwise there is no name to report on.
        if (!link.Selector().empty()) {
            // The receiver asked for by name and not there: after the start's
            // refresh and each notice's, say what is.
            const auto report = [&link] { link.ReportOpenFailure(stderr, "zelkor-panel"); };
            QObject::connect(&window, &zelkor::qt::PanelWindow::Ready, report);
            QObject::connect(&window, &zelkor::qt::PanelWindow::DeviceChangeDone, report);
        }
        if (trace) {
            // Each notice's refresh runs after the action before it: the
            // notice, the refresh's reports, then the log it wrote.
            QObject::connect(&window, &zelkor::qt::PanelWindow::DeviceChangeStarted, [] {
                std::fprintf(stderr, "device change\n");
                std::fflush(stderr);
            });
            // The window is the context, so the connection goes with it.
            QObject::connect(&window, &zelkor::qt::PanelWindow::DeviceChangeDone, &window,
                             [&window] { PrintStatusLog(window); });
            // The start's refresh is done: from here on each notice shows
            // its own refresh.
            const char* source = watcher.UsesUdev() ? "udev" : "/dev";
            QObject::connect(&window, &zelkor::qt::PanelWindow::Ready, [source] {
                std::fprintf(stderr, "panel ready; device notices from %s\n", source);
                std::fflush(stderr);
            });
        }
        // Blocks until the panel closes, then ends the window and the watcher with the block.
        status = zelkor::qt::RunPanel(window);
    }
    return status;
}

// zelkor-panel-demo.exe: the control panel on the simulated receiver.
//   --absent      start unplugged; the receiver arrives 2 s later
//   --silent      a receiver that takes every request and never answers
//   --trace FILE  write every report exchanged to FILE (a GUI program has
//                 no console)
//   --device SEL, --correction PPM  as the real panel's
// After the switch to the bootloader the receiver leaves and comes back
// 3 s later. Each arrival and departure reaches the panel as a device-change
// notice, as on Windows.
#include <windows.h>
#include <dbt.h>

#include <cstdio>
#include <memory>
#include <string>

#include "device/backends/simulated.h"
#include "panel/demo_power_cycle.h"
#include "panel/panel_link.h"
#include "panel/win32/command_line.h"
#include "panel/win32/control_panel.h"
#include "panel/win32/run_later.h"

namespace {

using namespace zelkor;

constexpr wchar_t kUsage[] =
    L"Usage: zelkor-panel-demo [--absent] [--silent] [--trace FILE] [--device SEL] [--correction PPM]";

void NotifyPanel() {
    if (const HWND panel = ControlPanelWindow()) SendMessageW(panel, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
}

struct Options {
    bool absent = false;
    bool silent = false;
    std::wstring tracePath;
    std::string error;  // empty: valid
};

// What is left after the link's options.
Options ParseCommandLine(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--absent") {
            options.absent = true;
        } else if (args[i] == "--silent") {
            options.silent = true;
        } else if (args[i] == "--trace") {
            if (i + 1 == args.size()) {
                options.error = "'--trace' needs a file name";
                break;
            }
            options.tracePath = WideFromUtf8(args[++i]);
        } else {
            options.error = "unknown option '" + args[i] + "'";
            break;
        }
    }
    return options;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    std::vector<std::string> args = CommandLineArguments();
    LinkOptions linkOptions;
    if (!TakeLinkOptionsOrSay(args, &linkOptions, kUsage, L"zelkor-panel-demo")) return 2;
    const Options options = ParseCommandLine(args);
    if (!options.error.empty()) {
        const std::wstring text = WideFromUtf8(options.error) + L"\n\n" + kUsage;
        MessageBoxW(nullptr, text.c_str(), L"zelkor-panel-demo", MB_OK | MB_ICONWARNING);
        return 2;
    }
    std::unique_ptr<std::FILE, FileCloser> traceFile;
    if (!options.tracePath.empty()) {
        traceFile.reset(_wfopen(options.tracePath.c_str(), L"w"));
        if (!traceFile) {
            const std::wstring text = L"Cannot write the trace to " + options.tracePath;
            MessageBoxW(nullptr, text.c_str(), L"zelkor-panel-demo", MB_OK | MB_ICONWARNING);
            return 2;
        }
    }

    StartRunLater();
    const PanelLink link(BackendKind::Simulated, traceFile.get(), linkOptions);
    link.Simulated()->Faults().silent = options.silent;
    DemoPowerCycle powerCycle(*link.Simulated(), RunLater, NotifyPanel, options.absent);

    RunControlPanel(instance);

    CancelLaterTasks();
    return 0;
}

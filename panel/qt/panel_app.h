// A panel program's start and its entry after setup: the panel as its one
// modal dialog.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include "device/link_options.h"
#include "panel/qt/panel_window.h"

class QApplication;

namespace zelkor::qt {

// What every panel program does first: answers --version (with
// `nameAndVersion`) and --help (with `usage`) on standard output before
// anything needs a display, lets Qt take its own options out, then reads
// --device and --correction and the program's switches, each name setting
// its flag. Holds the application for as long as it lives.
class PanelProgram {
public:
    using Switches = std::initializer_list<std::pair<const char*, bool*>>;
    PanelProgram(int& argc, char** argv, const char* nameAndVersion, const char* usage, Switches switches);
    ~PanelProgram();

    // The exit status when the program is done already: 0 after --version
    // or --help, 2 after an unknown switch or a wrong value (`usage` on
    // standard error).
    std::optional<int> Done() const { return done_; }
    // What --device and --correction asked for, for ApplyLinkOptions.
    const LinkOptions& Link() const { return link_; }

private:
    std::unique_ptr<QApplication> app_;
    std::optional<int> done_;
    LinkOptions link_;
};

// Initialises and shows the panel and returns when it closes: 0, whatever
// the dialog's result. With ZELKOR_PANEL_BENCH=MS in the environment the
// panel instead runs itself through the benchmark's steps (BenchHook, MS
// the longest "Set defaults" is given before the close) and closes.
int RunPanel(PanelWindow& window);

}  // namespace zelkor::qt

// The program's entry after setup: the panel as its one modal dialog.
#pragma once

#include <optional>

#include "panel/qt/panel_window.h"

namespace zelkor::qt {

// Initialises and shows the panel and returns when it closes: 0, whatever
// the dialog's result. With ZELKOR_PANEL_BENCH=MS in the environment the
// panel instead runs itself through the benchmark's steps (BenchHook, MS
// the longest "Set defaults" is given before the close) and closes.
int RunPanel(PanelWindow& window);

// Answers --version (with `nameAndVersion`) and --help (with `usage`) on
// standard output before anything needs a display: the exit status, or
// nothing when neither was asked for.
std::optional<int> AnswerInfoOption(int argc, char** argv, const char* nameAndVersion, const char* usage);

}  // namespace zelkor::qt

#include "panel/qt/panel_app.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "panel/qt/bench_hook.h"

namespace zelkor::qt {

namespace {

std::optional<int> AnswerInfoOption(int argc, char** argv, const char* nameAndVersion, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", nameAndVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    return std::nullopt;
}

bool ParseSwitches(int argc, char** argv, PanelProgram::Switches switches, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const auto& [name, flag] : switches) {
            if (std::strcmp(argv[i], name) == 0) {
                *flag = true;
                known = true;
            }
        }
        if (!known) {
            std::fputs(usage, stderr);
            return false;
        }
    }
    return true;
}

}  // namespace

PanelProgram::PanelProgram(int& argc, char** argv, const char* nameAndVersion, const char* usage,
                           Switches switches) {
    done_ = AnswerInfoOption(argc, argv, nameAndVersion, usage);
    if (done_) return;
    app_ = std::make_unique<QApplication>(argc, argv);  // takes Qt's own options out first
    if (!ParseSwitches(argc, argv, switches, usage)) done_ = 2;
}

PanelProgram::~PanelProgram() = default;

int RunPanel(PanelWindow& window) {
    const QByteArray bench = qgetenv("ZELKOR_PANEL_BENCH");
    if (!bench.isEmpty()) new BenchHook(window, bench.toInt());
    window.Initialize();
    window.exec();
    return 0;
}

}  // namespace zelkor::qt

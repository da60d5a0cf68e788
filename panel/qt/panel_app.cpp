#include "panel/qt/panel_app.h"

#include <cstdio>
#include <cstring>

#include "panel/qt/bench_hook.h"

namespace zelkor::qt {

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

int RunPanel(PanelWindow& window) {
    const QByteArray bench = qgetenv("ZELKOR_PANEL_BENCH");
    if (!bench.isEmpty()) new BenchHook(window, bench.toInt());
    window.Initialize();
    window.exec();
    return 0;
}

}  // namespace zelkor::qt

#include "panel/qt/panel_app.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace zelkor::qt {

namespace {

long PeakResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Reports once the window has been exposed and its first paint is done:
// what the user sees, not merely what the event loop reached.
class ShownReporter final : public QObject {
public:
    explicit ShownReporter(PanelWindow& window) : QObject(&window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint && !reported_ && window_.windowHandle() &&
            window_.windowHandle()->isExposed()) {
            reported_ = true;
            // Queued: runs once this paint has been handled.
            QTimer::singleShot(0, &window_, [this] {
                const double now =
                    std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
                std::fprintf(stderr, "panel shown and filled at %.6f s, peak RSS %ld kB\n", now,
                             PeakResidentKilobytes());
                window_.done(1);
            });
        }
        return false;
    }

private:
    PanelWindow& window_;
    bool reported_ = false;
};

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
    window.Initialize();
    if (qEnvironmentVariableIsSet("ZELKOR_PANEL_EXIT_WHEN_FILLED"))
        window.installEventFilter(new ShownReporter(window));
    window.exec();
    return 0;
}

}  // namespace zelkor::qt

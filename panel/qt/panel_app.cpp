#include "panel/qt/panel_app.h"

#include <QApplication>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "panel/qt/bench_hook.h"

namespace zelkor::qt {

namespace {

int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char stop = 1;
    (void)!::write(g_stopPipe[1], &stop, 1);
}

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

bool ParseSwitches(const std::vector<std::string>& args, PanelProgram::Switches switches, const char* usage) {
    for (const std::string& arg : args) {
        bool known = false;
        for (const auto& [name, flag] : switches) {
            if (arg == name) {
                *flag = true;
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "unknown option '%s'\n", arg.c_str());
            std::fputs(usage, stderr);
            return false;
        }
    }
    return true;
}

// What Qt says while it looks for a display, held back: without one it
// would end the program with several lines that blame its plugins, and a
// core dump. One line that names the missing display and status 1 instead.
std::string g_programName;
std::vector<std::pair<QtMsgType, QString>> g_heldMessages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        g_heldMessages.emplace_back(type, message);
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    QByteArray where;
    if (!display.isEmpty()) where = "the display " + display;
    else if (!wayland.isEmpty()) where = "the Wayland display " + wayland;
    if (where.isEmpty())
        std::fprintf(stderr, "%s: no display to show the window on (DISPLAY is not set): start it in a desktop "
                             "session, or over SSH with ssh -X\n", g_programName.c_str());
    else if (g_heldMessages.empty())
        std::fprintf(stderr, "%s: cannot open %s to show the window on\n", g_programName.c_str(), where.constData());
    else  // what Qt found wrong first, which may be other than the display itself
        std::fprintf(stderr, "%s: cannot open %s to show the window on (%s)\n", g_programName.c_str(),
                     where.constData(), g_heldMessages.front().second.toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);  // Qt is half set up: nothing of it may run at exit
}

}  // namespace

PanelProgram::PanelProgram(int& argc, char** argv, const char* nameAndVersion, const char* usage,
                           Switches switches) {
    done_ = AnswerInfoOption(argc, argv, nameAndVersion, usage);
    if (done_) return;
    g_programName.assign(nameAndVersion, std::strcspn(nameAndVersion, " "));
    const QtMessageHandler previous = qInstallMessageHandler(HoldStartMessage);
    app_ = std::make_unique<QApplication>(argc, argv);  // takes Qt's own options out first
    qInstallMessageHandler(previous);
    for (const auto& [type, message] : g_heldMessages) qt_message_output(type, QMessageLogContext(), message);
    g_heldMessages.clear();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    if (!TakeLinkOptions(args, &link_, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::fputs(usage, stderr);
        done_ = 2;
    } else if (!ParseSwitches(args, switches, usage)) {
        done_ = 2;
    }
}

PanelProgram::~PanelProgram() = default;

int RunPanel(PanelWindow& window) {
    // SIGINT, SIGTERM and SIGHUP close the window as its close box does, so
    // that the transaction under way is finished before the program ends.
    std::unique_ptr<QSocketNotifier> stops;
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        stops = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
        QObject::connect(stops.get(), &QSocketNotifier::activated, &window, [&window] {
            char drained[16];
            while (::read(g_stopPipe[0], drained, sizeof drained) > 0) {
            }
            window.close();
        });
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    const QByteArray bench = qgetenv("ZELKOR_PANEL_BENCH");
    if (!bench.isEmpty()) new BenchHook(window, bench.toInt());
    window.Initialize();
    window.exec();
    return 0;
}

}  // namespace zelkor::qt

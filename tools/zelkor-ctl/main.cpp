// zelkor-ctl: drives the receiver from the shell through the device link.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "device/backends/installed.h"
#include "device/link.h"
#include "device/status_log.h"
#include "rigctl/serve.h"
#include "rigctl/stop_requests.h"
#include "tools/zelkor-ctl/commands.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#define pipe(fds) _pipe(fds, 64, _O_BINARY)
#define read _read
#define write _write
#define close _close
#else
#include <unistd.h>
#endif

namespace {

// Prints the status log as the panel would show it, one line per step.
// Every append is one whole line, so each is ended at once and the lines
// stay in order with the trace on standard error.
// With --quiet only the error lines are kept, to go to standard error once
// the command is over, each once.
class StdoutLog final : public zelkor::LogView {
public:
    explicit StdoutLog(bool quiet) : quiet_(quiet) {}
    void Clear() override {}
    void Append(const std::wstring& text) override {
        const std::size_t start = text.rfind(L"\r\n", 0) == 0 ? 2 : 0;
        std::string line;
        for (std::size_t i = start; i < text.size(); ++i)
            line += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
        if (!quiet_) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        } else if (line.rfind("Error", 0) == 0 &&
                   std::find(errors_.begin(), errors_.end(), line) == errors_.end()) {
            errors_.push_back(line);
        }
    }
    void PrintErrors() {
        for (const std::string& line : errors_) std::fprintf(stderr, "zelkor-ctl: %s\n", line.c_str());
        errors_.clear();
    }

private:
    bool quiet_;
    std::vector<std::string> errors_;
};

// A stop asked of the system (Ctrl+C, SIGTERM, SIGHUP) reaches the link on
// an ordinary thread: the transaction under way returns to its caller, no
// further command runs, and the program ends as the signal would have ended
// it once the receiver owes it nothing more.
int g_stopPipe[2] = {-1, -1};
std::atomic<int> g_stopSignal{0};

void OnStop(int signal) {
    g_stopSignal = signal;
    const char stop = 1;
    (void)!write(g_stopPipe[1], &stop, 1);
}

class StopWatcher {
public:
    explicit StopWatcher(zelkor::DeviceLink& link) {
        if (pipe(g_stopPipe) != 0) return;
        thread_ = std::thread([&link] {
            char what = 0;
            while (read(g_stopPipe[0], &what, 1) == 1 && what == 1) link.Interrupt();
        });
        zelkor::rigctl::CatchStopRequests(OnStop);
    }
    ~StopWatcher() {
        if (!thread_.joinable()) return;
        zelkor::rigctl::ReleaseStopRequests();
        const char end = 0;
        (void)!write(g_stopPipe[1], &end, 1);
        thread_.join();
        close(g_stopPipe[0]);
        close(g_stopPipe[1]);
    }
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

private:
    std::thread thread_;
};

// The system still holds a write the receiver never took (up to 5 s on
// Linux): the outcome is printed already, so whoever reads this program's
// output, `$(zelkor-ctl ...)` say, has its end of file now; the exit status
// follows once the system lets go.
void HandOverOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    const int nothing = _open("NUL", _O_WRONLY);
#else
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
#endif
    if (nothing < 0) return;
#ifdef _WIN32
    _dup2(nothing, 1);
    _dup2(nothing, 2);
#else
    ::dup2(nothing, 1);
    ::dup2(nothing, 2);
#endif
    close(nothing);
}

// As a shell under `set -e` would: a script must not go on to retune or
// serve a receiver that just failed. Says which one failed and what was
// left out, when anything was.
void ReportStop(const zelkor::ctl::Invocation& invocation, std::size_t failed) {
    const auto& commands = invocation.commands;
    std::string notRun;
    for (std::size_t i = failed + 1; i < commands.size(); ++i) notRun += " " + zelkor::ctl::Describe(commands[i]);
    if (invocation.serve) notRun += " serve";
    if (notRun.empty()) return;
    std::fprintf(stderr, "zelkor-ctl: '%s' failed; not run:%s (--keep-going runs them)\n",
                 zelkor::ctl::Describe(commands[failed]).c_str(), notRun.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zelkor;
#ifdef _WIN32
    // The same bytes as on Linux: no CR added before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const ctl::ParseResult parsed = ctl::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::fputs(ctl::kUsage, stdout);
        return 0;
    }
    if (parsed.version) {
        std::puts("zelkor-ctl " ZELKOR_VERSION);
        return 0;
    }
    if (!parsed.invocation) {
        std::fprintf(stderr, "zelkor-ctl: %s\n", parsed.error.c_str());
        return 2;
    }
    const ctl::Invocation& invocation = *parsed.invocation;

    const InstalledBackend backend(invocation.simulate ? BackendKind::Simulated : BackendKind::Platform,
                                   invocation.trace ? stderr : nullptr);
    bool ok = true;
    {
        // Destroyed before the backend: at exit it waits for what the
        // receiver still owes.
        DeviceLink link(backend.Backend());
        ApplyLinkOptions(invocation.link, link);
        const StopWatcher stops(link);
        {
            StdoutLog log(invocation.quiet);
            link.SetLogView(&log);
            const std::vector<ctl::Command>& commands = invocation.commands;
            for (std::size_t i = 0; i < commands.size() && (ok || invocation.keepGoing); ++i) {
                std::string summary, error;
                const bool done = ctl::RunCommand(link, commands[i], &summary, &error);
                if (link.Interrupted()) break;
                ok = done && ok;
                std::fputs(summary.c_str(), stdout);
                std::fflush(stdout);
                if (!done) log.PrintErrors();
                // Line by line, each behind the program's name (no stream: the
                // locale machinery would triple the static Windows program).
                for (std::size_t at = 0, end; at < error.size(); at = end + 1) {
                    end = error.find('\n', at);
                    if (end == std::string::npos) end = error.size();
                    std::fprintf(stderr, "zelkor-ctl: %s\n", error.substr(at, end - at).c_str());
                }
                link.ReportOpenFailure(stderr);
                if (!done && !invocation.keepGoing) ReportStop(invocation, i);
            }
            link.SetLogView(nullptr);
        }
        if (invocation.serve && (ok || invocation.keepGoing) && !link.Interrupted())
            ok = rigctl::Serve(link, *invocation.serve) == 0 && ok;
        if (link.SystemHolds()) HandOverOutput();
    }
    if (const int signal = g_stopSignal.load()) {
        std::fflush(stdout);
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return 128 + signal;
    }
    return ok ? 0 : 1;
}

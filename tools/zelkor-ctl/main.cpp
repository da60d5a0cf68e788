// zelkor-ctl: drives the receiver from the shell through the device link.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "device/backends/installed.h"
#include "device/link.h"
#include "device/status_log.h"
#include "rigctl/serve.h"
#include "tools/zelkor-ctl/commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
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
    // Destroyed before the backend: at exit it waits for what the receiver
    // still owes.
    DeviceLink link(backend.Backend());
    ApplyLinkOptions(invocation.link, link);
    bool ok = true;
    {
        StdoutLog log(invocation.quiet);
        link.SetLogView(&log);
        const std::vector<ctl::Command>& commands = invocation.commands;
        for (std::size_t i = 0; i < commands.size() && (ok || invocation.keepGoing); ++i) {
            std::string summary, error;
            const bool done = ctl::RunCommand(link, commands[i], &summary, &error);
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
    if (invocation.serve && (ok || invocation.keepGoing)) ok = rigctl::Serve(link, *invocation.serve) == 0 && ok;
    return ok ? 0 : 1;
}

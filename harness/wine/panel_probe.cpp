// Starts the demo panel on a receiver that never answers and checks, from
// threads of another program, that the panel keeps answering and closes at
// once while its first refresh waits for the receiver (seven reads of up to
// 2 s each): SendMessageTimeout(WM_NULL) from a thread of its own is
// answered within 100 ms each time (or, after a moment the shared machine
// took, when sent again at once), the action controls are disabled
// meanwhile, and WM_CLOSE takes the window away within 0.5 s. Prints the
// figures and one line per check. Run by scripts/test-windows:
//   panel-probe.exe WINDOWS-PATH-OF\zelkor-panel-demo.exe
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "resources/resource.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kAnswerWithinMs = 100;
constexpr int kProbeForMs = 3000;
constexpr int kGoneWithinMs = 500;

int g_failed = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++g_failed;
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct FoundWindow {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindPanel(HWND window, LPARAM found) {
    auto* search = reinterpret_cast<FoundWindow*>(found);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    if (process != search->process || !IsWindowVisible(window) || std::wstring(title) != L"Zelkor Control V2.0")
        return TRUE;
    search->window = window;
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: panel-probe PATH-TO-zelkor-panel-demo.exe\n");
        return 2;
    }
    std::string command = "\"" + std::string(argv[1]) + "\" --silent";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const auto started = Clock::now();
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::printf("FAILED: cannot start the demo panel (error %lu)\n", GetLastError());
        return 1;
    }

    FoundWindow found{process.dwProcessId, nullptr};
    while (!found.window && MsSince(started) < 30000) {
        EnumWindows(FindPanel, reinterpret_cast<LPARAM>(&found));
        if (!found.window) Sleep(5);
    }
    const HWND panel = found.window;
    Check(panel != nullptr, "the panel's window shows");
    if (!panel) {
        TerminateProcess(process.hProcess, 1);
        return 1;
    }
    std::printf("window shown %.0f ms after the start (Wine's own start included)\n", MsSince(started));

    // From a thread of its own, as a desktop's hang detector would.
    std::vector<double> answers;
    int unanswered = 0;
    int retried = 0;
    std::thread prober([&] {
        const auto until = Clock::now() + std::chrono::milliseconds(kProbeForMs);
        while (Clock::now() < until) {
            const auto sent = Clock::now();
            DWORD_PTR result = 0;
            if (!SendMessageTimeoutW(panel, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerWithinMs, &result)) {
                // Sent again at once: a loop held by a transaction (a second
                // or more) misses this one too, while a moment the shared
                // machine took from the panel has passed.
                ++retried;
                if (!SendMessageTimeoutW(panel, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerWithinMs, &result)) ++unanswered;
            }
            answers.push_back(MsSince(sent));
            Sleep(20);
        }
    });
    prober.join();
    const bool stillRefreshing = !IsWindowEnabled(GetDlgItem(panel, IDC_SET_FREQUENCY));
    std::sort(answers.begin(), answers.end());
    std::printf("WM_NULL answered in %.1f ms at the median, %.1f at the most, %zu probes over %d ms of the start's "
                "refresh\n",
                answers.empty() ? 0.0 : answers[answers.size() / 2], answers.empty() ? 0.0 : answers.back(),
                answers.size(), kProbeForMs);
    std::printf("WM_NULL sent a second time: %d\n", retried);
    Check(unanswered == 0, "every WM_NULL from another thread is answered within 100 ms, at the latest when sent again");
    Check(stillRefreshing && IsWindowEnabled(GetDlgItem(panel, IDC_EXIT)),
          "meanwhile the refresh runs: Set frequency disabled, Exit enabled");

    const auto closed = Clock::now();
    PostMessageW(panel, WM_CLOSE, 0, 0);
    while (IsWindow(panel) && IsWindowVisible(panel) && MsSince(closed) < 10000) Sleep(1);
    const double goneMs = MsSince(closed);
    std::printf("window gone %.0f ms after WM_CLOSE\n", goneMs);
    Check(goneMs <= kGoneWithinMs, "WM_CLOSE during the refresh takes the window away within 0.5 s");

    const bool exited = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
    const double exitMs = MsSince(closed);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("program exited %.0f ms after WM_CLOSE (the read under way ends within 2 s of its start)\n", exitMs);
    Check(exited && exitMs <= 2000.0, "the program exits within 2.0 s of WM_CLOSE");
    Check(exited && code == 0, "the program exits with status 0");
    if (!exited) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return g_failed == 0 ? 0 : 1;
}

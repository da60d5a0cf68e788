// Reads the real panel's controls from another program, for the Windows
// stage on USB (harness/wine/guest-panel.sh), which judges them against the
// receiver model. Two modes:
//   panel-look.exe values [--log-has TEXT] [--within MS]
//     waits for the panel's window and for a refresh to have ended (Set
//     frequency enabled again, the log holding TEXT when given), then prints
//     one key=value line per control. Meanwhile the panel is asked WM_NULL
//     from this thread every 50 ms: the slowest answer is printed, and one
//     not answered within 15 s is a hang, which fails the run (the guest is
//     emulated on a shared machine: Wine's first drawing of the panel there
//     once held its thread past 5 s).
//   panel-look.exe close
//     posts WM_CLOSE and prints how long the window took to go and the
//     program to exit, and its exit status (at most 10 s waited for each).
// Exit status 0 when the panel was found and the wait ended in time.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/resource.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kHangMs = 15000;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

BOOL CALLBACK FindPanel(HWND window, LPARAM found) {
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    if (!IsWindowVisible(window) || std::wcscmp(title, L"Zelkor Control V2.0") != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND WaitForPanel(double withinMs, Clock::time_point start) {
    HWND panel = nullptr;
    while (!panel && MsSince(start) < withinMs) {
        EnumWindows(FindPanel, reinterpret_cast<LPARAM>(&panel));
        if (!panel) Sleep(50);
    }
    return panel;
}

// Another process's control: its text travels by WM_GETTEXT, which the
// system copies across, as GetWindowText does not for another's edit.
std::string Text(HWND panel, int id) {
    wchar_t text[1024] = {};
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(GetDlgItem(panel, id), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                             kHangMs, &length))
        return "?";
    std::string out;
    for (const wchar_t* c = text; *c; ++c) {
        if (*c == L'\r') continue;
        if (*c == L'\n')
            out += " | ";
        else
            out += *c < 128 ? static_cast<char>(*c) : '?';
    }
    return out;
}

int Checked(HWND panel, int id) {
    DWORD_PTR state = 0;
    if (!SendMessageTimeoutW(GetDlgItem(panel, id), BM_GETCHECK, 0, 0, SMTO_NORMAL, kHangMs, &state)) return -1;
    return state == BST_CHECKED ? 1 : 0;
}

int Values(const char* logHas, double withinMs) {
    const auto start = Clock::now();
    const HWND panel = WaitForPanel(withinMs, start);
    if (!panel) {
        std::printf("no panel window within %.0f ms\n", withinMs);
        return 1;
    }
    double slowest = 0;
    bool settled = false;
    while (MsSince(start) < withinMs) {
        const auto asked = Clock::now();
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(panel, WM_NULL, 0, 0, SMTO_NORMAL, kHangMs, &result)) {
            std::printf("hang: WM_NULL not answered within %u ms\n", kHangMs);
            return 1;
        }
        slowest = std::max(slowest, MsSince(asked));
        if (IsWindowEnabled(GetDlgItem(panel, IDC_SET_FREQUENCY)) &&
            (!logHas || Text(panel, IDC_LOG).find(logHas) != std::string::npos)) {
            settled = true;
            break;
        }
        Sleep(50);
    }
    std::printf("waited_ms=%.0f\nslowest_answer_ms=%.0f\n", MsSince(start), slowest);
    RECT rect{};
    GetWindowRect(panel, &rect);
    std::printf("rect=%ldx%ld+%ld+%ld\n", rect.right - rect.left, rect.bottom - rect.top, rect.left, rect.top);
    std::printf("frequency=%s\n", Text(panel, IDC_CURRENT_FREQUENCY).c_str());
    std::printf("rf_filter=%s\n", Text(panel, IDC_RF_FILTER).c_str());
    std::printf("if_filter=%s\n", Text(panel, IDC_IF_FILTER).c_str());
    std::printf("bias_t=%d\n", Checked(panel, IDC_BIAS_T));
    std::printf("lna=%d\n", Checked(panel, IDC_LNA_ENABLE));
    std::printf("mixer_gain=%d\n", Checked(panel, IDC_MIXER_GAIN));
    std::printf("if_gain=%s\n", Text(panel, IDC_IF_GAIN_VALUE).c_str());
    std::printf("log=%s\n", Text(panel, IDC_LOG).c_str());
    if (!settled) std::printf("not settled within %.0f ms\n", withinMs);
    return settled ? 0 : 1;
}

int Close() {
    const auto start = Clock::now();
    const HWND panel = WaitForPanel(10000, start);
    if (!panel) {
        std::printf("no panel window\n");
        return 1;
    }
    DWORD id = 0;
    GetWindowThreadProcessId(panel, &id);
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    const auto closed = Clock::now();
    PostMessageW(panel, WM_CLOSE, 0, 0);
    while (IsWindow(panel) && IsWindowVisible(panel) && MsSince(closed) < 10000) Sleep(5);
    std::printf("gone_ms=%.0f\n", MsSince(closed));
    const bool gone = !(IsWindow(panel) && IsWindowVisible(panel));
    if (!process) {
        std::printf("the panel's process could not be opened (error %lu)\n", GetLastError());
        return 1;
    }
    const bool exited = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    std::printf("exit_ms=%.0f\nexit_status=%s\n", MsSince(closed), exited ? std::to_string(code).c_str() : "none");
    return gone && exited ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "close") == 0 && argc == 2) return Close();
    if (argc >= 2 && std::strcmp(argv[1], "values") == 0) {
        const char* logHas = nullptr;
        double withinMs = 60000;
        for (int i = 2; i + 1 < argc; i += 2) {
            if (std::strcmp(argv[i], "--log-has") == 0)
                logHas = argv[i + 1];
            else if (std::strcmp(argv[i], "--within") == 0)
                withinMs = std::atof(argv[i + 1]);
        }
        return Values(logHas, withinMs);
    }
    std::fprintf(stderr, "usage: panel-look values [--log-has TEXT] [--within MS] | panel-look close\n");
    return 2;
}

/*
 * Delayed tasks run on thread timers with no window, found by timer ID in g_tasks. A thread timer
 * belongs to the thread that sets it, so RunLater from another thread stores the task under a
 * fresh number in g_handed and posts that number to a message-only window; its procedure, on the
 * panel thread, takes the task out and schedules it there.
 */
#include "panel/win32/run_later.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <utility>

namespace zelkor {

namespace {

constexpr UINT kHandOver = WM_APP + 1;

// A thread timer's callback gets no context but the timer's ID.
std::map<UINT_PTR, std::function<void()>> g_tasks;

// Tasks handed over from other threads, by number, with their delays.
std::mutex g_handedMutex;
std::map<WPARAM, std::pair<int, std::function<void()>>> g_handed;
WPARAM g_nextHanded = 0;
DWORD g_panelThread = 0;
HWND g_receiver = nullptr;  // message-only, the panel thread's

void CALLBACK RunTask(HWND, UINT, UINT_PTR timer, DWORD) {
    // Killed first: a thread timer otherwise fires again every period, and each task must run
    // once.
    KillTimer(nullptr, timer);
    const auto it = g_tasks.find(timer);
    if (it == g_tasks.end()) return;
    // Moved out and erased before it runs, so a task that calls RunLater or CancelLaterTasks never
    // meets its own entry.
    const std::function<void()> task = std::move(it->second);
    g_tasks.erase(it);
    task();
}

void Schedule(int delayMs, std::function<void()> task) {
    const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(delayMs), RunTask);
    if (timer != 0) g_tasks[timer] = std::move(task);
}

LRESULT CALLBACK ReceiveHandedOver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kHandOver) return DefWindowProcW(window, message, wParam, lParam);
    std::pair<int, std::function<void()>> handed;
    {
        std::lock_guard<std::mutex> lock(g_handedMutex);
        const auto it = g_handed.find(wParam);
        if (it == g_handed.end()) return 0;  // cancelled since
        handed = std::move(it->second);
        g_handed.erase(it);
    }
    Schedule(handed.first, std::move(handed.second));
    return 0;
}

}  // namespace

void StartRunLater() {
    g_panelThread = GetCurrentThreadId();
    WNDCLASSW type{};
    type.lpfnWndProc = ReceiveHandedOver;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"ZelkorRunLater";
    RegisterClassW(&type);
    g_receiver = CreateWindowW(type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance,
                               nullptr);
}

void RunLater(int delayMs, std::function<void()> task) {
    // Before StartRunLater, or without the receiving window, the timer is set on the calling
    // thread instead.
    if (GetCurrentThreadId() == g_panelThread || !g_receiver) {
        Schedule(delayMs, std::move(task));
        return;
    }
    WPARAM id;
    {
        std::lock_guard<std::mutex> lock(g_handedMutex);
        id = ++g_nextHanded;
        g_handed[id] = {delayMs, std::move(task)};
    }
    PostMessageW(g_receiver, kHandOver, id, 0);
}

void CancelLaterTasks() {
    for (const auto& entry : g_tasks) KillTimer(nullptr, entry.first);
    g_tasks.clear();
    std::lock_guard<std::mutex> lock(g_handedMutex);
    g_handed.clear();
}

}  // namespace zelkor

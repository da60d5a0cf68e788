// Stop requests as console events.
#include <windows.h>

#include <csignal>

#include "rigctl/stop_requests.h"

namespace zelkor::rigctl {
namespace {

void (*g_onStop)(int) = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // Other console events return FALSE so the next handler, and in the end the default one, deals
    // with them.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_onStop(SIGINT);
    return TRUE;
}

}  // namespace

void CatchStopRequests(void (*onStop)(int)) {
    g_onStop = onStop;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// Removes only this handler; g_onStop keeps its last value.
void ReleaseStopRequests() { ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

}  // namespace zelkor::rigctl

// Stop requests as console events.
#include <windows.h>

#include "rigctl/stop_requests.h"

namespace zelkor::rigctl {
namespace {

void (*g_onStop)() = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_onStop();
    return TRUE;
}

}  // namespace

void CatchStopRequests(void (*onStop)()) {
    g_onStop = onStop;
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void ReleaseStopRequests() { ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE); }

}  // namespace zelkor::rigctl

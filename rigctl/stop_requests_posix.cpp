// Stop requests as signals.
#include <csignal>

#include "rigctl/stop_requests.h"

namespace zelkor::rigctl {
namespace {

// Set before any handler is installed, so OnSignal never calls through a null pointer.
void (*g_onStop)(int) = nullptr;
struct sigaction g_oldInt {}, g_oldTerm {}, g_oldHup {};

void OnSignal(int signal) { g_onStop(signal); }

}  // namespace

void CatchStopRequests(void (*onStop)(int)) {
    g_onStop = onStop;
    // A client gone mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // SA_RESTART resumes most interrupted calls, but poll is not among them, so a stop still ends
    // a wait in Poll.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &g_oldInt);
    ::sigaction(SIGTERM, &action, &g_oldTerm);
    ::sigaction(SIGHUP, &action, &g_oldHup);
}

// SIGPIPE stays ignored after this.
void ReleaseStopRequests() {
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    ::sigaction(SIGHUP, &g_oldHup, nullptr);
}

}  // namespace zelkor::rigctl

// The system's requests to stop: SIGINT, SIGTERM and SIGHUP on POSIX,
// Ctrl+C and Ctrl+Break in a Windows console (as SIGINT). One file per platform,
// chosen by the build.
#pragma once

namespace zelkor::rigctl {

// Hands every request to onStop, with its signal's number, until
// ReleaseStopRequests(). onStop runs in a signal handler or on the
// console's own thread, so it must be async-signal-safe. A write to a
// closed pipe or socket never ends the process. Returns at once.
void CatchStopRequests(void (*onStop)(int signal));

// Puts back the handling that was there before; returns at once.
void ReleaseStopRequests();

}  // namespace zelkor::rigctl

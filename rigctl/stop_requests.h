// The system's requests to stop serving: SIGINT and SIGTERM on POSIX,
// Ctrl+C and Ctrl+Break in a Windows console. One file per platform,
// chosen by the build.
#pragma once

namespace zelkor::rigctl {

// Hands every request to onStop until ReleaseStopRequests(). onStop runs in
// a signal handler or on the console's own thread, so it must be
// async-signal-safe. Returns at once.
void CatchStopRequests(void (*onStop)());

// Puts back the handling that was there before; returns at once.
void ReleaseStopRequests();

}  // namespace zelkor::rigctl

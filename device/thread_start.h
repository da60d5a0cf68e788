// Threads of the device link's own: they never take a signal meant for the
// program (on POSIX, Ctrl+C and SIGTERM go to the threads that expect them).
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace zelkor {

// Starts `body` on `thread`. False, with the system's reason in *error, when
// no thread could be had; the calling thread is left as it was either way.
bool StartQuietThread(std::thread& thread, std::function<void()> body, std::string* error);

}  // namespace zelkor

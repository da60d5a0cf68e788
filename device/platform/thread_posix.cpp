#include <pthread.h>
#include <signal.h>

#include <system_error>

#include "device/thread_start.h"

namespace zelkor {

bool StartQuietThread(std::thread& thread, std::function<void()> body, std::string* error) {
    // The new thread inherits the mask in force when it starts.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        if (error) *error = e.what();
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

}  // namespace zelkor

#include <system_error>

#include "device/thread_start.h"

namespace zelkor {

// Console events arrive on a thread of their own on Windows: nothing to mask.
bool StartQuietThread(std::thread& thread, std::function<void()> body, std::string* error) {
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        if (error) *error = e.what();
        return false;
    }
    return true;
}

}  // namespace zelkor

#include "device/pause.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zelkor {
namespace {

void RealPause(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Set by tests and benchmarks before the link threads that read it run.
std::atomic<PauseFunction> g_pause{RealPause};

}  // namespace

void Pause(unsigned milliseconds) { g_pause.load()(milliseconds); }

PauseFunction SetPauseFunction(PauseFunction pause) {
    return g_pause.exchange(pause ? pause : RealPause);
}

}  // namespace zelkor

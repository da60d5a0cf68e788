/*
 * Builds the chosen backend, either the simulated receiver or the platform's own, and when a trace
 * stream is given stacks a TraceHid on top of it, so top_ names the outermost layer.
 */
#include "device/backends/installed.h"

#include "device/backends/simulated.h"
#include "device/backends/trace.h"
#include "device/hid.h"

namespace zelkor {

InstalledBackend::InstalledBackend(BackendKind kind, std::FILE* trace) {
    if (kind == BackendKind::Simulated) {
        simulated_ = std::make_unique<SimulatedHid>();
        top_ = simulated_.get();
    } else {
        platform_ = MakePlatformHidBackend();
        top_ = platform_.get();
    }
    if (trace) {
        // The trace wraps the chosen backend by reference. trace_ is declared after both owners,
        // so it is destroyed first.
        trace_ = std::make_unique<TraceHid>(*top_, StreamSink(trace));
        top_ = trace_.get();
    }
}

InstalledBackend::~InstalledBackend() = default;

}  // namespace zelkor

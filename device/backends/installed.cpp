#include "device/backends/installed.h"

#include "device/backends/simulated.h"
#include "device/backends/trace.h"
#include "device/hid.h"

namespace zelkor {

InstalledBackend::InstalledBackend(BackendKind kind, std::FILE* trace) {
    HidBackend* backend = nullptr;
    if (kind == BackendKind::Simulated) {
        simulated_ = std::make_unique<SimulatedHid>();
        backend = simulated_.get();
    } else {
        backend = PlatformHidBackend();
    }
    if (trace) {
        trace_ = std::make_unique<TraceHid>(*backend, StreamSink(trace));
        backend = trace_.get();
    }
    SetHidBackend(backend);
}

InstalledBackend::~InstalledBackend() { SetHidBackend(nullptr); }

}  // namespace zelkor

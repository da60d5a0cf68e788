// The one place a program picks the backend it runs on: the platform's own
// (chosen by the build) or the simulated receiver, wrapped in the trace
// when one is asked for. The program's device link runs on Backend().
#pragma once

#include <cstdio>
#include <memory>

namespace zelkor {

class HidBackend;
class SimulatedHid;
class TraceHid;

enum class BackendKind { Platform, Simulated };

class InstalledBackend {
public:
    // trace: where every report exchanged is written, a line each; nullptr
    // for no trace. Returns at once.
    InstalledBackend(BackendKind kind, std::FILE* trace);
    ~InstalledBackend();
    InstalledBackend(const InstalledBackend&) = delete;
    InstalledBackend& operator=(const InstalledBackend&) = delete;

    // What the device link is given; outlives it when declared before it.
    HidBackend& Backend() const { return *top_; }
    // The simulated receiver, for the demos' comings and goings; nullptr on
    // the platform's own.
    SimulatedHid* Simulated() const { return simulated_.get(); }

private:
    std::unique_ptr<HidBackend> platform_;
    std::unique_ptr<SimulatedHid> simulated_;
    std::unique_ptr<TraceHid> trace_;
    HidBackend* top_ = nullptr;
};

}  // namespace zelkor

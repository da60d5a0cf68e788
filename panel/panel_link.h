// A panel program's device link: the backend it picked, the link on it with
// --device and --correction applied, installed as g_link for as long as it
// lives. Every front end starts its panel on one.
#pragma once

#include <cstdio>

#include "device/backends/installed.h"
#include "device/link.h"
#include "device/link_options.h"

namespace zelkor {

class PanelLink {
public:
    // `trace`: where every report exchanged is written; nullptr for none.
    // Sets g_link; returns at once (the receiver is looked for by the first
    // transaction).
    PanelLink(BackendKind kind, std::FILE* trace, const LinkOptions& options);
    // Clears g_link; waits as ~DeviceLink does. After the panel has closed.
    ~PanelLink();
    PanelLink(const PanelLink&) = delete;
    PanelLink& operator=(const PanelLink&) = delete;

    DeviceLink& Link() { return link_; }
    // The simulated receiver, for the demos; nullptr on the platform's own.
    SimulatedHid* Simulated() const { return backend_.Simulated(); }

private:
    const InstalledBackend backend_;
    DeviceLink link_;
};

}  // namespace zelkor

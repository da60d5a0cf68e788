/*
 * backend_ is declared before link_, so it exists when link_ is built on it; g_link points at
 * link_ until destruction.
 */
#include "panel/panel_link.h"

#include "panel/events.h"

namespace zelkor {

PanelLink::PanelLink(BackendKind kind, std::FILE* trace, const LinkOptions& options)
    : backend_(kind, trace), link_(backend_.Backend()) {
    ApplyLinkOptions(options, link_);
    g_link = &link_;
}

PanelLink::~PanelLink() { g_link = nullptr; }

}  // namespace zelkor

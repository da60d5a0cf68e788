// What assistive technology reads for the panel's controls: a name for
// each, taken from its caption where the template gives it a separate label,
// and for the parts Qt adds itself (the log's scroll bars, the selectors'
// lists).
#pragma once

#include <map>

class QWidget;

namespace zelkor::qt {

// Names the controls of `window`; `controls` maps the template's IDs to its
// widgets, built already. Call once, before the window is shown.
void NameControls(QWidget& window, const std::map<int, QWidget*>& controls);

}  // namespace zelkor::qt

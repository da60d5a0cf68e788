// The panel for screen readers and low vision: a name for every control,
// taken from its caption where the template gives it a separate label, also
// for the parts Qt adds itself (the log's scroll bars, the selectors' lists);
// and the disabled displays' text in the colours of enabled text.
#pragma once

#include <map>

class QWidget;

namespace zelkor::qt {

// `controls` maps the template's IDs to the widgets of `window`, built
// already. Call once, before the window is shown.
void MakeAccessible(QWidget& window, const std::map<int, QWidget*>& controls);

}  // namespace zelkor::qt

/*
 * Runs the panel's behaviour for each event against whichever Dialog it is handed, and holds the
 * two globals that tie the open panel to the device link. OnInitDialog records the panel in g_hDlg
 * and points the link's log at PanelLog, which writes into the log control through g_hDlg;
 * OnDestroy undoes both. Commands pass EndsDialog and CommandStartsAction before any work runs,
 * and scroll messages are clamped to the bar's range before they are written.
 */
#include "panel/events.h"

#include <string>

#include "device/receiver_settings.h"
#include "resources/resource.h"
#include "panel/settings.h"
#include "device/link.h"
#include "device/status_log.h"
#include "device/transactions.h"
#include "panel/tuning.h"

namespace zelkor {

Dialog* g_hDlg = nullptr;
DeviceLink* g_link = nullptr;

namespace {

// The status log shown in the panel's log edit control.
class PanelLog final : public LogView {
public:
    void Clear() override {
        if (g_hDlg) g_hDlg->SetItemText(IDC_LOG, L"");
    }
    void Append(const std::wstring& text) override {
        if (g_hDlg) g_hDlg->ReplaceSelection(IDC_LOG, text);
    }
};

// A single instance that reads g_hDlg on every call instead of holding a Dialog, so it follows
// whichever panel OnInitDialog last recorded.
PanelLog g_panelLog;

}  // namespace

// g_link is dereferenced unchecked: it must be set before the panel opens.
void OnInitDialog(Dialog& panel) {
    g_hDlg = &panel;
    g_link->SetLogView(&g_panelLog);
    panel.SetItemText(IDC_IF_GAIN_VALUE, L"0");
    // The fields are min, max, page and pos: a range of 0 to IF_GAIN_MAX, page 1 and position 0,
    // so as set here, PageUp and a Ctrl+arrow move by one like a plain arrow.
    panel.SetScrollInfo(IDC_IF_GAIN_SPIN, ScrollInfo{0, static_cast<int>(IF_GAIN_MAX), 1, 0});
    FillSelectors(panel);
    RefreshPanel(panel);
}

// Six command IDs plus the spinner: every control that CommandStartsAction or OnVScroll acts on.
const int kActionControls[7] = {IDC_SET_FREQUENCY, IDC_SET_DEFAULTS, IDC_BOOTLOADER, IDC_BIAS_T,
                                IDC_LNA_ENABLE,    IDC_MIXER_GAIN,   IDC_IF_GAIN_SPIN};

bool EndsDialog(int controlId) { return controlId == kIdOk || controlId == kIdCancel || controlId == IDC_EXIT; }

// The three buttons act on any notification, the check boxes only on kButtonClicked, and every
// other control on none.
bool CommandStartsAction(int controlId, int notification) {
    switch (controlId) {
    case IDC_SET_FREQUENCY:
    case IDC_SET_DEFAULTS:
    case IDC_BOOTLOADER: return true;
    case IDC_BIAS_T:
    case IDC_LNA_ENABLE:
    case IDC_MIXER_GAIN: return notification == kButtonClicked;
    default: return false;
    }
}

// The gate calls this at once on the UI thread for the closing IDs, so that branch may touch only
// the window.
void OnCommand(Dialog& panel, int controlId, int notification) {
    if (EndsDialog(controlId)) {
        panel.EndDialog(1);
        return;
    }
    if (!CommandStartsAction(controlId, notification)) return;
    switch (controlId) {
    case IDC_SET_FREQUENCY:
        SetFrequencyFromEntry(panel);
        break;
    case IDC_SET_DEFAULTS:
        SetPanelDefaults(panel);
        ApplyAllSelectors(panel);
        RefreshPanel(panel);
        break;
    case IDC_BOOTLOADER:
        if (panel.IsOpen()) SwitchToBootloader(*g_link);
        break;
    case IDC_BIAS_T:
    case IDC_LNA_ENABLE:
    case IDC_MIXER_GAIN:
        // The box has toggled itself already: its state is the new value.
        WriteSwitch(panel, controlId);
        break;
    default:
        break;
    }
}

void OnVScroll(Dialog& panel, int scrollBarId, ScrollCode code, int thumb) {
    const ScrollInfo info = panel.GetScrollInfo(scrollBarId);
    const int step = panel.IsControlKeyDown() ? info.page : 1;
    int position = info.pos;
    // Up raises the gain, unlike a scroll bar's usual sense.
    switch (code) {
    case ScrollCode::LineUp: position += step; break;
    case ScrollCode::LineDown: position -= step; break;
    case ScrollCode::PageUp: position += info.page; break;
    case ScrollCode::PageDown: position -= info.page; break;
    case ScrollCode::ThumbPosition:
    case ScrollCode::ThumbTrack: position = thumb; break;
    case ScrollCode::Top: position = info.min; break;
    case ScrollCode::Bottom: position = info.max; break;
    case ScrollCode::EndScroll: break;
    }
    // Clamped here as well so the value field matches the bar: with pos 0 and LineDown, position
    // becomes -1 and is clamped to 0.
    if (position > info.max) position = info.max;
    if (position < info.min) position = info.min;
    panel.SetScrollPos(scrollBarId, position);
    // Only the IF gain spinner has a value field; for any other bar, the write below still runs.
    if (scrollBarId == IDC_IF_GAIN_SPIN)
        panel.SetItemText(IDC_IF_GAIN_VALUE, std::to_wstring(position));
    // Every spinner message writes, the end-of-scroll notice included.
    WriteIfGainFromSpinner(panel);
}

// The link forgets the receiver and clears the log before RefreshPanel runs.
void OnDeviceChange(Dialog& panel) {
    // The receiver may have left: its pair and its habits with it.
    g_link->ForgetReceiver();
    g_link->LogClear();
    RefreshPanel(panel);
}

// After this, PanelLog finds g_hDlg null and writes nothing; the argument is unused, as only the
// globals change.
void OnDestroy(Dialog&) {
    g_link->SetLogView(nullptr);
    g_hDlg = nullptr;
}

}  // namespace zelkor

#include "panel/win32/control_panel.h"

#include <atomic>

#include "panel/action_gate.h"
#include "panel/events.h"
#include "resources/resource.h"
#include "panel/win32/scroll_code.h"
#include "panel/win32/win32_dialog.h"

namespace zelkor {

static_assert(kSbLineUp == SB_LINEUP && kSbLineDown == SB_LINEDOWN && kSbPageUp == SB_PAGEUP &&
              kSbPageDown == SB_PAGEDOWN && kSbThumbPosition == SB_THUMBPOSITION &&
              kSbThumbTrack == SB_THUMBTRACK && kSbTop == SB_TOP && kSbBottom == SB_BOTTOM &&
              kSbEndScroll == SB_ENDSCROLL);
static_assert(kIdOk == IDOK && kIdCancel == IDCANCEL && kButtonClicked == BN_CLICKED);

HINSTANCE g_hInst = nullptr;
HBRUSH g_hBrush = nullptr;
HFONT g_hFont = nullptr;
HBITMAP g_hBitmap = nullptr;

namespace {

// Posted by the panel's worker: run the window operations it handed over.
constexpr UINT kRunUiCalls = WM_APP + 16;

// The dialog as the action gate sees it.
class PanelWindow final : public ActionGate::Window {
public:
    void Attach(HWND hDlg) {
        dialog_.Attach(hDlg);
        window_ = hDlg;
    }
    HWND Handle() const { return dialog_.Window(); }
    bool IsBusy() const { return busy_; }

    Dialog& Controls() override { return dialog_; }
    void WakeUi() override {
        if (const HWND window = window_.load()) PostMessageW(window, kRunUiCalls, 0, 0);
    }
    void ShowBusy(bool busy) override;
    // The spinner's click or drag has ended (SB_ENDSCROLL).
    void ScrollEnded();
    // Whether a spinner message is the scroll bar's own repetition of an
    // arrow the mouse holds down: a further step with the mouse captured, as
    // the one before (a held key repeats as key presses, uncaptured).
    bool IsRepeat(HWND scrollBar, int code);

private:
    HWND Item(int id) const { return GetDlgItem(dialog_.Window(), id); }
    void Focus(HWND control) { SendMessageW(dialog_.Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE); }

    Win32Dialog dialog_;
    std::atomic<HWND> window_{nullptr};  // read by the worker's wake
    bool busy_ = false;
    bool spinnerLockDue_ = false;
    bool capturedStep_ = false;  // the last step came with the mouse captured
    HWND focusBeforeBusy_ = nullptr;
};

void PanelWindow::ShowBusy(bool busy) {
    busy_ = busy;
    const HWND entry = Item(IDC_FREQUENCY);
    if (busy) {
        // A disabled control loses the focus, and with none the dialog takes
        // no keys, Escape included: the entry has it meanwhile.
        const HWND focus = GetFocus();
        for (int id : kActionControls)
            if (focus && focus == Item(id) && id != IDC_IF_GAIN_SPIN) {
                focusBeforeBusy_ = focus;
                Focus(entry);
            }
    }
    for (int id : kActionControls) {
        const HWND control = Item(id);
        // The spinner's own tracking loop holds the mouse, or its keys step
        // it: disabling it now would lose the end of the click or the key,
        // which writes the gain again, and the focus.
        if (busy && id == IDC_IF_GAIN_SPIN && (GetCapture() == control || GetFocus() == control)) {
            spinnerLockDue_ = true;
            continue;
        }
        EnableWindow(control, busy ? FALSE : TRUE);
    }
    if (!busy) {
        spinnerLockDue_ = false;
        if (focusBeforeBusy_ && GetFocus() == entry) Focus(focusBeforeBusy_);
        focusBeforeBusy_ = nullptr;
    }
    // The cursor changes at the next mouse move; show it now if over the panel.
    POINT point;
    if (GetCursorPos(&point)) {
        const HWND under = WindowFromPoint(point);
        if (under == dialog_.Window() || IsChild(dialog_.Window(), under))
            SetCursor(LoadCursorA(nullptr, busy ? IDC_APPSTARTING : IDC_ARROW));
    }
}

bool PanelWindow::IsRepeat(HWND scrollBar, int code) {
    if (code != SB_LINEUP && code != SB_LINEDOWN && code != SB_PAGEUP && code != SB_PAGEDOWN) {
        capturedStep_ = false;
        return false;
    }
    const bool captured = GetCapture() == scrollBar;
    const bool repeat = captured && capturedStep_;
    capturedStep_ = captured;
    return repeat;
}

void PanelWindow::ScrollEnded() {
    const HWND spinner = Item(IDC_IF_GAIN_SPIN);
    if (!spinnerLockDue_ || GetFocus() == spinner) return;
    spinnerLockDue_ = false;
    if (busy_) EnableWindow(spinner, FALSE);
}

PanelWindow g_window;
ActionGate g_gate(g_window);

template <typename Handle>
void DeleteAndInvalidate(Handle& object) {
    DeleteObject(object);
    object = reinterpret_cast<Handle>(static_cast<INT_PTR>(-1));
}

void CreateAppearance(HWND hDlg) {
    g_hBrush = CreateSolidBrush(RGB(0, 0, 0));
    // Height 48 is the cell height; charset 0 is ANSI_CHARSET.
    g_hFont = CreateFontW(48, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, 0, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"Arial");
    SendDlgItemMessageW(hDlg, IDC_FREQUENCY, WM_SETFONT, reinterpret_cast<WPARAM>(g_hFont), TRUE);
    SendDlgItemMessageW(hDlg, IDC_KHZ_LABEL, WM_SETFONT, reinterpret_cast<WPARAM>(g_hFont), TRUE);
    g_hBitmap = LoadBitmapW(g_hInst, MAKEINTRESOURCEW(IDB_SIGNAL_CHAIN));
    SendDlgItemMessageW(hDlg, IDC_DIAGRAM, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(g_hBitmap));
}

}  // namespace

HWND ControlPanelWindow() { return g_window.Handle(); }

int RunControlPanel(HINSTANCE instance) {
    g_hInst = instance;
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_CONTROL_PANEL), nullptr, ControlPanelProc, 0);
    g_gate.Stop();
    return 0;
}

INT_PTR CALLBACK ControlPanelProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        g_window.Attach(hDlg);
        CreateAppearance(hDlg);
        g_gate.InitDialog();
        return FALSE;
    case kRunUiCalls:
        g_gate.RunUiCalls();
        return TRUE;
    case WM_COMMAND:
        g_gate.Command(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_VSCROLL: {
        const HWND scrollBar = reinterpret_cast<HWND>(lParam);
        const bool repeat = g_window.IsRepeat(scrollBar, LOWORD(wParam));
        g_gate.VScroll(GetDlgCtrlID(scrollBar), ScrollCodeFromSb(LOWORD(wParam)), HIWORD(wParam), repeat);
        if (LOWORD(wParam) == SB_ENDSCROLL) g_window.ScrollEnded();
        return FALSE;
    }
    case WM_SETCURSOR: {
        // Busy: the cursor says the panel works on, and still takes a close.
        // Over a disabled control the hit test says HTERROR.
        const short hit = static_cast<short>(LOWORD(lParam));
        if (!g_window.IsBusy() || (hit != HTCLIENT && hit != HTERROR)) return FALSE;
        SetCursor(LoadCursorA(nullptr, IDC_APPSTARTING));
        SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_CTLCOLOREDIT:
        if (reinterpret_cast<HWND>(lParam) != GetDlgItem(hDlg, IDC_FREQUENCY)) return FALSE;
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 255, 0));
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
        return reinterpret_cast<INT_PTR>(g_hBrush);
    case WM_DEVICECHANGE:
        g_gate.DeviceChange();
        return FALSE;
    case WM_DESTROY:
        DeleteAndInvalidate(g_hBitmap);
        DeleteAndInvalidate(g_hFont);
        DeleteAndInvalidate(g_hBrush);
        g_gate.Destroy();
        g_window.Attach(nullptr);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace zelkor

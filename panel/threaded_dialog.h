// The window as the panel's worker sees it: each control operation is
// carried over to the UI thread. One that answers something waits for the
// answer; one that only sets something is queued and the worker goes on,
// which keeps the order and spares a wait. Once the window has closed,
// every operation is a no-op: the reads answer as an empty control would.
#pragma once

#include "panel/dialog.h"
#include "panel/ui_calls.h"

namespace zelkor {

class ThreadedDialog final : public Dialog {
public:
    // `window` is the UI thread's dialog; `calls` carries work over to it.
    ThreadedDialog(Dialog& window, UiCalls& calls) : window_(window), calls_(calls) {}

    std::wstring GetItemText(int id, std::size_t maxChars) override;
    void SetItemText(int id, const std::wstring& text) override;
    void ReplaceSelection(int id, const std::wstring& text) override;

    bool IsChecked(int id) override;
    void SetChecked(int id, bool checked) override;

    void SelectorReset(int id) override;
    void SelectorAdd(int id, const std::wstring& label) override;
    void SelectorSelect(int id, int index) override;
    int SelectorCurrent(int id) override;

    ScrollInfo GetScrollInfo(int id) override;
    void SetScrollInfo(int id, const ScrollInfo& info) override;
    void SetScrollPos(int id, int pos) override;
    int GetScrollPos(int id) override;

    void ShowWarning(const std::wstring& text, const std::wstring& caption) override;
    void EndDialog(int result) override;
    bool IsControlKeyDown() override;
    bool IsOpen() override { return !calls_.Closed(); }

private:
    template <typename Result, typename Read>
    Result Ask(Result closed, Read read);

    Dialog& window_;
    UiCalls& calls_;
};

}  // namespace zelkor

/*
 * Forwards each control operation from the worker to the UI-thread dialog through the call queue.
 * Reads and the warning box go through Call and hand their result back. Writes go through Post
 * without waiting for one.
 */
#include "panel/threaded_dialog.h"

namespace zelkor {

template <typename Result, typename Read>
Result ThreadedDialog::Ask(Result closed, Read read) {
    // result starts as the closed value, so if Call never runs the read the caller gets that: an
    // empty string, false, -1, 0 or a default ScrollInfo.
    Result result = closed;
    calls_.Call([&] { result = read(window_); });
    return result;
}

std::wstring ThreadedDialog::GetItemText(int id, std::size_t maxChars) {
    return Ask(std::wstring(), [=](Dialog& w) { return w.GetItemText(id, maxChars); });
}

void ThreadedDialog::SetItemText(int id, const std::wstring& text) {
    // The closure keeps its own copies of id and text, so it does not rely on the caller's
    // arguments after this returns.
    calls_.Post([this, id, text] { window_.SetItemText(id, text); });
}

void ThreadedDialog::ReplaceSelection(int id, const std::wstring& text) {
    calls_.Post([this, id, text] { window_.ReplaceSelection(id, text); });
}

bool ThreadedDialog::IsChecked(int id) {
    return Ask(false, [=](Dialog& w) { return w.IsChecked(id); });
}

void ThreadedDialog::SetChecked(int id, bool checked) {
    calls_.Post([=] { window_.SetChecked(id, checked); });
}

void ThreadedDialog::SelectorReset(int id) {
    calls_.Post([=] { window_.SelectorReset(id); });
}

void ThreadedDialog::SelectorAdd(int id, const std::wstring& label) {
    calls_.Post([this, id, label] { window_.SelectorAdd(id, label); });
}

void ThreadedDialog::SelectorSelect(int id, int index) {
    calls_.Post([=] { window_.SelectorSelect(id, index); });
}

int ThreadedDialog::SelectorCurrent(int id) {
    return Ask(-1, [=](Dialog& w) { return w.SelectorCurrent(id); });
}

ScrollInfo ThreadedDialog::GetScrollInfo(int id) {
    return Ask(ScrollInfo{}, [=](Dialog& w) { return w.GetScrollInfo(id); });
}

void ThreadedDialog::SetScrollInfo(int id, const ScrollInfo& info) {
    calls_.Post([=] { window_.SetScrollInfo(id, info); });
}

void ThreadedDialog::SetScrollPos(int id, int pos) {
    calls_.Post([=] { window_.SetScrollPos(id, pos); });
}

int ThreadedDialog::GetScrollPos(int id) {
    return Ask(0, [=](Dialog& w) { return w.GetScrollPos(id); });
}

void ThreadedDialog::ShowWarning(const std::wstring& text, const std::wstring& caption) {
    // Captured by reference, which relies on Call having shown and closed the box before it
    // returns.
    calls_.Call([&] { window_.ShowWarning(text, caption); });
}

void ThreadedDialog::EndDialog(int result) {
    calls_.Post([=] { window_.EndDialog(result); });
}

bool ThreadedDialog::IsControlKeyDown() {
    return Ask(false, [](Dialog& w) { return w.IsControlKeyDown(); });
}

}  // namespace zelkor

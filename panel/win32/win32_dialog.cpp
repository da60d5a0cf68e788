/*
 * Each Dialog operation is one Win32 call on the attached window's child with that ID, its answer
 * turned into the seam's types: a string of the characters copied, -1 for no selection, ScrollInfo
 * in place of SCROLLINFO.
 */
#include "panel/win32/win32_dialog.h"

#include <vector>

namespace zelkor {

std::wstring Win32Dialog::GetItemText(int id, std::size_t maxChars) {
    // A zero-length buffer has no room even for the terminator, so the control is not asked.
    if (maxChars == 0) return {};
    std::vector<wchar_t> buffer(maxChars, L'\0');
    // Copies at most maxChars - 1 characters plus the terminator and returns the count copied:
    // with 64, a 70-character text comes back as 63, which is how WholeEntryText knows to grow.
    const UINT length = GetDlgItemTextW(window_, id, buffer.data(), static_cast<int>(maxChars));
    return std::wstring(buffer.data(), length);
}

void Win32Dialog::SetItemText(int id, const std::wstring& text) {
    SetDlgItemTextW(window_, id, text.c_str());
}

void Win32Dialog::ReplaceSelection(int id, const std::wstring& text) {
    SendDlgItemMessageW(window_, id, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

bool Win32Dialog::IsChecked(int id) {
    return SendDlgItemMessageW(window_, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Dialog::SetChecked(int id, bool checked) {
    SendDlgItemMessageW(window_, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32Dialog::SelectorReset(int id) { SendDlgItemMessageW(window_, id, CB_RESETCONTENT, 0, 0); }

void Win32Dialog::SelectorAdd(int id, const std::wstring& label) {
    SendDlgItemMessageW(window_, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
}

void Win32Dialog::SelectorSelect(int id, int index) {
    SendDlgItemMessageW(window_, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int Win32Dialog::SelectorCurrent(int id) {
    const LRESULT index = SendDlgItemMessageW(window_, id, CB_GETCURSEL, 0, 0);
    // Nothing selected answers CB_ERR, passed on as -1.
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

ScrollInfo Win32Dialog::GetScrollInfo(int id) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ::GetScrollInfo(GetDlgItem(window_, id), SB_CTL, &si);
    return ScrollInfo{si.nMin, si.nMax, static_cast<int>(si.nPage), si.nPos};
}

void Win32Dialog::SetScrollInfo(int id, const ScrollInfo& info) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = info.min;
    si.nMax = info.max;
    si.nPage = static_cast<UINT>(info.page);
    si.nPos = info.pos;
    ::SetScrollInfo(GetDlgItem(window_, id), SB_CTL, &si, TRUE);
}

// FALSE changes the position without redrawing the bar.
void Win32Dialog::SetScrollPos(int id, int pos) {
    ::SetScrollPos(GetDlgItem(window_, id), SB_CTL, pos, FALSE);
}

int Win32Dialog::GetScrollPos(int id) { return ::GetScrollPos(GetDlgItem(window_, id), SB_CTL); }

void Win32Dialog::ShowWarning(const std::wstring& text, const std::wstring& caption) {
    // Owned by the panel, so the box is modal to it and runs its own message loop while open.
    MessageBoxW(window_, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

void Win32Dialog::EndDialog(int result) { ::EndDialog(window_, result); }

// The high bit tells whether the key is down now, at the call, not when the message being handled
// was sent.
bool Win32Dialog::IsControlKeyDown() { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; }

}  // namespace zelkor

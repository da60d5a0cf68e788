/*
 * Converts between UTF-8 and wide strings with the Win32 conversion calls: the first call only
 * sizes, the second converts.
 */
#include "device/backends/wide_text.h"

#include <windows.h>

namespace zelkor {

std::string Utf8FromWide(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminating null, so 1 means empty text and 0 a failed conversion.
    if (bytes <= 1) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    // Drops the null the call wrote at the end.
    out.resize(static_cast<std::size_t>(bytes - 1));
    return out;
}

std::wstring WideFromUtf8(const std::string& text) {
    const int chars = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (chars <= 1) return {};
    std::wstring out(static_cast<std::size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), chars);
    out.resize(static_cast<std::size_t>(chars - 1));
    return out;
}

}  // namespace zelkor

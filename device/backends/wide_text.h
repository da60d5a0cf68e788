// UTF-8 and the system's wide text, where Windows hands over paths and
// command lines: the product keeps its own strings in UTF-8.
#pragma once

#include <string>

namespace zelkor {

// Empty for empty or unconvertible text.
std::string Utf8FromWide(const wchar_t* text);
std::wstring WideFromUtf8(const std::string& text);

}  // namespace zelkor

#include "panel/win32/command_line.h"

#include <windows.h>
#include <shellapi.h>

namespace zelkor {

std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> args;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return args;
    for (int i = 1; i < argc; ++i) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, '\0');
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), bytes, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(arg);
    }
    LocalFree(argv);
    return args;
}

std::wstring WideFromUtf8(const std::string& text) {
    const int chars = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (chars <= 1) return {};
    std::wstring out(static_cast<std::size_t>(chars), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), chars);
    out.resize(static_cast<std::size_t>(chars - 1));
    return out;
}

bool TakeLinkOptionsOrSay(std::vector<std::string>& args, LinkOptions* options, const wchar_t* usage,
                          const wchar_t* caption) {
    std::string error;
    if (TakeLinkOptions(args, options, &error)) return true;
    const std::wstring text = WideFromUtf8(error) + L"\n\n" + usage;
    MessageBoxW(nullptr, text.c_str(), caption, MB_OK | MB_ICONWARNING);
    return false;
}

}  // namespace zelkor

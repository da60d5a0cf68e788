/*
 * Splits the process's wide command line with the shell's argv parser, and turns a bad link option
 * into a warning box.
 */
#include "panel/win32/command_line.h"

#include <windows.h>
#include <shellapi.h>

namespace zelkor {

std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> args;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return args;
    for (int i = 1; i < argc; ++i) args.push_back(Utf8FromWide(argv[i]));
    // CommandLineToArgvW returns one allocated block, released by a single LocalFree.
    LocalFree(argv);
    return args;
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

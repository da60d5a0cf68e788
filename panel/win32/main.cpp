// zelkor-panel.exe: the control panel on the receiver found through the
// setup API.
//   --device SEL      the receiver by interface path, USB location or serial
//   --correction PPM  its frequency error, -200 to 200 ppm
#include <windows.h>

#include "panel/panel_link.h"
#include "panel/win32/command_line.h"
#include "panel/win32/control_panel.h"

namespace {

constexpr wchar_t kUsage[] = L"Usage: zelkor-panel [--device SEL] [--correction PPM]";

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace zelkor;
    std::vector<std::string> args = CommandLineArguments();
    LinkOptions options;
    if (!TakeLinkOptionsOrSay(args, &options, kUsage, L"zelkor-panel")) return 2;
    if (!args.empty()) {
        const std::wstring text = L"unknown option '" + WideFromUtf8(args[0]) + L"'\n\n" + kUsage;
        MessageBoxW(nullptr, text.c_str(), L"zelkor-panel", MB_OK | MB_ICONWARNING);
        return 2;
    }
    const PanelLink link(BackendKind::Platform, nullptr, options);
    return RunControlPanel(instance);
}

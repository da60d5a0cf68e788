// zelkor-panel.exe: the control panel on the receiver found through the
// setup API.
#include <windows.h>

#include "panel/win32/control_panel.h"
#include "device/hid.h"
#include "resources/resource.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace zelkor;
    SetHidBackend(PlatformHidBackend());
    g_hInst = instance;
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_CONTROL_PANEL), nullptr, ControlPanelProc, 0);
    return 0;
}

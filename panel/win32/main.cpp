// zelkor-panel.exe: the control panel on the receiver found through the
// setup API.
#include <windows.h>

#include <memory>

#include "panel/win32/control_panel.h"
#include "device/hid.h"
#include "device/link.h"
#include "panel/events.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace zelkor;
    const std::unique_ptr<HidBackend> backend = MakePlatformHidBackend();
    DeviceLink link(*backend);
    g_link = &link;
    const int status = RunControlPanel(instance);
    g_link = nullptr;
    return status;
}

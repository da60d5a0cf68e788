// zelkor-panel.exe: the control panel on the receiver found through the
// setup API.
#include <windows.h>

#include "device/backends/installed.h"
#include "device/link.h"
#include "panel/events.h"
#include "panel/win32/control_panel.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace zelkor;
    const InstalledBackend backend(BackendKind::Platform, nullptr);
    DeviceLink link(backend.Backend());
    g_link = &link;
    return RunControlPanel(instance);
}

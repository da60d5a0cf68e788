// Windows backend: the HID interfaces the setup API lists, opened as files.
#include <windows.h>
// After windows.h; initguid.h makes this file define the interface GUID.
#include <initguid.h>
#include <hidclass.h>
#include <cfgmgr32.h>
#include <sddl.h>
#include <setupapi.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "device/discovery.h"
#include "device/hid.h"
#include "device/backends/multi_string.h"
#include "device/backends/wide_text.h"
#include "device/report.h"

namespace zelkor {
namespace {

HANDLE ToHandle(HidHandle handle) { return reinterpret_cast<HANDLE>(handle); }

HidHandle FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<HidHandle>(handle);
}

// Empty when the property can't be read: such a device never matches.
std::vector<std::wstring> HardwareIds(HDEVINFO set, SP_DEVINFO_DATA* device) {
    BYTE* buffer = nullptr;
    DWORD size = 0;
    bool ok = true;
    while (!SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, nullptr, buffer,
                                              size, &size)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            ok = false;
            break;
        }
        if (buffer) LocalFree(buffer);
        buffer = static_cast<BYTE*>(LocalAlloc(LPTR, size));
        if (!buffer) {
            ok = false;
            break;
        }
    }
    std::vector<std::wstring> ids;
    if (ok) ids = SplitMultiString(reinterpret_cast<const wchar_t*>(buffer), size);
    if (buffer) LocalFree(buffer);
    return ids;
}

// The path of the device's own HID interface; empty when it can't be had.
std::string InterfacePath(HDEVINFO set, SP_DEVINFO_DATA* device) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, device, &GUID_DEVINTERFACE_HID, 0, &iface))
        return {};
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return {};
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(LocalAlloc(LPTR, size));
    if (!detail) return {};
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    std::string path;
    if (SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, nullptr, nullptr))
        path = Utf8FromWide(detail->DevicePath);
    LocalFree(detail);
    return path;
}

std::wstring DeviceId(DEVINST device) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return id;
}

// The USB device a HID interface belongs to, past a composite device's
// interface node; 0 when it is not on USB.
DEVINST UsbDeviceOf(DEVINST hid) {
    DEVINST node = hid;
    for (int depth = 0; depth < 3; ++depth) {
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return 0;
        const std::wstring id = LowerAscii(DeviceId(parent));
        if (id.rfind(L"usb\\", 0) != 0) return 0;
        if (id.find(L"&mi_") == std::wstring::npos) return parent;
        node = parent;
    }
    return 0;
}

// Where the USB device is plugged in: the first of its location paths
// ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"), the same across a replug into
// the same socket.
std::string LocationOf(DEVINST usb) {
    ULONG size = 0;
    if (CM_Get_DevNode_Registry_PropertyW(usb, CM_DRP_LOCATION_PATHS, nullptr, nullptr, &size, 0) !=
            CR_BUFFER_SMALL ||
        size == 0)
        return {};
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (CM_Get_DevNode_Registry_PropertyW(usb, CM_DRP_LOCATION_PATHS, nullptr, buffer.data(), &size, 0) != CR_SUCCESS)
        return {};
    return Utf8FromWide(buffer.data());
}

// The serial number is the last part of a USB device's instance ID
// (USB\VID_04D8&PID_FB31\ZK0001); for a device without one, Windows makes
// up a part with '&' in it.
std::string SerialOf(DEVINST usb) {
    const std::wstring id = DeviceId(usb);
    const auto slash = id.rfind(L'\\');
    if (slash == std::wstring::npos || slash + 1 == id.size()) return {};
    const std::wstring tail = id.substr(slash + 1);
    return tail.find(L'&') == std::wstring::npos ? Utf8FromWide(tail.c_str()) : std::string();
}

// Waits for an overlapped transfer up to timeoutMs; past that it is
// cancelled, and the cancel waited for before the buffer goes away.
HidIo Finish(HANDLE file, OVERLAPPED& overlapped, int timeoutMs, DWORD* done) {
    if (WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0)
        return GetOverlappedResult(file, &overlapped, done, FALSE) ? HidIo::Ok : HidIo::Failed;
    CancelIoEx(file, &overlapped);
    if (GetOverlappedResult(file, &overlapped, done, TRUE)) return HidIo::Ok;
    return GetLastError() == ERROR_OPERATION_ABORTED ? HidIo::Timeout : HidIo::Failed;
}

// Input reports reach every handle open on the device, also those of a
// program still waiting for its turn: whatever came before the turn was
// another program's. Dropped with IOCTL_HID_FLUSH_QUEUE (what HidD_FlushQueue
// sends): a read that does not wait may miss them, as Wine completes even a
// buffered read only later.
void FlushQueue(HANDLE file, int timeoutMs) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent) return;
    DWORD done = 0;
    if (DeviceIoControl(file, IOCTL_HID_FLUSH_QUEUE, nullptr, 0, nullptr, 0, nullptr, &overlapped) ||
        GetLastError() == ERROR_IO_PENDING)
        Finish(file, overlapped, timeoutMs, &done);
    CloseHandle(overlapped.hEvent);
}

// A name for the mutex every program shares for one device path.
std::wstring MutexName(const wchar_t* space, const std::string& path) {
    // The only backslash a name may hold ends its namespace.
    std::wstring device = LowerAscii(WideFromUtf8(path));
    for (wchar_t& c : device)
        if (c == L'\\') c = L'#';
    return (space + (L"zelkor-" + device)).substr(0, MAX_PATH - 1);
}

// The device's mutex as every program of every session sees it, a service
// included; where the global namespace is refused, the session's own.
HANDLE OpenDeviceMutex(const std::string& path) {
    constexpr DWORD kUse = SYNCHRONIZE | MUTEX_MODIFY_STATE;
    // Whoever makes it first lets everyone else take turns on it too.
    SECURITY_ATTRIBUTES everyone{sizeof everyone, nullptr, FALSE};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;WD)", SDDL_REVISION_1,
                                                             &descriptor, nullptr))
        everyone.lpSecurityDescriptor = descriptor;
    HANDLE mutex = CreateMutexExW(&everyone, MutexName(L"Global\\", path).c_str(), 0, kUse);
    if (!mutex) mutex = CreateMutexExW(nullptr, MutexName(L"Local\\", path).c_str(), 0, kUse);
    if (descriptor) LocalFree(descriptor);
    return mutex;
}

constexpr int kFlushMs = 50;

// Both handles are overlapped, so that neither a write nor a read can block
// for longer than its bound.
class SetupApiBackend final : public HidBackend {
public:
    std::vector<HidInterfaceInfo> Enumerate() override;
    HidHandle OpenWrite(const std::string& path) override;
    HidHandle OpenRead(const std::string& path) override;
    bool Write(HidHandle handle, const std::uint8_t* report, int timeoutMs) override;
    HidIo Read(HidHandle handle, std::uint8_t* report, int timeoutMs) override;
    void Close(HidHandle handle) override;
    // A named mutex per device path; owned by the thread that took it, which
    // is the one that lets it go.
    HidLock Lock(HidHandle handle, int timeoutMs) override;
    void Unlock(HidHandle handle) override;
    HidOpenError LastOpenError() override;

private:
    HidHandle Open(const std::string& path, DWORD access);

    std::mutex mutex_;
    std::map<HidHandle, std::string> paths_;
    std::map<HidHandle, HANDLE> locks_;
    DWORD lastOpenError_ = 0;
};

std::vector<HidInterfaceInfo> SetupApiBackend::Enumerate() {
    std::vector<HidInterfaceInfo> devices;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_HID, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return devices;
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(set, i, &device)) break;
        HidInterfaceInfo info;
        info.hardwareIds = HardwareIds(set, &device);
        info.path = InterfacePath(set, &device);
        if (const DEVINST usb = UsbDeviceOf(device.DevInst)) {
            info.location = LocationOf(usb);
            info.serial = SerialOf(usb);
        }
        devices.push_back(std::move(info));
    }
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}

HidHandle SetupApiBackend::Open(const std::string& path, DWORD access) {
    const std::wstring widePath = WideFromUtf8(path);
    if (widePath.empty()) return kInvalidHandle;
    const HidHandle handle = FromHandle(CreateFileW(widePath.c_str(), access,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle == kInvalidHandle) lastOpenError_ = GetLastError();
    else paths_[handle] = path;
    return handle;
}

HidHandle SetupApiBackend::OpenWrite(const std::string& path) { return Open(path, GENERIC_WRITE); }

HidHandle SetupApiBackend::OpenRead(const std::string& path) { return Open(path, GENERIC_READ); }

HidOpenError SetupApiBackend::LastOpenError() {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (lastOpenError_) {
    case ERROR_SUCCESS:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED: return {};
    case ERROR_ACCESS_DENIED: return {"Access is denied", ""};
    case ERROR_SHARING_VIOLATION: return {"another program has it open for itself alone", ""};
    default: return {"Windows error " + std::to_string(lastOpenError_), ""};
    }
}

bool SetupApiBackend::Write(HidHandle handle, const std::uint8_t* report, int timeoutMs) {
    const HANDLE file = ToHandle(handle);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent) return false;
    DWORD written = 0;
    HidIo result = HidIo::Failed;
    if (WriteFile(file, report, static_cast<DWORD>(REPORT_SIZE), nullptr, &overlapped) ||
        GetLastError() == ERROR_IO_PENDING)
        result = Finish(file, overlapped, timeoutMs, &written);
    CloseHandle(overlapped.hEvent);
    return result == HidIo::Ok && written == REPORT_SIZE;
}

HidIo SetupApiBackend::Read(HidHandle handle, std::uint8_t* report, int timeoutMs) {
    const HANDLE file = ToHandle(handle);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent) return HidIo::Failed;
    HidIo result = HidIo::Failed;
    DWORD got = 0;
    if (ReadFile(file, report, static_cast<DWORD>(REPORT_SIZE), nullptr, &overlapped) ||
        GetLastError() == ERROR_IO_PENDING)
        result = Finish(file, overlapped, timeoutMs, &got);
    CloseHandle(overlapped.hEvent);
    if (result == HidIo::Ok && got == 0) result = HidIo::Failed;
    return result;
}

HidLock SetupApiBackend::Lock(HidHandle handle, int timeoutMs) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = paths_.find(handle);
        if (it == paths_.end()) return HidLock::Had;
        path = it->second;
    }
    const DWORD turnBy = GetTickCount() + static_cast<DWORD>(timeoutMs);
    const HANDLE mutex = OpenDeviceMutex(path);
    if (!mutex) return HidLock::Had;  // no shared lock to be had: carry on as before
    const DWORD waited = WaitForSingleObject(mutex, static_cast<DWORD>(timeoutMs));
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return HidLock::Busy;
    }
    std::vector<HANDLE> readers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        locks_[handle] = mutex;
        for (const auto& open : paths_)
            if (open.second == path && open.first != handle) readers.push_back(ToHandle(open.first));
    }
    // Within what is left of the turn's time, but never too short to be done.
    const int left = static_cast<int>(turnBy - GetTickCount());
    for (HANDLE reader : readers) FlushQueue(reader, std::max(left, kFlushMs));
    // Left by a program that ended mid-transaction: its reply may still come.
    return waited == WAIT_ABANDONED ? HidLock::Abandoned : HidLock::Had;
}

void SetupApiBackend::Unlock(HidHandle handle) {
    HANDLE held = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = locks_.find(handle);
        if (it == locks_.end()) return;
        held = it->second;
        locks_.erase(it);
    }
    ReleaseMutex(held);
    CloseHandle(held);
}

void SetupApiBackend::Close(HidHandle handle) {
    Unlock(handle);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paths_.erase(handle);
    }
    CloseHandle(ToHandle(handle));
}

}  // namespace

std::unique_ptr<HidBackend> MakePlatformHidBackend() { return std::make_unique<SetupApiBackend>(); }

}  // namespace zelkor

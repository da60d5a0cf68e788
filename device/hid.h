// The HID seam: everything platform-specific about reaching a HID device.
// One implementation per platform lives in device/backends/; callers never
// see a platform type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelkor {

// Every report on the seam is 65 bytes: report ID (always 0 here) + 64 data
// bytes, whatever the platform does underneath.
constexpr std::size_t REPORT_SIZE = 65;

using HidHandle = std::intptr_t;
// Not INVALID_HANDLE_VALUE: windows.h defines that as a macro.
constexpr HidHandle kInvalidHandle = -1;

struct HidInterfaceInfo {
    std::vector<std::wstring> hardwareIds;  // empty when the property can't be read
    std::string path;                       // empty when the path can't be had
    // Changes whenever the device comes back, even at the same path, where
    // the platform can tell; empty where it cannot.
    std::string instance;
    // Where it is plugged in: the same across a replug into the same socket
    // (the USB bus-port path, "1-1.4"); empty when it is not on USB.
    std::string location;
    std::string serial;  // the USB serial number; empty when it has none
};

enum class HidIo { Ok, Timeout, Failed };
enum class HidLock { Had, Abandoned, Busy };

// Why the last open of a path failed while the device is there.
struct HidOpenError {
    std::string reason;  // the system's words, e.g. "Permission denied"
    std::string advice;  // how to grant access; empty when that is not the cause
};

class HidBackend {
public:
    virtual ~HidBackend() = default;

    // The present HID interfaces, in the platform's enumeration order.
    virtual std::vector<HidInterfaceInfo> Enumerate() = 0;
    virtual HidHandle OpenWrite(const std::string& path) = 0;
    virtual HidHandle OpenRead(const std::string& path) = 0;
    // False when the report was not taken. Waits at most timeoutMs where
    // the platform can bound it; on Linux the kernel may hold it for up to
    // 5 s, so the device link calls it on its own thread.
    virtual bool Write(HidHandle handle, const std::uint8_t* report, int timeoutMs) = 0;
    // On anything but Ok the buffer's content is unspecified.
    virtual HidIo Read(HidHandle handle, std::uint8_t* report, int timeoutMs) = 0;
    virtual void Close(HidHandle handle) = 0;

    // The advisory lock other programs see on the device this handle is open
    // on, so that their exchanges never interleave with ours: Busy when it
    // was not had within timeoutMs; Abandoned when it was had from a program
    // that died holding it (where the platform can tell). Released by Unlock
    // or when the handle is closed.
    virtual HidLock Lock(HidHandle, int /*timeoutMs*/) { return HidLock::Had; }
    virtual void Unlock(HidHandle) {}
    // After an OpenWrite or OpenRead failed: why, when the device is there
    // but may not be opened; an empty reason when it is simply gone.
    virtual HidOpenError LastOpenError() { return {}; }
    // What the exchange made of a report it read or of a missing reply
    // ("discarded: ...", "no reply: ..."); only a trace shows it.
    virtual void Note(const std::string& /*what*/) {}
};

// The platform's own backend (hidraw on Linux, SetupDi on Windows): a new
// one, for the caller to own.
std::unique_ptr<HidBackend> MakePlatformHidBackend();

}  // namespace zelkor

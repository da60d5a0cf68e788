// Linux backend on the kernel's hidraw devices.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/hid.h"

namespace zelkor {

// What a HID device's uevent says about it (HID_ID=bus:vendor:product).
struct HidIds {
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
};
std::optional<HidIds> ParseHidUevent(const std::string& uevent);
// The same from a HID device's name (bus:vendor:product.instance).
std::optional<HidIds> ParseHidDeviceName(const std::string& name);

// What a HID device's USB device says of it: its revision (bcdDevice) and
// serial number (empty when it has none).
struct UsbFacts {
    std::optional<unsigned> revision;
    std::string serial;
};

// The USB location ("1-1.4": bus, then ports) in the path of a HID device
// under its USB interface; empty for one that is not on USB.
std::string UsbLocation(const std::string& hidDevicePath);

// Hardware-ID strings in the Windows form, most specific first:
// HID\VID_04D8&PID_FB31&REV_0100, HID\VID_04D8&PID_FB31.
std::vector<std::wstring> HardwareIdsFor(const HidIds& ids, std::optional<unsigned> bcdDevice);

// Where udev reads its rules, in the order it prefers them.
extern const std::vector<std::string> kUdevRuleDirs;
constexpr char kRuleFile[] = "70-zelkor.rules";
// How to let this user open the receiver's node, for a refused open: the
// rule that is installed (the first of `ruleDirs` holding kRuleFile), else
// the source tree's rule (`sourceTree` from SourceTreeOfBuild, may be
// empty), else the package's. Reads the file system; returns at once.
std::string AccessAdvice(const std::vector<std::string>& ruleDirs, const std::string& sourceTree);
// The source tree a build folder was configured from, when `programDir` is
// one (it holds a CMakeCache.txt); empty otherwise.
std::string SourceTreeOfBuild(const std::string& programDir);

class HidrawBackend final : public HidBackend {
public:
    // The roots are parameters so tests can point them at a fixture tree.
    explicit HidrawBackend(std::string sysfsRoot = "/sys", std::string devRoot = "/dev");
    ~HidrawBackend() override;
    HidrawBackend(const HidrawBackend&) = delete;
    HidrawBackend& operator=(const HidrawBackend&) = delete;

    std::vector<HidInterfaceInfo> Enumerate() override;
    HidHandle OpenWrite(const std::string& path) override;
    HidHandle OpenRead(const std::string& path) override;
    // The kernel may hold it up to 5 s (a receiver that takes no output
    // report); the timeout cannot shorten that.
    bool Write(HidHandle handle, const std::uint8_t* report, int timeoutMs) override;
    HidIo Read(HidHandle handle, std::uint8_t* report, int timeoutMs) override;
    void Close(HidHandle handle) override;
    // flock on the node, waited for in the kernel so that the program that
    // waits gets the next turn. A program that dies holding it cannot be
    // told from one that let go: the link keeps its own late-reply window
    // on every stop instead.
    HidLock Lock(HidHandle handle, int timeoutMs) override;
    void Unlock(HidHandle handle) override;
    HidOpenError LastOpenError() override;

private:
    HidHandle Open(const std::string& path, int flags);
    std::vector<std::string> ListNodesLocked();

    std::string sysfsRoot_;
    std::string devRoot_;
    std::mutex mutex_;
    int lastOpenErrno_ = 0;
    int classFd_ = -1;  // the hidraw class directory
    // The USB facts of each HID device listed last time, by its path.
    std::map<std::string, UsbFacts> usb_;
};

}  // namespace zelkor

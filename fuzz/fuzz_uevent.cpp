// Any uevent text, HID device name or sysfs path: parsing never fails
// unsafely, what it accepts makes a well-formed hardware ID, and a USB
// location found in a path is a part of it.
#include <cstdint>
#include <string>

#include "device/backends/hidraw.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& ids : {zelkor::ParseHidUevent(text), zelkor::ParseHidDeviceName(text)}) {
        if (!ids) continue;
        if (ids->vendor > 0xFFFF || ids->product > 0xFFFF || ids->bus > 0xFFFF) __builtin_trap();
        for (const std::wstring& id : zelkor::HardwareIdsFor(*ids, ids->bus)) {
            if (id.rfind(L"HID\\VID_", 0) != 0 || id.size() > 40) __builtin_trap();
        }
    }
    const std::string location = zelkor::UsbLocation(text);
    if (!location.empty() && (text.find("/" + location + ":") == std::string::npos || location.find('/') != std::string::npos))
        __builtin_trap();
    return 0;
}

#include "device/discovery.h"

#include "device/link.h"

namespace zelkor {
namespace {

std::string OpenFailureText(HidBackend& hid, const std::string& path) {
    const HidOpenError error = hid.LastOpenError();
    if (error.reason.empty()) return {};
    std::string text = "the receiver is at " + path + " but cannot be opened: " + error.reason + "\n";
    if (!error.advice.empty()) text += error.advice + "\n";
    return text;
}

}  // namespace

const wchar_t HARDWARE_ID_PATTERN[] = L"Vid_04d8&Pid_fb31";

std::wstring LowerAscii(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

bool MatchesHardwareId(const HidInterfaceInfo& device, const wchar_t* pattern) {
    if (device.hardwareIds.empty()) return false;
    return LowerAscii(device.hardwareIds.front()).find(LowerAscii(pattern)) != std::wstring::npos;
}

int HIDOpen(DeviceLink& link, const wchar_t* pattern, HidHandle* hWrite, HidHandle* hRead) {
    HidBackend& hid = link.Backend();
    for (const HidInterfaceInfo& device : hid.Enumerate()) {
        if (!MatchesHardwareId(device, pattern)) continue;
        // The search ends at the first match, opened or not.
        if (device.path.empty()) break;
        *hWrite = hid.OpenWrite(device.path);
        if (*hWrite != kInvalidHandle) *hRead = hid.OpenRead(device.path);
        if (*hWrite == kInvalidHandle || *hRead == kInvalidHandle) {
            link.SetOpenFailure(OpenFailureText(hid, device.path));
            return 0;
        }
        link.SetOpenFailure({});
        link.Habits().Seen(device.path + '\n' + device.instance);
        return 1;
    }
    link.SetOpenFailure({});
    link.ForgetReceiver();
    return 0;
}

void HIDClose(DeviceLink& link, HidHandle hWrite, HidHandle hRead) {
    HidBackend& hid = link.Backend();
    if (hRead != kInvalidHandle) link.SettleOwedReads(hRead);
    if (hWrite != kInvalidHandle) hid.Close(hWrite);
    if (hRead != kInvalidHandle) hid.Close(hRead);
}

}  // namespace zelkor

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

bool MatchesSelector(const HidInterfaceInfo& device, const std::string& selector) {
    if (selector.empty()) return true;
    const auto lower = [](const std::string& text) {
        std::string out = text;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    return (!device.path.empty() && lower(device.path) == lower(selector)) || device.location == selector ||
           (!device.serial.empty() && lower(device.serial) == lower(selector));
}

std::vector<HidInterfaceInfo> FindReceivers(HidBackend& hid, const wchar_t* pattern, const std::string& selector) {
    std::vector<HidInterfaceInfo> found;
    for (HidInterfaceInfo& device : hid.Enumerate())
        if (MatchesHardwareId(device, pattern) && MatchesSelector(device, selector)) found.push_back(std::move(device));
    return found;
}

std::string DescribeReceiver(const HidInterfaceInfo& device) {
    const auto field = [](const std::string& text) { return text.empty() ? std::string("-") : text; };
    return field(device.path) + " " + field(device.location) + " " + field(device.serial);
}

std::string NoMatchMessage(HidBackend& hid, const wchar_t* pattern, const std::string& selector) {
    if (selector.empty()) return "no receiver found\n";
    const std::vector<HidInterfaceInfo> found = FindReceivers(hid, pattern, {});
    std::string text = "no receiver matches --device " + selector + " (a node, USB location or serial number)\n";
    if (found.empty()) return text + "none found\n";
    for (const HidInterfaceInfo& device : found) text += "found: " + DescribeReceiver(device) + "\n";
    return text;
}

int HIDOpen(DeviceLink& link, const wchar_t* pattern, HidHandle* hWrite, HidHandle* hRead) {
    HidBackend& hid = link.Backend();
    const std::string& selector = link.Selector();
    for (const HidInterfaceInfo& device : hid.Enumerate()) {
        if (!MatchesHardwareId(device, pattern) || !MatchesSelector(device, selector)) continue;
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
    link.SetOpenFailure(selector.empty() ? std::string() : NoMatchMessage(hid, pattern, selector));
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

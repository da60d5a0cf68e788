/*
 * Enumerates HID interfaces through the backend and keeps those whose first hardware ID contains
 * the pattern and that the selector names. The first of these is opened as a write handle plus a
 * read handle, and every search enumerates afresh. HIDOpen records on the link why an open failed,
 * or what was found instead. On success it passes the link's habits the path and instance; when
 * nothing matched, it tells them to forget.
 */
#include "device/discovery.h"

#include "device/link.h"

namespace zelkor {
namespace {

std::string OpenFailureText(HidBackend& hid, const std::string& path) {
    const HidOpenError error = hid.LastOpenError();
    // An empty reason means the device is gone rather than refused, and that is reported as no
    // text.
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
    // A substring match, so the pattern may sit anywhere in the ID.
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
    // Path and serial compare whole and case-blind, and an empty one never matches; the location
    // compares exactly.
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
    // Enumerates again with no selector, so the message lists every receiver present that the
    // selector failed to name.
    const std::vector<HidInterfaceInfo> found = FindReceivers(hid, pattern, {});
    std::string text = "no receiver matches --device " + selector + " (a node, USB location or serial number)\n";
    if (found.empty()) return text + "none found\n";
    for (const HidInterfaceInfo& device : found) text += "found: " + DescribeReceiver(device) + "\n";
    return text;
}

std::optional<HidInterfaceInfo> FirstReceiver(HidBackend& hid, const wchar_t* pattern, const std::string& selector) {
    for (HidInterfaceInfo& device : hid.Enumerate()) {
        if (!MatchesHardwareId(device, pattern) || !MatchesSelector(device, selector)) continue;
        // The search ends at the first match, opened or not.
        if (device.path.empty()) break;
        return std::move(device);
    }
    return std::nullopt;
}

std::string OpenPair(HidBackend& hid, const std::string& path, HidHandle* hWrite, HidHandle* hRead) {
    *hWrite = hid.OpenWrite(path);
    *hRead = *hWrite != kInvalidHandle ? hid.OpenRead(path) : kInvalidHandle;
    if (*hWrite != kInvalidHandle && *hRead != kInvalidHandle) return {};
    // The error is fetched right after the failed open, before any Close.
    const std::string refused = OpenFailureText(hid, path);
    // A write handle whose read partner failed is closed, so both end up invalid.
    if (*hWrite != kInvalidHandle) hid.Close(*hWrite);
    *hWrite = kInvalidHandle;
    return refused;
}

int HIDOpen(DeviceLink& link, const wchar_t* pattern, HidHandle* hWrite, HidHandle* hRead) {
    HidBackend& hid = link.Backend();
    const std::string& selector = link.Selector();
    *hWrite = *hRead = kInvalidHandle;
    const std::optional<HidInterfaceInfo> device = FirstReceiver(hid, pattern, selector);
    if (!device) {
        // With no selector, an absent receiver leaves an empty message.
        link.SetOpenFailure(selector.empty() ? std::string() : NoMatchMessage(hid, pattern, selector));
        link.Habits().Forget();
        return 0;
    }
    link.SetOpenFailure(OpenPair(hid, device->path, hWrite, hRead));
    if (*hWrite == kInvalidHandle) return 0;
    // The key joins path and instance with a newline.
    link.Habits().Seen(device->path + '\n' + device->instance);
    return 1;
}

void HIDClose(DeviceLink& link, HidHandle hWrite, HidHandle hRead) {
    HidBackend& hid = link.Backend();
    if (hWrite != kInvalidHandle) hid.Close(hWrite);
    if (hRead != kInvalidHandle) hid.Close(hRead);
}

}  // namespace zelkor

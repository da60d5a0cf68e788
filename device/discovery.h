// Finding the receiver by its hardware ID and opening it as a pair of
// handles.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/hid.h"

namespace zelkor {

class DeviceLink;

extern const wchar_t HARDWARE_ID_PATTERN[];  // L"Vid_04d8&Pid_fb31"

// Lowercases A-Z only, so no locale can change other characters.
std::wstring LowerAscii(std::wstring text);

// Only the first hardware-ID string counts, matched without regard to case.
bool MatchesHardwareId(const HidInterfaceInfo& device, const wchar_t* pattern);

// Whether `selector` names this device: its node path or serial number
// (both without regard to the case of A-Z, as Windows writes them), or its
// USB location. An empty selector names any.
bool MatchesSelector(const HidInterfaceInfo& device, const std::string& selector);

// The receivers present that `selector` names, in the platform's
// enumeration order. Takes as long as the backend's enumeration.
std::vector<HidInterfaceInfo> FindReceivers(HidBackend& hid, const wchar_t* pattern, const std::string& selector);

// One line for a receiver: "NODE LOCATION SERIAL", "-" for what it lacks.
std::string DescribeReceiver(const HidInterfaceInfo& device);
// Lines for standard error when no receiver is there that `selector` names:
// what was looked for and every receiver found. "no receiver found" when
// no selector was given.
std::string NoMatchMessage(HidBackend& hid, const wchar_t* pattern, const std::string& selector);

// The first receiver `selector` names (any, when empty) that has a path.
std::optional<HidInterfaceInfo> FirstReceiver(HidBackend& hid, const wchar_t* pattern, const std::string& selector);
// Opens both handles on `path`; on failure both are left invalid, and the
// result says why the receiver that is there could not be opened (empty
// when it opened, or is simply gone).
std::string OpenPair(HidBackend& hid, const std::string& path, HidHandle* hWrite, HidHandle* hRead);

// 1 when the first matching device (one the link's selector names, if it
// has one) was found and both handles opened, else 0, with both handles
// invalid. Notes on the link why a receiver that is there could not be
// opened, or what was found when none matched the selector. Takes as long
// as the system's open takes.
int HIDOpen(DeviceLink& link, const wchar_t* pattern, HidHandle* hWrite, HidHandle* hRead);
// Closes hWrite, then hRead, each unless invalid.
void HIDClose(DeviceLink& link, HidHandle hWrite, HidHandle hRead);

}  // namespace zelkor

/*
 * Checks how SplitMultiString turns a hardware-ID buffer and its reported byte count into strings,
 * and that MatchesHardwareId compares only the first of those strings with HARDWARE_ID_PATTERN.
 * Split treats a wide string as the property buffer. Raw keeps the embedded nulls, so each case
 * buffer holds exactly the characters written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/discovery.h"
#include "device/backends/multi_string.h"

namespace zelkor::testing {
namespace {

using Strings = std::vector<std::wstring>;

// The hardware-ID property as the setup API hands it over: a buffer and
// the byte count it reported.
Strings Split(const std::wstring& buffer, std::size_t bytes) {
    return SplitMultiString(buffer.data(), bytes);
}

// Byte counts are characters times W, so 2 * W - 1 stops one byte short of the second character
// and leaves only the first.
constexpr std::size_t W = sizeof(wchar_t);

// A literal with its embedded nulls (without the one the compiler adds).
template <std::size_t N>
std::wstring Raw(const wchar_t (&text)[N]) {
    // N includes the compiler's closing null, so Raw(L"\0\0") gives two characters: an empty
    // string, then the end of the list.
    return std::wstring(text, N - 1);
}

TEST(MultiString, SplitsTheHardwareIdListTheWayTheSetupApiReportsIt) {
    const std::wstring full = Raw(L"HID\\VID_04D8&PID_FB31&REV_0100\0HID\\VID_04D8&PID_FB31\0\0");
    struct Case {
        const char* what;
        std::wstring buffer;
        std::size_t bytes;
        Strings expected;
    } cases[] = {
        {"two strings, list ended", full, full.size() * W,
         {L"HID\\VID_04D8&PID_FB31&REV_0100", L"HID\\VID_04D8&PID_FB31"}},
        {"size counts bytes past the list end", full + std::wstring(4, L'x'), (full.size() + 4) * W,
         {L"HID\\VID_04D8&PID_FB31&REV_0100", L"HID\\VID_04D8&PID_FB31"}},
        {"last string unterminated", Raw(L"A\0BC"), 4 * W, {L"A", L"BC"}},
        {"odd byte count drops the partial character", Raw(L"AB"), 2 * W - 1, {L"A"}},
        {"empty list", Raw(L"\0\0"), 2 * W, {}},
        {"no bytes", Raw(L"A"), 0, {}},
        {"empty first string ends the list", Raw(L"\0B\0\0"), 4 * W, {}},
    };
    // The case name goes into the failure message, so a failure shows which buffer shape broke.
    for (const Case& c : cases) EXPECT_EQ(Split(c.buffer, c.bytes), c.expected) << c.what;
    // A null buffer gives an empty list, whatever byte count is claimed.
    EXPECT_EQ(SplitMultiString(nullptr, 16), Strings{});
}

TEST(MultiString, OnlyTheFirstStringOfTheListIsMatched) {
    const std::wstring later = Raw(L"HID\\VID_845E&PID_0001\0HID\\VID_04D8&PID_FB31\0\0");
    // The pattern's ID is in the list but comes second, so it is not matched; "p" fills the path.
    EXPECT_FALSE(MatchesHardwareId({Split(later, later.size() * W), "p"}, HARDWARE_ID_PATTERN));
    const std::wstring first = Raw(L"hid\\vid_04d8&pid_fb31\0\0");
    // Lowercase hex and prefix still match, so the comparison ignores case.
    EXPECT_TRUE(MatchesHardwareId({Split(first, first.size() * W), "p"}, HARDWARE_ID_PATTERN));
}

}  // namespace
}  // namespace zelkor::testing

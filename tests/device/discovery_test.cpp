/*
 * Tests how DeviceLink finds and opens the receiver. MatchesHardwareId tests only the first
 * hardware ID and ignores ASCII case. HIDOpen opens a separate write handle and read handle on the
 * simulated receiver, and when the read open fails it closes what it opened. Discovery stops at
 * the first match even when that match has no path. An open failure is reported once until it
 * changes. Two small HidBackend fakes script Enumerate and the opens, and each HIDOpen is followed
 * by HIDClose so the open-handle count returns to zero.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "device/discovery.h"
#include "tests/support/recording.h"

namespace zelkor::testing {
namespace {

// Text after the pattern, such as &REV_0100, &MI_00 or a Kelvin sign, still matches, but an ID cut
// short before the pattern's end does not.
TEST(HardwareIdMatch, OnlyTheFirstStringCountsAndCaseIsIgnored) {
    struct Case {
        std::vector<std::wstring> ids;
        bool matches;
    } cases[] = {
        {{L"HID\\VID_04D8&PID_FB31&REV_0100"}, true},
        {{L"hid\\vid_04d8&pid_fb31"}, true},
        {{L"HID\\Vid_04D8&pID_Fb31&MI_00"}, true},
        {{L"HID\\VID_04D8&PID_FB32", L"HID\\VID_04D8&PID_FB31"}, false},
        {{L"HID\\VID_845E&PID_0001"}, false},
        {{}, false},
        // Lowercasing touches A-Z only: a Kelvin sign is not a 'k'.
        {{L"HID\\VID_04D8&PID_FB31\u212A"}, true},
        {{L"HID\\VID_04D8&PID_FB3"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesHardwareId({c.ids, "p", "", "", ""}, HARDWARE_ID_PATTERN), c.matches)
            << (c.ids.empty() ? std::string("(none)") : std::string(c.ids[0].begin(), c.ids[0].end()));
    }
    // Only A to Z are lowered: U+00C4 and U+212A come back unchanged.
    EXPECT_EQ(LowerAscii(L"AZaz\u00C4\u212A"), L"azaz\u00C4\u212A");
}

using Discovery = SimulatedReceiverTest;

TEST_F(Discovery, OpensTheReceiverAsAWriteAndAReadHandle) {
    // An unrelated device is present, and HIDOpen must pass over it.
    sim.AddOtherDevice({L"HID\\VID_845E&PID_0001"});
    HidHandle w = kInvalidHandle, r = kInvalidHandle;
    // 1 means the receiver was found and both handles were opened.
    ASSERT_EQ(HIDOpen(link, HARDWARE_ID_PATTERN, &w, &r), 1);
    EXPECT_NE(w, kInvalidHandle);
    EXPECT_NE(r, kInvalidHandle);
    EXPECT_NE(w, r);
    EXPECT_EQ(sim.OpenHandles(), 2u);
    HIDClose(link, w, r);
    EXPECT_EQ(sim.OpenHandles(), 0u);
}

TEST_F(Discovery, AbsentOrUnmatchedLeavesBothHandlesInvalid) {
    // The receiver's ID here is second in the list, so it is not a match and both handles stay
    // invalid.
    sim.SetHardwareIds({L"HID\\VID_1234&PID_5678", L"HID\\VID_04D8&PID_FB31"});
    HidHandle w = kInvalidHandle, r = kInvalidHandle;
    EXPECT_EQ(HIDOpen(link, HARDWARE_ID_PATTERN, &w, &r), 0);
    EXPECT_EQ(w, kInvalidHandle);
    EXPECT_EQ(r, kInvalidHandle);

    sim.SetHardwareIds({L"HID\\VID_04D8&PID_FB31"});
    sim.SetPresent(false);
    EXPECT_EQ(HIDOpen(link, HARDWARE_ID_PATTERN, &w, &r), 0);
    EXPECT_EQ(w, kInvalidHandle);
    EXPECT_EQ(r, kInvalidHandle);
    // HIDClose is given two invalid handles and leaves the open-handle count at zero.
    HIDClose(link, w, r);  // closing an unopened pair is harmless
    EXPECT_EQ(sim.OpenHandles(), 0u);
}

TEST_F(Discovery, AFailedReadOpenLeavesNothingOpen) {
    // The write open succeeds first, so returning zero open handles means HIDOpen closed it again.
    sim.SetFailOpenRead(true);
    HidHandle w = kInvalidHandle, r = kInvalidHandle;
    EXPECT_EQ(HIDOpen(link, HARDWARE_ID_PATTERN, &w, &r), 0);
    EXPECT_EQ(w, kInvalidHandle);
    EXPECT_EQ(r, kInvalidHandle);
    EXPECT_EQ(sim.OpenHandles(), 0u);
}

// A backend whose first matching device has no path: the search stops there.
class TwoReceivers final : public HidBackend {
public:
    std::vector<HidInterfaceInfo> Enumerate() override {
        // The first entry matches but has an empty path; the second, with path "second", is never
        // reached.
        return {{{L"HID\\VID_04D8&PID_FB31"}, "", "", "", ""}, {{L"HID\\VID_04D8&PID_FB31"}, "second", "", "", ""}};
    }
    // Every open attempt raises opens, so zero at the end shows no open was tried at all.
    HidHandle OpenWrite(const std::string&) override { return ++opens; }
    HidHandle OpenRead(const std::string&) override { return ++opens; }
    bool Write(HidHandle, const std::uint8_t*, int) override { return false; }
    HidIo Read(HidHandle, std::uint8_t*, int) override { return HidIo::Failed; }
    void Close(HidHandle) override {}
    int opens = 0;
};

TEST(DiscoveryStops, AtTheFirstMatchEvenWhenItCannotBeOpened) {
    TwoReceivers backend;
    DeviceLink link(backend);
    HidHandle w = kInvalidHandle, r = kInvalidHandle;
    EXPECT_EQ(HIDOpen(link, HARDWARE_ID_PATTERN, &w, &r), 0);
    EXPECT_EQ(backend.opens, 0);
}

// A receiver whose node is there but may not be opened.
class DeniedReceiver final : public HidBackend {
public:
    std::vector<HidInterfaceInfo> Enumerate() override {
        return {{{L"HID\\VID_04D8&PID_FB31"}, "/dev/hidraw3", "", "", ""}};
    }
    // Only the write open obeys denied; the read open always succeeds.
    HidHandle OpenWrite(const std::string&) override { return denied ? kInvalidHandle : 7; }
    HidHandle OpenRead(const std::string&) override { return 8; }
    bool Write(HidHandle, const std::uint8_t*, int) override { return false; }
    HidIo Read(HidHandle, std::uint8_t*, int) override { return HidIo::Failed; }
    void Close(HidHandle) override {}
    // This reason and hint are what appear in OpenFailureMessage, each on its own line.
    HidOpenError LastOpenError() override { return {"Permission denied", "to grant access, do this"}; }
    bool denied = true;
};

TEST(OpenFailure, IsToldOnceWithTheReasonAndHowToGrantAccessUntilItChanges) {
    DeniedReceiver backend;
    DeviceLink link(backend);
    char text[1024] = {};
    // The size leaves the final byte of text unwritten, so it stays a null terminator after
    // fclose.
    std::FILE* stream = fmemopen(text, sizeof text - 1, "w");
    ASSERT_NE(stream, nullptr);
    auto open = [&link] {
        HidHandle w = kInvalidHandle, r = kInvalidHandle;
        const int found = HIDOpen(link, HARDWARE_ID_PATTERN, &w, &r);
        HIDClose(link, w, r);
        return found;
    };
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(link.OpenFailureMessage(),
              "the receiver is at /dev/hidraw3 but cannot be opened: Permission denied\n"
              "to grant access, do this\n");
    link.ReportOpenFailure(stream, "prog");
    EXPECT_EQ(open(), 0);
    link.ReportOpenFailure(stream, "prog");  // the same failure again: said already
    backend.denied = false;
    // Success clears the message, so the later denial counts as new and is reported again.
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(link.OpenFailureMessage(), "");
    link.ReportOpenFailure(stream, "prog");
    backend.denied = true;
    EXPECT_EQ(open(), 0);
    link.ReportOpenFailure(stream, "prog");  // denied once more, after it worked
    std::fclose(stream);
    const std::string once =
        "prog: the receiver is at /dev/hidraw3 but cannot be opened: Permission denied\n"
        "prog: to grant access, do this\n";
    // Only the first denial and the one after the success were written; the repeat and the report
    // after success added nothing.
    EXPECT_EQ(std::string(text), once + once);
}

}  // namespace
}  // namespace zelkor::testing

/*
 * Checks the raw HID reports the link's exchange calls send and what those calls hand back, using
 * one HID pair that each test opens on the simulated receiver. Every exchange leaves lines in
 * g_events. A setting command's lines may begin with "pause 10". Next comes "> " and the report in
 * hex, starting with report ID 00. Last is a "< " line, either the reply or why none came. The
 * tests compare these lines, and the values and status bytes the calls return, under the
 * simulator's faults.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "device/discovery.h"
#include "tests/support/recording.h"
#include "device/report.h"

namespace zelkor::testing {
namespace {

class ReportTest : public SimulatedReceiverTest {
protected:
    void SetUp() override {
        SimulatedReceiverTest::SetUp();
        ASSERT_EQ(HIDOpen(link, HARDWARE_ID_PATTERN, &w, &r), 1);
        // Clearing after the open leaves g_events holding only the exchanges the test itself
        // makes.
        g_events.clear();
    }
    void TearDown() override {
        HIDClose(link, w, r);
        SimulatedReceiverTest::TearDown();
    }
    HidHandle w = kInvalidHandle, r = kInvalidHandle;
};

// Zeros(3) gives "00 00 00". The first byte has no leading space, so the text joins the head with
// a single space.
std::string Zeros(std::size_t bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes; ++i) text += i ? " 00" : "00";
    return text;
}

struct ReportCase {
    const char* name;
    std::function<void(HidHandle, HidHandle)> exchange;
    std::string head;  // bytes after the report ID, then zeros up to 64
    // Whether the exchange must begin with "pause 10". Only the HIDWriteCommand and HIDReadCommand
    // cases expect it; tune and reset do not.
    bool paused;
};

TEST_F(ReportTest, OutputReportsCarryCodeAndLittleEndianPayloadThenZeros) {
    const std::uint8_t gain59[2] = {59, 0};
    const std::uint8_t one = 1;
    // A tune goes out as command 65 and then the hertz, little-endian. For example, 100 kHz is
    // 100000 = 0x000186A0, sent as a0 86 01 00. 145000 kHz is 145000000 = 0x08A48640, sent as 40
    // 86 a4 08.
    const ReportCase cases[] = {
        {"100 kHz", [this](HidHandle a, HidHandle b) { HIDSetFreq(link, a, b, 100); }, "65 a0 86 01 00", false},
        {"2500000 kHz", [this](HidHandle a, HidHandle b) { HIDSetFreq(link, a, b, 2500000); }, "65 00 f9 02 95", false},
        {"145000 kHz", [this](HidHandle a, HidHandle b) { HIDSetFreq(link, a, b, 145000); }, "65 40 86 a4 08", false},
        {"IF gain 59", [&, this](HidHandle a, HidHandle b) { HIDWriteCommand(link, a, b, CMD_SET_IF_GAIN, gain59, 2); }, "75 3b 00", true},
        {"bias-T on", [&, this](HidHandle a, HidHandle b) { HIDWriteCommand(link, a, b, CMD_SET_BIAS_T, &one, 1); }, "7e 01", true},
        {"read IF filter", [this](HidHandle a, HidHandle b) { std::uint8_t v; HIDReadCommand(link, a, b, CMD_GET_IF_FILTER, &v, 1); }, "a2", true},
        {"read frequency", [this](HidHandle a, HidHandle b) { std::uint8_t v[4]; HIDReadCommand(link, a, b, CMD_GET_FREQ, v, 4); }, "66", true},
        {"reset", [this](HidHandle a, HidHandle b) { HIDReset(link, a, b); }, "ff", false},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        c.exchange(w, r);
        // Each head byte takes two hex digits and a space, except the last. So "65 a0 86 01 00"
        // (14 characters) counts (14 + 1) / 3 = 5 bytes, and the remaining 59 must be zeros.
        const std::size_t headBytes = (c.head.size() + 1) / 3;
        std::vector<std::string> expected;
        if (c.paused) expected.push_back("pause 10");
        expected.push_back("> 00 " + c.head + " " + Zeros(64 - headBytes));
        ASSERT_EQ(g_events.size(), expected.size() + 1);  // + the reply
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(g_events[i], expected[i]);
        EXPECT_EQ(g_events.back().rfind("< ", 0), 0u);
    }
}

TEST_F(ReportTest, StatusByteIsReturnedUnchanged) {
    for (int status : {0, 2, 255, 1}) {  // 1 last: that reset is carried out
        SCOPED_TRACE(status);
        sim.Faults().status = static_cast<std::uint8_t>(status);
        std::uint8_t value = 0xEE;
        // The status byte comes back as the reply carried it, even when it is not REPLY_OK.
        EXPECT_EQ(HIDReadCommand(link, w, r, CMD_GET_LNA_ENABLE, &value, 1), status);
        EXPECT_EQ(value, 1) << "data is copied whatever the status";
        EXPECT_EQ(HIDSetFreq(link, w, r, 145000), status);
        EXPECT_EQ(HIDReset(link, w, r), status);  // refused resets keep the receiver
    }
}

TEST_F(ReportTest, ReadCopiesOnlyTheAskedLengthAndNeverPastTheReport) {
    std::uint8_t buffer[300];
    std::memset(buffer, 0xEE, sizeof buffer);
    // A zero length copies nothing, so the guard byte stays 0xEE.
    EXPECT_EQ(HIDReadCommand(link, w, r, CMD_GET_FREQ, buffer, 0), REPLY_OK);
    EXPECT_EQ(buffer[0], 0xEE);

    sim.Faults().garbage = true;
    // Asking 255 bytes from a garbage reply copies at most MAX_READ_DATA of them, so the guard at
    // that index survives.
    HIDReadCommand(link, w, r, CMD_GET_FREQ, buffer, 255);
    EXPECT_EQ(buffer[MAX_READ_DATA], 0xEE) << "62 reply bytes at most";

    sim.Faults().garbage = false;
    std::uint8_t frequency[4] = {};
    HIDReadCommand(link, w, r, CMD_GET_FREQ, frequency, 4);
    // Reassembled little-endian, the four bytes give the simulator's starting 100000000 Hz.
    EXPECT_EQ(frequency[0] | frequency[1] << 8 | frequency[2] << 16 | uint32_t(frequency[3]) << 24,
              100000000u);
}

TEST_F(ReportTest, OverlongPayloadIsCutToTheReport) {
    std::uint8_t payload[255];
    std::memset(payload, 0xAB, sizeof payload);
    HIDWriteCommand(link, w, r, 0x01, payload, 255);
    // g_events[0] is the pause before a setting command, so index 1 is the report itself: ID 00,
    // code 01, then the first 0xab of the payload.
    EXPECT_EQ(g_events[1].substr(2, 8), "00 01 ab") << g_events[1];
    // The line is "> " plus REPORT_SIZE bytes of three characters each, minus the last space, so
    // the payload is cut to fit the report.
    EXPECT_EQ(g_events[1].size(), 2 + REPORT_SIZE * 3 - 1);
}

TEST_F(ReportTest, FailedTransfersGiveStatusZeroAndZeroData) {
    std::uint8_t value = 0xEE;
    // Once the status byte is lost, the call returns 0 and zeroes the value rather than leaving
    // 0xEE in place.
    sim.Faults().replyLength = 1;  // the status byte is lost
    EXPECT_EQ(HIDReadCommand(link, w, r, CMD_GET_LNA_ENABLE, &value, 1), 0);
    EXPECT_EQ(value, 0);

    // With the receiver gone, the write itself fails. No reply is read, and the trace names the
    // cause.
    sim.SetPresent(false);
    value = 0xEE;
    EXPECT_EQ(HIDReadCommand(link, w, r, CMD_GET_LNA_ENABLE, &value, 1), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(g_events.back(), "< no reply: write failed") << "the trace says why, not zeros";
}

}  // namespace
}  // namespace zelkor::testing

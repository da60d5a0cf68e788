/*
 * Checks each DeviceLink transaction against the simulated receiver: the log lines it leaves,
 * whether it found the receiver, the status it got, what went out on the wire and how long it
 * waited. Each transaction starts its log afresh, opens or reuses one HID pair, and makes its
 * exchange. The tests then read the simulator's settings, Sent() and g_events to see what reached
 * the receiver. A frequency correction set on the link changes the hertz a tune sends and how a
 * read of the frequency is shown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cwchar>

#include "tests/support/recording.h"
#include "device/report.h"
#include "device/transactions.h"

namespace zelkor::testing {
namespace {

using Lines = std::vector<std::wstring>;
// Every case below starts its log with one of these two pairs: receiver opened and found, or not
// opened and not found.
const std::wstring kOpened = L"HIDOpen of Vid_04d8&Pid_fb31 returns 1";
const std::wstring kNotOpened = L"HIDOpen of Vid_04d8&Pid_fb31 returns 0";
const std::wstring kFound = L"Success, Zelkor found.";
const std::wstring kNotFound = L"Error, Zelkor not found: is Zelkor correctly installed?";

using Transactions = SimulatedReceiverTest;

TransactionResult WriteBiasT(DeviceLink& link) {
    const std::uint8_t on = 1;
    return WriteSetting(link, CMD_SET_BIAS_T, &on, 1);
}

TEST_F(Transactions, LogLinesForEveryOutcome) {
    struct Case {
        const char* name;
        std::function<void(SimulatedHid&)> setup;
        std::function<void()> run;
        Lines expected;
    };
    std::uint8_t value = 0;
    // Success is status 1 for every kind of transaction here. Failures differ by kind: a write
    // refused shows 2, a read error 255, and a refused reset or tune 0. A frequency read logs only
    // its first byte: the simulator's 100000000 Hz is 0x05F5E100, whose low byte is 00.
    const Case cases[] = {
        {"write ok", [](SimulatedHid&) {}, [this] { WriteBiasT(link); },
         {kOpened, kFound, L"HIDWriteCommand returns 1", L"Success, Zelkor write register."}},
        {"write refused", [](SimulatedHid& s) { s.Faults().status = 2; }, [this] { WriteBiasT(link); },
         {kOpened, kFound, L"HIDWriteCommand returns 2", L"Error, Zelkor register NOT written."}},
        {"read ok", [](SimulatedHid&) {}, [&] { ReadSetting(link, CMD_GET_LNA_ENABLE, &value, 1); },
         {kOpened, kFound, L"HIDReadCommand returns 1", L"Success, Zelkor read command, value: 1"}},
        {"read frequency shows the first byte", [](SimulatedHid&) {},
         [this] { std::uint8_t f[4]; ReadSetting(link, CMD_GET_FREQ, f, 4); },
         {kOpened, kFound, L"HIDReadCommand returns 1", L"Success, Zelkor read command, value: 0"}},
        {"read status 255", [](SimulatedHid& s) { s.Faults().status = 255; },
         [&] { ReadSetting(link, CMD_GET_LNA_ENABLE, &value, 1); },
         {kOpened, kFound, L"HIDReadCommand returns 255", L"Error, Zelkor read command."}},
        {"bootloader refused", [](SimulatedHid& s) { s.Faults().status = 0; }, [this] { SwitchToBootloader(link); },
         {kOpened, kFound, L"HIDReset returns 0", L"Error, Zelkor NOT reset."}},
        {"bootloader", [](SimulatedHid&) {}, [this] { SwitchToBootloader(link); },
         {kOpened, kFound, L"HIDReset returns 1", L"Success, Zelkor reset to bootloader."}},
        {"tune refused", [](SimulatedHid& s) { s.Faults().status = 0; },
         [this] { SetFrequencyTransaction(link, 2500000, nullptr); },
         {kOpened, kFound, L"HIDSetFreq of 2500000 returns 0", L"Error, Zelkor frequency NOT set."}},
        {"tune", [](SimulatedHid&) {}, [this] { SetFrequencyTransaction(link, 145000, nullptr); },
         {kOpened, kFound, L"HIDSetFreq of 145000 returns 1", L"Success, Zelkor frequency set."}},
        {"absent", [](SimulatedHid& s) { s.SetPresent(false); }, [this] { WriteBiasT(link); },
         {kNotOpened, kNotFound}},
        {"absent read", [](SimulatedHid& s) { s.SetPresent(false); },
         [&] { ReadSetting(link, CMD_GET_LNA_ENABLE, &value, 1); }, {kNotOpened, kNotFound}},
        {"absent tune", [](SimulatedHid& s) { s.SetPresent(false); },
         [this] { SetFrequencyTransaction(link, 100, nullptr); }, {kNotOpened, kNotFound}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults and presence are reset so each case starts from a working receiver, whatever the
        // previous case changed.
        sim.Faults() = {};
        sim.SetPresent(true);
        c.setup(sim);
        // "left over" never appears in the expected lines, so every transaction must clear the log
        // before writing its own.
        log.Append(L"left over");
        c.run();
        EXPECT_EQ(log.Lines(), c.expected);
        // The pair stays open between transactions, so two handles may remain after a case, but
        // never more.
        EXPECT_LE(sim.OpenHandles(), 2u) << "one pair at most, kept for the next transaction";
    }
}

TEST_F(Transactions, ReadSettingReportsFoundNotStatus) {
    std::uint8_t value = 0xEE, status = 0xEE;
    sim.Faults().status = 0;
    // A found receiver gives 1 even when its status is 0. The status goes out separately.
    EXPECT_EQ(ReadSetting(link, CMD_GET_MIXER_GAIN, &value, 1, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(value, 1) << "the reply's data arrives whatever the status";

    sim.SetPresent(false);
    value = 0xEE;
    EXPECT_EQ(ReadSetting(link, CMD_GET_MIXER_GAIN, &value, 1, &status), 0);
    EXPECT_EQ(value, 0xEE) << "untouched when the receiver is not found";
}

TEST_F(Transactions, TuneRunsItsFollowUpAfterItsExchangeAndBeforeTheSuccessLine) {
    std::size_t sentBeforeFollowUp = 0;
    // The follow-up is handed to the tune and runs inside it, here making a read of its own on the
    // same link.
    const auto result = SetFrequencyTransaction(link, 145000, [&] {
        sentBeforeFollowUp = Sent().size();
        std::uint8_t f[4];
        ReadSetting(link, CMD_GET_FREQ, f, 4);  // clears the log, as the panel's refresh does
    });
    EXPECT_TRUE(result.Succeeded());
    // Only the tune's own report had been sent when the follow-up started.
    EXPECT_EQ(sentBeforeFollowUp, 1u);
    // The follow-up's read cleared the log, so its lines come first. 145000000 Hz is 0x08A48640,
    // logged as its low byte 0x40 = 64. The tune's success line is appended after the follow-up
    // returns.
    EXPECT_EQ(log.Lines(), (Lines{kOpened, kFound, L"HIDReadCommand returns 1",
                                  L"Success, Zelkor read command, value: 64",
                                  L"Success, Zelkor frequency set."}));
    EXPECT_EQ(sim.Settings().frequencyHz, 145000000u);

    bool ran = false;
    sim.Faults().status = 2;
    // Status 2 makes the tune fail, and the follow-up is then never run.
    EXPECT_FALSE(SetFrequencyTransaction(link, 145000, [&] { ran = true; }).Succeeded());
    EXPECT_FALSE(ran);
}

// The bytes on the wire, worked out by hand from hertz x (1 + ppm / 10^6):
// the log line shows them in kilohertz, the read gives back what was asked.
TEST_F(Transactions, ACorrectedTuneSendsTheCorrectedHertzAndReadsBackTheFrequencyAskedFor) {
    // Worked numbers for the first two cases. With 10 ppm, 145000000 x 1.00001 = 145001450 =
    // 0x08A48BEA, sent as ea 8b a4 08. With -0.3 ppm, 145000000 x 0.9999997 = 144999956.5, sent as
    // 144999957.
    struct Case {
        const char* ppm;
        std::uint32_t kilohertz;
        const char* sent;
        const wchar_t* line;
        std::uint32_t holds;  // what the receiver is tuned to after it
        std::uint32_t shown;  // what a read gives back then
    } cases[] = {
        {"10", 145000, "65 ea 8b a4 08", L"HIDSetFreq of 145001.450 returns 1", 145001450, 145000000},
        {"-0.3", 145000, "65 15 86 a4 08", L"HIDSetFreq of 144999.957 returns 1", 144999957, 145000000},
        // Whole kilohertz after all: the line as without a correction.
        {"0.01", 1000, "65 40 42 0f 00", L"HIDSetFreq of 1000 returns 1", 1000000, 1000000},
        // Below what the receiver takes, although 100 kHz was in range.
        {"-200", 100, "65 8c 86 01 00", L"HIDSetFreq of 99.980 returns 0", 1000000, 1000200},
    };
    // In the -200 ppm case, 99980 Hz = 0x0001868C is refused with status 0. The receiver therefore
    // keeps the previous case's 1000000 Hz, which reads back under -200 ppm as 1000200.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ppm);
        // Each case's text is taken as a valid correction; the result of Parse is dereferenced
        // without a check.
        link.SetCorrection(*FrequencyCorrection::Parse(c.ppm));
        g_events.clear();
        const TransactionResult result = SetFrequencyTransaction(link, c.kilohertz, nullptr);
        // Success is expected exactly when the logged status, the line's last character, is 1.
        EXPECT_EQ(result.Succeeded(), c.line[std::wcslen(c.line) - 1] == L'1');
        ASSERT_EQ(Sent().size(), 1u);
        EXPECT_EQ(Head(Sent()[0], 5), c.sent);
        // Index 2 is the line after the opened and found lines.
        EXPECT_EQ(log.Lines().at(2), c.line);
        EXPECT_EQ(sim.Settings().frequencyHz, c.holds);
        const FrequencyReading reading = ReadFrequency(link);
        EXPECT_TRUE(reading.Succeeded());
        // wireHertz is what the receiver holds. hertz is that value with the link's correction
        // taken back out.
        EXPECT_EQ(reading.wireHertz, c.holds);
        EXPECT_EQ(reading.hertz, c.shown);
        // What crossed the wire: the first byte of the hertz the receiver holds.
        EXPECT_EQ(log.Lines().back(), L"Success, Zelkor read command, value: " + std::to_wstring(c.holds & 0xFF));
    }
}

// Without a log view the transaction still reaches the receiver. The pause is swapped for a no-op
// so no real wait happens, and the previous one is put back afterwards.
TEST(TransactionsWithoutLogView, StillReachTheReceiver) {
    SimulatedHid sim;
    DeviceLink link(sim);
    const PauseFunction previous = SetPauseFunction([](unsigned) {});
    const std::uint8_t on = 1;
    EXPECT_TRUE(WriteSetting(link, CMD_SET_BIAS_T, &on, 1).Succeeded());
    EXPECT_EQ(sim.Settings().biasT, 1);
    SetPauseFunction(previous);
}

TEST_F(Transactions, SilentReceiverTimesOutWithStatusZero) {
    sim.Faults().silent = true;
    std::uint8_t value = 0xEE, status = 0xEE;
    const auto start = std::chrono::steady_clock::now();
    // The result is 1 because the receiver was found. The missing reply shows up only as status 0
    // and value 0.
    EXPECT_EQ(ReadSetting(link, CMD_GET_IF_GAIN, &value, 1, &status), 1);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(log.Lines().back(), L"Error, Zelkor read command.");
    // Bounded, not timed: the wait is the reply timeout, not forever.
    EXPECT_GE(waited, std::chrono::milliseconds(REPLY_TIMEOUT_MS));
    EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST_F(Transactions, UnplugMidExchangeFailsAtOnceThenNotFound) {
    // The receiver leaves after one report, so the write goes out but no reply can come.
    sim.UnplugAfterReports(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WriteBiasT(link).Succeeded());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(REPLY_TIMEOUT_MS))
        << "a vanished device must not wait for the timeout";
    EXPECT_EQ(log.Lines().back(), L"Error, Zelkor register NOT written.");
    // The next transaction looks for the receiver afresh and finds nothing, so its log holds only
    // the not-found pair.
    EXPECT_EQ(WriteBiasT(link).found, false);
    EXPECT_EQ(log.Lines(), (Lines{kNotOpened, kNotFound}));
    sim.SetPresent(true);
    // Once present again, the receiver is reached and the link opens a new pair.
    EXPECT_TRUE(WriteBiasT(link).Succeeded());
    EXPECT_LE(sim.OpenHandles(), 2u);
}

TEST_F(Transactions, PauseComesBeforeSettingCommandsOnly) {
    std::uint8_t value;
    ReadSetting(link, CMD_GET_LNA_ENABLE, &value, 1);
    WriteBiasT(link);
    SetFrequencyTransaction(link, 145000, nullptr);
    SwitchToBootloader(link);
    std::vector<std::string> kinds;
    // Cutting each event at its first space after index 2 gives "pause" from "pause 10" and "> 00"
    // from an output report.
    for (const std::string& event : g_events) kinds.push_back(event.substr(0, event.find(' ', 2)));
    // The order is read, write, tune, bootloader. Only the read and the write are preceded by a
    // pause.
    EXPECT_EQ(kinds, (std::vector<std::string>{"pause", "> 00", "< 00", "pause", "> 00", "< 00",
                                               "> 00", "< 00", "> 00", "< 00"}));
}

}  // namespace
}  // namespace zelkor::testing

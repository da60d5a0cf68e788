// Transactions against a receiver that misbehaves on the wire: every one
// either returns what the receiver really holds or fails clearly, within
// its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/recording.h"
#include "device/report.h"
#include "device/transactions.h"

namespace zelkor::testing {
namespace {

using Clock = std::chrono::steady_clock;

class Faults : public SimulatedReceiverTest {
protected:
    void SetUp() override {
        SimulatedReceiverTest::SetUp();
        sim.Settings().biasT = 1;
        sim.Settings().ifGain = 37;
        sim.Settings().frequencyHz = 145000000;
    }
    // One read transaction: the value shown, or -1 when it failed.
    int Read(std::uint8_t code) {
        std::uint8_t value[4] = {}, status = 0;
        if (ReadSetting(link, code, value, sizeof value, &status) != 1 || status != REPLY_OK) return -1;
        return value[0];
    }
    // What the trace says, once the device thread is idle: a late reply is
    // taken there after the transaction returned.
    int Notes(const std::string& what) {
        link.Settle();
        return int(std::count(g_events.begin(), g_events.end(), what));
    }
};

// The pause comes after the pair is opened and before the request is
// written: reports sent then are queued before the request.
SimulatedHid* g_staleSource = nullptr;
void PauseWithStaleReports(unsigned) { g_staleSource->SendUnsolicited(3); }

TEST_F(Faults, ReportsQueuedBeforeTheRequestAreNeverItsAnswer) {
    g_staleSource = &sim;
    const PauseFunction recording = SetPauseFunction(PauseWithStaleReports);
    EXPECT_EQ(Read(CMD_GET_IF_GAIN), 37);
    EXPECT_EQ(Read(CMD_GET_BIAS_T), 1);
    SetPauseFunction(recording);
    EXPECT_EQ(Notes("  discarded: queued before the request"), 6);
}

// A command-line run is a fresh process that knows nothing of the
// receiver: the reply that carries the command in byte 1 must win over
// whatever came before it, from the very first exchange.
TEST_F(Faults, AReplyWithItsCommandInByte1WinsOverEarlierReportsFromTheFirstExchangeOn) {
    sim.Settings().mixerGain = 2;
    struct Case {
        const char* name;
        std::function<void(SimulatedHid&)> setup;
    } cases[] = {
        {"a stale copy of the last reply first", [](SimulatedHid& s) { s.SetStaleCopiesBeforeReply(1); }},
        {"three stale copies first", [](SimulatedHid& s) { s.SetStaleCopiesBeforeReply(3); }},
        {"three unsolicited reports first", [](SimulatedHid& s) { s.SetReportsBeforeReply(3); }},
        {"a stale copy, then the reply 20 ms later",
         [](SimulatedHid& s) {
             s.SetStaleCopiesBeforeReply(1);
             s.SetReplyDelay(20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup(sim);
        for (int process = 0; process < 3; ++process) {
            DeviceLink fresh(sim);
            const auto read = [&](std::uint8_t code) {
                std::uint8_t value = 0xEE, status = 0;
                return ReadSetting(fresh, code, &value, 1, &status) == 1 && status == REPLY_OK ? int(value) : -1;
            };
            EXPECT_EQ(read(CMD_GET_IF_GAIN), 37);
            EXPECT_EQ(read(CMD_GET_BIAS_T), 1);
            EXPECT_EQ(read(CMD_GET_MIXER_GAIN), 2);
            EXPECT_EQ(read(CMD_GET_IF_GAIN), 37);
        }
        sim.SetStaleCopiesBeforeReply(0);
        sim.SetReportsBeforeReply(0);
        sim.SetReplyDelay(0);
    }
}

// Once a code is known to echo, reports without it are passed over without
// the look; a receiver that stops echoing without leaving costs one failure,
// and the code is then learnt afresh.
TEST_F(Faults, ACodeKnownToEchoPassesOverOtherReportsAndIsDoubtedWhenTheEchoStops) {
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Read(CMD_GET_IF_GAIN), 37);
    sim.SetReportsBeforeReply(2);
    EXPECT_EQ(Read(CMD_GET_IF_GAIN), 37);
    EXPECT_EQ(Notes("  discarded: not the reply (byte 1 is not the command)"), 2);
    EXPECT_EQ(Notes("  held: byte 1 is not the command; looking for a report that has it"), 0);
    sim.SetReportsBeforeReply(0);
    sim.SetNoisyByte1(true);
    int failures = 0;
    for (int i = 0; i < 6; ++i) failures += Read(CMD_GET_IF_GAIN) == -1;
    EXPECT_LE(failures, 1) << "trusted for good";
    EXPECT_EQ(Read(CMD_GET_IF_GAIN), 37);
}

// The replies to what sets something carry 0 in byte 1, those to what reads
// something the code: learning the reads must never cost a write its reply.
TEST_F(Faults, AReceiverThatEchoesOnlyOnReadsHasEveryReplyTaken) {
    sim.SetEchoOnReadsOnly(true);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::uint32_t kilohertz = 145000 + 25 * std::uint32_t(round);
        EXPECT_TRUE(SetFrequencyTransaction(link, kilohertz, nullptr).Succeeded());
        const FrequencyReading reading = ReadFrequency(link);
        EXPECT_TRUE(reading.Succeeded());
        EXPECT_EQ(reading.hertz, kilohertz * 1000);
        const std::uint8_t on = round % 2;
        EXPECT_TRUE(WriteSetting(link, CMD_SET_BIAS_T, &on, 1).Succeeded());
        EXPECT_EQ(Read(CMD_GET_BIAS_T), on);
    }
    EXPECT_EQ(Notes("< no reply: timeout"), 0);
}

// A receiver back from its bootloader, or replugged, may fill byte 1
// otherwise than before; a long-lived program must not hold it to its old
// habit.
TEST_F(Faults, WhatIsLearntOfByte1IsForgottenWhenTheReceiverLeaves) {
    struct Case {
        const char* name;
        std::function<void(DeviceLink&, SimulatedHid&)> leave;
    } cases[] = {
        {"its bootloader, through this link",
         [](DeviceLink& l, SimulatedHid& s) { ASSERT_TRUE(SwitchToBootloader(l).Succeeded()); s.SetPresent(true); }},
        {"unplugged and back, seen by nobody here",
         [](DeviceLink&, SimulatedHid& s) { s.SetPresent(false); s.SetPresent(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.SetNoisyByte1(false);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(ReadFrequency(link).Succeeded());  // it echoes, now known
        c.leave(link, sim);
        sim.SetNoisyByte1(true);
        EXPECT_TRUE(SetFrequencyTransaction(link, 433920, nullptr).Succeeded());
        EXPECT_EQ(ReadFrequency(link).hertz, 433920000u);
    }
    EXPECT_EQ(Notes("< no reply: timeout"), 0);
}

TEST_F(Faults, AReceiverWithAnythingInByte1StillWorks) {
    sim.SetNoisyByte1(true);
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(Read(CMD_GET_IF_GAIN), 37) << round;
        ASSERT_EQ(Read(CMD_GET_BIAS_T), 1) << round;
        ASSERT_EQ(Read(CMD_GET_LNA_ENABLE), 1) << round;
    }
}

// A reply that comes after its exchange failed must never answer a later
// request: shown by what that request gets, here the same command's, so
// that byte 1 cannot tell the two apart. Other reports arriving in the
// window do not end it.
TEST_F(Faults, ALateReplyNeverAnswersALaterRequestHereOrInAnotherProgram) {
    struct Case {
        const char* name;
        bool anotherProgram;
        bool reportInTheWindow;
    } cases[] = {
        {"the same program", false, false},
        {"another program", true, false},
        {"an unsolicited report first", false, true},
        {"another program, an unsolicited report first", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.Settle();
        sim.Settings().ifGain = 37;
        // Late, but within the 1.4 s a receiver may take.
        sim.SetReplyDelay(1380);
        const auto start = Clock::now();
        EXPECT_EQ(Read(CMD_GET_IF_GAIN), -1);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
        EXPECT_EQ(log.Lines().back(), L"Error, Zelkor read command.");
        if (c.reportInTheWindow) sim.SendUnsolicited(1);
        sim.SetReplyDelay(0);
        sim.Settings().ifGain = 20;
        DeviceLink other(sim);
        std::uint8_t value = 0xEE, status = 0;
        EXPECT_EQ(ReadSetting(c.anotherProgram ? other : link, CMD_GET_IF_GAIN, &value, 1, &status), 1);
        EXPECT_EQ(status, REPLY_OK);
        EXPECT_EQ(value, 20) << "its own answer, not the late 37";
    }
}

TEST_F(Faults, ASilentReceiverFailsUnderTwoSecondsAndTheTraceSaysSo) {
    sim.Faults().silent = true;
    const auto start = Clock::now();
    EXPECT_EQ(Read(CMD_GET_IF_GAIN), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(g_events.back(), "< no reply: timeout");
}

TEST_F(Faults, ARefusedWriteFailsAtOnceWithoutReadingAnything) {
    sim.SendUnsolicited(1);  // something the exchange could wrongly take
    sim.SetRefuseWrites(true);
    const std::uint8_t on = 1;
    const auto start = Clock::now();
    const TransactionResult result = WriteSetting(link, CMD_SET_LNA_ENABLE, &on, 1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(REPLY_TIMEOUT_MS / 2));
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(log.Lines().back(), L"Error, Zelkor register NOT written.");
    EXPECT_EQ(g_events.back(), "< no reply: write failed");
    sim.SetRefuseWrites(false);
    EXPECT_EQ(Read(CMD_GET_IF_GAIN), 37);
}

TEST_F(Faults, AnotherProgramHoldingTheReceiverGivesItsOwnLineWithinTheBound) {
    sim.SetLockedElsewhere(true);
    const auto start = Clock::now();
    EXPECT_EQ(Read(CMD_GET_IF_GAIN), -1);
    const auto took = Clock::now() - start;
    // It waits its turn for 1.5 s, and fails within 2 s.
    EXPECT_GE(took, std::chrono::milliseconds(1480));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    EXPECT_EQ(log.Lines(), (std::vector<std::wstring>{
                               L"HIDOpen of Vid_04d8&Pid_fb31 returns 1", L"Success, Zelkor found.",
                               L"Error, Zelkor busy: another program kept it for over 1.5 s."}));
    EXPECT_EQ(Sent().size(), 0u) << "nothing is sent without the lock";
    EXPECT_LE(sim.OpenHandles(), 2u);

    // Given back while this one waits: it goes ahead.
    std::thread other([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sim.SetLockedElsewhere(false);
    });
    EXPECT_EQ(Read(CMD_GET_IF_GAIN), 37);
    other.join();
}

// The panel's tune refreshes every control after its transaction. The
// receiver sends a report without the command, then its echoing reply 20 ms
// later: the tune takes the echoing one, and the refresh its own replies.
TEST_F(Faults, TheTuningRefreshReadsTrueValuesWhenTheEchoingReplyFollowsAPlainOne) {
    sim.SetStaleCopiesBeforeReply(1);
    sim.SetReplyDelay(20);
    std::vector<int> seen;
    std::uint32_t hertz = 0;
    const TransactionResult result = SetFrequencyTransaction(link, 433920, [&] {
        hertz = ReadFrequency(link).hertz;
        seen = {Read(CMD_GET_IF_GAIN), Read(CMD_GET_BIAS_T), Read(CMD_GET_IF_GAIN)};
    });
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(hertz, 433920000u);
    EXPECT_EQ(seen, (std::vector<int>{37, 1, 37}));
    EXPECT_EQ(log.Lines().back(), L"Success, Zelkor frequency set.");
}

}  // namespace
}  // namespace zelkor::testing

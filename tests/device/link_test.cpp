// The device link's promises in time: a transaction's turn wait, write and
// reply wait come out of one deadline, so every failure reaches its caller
// within the transaction's limit whatever the receiver or the system does,
// and nothing waits behind a write the system holds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device/link.h"
#include "device/transactions.h"
#include "tests/support/recording.h"

namespace zelkor::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::wstring>;
using std::chrono::milliseconds;

const std::wstring kHeld = L"Error, Zelkor busy: the system is still busy with an earlier report to it.";

class Deadlines : public SimulatedReceiverTest {
protected:
    // One read transaction: the value, or -1 when it failed.
    int Read(std::uint8_t code) {
        std::uint8_t value = 0, status = 0;
        if (ReadSetting(link, code, &value, 1, &status) != 1 || status != REPLY_OK) return -1;
        return value;
    }
};

TEST_F(Deadlines, AWriteTheSystemHoldsFailsInTimeAndTheNextOnesDoNotWaitBehindIt) {
    sim.SetWriteStall(8000);
    const std::uint8_t on = 1;
    const auto start = Clock::now();
    EXPECT_FALSE(WriteSetting(link, CMD_SET_BIAS_T, &on, 1).Succeeded());
    EXPECT_LT(Clock::now() - start, milliseconds(2000)) << "the failure came only with the held write";
    EXPECT_EQ(log.Lines(), (Lines{L"HIDOpen of Vid_04d8&Pid_fb31 returns 1", L"Success, Zelkor found.",
                                  L"HIDWriteCommand returns 0", L"Error, Zelkor register NOT written."}));
    EXPECT_EQ(sim.StalledWrites(), 1);

    for (int i = 0; i < 3; ++i) {
        const auto next = Clock::now();
        EXPECT_EQ(Read(CMD_GET_IF_GAIN), -1);
        EXPECT_LT(Clock::now() - next, milliseconds(1000)) << "waited for the held write";
        EXPECT_EQ(log.Lines(),
                  (Lines{L"HIDOpen of Vid_04d8&Pid_fb31 returns 1", L"Success, Zelkor found.", kHeld}));
    }
    EXPECT_EQ(sim.Settings().biasT, 0) << "a held write never reached the receiver";

    sim.SetWriteStall(0);  // the system lets go: the write fails
    link.Settle();
    EXPECT_EQ(Read(CMD_GET_IF_GAIN), 0);
    EXPECT_TRUE(WriteSetting(link, CMD_SET_BIAS_T, &on, 1).Succeeded());
    EXPECT_EQ(sim.Settings().biasT, 1);
}

TEST_F(Deadlines, TheTurnWaitAndTheReplyWaitComeOutOfOneDeadline) {
    sim.SetLockedElsewhere(true);
    sim.Faults().silent = true;
    std::thread other([this] {
        std::this_thread::sleep_for(milliseconds(1200));
        sim.SetLockedElsewhere(false);
    });
    const auto start = Clock::now();
    EXPECT_EQ(Read(CMD_GET_IF_GAIN), -1);
    const auto took = Clock::now() - start;
    other.join();
    EXPECT_EQ(log.Lines().back(), L"Error, Zelkor read command.");
    // Given separately, the turn's 1.2 s and the reply's 1 s would add up.
    EXPECT_GE(took, milliseconds(1650));
    EXPECT_LT(took, milliseconds(2000));
    EXPECT_EQ(Sent().size(), 1u);
}

// What the receiver still owes after its caller has its failure keeps the
// receiver's turn: a late reply is taken off the wire before anything else
// is sent, by this link or by another program.
TEST_F(Deadlines, ALateReplyKeepsTheTurnAfterTheCallerHasItsFailure) {
    sim.Settings().biasT = 1;
    sim.Settings().ifGain = 37;
    // The turn comes late, so the reply's wait is cut short by the deadline;
    // the reply comes after that, but within the time a receiver may take.
    sim.SetLockedElsewhere(true);
    std::thread holder([this] {
        std::this_thread::sleep_for(milliseconds(1000));
        sim.SetLockedElsewhere(false);
    });
    sim.SetReplyDelay(1200);
    EXPECT_EQ(Read(CMD_GET_IF_GAIN), -1);
    holder.join();

    DeviceLink other(sim);  // another program on the same receiver
    sim.SetReplyDelay(0);
    std::uint8_t value = 0, status = 0;
    EXPECT_EQ(ReadSetting(other, CMD_GET_BIAS_T, &value, 1, &status), 1);
    EXPECT_EQ(status, REPLY_OK);
    EXPECT_EQ(value, 1) << "its own answer, not the late 37";
}

// The turn came so late that the request could not be answered in time:
// it is not written at all.
TEST_F(Deadlines, NoRequestIsWrittenAfterItsDeadline) {
    sim.SetLockedElsewhere(true);
    // Given back just within the turn's 1.5 s; the pause before the request
    // then takes it past the reply's cutoff.
    const auto start = Clock::now();
    std::thread holder([this, start] {
        std::this_thread::sleep_until(start + milliseconds(1450));
        sim.SetLockedElsewhere(false);
    });
    const PauseFunction recording = SetPauseFunction([](unsigned) { std::this_thread::sleep_for(milliseconds(600)); });
    const std::uint8_t on = 1;
    EXPECT_FALSE(WriteSetting(link, CMD_SET_BIAS_T, &on, 1).Succeeded());
    holder.join();
    SetPauseFunction(recording);
    link.Settle();
    EXPECT_EQ(sim.Settings().biasT, 0) << "written after its caller was told it failed";
    EXPECT_EQ(log.Lines().back(), L"Error, Zelkor register NOT written.");
}

// A program told to stop (Ctrl+C, a closed window) has its caller back at
// once; the transaction under way is finished on the device thread, late
// window and all, before the link goes, so no other program takes its
// reply for its own.
TEST_F(Deadlines, AnInterruptReturnsAtOnceAndTheLateWindowIsStillKept) {
    sim.Settings().ifGain = 37;
    sim.SetReplyDelay(1300);
    DeviceLink quitting(sim);
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(200));
        quitting.Interrupt();
    });
    const auto start = Clock::now();
    std::uint8_t value = 0xEE, status = 0xEE;
    EXPECT_EQ(ReadSetting(quitting, CMD_GET_IF_GAIN, &value, 1, &status), 0);
    EXPECT_LT(Clock::now() - start, milliseconds(500));
    stopper.join();
    EXPECT_EQ(value, 0xEE);
    EXPECT_EQ(ReadSetting(quitting, CMD_GET_IF_GAIN, &value, 1, &status), 0) << "nothing more once interrupted";

    sim.SetReplyDelay(0);
    sim.Settings().ifGain = 20;
    DeviceLink next(sim);  // the next program, while this one exits
    EXPECT_EQ(ReadSetting(next, CMD_GET_IF_GAIN, &value, 1, &status), 1);
    EXPECT_EQ(status, REPLY_OK);
    EXPECT_EQ(value, 20) << "its own answer, not the late 37";
}

// On Windows a program that dies holding the receiver's mutex leaves it
// abandoned; its reply may still come, so the late window is kept first.
TEST_F(Deadlines, AnAbandonedLockIsFollowedByTheLateWindowBeforeTheFirstRequest) {
    sim.Settings().ifGain = 37;
    // The program that died: its request went out, its reply comes 0.1 s
    // later, before the answer to this program's own request would.
    const HidHandle w = sim.OpenWrite(sim.Enumerate().front().path);
    ASSERT_EQ(sim.Lock(w, 100), HidLock::Had);
    sim.SetReplyDelay(100);
    std::uint8_t request[REPORT_SIZE] = {0, CMD_GET_IF_GAIN};
    ASSERT_TRUE(sim.Write(w, request, 100));
    sim.Close(w);
    sim.SetLockAbandoned();
    sim.SetReplyDelay(150);
    sim.Settings().ifGain = 20;
    const auto start = Clock::now();
    EXPECT_EQ(Read(CMD_GET_IF_GAIN), 20) << "its own answer, not the dead program's 37";
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
}

// One pair per receiver, kept open between transactions; opened afresh once
// the receiver may have left.
TEST_F(Deadlines, OnePairIsKeptAcrossTransactionsAndDroppedWhenTheReceiverMayHaveLeft) {
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(Read(CMD_GET_IF_GAIN), -1);
        EXPECT_EQ(sim.OpenHandles(), 2u);
    }
    link.ForgetReceiver();
    const auto until = Clock::now() + milliseconds(2000);
    while (sim.OpenHandles() != 0 && Clock::now() < until) std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(sim.OpenHandles(), 0u);
    EXPECT_NE(Read(CMD_GET_IF_GAIN), -1);
    EXPECT_EQ(sim.OpenHandles(), 2u);
}

TEST_F(Deadlines, ClosingALinkWaitsForAHeldWriteAndNoLonger) {
    const auto start = Clock::now();
    {
        DeviceLink other(sim);
        sim.SetWriteStall(1500);
        const std::uint8_t on = 1;
        EXPECT_FALSE(WriteSetting(other, CMD_SET_BIAS_T, &on, 1).Succeeded());
    }
    const auto took = Clock::now() - start;
    EXPECT_EQ(sim.StalledWrites(), 0) << "the link's device thread outlived it";
    EXPECT_GE(took, milliseconds(1500));
    EXPECT_LT(took, milliseconds(1500 + 1000));
    EXPECT_EQ(sim.OpenHandles(), 0u);
}

}  // namespace
}  // namespace zelkor::testing

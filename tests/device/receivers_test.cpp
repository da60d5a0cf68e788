// Two receivers, each in a socket of its own: a link names one by its node,
// USB location or serial number and reaches that one only, found afresh by
// every transaction; the turn is the receiver's, so two links on two
// receivers never wait for each other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "device/discovery.h"
#include "device/link.h"
#include "device/pause.h"
#include "device/transactions.h"
#include "tests/support/recording.h"

namespace zelkor::testing {
namespace {

using Lines = std::vector<std::wstring>;
const std::wstring kOpened = L"HIDOpen of Vid_04d8&Pid_fb31 returns 1";
const std::wstring kNotOpened = L"HIDOpen of Vid_04d8&Pid_fb31 returns 0";
const std::wstring kFound = L"Success, Zelkor found.";
const std::wstring kNotFound = L"Error, Zelkor not found: is Zelkor correctly installed?";

class TwoReceivers : public ::testing::Test {
protected:
    void SetUp() override {
        previousPause_ = SetPauseFunction([](unsigned) {});
        bus.Plug(a);
        bus.Plug(b);
    }
    void TearDown() override { SetPauseFunction(previousPause_); }

    static bool WriteIfGain(DeviceLink& link, std::uint8_t step) {
        const std::uint8_t bytes[2] = {step, 0};
        return WriteSetting(link, CMD_SET_IF_GAIN, bytes, 2).Succeeded();
    }

    SimulatedHid a{{"sim:a", "1-1", "ZK0001", 100}};
    SimulatedHid b{{"sim:b", "1-2.4", "ZK0002", 100 + SimulatedHid::kHandleRange}};
    SimulatedBus bus;

private:
    PauseFunction previousPause_ = nullptr;
};

TEST_F(TwoReceivers, ASelectorNamesOneByNodeLocationOrSerial) {
    struct Case {
        const char* selector;
        std::vector<std::string> found;  // paths
    } cases[] = {
        {"", {"sim:a", "sim:b"}},
        {"sim:b", {"sim:b"}},
        {"SIM:B", {"sim:b"}},  // a path as Windows writes it
        {"1-2.4", {"sim:b"}},
        {"1-2", {}},  // a location is named whole
        {"ZK0001", {"sim:a"}},
        {"zk0001", {"sim:a"}},
        {"ZK000", {}},
        {"sim:c", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        for (const HidInterfaceInfo& device : FindReceivers(bus, HARDWARE_ID_PATTERN, c.selector))
            paths.push_back(device.path);
        EXPECT_EQ(paths, c.found) << "'" << c.selector << "'";
    }
    // Another kind of device never counts, whatever it is called.
    a.AddOtherDevice({L"HID\\VID_1234&PID_5678"});
    EXPECT_TRUE(FindReceivers(bus, HARDWARE_ID_PATTERN, "sim:a:other0").empty());
    EXPECT_EQ(DescribeReceiver(FindReceivers(bus, HARDWARE_ID_PATTERN, "1-1").at(0)), "sim:a 1-1 ZK0001");
    EXPECT_EQ(DescribeReceiver({{}, "/dev/hidraw3", "", "", ""}), "/dev/hidraw3 - -");
}

TEST_F(TwoReceivers, EachLinkReachesItsOwnReceiverOnly) {
    DeviceLink linkA(bus), linkB(bus);
    linkA.SetSelector("ZK0001");
    linkB.SetSelector("1-2.4");
    EXPECT_TRUE(WriteIfGain(linkB, 7));
    EXPECT_TRUE(WriteIfGain(linkA, 3));
    EXPECT_TRUE(SetFrequencyTransaction(linkB, 7100, nullptr).Succeeded());
    EXPECT_EQ(a.Settings().ifGain, 3);
    EXPECT_EQ(b.Settings().ifGain, 7);
    EXPECT_EQ(a.Settings().frequencyHz, 100000000u);
    EXPECT_EQ(b.Settings().frequencyHz, 7100000u);
    EXPECT_EQ(ReadFrequency(linkA).hertz, 100000000u);
    EXPECT_EQ(ReadFrequency(linkB).hertz, 7100000u);

    // Without a selector: the first found, as ever.
    DeviceLink any(bus);
    EXPECT_TRUE(WriteIfGain(any, 9));
    EXPECT_EQ(a.Settings().ifGain, 9);
    EXPECT_EQ(b.Settings().ifGain, 7);
}

// The receiver is looked for by its selector in every transaction: gone, it
// is not found, and the other one is never taken instead; back in its
// socket, it is reached again.
TEST_F(TwoReceivers, AnotherReceiverIsNeverTakenForTheOneNamed) {
    DeviceLink link(bus);
    RecordingLog log;
    link.SetLogView(&log);
    link.SetSelector("1-1");
    ASSERT_TRUE(WriteIfGain(link, 5));
    a.SetPresent(false);
    EXPECT_FALSE(WriteIfGain(link, 6));
    // What was looked for and what was found: below the log's line, and
    // for standard error.
    EXPECT_EQ(log.Lines(), (Lines{kNotOpened, kNotFound,
                                  L"No receiver matches --device 1-1 (a node, USB location or serial number); "
                                  L"found: sim:b 1-2.4 ZK0002"}));
    EXPECT_EQ(b.Settings().ifGain, 0) << "the other receiver was written";
    EXPECT_EQ(link.OpenFailureMessage(),
              "no receiver matches --device 1-1 (a node, USB location or serial number)\n"
              "found: sim:b 1-2.4 ZK0002\n");
    b.SetPresent(false);
    EXPECT_FALSE(ReadFrequency(link).found);
    EXPECT_EQ(log.Lines().back(),
              L"No receiver matches --device 1-1 (a node, USB location or serial number); none found");
    EXPECT_EQ(link.OpenFailureMessage(),
              "no receiver matches --device 1-1 (a node, USB location or serial number)\nnone found\n");
    a.SetPresent(true);
    EXPECT_TRUE(WriteIfGain(link, 6));
    EXPECT_EQ(log.Lines(), (Lines{kOpened, kFound, L"HIDWriteCommand returns 1", L"Success, Zelkor write register."}));
    EXPECT_EQ(a.Settings().ifGain, 6);
    EXPECT_EQ(link.OpenFailureMessage(), "");
    link.SetLogView(nullptr);
}

// Another program holds receiver B's turn for good: the link on B keeps
// asking and says busy each time, sending nothing, while the link on A has
// every turn at once. Were the turn shared, A would get about one a try of B's.
TEST_F(TwoReceivers, TheTurnIsTheReceiversOwn) {
    DeviceLink linkA(bus), linkB(bus);
    linkA.SetSelector("sim:a");
    linkB.SetSelector("sim:b");
    b.SetLockedElsewhere(true);
    std::atomic<bool> stop{false};
    std::atomic<int> triesOnB{0};
    std::thread busy([&] {
        while (!stop) {
            EXPECT_FALSE(WriteIfGain(linkB, 4));
            ++triesOnB;
        }
    });
    // B's first try goes first, so that a shared turn would hold up A's first write.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (std::uint8_t step = 1; step <= 20; ++step) ASSERT_TRUE(WriteIfGain(linkA, step)) << int(step);
    const int tries = triesOnB;
    stop = true;
    busy.join();
    EXPECT_LT(tries, 5) << "A's 20 writes waited for B's tries";
    EXPECT_EQ(a.Settings().ifGain, 20);
    EXPECT_EQ(b.Settings().ifGain, 0);
    b.SetLockedElsewhere(false);
    EXPECT_TRUE(WriteIfGain(linkB, 4));
}

// A slow receiver keeps its own link waiting for each reply: the link on the
// other receiver meanwhile keeps going, its reads true, never the slow one's.
TEST_F(TwoReceivers, ASlowReceiverHoldsUpOnlyItsOwnLink) {
    DeviceLink linkA(bus), linkB(bus);
    linkA.SetSelector("ZK0001");
    linkB.SetSelector("ZK0002");
    b.SetReplyDelay(400);
    b.Settings().ifGain = 44;
    a.Settings().ifGain = 11;
    std::atomic<bool> stop{false};
    std::atomic<int> slowReads{0};
    std::thread slow([&] {
        while (!stop) {
            std::uint8_t value = 0, status = 0;
            if (ReadSetting(linkB, CMD_GET_IF_GAIN, &value, 1, &status) == 1 && status == REPLY_OK && value == 44)
                ++slowReads;
        }
    });
    int fastReads = 0;
    // While B's link has done a couple of reads, A's goes through many.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (slowReads < 3 && std::chrono::steady_clock::now() < until) {
        std::uint8_t value = 0, status = 0;
        ASSERT_EQ(ReadSetting(linkA, CMD_GET_IF_GAIN, &value, 1, &status), 1);
        ASSERT_EQ(status, REPLY_OK);
        ASSERT_EQ(value, 11) << "a value of the other receiver's";
        ++fastReads;
    }
    stop = true;
    slow.join();
    EXPECT_GE(slowReads, 3);
    // Taking turns, A would have had about one read per slow one.
    EXPECT_GT(fastReads, 10 * slowReads) << fastReads << " reads on A while B did " << slowReads;
}

}  // namespace
}  // namespace zelkor::testing

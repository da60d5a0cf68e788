// The panel's actions on its worker thread, with the window on the test's
// thread: what reaches the receiver and the window, in which order, and
// what closing does to an action under way.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "panel/action_gate.h"
#include "panel/ui_calls.h"
#include "tests/panel/panel_receiver_test.h"

namespace zelkor::testing {
namespace {

using Kind = PanelEvent::Kind;

// The window's side of the gate: the fake dialog, and an event loop on the
// test's thread that runs what the worker hands over.
class LoopWindow final : public ActionGate::Window {
public:
    Dialog& Controls() override { return dialog; }
    void WakeUi() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            woken_ = true;
        }
        wake_.notify_all();
    }
    void ShowBusy(bool busy) override { busyShown.push_back(busy); }
    void ActionStarted(const PanelEvent& event) override { started.push_back(event.kind); }
    void ActionDone(const PanelEvent& event) override { done.push_back(event.kind); }

    // Runs the loop until `until` holds: false after 20 s (a hang).
    bool RunUntil(ActionGate& gate, const std::function<bool()>& until) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            gate.RunUiCalls();
            if (until()) return true;
            std::unique_lock<std::mutex> lock(mutex_);
            if (!wake_.wait_until(lock, giveUp, [this] { return woken_; })) return false;
            woken_ = false;
        }
    }

    FakeDialog dialog;
    std::vector<bool> busyShown;
    std::vector<Kind> started;
    std::vector<Kind> done;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

class ActionGateTest : public PanelReceiverTest {
protected:
    void SetUp() override {
        PanelReceiverTest::SetUp();
        Renew();
    }
    void TearDown() override {
        gate.reset();
        PanelReceiverTest::TearDown();
    }
    // A new window and gate; the previous gate's worker is done first.
    void Renew() {
        gate.reset();
        window = std::make_unique<LoopWindow>();
        gate = std::make_unique<ActionGate>(*window);
    }
    FakeDialog& Panel() { return window->dialog; }
    void Idle() {
        ASSERT_TRUE(window->RunUntil(*gate, [this] { return !gate->Busy(); })) << "the panel hangs";
    }
    void Open() {
        gate->InitDialog();
        Idle();
        g_events.clear();
    }
    Lines LogLines() { return PanelReceiverTest::LogLines(Panel()); }

    std::unique_ptr<LoopWindow> window;
    std::unique_ptr<ActionGate> gate;
};

TEST_F(ActionGateTest, StartShowsBusyAtOnceThenFillsThePanelFromTheWorker) {
    sim.Settings().biasT = 1;
    sim.Settings().ifGain = 12;
    gate->InitDialog();
    // Before the window's loop has run anything: busy, and nothing drawn.
    EXPECT_EQ(window->busyShown, std::vector<bool>{true});
    EXPECT_TRUE(gate->Busy());
    EXPECT_TRUE(Panel().selectorItems.empty());
    Idle();
    EXPECT_EQ(window->busyShown, (std::vector<bool>{true, false}));
    EXPECT_EQ(window->done, std::vector<Kind>{Kind::Init});
    EXPECT_EQ(SentHeads(), kRefreshReads);
    EXPECT_EQ(Panel().selectorItems[IDC_RF_FILTER].size(), 11u);
    EXPECT_EQ(Panel().selection[IDC_RF_FILTER], 5);
    EXPECT_TRUE(Panel().checks[IDC_BIAS_T]);
    EXPECT_EQ(Panel().texts[IDC_IF_GAIN_VALUE], L"12");
    EXPECT_EQ(Panel().texts[IDC_CURRENT_FREQUENCY], L"100000000");
    EXPECT_EQ(LogLines(), (Lines{L"HIDOpen of Vid_04d8&Pid_fb31 returns 1", L"Success, Zelkor found.",
                                 L"HIDReadCommand returns 1", L"Success, Zelkor read command, value: 0"}));
}

// The same action run by the dialog procedure directly, as the panel did on
// one thread, is the reference: through the worker it must send the same
// reports and leave the same log and controls.
TEST_F(ActionGateTest, EveryActionSendsAndShowsWhatItDidOnOneThread) {
    struct Case {
        const char* name;
        std::function<void(FakeDialog&)> prepare;
        PanelEvent event;
    } cases[] = {
        {"tune", [](FakeDialog& d) { d.texts[IDC_FREQUENCY] = L"145000"; },
         PanelEvent{Kind::Command, IDC_SET_FREQUENCY, kButtonClicked}},
        {"out of range", [](FakeDialog& d) { d.texts[IDC_FREQUENCY] = L"99"; },
         PanelEvent{Kind::Command, IDC_SET_FREQUENCY, kButtonClicked}},
        {"defaults", [](FakeDialog& d) { d.checks[IDC_BIAS_T] = true; },
         PanelEvent{Kind::Command, IDC_SET_DEFAULTS, kButtonClicked}},
        {"bias T", [](FakeDialog& d) { d.checks[IDC_BIAS_T] = true; },
         PanelEvent{Kind::Command, IDC_BIAS_T, kButtonClicked}},
        {"LNA, another notification", [](FakeDialog&) {}, PanelEvent{Kind::Command, IDC_LNA_ENABLE, 5}},
        {"spinner, Ctrl with a page of 3",
         [](FakeDialog& d) {
             d.SetScrollInfo(IDC_IF_GAIN_SPIN, ScrollInfo{0, 59, 3, 10});
             d.controlDown = true;
         },
         PanelEvent{Kind::VScroll, IDC_IF_GAIN_SPIN, 0, ScrollCode::LineDown, 0}},
        {"spinner thumb", [](FakeDialog&) {}, PanelEvent{Kind::VScroll, IDC_IF_GAIN_SPIN, 0, ScrollCode::ThumbTrack, 80}},
        {"bootloader", [](FakeDialog&) {}, PanelEvent{Kind::Command, IDC_BOOTLOADER, kButtonClicked}},
        {"device notice", [](FakeDialog&) {}, PanelEvent{Kind::DeviceChange}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = [&] {
            sim.SetPresent(true);
            sim.Settings() = FirmwareSettings{};
            sim.Settings().ifGain = 7;
        };
        fresh();
        FakeDialog reference;
        OnInitDialog(reference);
        c.prepare(reference);
        link.Settle();
        g_events.clear();
        switch (c.event.kind) {
        case Kind::Command: OnCommand(reference, c.event.id, c.event.notification); break;
        case Kind::VScroll: OnVScroll(reference, c.event.id, c.event.code, c.event.thumb); break;
        case Kind::DeviceChange: OnDeviceChange(reference); break;
        case Kind::Init: break;
        }
        const Strings expectedSent = Sent();
        OnDestroy(reference);

        fresh();
        Renew();
        Open();
        c.prepare(Panel());
        switch (c.event.kind) {
        case Kind::Command: gate->Command(c.event.id, c.event.notification); break;
        case Kind::VScroll: gate->VScroll(c.event.id, c.event.code, c.event.thumb); break;
        case Kind::DeviceChange: gate->DeviceChange(); break;
        case Kind::Init: break;
        }
        Idle();
        EXPECT_EQ(Sent(), expectedSent);
        EXPECT_EQ(Panel().texts, reference.texts);
        EXPECT_EQ(Panel().checks, reference.checks);
        EXPECT_EQ(Panel().selection, reference.selection);
        EXPECT_EQ(Panel().GetScrollPos(IDC_IF_GAIN_SPIN), reference.GetScrollPos(IDC_IF_GAIN_SPIN));
        EXPECT_EQ(Panel().warnings, reference.warnings);
        EXPECT_EQ(window->busyShown.back(), false);
    }
}

// Events that come while an action runs wait for it, in the order they
// came; every notice gets its refresh, every key or click its write. What a
// blocked loop folds together is folded: a held arrow's own repeats, and a
// dragged thumb's positions but the last.
TEST_F(ActionGateTest, EventsDuringAnActionRunAfterItInOrder) {
    gate->InitDialog();
    // The worker is inside the first refresh: the window has answered nothing yet.
    gate->DeviceChange();
    gate->VScroll(IDC_IF_GAIN_SPIN, ScrollCode::LineUp, 0);  // a key, or the press of an arrow
    gate->VScroll(IDC_IF_GAIN_SPIN, ScrollCode::LineUp, 0);  // a key repeated
    gate->VScroll(IDC_IF_GAIN_SPIN, ScrollCode::LineUp, 0, true);  // the held arrow's repeats
    gate->VScroll(IDC_IF_GAIN_SPIN, ScrollCode::LineUp, 0, true);
    gate->VScroll(IDC_IF_GAIN_SPIN, ScrollCode::ThumbTrack, 20);
    gate->VScroll(IDC_IF_GAIN_SPIN, ScrollCode::ThumbTrack, 30);
    gate->VScroll(IDC_IF_GAIN_SPIN, ScrollCode::EndScroll, 0);
    gate->DeviceChange();
    EXPECT_EQ(window->started, std::vector<Kind>{Kind::Init});
    Idle();
    EXPECT_EQ(window->started, (std::vector<Kind>{Kind::Init, Kind::DeviceChange, Kind::VScroll, Kind::VScroll,
                                                  Kind::VScroll, Kind::VScroll, Kind::DeviceChange}));
    EXPECT_EQ(window->done, window->started);
    Strings expected = kRefreshReads;
    expected.insert(expected.end(), kRefreshReads.begin(), kRefreshReads.end());
    for (const char* gain : {"75 01 00", "75 02 00", "75 1e 00", "75 1e 00"}) expected.push_back(gain);
    expected.insert(expected.end(), kRefreshReads.begin(), kRefreshReads.end());
    Strings sent;
    for (const std::string& s : Sent()) sent.push_back(Head(s, s.rfind("75", 0) == 0 ? 3 : 1));
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(Panel().texts[IDC_IF_GAIN_VALUE], L"30");
    EXPECT_EQ(window->busyShown, (std::vector<bool>{true, false})) << "busy throughout";

    // Notices that start nothing, such as an edit control's change notice
    // (the log's, as the worker's lines arrive), leave the panel idle.
    gate->Command(IDC_LOG, 0x300);
    gate->Command(IDC_BIAS_T, 5);
    EXPECT_FALSE(gate->Busy());
    EXPECT_EQ(window->busyShown, (std::vector<bool>{true, false}));

    // Idle again: the next event starts at once, a repeat too.
    gate->VScroll(IDC_IF_GAIN_SPIN, ScrollCode::LineUp, 0, true);
    EXPECT_EQ(window->busyShown, (std::vector<bool>{true, false, true}));
    Idle();
}

// The range message box is the window's: it runs on the UI thread while the
// worker waits, and notices that arrive meanwhile wait for it as well.
TEST_F(ActionGateTest, AMessageBoxIsShownByTheWindowsThreadAndNoticesWaitForIt) {
    Open();
    Panel().texts[IDC_FREQUENCY] = L"5";
    sim.Settings().ifGain = 33;
    std::thread::id boxThread;
    std::size_t sentDuringBox = 99;
    Panel().whileWarning = [&] {
        boxThread = std::this_thread::get_id();
        gate->DeviceChange();
        gate->DeviceChange();
        sentDuringBox = Sent().size();
    };
    gate->Command(IDC_SET_FREQUENCY, kButtonClicked);
    Idle();
    EXPECT_EQ(boxThread, std::this_thread::get_id());
    EXPECT_EQ(Panel().warnings, Lines{L"Error: Target frequency must be between 100 and 2500000"});
    EXPECT_EQ(sentDuringBox, 0u);
    Strings twice = kRefreshReads;
    twice.insert(twice.end(), kRefreshReads.begin(), kRefreshReads.end());
    EXPECT_EQ(SentHeads(), twice);
    EXPECT_EQ(Panel().texts[IDC_IF_GAIN_VALUE], L"33");
}

TEST_F(ActionGateTest, ClosingEndsAtOnceDropsWhatWaitsAndLeavesTheWindowAlone) {
    gate->InitDialog();
    gate->DeviceChange();
    gate->Command(kIdCancel, kButtonClicked);
    EXPECT_EQ(Panel().ended, 1) << "ended from this thread, without waiting";
    gate->DeviceChange();
    gate->Destroy();
    gate->Stop();
    // The refresh stopped before a transaction it would have needed the
    // window for (its IF gain display): no notice's refresh followed.
    const Strings sent = SentHeads();
    EXPECT_LT(sent.size(), kRefreshReads.size());
    EXPECT_EQ(sent, Strings(kRefreshReads.begin(), kRefreshReads.begin() + sent.size()));
    // Nothing the worker did reached the window after the close.
    EXPECT_TRUE(Panel().selectorItems.empty());
    EXPECT_EQ(Panel().texts.count(IDC_LOG), 0u);
    EXPECT_TRUE(window->done.empty());
    EXPECT_EQ(g_hDlg, nullptr);
    EXPECT_EQ(link.CurrentLogView(), nullptr);
}

// With a receiver that never answers, the window takes the log's lines as
// they come and closes while a read waits; the refresh stops after that
// read, and its failure lines no longer reach the window.
TEST_F(ActionGateTest, ClosingDuringASilentReceiversRefreshStopsAfterTheReadUnderWay) {
    sim.Faults().silent = true;
    gate->InitDialog();
    const std::wstring firstLines = L"HIDOpen of Vid_04d8&Pid_fb31 returns 1\r\nSuccess, Zelkor found.";
    ASSERT_TRUE(window->RunUntil(*gate, [&] { return Panel().texts[IDC_LOG] == firstLines; }));
    EXPECT_TRUE(gate->Busy());
    gate->Command(IDC_EXIT, kButtonClicked);
    EXPECT_EQ(Panel().ended, 1);
    gate->Destroy();
    gate->Stop();
    link.Settle();
    const Strings sent = SentHeads();
    EXPECT_LE(sent.size(), 1u) << "nothing after the read under way";
    if (!sent.empty()) EXPECT_EQ(sent.front(), "99");
    EXPECT_EQ(Panel().texts[IDC_LOG], firstLines);
    EXPECT_EQ(Panel().texts.count(IDC_CURRENT_FREQUENCY), 0u);
}

// Closed during "Set defaults" (17 transactions): the write under way when
// the window went is the last report sent; no value of the closed panel's
// controls reaches the receiver after it.
TEST_F(ActionGateTest, ClosingDuringSetDefaultsStopsAfterTheWriteUnderWay) {
    Open();
    sim.SetReplyDelay(500);  // in time, but slow enough to close between writes
    gate->Command(IDC_SET_DEFAULTS, kButtonClicked);
    ASSERT_TRUE(window->RunUntil(*gate, [&] {
        return Panel().texts[IDC_LOG].find(L"Success, Zelkor write register.") != std::wstring::npos;
    }));
    gate->Command(kIdCancel, kButtonClicked);
    gate->Destroy();
    gate->Stop();
    link.Settle();
    const Strings sent = SentHeads();
    ASSERT_FALSE(sent.empty());
    EXPECT_LE(sent.size(), 2u) << "writes went on after the close: " << ::testing::PrintToString(sent);
}

// A task the window has started when the panel closes (a message box the
// close came through) is waited for; one not started is dropped.
TEST(UiCalls, ACloseDropsWhatWaitsButNotWhatRuns) {
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
    UiCalls calls([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++wakes;
        woken.notify_all();
    });
    bool inside = false;
    bool ranAfterClose = false;
    bool secondRan = false;
    bool firstResult = false;
    bool secondResult = true;
    std::thread worker([&] {
        firstResult = calls.Call([&] {
            inside = true;
            calls.Close();
            ranAfterClose = true;
        });
        secondResult = calls.Call([&] { secondRan = true; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        woken.wait(lock, [&] { return wakes > 0; });
    }
    calls.RunPending();
    worker.join();
    EXPECT_TRUE(inside && ranAfterClose);
    EXPECT_TRUE(firstResult);
    EXPECT_FALSE(secondResult);
    EXPECT_FALSE(secondRan);
    EXPECT_FALSE(calls.Post([] {}));
}

}  // namespace
}  // namespace zelkor::testing

/*
 * Runs the panel's handlers against the simulated receiver, with a FakeDialog in place of the
 * window, then checks two things: what crossed the link, by the leading bytes of each report, and
 * what the dialog's maps now show. PanelTest opens the panel through Open, which clears g_events
 * after the opening refresh so that later checks of Sent() see only the action under test. Tests
 * that count per step clear g_events again before each step. Frequency entries are covered both by
 * ParseFrequencyEntry on its own and end to end, through the range check, the optional correction
 * and the refresh that follows a successful tuning.
 */
#include <gtest/gtest.h>

#include <climits>

#include "panel/settings.h"
#include "panel/tuning.h"
#include "tests/panel/panel_receiver_test.h"

namespace zelkor::testing {
namespace {

class PanelTest : public PanelReceiverTest {
protected:
    void TearDown() override {
        // OnDestroy runs only while g_hDlg shows the panel still open, since a test may have
        // destroyed it already. It runs before the base clears g_link.
        if (g_hDlg) OnDestroy(dialog);
        PanelReceiverTest::TearDown();
    }
    void Open() {
        OnInitDialog(dialog);
        g_events.clear();
    }
    Lines LogLines() { return PanelReceiverTest::LogLines(dialog); }

    FakeDialog dialog;
};

TEST_F(PanelTest, OpeningFillsTheSelectorsAndShowsTheReceiver) {
    sim.Settings().biasT = 1;
    sim.Settings().ifGain = 12;
    OnInitDialog(dialog);
    // Opening alone sends exactly the refresh's seven reads, in order.
    EXPECT_EQ(SentHeads(), kRefreshReads);
    EXPECT_EQ(dialog.selectorItems[IDC_RF_FILTER].size(), 11u);
    EXPECT_EQ(dialog.selectorItems[IDC_RF_FILTER].back(), L"875MHz-1900MHz");
    EXPECT_EQ(dialog.selectorItems[IDC_IF_FILTER],
              (Lines{L"200kHz", L"300kHz", L"600kHz", L"1536kHz", L"5MHz", L"6MHz", L"7MHz", L"8MHz"}));
    EXPECT_EQ(dialog.selection[IDC_RF_FILTER], 5);  // 100 MHz: 75MHz-125MHz
    EXPECT_EQ(dialog.selection[IDC_IF_FILTER], 0);
    EXPECT_TRUE(dialog.checks[IDC_BIAS_T]);
    EXPECT_TRUE(dialog.checks[IDC_LNA_ENABLE]);
    EXPECT_TRUE(dialog.checks[IDC_MIXER_GAIN]);
    // The spinner's range is 0 to 59 with a page of 1, so its highest position is 59 and the
    // receiver's gain of 12 stays as it is.
    EXPECT_EQ(dialog.scroll[IDC_IF_GAIN_SPIN].max, 59);
    EXPECT_EQ(dialog.scroll[IDC_IF_GAIN_SPIN].page, 1);
    EXPECT_EQ(dialog.GetScrollPos(IDC_IF_GAIN_SPIN), 12);
    EXPECT_EQ(dialog.texts[IDC_IF_GAIN_VALUE], L"12");
    EXPECT_EQ(dialog.texts[IDC_CURRENT_FREQUENCY], L"100000000");
    EXPECT_EQ(LogLines(), (Lines{L"HIDOpen of Vid_04d8&Pid_fb31 returns 1", L"Success, Zelkor found.",
                                 L"HIDReadCommand returns 1", L"Success, Zelkor read command, value: 0"}));
}

TEST_F(PanelTest, ReceiverAbsentAtStartShowsNotFoundAndZeros) {
    sim.SetPresent(false);
    OnInitDialog(dialog);
    EXPECT_EQ(LogLines(), (Lines{L"HIDOpen of Vid_04d8&Pid_fb31 returns 0",
                                 L"Error, Zelkor not found: is Zelkor correctly installed?"}));
    // With no receiver, the selectors fall to their first item rather than to no selection, and
    // the numbers show 0.
    EXPECT_EQ(dialog.selection[IDC_RF_FILTER], 0);
    EXPECT_EQ(dialog.selection[IDC_IF_FILTER], 0);
    EXPECT_FALSE(dialog.checks[IDC_BIAS_T] || dialog.checks[IDC_LNA_ENABLE] || dialog.checks[IDC_MIXER_GAIN]);
    EXPECT_EQ(dialog.texts[IDC_IF_GAIN_VALUE], L"0");
    EXPECT_EQ(dialog.texts[IDC_CURRENT_FREQUENCY], L"0");

    // Plugged in: the device-change notice fills the panel.
    sim.SetPresent(true);
    // The stale text must be gone afterwards: the refresh starts the log over, so its first line
    // is the open.
    dialog.texts[IDC_LOG] = L"stale";
    OnDeviceChange(dialog);
    EXPECT_EQ(dialog.texts[IDC_CURRENT_FREQUENCY], L"100000000");
    EXPECT_TRUE(dialog.checks[IDC_LNA_ENABLE]);
    EXPECT_EQ(LogLines().front(), L"HIDOpen of Vid_04d8&Pid_fb31 returns 1");
}

TEST_F(PanelTest, RefreshShowsWhatTheReceiverReportsEvenOddValues) {
    struct Case {
        const char* name;
        std::uint8_t rf, ifFilter, ifGain;
        std::uint32_t hz;
        int rfSelection, ifSelection;
        const wchar_t* gainText;
        const wchar_t* frequencyText;
    } cases[] = {
        {"last RF band", 10, 7, 37, 1296000000, 10, 7, L"37", L"1296000000"},
        {"unknown codes", 11, 9, 0, 100000, -1, -1, L"0", L"100000"},
        {"gain beyond the spinner", 0, 0, 200, 2500000000u, 0, 0, L"59", L"2500000000"},
        {"above 2^31 stays positive", 0, 0, 1, 4294967295u, 0, 0, L"1", L"4294967295"},
    };
    // The cases run in turn on one open panel. Unknown codes leave both selectors empty (-1). A
    // gain of 200 shows as 59 because the text follows the spinner's clamped position. 4294967295
    // Hz prints unsigned.
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareSettings& s = sim.Settings();
        s.rfFilter = c.rf;
        s.ifFilter = c.ifFilter;
        s.ifGain = c.ifGain;
        s.frequencyHz = c.hz;
        RefreshPanel(dialog);
        EXPECT_EQ(dialog.selection[IDC_RF_FILTER], c.rfSelection);
        EXPECT_EQ(dialog.selection[IDC_IF_FILTER], c.ifSelection);
        EXPECT_EQ(dialog.texts[IDC_IF_GAIN_VALUE], c.gainText);
        EXPECT_EQ(dialog.texts[IDC_CURRENT_FREQUENCY], c.frequencyText);
    }
}

// Every code the receiver reports shows its own band, none its neighbour's.
TEST_F(PanelTest, EachFilterCodeShowsItsOwnBand) {
    const wchar_t* const rf[] = {L"150kHz-4MHz",   L"4MHz-8MHz",     L"8MHz-16MHz",    L"16MHz-32MHz",
                                 L"32MHz-75MHz",   L"75MHz-125MHz",  L"125MHz-250MHz", L"144MHz-146MHz",
                                 L"420MHz-875MHz", L"430MHz-440MHz", L"875MHz-1900MHz"};
    const wchar_t* const ifs[] = {L"200kHz", L"300kHz", L"600kHz", L"1536kHz",
                                  L"5MHz",   L"6MHz",   L"7MHz",   L"8MHz"};
    Open();
    for (std::uint8_t code = 0; code < 11; ++code) {
        SCOPED_TRACE(int(code));
        sim.Settings().rfFilter = code;
        // Only 8 IF codes exist, so RF codes 8 to 10 are paired with IF code 0.
        sim.Settings().ifFilter = code < 8 ? code : 0;
        RefreshPanel(dialog);
        const int rfAt = dialog.selection[IDC_RF_FILTER];
        ASSERT_GE(rfAt, 0);
        EXPECT_EQ(dialog.selectorItems[IDC_RF_FILTER].at(std::size_t(rfAt)), rf[code]);
        const int ifAt = dialog.selection[IDC_IF_FILTER];
        ASSERT_GE(ifAt, 0);
        EXPECT_EQ(dialog.selectorItems[IDC_IF_FILTER].at(std::size_t(ifAt)), ifs[code < 8 ? code : 0]);
    }
}

TEST_F(PanelTest, ApplySkipsTheIfFilterWhenNothingIsSelected) {
    // 9 matches no IF item, so nothing is selected and ApplyPanel leaves its IF filter write out;
    // only the four other writes go, and no refresh follows.
    sim.Settings().ifFilter = 9;
    Open();
    ApplyPanel(dialog);
    EXPECT_EQ(SentHeads(), (Strings{"7e", "6e", "72", "75"}));
}

TEST_F(PanelTest, DefaultsWriteEverySettingTwiceThenRefreshKeepingTheRfBand) {
    FirmwareSettings& s = sim.Settings();
    s.frequencyHz = 145000000;
    s.rfFilter = 7;
    s.ifFilter = 3;
    s.biasT = 1;
    s.lna = 0;
    s.mixerGain = 0;
    s.ifGain = 40;
    Open();
    OnCommand(dialog, IDC_SET_DEFAULTS, kButtonClicked);
    Strings expected;
    // The defaults go out as five writes, and the whole set is sent twice.
    for (int pass = 0; pass < 2; ++pass)
        for (const char* write : {"7a 00", "7e 00", "6e 01", "72 01", "75 00 00"}) expected.push_back(write);
    const Strings sentReports = Sent();
    ASSERT_EQ(sentReports.size(), expected.size() + kRefreshReads.size());
    // Each expected string has two hex digits per byte with spaces between, so (size + 1) / 3
    // counts its bytes: "7a 00" gives 6 / 3 = 2, and "75 00 00" gives 9 / 3 = 3.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Head(sentReports[i], int(expected[i].size() + 1) / 3), expected[i]) << i;
    const Strings heads = SentHeads();
    // Reports 10 onward are the refresh that follows the two passes.
    EXPECT_EQ(Strings(heads.begin() + 10, heads.end()), kRefreshReads);
    // No RF filter write is among the defaults, so the band read back is still code 7; the other
    // fields show the values just written.
    EXPECT_EQ(dialog.selection[IDC_RF_FILTER], 7);
    EXPECT_EQ(dialog.selection[IDC_IF_FILTER], 0);
    EXPECT_EQ(dialog.texts[IDC_IF_GAIN_VALUE], L"0");
    EXPECT_FALSE(dialog.checks[IDC_BIAS_T]);
    EXPECT_TRUE(dialog.checks[IDC_LNA_ENABLE] && dialog.checks[IDC_MIXER_GAIN]);
}

// The cases pin down the conversion. Leading whitespace is skipped and one sign accepted. Digits
// are read up to the first non-digit, so "12ab34" is 12 and "0x10" stops at the x. Values beyond
// 32 bits are held at INT_MAX or INT_MIN.
TEST(FrequencyEntry, ConvertsLikeTheStandardWideConversionSaturatingAt32Bits) {
    struct Case {
        const wchar_t* text;
        int value;
    } cases[] = {
        {L"145000", 145000},      {L"", 0},
        {L"  +150", 150},         {L" \t\n42", 42},
        {L"-5", -5},              {L"+-3", 0},
        {L"12ab34", 12},          {L"0x10", 0},
        {L"2147483647", INT_MAX}, {L"2147483648", INT_MAX},
        {L"-2147483648", INT_MIN}, {L"-99999999999999999999", INT_MIN},
        {L"\uFF19", 0},  // a full-width digit is no digit here
    };
    for (const Case& c : cases) EXPECT_EQ(ParseFrequencyEntry(c.text), c.value) << std::string(c.text, c.text + wcslen(c.text));
}

TEST_F(PanelTest, FrequencyEntryTunesInRangeAndWarnsOtherwise) {
    struct Case {
        std::wstring entry;
        const char* sent;  // the set-frequency report, or nullptr for the warning
    } cases[] = {
        {L"100", "65 a0 86 01 00"},
        {L"2500000", "65 00 f9 02 95"},
        {L"  +150", "65 f0 49 02 00"},
        {L"145000abc", "65 40 86 a4 08"},
        // The whole text counts, however much comes in front of the digits.
        {L"000000000000000000000000145000", "65 40 86 a4 08"},
        {std::wstring(25, L' ') + L"145000", "65 40 86 a4 08"},
        {std::wstring(5000, L'0') + L"145000", "65 40 86 a4 08"},
        {L"\t " + std::wstring(300, L' ') + L"+000100", "65 a0 86 01 00"},
        {std::wstring(25, L' ') + L"99", nullptr},
        {L"99", nullptr},
        {L"2500001", nullptr},
        {L"", nullptr},
        {L"-5", nullptr},
        {L" +", nullptr},
        {std::wstring(30, L'9'), nullptr},
        {std::wstring(5000, L'9'), nullptr},  // saturates: out of range, not cut to a valid number
        {L"1" + std::wstring(28, L'0') + L"0145000", nullptr},
    };
    // The entry is in kHz, and the report carries hertz in little-endian order. 100 becomes 100000
    // Hz, 0x000186A0, sent as a0 86 01 00. 2500000 becomes 2500000000 Hz, 0x9502F900, sent as 00
    // f9 02 95. The range check accepts 100 to 2500000 inclusive.
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry.begin(), c.entry.end()));
        g_events.clear();
        dialog.warnings.clear();
        // The log is marked so the test can see that a rejected entry leaves it untouched; the
        // warning is the only output.
        dialog.texts[IDC_LOG] = L"untouched";
        dialog.texts[IDC_FREQUENCY] = c.entry;
        OnCommand(dialog, IDC_SET_FREQUENCY, kButtonClicked);
        if (c.sent) {
            ASSERT_FALSE(Sent().empty());
            EXPECT_EQ(Head(Sent().front(), 5), c.sent);
            EXPECT_TRUE(dialog.warnings.empty());
        } else {
            EXPECT_TRUE(Sent().empty());
            EXPECT_EQ(dialog.warnings, Lines{L"Error: Target frequency must be between 100 and 2500000"});
            EXPECT_EQ(dialog.texts[IDC_LOG], L"untouched");
        }
    }
}

TEST_F(PanelTest, TuningRefreshesThePanelAndEndsTheLogWithSuccess) {
    Open();
    dialog.texts[IDC_FREQUENCY] = L"145000";
    OnCommand(dialog, IDC_SET_FREQUENCY, kButtonClicked);
    Strings expected = {"65"};
    expected.insert(expected.end(), kRefreshReads.begin(), kRefreshReads.end());
    EXPECT_EQ(SentHeads(), expected);
    EXPECT_EQ(dialog.texts[IDC_CURRENT_FREQUENCY], L"145000000");
    EXPECT_EQ(dialog.selection[IDC_RF_FILTER], 7);
    EXPECT_EQ(LogLines(), (Lines{L"HIDOpen of Vid_04d8&Pid_fb31 returns 1", L"Success, Zelkor found.",
                                 L"HIDReadCommand returns 1", L"Success, Zelkor read command, value: 64",
                                 L"Success, Zelkor frequency set."}));
    EXPECT_LE(sim.OpenHandles(), 2u);
}

// With a correction, the panel's range check is on what was typed, the
// receiver is sent the corrected hertz, and the current frequency shows the
// frequency typed, read back through the same factor.
TEST_F(PanelTest, ACorrectionTunesTheCorrectedHertzAndShowsTheFrequencyTyped) {
    // The shown 99980004 is 100000000 / 1.0002 = 99980003.9992, rounded. 1000200000 Hz is
    // 0x3B9DD740, hence the bytes 40 d7 9d 3b.
    link.SetCorrection(*FrequencyCorrection::Parse("200"));
    Open();
    EXPECT_EQ(dialog.texts[IDC_CURRENT_FREQUENCY], L"99980004") << "100 MHz on the receiver, divided by 1.0002";
    dialog.texts[IDC_FREQUENCY] = L"1000000";
    OnCommand(dialog, IDC_SET_FREQUENCY, kButtonClicked);
    ASSERT_FALSE(Sent().empty());
    EXPECT_EQ(Head(Sent().front(), 5), "65 40 d7 9d 3b") << "1,000,200,000 Hz";
    EXPECT_EQ(sim.Settings().frequencyHz, 1000200000u);
    // 1000200000 / 1.0002 is exactly 1000000000, so the display shows the typed frequency in
    // hertz.
    EXPECT_EQ(dialog.texts[IDC_CURRENT_FREQUENCY], L"1000000000");
    EXPECT_EQ(LogLines().back(), L"Success, Zelkor frequency set.");
    // Out of range as typed, whatever the correction would make of it.
    g_events.clear();
    dialog.texts[IDC_FREQUENCY] = L"2500001";
    OnCommand(dialog, IDC_SET_FREQUENCY, kButtonClicked);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(dialog.warnings.size(), 1u);
}

TEST_F(PanelTest, FailedTuningLeavesTheFieldsAlone) {
    Open();
    dialog.texts[IDC_FREQUENCY] = L"145000";
    // A reply status of 0 makes the tuning fail after its one write: no refresh is sent, and the
    // log ends with the failure.
    sim.Faults().status = 0;
    OnCommand(dialog, IDC_SET_FREQUENCY, kButtonClicked);
    EXPECT_EQ(SentHeads(), Strings{"65"});
    EXPECT_EQ(LogLines().back(), L"Error, Zelkor frequency NOT set.");

    sim.Faults() = {};
    // With the receiver gone, the transaction stops at the failed open, and the current frequency
    // keeps the value shown since opening.
    sim.SetPresent(false);
    OnCommand(dialog, IDC_SET_FREQUENCY, kButtonClicked);
    EXPECT_EQ(LogLines(), (Lines{L"HIDOpen of Vid_04d8&Pid_fb31 returns 0",
                                 L"Error, Zelkor not found: is Zelkor correctly installed?"}));
    EXPECT_EQ(dialog.texts[IDC_CURRENT_FREQUENCY], L"100000000");
}

TEST_F(PanelTest, CheckBoxesWriteTheirNewStateOnClickOnly) {
    // LNA and mixer gain go opposite ways, so that neither can pass for the other.
    sim.Settings().mixerGain = 0;
    Open();
    const struct {
        int id;
        bool checked;
        const char* sent;
    } cases[] = {
        {IDC_BIAS_T, true, "7e 01"},
        {IDC_LNA_ENABLE, false, "6e 00"},
        {IDC_MIXER_GAIN, true, "72 01"},
    };
    for (const auto& c : cases) {
        g_events.clear();
        dialog.checks[c.id] = c.checked;
        OnCommand(dialog, c.id, kButtonClicked);
        ASSERT_EQ(Sent().size(), 1u) << "no refresh follows";
        EXPECT_EQ(Head(Sent()[0], 2), c.sent);
        g_events.clear();
        // Only the button-clicked notification writes; any other code leaves the link untouched.
        OnCommand(dialog, c.id, 5 /* another notification */);
        EXPECT_TRUE(Sent().empty());
    }
    // The simulator holds each state the clicks wrote.
    EXPECT_EQ(sim.Settings().biasT, 1);
    EXPECT_EQ(sim.Settings().lna, 0);
    EXPECT_EQ(sim.Settings().mixerGain, 1);
}

TEST_F(PanelTest, SpinnerStepsClampsAndWritesOnEveryMessage) {
    struct Case {
        const char* name;
        int start;
        ScrollCode code;
        bool control;
        int page;
        int thumb;
        int expected;
    } cases[] = {
        {"up raises", 5, ScrollCode::LineUp, false, 1, 0, 6},
        {"down lowers", 5, ScrollCode::LineDown, false, 1, 0, 4},
        {"ctrl steps by the page", 5, ScrollCode::LineUp, true, 1, 0, 6},
        {"ctrl with a larger page", 5, ScrollCode::LineDown, true, 3, 0, 2},
        {"page up", 5, ScrollCode::PageUp, false, 1, 0, 6},
        {"page down", 5, ScrollCode::PageDown, false, 1, 0, 4},
        {"thumb", 5, ScrollCode::ThumbTrack, false, 1, 42, 42},
        {"thumb past the top", 5, ScrollCode::ThumbPosition, false, 1, 80, 59},
        {"thumb below zero", 5, ScrollCode::ThumbPosition, false, 1, -3, 0},
        {"top is the minimum", 5, ScrollCode::Top, false, 1, 0, 0},
        {"bottom is the maximum", 5, ScrollCode::Bottom, false, 1, 0, 59},
        {"up at the bound", 59, ScrollCode::LineUp, false, 1, 0, 59},
        {"down at the bound", 0, ScrollCode::LineDown, false, 1, 0, 0},
        {"end of scroll", 17, ScrollCode::EndScroll, false, 1, 0, 17},
    };
    // Each case sets the range 0 to 59, its page and its start, then sends one scroll message.
    // Every message writes the resulting gain once, even end-of-scroll and steps stopped at a
    // bound, which write the unchanged value. With control held, a line step moves by the page: 5
    // down by 3 is 2, while a page of 1 gives the plain step. The thumb cases clamp to 0 and 59.
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.SetScrollInfo(IDC_IF_GAIN_SPIN, ScrollInfo{0, 59, c.page, c.start});
        dialog.controlDown = c.control;
        g_events.clear();
        OnVScroll(dialog, IDC_IF_GAIN_SPIN, c.code, c.thumb);
        EXPECT_EQ(dialog.GetScrollPos(IDC_IF_GAIN_SPIN), c.expected);
        EXPECT_EQ(dialog.texts[IDC_IF_GAIN_VALUE], std::to_wstring(c.expected));
        char bytes[16];
        // The expected write is the gain byte then a zero byte; for example, 17 gives "75 11 00".
        std::snprintf(bytes, sizeof bytes, "75 %02x 00", c.expected);
        ASSERT_EQ(Sent().size(), 1u);
        EXPECT_EQ(Head(Sent()[0], 3), bytes);
    }
}

TEST_F(PanelTest, ExitEscapeAndEnterDefaultEndOnlyOnTheirCommands) {
    Open();
    // OK, Cancel and Exit each end the dialog with result 1.
    for (int id : {kIdOk, kIdCancel, IDC_EXIT}) {
        dialog.ended = 0;
        OnCommand(dialog, id, kButtonClicked);
        EXPECT_EQ(dialog.ended, 1) << id;
    }
    dialog.ended = 0;
    g_events.clear();
    // An id the panel does not handle neither ends the dialog nor sends a report.
    OnCommand(dialog, 4242, kButtonClicked);
    EXPECT_EQ(dialog.ended, 0);
    EXPECT_TRUE(g_events.empty());
}

TEST_F(PanelTest, BootloaderSwitchThenTheReceiverIsGone) {
    Open();
    OnCommand(dialog, IDC_BOOTLOADER, kButtonClicked);
    EXPECT_EQ(SentHeads(), Strings{"ff"});
    EXPECT_EQ(LogLines().back(), L"Success, Zelkor reset to bootloader.");
    // The receiver leaves after the bootloader switch, so the device-change refresh stops at a
    // failed open.
    OnDeviceChange(dialog);
    EXPECT_EQ(LogLines().front(), L"HIDOpen of Vid_04d8&Pid_fb31 returns 0");
}

TEST_F(PanelTest, AfterDestroyTransactionsLeaveTheDialogAlone) {
    Open();
    OnDestroy(dialog);
    EXPECT_EQ(g_hDlg, nullptr);
    dialog.texts[IDC_LOG] = L"kept";
    // Tuning still reaches the receiver once the panel is destroyed: 145000 kHz arrives as
    // 145000000 Hz, while the dialog's log is not written.
    TuneFrequency(145000);
    EXPECT_EQ(dialog.texts[IDC_LOG], L"kept");
    EXPECT_EQ(sim.Settings().frequencyHz, 145000000u);
}

}  // namespace
}  // namespace zelkor::testing

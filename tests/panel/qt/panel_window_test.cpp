// The Qt panel against the simulated receiver: what the user does in the
// window, and what crosses the wire because of it.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

#include "panel/qt/demo_receiver.h"
#include "panel/qt/device_watcher.h"
#include "panel/qt/dialog_units.h"
#include "panel/events.h"
#include "device/hid.h"
#include "panel/qt/panel_window.h"
#include "device/pause.h"
#include "resources/resource.h"
#include "device/backends/simulated.h"
#include "panel/qt/spinner_bar.h"
#include "device/backends/trace.h"
#include "device/link.h"

using namespace zelkor;
using namespace zelkor::qt;

namespace {

// The seven command bytes a refresh sends, in the form SentCodes reports them.
const QStringList kRefreshReads = {"99", "a2", "a6", "96", "9a", "9d", "66"};
// The template's order over the controls that take focus.
const QStringList kTabOrder = {"IDC_FREQUENCY",  "IDC_SET_FREQUENCY", "IDC_EXIT",         "IDC_LOG",
                               "IDC_SET_DEFAULTS", "IDC_BIAS_T",      "IDC_LNA_ENABLE",   "IDC_MIXER_GAIN",
                               "IDC_IF_GAIN_SPIN", "IDC_BOOTLOADER"};
// The range warning's text, which the box tests compare to the box's own text.
const QString kRangeMessage = "Target frequency must be between 100 and 2500000";

// Trace lines, in order. Written on the link's device thread.
std::mutex g_wireMutex;
// Filled by the TraceHid callback set in init, on the device thread, while tests read it on the
// GUI thread; every access takes g_wireMutex.
std::vector<std::string> g_wire;
void WireClear() {
    std::lock_guard<std::mutex> lock(g_wireMutex);
    g_wire.clear();
}
// Returns a copy taken under the lock, so callers can walk it while the device thread keeps
// appending.
std::vector<std::string> WireLines() {
    std::lock_guard<std::mutex> lock(g_wireMutex);
    return g_wire;
}

// The contrast ratio of two colours, as the web's accessibility guidelines
// define it: 1 for the same colour, 21 for black on white.
double Contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        // Each channel is linearised (straight division below 0.03928, a 2.4 power curve above)
        // before being weighted into relative luminance, with green counting most.
        auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 added to both sides keeps the ratio finite for black: white at 1 over black at 0
    // gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

class PanelWindowTest : public QObject {
    Q_OBJECT

private:
    // Each layer is built on the one before (sim_ under trace_ under link_), and cleanup releases
    // them window first and sim_ last.
    std::unique_ptr<SimulatedHid> sim_;
    std::unique_ptr<TraceHid> trace_;
    std::unique_ptr<DeviceLink> link_;
    std::unique_ptr<PanelWindow> window_;
    // The pause function that init replaces with a no-op, restored in cleanup.
    PauseFunction previousPause_ = nullptr;

    // Opens the panel as the program does: initialisation, then shown; and
    // waits for the first refresh.
    void Open() {
        window_ = std::make_unique<PanelWindow>();
        window_->Initialize();
        window_->show();
        // The start's refresh is still under way once the window is shown, so Open also waits for
        // the panel to go idle.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        WaitIdle();
    }

    // Runs the event loop until the panel's actions, and the events held
    // meanwhile, are done.
    void WaitIdle() {
        // Not busy means no Idle is coming; waiting for one would only time out.
        if (!window_->Busy()) return;
        QSignalSpy idle(window_.get(), &PanelWindow::Idle);
        QVERIFY2(idle.wait(10000), "the panel stayed busy");
    }

    template <typename T>
    T* Get(int id) {
        // qobject_cast gives null when the control is not a T.
        return qobject_cast<T*>(window_->Control(id));
    }
    // Reads through the dialog seam as the panel's own code does, up to 4096 characters. Line
    // breaks come back as "\r\n" there, where toPlainText gives '\n'.
    QString Text(int id) { return QString::fromStdWString(window_->DialogSeam().GetItemText(id, 4096)); }
    QStringList LogLines() { return Get<QPlainTextEdit>(IDC_LOG)->toPlainText().split('\n'); }

    // The first `bytes` bytes after the report ID of every output report.
    static QStringList Sent(int bytes) {
        QStringList heads;
        // Output reports are the trace lines that start with "> ". Position 5 skips that marker
        // and the report ID with its space. Each byte is two hex digits plus a separating space,
        // so bytes * 3 - 1 characters are taken: Sent(3) yields "75 0b 00".
        for (const std::string& line : WireLines())
            if (line.rfind("> ", 0) == 0) heads << QString::fromStdString(line.substr(5, bytes * 3 - 1));
        return heads;
    }
    static QStringList SentCodes() { return Sent(1); }

    // Answers the next message box after `whileOpen` ran, noting what it said.
    struct BoxSeen {
        // count tells how many boxes were answered; the other fields hold the last box's caption,
        // text and icon.
        int count = 0;
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    QTimer boxTimer_;
    void AnswerMessageBoxes(BoxSeen* seen, std::function<void()> whileOpen = {}) {
        // Dropping earlier connections first keeps a repeated call from leaving two handlers
        // answering the same box.
        boxTimer_.disconnect();
        boxTimer_.setInterval(5);
        // The box runs its own event loop, which still fires the timer. Every 5 ms the handler
        // looks for a visible modal QMessageBox, records it, runs whileOpen while the box is still
        // up, then clicks OK. The timer keeps going until cleanup stops it, so later boxes are
        // answered too.
        connect(&boxTimer_, &QTimer::timeout, this, [seen, whileOpen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            ++seen->count;
            seen->caption = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            if (whileOpen) whileOpen();
            box->button(QMessageBox::Ok)->click();
        });
        boxTimer_.start();
    }

    // Clicks one of the spinner's arrows (or its thumb) as the user does.
    static void ClickSpinner(SpinnerBar* bar, QStyle::SubControl part, Qt::KeyboardModifiers modifiers) {
        // The option is filled the way the scroll bar fills its own, so subControlRect returns the
        // rectangle the style draws the requested part in, and the click lands at its centre.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        const QRect rect = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                        part, bar);
        // A style without that part gives an invalid rectangle, and the test stops here.
        QVERIFY2(rect.isValid(), "the spinner has no such part");
        QTest::mouseClick(bar, Qt::LeftButton, modifiers, rect.center());
    }

private slots:
    void init() {
        WireClear();
        // Each test gets its own simulator, wrapped by a TraceHid that logs every line into
        // g_wire, with a DeviceLink on top that the panel reaches through g_link.
        sim_ = std::make_unique<SimulatedHid>();
        trace_ = std::make_unique<TraceHid>(*sim_, [](const std::string& line) {
            std::lock_guard<std::mutex> lock(g_wireMutex);
            g_wire.push_back(line);
        });
        link_ = std::make_unique<DeviceLink>(*trace_);
        g_link = link_.get();
        // Replaces the pause function with one that returns at once; the previous one is kept for
        // cleanup.
        previousPause_ = SetPauseFunction([](unsigned) {});
    }

    void cleanup() {
        // The box timer stops first so it cannot answer a box in a later test.
        boxTimer_.stop();
        boxTimer_.disconnect();
        window_.reset();
        // Destroying the window must clear g_hDlg.
        QCOMPARE(g_hDlg, nullptr);
        SetPauseFunction(previousPause_);
        // g_link is cleared before the link goes, then trace_ and sim_ follow, in reverse of how
        // they were built.
        g_link = nullptr;
        link_.reset();
        trace_.reset();
        sim_.reset();
    }

    void layoutFollowsTheTemplate() {
        Open();
        const BaseUnits units = window_->Units();
        QCOMPARE(window_->windowTitle(), QString("Zelkor Control V2.0"));
        // The template's 401 by 202 dialog units scale by the base units. With units of 6 by 13,
        // MulDiv(401, 6, 4) = 601.5 rounds to 602, and MulDiv(202, 13, 8) = 328.25 rounds to 328.
        QCOMPARE(window_->size(), QSize(MulDiv(401, units.cx, 4), MulDiv(202, units.cy, 8)));
        QCOMPARE(window_->pos(), QPoint(0, 0));
        QCOMPARE(Get<QPlainTextEdit>(IDC_LOG)->geometry(), DialogUnitsToPixels(units, 209, 7, 182, 57));
        // The control can be found by its template name, the same name the tab-order checks use.
        QCOMPARE(window_->findChild<QWidget*>("IDC_IF_GAIN_SPIN"), window_->Control(IDC_IF_GAIN_SPIN));

        auto* diagram = Get<QLabel>(IDC_DIAGRAM);
        // The diagram keeps its image's pixel size; only its top-left corner, 7 by 67, is in
        // dialog units.
        QCOMPARE(diagram->pixmap().size(), QSize(455, 149));
        QCOMPARE(diagram->geometry(), QRect(DialogUnitsToPixels(units, 7, 67, 0, 0).topLeft(), QSize(455, 149)));

        // Only displays are disabled; the check boxes for LNA and mixer carry no text.
        for (int id : {IDC_RF_FILTER, IDC_IF_FILTER, IDC_IF_GAIN_VALUE, IDC_CURRENT_FREQUENCY})
            QVERIFY2(!window_->Control(id)->isEnabled(), qPrintable(window_->Control(id)->objectName()));
        QVERIFY(Get<QCheckBox>(IDC_LNA_ENABLE)->text().isEmpty());
        QCOMPARE(Get<QPushButton>(IDC_SET_FREQUENCY)->text(), QString("Set &frequency"));
        QVERIFY(Get<QPushButton>(IDC_SET_FREQUENCY)->isDefault());

        // Tab order is template order, over the controls that take focus.
        QStringList order;
        QWidget* first = window_->Control(IDC_FREQUENCY);
        QWidget* w = first;
        // Walks the focus chain once round from the entry, keeping the enabled widgets of this
        // window that take tab focus. The do-while includes the entry and stops on coming back to
        // it.
        do {
            if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->window() == window_.get())
                order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != first);
        QCOMPARE(order, kTabOrder);

        // The entry: digits 48 pixels high (the font's cell), green on black, right-aligned.
        auto* entry = Get<QLineEdit>(IDC_FREQUENCY);
        const QFontMetricsF metrics(entry->font());
        // ascent plus descent is the cell height, which may miss 48 by under a pixel.
        QVERIFY2(qAbs(metrics.ascent() + metrics.descent() - 48) < 1.0, "cell height is not 48 pixels");
        QCOMPARE(entry->palette().color(QPalette::Text), QColor(0, 255, 0));
        QCOMPARE(entry->palette().color(QPalette::Base), QColor(0, 0, 0));
        QVERIFY(entry->alignment() & Qt::AlignRight);
    }

    // The displays are disabled, yet show what the receiver reports: their
    // text reads as well as enabled text, in a light palette and after a
    // switch to a dark one, and the entry keeps its green on black.
    void displaysStayReadable_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark, switched to while open") << true;
    }
    void displaysStayReadable() {
        QFETCH(bool, dark);
        // Restores the application palette at scope exit, including when a failed QVERIFY returns
        // early, so the dark row leaves no trace in later tests.
        struct RestorePalette {
            QPalette palette = QApplication::palette();
            ~RestorePalette() { QApplication::setPalette(palette); }
        } restore;
        Open();
        // The dark palette arrives after the panel is open, so the displays must follow the
        // switch.
        if (dark) QApplication::setPalette(QPalette(QColor(0x35, 0x35, 0x35), QColor(0x20, 0x20, 0x20)));
        for (int id : {IDC_IF_GAIN_VALUE, IDC_CURRENT_FREQUENCY}) {
            const QPalette p = window_->Control(id)->palette();
            // Text displays are judged by disabled Text on disabled Base, and the combo boxes
            // below by disabled ButtonText on Button; each must reach 4.5:1.
            const double ratio = Contrast(p.color(QPalette::Disabled, QPalette::Text),
                                          p.color(QPalette::Disabled, QPalette::Base));
            QVERIFY2(ratio >= 4.5, qPrintable(QString("%1: %2:1").arg(window_->Control(id)->objectName()).arg(ratio)));
        }
        for (int id : {IDC_RF_FILTER, IDC_IF_FILTER}) {
            const QPalette p = window_->Control(id)->palette();
            const double ratio = Contrast(p.color(QPalette::Disabled, QPalette::ButtonText),
                                          p.color(QPalette::Disabled, QPalette::Button));
            QVERIFY2(ratio >= 4.5, qPrintable(QString("%1: %2:1").arg(window_->Control(id)->objectName()).arg(ratio)));
        }
        const QPalette entry = window_->Control(IDC_FREQUENCY)->palette();
        QCOMPARE(entry.color(QPalette::Text), QColor(0, 255, 0));
        QCOMPARE(entry.color(QPalette::Base), QColor(0, 0, 0));
    }

    void dialogUnitsRoundLikeMulDiv() {
        QCOMPARE(MulDiv(7, 6, 4), 11);     // 10.5 rounds up
        QCOMPARE(MulDiv(-7, 6, 4), -11);   // and away from zero
        QCOMPARE(MulDiv(202, 13, 8), 328); // 328.25
        QCOMPARE(MulDiv(67, 13, 8), 109);  // 108.875
        // 209 * 6 / 4 = 313.5 gives 314, 7 * 13 / 8 = 11.375 gives 11, 182 * 6 / 4 = 273, and 57 *
        // 13 / 8 = 92.625 gives 93.
        QCOMPARE(DialogUnitsToPixels(BaseUnits{6, 13}, 209, 7, 182, 57), QRect(314, 11, 273, 93));
    }

    void refreshShowsWhatTheReceiverReports_data() {
        QTest::addColumn<int>("rf");
        QTest::addColumn<int>("ifFilter");
        QTest::addColumn<int>("bias");
        QTest::addColumn<int>("lna");
        QTest::addColumn<int>("mixer");
        QTest::addColumn<int>("gain");
        QTest::addColumn<uint>("hertz");
        QTest::addColumn<QString>("rfText");
        QTest::addColumn<QString>("ifText");
        // In the third row, IF code 9 matches no item, so its text is empty and its index -1. The
        // second row's 3000000000 Hz lies above 2^31 and must print unsigned.
        QTest::newRow("defaults") << 5 << 0 << 0 << 1 << 1 << 0 << 100000000u << "75MHz-125MHz" << "200kHz";
        QTest::newRow("last band, high frequency")
            << 10 << 3 << 1 << 0 << 1 << 37 << 3000000000u << "875MHz-1900MHz" << "1536kHz";
        QTest::newRow("unknown IF code") << 0 << 9 << 1 << 1 << 0 << 59 << 100000u << "150kHz-4MHz" << "";
    }
    void refreshShowsWhatTheReceiverReports() {
        QFETCH(int, rf);
        QFETCH(int, ifFilter);
        QFETCH(int, bias);
        QFETCH(int, lna);
        QFETCH(int, mixer);
        QFETCH(int, gain);
        QFETCH(uint, hertz);
        QFETCH(QString, rfText);
        QFETCH(QString, ifText);
        FirmwareSettings& s = sim_->Settings();
        s.rfFilter = rf;
        s.ifFilter = ifFilter;
        s.biasT = bias;
        s.lna = lna;
        s.mixerGain = mixer;
        s.ifGain = gain;
        s.frequencyHz = hertz;
        Open();

        QCOMPARE(SentCodes(), kRefreshReads);
        QCOMPARE(Get<QComboBox>(IDC_RF_FILTER)->count(), 11);
        // Both selectors hold their full lists, 11 RF bands and 8 IF widths, whatever the receiver
        // reports.
        QCOMPARE(Get<QComboBox>(IDC_IF_FILTER)->count(), 8);
        QCOMPARE(Get<QComboBox>(IDC_RF_FILTER)->currentText(), rfText);
        QCOMPARE(Get<QComboBox>(IDC_IF_FILTER)->currentText(), ifText);
        // An empty expected text means no selection at all, not a blank item.
        QCOMPARE(Get<QComboBox>(IDC_IF_FILTER)->currentIndex() == -1, ifText.isEmpty());
        QCOMPARE(Get<QCheckBox>(IDC_BIAS_T)->isChecked(), bias != 0);
        QCOMPARE(Get<QCheckBox>(IDC_LNA_ENABLE)->isChecked(), lna != 0);
        QCOMPARE(Get<QCheckBox>(IDC_MIXER_GAIN)->isChecked(), mixer != 0);
        QCOMPARE(Get<QScrollBar>(IDC_IF_GAIN_SPIN)->value(), gain);
        QCOMPARE(Text(IDC_IF_GAIN_VALUE), QString::number(gain));
        QCOMPARE(Text(IDC_CURRENT_FREQUENCY), QString::number(hertz));
        // The log keeps the last transaction only, one line per step.
        QCOMPARE(LogLines().size(), 4);
        QCOMPARE(LogLines().first(), QString("HIDOpen of Vid_04d8&Pid_fb31 returns 1"));
    }

    void logInsertsAtTheCaret() {
        Open();
        auto* log = Get<QPlainTextEdit>(IDC_LOG);
        // The seam takes "\r\n" line breaks; the widget holds them as '\n', so position 5 falls
        // just after "first".
        window_->DialogSeam().SetItemText(IDC_LOG, L"first\r\nthird");
        QTextCursor cursor(log->document());
        cursor.setPosition(5);  // after "first"
        log->setTextCursor(cursor);
        // ReplaceSelection inserts at the caret, not at the end, so "second" lands between the two
        // lines.
        window_->DialogSeam().ReplaceSelection(IDC_LOG, L"\r\nsecond");
        QCOMPARE(log->toPlainText(), QString("first\nsecond\nthird"));
        // Clearing puts the caret at the start; appends then follow each other.
        window_->DialogSeam().SetItemText(IDC_LOG, L"");
        window_->DialogSeam().ReplaceSelection(IDC_LOG, L"a");
        window_->DialogSeam().ReplaceSelection(IDC_LOG, L"\r\nb");
        // Read through the seam, the breaks are "\r\n" again, while the widget itself keeps '\n'.
        QCOMPARE(Text(IDC_LOG), QString("a\r\nb"));
        QCOMPARE(log->toPlainText(), QString("a\nb"));
    }

    void receiverAbsentAtStartShowsNotFoundAndZeros() {
        sim_->Settings().biasT = 1;
        sim_->Settings().ifGain = 12;
        // The settings set above go unread: with no receiver present, the log shows only the
        // failed open and nothing is sent.
        sim_->SetPresent(false);
        Open();

        // Two lines joined by one "\r\n", with no line break after the last.
        QCOMPARE(Text(IDC_LOG), QString("HIDOpen of Vid_04d8&Pid_fb31 returns 0\r\n"
                                        "Error, Zelkor not found: is Zelkor correctly installed?"));
        QCOMPARE(LogLines().size(), 2);
        QCOMPARE(Get<QComboBox>(IDC_RF_FILTER)->currentText(), QString("150kHz-4MHz"));
        QCOMPARE(Get<QComboBox>(IDC_IF_FILTER)->currentText(), QString("200kHz"));
        for (int id : {IDC_BIAS_T, IDC_LNA_ENABLE, IDC_MIXER_GAIN}) QVERIFY(!Get<QCheckBox>(id)->isChecked());
        QCOMPARE(Text(IDC_IF_GAIN_VALUE), QString("0"));
        QCOMPARE(Text(IDC_CURRENT_FREQUENCY), QString("0"));
        QVERIFY(Sent(1).isEmpty());
    }

    void enterAnywhereTunes_data() {
        QTest::addColumn<int>("focus");
        QTest::newRow("in the entry") << IDC_FREQUENCY;
        QTest::newRow("on a check box") << IDC_BIAS_T;
        QTest::newRow("in the log") << IDC_LOG;
    }
    void enterAnywhereTunes() {
        QFETCH(int, focus);
        Open();
        auto* entry = Get<QLineEdit>(IDC_FREQUENCY);
        entry->setFocus();
        QTest::keyClicks(entry, "145000");
        // Cleared after typing, so only what the Return sends is counted.
        WireClear();
        QWidget* target = window_->Control(focus);
        target->setFocus();
        // Return presses the default Set frequency button whichever of these controls has focus.
        QTest::keyClick(target, Qt::Key_Return);
        WaitIdle();

        // 145000 kHz as hertz, little-endian, then the refresh's seven reads.
        QCOMPARE(Sent(5).value(0), QString("65 40 86 a4 08"));
        QCOMPARE(SentCodes().mid(1), kRefreshReads);
        QCOMPARE(Text(IDC_CURRENT_FREQUENCY), QString("145000000"));
        QCOMPARE(Get<QComboBox>(IDC_RF_FILTER)->currentText(), QString("144MHz-146MHz"));
        QCOMPARE(LogLines().last(), QString("Success, Zelkor frequency set."));
        // Tuning leaves the panel open.
        QVERIFY(window_->isVisible());
    }

    void entryTakesDigitKeysButPastedTextAsItIs() {
        Open();
        auto* entry = Get<QLineEdit>(IDC_FREQUENCY);
        entry->setFocus();
        // Typed keys keep digits only: "1a4 -5.x" leaves "145".
        QTest::keyClicks(entry, "1a4 -5.x");
        QCOMPARE(entry->text(), QString("145"));
        // A paste is not filtered; the conversion skips the space and sign.
        entry->clear();
        // insert goes straight into the text, so the space and sign stay; the conversion reads 150
        // kHz, which is 150000 Hz or 0x249F0.
        entry->insert(" +150");
        WireClear();
        QTest::keyClick(entry, Qt::Key_Enter);
        WaitIdle();
        QCOMPARE(Sent(5).value(0), QString("65 f0 49 02 00"));  // 150000 Hz
    }

    void invalidEntryWarnsAndSendsNothing_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("empty") << "";
        QTest::newRow("below range") << "99";
        QTest::newRow("above range") << "2500001";
        QTest::newRow("negative") << "-5";
        QTest::newRow("sign only") << " +";
        // Thirty ones saturate at INT_MAX, which is above the range.
        QTest::newRow("30 digits saturate") << QString(30, '1');
    }
    void invalidEntryWarnsAndSendsNothing() {
        QFETCH(QString, entry);
        Open();
        // setText bypasses the key filter, so signs, spaces and over-long entries reach the
        // conversion as given.
        Get<QLineEdit>(IDC_FREQUENCY)->setText(entry);
        const QString logBefore = Text(IDC_LOG);
        WireClear();
        BoxSeen seen;
        AnswerMessageBoxes(&seen);
        QTest::keyClick(window_->Control(IDC_FREQUENCY), Qt::Key_Return);
        WaitIdle();

        QCOMPARE(seen.count, 1);
        QCOMPARE(seen.caption, QString("Error"));
        QCOMPARE(seen.text, kRangeMessage);
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QVERIFY(WireLines().empty());
        QCOMPARE(Text(IDC_LOG), logBefore);
        QVERIFY(window_->isVisible());
    }

    void escapeCloseBoxAndExitEndWithOne_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
        QTest::newRow("Exit button") << "exit";
    }
    void escapeCloseBoxAndExitEndWithOne() {
        QFETCH(QString, how);
        Open();
        WireClear();
        // Escape is sent to the entry, the close box is the window's close(), and Exit is clicked
        // with the mouse. Each hides the panel with result 1 and sends no report.
        if (how == "escape")
            QTest::keyClick(window_->Control(IDC_FREQUENCY), Qt::Key_Escape);
        else if (how == "close")
            window_->close();
        else
            QTest::mouseClick(window_->Control(IDC_EXIT), Qt::LeftButton);
        QVERIFY(!window_->isVisible());
        QCOMPARE(window_->result(), 1);
        QVERIFY(WireLines().empty());
    }

    void checkBoxWritesItsNewState_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("bySpace");
        QTest::addColumn<QStringList>("writes");
        // Starting from the receiver's defaults: bias T off, LNA on, mixer gain on.
        QTest::newRow("bias T") << IDC_BIAS_T << false << QStringList{"7e 01", "7e 00"};
        QTest::newRow("LNA") << IDC_LNA_ENABLE << false << QStringList{"6e 00", "6e 01"};
        QTest::newRow("mixer gain") << IDC_MIXER_GAIN << false << QStringList{"72 00", "72 01"};
        QTest::newRow("LNA by Space") << IDC_LNA_ENABLE << true << QStringList{"6e 00", "6e 01"};
        QTest::newRow("mixer gain by Space") << IDC_MIXER_GAIN << true << QStringList{"72 00", "72 01"};
    }
    void checkBoxWritesItsNewState() {
        QFETCH(int, id);
        QFETCH(bool, bySpace);
        QFETCH(QStringList, writes);
        Open();
        WireClear();
        auto* box = Get<QCheckBox>(id);
        // Two presses: the first writes the flipped state and the second flips it back. WaitIdle
        // between them lets each write finish before the next press.
        for (int i = 0; i < 2; ++i) {
            if (bySpace) {
                box->setFocus();
                QTest::keyClick(box, Qt::Key_Space);
            } else {
                QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
            }
            WaitIdle();
        }
        // One write a click, and no refresh after it.
        QCOMPARE(Sent(2), writes);
    }

    void spinner_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<int>("end");
        // A click writes the new value, and end-of-scroll writes it again.
        QTest::newRow("up arrow raises") << 10 << 1 << "up" << QStringList{"75 0b 00", "75 0b 00"} << 11;
        QTest::newRow("down arrow lowers") << 10 << 1 << "down" << QStringList{"75 09 00", "75 09 00"} << 9;
        QTest::newRow("up at 59 writes 59") << 59 << 1 << "up" << QStringList{"75 3b 00", "75 3b 00"} << 59;
        QTest::newRow("down at 0 writes 0") << 0 << 1 << "down" << QStringList{"75 00 00", "75 00 00"} << 0;
        QTest::newRow("Ctrl+up steps by the page") << 10 << 5 << "ctrl-up" << QStringList{"75 0f 00", "75 0f 00"}
                                                   << 15;
        QTest::newRow("Ctrl+down steps by the page") << 10 << 5 << "ctrl-down"
                                                     << QStringList{"75 05 00", "75 05 00"} << 5;
        // Actions triggered in code bring no end-of-scroll, so the page step, Top and Bottom write
        // once: 10 + 5 = 15 is 0x0f.
        QTest::newRow("page up raises by the page") << 10 << 5 << "page-up" << QStringList{"75 0f 00"} << 15;
        QTest::newRow("top") << 30 << 1 << "top" << QStringList{"75 00 00"} << 0;
        QTest::newRow("bottom") << 30 << 1 << "bottom" << QStringList{"75 3b 00"} << 59;
        // The drag goes from 3 to 30, which is 0x1e, and its release writes 30 again.
        QTest::newRow("thumb drag") << 3 << 1 << "drag" << QStringList{"75 1e 00", "75 1e 00"} << 30;
    }
    void spinner() {
        QFETCH(int, start);
        QFETCH(int, page);
        QFETCH(QString, action);
        QFETCH(QStringList, writes);
        QFETCH(int, end);
        Open();
        window_->DialogSeam().SetScrollInfo(IDC_IF_GAIN_SPIN, ScrollInfo{0, 59, page, start});
        WireClear();
        auto* bar = Get<SpinnerBar>(IDC_IF_GAIN_SPIN);
        // The top arrow, SC_ScrollBarSubLine, raises the gain (10 becomes 11, 0x0b); the bottom
        // arrow lowers it.
        if (action == "up" || action == "ctrl-up")
            ClickSpinner(bar, QStyle::SC_ScrollBarSubLine, action == "up" ? Qt::NoModifier : Qt::ControlModifier);
        else if (action == "down" || action == "ctrl-down")
            ClickSpinner(bar, QStyle::SC_ScrollBarAddLine, action == "down" ? Qt::NoModifier : Qt::ControlModifier);
        else if (action == "page-up")
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        else if (action == "top")
            bar->triggerAction(QAbstractSlider::SliderToMinimum);
        else if (action == "bottom")
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
        else if (action == "drag") {
            // Pressing, moving and releasing the slider gives the tracking write and, on release,
            // the end-of-scroll write.
            bar->setSliderDown(true);
            bar->setSliderPosition(30);
            bar->setSliderDown(false);
        }
        WaitIdle();
        QCOMPARE(Sent(3), writes);
        // The bar's value and slider position, the display and the simulator's setting must all
        // agree on the end value.
        QCOMPARE(bar->value(), end);
        QCOMPARE(bar->sliderPosition(), end);
        QCOMPARE(Text(IDC_IF_GAIN_VALUE), QString::number(end));
        QCOMPARE(sim_->Settings().ifGain, end);
    }

    void tabAndShiftTabWalkTheTemplateOrder() {
        Open();
        // Keys only move focus in the active window, so the test waits for activation.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        window_->Control(IDC_FREQUENCY)->setFocus();
        // Follows the focus through up to 20 key presses, stopping when a widget comes round a
        // second time or nothing has focus.
        auto walk = [](Qt::Key key) {
            QStringList seen;
            for (int i = 0; i < 20; ++i) {
                QWidget* focus = QApplication::focusWidget();
                if (!focus || seen.contains(focus->objectName())) break;
                seen << focus->objectName();
                QTest::keyClick(focus, key);
            }
            return seen;
        };
        QCOMPARE(walk(Qt::Key_Tab), kTabOrder);
        QStringList backwards = kTabOrder.mid(1);
        std::reverse(backwards.begin(), backwards.end());
        // Walking backwards from the entry meets the other controls in reverse, from the
        // bootloader button down to Set frequency, then stops at the entry again.
        QCOMPARE(walk(Qt::Key_Backtab), QStringList{"IDC_FREQUENCY"} + backwards);
    }

    // The keys of a focused spinner write exactly what a click does: the
    // message, then the end-of-scroll notice as the key or button comes up.
    void spinnerKeyWritesAsAClickDoes_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("clickPart");  // QStyle::SC_None: no click does the same
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("Up as the up arrow") << 10 << 1 << int(Qt::Key_Up) << 0 << int(QStyle::SC_ScrollBarSubLine)
                                            << QStringList{"75 0b 00", "75 0b 00"};
        QTest::newRow("Down as the down arrow") << 10 << 1 << int(Qt::Key_Down) << 0
                                                << int(QStyle::SC_ScrollBarAddLine)
                                                << QStringList{"75 09 00", "75 09 00"};
        QTest::newRow("Up at 59 writes 59") << 59 << 1 << int(Qt::Key_Up) << 0 << int(QStyle::SC_ScrollBarSubLine)
                                            << QStringList{"75 3b 00", "75 3b 00"};
        QTest::newRow("Down at 0 writes 0") << 0 << 1 << int(Qt::Key_Down) << 0 << int(QStyle::SC_ScrollBarAddLine)
                                            << QStringList{"75 00 00", "75 00 00"};
        QTest::newRow("Ctrl+Up as Ctrl+click") << 10 << 5 << int(Qt::Key_Up) << int(Qt::ControlModifier)
                                               << int(QStyle::SC_ScrollBarSubLine)
                                               << QStringList{"75 0f 00", "75 0f 00"};
        // The arrows fill the whole spinner: no click lands on a page.
        QTest::newRow("Page Up raises by the page") << 30 << 5 << int(Qt::Key_PageUp) << 0 << int(QStyle::SC_None)
                                                    << QStringList{"75 23 00", "75 23 00"};
        // Page Up took 30 to 35 (0x23), and Page Down takes it to 25 (0x19).
        QTest::newRow("Page Down lowers by the page") << 30 << 5 << int(Qt::Key_PageDown) << 0
                                                      << int(QStyle::SC_None) << QStringList{"75 19 00", "75 19 00"};
        QTest::newRow("Page Up at 59 writes 59") << 59 << 1 << int(Qt::Key_PageUp) << 0 << int(QStyle::SC_None)
                                                 << QStringList{"75 3b 00", "75 3b 00"};
        QTest::newRow("Home to the minimum") << 30 << 1 << int(Qt::Key_Home) << 0 << int(QStyle::SC_None)
                                             << QStringList{"75 00 00", "75 00 00"};
        QTest::newRow("End to the maximum") << 30 << 1 << int(Qt::Key_End) << 0 << int(QStyle::SC_None)
                                            << QStringList{"75 3b 00", "75 3b 00"};
    }
    void spinnerKeyWritesAsAClickDoes() {
        QFETCH(int, start);
        QFETCH(int, page);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, clickPart);
        QFETCH(QStringList, writes);
        Open();
        auto* bar = Get<SpinnerBar>(IDC_IF_GAIN_SPIN);
        // The end value is read from the last write's gain byte: "75 0b 00" gives "0b", which is
        // 11.
        const auto end = writes.last().mid(3, 2).toInt(nullptr, 16);

        std::vector<std::string> clicked;
        QString clickedLog;
        // When a click does the same thing, its whole trace and log are recorded first, from the
        // same scroll state the key starts from, to compare with the key's.
        if (clickPart != QStyle::SC_None) {
            window_->DialogSeam().SetScrollInfo(IDC_IF_GAIN_SPIN, ScrollInfo{0, 59, page, start});
            WireClear();
            ClickSpinner(bar, QStyle::SubControl(clickPart), Qt::KeyboardModifiers(modifiers));
            WaitIdle();
            clicked = WireLines();
            clickedLog = Text(IDC_LOG);
        }

        window_->DialogSeam().SetScrollInfo(IDC_IF_GAIN_SPIN, ScrollInfo{0, 59, page, start});
        bar->setFocus();
        WireClear();
        QTest::keyClick(bar, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        WaitIdle();
        QCOMPARE(Sent(3), writes);
        if (clickPart != QStyle::SC_None) {
            QCOMPARE(WireLines(), clicked);  // every report, both ways
            QCOMPARE(Text(IDC_LOG), clickedLog);
        }
        QCOMPARE(bar->value(), end);
        QCOMPARE(Text(IDC_IF_GAIN_VALUE), QString::number(end));
        QCOMPARE(sim_->Settings().ifGain, end);
        // Handling the key leaves the focus on the spinner.
        QVERIFY(bar->hasFocus());
    }

    void spinnerKeyHeldDownEndsScrollOnceReleased() {
        Open();
        window_->DialogSeam().SetScrollInfo(IDC_IF_GAIN_SPIN, ScrollInfo{0, 59, 1, 10});
        auto* bar = Get<SpinnerBar>(IDC_IF_GAIN_SPIN);
        bar->setFocus();
        WireClear();
        // Builds key events by hand so each one can carry the auto-repeat flag.
        auto send = [bar](QEvent::Type type, bool autoRepeat) {
            QKeyEvent event(type, Qt::Key_Up, Qt::NoModifier, QString(), autoRepeat);
            QApplication::sendEvent(bar, &event);
        };
        // The window system repeats a held key as releases and presses marked so.
        send(QEvent::KeyPress, false);
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
        WaitIdle();
        // Each press steps once, from 10 to 11, 12 and 13, and the auto-repeated releases end
        // nothing.
        QCOMPARE(Sent(3), QStringList({"75 0b 00", "75 0c 00", "75 0d 00"}));
        send(QEvent::KeyRelease, false);
        WaitIdle();
        // Only the final, real release ends the scroll, writing 13 again.
        QCOMPARE(Sent(3), QStringList({"75 0b 00", "75 0c 00", "75 0d 00", "75 0d 00"}));
        // Keys that are not the spinner's write nothing.
        WireClear();
        QTest::keyClick(bar, Qt::Key_A);
        QTest::keyClick(bar, Qt::Key_Up, Qt::AltModifier);
        QVERIFY(WireLines().empty());
    }

    void mnemonicsPressTheirButtons_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("focus");
        QTest::addColumn<QStringList>("codes");  // what is sent, in order
        QTest::addColumn<bool>("closes");
        QStringList defaults = {"7a", "7e", "6e", "72", "75"};
        // Set defaults sends its five writes twice, then refreshes.
        defaults = defaults + defaults + kRefreshReads;
        // The entry holds 145000 for Alt+F. The rows start from different controls to show that
        // the mnemonic works whatever has focus, and Alt+X closes without sending.
        QTest::newRow("Alt+F tunes") << int(Qt::Key_F) << IDC_FREQUENCY << QStringList{"65"} + kRefreshReads
                                     << false;
        QTest::newRow("Alt+D sets the defaults") << int(Qt::Key_D) << IDC_FREQUENCY << defaults << false;
        QTest::newRow("Alt+D from the spinner") << int(Qt::Key_D) << IDC_IF_GAIN_SPIN << defaults << false;
        QTest::newRow("Alt+B restarts into the bootloader") << int(Qt::Key_B) << IDC_LOG << QStringList{"ff"}
                                                            << false;
        QTest::newRow("Alt+X exits") << int(Qt::Key_X) << IDC_BIAS_T << QStringList{} << true;
    }
    void mnemonicsPressTheirButtons() {
        QFETCH(int, key);
        QFETCH(int, focus);
        QFETCH(QStringList, codes);
        QFETCH(bool, closes);
        Open();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        Get<QLineEdit>(IDC_FREQUENCY)->setText("145000");
        window_->Control(focus)->setFocus();
        WireClear();
        // The spy is set up before the key, so the Idle this press brings cannot arrive before it
        // listens.
        QSignalSpy idle(window_.get(), &PanelWindow::Idle);
        QTest::keyClick(window_->Control(focus), Qt::Key(key), Qt::AltModifier);
        // A mnemonic presses its button and lets it up a moment later.
        if (closes) {
            // Alt+X closes rather than going idle, so the test polls for the window to hide.
            QTRY_VERIFY(!window_->isVisible());
            QCOMPARE(window_->result(), 1);
        } else {
            QVERIFY(idle.wait(10000));
            QVERIFY(window_->isVisible());
        }
        QCOMPARE(SentCodes(), codes);
    }

    void deviceNoticeRefreshes() {
        QTemporaryDir dev;
        QVERIFY(dev.isValid());
        Open();
        // The watcher watches the temporary directory, and each DeviceChanged it emits calls the
        // panel's NotifyDeviceChange.
        DeviceWatcher watcher(dev.path(), nullptr);
        connect(&watcher, &DeviceWatcher::DeviceChanged, window_.get(), &PanelWindow::NotifyDeviceChange);
        sim_->Settings().ifGain = 21;
        sim_->Settings().biasT = 1;
        WireClear();
        // Creating a hidraw entry in the watched directory is the change; the panel's refresh then
        // shows the settings changed in the meantime.
        QFile node(dev.filePath("hidraw3"));
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        // The watcher reports asynchronously, so the test polls until the new gain shows.
        QTRY_COMPARE(Text(IDC_IF_GAIN_VALUE), QString("21"));
        WaitIdle();
        QVERIFY(Get<QCheckBox>(IDC_BIAS_T)->isChecked());
        // Only the refresh's seven reads are sent; the settings changed in the simulator are read,
        // not written.
        QCOMPARE(SentCodes(), kRefreshReads);
        QCOMPARE(LogLines().size(), 4);  // the log was cleared, then the last read's lines
    }

    void watcherAnnouncesEachHidrawEntry() {
        QTemporaryDir dev;
        QVERIFY(dev.isValid());
        DeviceWatcher watcher(dev.path(), nullptr);
        // Built on a plain directory, the watcher is expected not to use udev and to watch the
        // directory itself.
        QVERIFY(!watcher.UsesUdev());
        QSignalSpy spy(&watcher, &DeviceWatcher::DeviceChanged);
        auto touch = [&](const QString& name) {
            // Opening for writing creates the file, which closes when `file` leaves scope.
            QFile file(dev.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        };
        touch("hidraw0");
        touch("hidraw1");
        touch("ttyS0");
        // Only hidraw names count: two creations give two signals, and ttyS0 gives none.
        QTRY_COMPARE(spy.count(), 2);
        QVERIFY(QFile::remove(dev.filePath("hidraw0")));
        QTRY_COMPARE(spy.count(), 3);
        QVERIFY(QFile::remove(dev.filePath("ttyS0")));
        // Gives a wrongly announced ttyS0 removal time to arrive before the count is checked.
        QTest::qWait(100);
        QCOMPARE(spy.count(), 3);
    }

    void noticesDuringAMessageBoxWaitForIt() {
        Open();
        // 5 is below the range, so Return brings up the warning box, and the two notices arrive
        // while it is open.
        Get<QLineEdit>(IDC_FREQUENCY)->setText("5");
        sim_->Settings().ifGain = 33;
        WireClear();
        BoxSeen seen;
        // Starts at 99 so that a handler which never ran cannot pass for one that saw nothing
        // sent.
        std::size_t sentWhileOpen = 99;
        AnswerMessageBoxes(&seen, [&] {
            window_->NotifyDeviceChange();
            window_->NotifyDeviceChange();
            sentWhileOpen = WireLines().size();
        });
        QTest::keyClick(window_->Control(IDC_FREQUENCY), Qt::Key_Return);
        WaitIdle();
        QCOMPARE(seen.count, 1);
        QCOMPARE(sentWhileOpen, std::size_t(0));
        // Both notices are handled once the handler is done: a refresh each.
        QCOMPARE(SentCodes(), kRefreshReads + kRefreshReads);
        QCOMPARE(Text(IDC_IF_GAIN_VALUE), QString("33"));
    }

    void demoReceiverLeavesForTheBootloaderAndReturns() {
        window_ = std::make_unique<PanelWindow>();
        DemoReceiver demo(*sim_, *window_, false, DemoTiming{0, 60});
        window_->Initialize();
        window_->show();
        WaitIdle();
        WireClear();
        // The log as the departure's notice finds it, before its refresh;
        // the panel as each notice's refresh leaves it.
        QString logAtNotice;
        QStringList frequencies;
        QList<qsizetype> logLines;
        connect(window_.get(), &PanelWindow::DeviceChangeStarted, this, [&] {
            // Only the first notice's log is kept, before any refresh has cleared it.
            if (logAtNotice.isEmpty()) logAtNotice = Text(IDC_LOG);
        });
        connect(window_.get(), &PanelWindow::DeviceChangeDone, this, [&] {
            // Each refresh that a notice starts records the frequency and the number of log lines
            // it leaves.
            frequencies << Text(IDC_CURRENT_FREQUENCY);
            logLines << Text(IDC_LOG).split("\r\n").size();
        });
        QTest::mouseClick(window_->Control(IDC_BOOTLOADER), Qt::LeftButton);
        QTRY_VERIFY(!logAtNotice.isEmpty());
        QCOMPARE(SentCodes(), QStringList{"ff"});
        QCOMPARE(logAtNotice.split("\r\n").last(), QString("Success, Zelkor reset to bootloader."));
        // The departure's notice comes after the transaction: a refresh finding nothing.
        QTRY_VERIFY(!frequencies.isEmpty());
        QCOMPARE(frequencies.first(), QString("0"));
        // Two lines, the open and its not-found error, as at an absent start.
        QCOMPARE(logLines.first(), 2);
        // A power-cycle later it is back, and the panel fills again.
        QTRY_COMPARE(frequencies.size(), 2);
        // The simulator's default frequency shows once the receiver is back.
        QCOMPARE(frequencies.last(), QString("100000000"));
        WaitIdle();
        QCOMPARE(Get<QCheckBox>(IDC_LNA_ENABLE)->isChecked(), true);
    }

    void demoReceiverPluggedInAfterTheStart() {
        window_ = std::make_unique<PanelWindow>();
        DemoReceiver demo(*sim_, *window_, true, DemoTiming{500, 3000});
        // The panel as the start's refresh left it: the receiver comes well after.
        QString frequencyAtReady, logAtReady;
        connect(window_.get(), &PanelWindow::Ready, this, [&] {
            frequencyAtReady = Text(IDC_CURRENT_FREQUENCY);
            logAtReady = Text(IDC_LOG);
        });
        window_->Initialize();
        window_->show();
        QTRY_VERIFY(!frequencyAtReady.isEmpty());
        QCOMPARE(frequencyAtReady, QString("0"));
        QCOMPARE(logAtReady.split("\r\n").size(), 2);
        // Later the receiver appears on its own, and its notice fills the panel with no action
        // from the test.
        QTRY_COMPARE(Text(IDC_CURRENT_FREQUENCY), QString("100000000"));
        QCOMPARE(Get<QComboBox>(IDC_RF_FILTER)->currentText(), QString("75MHz-125MHz"));
    }

    // A receiver that never answers: each of the start's seven reads waits
    // for it. The window is up and busy meanwhile, shows each log line as
    // it comes, and closes at once; the refresh ends with the read under way.
    void silentReceiverLeavesTheWindowFreeToClose() {
        sim_->Faults().silent = true;
        window_ = std::make_unique<PanelWindow>();
        window_->Initialize();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // A read that is never answered keeps the panel busy from the start.
        QVERIFY(window_->Busy());
        // While the panel is busy, the action controls are disabled; Exit, the entry and the log
        // stay usable.
        for (int id : {IDC_SET_FREQUENCY, IDC_SET_DEFAULTS, IDC_BOOTLOADER, IDC_BIAS_T, IDC_LNA_ENABLE,
                       IDC_MIXER_GAIN, IDC_IF_GAIN_SPIN})
            QVERIFY2(!window_->Control(id)->isEnabled(), qPrintable(window_->Control(id)->objectName()));
        for (int id : {IDC_EXIT, IDC_FREQUENCY, IDC_LOG})
            QVERIFY2(window_->Control(id)->isEnabled(), qPrintable(window_->Control(id)->objectName()));
        QCOMPARE(window_->cursor().shape(), Qt::BusyCursor);
        // The log fills line by line: the open's two lines show while the first read still waits.
        QTRY_COMPARE(LogLines(), QStringList({"HIDOpen of Vid_04d8&Pid_fb31 returns 1", "Success, Zelkor found."}));

        // Escape closes at once even with the read under way.
        QTest::keyClick(window_->Control(IDC_FREQUENCY), Qt::Key_Escape);
        QVERIFY(!window_->isVisible());
        QCOMPARE(window_->result(), 1);
        window_.reset();
        link_->Settle();  // the read under way, if it was sent, and its late window
        const QStringList sent = SentCodes();
        // Either nothing was sent or only the first read, "99", depending on whether it left
        // before the close.
        QVERIFY2(sent.isEmpty() || sent == QStringList{"99"}, qPrintable(sent.join(' ')));
    }

    // Starting an action disables its button: the focus goes to the entry
    // meanwhile (not to Exit, where Enter would close the panel) and
    // comes back after; the cursor shows the panel busy until then.
    void busyWhileAnActionRunsThenAsBefore() {
        Open();
        Get<QLineEdit>(IDC_FREQUENCY)->setText("145000");
        auto* tune = Get<QPushButton>(IDC_SET_FREQUENCY);
        tune->setFocus();
        WireClear();
        // Space on the focused button presses it, and the checks after it run before the action
        // finishes.
        QTest::keyClick(tune, Qt::Key_Space);
        QVERIFY(window_->Busy());
        QVERIFY(!tune->isEnabled());
        QCOMPARE(window_->focusWidget(), window_->Control(IDC_FREQUENCY));
        QCOMPARE(window_->cursor().shape(), Qt::BusyCursor);
        WaitIdle();
        QCOMPARE(SentCodes(), QStringList{"65"} + kRefreshReads);
        QVERIFY(tune->isEnabled());
        QCOMPARE(window_->focusWidget(), tune);
        QCOMPARE(window_->cursor().shape(), Qt::ArrowCursor);
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test, with init before it and
// cleanup after it; the _data functions give a test its rows.
QTEST_MAIN(PanelWindowTest)
#include "panel_window_test.moc"

// The control panel as a Qt dialog built from the template: its controls
// laid out in dialog units, and their signals, keys and device notices
// passed to the panel's behaviour through the action gate, which runs it on
// a worker thread. The window itself only carries the worker's control
// operations out, keeps painting and closing, and shows when it is busy.
#pragma once

#include <QDialog>
#include <QPointer>
#include <map>

#include "panel/action_gate.h"
#include "panel/qt/dialog_units.h"
#include "panel/qt/qt_dialog.h"

namespace zelkor::qt {

class PanelWindow final : public QDialog, private ActionGate::Window {
    Q_OBJECT
public:
    explicit PanelWindow(QWidget* parent = nullptr);
    // Waits for the panel's worker, which stops before its next
    // transaction once the window has closed (at most 2 s).
    ~PanelWindow() override;

    // The initialisation message: fills the selectors and refreshes the
    // panel from the receiver, on the worker. Call once, before the window
    // is shown; its controls stay disabled until the refresh has ended.
    void Initialize();
    // A control by its ID; nullptr for an unknown ID.
    QWidget* Control(int id) const { return seam_.Control(id); }
    const BaseUnits& Units() const { return units_; }
    // The window as the UI thread reaches it.
    zelkor::Dialog& DialogSeam() { return seam_; }
    // Whether an action runs or waits to.
    bool Busy() const { return gate_.Busy(); }

public slots:
    // A system device-change notice.
    void NotifyDeviceChange();
    // Escape and the close box: the cancel command.
    void reject() override;

signals:
    // The first refresh has ended.
    void Ready();
    // A device notice's refresh is about to run, or has run.
    void DeviceChangeStarted();
    void DeviceChangeDone();
    // No action runs or waits any more.
    void Idle();

private slots:
    void RunUiCalls();

private:
    void BuildControls();

    // ActionGate::Window
    zelkor::Dialog& Controls() override { return seam_; }
    void WakeUi() override;
    void ShowBusy(bool busy) override;
    void ActionStarted(const PanelEvent& event) override;
    void ActionDone(const PanelEvent& event) override;

    BaseUnits units_;
    std::map<int, QWidget*> controls_;
    QtDialog seam_{*this, controls_};
    int uiCallDepth_ = 0;
    // Where the focus was when the busy state took it from a control.
    QPointer<QWidget> focusBeforeBusy_;
    // Last: its worker may use the members above until it has stopped.
    ActionGate gate_{*this};
};

}  // namespace zelkor::qt

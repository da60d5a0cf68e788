#include "panel/qt/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "resources/resource.h"

namespace zelkor::qt {

namespace {

struct Named {
    int id;
    const char* name;
};

// Controls without text of their own, named by the caption under or beside
// them. The caption becomes the buddy of the last control it names, so a
// screen reader also finds it as that control's label.
const Named kCaptioned[] = {
    {IDC_RF_FILTER, "RF Filter"},
    {IDC_LNA_ENABLE, "LNA Enable"},
    {IDC_MIXER_GAIN, "Mixer Gain"},
    {IDC_IF_FILTER, "IF filter"},
    {IDC_IF_GAIN_VALUE, "IF gain"},
    {IDC_IF_GAIN_SPIN, "IF gain"},
    {IDC_CURRENT_FREQUENCY, "Current frequency"},
};

// Controls with no caption at all.
const Named kUncaptioned[] = {
    {IDC_FREQUENCY, "Frequency in kilohertz"},
    {IDC_LOG, "Status log"},
    {IDC_DIAGRAM, "Signal chain"},
};

const char kDiagramDescription[] =
    "Input, RF filter, LNA, mixer fed by the local oscillator, IF filter, IF amplifier, output. "
    "The controls under the picture line up with the stages they set.";

// Marks the selectors that SelectorAccessible stands for.
const char kNamedSelector[] = "zelkorNamedSelector";

// On Linux Qt names a combo box by its current text whatever name it was
// given, so a selector would be announced as "75MHz-125MHz". This one keeps
// the given name and carries the current text as value and description.
class SelectorAccessible final : public QAccessibleWidget {
public:
    explicit SelectorAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value || t == QAccessible::Description) return Combo()->currentText();
        return QAccessibleWidget::text(t);
    }
    // The list it drops down, as Qt's own combo box has it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(Combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == Combo()->view() ? 0 : -1;
    }

private:
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* SelectorFactory(const QString&, QObject* object) {
    auto* combo = qobject_cast<QComboBox*>(object);
    return combo && combo->property(kNamedSelector).toBool() ? new SelectorAccessible(combo) : nullptr;
}

void NameSelector(QComboBox* combo, const QString& caption) {
    static const bool installed = (QAccessible::installFactory(SelectorFactory), true);
    Q_UNUSED(installed);
    combo->setProperty(kNamedSelector, true);
    // Qt may have made the selector's interface already (for its state
    // changes while it was built): drop it so the next query makes ours.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(combo);
    if (made && !dynamic_cast<SelectorAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    // The list it drops down is a control of its own to a screen reader.
    combo->view()->setAccessibleName(caption);
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, [combo] {
        QAccessibleEvent event(combo, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    });
}

// The selectors and the IF gain and current-frequency fields only show what
// the receiver reports; they are disabled so that nobody edits them, and
// their text should read as well as any other.
const int kDisplays[] = {IDC_RF_FILTER, IDC_IF_FILTER, IDC_IF_GAIN_VALUE, IDC_CURRENT_FREQUENCY};

// Gives a display's disabled text the enabled colours, again whenever its
// palette changes (a desktop switching to a dark scheme, say).
class ReadableDisplay final : public QObject {
public:
    explicit ReadableDisplay(QWidget* display) : QObject(display) {
        Apply(display);
        display->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange && !applying_) Apply(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void Apply(QWidget* display) {
        applying_ = true;
        QPalette palette = display->palette();
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
            palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
        display->setPalette(palette);
        applying_ = false;
    }

    bool applying_ = false;
};

QLabel* CaptionLabel(QWidget& window, const QString& caption) {
    for (QLabel* label : window.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->text() == caption) return label;
    return nullptr;
}

}  // namespace

void MakeAccessible(QWidget& window, const std::map<int, QWidget*>& controls) {
    auto control = [&controls](int id) -> QWidget* {
        const auto it = controls.find(id);
        return it == controls.end() ? nullptr : it->second;
    };
    for (const Named& entry : kCaptioned) {
        QWidget* widget = control(entry.id);
        if (!widget) continue;
        const QString caption = QString::fromLatin1(entry.name);
        widget->setAccessibleName(caption);
        if (QLabel* label = CaptionLabel(window, caption)) label->setBuddy(widget);
        if (auto* combo = qobject_cast<QComboBox*>(widget)) NameSelector(combo, caption);
    }
    for (const Named& entry : kUncaptioned)
        if (QWidget* widget = control(entry.id)) widget->setAccessibleName(QString::fromLatin1(entry.name));
    if (QWidget* diagram = control(IDC_DIAGRAM))
        diagram->setAccessibleDescription(QString::fromLatin1(kDiagramDescription));
    if (auto* log = qobject_cast<QPlainTextEdit*>(control(IDC_LOG))) {
        log->verticalScrollBar()->setAccessibleName(QStringLiteral("Status log scroll bar"));
        log->horizontalScrollBar()->setAccessibleName(QStringLiteral("Status log horizontal scroll bar"));
    }
    for (const int id : kDisplays)
        if (QWidget* display = control(id)) new ReadableDisplay(display);
}

}  // namespace zelkor::qt

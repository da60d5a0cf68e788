#include "panel/qt/spinner_bar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <optional>

namespace zelkor::qt {

SpinnerBar::SpinnerBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
    // A tab stop, taking focus on a click too, as the platform's scroll bar
    // does. No "Scroll here" menu: that one sets the value without an action.
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setTracking(true);
    connect(this, &QAbstractSlider::actionTriggered, this, &SpinnerBar::OnAction);
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        emit SpinnerMessage(ScrollCode::ThumbPosition, sliderPosition());
        GestureEnded();
    });
}

bool SpinnerBar::InUse() const { return mouseDown_ || isSliderDown() || keyDown_ != 0 || hasFocus(); }

void SpinnerBar::SetLocked(bool locked) {
    locked_ = locked;
    if (!locked || !InUse()) setEnabled(!locked);
}

void SpinnerBar::GestureEnded() {
    if (!InUse()) setEnabled(!locked_);
}

void SpinnerBar::focusOutEvent(QFocusEvent* event) {
    QScrollBar::focusOutEvent(event);
    GestureEnded();
}

namespace {

constexpr int kFocusFrameWidth = 2;  // pixels

// The platform scroll bar's keyboard interface; the up keys raise the value.
std::optional<ScrollCode> ScrollCodeForKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Left: return ScrollCode::LineUp;
    case Qt::Key_Down:
    case Qt::Key_Right: return ScrollCode::LineDown;
    case Qt::Key_PageUp: return ScrollCode::PageUp;
    case Qt::Key_PageDown: return ScrollCode::PageDown;
    case Qt::Key_Home: return ScrollCode::Top;
    case Qt::Key_End: return ScrollCode::Bottom;
    default: return std::nullopt;
    }
}

// Alt and Meta belong to mnemonics and the desktop.
bool IsScrollKey(const QKeyEvent* event) {
    return !(event->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) && ScrollCodeForKey(event->key());
}

}  // namespace

void SpinnerBar::OnAction(int action) {
    // Qt has moved the slider position but not yet the value; the handler
    // decides the value, and the slider is put back onto it so the pending
    // update from Qt changes nothing. A dragged thumb stays where the mouse
    // has it: the handler runs later, and sets the value to that place. Put
    // back before the message goes out, as the busy panel disables the bar
    // at once, and a disabled bar turns a moved slider into a move of its own.
    const int thumb = sliderPosition();
    if (action != SliderMove || !isSliderDown()) setSliderPosition(value());
    const bool step = action == SliderSingleStepSub || action == SliderSingleStepAdd ||
                      action == SliderPageStepSub || action == SliderPageStepAdd;
    repeating_ = step && mouseDown_ && ++pressSteps_ > 1;
    switch (action) {
    case SliderSingleStepSub: emit SpinnerMessage(ScrollCode::LineUp, 0); break;
    case SliderSingleStepAdd: emit SpinnerMessage(ScrollCode::LineDown, 0); break;
    case SliderPageStepSub: emit SpinnerMessage(ScrollCode::PageUp, 0); break;
    case SliderPageStepAdd: emit SpinnerMessage(ScrollCode::PageDown, 0); break;
    case SliderToMinimum: emit SpinnerMessage(ScrollCode::Top, 0); break;
    case SliderToMaximum: emit SpinnerMessage(ScrollCode::Bottom, 0); break;
    case SliderMove: emit SpinnerMessage(ScrollCode::ThumbTrack, thumb); break;
    default: break;
    }
    repeating_ = false;
}

void SpinnerBar::mousePressEvent(QMouseEvent* event) {
    // Down before the press's own message goes out: its action locks the
    // bar, which must wait for the release.
    const bool wasDown = mouseDown_;
    if (event->button() != Qt::RightButton) {
        mouseDown_ = true;
        pressSteps_ = 0;
    }
    QScrollBar::mousePressEvent(event);
    if (!event->isAccepted()) {
        mouseDown_ = wasDown;
        GestureEnded();
    }
}

void SpinnerBar::mouseReleaseEvent(QMouseEvent* event) {
    QScrollBar::mouseReleaseEvent(event);
    // Releasing the last button ends the scroll, after the thumb's final
    // position if it was being dragged.
    if (mouseDown_ && event->buttons() == Qt::NoButton) {
        mouseDown_ = false;
        emit SpinnerMessage(ScrollCode::EndScroll, 0);
        GestureEnded();
    }
}

void SpinnerBar::wheelEvent(QWheelEvent* event) { event->ignore(); }

void SpinnerBar::keyPressEvent(QKeyEvent* event) {
    if (!IsScrollKey(event)) {
        event->ignore();
        return;
    }
    // A held key repeats its message; its end-of-scroll waits for the release.
    keyDown_ = event->key();
    emit SpinnerMessage(*ScrollCodeForKey(event->key()), 0);
}

void SpinnerBar::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat() || event->key() != keyDown_) {
        event->ignore();
        return;
    }
    keyDown_ = 0;
    emit SpinnerMessage(ScrollCode::EndScroll, 0);
    GestureEnded();
}

void SpinnerBar::paintEvent(QPaintEvent* event) {
    QScrollBar::paintEvent(event);
    if (!hasFocus()) return;
    // Qt's styles draw no focus on a scroll bar, or a faint one: a frame in
    // the selection colour shows the keyboard user where the keys go.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), kFocusFrameWidth));
    const int inset = kFocusFrameWidth / 2;
    painter.drawRect(rect().adjusted(inset, inset, -inset - 1, -inset - 1));
}

}  // namespace zelkor::qt

// The IF-gain spinner: a vertical scroll bar that never moves by itself.
// Every user action becomes one spinner message for the panel logic, which
// then sets the position; the up arrow therefore raises the value, unlike
// Qt's own sense of a vertical bar. It takes focus and answers the keys of
// the platform's scroll bar control: a key sends its message as it goes
// down and the end-of-scroll message as it comes up, as a click does.
#pragma once

#include <QScrollBar>

#include "panel/events.h"

namespace zelkor::qt {

class SpinnerBar final : public QScrollBar {
    Q_OBJECT
public:
    explicit SpinnerBar(QWidget* parent = nullptr);

    // Disables the bar, or enables it again. While it is in use (a click,
    // drag or key under way, or the focus on it) it stays enabled until that
    // ends, so the end still arrives as a spinner message and the keys stay
    // with it; what it sends meanwhile waits for the panel.
    void SetLocked(bool locked);
    // While a message goes out: whether it is the bar's own repetition of
    // an arrow the mouse holds down, rather than the press itself.
    bool Repeating() const { return repeating_; }

signals:
    // `thumb` is the thumb's position for ThumbTrack and ThumbPosition.
    void SpinnerMessage(zelkor::ScrollCode code, int thumb);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnAction(int action);
    bool InUse() const;
    void GestureEnded();

    bool mouseDown_ = false;
    bool locked_ = false;
    bool repeating_ = false;
    int pressSteps_ = 0;  // steps since the mouse button went down
    int keyDown_ = 0;  // the scrolling key held, 0 for none
};

}  // namespace zelkor::qt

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

signals:
    // `thumb` is the thumb's position for ThumbTrack and ThumbPosition.
    void SpinnerMessage(zelkor::ScrollCode code, int thumb);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnAction(int action);

    bool mouseDown_ = false;
    int keyDown_ = 0;  // the scrolling key held, 0 for none
};

}  // namespace zelkor::qt

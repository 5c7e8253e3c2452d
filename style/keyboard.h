#pragma once
// Keyboard use of the self-drawn controls: which keys activate them, and the focus mark they
// draw while keyboard focus is on them. These controls take focus by Tab only, so a mouse
// click never shows the mark and the pointer look stays as it is.
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace quintaro {

// Enter, Return or Space with no modifier, not repeated by a held key.
inline bool activates(const QKeyEvent* event) {
    const int key = event->key();
    return (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A dotted ring 2 pixels inside the control's edge, in `colour`, while it has focus.
void draw_focus_mark(QWidget* widget, QPainter& painter, const QColor& colour);
// The same, on a painter of its own (after the control's own painting).
void draw_focus_mark(QWidget* widget, const QColor& colour);

// The focus mark over a control whose children cover it: a child drawn on top of them,
// transparent to the pointer, that follows its parent's size and focus.
class FocusOverlay : public QWidget {
public:
    FocusOverlay(QWidget* control, QColor colour);
    void set_colour(const QColor& colour);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

}  // namespace quintaro

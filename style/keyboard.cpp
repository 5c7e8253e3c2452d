#include "style/keyboard.h"

namespace quintaro {

void draw_focus_mark(QWidget* widget, QPainter& painter, const QColor& colour) {
    if (!widget->hasFocus()) return;
    painter.save();
    QPen pen(colour);
    pen.setStyle(Qt::DotLine);
    pen.setWidth(1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(widget->rect().adjusted(2, 2, -3, -3));
    painter.restore();
}

void draw_focus_mark(QWidget* widget, const QColor& colour) {
    if (!widget->hasFocus()) return;
    QPainter painter(widget);
    draw_focus_mark(widget, painter, colour);
}

FocusOverlay::FocusOverlay(QWidget* control, QColor colour) : QWidget(control), colour_(std::move(colour)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(control->rect());
    raise();
    control->installEventFilter(this);
}

void FocusOverlay::set_colour(const QColor& colour) {
    colour_ = colour;
    update();
}

bool FocusOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        switch (event->type()) {
            case QEvent::Resize:
                setGeometry(parentWidget()->rect());
                raise();
                break;
            case QEvent::FocusIn:
            case QEvent::FocusOut: update(); break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusOverlay::paintEvent(QPaintEvent*) {
    if (!parentWidget()->hasFocus()) return;
    QPainter painter(this);
    QPen pen(colour_);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

}  // namespace quintaro

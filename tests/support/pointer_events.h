#pragma once
// Pointer events sent straight to a widget, as the window system would deliver them, for the
// window tests of self-drawn controls.
#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace quintaro::testing {

inline void send_enter(QWidget* w) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(w, &event);
}

inline void send_leave(QWidget* w) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(w, &event);
}

inline void send_mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

inline QPoint inside(const QWidget* w) { return {w->width() / 2, w->height() / 2}; }

inline void click(QWidget* w) {
    send_mouse(w, QEvent::MouseButtonPress, inside(w), Qt::LeftButton);
    send_mouse(w, QEvent::MouseButtonRelease, inside(w), Qt::NoButton);
}

}  // namespace quintaro::testing

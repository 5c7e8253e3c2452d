#include "ui/clickable_label.h"

#include <QMouseEvent>

namespace quintaro {

ClickableLabel::ClickableLabel(QWidget* parent, const QString& text, Command command)
    : QLabel(parent), command_(std::move(command)) {
    install_accessibility();
    setCursor(Qt::PointingHandCursor);
    // Set after construction so that the accessibility factory sees a ClickableLabel.
    setText(text);
}

void ClickableLabel::press() {
    if (!isEnabled() || !command_) return;
    const Command run = command_;
    run();
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
    const bool was_pressed = pressed_;
    pressed_ = false;
    event->accept();
    if (was_pressed && rect().contains(event->position().toPoint())) press();
}

}  // namespace quintaro

#include "ui/status_line.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace quintaro {

StatusLine::StatusLine(QWidget* parent, const QString& width_text) : QLabel(parent) {
    setTextFormat(Qt::PlainText);  // failure texts come from the services
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setText(width_text);
    hint_ = QLabel::sizeHint();
    set_status(width_text);
}

void StatusLine::set_status(const QString& text) {
    full_ = text;
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
    // The size the line asks for stays the first text's: the row must not reflow.
    hint_.setHeight(QLabel::sizeHint().height());
    update();
}

QString StatusLine::shown_text() const {
    return fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, contentsRect().width()));
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(backgroundRole()));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shown_text());
}

}  // namespace quintaro

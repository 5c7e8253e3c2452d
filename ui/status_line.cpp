#include "ui/status_line.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace quintaro {

StatusLine::StatusLine(QWidget* parent, const QString& width_text) : QLabel(parent), width_text_(width_text) {
    setTextFormat(Qt::PlainText);  // failure texts come from the services
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    set_status(width_text);
}

QSize StatusLine::sizeHint() const {
    // The size the line asks for stays the first text's, in the font it has now: the row must
    // not reflow when the status changes.
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(width_text_) + m.left() + m.right() + 2,
            fontMetrics().height() + m.top() + m.bottom()};
}

void StatusLine::set_status(const QString& text) {
    full_ = text;
    setText(text);
    setToolTip(text);
    setAccessibleName(text);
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

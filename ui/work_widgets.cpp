#include "ui/work_widgets.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <algorithm>

#include "style/colouring.h"
#include "style/fonts.h"
#include "ui/pack.h"

namespace quintaro::work {

namespace {

constexpr int CARD_SPACE_BELOW = 10;

}  // namespace

QFrame* frame(QWidget* parent, std::string_view bg) {
    auto* made = new QFrame(parent);
    made->setFrameShape(QFrame::NoFrame);
    fill_background(made, bg);
    return made;
}

QLabel* label(QWidget* parent, const QString& text, const FontSpec& font, std::string_view fg, std::string_view bg) {
    auto* made = new QLabel(text, parent);
    made->setFont(to_qfont(font));
    set_text_colour(made, fg);
    fill_background(made, bg);
    made->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return made;
}

QVBoxLayout* column(QWidget* widget, const QMargins& margins) {
    auto* made = new QVBoxLayout(widget);
    made->setContentsMargins(margins);
    made->setSpacing(0);
    return made;
}

QHBoxLayout* row(QWidget* widget, const QMargins& margins) {
    auto* made = new QHBoxLayout(widget);
    made->setContentsMargins(margins);
    made->setSpacing(0);
    return made;
}

QFrame* card(QWidget* page, int stretch) {
    QFrame* made = frame(page, ui::CARD);
    add_padded(static_cast<QBoxLayout*>(page->layout()), made, {0, 0, 0, CARD_SPACE_BELOW}, stretch);
    return made;
}

int chars_wide(const QFont& font, int chars) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * chars; }

void set_lines_high(QAbstractScrollArea* area, int lines, int extra) {
    const QFontMetrics metrics(area->font());
    area->setMinimumHeight(metrics.lineSpacing() * lines + 2 * area->frameWidth() + extra);
}

CappedWrapLabel::CappedWrapLabel(QWidget* parent, int max_width) : QLabel(parent) {
    setWordWrap(true);
    setMaximumWidth(max_width);
}

int CappedWrapLabel::heightForWidth(int width) const { return QLabel::heightForWidth(std::min(width, maximumWidth())); }

}  // namespace quintaro::work

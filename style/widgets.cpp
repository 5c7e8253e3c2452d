#include "style/widgets.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>

namespace quintaro {

namespace {

constexpr double GHOST_PRESS_DARKEN = 0.1;
constexpr int CARD_SHADOW_GAP = 2;
constexpr int SCROLLBAR_WIDTH = 12;
constexpr int SCROLL_STEPS_PER_VIEW = 10;

QFrame* plain_frame(QWidget* parent, std::string_view colour) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::NoFrame);
    fill_background(frame, colour);
    return frame;
}

QBoxLayout* bare_column(QWidget* owner, int left, int top, int right, int bottom) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    return layout;
}

QLabel* plain_label(QWidget* parent, const QString& text, std::string_view colour, const FontSpec& font) {
    auto* label = new QLabel(parent);
    label->setText(text);
    label->setFont(to_qfont(font));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    set_text_colour(label, colour);
    return label;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Button* ghost_button(QWidget* parent, const QString& text, Command command, const ThemeColours& pal,
                     ButtonOptions options) {
    options.kind = "ghost";
    options.bg = pal.card_alt;
    options.fg = pal.text;
    options.ring = pal.edge;
    auto* button = new Button(parent, text, std::move(command), options);
    button->hover_bg = pal.select;
    button->press_bg = darken(pal.select, GHOST_PRESS_DARKEN);
    return button;
}

Card card(QWidget* parent, const ThemeColours& pal, const CardOptions& options) {
    auto* shell = plain_frame(parent, pal.shadow);
    auto* outline = plain_frame(shell, pal.edge);
    bare_column(shell, 0, 0, 0, options.lift ? CARD_SHADOW_GAP : 0)->addWidget(outline);

    // The lip spans the outline's full width; the inner frame keeps 1 pixel free at the sides.
    auto* column = bare_column(outline, 0, 0, 0, 1);
    if (options.lift) {
        auto* lip = plain_frame(outline, pal.highlight);
        lip->setFixedHeight(1);
        column->addWidget(lip);
    }
    auto* inner = plain_frame(outline, options.alt ? pal.card_alt : pal.card);
    inner->setContentsMargins(options.padding, options.padding, options.padding, options.padding);
    auto* sides = new QHBoxLayout;
    sides->setContentsMargins(1, 0, 1, 0);
    sides->addWidget(inner);
    column->addLayout(sides, 1);
    return {shell, inner};
}

Rule::Rule(QWidget* parent, std::string colour, int above, int below)
    : QWidget(parent), colour_(std::move(colour)), above_(std::max(0, above)) {
    setFixedHeight(above_ + 1 + std::max(0, below));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Rule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(0, above_, width(), 1, to_qcolor(colour_));
}

Rule* rule(QWidget* parent, const ThemeColours& pal, int above, int below) {
    auto* line = new Rule(parent, pal.edge, above, below);
    if (parent != nullptr && parent->layout() != nullptr) parent->layout()->addWidget(line);
    return line;
}

QLabel* heading(QWidget* parent, const QString& text, const ThemeColours& pal, const FontSpec& font) {
    return plain_label(parent, text, pal.heading, font);
}

QLabel* body_label(QWidget* parent, const QString& text, const ThemeColours& pal, bool dim, const FontSpec& font) {
    return plain_label(parent, text, dim ? pal.muted : pal.text, font);
}

// ---------------------------------------------------------------------------------------------

LinkLabel::LinkLabel(QWidget* parent, const QString& text, QString url, const ThemeColours& pal, const FontSpec& font)
    : QLabel(parent), url_(std::move(url)), accent_(pal.accent) {
    install_accessibility();
    setFont(to_qfont(font));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
    set_text_colour(this, accent_);
    setText(text);  // after construction, so that the accessibility factory sees a LinkLabel
}

void LinkLabel::press() { QDesktopServices::openUrl(QUrl(url_)); }

void LinkLabel::enterEvent(QEnterEvent* event) {
    set_text_colour(this, CYAN_PALE);
    QLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent* event) {
    set_text_colour(this, accent_);
    QLabel::leaveEvent(event);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
    const bool was_pressed = pressed_;
    pressed_ = false;
    event->accept();
    if (was_pressed && rect().contains(event->position().toPoint())) press();
}

LinkLabel* link_label(QWidget* parent, const QString& text, const QString& url, const ThemeColours& pal,
                      const FontSpec& font) {
    return new LinkLabel(parent, text, url, pal, font);
}

// ---------------------------------------------------------------------------------------------

KitEntry::KitEntry(QWidget* parent, const ThemeColours& pal, const FontSpec& font, int width_chars)
    : QLineEdit(parent), ring_(pal.entry_edge), ring_focused_(pal.accent_deep), width_chars_(std::max(1, width_chars)) {
    setFrame(false);
    setFont(to_qfont(font));
    setTextMargins(3, 2, 3, 2);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, to_qcolor(pal.entry));
    colours.setColor(QPalette::Text, to_qcolor(pal.text));
    colours.setColor(QPalette::Link, to_qcolor(pal.accent));  // the caret, where the style draws it
    colours.setColor(QPalette::Disabled, QPalette::Base, to_qcolor(pal.card_alt));
    colours.setColor(QPalette::Disabled, QPalette::Text, to_qcolor(pal.muted));
    setPalette(colours);
}

void KitEntry::set_ring_colours(std::string normal, std::string focused) {
    ring_ = std::move(normal);
    ring_focused_ = std::move(focused);
    update();
}

QSize KitEntry::sizeHint() const {
    const QSize base = QLineEdit::sizeHint();
    const QMargins margins = textMargins();
    const int wanted =
        width_chars_ * fontMetrics().horizontalAdvance(QLatin1Char('0')) + margins.left() + margins.right() + 2;
    return {wanted, base.height()};
}

void KitEntry::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(to_qcolor(hasFocus() ? ring_focused_ : ring_));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void KitEntry::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    update();
}

void KitEntry::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    update();
}

KitEntry* entry(QWidget* parent, const ThemeColours& pal, const FontSpec& font, int width_chars,
                std::optional<QChar> show) {
    auto* field = new KitEntry(parent, pal, font, width_chars);
    if (show) {
        field->setEchoMode(QLineEdit::Password);
        field->setStyleSheet(
            QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(static_cast<int>(show->unicode())));
    }
    return field;
}

// ---------------------------------------------------------------------------------------------

ScrollHolder::ScrollHolder(QWidget* parent, const ThemeColours& pal)
    : QWidget(parent), canvas_(new QScrollArea(this)), content_(new QWidget) {
    fill_background(this, pal.root);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(canvas_);

    canvas_->setFrameShape(QFrame::NoFrame);
    canvas_->setWidgetResizable(true);  // the content always spans the area's width
    canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fill_background(canvas_->viewport(), pal.root);
    fill_background(content_, pal.root);
    canvas_->setWidget(content_);

    // The sheet names the colours themselves: "palette(role)" in a sheet reads the
    // application's palette, not the bar's. The area is never recoloured afterwards.
    canvas_->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: %1px; margin: 0; border: none; background: %2; }"
                       "QScrollBar::handle:vertical { background: %3; border: none; min-height: 20px; }"
                       "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %4; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; "
                       "background: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(SCROLLBAR_WIDTH)
            .arg(to_qstring(pal.root), to_qstring(pal.card), to_qstring(pal.accent_deep)));

    canvas_->viewport()->installEventFilter(this);
    content_->installEventFilter(this);
}

void ScrollHolder::bind_children(QWidget* widget) {
    if (widget == nullptr) return;
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool ScrollHolder::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == canvas_->viewport()) {
        canvas_->verticalScrollBar()->setSingleStep(std::max(1, canvas_->viewport()->height() / SCROLL_STEPS_PER_VIEW));
    }
    if (event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta != 0) {
            canvas_->verticalScrollBar()->triggerAction(delta < 0 ? QAbstractSlider::SliderSingleStepAdd
                                                                  : QAbstractSlider::SliderSingleStepSub);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

Scrollable scrollable(QWidget* parent, const ThemeColours& pal) {
    auto* holder = new ScrollHolder(parent, pal);
    return {holder, holder->scroll_canvas(), holder->content()};
}

}  // namespace quintaro

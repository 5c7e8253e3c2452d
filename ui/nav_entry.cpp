#include "ui/nav_entry.h"

#include <QBoxLayout>
#include <QMouseEvent>

#include "style/colouring.h"
#include "style/fonts.h"
#include "style/keyboard.h"
#include "style/qt_bridge.h"

namespace quintaro {

namespace {

constexpr int STRIP_WIDTH = 3;
constexpr FontSpec ENTRY_FONT{FAMILY, 11, false};

}  // namespace

NavEntry::NavEntry(QWidget* parent, QString key, const QString& icon, QString label_text,
                   std::function<void()> on_press, std::function<void(bool)> on_hover)
    : QFrame(parent),
      key_(std::move(key)),
      label_text_(std::move(label_text)),
      strip_(new QWidget(this)),
      label_(new QLabel(this)),
      on_press_(std::move(on_press)),
      on_hover_(std::move(on_hover)) {
    install_accessibility();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    strip_->setFixedWidth(STRIP_WIDTH);
    label_->setFont(to_qfont(ENTRY_FONT));
    label_->setContentsMargins(8, 9, 8, 9);
    label_->setCursor(Qt::PointingHandCursor);
    label_->setText(QStringLiteral("  ") + icon + QStringLiteral("   ") + label_text_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(strip_);
    row->addWidget(label_, 1);
    focus_mark_ = new FocusOverlay(this, label_->palette().color(QPalette::WindowText));
}

void NavEntry::recolour(std::string_view bg, std::string_view fg, std::string_view strip_colour) {
    fill_background(this, bg);
    fill_background(label_, bg);
    set_text_colour(label_, fg);
    if (focus_mark_) focus_mark_->set_colour(to_qcolor(fg));
    fill_background(strip_, strip_colour);
}

void NavEntry::set_bold(bool bold) {
    QFont font = label_->font();
    font.setBold(bold);
    label_->setFont(font);
}

void NavEntry::press() {
    if (on_press_) on_press_();
}

void NavEntry::enterEvent(QEnterEvent* event) {
    if (on_hover_) on_hover_(true);
    QFrame::enterEvent(event);
}

void NavEntry::leaveEvent(QEvent* event) {
    if (on_hover_) on_hover_(false);
    QFrame::leaveEvent(event);
}

void NavEntry::keyPressEvent(QKeyEvent* event) {
    if (!activates(event)) return QFrame::keyPressEvent(event);
    event->accept();
    if (!event->isAutoRepeat()) press();
}

// The page is shown on the press itself, as a click binding does.
void NavEntry::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    event->accept();
    press();
}

}  // namespace quintaro

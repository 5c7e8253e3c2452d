#include "style/button.h"
#include "style/keyboard.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "style/fonts.h"
#include "style/qt_bridge.h"

namespace quintaro {

namespace {

constexpr double HOVER_LIGHTEN = 0.14;
constexpr double PRESS_DARKEN = 0.12;
constexpr const char* DISABLED_BG_TARGET = "#7d828c";
constexpr const char* DISABLED_FG_TARGET = "#9aa0aa";
constexpr double DISABLED_BLEND = 0.55;

std::vector<QPointer<Button>>& mutable_registry() {
    static std::vector<QPointer<Button>> buttons;
    return buttons;
}

}  // namespace

Button::Button(QWidget* parent, const QString& text, Command command_, const ButtonOptions& options)
    : QLabel(parent),
      command(std::move(command_)),
      base_bg(options.bg),
      base_fg(options.fg.value_or(readable_on(options.bg))),
      kind(options.kind),
      hover_bg(options.kind == "solid" ? lighten(options.bg, HOVER_LIGHTEN) : options.bg),
      press_bg(darken(options.bg, PRESS_DARKEN)),
      state_(options.state),
      ring_(options.ring),
      width_chars_(options.width) {
    install_accessibility();
    derive_disabled_colours();
    setFont(to_qfont(options.font));
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::TabFocus);
    set_padding(options.padx, options.pady);
    // Set after construction so that the accessibility factory sees a Button, not a QLabel.
    setText(text);
    mutable_registry().emplace_back(this);
    apply_state();
}

const std::vector<QPointer<Button>>& Button::registry() { return mutable_registry(); }

void Button::configure(const ButtonChanges& changes) {
    if (changes.text) setText(*changes.text);
    if (changes.font) {
        setFont(to_qfont(*changes.font));
        set_padding(padx_, pady_);
    }
    if (changes.bg) show_bg(*changes.bg);
    if (changes.fg) show_colours(shown_bg(), *changes.fg);
    if (changes.state) {
        state_ = *changes.state;
        apply_state();
    }
}

void Button::recolour(const std::string& bg, const std::optional<std::string>& fg) {
    base_bg = bg;
    hover_bg = lighten(bg, HOVER_LIGHTEN);
    press_bg = darken(bg, PRESS_DARKEN);
    base_fg = fg.value_or(readable_on(bg));
    derive_disabled_colours();
    apply_state();
}

std::string Button::shown_bg() const { return from_qcolor(palette().color(QPalette::Window)); }

std::string Button::shown_fg() const { return from_qcolor(palette().color(QPalette::WindowText)); }

QString Button::accessible_text() const { return text(); }

void Button::press() {
    if (!enabled() || !command) return;
    const Command run = command;  // the command may replace itself or delete this button
    run();
}

void Button::derive_disabled_colours() {
    disabled_bg = dim(base_bg, DISABLED_BG_TARGET, DISABLED_BLEND);
    disabled_fg = dim(base_fg, DISABLED_FG_TARGET, DISABLED_BLEND);
}

void Button::apply_state() {
    QLabel::setEnabled(enabled());
    if (enabled()) {
        show_colours(base_bg, base_fg);
        setCursor(Qt::PointingHandCursor);
    } else {
        show_colours(disabled_bg, disabled_fg);
        setCursor(Qt::ArrowCursor);
    }
}

void Button::show_colours(const std::string& bg, const std::string& fg) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, to_qcolor(bg));
    pal.setColor(QPalette::WindowText, to_qcolor(fg));
    setPalette(pal);
    update();
}

void Button::show_bg(const std::string& bg) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, to_qcolor(bg));
    setPalette(pal);
    update();
}

void Button::set_padding(int padx, int pady) {
    padx_ = padx;
    pady_ = pady;
    const int ring = ring_ ? 1 : 0;
    setContentsMargins(padx + ring, pady + ring, padx + ring, pady + ring);
    if (width_chars_) {
        const int char_width = fontMetrics().horizontalAdvance(QLatin1Char('0'));
        setMinimumWidth(*width_chars_ * char_width + 2 * (padx + ring));
    }
}

void Button::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        if (ring_) {
            painter.setPen(to_qcolor(*ring_));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    QLabel::paintEvent(event);
    draw_focus_mark(this, palette().color(QPalette::WindowText));
}

void Button::keyPressEvent(QKeyEvent* event) {
    if (!activates(event)) return QLabel::keyPressEvent(event);
    event->accept();
    if (!event->isAutoRepeat()) press();
}

void Button::pointer_entered() {
    inside_ = true;
    if (enabled()) show_bg(hover_bg);
}

void Button::pointer_left() {
    inside_ = false;
    pressed_ = false;
    if (enabled()) show_bg(base_bg);
}

void Button::enterEvent(QEnterEvent* event) {
    pointer_entered();
    QLabel::enterEvent(event);
}

void Button::leaveEvent(QEvent* event) {
    pointer_left();
    QLabel::leaveEvent(event);
}

void Button::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    inside_ = true;
    if (enabled()) {
        pressed_ = true;
        show_bg(press_bg);
    }
    event->accept();
}

// While the button is held the pointer is grabbed and no leave event arrives, so leaving and
// re-entering are detected from the moves.
void Button::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        const bool inside = rect().contains(event->position().toPoint());
        if (inside_ && !inside) pointer_left();
        else if (!inside_ && inside) pointer_entered();
    }
    QLabel::mouseMoveEvent(event);
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
    const bool was_pressed = pressed_;
    pressed_ = false;
    const bool inside = rect().contains(event->position().toPoint());
    event->accept();
    if (!enabled()) return;
    show_bg(inside ? hover_bg : base_bg);
    if (was_pressed && inside) press();
}

}  // namespace quintaro

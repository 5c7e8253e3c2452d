#include "ui/hover_button.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>

#include "style/fonts.h"
#include "style/keyboard.h"
#include "style/qt_bridge.h"
#include "ui/themes.h"

namespace quintaro {

namespace {

// Text of a disabled label, as the classic toolkits grey it out.
constexpr std::string_view DISABLED_TEXT = "#a3a3a3";
constexpr std::string_view WHITE = "#ffffff";

std::vector<QPointer<HoverButton>>& mutable_registry() {
    static std::vector<QPointer<HoverButton>> buttons;
    return buttons;
}

}  // namespace

HoverButton::HoverButton(QWidget* parent, std::string bg, std::string hover, std::optional<std::string> hover_fg,
                         Command command, const HoverLabelOptions& options)
    : QLabel(parent),
      _base_bg(std::move(bg)),
      _fg(options.fg),
      _hover_bg(std::move(hover)),
      _hover_fg(std::move(hover_fg)),
      _pressed_bg(std::string(ui::BLUE_PALE)),
      _command(std::move(command)) {
    install_accessibility();
    mutable_registry().emplace_back(this);
    setFont(to_qfont(options.font));
    setContentsMargins(options.padx, options.pady, options.padx, options.pady);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
    show_colours(_base_bg, _fg);
    set_state(options.state);
    // Set after construction so that the accessibility factory sees a HoverButton.
    setText(options.text);
}

const std::vector<QPointer<HoverButton>>& HoverButton::_registry() { return mutable_registry(); }

void HoverButton::set_state(std::string_view state) {
    setEnabled(state == "normal");
    _pressed = false;
    show_resting_colours();
}

void HoverButton::show_resting_colours() {
    // The pointer may have entered or left while the button was disabled: ask where it is now.
    inside_ = isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
    if (enabled() && inside_) {
        show_colours(_hover_bg, hover_text());
    } else {
        show_colours(_base_bg, _fg);
    }
}

void HoverButton::refresh_palette(ThemeName theme) {
    const InterfaceTheme& pal = theme_palette(theme);
    _hover_bg = pal.pill_hover;
    _pressed_bg = pal.press;
    _fg = std::string(WHITE);
    show_colours(_base_bg, _fg);
}

std::string HoverButton::shown_bg() const { return from_qcolor(palette().color(QPalette::Window)); }

std::string HoverButton::shown_fg() const {
    return from_qcolor(palette().color(QPalette::Active, QPalette::WindowText));
}

void HoverButton::press() {
    if (!enabled() || !_command) return;
    const Command run = _command;  // the command may delete this button
    run();
}

void HoverButton::show_colours(std::string_view bg, std::string_view fg) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, to_qcolor(bg));
    pal.setColor(QPalette::WindowText, to_qcolor(fg));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, to_qcolor(DISABLED_TEXT));
    setPalette(pal);
}

std::string HoverButton::hover_text() const { return readable_text(_hover_bg, _hover_fg.value_or(_fg)); }

void HoverButton::pointer_entered() {
    inside_ = true;
    show_colours(_hover_bg, hover_text());
}

void HoverButton::pointer_left() {
    inside_ = false;
    _pressed = false;
    show_colours(_base_bg, _fg);
}

void HoverButton::keyPressEvent(QKeyEvent* event) {
    if (!activates(event)) return QLabel::keyPressEvent(event);
    event->accept();
    if (!event->isAutoRepeat()) press();
}

void HoverButton::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    draw_focus_mark(this, palette().color(QPalette::WindowText));
}

void HoverButton::enterEvent(QEnterEvent* event) {
    if (enabled()) pointer_entered();
    QLabel::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
    if (enabled()) pointer_left();
    QLabel::leaveEvent(event);
}

void HoverButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !enabled()) return QLabel::mousePressEvent(event);
    inside_ = true;
    _pressed = true;
    show_colours(_pressed_bg, readable_text(_pressed_bg, _fg));
    event->accept();
}

// The pointer is grabbed while the button is held, so leaving and coming back are read from
// the moves: leaving cancels the press, as it does for the kit button.
void HoverButton::mouseMoveEvent(QMouseEvent* event) {
    if (enabled() && (event->buttons() & Qt::LeftButton)) {
        const bool inside = rect().contains(event->position().toPoint());
        if (inside_ && !inside) pointer_left();
        else if (!inside_ && inside) pointer_entered();
    }
    QLabel::mouseMoveEvent(event);
}

void HoverButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !enabled()) return QLabel::mouseReleaseEvent(event);
    const bool was_pressed = _pressed;
    _pressed = false;
    event->accept();
    if (!rect().contains(event->position().toPoint())) return;
    show_colours(_hover_bg, hover_text());
    if (was_pressed) press();
}

HoverButton* _navy_btn(QWidget* parent, const QString& text, Command command, PadX padx) {
    auto* button = new HoverButton(parent, "#1e2c4d", std::string(CYAN), "#062033", std::move(command),
                                   {.text = text, .fg = "#ffffff", .font = {FAMILY, 11, true}, .padx = 14, .pady = 6});
    pack_left(parent, button, padx);
    return button;
}

HoverButton* _pill_button_btn(QWidget* parent, const QString& text, std::string_view color, Command command,
                              std::string_view state) {
    auto* button =
        new HoverButton(parent, std::string(color), std::string(ui::CYAN_PALE), std::nullopt, std::move(command),
                        {.text = text,
                         .fg = "#ffffff",
                         .font = {FAMILY, 12, true},
                         .padx = 22,
                         .pady = 8,
                         .state = std::string(state)});
    pack_left(parent, button, {0, 10});
    return button;
}

}  // namespace quintaro

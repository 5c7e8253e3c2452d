#include "style/gradient_button.h"
#include "style/keyboard.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "style/colouring.h"
#include "style/fonts.h"
#include "style/qt_bridge.h"

namespace quintaro {

namespace {

constexpr int GLOW_RADIUS = 10;
constexpr int HALO_GAP = 3;
constexpr double HALO_TINT = 0.1;
constexpr int ACCENT_LINE = 2;

std::vector<QColor> to_qcolors(const std::vector<std::string>& colours) {
    std::vector<QColor> out;
    out.reserve(colours.size());
    for (const auto& c : colours) out.push_back(to_qcolor(c));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GradientButton

GradientButton::GradientButton(QWidget* parent, const QString& text, Command command,
                               const GradientButtonOptions& options)
    : QWidget(parent),
      command_(std::move(command)),
      colours_(options.colours.empty() ? GRADIENT : options.colours),
      label_(text),
      fg_(options.fg),
      radius_(options.radius),
      font_(to_qfont(options.font)),
      padx_(options.padx),
      pady_(options.pady) {
    install_accessibility();
    setFont(font_);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (options.bg) fill_background(this, *options.bg);
    resize(measured_size());
}

QSize GradientButton::measured_size() const {
    const QFontMetrics metrics(font_);
    return {metrics.horizontalAdvance(label_) + 2 * padx_, metrics.height() + 2 * pady_};
}

QSize GradientButton::sizeHint() const { return measured_size(); }

void GradientButton::set_enabled(bool flag) {
    enabled_ = flag;
    // Enter and leave still arrive while disabled, so the hover flag stays true to the pointer.
    QWidget::setEnabled(flag);
    setCursor(flag ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void GradientButton::set_text(const QString& text) {
    label_ = text;
    updateGeometry();
    update();
    announce_name_change(this);
}

std::vector<PlateColumn> GradientButton::columns() const {
    return plate_columns(colours_, width(), height(), radius_, {hover_, pressed_, enabled_});
}

void GradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = std::max(1, width());
    const int h = std::max(1, height());
    int x = 0;
    for (const PlateColumn& column : columns()) {
        painter.fillRect(x++, column.top, 1, h - 2 * column.top, to_qcolor(column.colour));
    }
    painter.setFont(font_);
    painter.setPen(to_qcolor(plate_text_colour(fg_, enabled_)));
    // Centred on (w / 2, h / 2) in whole pixels.
    painter.drawText(QRect(0, 0, (w / 2) * 2, (h / 2) * 2), Qt::AlignCenter, label_);
    draw_focus_mark(this, painter, to_qcolor(plate_text_colour(fg_, enabled_)));
}

void GradientButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QWidget::enterEvent(event);
}

void GradientButton::leaveEvent(QEvent* event) {
    hover_ = false;
    pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

void GradientButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    hover_ = true;
    pressed_ = true;
    update();
    event->accept();
}

// The pointer is grabbed while held: leaving and re-entering come only as moves.
void GradientButton::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        const bool inside = rect().contains(event->position().toPoint());
        if (hover_ && !inside) {
            hover_ = false;
            pressed_ = false;
            update();
        } else if (!hover_ && inside) {
            hover_ = true;
            update();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void GradientButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool was_pressed = pressed_;
    pressed_ = false;
    hover_ = rect().contains(event->position().toPoint());
    update();
    event->accept();
    if (was_pressed && hover_) fire();
}

void GradientButton::keyPressEvent(QKeyEvent* event) {
    if (activates(event)) {
        event->accept();
        if (!event->isAutoRepeat()) fire();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GradientButton::fire() {
    if (!enabled_ || !command_) return;
    const Command run = command_;  // the command may delete this button
    run();
}

// ---------------------------------------------------------------------------------------------
// glow_button

GlowButton glow_button(QWidget* parent, const QString& text, Command command, const ThemeColours& pal,
                       const GlowOptions& options) {
    const std::string halo_colour = mix(pal.root, options.glow, HALO_TINT);
    auto* halo = new QFrame(parent);
    halo->setFrameShape(QFrame::NoFrame);
    fill_background(halo, halo_colour);

    Ramp ramp = ACTION;
    if (!options.colours.empty()) ramp = options.colours;
    else if (options.colour) ramp = {*options.colour, *options.colour};

    GradientButtonOptions plate;
    plate.colours = ramp;
    plate.font = options.font.value_or(F_BODY_BOLD);
    plate.padx = options.padx;
    plate.pady = options.pady;
    plate.radius = GLOW_RADIUS;
    plate.bg = halo_colour;
    auto* button = new GradientButton(halo, text, std::move(command), plate);

    auto* layout = new QHBoxLayout(halo);
    layout->setContentsMargins(HALO_GAP, HALO_GAP, HALO_GAP, HALO_GAP);
    layout->setSpacing(0);
    layout->addWidget(button);
    return {halo, button};
}

// ---------------------------------------------------------------------------------------------
// AccentStrip

AccentStrip::AccentStrip(QWidget* parent, int height, Ramp colours) : QWidget(parent), colours_(std::move(colours)) {
    setFixedHeight(std::max(1, height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (!colours_.empty()) fill_background(this, colours_.front());
}

void AccentStrip::resizeEvent(QResizeEvent* event) {
    columns_ = to_qcolors(ramp_columns(colours_, std::max(1, width())));
    QWidget::resizeEvent(event);
}

void AccentStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int h = std::max(1, height());
    for (std::size_t x = 0; x < columns_.size(); ++x) {
        painter.fillRect(static_cast<int>(x), 0, 1, h, columns_[x]);
    }
}

AccentStrip* accent_strip(QWidget* parent, int height, const Ramp& colours) {
    return new AccentStrip(parent, height, colours);
}

// ---------------------------------------------------------------------------------------------
// GradientBand

GradientBand::GradientBand(QWidget* parent, int height, std::string top, std::string bottom,
                           std::optional<std::string> accent)
    : QWidget(parent), top_(std::move(top)), bottom_(std::move(bottom)), accent_(std::move(accent)) {
    setFixedHeight(std::max(1, height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fill_background(this, top_);
}

void GradientBand::resizeEvent(QResizeEvent* event) {
    rows_ = to_qcolors(band_rows(top_, bottom_, std::max(1, height())));
    QWidget::resizeEvent(event);
}

void GradientBand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = std::max(1, width());
    for (std::size_t y = 0; y < rows_.size(); ++y) painter.fillRect(0, static_cast<int>(y), w, 1, rows_[y]);
    if (accent_) {
        const int h = std::max(1, height());
        painter.fillRect(0, std::max(0, h - ACCENT_LINE), w, ACCENT_LINE, to_qcolor(*accent_));
    }
}

GradientBand* gradient_band(QWidget* parent, int height, const std::string& top, const std::string& bottom,
                            const std::optional<std::string>& accent) {
    return new GradientBand(parent, height, top, bottom, accent);
}

}  // namespace quintaro

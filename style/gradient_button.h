#pragma once
// Self-painted gradient pieces: the rounded gradient button, its glowing frame, the thin
// accent strip and the vertical gradient band. Colours come from style/gradient.h.

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "style/accessible.h"
#include "style/button.h"
#include "style/gradient.h"
#include "style/kit_colours.h"

namespace quintaro {

struct GradientButtonOptions {
    Ramp colours = GRADIENT;  // at least one colour
    FontSpec font = F_BODY_BOLD;
    int padx = 26;
    int pady = 12;
    std::string fg = "#ffffff";
    int radius = 8;
    std::optional<std::string> bg;  // shows in the cut-away corners; absent: the parent's
};

// A rounded plate painted column by column along a colour ramp. Lighter under the pointer,
// darker while pressed; fires on a release that began on it, and on Return or space while
// it has focus. Disabled, it is greyed and fires on nothing.
class GradientButton : public QWidget, public Pressable {
    Q_OBJECT

public:
    GradientButton(QWidget* parent, const QString& text, Command command = {},
                   const GradientButtonOptions& options = {});

    void set_enabled(bool flag);
    void set_text(const QString& text);

    const QString& text() const { return label_; }
    bool enabled() const { return enabled_; }
    bool hovered() const { return hover_; }
    bool pressed() const { return pressed_; }
    const Ramp& colours() const { return colours_; }
    // The plate as it would be painted now.
    std::vector<PlateColumn> columns() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {1, 1}; }

    QString accessible_text() const override { return label_; }
    void press() override { fire(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fire();
    QSize measured_size() const;

    Command command_;
    Ramp colours_;
    QString label_;
    std::string fg_;
    int radius_;
    QFont font_;
    int padx_;
    int pady_;
    bool hover_ = false;
    bool pressed_ = false;
    bool enabled_ = true;
};

struct GlowOptions {
    std::optional<std::string> colour;  // a flat plate in this colour
    Ramp colours;                       // a ramp; wins over `colour` when not empty
    std::string glow = std::string(ORANGE_BRIGHT);
    std::optional<FontSpec> font;  // absent: F_BODY_BOLD
    int padx = S5;
    int pady = 11;
};

struct GlowButton {
    QFrame* halo = nullptr;            // not yet placed; the caller places it
    GradientButton* button = nullptr;  // inside the halo, 3 pixels free on every side
};

// The primary button: a gradient button on a faint halo of the glow colour over the
// palette's root. The default ramp is ACTION.
GlowButton glow_button(QWidget* parent, const QString& text, Command command, const ThemeColours& pal,
                       const GlowOptions& options = {});

// A thin horizontal rule painted along a ramp, left to right.
class AccentStrip : public QWidget {
    Q_OBJECT

public:
    AccentStrip(QWidget* parent, int height, Ramp colours);
    const Ramp& colours() const { return colours_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Ramp colours_;
    std::vector<QColor> columns_;
};

inline const Ramp ACCENT_STRIP_DEFAULT{std::string(PURPLE_DEEP), std::string(PURPLE), std::string(BLUE_BRIGHT),
                                       std::string(PURPLE)};

// Returns the strip, not yet placed.
AccentStrip* accent_strip(QWidget* parent, int height = 3, const Ramp& colours = ACCENT_STRIP_DEFAULT);

// A band painted top to bottom from one colour to another, with an optional 2-pixel accent
// line along its bottom.
class GradientBand : public QWidget {
    Q_OBJECT

public:
    GradientBand(QWidget* parent, int height, std::string top, std::string bottom, std::optional<std::string> accent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::string top_;
    std::string bottom_;
    std::optional<std::string> accent_;
    std::vector<QColor> rows_;
};

GradientBand* gradient_band(QWidget* parent, int height, const std::string& top, const std::string& bottom,
                            const std::optional<std::string>& accent = std::nullopt);

}  // namespace quintaro

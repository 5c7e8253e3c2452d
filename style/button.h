#pragma once
// The kit button: a label that acts as a button and paints its own background, so that its
// colour shows on every platform. It lightens under the pointer, darkens while pressed, and
// runs its command on release only when the press began on it and the pointer is still on
// it. A disabled button ignores the pointer. It takes keyboard focus but has no key
// bindings; assistive technology presses it through the Press action.
//
// Usage:
//   auto* b = new Button(bar, "User Guide", [this] { _open_guide(); },
//                        {.bg = "#18243d", .fg = "#eaf0fb", .font = {FAMILY, 10, true},
//                         .padx = 13, .pady = 6});
//   b->configure({.state = "disabled"});
//   b->recolour(pal.card_alt, pal.text);

#include <QLabel>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "style/accessible.h"
#include "style/kit_colours.h"

namespace quintaro {

using Command = std::function<void()>;

struct ButtonOptions {
    std::string bg = std::string(BLUE);
    std::optional<std::string> fg;  // absent: readable_on(bg)
    FontSpec font = F_SMALL_BOLD;
    int padx = 20;
    int pady = 9;
    std::optional<int> width;         // in characters of the font
    std::string kind = "solid";       // only "solid" lightens on hover at construction
    std::string state = "normal";     // "normal" is enabled; any other state is disabled
    std::optional<std::string> ring;  // a one-pixel outline, whether focused or not
};

// Label options changed by configure(); absent fields stay as they are. bg and fg change the
// colours shown until the next pointer event, as a label's own options would.
struct ButtonChanges {
    std::optional<QString> text;
    std::optional<std::string> state;
    std::optional<FontSpec> font;
    std::optional<std::string> bg;
    std::optional<std::string> fg;
};

class Button : public QLabel, public Pressable {
    Q_OBJECT

public:
    Button(QWidget* parent, const QString& text, Command command = {}, const ButtonOptions& options = {});

    // Applies the changes; a new state applies the state colours again.
    void configure(const ButtonChanges& changes);
    void config(const ButtonChanges& changes) { configure(changes); }

    // New base colours; hover and press colours are derived again (hover lightens whatever the
    // kind), `fg` absent means readable_on(bg).
    void recolour(const std::string& bg, const std::optional<std::string>& fg = std::nullopt);

    const std::string& state() const { return state_; }
    bool enabled() const { return state_ == "normal"; }
    bool pressed() const { return pressed_; }
    // The colours on screen now.
    std::string shown_bg() const;
    std::string shown_fg() const;

    // Every kit button made in this process, in order of creation; never pruned, so a
    // destroyed button stands as a null pointer.
    static const std::vector<QPointer<Button>>& registry();

    QString accessible_text() const override;
    void press() override;

    Command command;
    std::string base_bg;
    std::string base_fg;
    std::string kind;
    std::string hover_bg;
    std::string press_bg;
    std::string disabled_bg;
    std::string disabled_fg;
    // Marks the buttons that the theme snapshot recolours with the palette.
    bool follow_theme = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void derive_disabled_colours();
    void apply_state();
    void show_colours(const std::string& bg, const std::string& fg);
    void show_bg(const std::string& bg);
    void pointer_entered();
    void pointer_left();
    void set_padding(int padx, int pady);

    std::string state_;
    std::optional<std::string> ring_;
    std::optional<int> width_chars_;
    int padx_ = 0;
    int pady_ = 0;
    bool pressed_ = false;
    bool inside_ = false;
};

}  // namespace quintaro

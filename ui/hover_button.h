#pragma once
// The hover button of the pages' action buttons: a label that changes colour under the
// pointer and while pressed, and runs its command on a release that began on it. A disabled
// one ignores the pointer. Assistive technology sees a button named by its text with a
// Press action.
//
// Usage:
//     auto* start = _pill_button_btn(row, "▶  START", GREEN, [this] { _start(); });
//     auto* choose = _navy_btn(row, "Choose Folder", [this] { _choose_folder(); }, {0, 8});
//     stop->set_state("disabled");

#include <QLabel>
#include <QPointer>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "style/accessible.h"
#include "style/button.h"
#include "style/kit_colours.h"
#include "ui/pack.h"

namespace quintaro {

// The label's own options; the background, border, cursor and focus are the button's.
struct HoverLabelOptions {
    QString text;
    std::string fg = "#ffffff";
    FontSpec font = F_SMALL;
    int padx = 0;
    int pady = 0;
    std::string state = "normal";  // "normal" is enabled; any other state is disabled
};

class HoverButton : public QLabel, public Pressable {
    Q_OBJECT

public:
    HoverButton(QWidget* parent, std::string bg, std::string hover, std::optional<std::string> hover_fg,
                Command command, const HoverLabelOptions& options = {});

    // "normal" enables, anything else disables.
    void set_state(std::string_view state);
    bool enabled() const { return isEnabled(); }

    // Hover and pressed colours from the palette of `theme`, then the base background and
    // white text.
    void refresh_palette(ThemeName theme);

    // The colours on screen now.
    std::string shown_bg() const;
    std::string shown_fg() const;

    // Every hover button made in this process, in order of creation; never pruned.
    static const std::vector<QPointer<HoverButton>>& _registry();

    QString accessible_text() const override { return text(); }
    void press() override;

    std::string _base_bg;
    std::string _fg;  // the normal text colour
    std::string _hover_bg;
    std::optional<std::string> _hover_fg;
    std::string _pressed_bg;
    bool _pressed = false;
    Command _command;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void show_colours(std::string_view bg, std::string_view fg);
    // The text under the pointer: the hover text asked for, or a readable one where it is not.
    std::string hover_text() const;
    // The colours of the current state and of where the pointer is now.
    void show_resting_colours();
    void pointer_entered();
    void pointer_left();

    bool inside_ = false;
};

// A navy button for secondary actions, placed at once at the left of `parent`.
HoverButton* _navy_btn(QWidget* parent, const QString& text, Command command, PadX padx = {});

// A large button for main actions in `color`, placed at once at the left of `parent` with
// 10 pixels to its right.
HoverButton* _pill_button_btn(QWidget* parent, const QString& text, std::string_view color, Command command,
                              std::string_view state = "normal");

}  // namespace quintaro

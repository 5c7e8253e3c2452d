#include "style/colouring.h"

#include <algorithm>

#include "style/qt_bridge.h"

namespace quintaro {

void fill_background(QWidget* widget, std::string_view colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, to_qcolor(colour));
    widget->setPalette(pal);
    // A widget without a role of its own takes its parent's, which on the page behind the
    // cards is not Window (ui/styles.h).
    widget->setBackgroundRole(QPalette::Window);
    widget->setAutoFillBackground(true);
}

void set_text_colour(QWidget* widget, std::string_view colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, to_qcolor(colour));
    pal.setColor(QPalette::Text, to_qcolor(colour));
    widget->setPalette(pal);
}

void follow_parent(QWidget* widget, std::span<const QPalette::ColorRole> roles) {
    const QPalette held = widget->palette();
    QPalette kept;  // holds nothing: whatever is not copied into it comes from the parent
    bool holds_any = false;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        const auto colour_group = static_cast<QPalette::ColorGroup>(group);
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colour_role = static_cast<QPalette::ColorRole>(role);
            if (!held.isBrushSet(colour_group, colour_role) ||
                std::find(roles.begin(), roles.end(), colour_role) != roles.end()) {
                continue;
            }
            kept.setBrush(colour_group, colour_role, held.brush(colour_group, colour_role));
            holds_any = true;
        }
    }
    widget->setPalette(holds_any ? kept : QPalette());
}

}  // namespace quintaro

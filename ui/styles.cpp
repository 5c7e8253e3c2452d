#include "ui/styles.h"

#include <QApplication>
#include <array>

#include "style/colouring.h"

#include "style/fonts.h"
#include "style/qt_bridge.h"
#include "ui/flat_style.h"
#include "ui/themes.h"

namespace quintaro {

QPalette application_palette(const ThemeColours& theme) {
    QPalette pal;
    pal.setColor(QPalette::Window, to_qcolor(theme.root));
    pal.setColor(QPalette::WindowText, to_qcolor(theme.text));
    pal.setColor(QPalette::Base, to_qcolor(theme.entry));
    pal.setColor(QPalette::Text, to_qcolor(theme.text));
    pal.setColor(QPalette::AlternateBase, to_qcolor(theme.card_alt));
    pal.setColor(QPalette::Button, to_qcolor(theme.card_alt));
    pal.setColor(QPalette::ButtonText, to_qcolor(theme.text));
    pal.setColor(QPalette::BrightText, QColor(Qt::white));
    pal.setColor(QPalette::Highlight, to_qcolor(theme.accent_deep));
    pal.setColor(QPalette::HighlightedText, QColor(Qt::white));
    pal.setColor(QPalette::Light, to_qcolor(theme.highlight));
    pal.setColor(QPalette::Midlight, to_qcolor(theme.select));
    pal.setColor(QPalette::Mid, to_qcolor(theme.edge));
    pal.setColor(QPalette::Dark, to_qcolor(theme.accent_deep));
    pal.setColor(QPalette::Shadow, to_qcolor(theme.shadow));
    pal.setColor(QPalette::Link, to_qcolor(theme.accent));
    pal.setColor(QPalette::LinkVisited, to_qcolor(theme.accent));
    pal.setColor(QPalette::PlaceholderText, to_qcolor(theme.muted));
    pal.setColor(QPalette::ToolTipBase, to_qcolor(theme.card));
    pal.setColor(QPalette::ToolTipText, to_qcolor(theme.text));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Disabled, role, to_qcolor(theme.muted));
    }
    pal.setColor(QPalette::Disabled, QPalette::Base, to_qcolor(theme.card_alt));
    return pal;
}

QPalette root_palette() { return application_palette(theme_palette(ThemeName::Dark)); }

QPalette window_palette(const ThemeColours& theme) {
    QPalette pal = application_palette(theme);
    pal.setColor(QPalette::Window, to_qcolor(theme.card));
    pal.setColor(QPalette::AlternateBase, to_qcolor(theme.root));
    pal.setColor(QPalette::Mid, to_qcolor(theme.entry_edge));
    for (auto role : {QPalette::WindowText, QPalette::ButtonText}) pal.setColor(role, to_qcolor(theme.text));
    return pal;
}

QPalette tab_page_palette(const ThemeColours& theme) {
    QPalette pal;
    for (auto role : {QPalette::Window, QPalette::Base}) pal.setColor(role, to_qcolor(theme.card));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, to_qcolor(theme.text));
    pal.setColor(QPalette::Link, to_qcolor(theme.accent));
    pal.setColor(QPalette::Mid, to_qcolor(theme.entry_edge));
    pal.setColor(QPalette::Dark, to_qcolor(theme.accent_deep));
    pal.setColor(QPalette::Highlight, to_qcolor(theme.select));
    pal.setColor(QPalette::HighlightedText, QColor(Qt::white));
    return pal;
}

void show_page_background(QWidget* widget) {
    static constexpr std::array PAGE_ROLES{QPalette::Window, QPalette::AlternateBase};
    follow_parent(widget, PAGE_ROLES);
    widget->setBackgroundRole(QPalette::AlternateBase);
    widget->setAutoFillBackground(true);
}

void _register_styles() {
    if (FlatStyle::current() == nullptr) QApplication::setStyle(new FlatStyle);
    QApplication::setPalette(root_palette());
    QApplication::setFont(to_qfont(ui::F_SMALL));
    _style_notebook({}, theme_palette(ThemeName::Dark));
}

QPalette notebook_palette(const ThemeColours& pal) {
    QPalette look;
    look.setColor(QPalette::Window, to_qcolor(pal.card));
    look.setColor(QPalette::Button, to_qcolor(pal.card_alt));
    look.setColor(QPalette::ButtonText, to_qcolor(pal.muted));
    look.setColor(QPalette::Midlight, to_qcolor(pal.select));
    look.setColor(QPalette::Text, to_qcolor(pal.text));
    look.setColor(QPalette::Highlight, to_qcolor(pal.accent_deep));
    look.setColor(QPalette::HighlightedText, to_qcolor(pal.on_accent));
    look.setColor(QPalette::Mid, to_qcolor(pal.edge));
    return look;
}

void _style_notebook(const Registered<QTabWidget>& notebooks, const ThemeColours& pal) {
    const QPalette look = notebook_palette(pal);
    if (FlatStyle* style = FlatStyle::current()) style->set_notebook_palette(look);
    for_each_live(notebooks, [&](QTabWidget& notebook) { notebook.setPalette(look); });
}

QPalette scrollbar_palette(const ThemeColours& pal, bool light_class) {
    const ThemeColours& face_source = theme_palette(light_class ? ThemeName::Light : ThemeName::Dark);
    const std::string& face = light_class ? face_source.edge : face_source.card_alt;
    QPalette look;
    look.setColor(QPalette::Window, to_qcolor(pal.root));
    look.setColor(QPalette::Button, to_qcolor(face));
    look.setColor(QPalette::Mid, to_qcolor(face_source.edge));
    return look;
}

std::optional<ProgressStyle> progress_style(std::string_view name) {
    if (name == DARK_PROGRESS) {
        return ProgressStyle{CYAN, theme_palette(ThemeName::Dark).entry, ui::CARD_EDGE, BLUE_BRIGHT, PURPLE, 10};
    }
    if (name == LIGHT_PROGRESS) {
        const ThemeColours& light = theme_palette(ThemeName::Light);
        return ProgressStyle{BLUE_DEEP, light.card_alt, light.edge, CYAN, PURPLE, 0};
    }
    return std::nullopt;
}

void apply_progress_style(QProgressBar* bar, std::string_view name) {
    const std::optional<ProgressStyle> look = progress_style(name);
    if (!look) return;
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Highlight, to_qcolor(look->bar));
    pal.setColor(QPalette::Base, to_qcolor(look->trough));
    pal.setColor(QPalette::Mid, to_qcolor(look->border));
    pal.setColor(QPalette::Light, to_qcolor(look->light_shade));
    pal.setColor(QPalette::Dark, to_qcolor(look->dark_shade));
    bar->setPalette(pal);
    if (look->thickness > 0) bar->setFixedHeight(look->thickness);
}

}  // namespace quintaro

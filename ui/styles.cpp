#include "ui/styles.h"

#include <QApplication>

#include "style/fonts.h"
#include "style/qt_bridge.h"
#include "ui/flat_style.h"
#include "ui/themes.h"

namespace quintaro {

QPalette root_palette() {
    const Palette& dark = theme_palette("dark");
    auto colour = [&](std::string_view key) { return to_qcolor(dark.at(key)); };
    QPalette pal;
    pal.setColor(QPalette::Window, to_qcolor(ui::NAVY_DEEP));
    pal.setColor(QPalette::WindowText, to_qcolor(ui::TEXT_MAIN));
    pal.setColor(QPalette::Base, to_qcolor(ui::ENTRY_BG));
    pal.setColor(QPalette::Text, to_qcolor(ui::TEXT_MAIN));
    pal.setColor(QPalette::AlternateBase, colour("card_alt"));
    pal.setColor(QPalette::Button, colour("card_alt"));
    pal.setColor(QPalette::ButtonText, colour("text"));
    pal.setColor(QPalette::BrightText, QColor(Qt::white));
    pal.setColor(QPalette::Highlight, colour("accent_deep"));
    pal.setColor(QPalette::HighlightedText, QColor(Qt::white));
    pal.setColor(QPalette::Light, colour("highlight"));
    pal.setColor(QPalette::Midlight, colour("select"));
    pal.setColor(QPalette::Mid, colour("edge"));
    pal.setColor(QPalette::Dark, colour("accent_deep"));
    pal.setColor(QPalette::Shadow, colour("shadow"));
    pal.setColor(QPalette::Link, colour("accent"));
    pal.setColor(QPalette::LinkVisited, colour("accent"));
    pal.setColor(QPalette::PlaceholderText, colour("muted"));
    pal.setColor(QPalette::ToolTipBase, colour("card"));
    pal.setColor(QPalette::ToolTipText, colour("text"));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        pal.setColor(QPalette::Disabled, role, colour("muted"));
    }
    pal.setColor(QPalette::Disabled, QPalette::Base, colour("card_alt"));
    return pal;
}

void _register_styles() {
    if (FlatStyle::current() == nullptr) QApplication::setStyle(new FlatStyle);
    QApplication::setPalette(root_palette());
    QApplication::setFont(to_qfont(ui::F_SMALL));
    _style_notebook({}, theme_palette("dark"));
}

QPalette notebook_palette(const Palette& pal) {
    auto colour = [&](std::string_view key) { return to_qcolor(pal.at(key)); };
    QPalette look;
    look.setColor(QPalette::Window, colour("card"));
    look.setColor(QPalette::Button, colour("card_alt"));
    look.setColor(QPalette::ButtonText, colour("muted"));
    look.setColor(QPalette::Midlight, colour("select"));
    look.setColor(QPalette::Text, colour("text"));
    look.setColor(QPalette::Highlight, colour("accent_deep"));
    look.setColor(QPalette::HighlightedText, colour("on_accent"));
    look.setColor(QPalette::Mid, colour("edge"));
    return look;
}

void _style_notebook(const Registered<QTabWidget>& notebooks, const Palette& pal) {
    const QPalette look = notebook_palette(pal);
    if (FlatStyle* style = FlatStyle::current()) style->set_notebook_palette(look);
    for_each_live(notebooks, [&](QTabWidget& notebook) { notebook.setPalette(look); });
}

QPalette scrollbar_palette(const Palette& pal, bool light_class) {
    const Palette& face_source = theme_palette(light_class ? "light" : "dark");
    const std::string& face = face_source.at(light_class ? "edge" : "card_alt");
    QPalette look;
    look.setColor(QPalette::Window, to_qcolor(pal.at("root")));
    look.setColor(QPalette::Button, to_qcolor(face));
    look.setColor(QPalette::Mid, to_qcolor(face_source.at("edge")));
    return look;
}

std::optional<ProgressStyle> progress_style(std::string_view name) {
    if (name == GOLD_PROGRESS) {
        return ProgressStyle{SKY, theme_palette("dark").at("entry"), ui::CARD_EDGE, SKY_BRIGHT, PURPLE, 10};
    }
    if (name == LIGHT_PROGRESS) {
        const Palette& light = theme_palette("light");
        return ProgressStyle{SKY_DEEP, light.at("card_alt"), light.at("edge"), SKY, PURPLE, 0};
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

// The theme snapshot: one palette given to every registered widget, in a fixed order, and the
// animated switch between the dark and the light theme. Colours travel through palettes only:
// no style sheet is rebuilt, so a frame costs little more than a repaint.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <exception>

#include "style/button.h"
#include "style/colouring.h"
#include "style/gradient_button.h"
#include "style/qt_bridge.h"
#include "ui/app.h"
#include "ui/card_ring.h"
#include "ui/hover_button.h"
#include "ui/overview_page.h"
#include "ui/styles.h"
#include "ui/themes.h"
#include "ui/work_pages.h"

namespace quintaro {

namespace {

constexpr int THEME_STEPS = 14;

// An animation frame's class: "light" when its root colour is light, "dark" otherwise. A frame
// is never one of the themes themselves, even where its colours equal one (t = 0 or 1).
std::string frame_class(const Palette& pal) { return pal.at("root").starts_with("#f") ? "light" : "dark"; }

QColor c(const Palette& pal, std::string_view key) { return to_qcolor(pal.at(key)); }

// Background of any widget: the field of an entry or a text box, the window of the others.
void set_background(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractScrollArea*>(widget)) {
        p.setColor(QPalette::Base, colour);
    }
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

void set_foreground(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::ButtonText, colour);
    widget->setPalette(p);
}

// A field's colours: background, text, caret, and the one-pixel ring without and with focus.
void colour_field(QWidget* widget, const Palette& pal, std::string_view selection) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Base, c(pal, "entry"));
    p.setColor(QPalette::Text, c(pal, "text"));
    p.setColor(QPalette::Link, c(pal, "accent"));  // the caret (ui/flat_style.h)
    p.setColor(QPalette::Mid, c(pal, "entry_edge"));
    p.setColor(QPalette::Dark, c(pal, "accent_deep"));
    p.setColor(QPalette::Highlight, c(pal, selection));
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    p.setColor(QPalette::Disabled, QPalette::Base, c(pal, "card_alt"));
    p.setColor(QPalette::Disabled, QPalette::Text, c(pal, "muted"));
    widget->setPalette(p);
}

void colour_toggle(QWidget* widget, const Palette& pal) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, c(pal, "card"));
    p.setColor(QPalette::WindowText, c(pal, "text"));
    p.setColor(QPalette::Link, c(pal, "accent"));   // text under the pointer
    p.setColor(QPalette::Base, c(pal, "entry"));    // indicator
    widget->setPalette(p);
}

void colour_combo(QComboBox* combo, const Palette& pal) {
    QPalette p = combo->palette();
    for (auto role : {QPalette::Base, QPalette::Button, QPalette::Window}) p.setColor(role, c(pal, "entry"));
    for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}) p.setColor(role, c(pal, "text"));
    p.setColor(QPalette::Mid, c(pal, "entry_edge"));
    p.setColor(QPalette::Dark, c(pal, "accent_deep"));
    p.setColor(QPalette::Highlight, c(pal, "accent_deep"));
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    p.setColor(QPalette::Disabled, QPalette::Base, c(pal, "card_alt"));
    p.setColor(QPalette::Disabled, QPalette::Text, c(pal, "muted"));
    combo->setPalette(p);
}

}  // namespace

void ZeduZorivuApp::_theme_children(QWidget* widget, const Palette& pal) {
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child == nullptr) continue;
        if (auto* combo = qobject_cast<QComboBox*>(child)) {
            colour_combo(combo, pal);  // themed: its style colours, not the tab's
            continue;
        }
        set_background(child, c(pal, "card"));
        set_foreground(child, c(pal, "text"));
        _theme_children(child, pal);
    }
}

void ZeduZorivuApp::_apply_theme_snapshot(const std::string& theme) { _apply_theme_snapshot(theme_palette(theme), theme); }

void ZeduZorivuApp::_apply_theme_snapshot(const Palette& pal, std::optional<std::string> named) {
    // 1. The class decides the light variants; only a named light snapshot is "light" in
    //    practice, as every frame of the shipped palettes is dark.
    const std::string klass = named ? *named : frame_class(pal);
    const bool light = klass == "light";

    // 2, 3. Window, page canvases and their scrollbars.
    fill_background(root, pal.at("root"));
    const QPalette bars = scrollbar_palette(pal, light);
    for (const auto& [key, holder] : page_holders_) {
        if (!holder) continue;
        if (holder->canvas()) set_background(holder->canvas()->viewport(), c(pal, "root"));
        if (holder->scrollbar()) holder->scrollbar()->setPalette(bars);
    }
    // 4, 5.
    for_each_live(theme_frames, [&](QWidget& w) { fill_background(&w, pal.at("card")); });
    for_each_live(theme_labels, [&](QLabel& w) {
        fill_background(&w, pal.at("card"));
        set_text_colour(&w, pal.at("text"));
    });
    // 6, 7.
    for_each_live(theme_checks, [&](QCheckBox& w) { colour_toggle(&w, pal); });
    for_each_live(theme_radios, [&](QRadioButton& w) { colour_toggle(&w, pal); });
    // 8, 9, 10.
    for_each_live(theme_entries, [&](QLineEdit& w) { colour_field(&w, pal, "select"); });
    for_each_live(theme_texts, [&](QWidget& w) { colour_field(&w, pal, "select"); });
    for_each_live(theme_listboxes, [&](QWidget& w) { colour_field(&w, pal, "accent_deep"); });
    // 11. Drop-down lists wherever they are.
    for (QComboBox* combo : root->findChildren<QComboBox*>()) colour_combo(combo, pal);
    // 12. Notebooks, their tab pages and everything on them.
    if (!theme_notebooks.empty()) _style_notebook(theme_notebooks, pal);
    for_each_live(theme_notebooks, [&](QTabWidget& notebook) {
        for (int i = 0; i < notebook.count(); ++i) {
            QWidget* tab = notebook.widget(i);
            set_background(tab, c(pal, "card"));
            _theme_children(tab, pal);
        }
    });
    // 13, 14.
    if (_header_) fill_background(_header_, pal.at("header"));
    for_each_live(_logo_frames, [&](QWidget& w) { fill_background(&w, pal.at("header")); });
    for_each_live(_header_wraps, [&](QWidget& w) { fill_background(&w, pal.at("header")); });
    if (footer_frame_) fill_background(footer_frame_, pal.at("surface"));
    for (const QPointer<QLabel>& label : footer_labels_) {
        if (!label) continue;
        fill_background(label, pal.at("surface"));
        set_text_colour(label, pal.at("muted"));
    }
    // 15, 16.
    for_each_live(section_cards, [&](QWidget& w) {
        fill_background(&w, pal.at("card"));
        set_card_ring(&w, pal.at("edge"));
    });
    if (hero_frame) set_card_ring(hero_frame, pal.at("edge"));
    // The glow around "Start here" is a tint of the window background: it follows the root, or
    // it would stand as a dark block on the light page. The button's cut-away corners show its
    // own background, which is the glow's.
    if (overview_ && overview_->start_halo) {
        const std::string glow = mix(pal.at("root"), ORANGE_BRIGHT, 0.1);
        fill_background(overview_->start_halo, glow);
        if (overview_->start_here) fill_background(overview_->start_here, glow);
    }
    // 17, 18.
    for_each_live(surface_labels, [&](QLabel& w) { fill_background(&w, pal.at("root")); });
    if (page_title_) set_text_colour(page_title_, pal.at("heading"));
    if (page_hint_) set_text_colour(page_hint_, pal.at("muted"));
    for_each_live(sidebar_frames, [&](QWidget& w) { fill_background(&w, pal.at("sidebar")); });
    // 19. The marks use the theme in force, so the sidebar keeps its colours until the end.
    if (!nav_buttons_.empty()) show_page(current_page);
    // 20, 21.
    for_each_live(surface_frames, [&](QWidget& w) { fill_background(&w, pal.at("root")); });
    for (const QPointer<Button>& button : Button::registry()) {
        if (!button || !button->follow_theme) continue;
        button->recolour(pal.at("card_alt"), pal.at("text"));
        button->hover_bg = pal.at("select");
    }
    // 22, 23.
    if (theme_status_label) {
        set_text_colour(theme_status_label, pal.at("text"));
        fill_background(theme_status_label, pal.at("card"));
    }
    for_each_live(theme_log_bg_frames, [&](QWidget& w) { fill_background(&w, ui::LOG_BG); });
    // 24, 25.
    if (publish_ && publish_->progress) apply_progress_style(publish_->progress, light ? LIGHT_PROGRESS : GOLD_PROGRESS);
    for (const QPointer<HoverButton>& button : HoverButton::_registry()) {
        if (button) button->refresh_palette(klass);
    }
    // 26. Every frame of the shipped palettes is of class dark, so the switch reads "Light
    //     Mode" until the final snapshot of a switch to light.
    if (theme_button_) {
        theme_button_->configure({.text = light ? QStringLiteral("\u263D  Dark Mode") : QStringLiteral("\u263E  Light Mode")});
    }
}

void ZeduZorivuApp::_toggle_theme() {
    if (_theme_anim_running) return;
    _theme_anim_running = true;
    theme_target_ = theme_name == "dark" ? "light" : "dark";
    _theme_frame(0);
}

void ZeduZorivuApp::_theme_frame(int i) {
    try {
        if (i > THEME_STEPS) {
            theme_name = theme_target_;
            _apply_theme_snapshot(theme_name);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            _theme_anim_running = false;
            return;
        }
        const Palette& from = theme_palette(theme_name);
        const Palette& to = theme_palette(theme_target_);
        const double t = static_cast<double>(i) / THEME_STEPS;
        Palette frame;
        for (const auto& [key, colour] : from) frame.set(key, _lerp_hex(colour, to.at(key), t));
        _apply_theme_snapshot(frame, std::nullopt);
        QTimer::singleShot(theme_frame_ms, this, [this, i] { _theme_frame(i + 1); });
    } catch (const std::exception&) {
        _theme_anim_running = false;  // the theme in force stays; the next press starts anew
    }
}

}  // namespace quintaro

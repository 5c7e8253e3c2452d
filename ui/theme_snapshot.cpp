// The theme snapshot and the animated switch between the dark and the light theme. A snapshot
// gives the window one palette, which every card, label, check, radio and field follows, and
// sets the few colours no palette role carries on the widgets that hold them. No style sheet
// is rebuilt and no other widget is touched, so a frame costs little more than a repaint.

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
#include <array>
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

// An animation frame's class: light when its root colour is light, dark otherwise. A frame is
// never one of the themes themselves, even where its colours equal one (t = 0 or 1).
ThemeName frame_class(const ThemeColours& pal) {
    return pal.root.starts_with("#f") ? ThemeName::Light : ThemeName::Dark;
}

// The roles a registered widget of each kind takes from the window palette (ui/styles.h).
constexpr std::array CARD_ROLES{QPalette::Window, QPalette::WindowText, QPalette::Text};
constexpr std::array TOGGLE_ROLES{QPalette::Window, QPalette::WindowText, QPalette::Text,
                                  QPalette::Link,   QPalette::Base,       QPalette::PlaceholderText};
constexpr std::array FIELD_ROLES{QPalette::Window, QPalette::WindowText, QPalette::Base,
                                 QPalette::Text,   QPalette::ButtonText, QPalette::Link,
                                 QPalette::Mid,    QPalette::Dark,       QPalette::HighlightedText};
// What stands on a notebook's tab page takes the page's colours (tab_page_palette).
constexpr std::array TAB_CONTENT_ROLES{QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                                       QPalette::ButtonText};

// A field's selection: the one colour of a field that the window palette (whose Highlight is
// the accent of chosen rows, tabs and focus) does not carry.
void colour_selection(QWidget* widget, const std::string& selection) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Highlight, to_qcolor(selection));
    widget->setPalette(p);
}

void colour_combo(QComboBox* combo, const ThemeColours& pal) {
    QPalette p = combo->palette();
    for (auto role : {QPalette::Base, QPalette::Button, QPalette::Window}) p.setColor(role, to_qcolor(pal.entry));
    for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(role, to_qcolor(pal.text));
    p.setColor(QPalette::Mid, to_qcolor(pal.entry_edge));
    p.setColor(QPalette::Dark, to_qcolor(pal.accent_deep));
    p.setColor(QPalette::Highlight, to_qcolor(pal.accent_deep));
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    p.setColor(QPalette::Disabled, QPalette::Base, to_qcolor(pal.card_alt));
    p.setColor(QPalette::Disabled, QPalette::Text, to_qcolor(pal.muted));
    combo->setPalette(p);
}

}  // namespace

void ZeduZorivuApp::_theme_children(QWidget* widget, const ThemeColours& pal) {
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child == nullptr) continue;
        if (auto* combo = qobject_cast<QComboBox*>(child)) {
            colour_combo(combo, pal);  // themed: its style colours, not the tab's
            continue;
        }
        follow_parent(child, TAB_CONTENT_ROLES);
        child->setAutoFillBackground(true);
        _theme_children(child, pal);
    }
}

void ZeduZorivuApp::_follow_window_palette() {
    for_each_live(theme_frames, [](QWidget& w) { follow_parent(&w, CARD_ROLES); });
    for_each_live(theme_labels, [](QLabel& w) { follow_parent(&w, CARD_ROLES); });
    for_each_live(section_cards, [](QWidget& w) { follow_parent(&w, CARD_ROLES); });
    for_each_live(theme_checks, [](QCheckBox& w) { follow_parent(&w, TOGGLE_ROLES); });
    for_each_live(theme_radios, [](QRadioButton& w) { follow_parent(&w, TOGGLE_ROLES); });
    for_each_live(theme_entries, [](QLineEdit& w) { follow_parent(&w, FIELD_ROLES); });
    for_each_live(theme_texts, [](QWidget& w) { follow_parent(&w, FIELD_ROLES); });
    for_each_live(theme_listboxes, [](QWidget& w) { follow_parent(&w, FIELD_ROLES); });
    for_each_live(surface_frames, [](QWidget& w) { show_page_background(&w); });
    for_each_live(surface_labels, [](QLabel& w) { show_page_background(&w); });
    for (const auto& [key, holder] : page_holders_) {
        if (holder && holder->canvas()) show_page_background(holder->canvas()->viewport());
    }
    if (theme_status_label) follow_parent(theme_status_label, CARD_ROLES);
}

void ZeduZorivuApp::_apply_theme_snapshot(ThemeName theme) { _apply_theme_snapshot(theme_palette(theme), theme); }

void ZeduZorivuApp::_apply_theme_snapshot(const ThemeColours& pal, std::optional<ThemeName> named) {
    // The class decides the light variants; only a named light snapshot is light in practice,
    // as every frame of the shipped palettes is dark.
    const ThemeName klass = named ? *named : frame_class(pal);
    const bool light = klass == ThemeName::Light;
    // A named snapshot also settles what frames leave alone: widgets that took colours of their
    // own since the last one, the navigation marks and the colours both themes share.
    const bool whole = named.has_value();

    // 1. One palette for the window: every card, its labels, checks, radios and fields, and the
    //    page behind the cards, follow it.
    if (whole) _follow_window_palette();
    root->setPalette(window_palette(pal));
    for_each_live(theme_entries, [&](QLineEdit& w) { colour_selection(&w, pal.select); });
    for_each_live(theme_texts, [&](QWidget& w) { colour_selection(&w, pal.select); });

    // 2. Notebooks: their look, and the colours of what stands on their tab pages.
    if (!theme_notebooks.empty()) _style_notebook(theme_notebooks, pal);
    const QPalette tab_page = tab_page_palette(pal);
    for_each_live(theme_notebooks, [&](QTabWidget& notebook) {
        for (int i = 0; i < notebook.count(); ++i) {
            QWidget* tab = notebook.widget(i);
            tab->setPalette(tab_page);
            tab->setAutoFillBackground(true);
            if (whole) _theme_children(tab, pal);
        }
    });
    // Drop-down lists wherever they are: their frame is a field's, on any background.
    for (QComboBox* combo : root->findChildren<QComboBox*>()) colour_combo(combo, pal);

    // 3. What no role of the window palette carries.
    const QPalette bars = scrollbar_palette(pal, light);
    for (const auto& [key, holder] : page_holders_) {
        if (holder && holder->scrollbar()) holder->scrollbar()->setPalette(bars);
    }
    if (page_title_) set_text_colour(page_title_, pal.heading);
    if (page_hint_) set_text_colour(page_hint_, pal.muted);
    if (footer_frame_) fill_background(footer_frame_, pal.surface);
    for (const QPointer<QLabel>& label : footer_labels_) {
        if (!label) continue;
        fill_background(label, pal.surface);
        set_text_colour(label, pal.muted);
    }
    for_each_live(section_cards, [&](QWidget& w) { set_card_ring(&w, pal.edge); });
    if (hero_frame) set_card_ring(hero_frame, pal.edge);
    // The glow around "Start here" is a tint of the window background: it follows the root, or
    // it would stand as a dark block on the light page. The button's cut-away corners show its
    // own background, which is the glow's.
    if (overview_ && overview_->start_halo) {
        const std::string glow = mix(pal.root, ORANGE_BRIGHT, 0.1);
        fill_background(overview_->start_halo, glow);
        if (overview_->start_here) fill_background(overview_->start_here, glow);
    }
    for (const QPointer<Button>& button : Button::registry()) {
        if (!button || !button->follow_theme) continue;
        button->recolour(pal.card_alt, pal.text);
        button->hover_bg = pal.select;
    }
    if (theme_status_label) set_text_colour(theme_status_label, pal.text);

    // 4. Colours both themes share: the header, the sidebar and the log.
    if (whole) {
        if (_header_) fill_background(_header_, pal.header);
        for_each_live(_logo_frames, [&](QWidget& w) { fill_background(&w, pal.header); });
        for_each_live(_header_wraps, [&](QWidget& w) { fill_background(&w, pal.header); });
        for_each_live(sidebar_frames, [&](QWidget& w) { fill_background(&w, pal.sidebar); });
        for_each_live(theme_log_bg_frames, [&](QWidget& w) { fill_background(&w, ui::LOG_BG); });
        // The marks use the theme in force, so the sidebar keeps its colours until the end.
        if (!nav_buttons_.empty()) show_page(current_page);
    }

    // 5. The looks that go by class, again only when the class changes: every frame of a
    //    switch is of class dark, so the switch reads "Light Mode" until the final snapshot
    //    of a switch to light.
    if (!whole && klass == shown_class_) return;
    shown_class_ = klass;
    if (publish_ && publish_->progress)
        apply_progress_style(publish_->progress, light ? LIGHT_PROGRESS : DARK_PROGRESS);
    for (const QPointer<HoverButton>& button : HoverButton::_registry()) {
        if (button) button->refresh_palette(klass);
    }
    if (theme_button_) {
        theme_button_->configure(
            {.text = light ? QStringLiteral("\u263D  Dark Mode") : QStringLiteral("\u263E  Light Mode")});
    }
}

void ZeduZorivuApp::_toggle_theme() {
    if (_theme_anim_running) return;
    _theme_anim_running = true;
    theme_target_ = theme_name == ThemeName::Dark ? ThemeName::Light : ThemeName::Dark;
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
        const double t = static_cast<double>(i) / THEME_STEPS;
        _apply_theme_snapshot(mix(theme_palette(theme_name), theme_palette(theme_target_), t), std::nullopt);
        QTimer::singleShot(theme_frame_ms, this, [this, i] { _theme_frame(i + 1); });
    } catch (const std::exception&) {
        _theme_anim_running = false;  // the theme in force stays; the next press starts anew
    }
}

}  // namespace quintaro

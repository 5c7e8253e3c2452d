#pragma once
// The shared looks of the interface: the application style and root palette registered at
// start, the notebook look, the two progress-bar looks and the page scrollbar look, each as
// a palette in the roles that ui/flat_style.h reads. Widgets get colours only through
// palettes (style/colouring.h for plain widgets), so a theme snapshot recolours them with
// setPalette alone.

#include <QPalette>
#include <QProgressBar>
#include <QWidget>
#include <optional>
#include <string_view>

#include "style/kit_colours.h"
#include "ui/registry.h"

namespace quintaro {

// The application palette of `theme`: what every widget that sets no colours itself shows,
// and the roles ui/flat_style.h reads. A theme snapshot gives it to the application.
QPalette application_palette(const ThemeColours& theme);
// The application palette at start: the dark theme's (dialogs keep it).
QPalette root_palette();

// The window's palette for `theme`, which a theme snapshot gives the top-level window: the
// colours of every widget that holds none of its own. Window is the card and Base the field,
// as most widgets stand on a card; AlternateBase is the page behind the cards, which the
// widgets that show it take as their background role (show_page_background).
QPalette window_palette(const ThemeColours& theme);
// A notebook's tab page: card behind everything on it, fields included, text in text.
QPalette tab_page_palette(const ThemeColours& theme);
// `widget` fills its background with the page behind the cards and holds no colour of its own
// for it.
void show_page_background(QWidget* widget);

// Installs FlatStyle (on Fusion when available; otherwise on the platform's default style),
// the root palette and the default font F_SMALL, and the notebook look of the dark palette.
// Called once at the start of the window's construction; calling it again keeps the style.
void _register_styles();

// The notebook look for `pal`: pane card; tabs card_alt with muted text, select with text
// under the pointer, accent_deep with on_accent when selected.
QPalette notebook_palette(const ThemeColours& pal);

// Makes `pal`'s notebook look the one in force: notebooks polished from now on get it, and
// every notebook in `notebooks` gets it now.
void _style_notebook(const Registered<QTabWidget>& notebooks, const ThemeColours& pal);

// A page scrollbar: trough root; face and border card_alt / edge of the dark palette, or the
// light edge for both when `light_class`.
QPalette scrollbar_palette(const ThemeColours& pal, bool light_class);

// Named progress-bar looks; thickness 0 leaves the height to the style.
struct ProgressStyle {
    std::string_view bar;
    std::string_view trough;
    std::string_view border;
    std::string_view light_shade;
    std::string_view dark_shade;
    int thickness = 0;
};
inline constexpr std::string_view DARK_PROGRESS = "Dark.Horizontal.TProgressbar";
inline constexpr std::string_view LIGHT_PROGRESS = "Light.Horizontal.TProgressbar";

// The look called `name`, or nothing for an unknown name.
std::optional<ProgressStyle> progress_style(std::string_view name);
// Gives `bar` the look called `name`; an unknown name changes nothing.
void apply_progress_style(QProgressBar* bar, std::string_view name);

}  // namespace quintaro

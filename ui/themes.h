#pragma once
// The interface's two themes and the constants the pages build their widgets with.
//
// Pages build every widget in the dark colours below; a theme snapshot later gives the
// application the palette of the theme in force (ui/styles.h) and each registered widget the
// colours no palette role carries (ui/registry.h says which lists).

#include <string>
#include <string_view>

#include "style/kit_colours.h"

namespace quintaro {

// A theme of the interface: the kit's colours and the few the interface adds.
struct InterfaceTheme : ThemeColours {
    std::string nav_btn;
    std::string nav_hover;
    std::string pill_hover = std::string(BLUE_BRIGHT);  // a hover button under the pointer
    std::string press = std::string(CYAN_PALE);         // and pressed
    std::string logo_bg = "#ffffff";
};

// `base` with the navigation colours of its theme.
InterfaceTheme interface_theme(const ThemeColours& base, std::string_view nav_btn, std::string_view nav_hover);

inline const InterfaceTheme DARK_THEME = interface_theme(DARK, "#1b2c58", BLUE);
inline const InterfaceTheme LIGHT_THEME = interface_theme(LIGHT, BLUE_DEEP, SKY_INK);

// DARK_THEME or LIGHT_THEME.
const InterfaceTheme& theme_palette(ThemeName name);

// The colour a fraction `t` of the way from `a` to `b`, exactly as the kit's mix: the
// animated theme switch builds its frames with it.
std::string _lerp_hex(std::string_view a, std::string_view b, double t);

// Colours and fonts the pages build with. Kept apart from the kit's names because NAVY here
// is the header's navy, not the kit's brand navy.
namespace ui {

inline constexpr std::string_view NAVY = "#0c1526";
inline constexpr std::string_view NAVY_DEEP = "#080d1e";   // dark root
inline constexpr std::string_view CARD = "#111c38";        // dark card
inline constexpr std::string_view CARD_EDGE = "#23325e";   // dark edge
inline constexpr std::string_view TEXT_MAIN = "#eaf0fb";   // dark text
inline constexpr std::string_view TEXT_MUTED = "#7a8bb0";  // dark muted
inline constexpr std::string_view ENTRY_BG = "#101a34";    // dark entry
inline constexpr std::string_view LOG_BG = "#05080f";
inline constexpr std::string_view LOG_FG = "#4dbcf7";
inline constexpr std::string_view RED = quintaro::RED;
inline constexpr std::string_view GREEN = quintaro::GREEN;
inline constexpr std::string_view BLUE = quintaro::BLUE;  // a blue
inline constexpr std::string_view BLUE_BRIGHT = quintaro::BLUE_BRIGHT;
inline constexpr std::string_view LINK_BLUE = quintaro::BLUE_BRIGHT;
inline constexpr std::string_view CYAN_PALE = quintaro::CYAN_PALE;  // a pale cyan
inline constexpr std::string_view BLUE_PALE = quintaro::BLUE_PALE;

inline constexpr std::string_view F_FAMILY = FAMILY;
inline constexpr FontSpec F_SECTION{F_FAMILY, 13, true};
inline constexpr FontSpec F_SMALL{F_FAMILY, 11, false};
inline constexpr FontSpec F_TINY{F_FAMILY, 10, false};

}  // namespace ui
}  // namespace quintaro

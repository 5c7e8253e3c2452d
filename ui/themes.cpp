#include "ui/themes.h"

namespace quintaro {

InterfaceTheme interface_theme(const ThemeColours& base, std::string_view nav_btn, std::string_view nav_hover) {
    InterfaceTheme theme;
    static_cast<ThemeColours&>(theme) = base;
    theme.nav_btn = nav_btn;
    theme.nav_hover = nav_hover;
    return theme;
}

const InterfaceTheme& theme_palette(ThemeName name) { return name == ThemeName::Light ? LIGHT_THEME : DARK_THEME; }

std::string _lerp_hex(std::string_view a, std::string_view b, double t) { return mix(a, b, t); }

}  // namespace quintaro

#include "ui/themes.h"

namespace quintaro {

Palette _palette(const Palette& base, std::string_view nav_btn, std::string_view nav_hover) {
    Palette pal;
    for (const auto& [key, colour] : base) {
        if (key != "name") pal.set(key, colour);
    }
    pal.set("note_bg", base.at("surface"));
    pal.set("note_sel", base.at("card"));
    pal.set("nav_btn", std::string(nav_btn));
    pal.set("nav_hover", std::string(nav_hover));
    pal.set("pill_hover", std::string(BLUE_BRIGHT));
    pal.set("press", std::string(CYAN_PALE));
    pal.set("sep", base.at("edge"));
    pal.set("logo_bg", "#ffffff");
    pal.set("text_bright", base.at("text"));
    return pal;
}

const Palette& theme_palette(std::string_view name) {
    const auto found = THEMES.find(name);
    return found != THEMES.end() ? found->second : THEMES.at("dark");
}

std::string _lerp_hex(std::string_view a, std::string_view b, double t) {
    return mix(a, b, t);
}

}  // namespace quintaro

#pragma once
// The interface's two themes and the constants the pages build their widgets with.
//
// Pages build every widget in the dark colours below; a theme snapshot later gives each
// registered widget the colours of the palette in force (ui/registry.h says which lists).

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "style/kit_colours.h"

namespace quintaro {

// The kit's base palette without its "name", plus the keys the interface adds.
Palette _palette(const Palette& base, std::string_view nav_btn, std::string_view nav_hover);

// "dark" and "light"; every palette has the same keys in the same order.
inline const std::map<std::string, Palette, std::less<>> THEMES{
    {"dark", _palette(DARK, "#1b2c58", BLUE)},
    {"light", _palette(LIGHT, BLUE_DEEP, SKY_INK)},
};

// The THEMES palette called `name`; the dark one for any other name.
const Palette& theme_palette(std::string_view name);

// The colour a fraction `t` of the way from `a` to `b`, exactly as the kit's mix: the
// animated theme switch builds its frames with it.
std::string _lerp_hex(std::string_view a, std::string_view b, double t);

// Colours and fonts the pages build with. Kept apart from the kit's names because NAVY here
// is the header's navy, not the kit's brand navy.
namespace ui {

inline constexpr std::string_view NAVY = "#0c1526";
inline constexpr std::string_view NAVY_DEEP = "#080d1e";  // dark root
inline constexpr std::string_view CARD = "#111c38";       // dark card
inline constexpr std::string_view CARD_EDGE = "#23325e";  // dark edge
inline constexpr std::string_view TEXT_MAIN = "#eaf0fb";  // dark text
inline constexpr std::string_view TEXT_MUTED = "#7a8bb0"; // dark muted
inline constexpr std::string_view ENTRY_BG = "#101a34";   // dark entry
inline constexpr std::string_view LOG_BG = "#05080f";
inline constexpr std::string_view LOG_FG = "#4dbcf7";
inline constexpr std::string_view RED = quintaro::RED;
inline constexpr std::string_view GREEN = quintaro::GREEN;
inline constexpr std::string_view GOLD = quintaro::GOLD;  // a blue
inline constexpr std::string_view GOLD_BRIGHT = quintaro::GOLD_BRIGHT;
inline constexpr std::string_view LINK_BLUE = quintaro::GOLD_BRIGHT;
inline constexpr std::string_view PEACH = quintaro::PEACH;  // a pale cyan
inline constexpr std::string_view PEACH_SOFT = quintaro::PEACH_SOFT;

inline constexpr std::string_view F_FAMILY = FAMILY;
inline constexpr FontSpec F_SECTION{F_FAMILY, 13, true};
inline constexpr FontSpec F_SMALL{F_FAMILY, 11, false};
inline constexpr FontSpec F_TINY{F_FAMILY, 10, false};

}  // namespace ui
}  // namespace quintaro

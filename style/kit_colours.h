#pragma once
// The look of the program in one place: brand colours, the two base palettes, colour
// arithmetic on "#rrggbb" texts, the type scale and the spacing steps.
//
// Header-only and free of any toolkit so that it can be used (and tested) from plain C++ and
// from any thread. Colour functions accept "#abc" short forms and either letter case and
// always return "#" plus six lower-case hexadecimal digits.

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quintaro {

// ---------------------------------------------------------------------------------------------
// Named colours

inline constexpr std::string_view CYAN = "#17a6f2";
inline constexpr std::string_view CYAN_BRIGHT = "#4dbcf7";
inline constexpr std::string_view CYAN_PALE = "#a8ddfb";
inline constexpr std::string_view BLUE = "#1e5ae8";
inline constexpr std::string_view BLUE_BRIGHT = "#4da3ff";
inline constexpr std::string_view BLUE_DEEP = "#1447c4";
inline constexpr std::string_view INDIGO = "#2233cc";
inline constexpr std::string_view PURPLE = "#6a1be8";
inline constexpr std::string_view PURPLE_BRIGHT = "#8f5bf0";
inline constexpr std::string_view PURPLE_DEEP = "#4c10aa";
inline constexpr std::string_view PURPLE_INK = "#2c0a63";
inline constexpr std::string_view NAVY = "#0f1f4d";
inline constexpr std::string_view ORANGE = "#ff5a1f";
inline constexpr std::string_view ORANGE_BRIGHT = "#ff7a45";
inline constexpr std::string_view ORANGE_DEEP = "#e04413";
inline constexpr std::string_view GREEN = "#10b981";
inline constexpr std::string_view GREEN_HOVER = "#34d399";
inline constexpr std::string_view WHATSAPP = "#25D366";
inline constexpr std::string_view WHATSAPP_HOVER = "#3ae37c";
inline constexpr std::string_view RED = "#f4453b";
inline constexpr std::string_view RED_HOVER = "#ff6a5f";
inline constexpr std::string_view AMBER = "#fbbf24";
inline constexpr std::string_view SKY_INK = "#0b2f7a";
inline constexpr std::string_view BLUE_PALE = "#dbeafe";

// Colour ramps, spread evenly over a width by the gradient painters.
using Ramp = std::vector<std::string>;
inline const Ramp GRADIENT{std::string(CYAN), std::string(BLUE), std::string(PURPLE)};
inline const Ramp ACTION{std::string(ORANGE), std::string(ORANGE_DEEP)};

// ---------------------------------------------------------------------------------------------
// Themes: the colours of one theme, one named field per role. Built with designated
// initialisers, so that a misspelt role does not compile.

struct ThemeColours {
    std::string root;
    std::string surface;
    std::string card;
    std::string card_alt;
    std::string edge;
    std::string edge_soft;
    std::string highlight;
    std::string header;
    std::string sidebar;
    std::string text;
    std::string text_dim;
    std::string muted;
    std::string entry;
    std::string entry_edge;
    std::string log_bg;
    std::string log_fg;
    std::string select;
    std::string accent;
    std::string accent_deep;
    std::string on_accent;
    std::string heading;
    std::string shadow;

    bool operator==(const ThemeColours&) const = default;
};

// Every field of ThemeColours, for what treats them all alike (the frames of a theme switch).
inline constexpr std::array THEME_FIELDS{
    &ThemeColours::root,    &ThemeColours::surface,    &ThemeColours::card,        &ThemeColours::card_alt,
    &ThemeColours::edge,    &ThemeColours::edge_soft,  &ThemeColours::highlight,   &ThemeColours::header,
    &ThemeColours::sidebar, &ThemeColours::text,       &ThemeColours::text_dim,    &ThemeColours::muted,
    &ThemeColours::entry,   &ThemeColours::entry_edge, &ThemeColours::log_bg,      &ThemeColours::log_fg,
    &ThemeColours::select,  &ThemeColours::accent,     &ThemeColours::accent_deep, &ThemeColours::on_accent,
    &ThemeColours::heading, &ThemeColours::shadow};
static_assert(sizeof(ThemeColours) == THEME_FIELDS.size() * sizeof(std::string), "a field missing from THEME_FIELDS");

inline const ThemeColours DARK{
    .root = "#080d1e",
    .surface = "#0c1428",
    .card = "#111c38",
    .card_alt = "#16234a",
    .edge = "#23325e",
    .edge_soft = "#1a2748",
    .highlight = "#2e4177",
    .header = "#0a1226",
    .sidebar = "#0b1330",
    .text = "#eaf0fb",
    .text_dim = "#a6b5d4",
    .muted = "#7a8bb0",
    .entry = "#101a34",
    .entry_edge = "#2a3a66",
    .log_bg = "#05080f",
    .log_fg = "#4dbcf7",
    .select = "#1c2d57",
    .accent = std::string(BLUE_BRIGHT),
    .accent_deep = std::string(BLUE),
    .on_accent = "#ffffff",
    .heading = "#ffffff",
    .shadow = "#04060e",
};

inline const ThemeColours LIGHT{
    .root = "#eef2fa",
    .surface = "#f6f9fe",
    .card = "#ffffff",
    .card_alt = "#f4f7fd",
    .edge = "#d9e2f2",
    .edge_soft = "#e9eff8",
    .highlight = "#ffffff",
    .header = "#0a1226",
    .sidebar = "#0b1330",
    .text = "#0e1830",
    .text_dim = "#43536f",
    .muted = "#6d7d9c",
    .entry = "#ffffff",
    .entry_edge = "#ccd8ec",
    .log_bg = "#05080f",
    .log_fg = "#4dbcf7",
    .select = "#dbe8ff",
    .accent = "#1447c4",
    .accent_deep = std::string(BLUE),
    .on_accent = "#ffffff",
    .heading = "#0e1830",
    .shadow = "#d4dbe9",
};

// The two themes. Code names them by this; only a word from outside (the environment, a
// stored setting) is read with theme_named.
enum class ThemeName { Dark, Light };

// The theme a stored word names: "light" the light one, any other word the dark one.
constexpr ThemeName theme_named(std::string_view word) { return word == "light" ? ThemeName::Light : ThemeName::Dark; }

// The base colours of `name`.
inline const ThemeColours& palette(ThemeName name) { return name == ThemeName::Light ? LIGHT : DARK; }

// ---------------------------------------------------------------------------------------------
// Colour arithmetic

using Rgb = std::array<int, 3>;

namespace detail {

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline void append_hex_byte(std::string& out, int value) {
    static constexpr char digits[] = "0123456789abcdef";
    out += digits[(value >> 4) & 0xf];
    out += digits[value & 0xf];
}

// Cut toward zero, kept inside 0..255 so that the result is always a valid colour even for
// a fraction outside 0..1 (NaN included).
inline int component(double value) {
    if (!(value >= 0.0)) return 0;
    if (value > 255.0) return 255;
    return static_cast<int>(value);
}

}  // namespace detail

// Red, green and blue of `colour`, each 0..255. std::invalid_argument when the text is not a
// colour (a name such as "white", or fewer than six hexadecimal digits after expansion).
inline Rgb _rgb(std::string_view colour) {
    const auto start = colour.find_first_not_of('#');
    std::string hex(start == std::string_view::npos ? std::string_view{} : colour.substr(start));
    if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    Rgb rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = 2 * i < hex.size() ? detail::hex_value(hex[2 * i]) : -1;
        const int low = 2 * i + 1 < hex.size() ? detail::hex_value(hex[2 * i + 1]) : -1;
        if (high < 0 || low < 0) throw std::invalid_argument("not a colour: '" + std::string(colour) + "'");
        rgb[i] = high * 16 + low;
    }
    return rgb;
}

// The colour a fraction `t` of the way from `a` to `b` (0 gives a, 1 gives b); each component
// is cut toward zero, never rounded.
inline std::string mix(std::string_view a, std::string_view b, double t) {
    const Rgb from = _rgb(a);
    const Rgb to = _rgb(b);
    std::string out = "#";
    for (std::size_t i = 0; i < 3; ++i) {
        detail::append_hex_byte(out, detail::component(from[i] + (to[i] - from[i]) * t));
    }
    return out;
}

// The theme a fraction `t` of the way from `a` to `b`, each colour mixed as above: a frame of
// the animated theme switch.
inline ThemeColours mix(const ThemeColours& a, const ThemeColours& b, double t) {
    ThemeColours out;
    for (auto field : THEME_FIELDS) out.*field = mix(a.*field, b.*field, t);
    return out;
}

inline std::string lighten(std::string_view colour, double amount = 0.16) { return mix(colour, "#ffffff", amount); }

inline std::string darken(std::string_view colour, double amount = 0.16) { return mix(colour, "#000000", amount); }

// A warm near-black on bright backgrounds, white otherwise. The threshold sits above the
// middle so that mid-bright blues such as BLUE_BRIGHT keep white text.
inline std::string readable_on(std::string_view background) {
    const Rgb c = _rgb(background);
    const double luminance = (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]) / 255;
    return luminance > 0.58 ? "#16100a" : "#ffffff";
}

// The WCAG contrast ratio of two colours, from 1 (same) to 21 (black on white).
inline double contrast_ratio(std::string_view a, std::string_view b) {
    const auto relative_luminance = [](std::string_view colour) {
        const Rgb c = _rgb(colour);
        double channel[3];
        for (int i = 0; i < 3; ++i) {
            const double s = c[static_cast<std::size_t>(i)] / 255.0;
            channel[i] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        }
        return 0.2126 * channel[0] + 0.7152 * channel[1] + 0.0722 * channel[2];
    };
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Text for `background`: `wanted` when it is readable there (contrast 4.5 or more), else the
// navy ink or white, whichever reads better.
inline std::string readable_text(std::string_view background, std::string_view wanted) {
    constexpr double READABLE = 4.5;
    if (contrast_ratio(wanted, background) >= READABLE) return std::string(wanted);
    constexpr std::string_view INK = "#062033";
    return contrast_ratio(INK, background) >= contrast_ratio("#ffffff", background) ? std::string(INK) : "#ffffff";
}

// Like mix, but never fails: an unreadable colour gives `towards` unchanged.
inline std::string dim(std::string_view colour, std::string_view towards, double amount) {
    try {
        return mix(colour, towards, amount);
    } catch (const std::logic_error&) {  // invalid_argument and out_of_range alike
        return std::string(towards);
    }
}

// ---------------------------------------------------------------------------------------------
// Fonts. No check that a family is installed: the toolkit substitutes a missing one.

// `system` is an operating-system name as "Windows", "Darwin" (macOS) or "Linux".
constexpr std::string_view _pick_family(std::string_view system) {
    if (system == "Windows") return "Segoe UI";
    if (system == "Darwin") return "SF Pro Text";
    return "DejaVu Sans";
}

constexpr std::string_view _pick_mono(std::string_view system) {
    if (system == "Windows") return "Consolas";
    if (system == "Darwin") return "Menlo";
    return "DejaVu Sans Mono";
}

#if defined(_WIN32)
inline constexpr std::string_view SYSTEM_NAME = "Windows";
#elif defined(__APPLE__)
inline constexpr std::string_view SYSTEM_NAME = "Darwin";
#else
inline constexpr std::string_view SYSTEM_NAME = "Linux";
#endif

inline constexpr std::string_view FAMILY = _pick_family(SYSTEM_NAME);
inline constexpr std::string_view MONO = _pick_mono(SYSTEM_NAME);

// A font as plain values; style/fonts.h turns it into a toolkit font.
struct FontSpec {
    std::string_view family;
    int points = 12;
    bool bold = false;

    constexpr bool operator==(const FontSpec&) const = default;
};

inline constexpr FontSpec F_DISPLAY{FAMILY, 30, true};
inline constexpr FontSpec F_H1{FAMILY, 22, true};
inline constexpr FontSpec F_H2{FAMILY, 16, true};
inline constexpr FontSpec F_H3{FAMILY, 13, true};
inline constexpr FontSpec F_BODY{FAMILY, 12, false};
inline constexpr FontSpec F_BODY_BOLD{FAMILY, 12, true};
inline constexpr FontSpec F_SMALL{FAMILY, 11, false};
inline constexpr FontSpec F_SMALL_BOLD{FAMILY, 11, true};
inline constexpr FontSpec F_TINY{FAMILY, 10, false};
inline constexpr FontSpec F_MONO{MONO, 13, true};
inline constexpr FontSpec F_MONO_SMALL{MONO, 10, false};

// ---------------------------------------------------------------------------------------------
// Spacing steps, in pixels.

inline constexpr int S1 = 4;
inline constexpr int S2 = 8;
inline constexpr int S3 = 12;
inline constexpr int S4 = 16;
inline constexpr int S5 = 24;
inline constexpr int S6 = 32;

}  // namespace quintaro

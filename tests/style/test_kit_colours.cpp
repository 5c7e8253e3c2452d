// Colour arithmetic, palettes and font choice of the styling kit (plain C++, no toolkit).

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "style/kit_colours.h"

namespace quintaro {
namespace {

struct MixCase {
    const char* a;
    const char* b;
    double t;
    const char* expected;
};

TEST(KitColours, MixCutsTowardZeroAndWritesLowerCase) {
    const MixCase cases[] = {
        {"#000", "#fff", 0.5, "#7f7f7f"},  // 127.5 is cut, not rounded
        {"#25D366", "#25D366", 0.0, "#25d366"},  {"#0b1330", "#1e5ae8", 0.3, "#102867"},
        {"#0b1330", "#ffffff", 0.06, "#19213c"}, {"#0b1330", "#ffffff", 0.1, "#232a44"},
        {"#080d1e", "#eef2fa", 0.5, "#7b7f8c"},  {"#112233", "#ABCDEF", 1.0, "#abcdef"},
        {"##abc", "#abc", 0.0, "#aabbcc"},        // every leading "#" is removed
        {"#1234567", "#000000", 0.0, "#123456"},  // characters after the sixth are ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mix(c.a, c.b, c.t), c.expected) << c.a << " -> " << c.b << " at " << c.t;
    }
}

TEST(KitColours, MixStaysAValidColourOutsideTheUnitRange) {
    EXPECT_EQ(mix("#808080", "#ffffff", 2.0), "#ffffff");
    EXPECT_EQ(mix("#808080", "#ffffff", -2.0), "#000000");
}

TEST(KitColours, LightenAndDarken) {
    EXPECT_EQ(lighten("#18243d", 0.14), "#384258");
    EXPECT_EQ(darken("#18243d", 0.12), "#151f35");
    EXPECT_EQ(lighten("#ffffff", 0.14), "#ffffff");
    EXPECT_EQ(lighten("#000000"), mix("#000000", "#ffffff", 0.16));
    EXPECT_EQ(darken("#ffffff"), mix("#ffffff", "#000000", 0.16));
}

TEST(KitColours, ReadableOnUsesThreshold058) {
    const std::pair<const char*, const char*> cases[] = {
        {"#949494", "#16100a"},                          // luminance 0.5804
        {"#939393", "#ffffff"},                          // 0.5765
        {"#25D366", "#ffffff"},                          // 0.5747
        {"#a8ddfb", "#16100a"}, {"#4da3ff", "#ffffff"},  // 0.5795: mid-bright blue keeps white text
        {"#1e5ae8", "#ffffff"},
    };
    for (const auto& [background, text] : cases) EXPECT_EQ(readable_on(background), text) << background;
}

TEST(KitColours, DimFallsBackToTheTarget) {
    EXPECT_EQ(dim("white", "#7d828c", 0.55), "#7d828c");
    EXPECT_EQ(dim("#ffffff", "#9aa0aa", 0.55), "#c7cad0");
    EXPECT_EQ(dim("#ffffff", "nonsense", 0.55), "nonsense");
    EXPECT_EQ(dim("", "#7d828c", 0.55), "#7d828c");
}

TEST(KitColours, UnreadableColoursFail) {
    for (const char* bad : {"white", "#a", "#ab", "#abcd", "#abcde", "#12345g", "", "#"}) {
        EXPECT_THROW(_rgb(bad), std::invalid_argument) << bad;
        EXPECT_THROW(mix(bad, "#000000", 0.5), std::invalid_argument) << bad;
    }
    EXPECT_THROW(readable_on("white"), std::invalid_argument);
}

TEST(KitColours, ReadsShortFormAndEitherCase) {
    EXPECT_EQ(_rgb("#abc"), (Rgb{0xaa, 0xbb, 0xcc}));
    EXPECT_EQ(_rgb("#25D366"), (Rgb{0x25, 0xd3, 0x66}));
    EXPECT_EQ(_rgb("FfFfFf"), (Rgb{255, 255, 255}));
}

TEST(KitColours, ThemesDifferWhereTheLookDoes) {
    EXPECT_EQ(DARK.accent, "#4da3ff");
    EXPECT_EQ(LIGHT.accent, "#1447c4");
    for (auto field : {&ThemeColours::header, &ThemeColours::sidebar, &ThemeColours::log_bg, &ThemeColours::log_fg,
                       &ThemeColours::accent_deep, &ThemeColours::on_accent}) {
        EXPECT_EQ(DARK.*field, LIGHT.*field);
    }
    EXPECT_NE(DARK.root, LIGHT.root);
    // Every field is a colour.
    for (auto field : THEME_FIELDS) {
        EXPECT_NO_THROW(_rgb(DARK.*field));
        EXPECT_NO_THROW(_rgb(LIGHT.*field));
    }
}

TEST(KitColours, PaletteByName) {
    EXPECT_EQ(&palette(ThemeName::Dark), &DARK);
    EXPECT_EQ(&palette(ThemeName::Light), &LIGHT);
    EXPECT_EQ(&palette(theme_named("light")), &LIGHT);
    EXPECT_EQ(&palette(theme_named("sepia")), &DARK);
}

TEST(KitColours, ThemeMixMixesEveryColour) {
    EXPECT_EQ(mix(DARK, LIGHT, 0.0), DARK);
    EXPECT_EQ(mix(DARK, LIGHT, 1.0), LIGHT);
    const ThemeColours half = mix(DARK, LIGHT, 0.5);
    EXPECT_EQ(half.root, "#7b7f8c");
    for (auto field : THEME_FIELDS) EXPECT_EQ(half.*field, mix(DARK.*field, LIGHT.*field, 0.5));
}

TEST(KitColours, NamedColoursAndRamps) {
    EXPECT_EQ(BLUE, "#1e5ae8");
    EXPECT_EQ(CYAN_PALE, "#a8ddfb");
    EXPECT_EQ(BLUE_BRIGHT, "#4da3ff");
    EXPECT_EQ(WHATSAPP, "#25D366");
    EXPECT_EQ(GRADIENT, (Ramp{"#17a6f2", "#1e5ae8", "#6a1be8"}));
    EXPECT_EQ(ACTION, (Ramp{"#ff5a1f", "#e04413"}));
}

TEST(KitColours, FontFamilyBySystem) {
    EXPECT_EQ(_pick_family("Windows"), "Segoe UI");
    EXPECT_EQ(_pick_family("Darwin"), "SF Pro Text");
    EXPECT_EQ(_pick_family("Linux"), "DejaVu Sans");
    EXPECT_EQ(_pick_family("FreeBSD"), "DejaVu Sans");
    EXPECT_EQ(_pick_mono("Windows"), "Consolas");
    EXPECT_EQ(_pick_mono("Darwin"), "Menlo");
    EXPECT_EQ(_pick_mono("Linux"), "DejaVu Sans Mono");
#if !defined(_WIN32) && !defined(__APPLE__)
    EXPECT_EQ(FAMILY, "DejaVu Sans");
    EXPECT_EQ(MONO, "DejaVu Sans Mono");
#endif
    EXPECT_EQ(F_MONO, (FontSpec{MONO, 13, true}));
    EXPECT_EQ(F_BODY, (FontSpec{FAMILY, 12, false}));
}

}  // namespace
}  // namespace quintaro

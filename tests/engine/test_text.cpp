#include <gtest/gtest.h>

#include "engine/text.h"
#include "tests/support/locale_guard.h"

namespace quintaro {
namespace {

TEST(FormatGeneral, ShortestFormWithoutNeedlessExponent) {
    const std::pair<double, const char*> cases[] = {
        {30, "30"},   {20, "20"},   {40, "40"},      {12.5, "12.5"},           {0, "0"},         {-3, "-3"},
        {100, "100"}, {0.1, "0.1"}, {1e20, "1e+20"}, {123456789, "123456789"}, {-0.25, "-0.25"}, {1e-7, "1e-07"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_general(value), text) << value;
}

// The window sets the locale from the user's environment; text must come out the same.
TEST(TextLocale, NumbersAndCaseFoldingIgnoreTheLocale) {
    for (const char* name : testing::USER_LOCALES) {
        SCOPED_TRACE(name);
        testing::LocaleGuard locale(name);
        EXPECT_EQ(format_general(12.5), "12.5");
        EXPECT_EQ(format_general(1234567.25), "1234567.25");
        EXPECT_EQ(format_whole(1234.5), "1234");
        EXPECT_EQ(format_whole(29.6), "30");
        EXPECT_EQ(lower("TITLE.JPG"), "title.jpg");
        EXPECT_TRUE(iequals("CONTENT-TYPE", "content-type"));
        EXPECT_TRUE(starts_with_nocase("HTTPS://I.x", "https://i"));
    }
}

// Unicode's well-formed byte sequences only: the offset of the first byte that starts none.
TEST(InvalidUtf8, FindsTheFirstBadByte) {
    const std::size_t none = std::string_view::npos;
    const struct {
        std::string_view text;
        std::size_t at;
    } cases[] = {
        {"", none},
        {"plain", none},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", none},
        {"caf\xE9", 3},           // Windows-1252's é, alone
        {"caf\xE9 ok", 3},        // a lead byte followed by no continuation
        {"ab\x80", 2},            // a continuation with no lead
        {"\xC0\xAF", 0},          // an overlong '/'
        {"\xE0\x80\xAF", 0},      // an overlong three-byte form
        {"x\xED\xA0\x80", 1},     // a surrogate
        {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"ok \xF0\x9F\x98", 3},  // cut short
        {std::string_view("a\0b", 3), none},
    };
    for (const auto& c : cases) EXPECT_EQ(invalid_utf8_at(c.text), c.at) << c.text;
}

TEST(AddressAt, FindsTheAddressUnderAPosition) {
    const std::string line = "  X: posted https://x.com/me/status/11. (see https://t.me/news/7)";
    const std::size_t x = line.find("x.com");
    const std::size_t t = line.find("t.me");
    EXPECT_EQ(address_at(line, x), "https://x.com/me/status/11");
    EXPECT_EQ(address_at(line, line.find("https://x")), "https://x.com/me/status/11");
    EXPECT_EQ(address_at(line, t + 8), "https://t.me/news/7");
    EXPECT_EQ(address_at(line, line.find("posted")), "");
    EXPECT_EQ(address_at(line, line.find("(see")), "");     // before the address in the same word
    EXPECT_EQ(address_at(line, line.find("11.") + 2), "");  // the full stop after it
    EXPECT_EQ(address_at(line, line.size()), "");
    EXPECT_EQ(address_at("https:// alone", 2), "");
}

}  // namespace
}  // namespace quintaro

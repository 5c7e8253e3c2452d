#include <gtest/gtest.h>

#include "engine/unicode.h"

namespace quintaro {
namespace {

TEST(Graphemes, KeepsUserPerceivedCharactersWhole) {
    const struct {
        const char* text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\xCC\x81t\xC3\xA9", 3},                                                        // e + combining acute, t, é
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 2},                                         // thumbs up, skin tone, !
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // ZWJ family
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 2},          // two flags
        {"\xE6\x97\xA5\xE6\x9C\xAC", 2},                                                  // CJK
    };
    for (const auto& c : cases) EXPECT_EQ(graphemes(c.text).size(), c.count) << c.text;
}

TEST(CutGraphemes, NeverSplitsAClusterAndCountsInTheGivenUnit) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 8 UTF-16 units
    const struct {
        std::string text;
        std::size_t limit;
        std::size_t (*weight)(std::string_view);
        std::string expected;
    } cases[] = {
        {"hello", 5, weight_code_points, "hello"},
        {"hello", 4, weight_code_points, "hell"},
        {"ab" + family, 9, weight_utf16, "ab"},
        {"ab" + family, 10, weight_utf16, "ab" + family},
        {"e\xCC\x81x", 1, weight_code_points, ""},  // the accent belongs to its letter
        {"\xC3\xA9\xC3\xA9", 3, weight_bytes, "\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(cut_graphemes(c.text, c.limit, c.weight), c.expected) << c.text;
    EXPECT_EQ(utf16_length("a\xF0\x9F\x91\x8D\xC3\xA9"), 4u);
}

}  // namespace
}  // namespace quintaro

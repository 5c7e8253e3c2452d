#pragma once
// Small text helpers for lengths the product counts in characters (Unicode code points).
#include <string>
#include <string_view>
#include <vector>

namespace quintaro {

// The first `count` code points of UTF-8 `text` (never splits a multi-byte sequence).
std::string utf8_prefix(std::string_view text, std::size_t count);
std::size_t utf8_length(std::string_view text);
// The offset of the first byte of `text` that is not part of well-formed UTF-8 (Unicode's table
// of well-formed byte sequences: no overlong forms, no surrogates, nothing past U+10FFFF), or
// npos when all of it is.
std::size_t invalid_utf8_at(std::string_view text);
std::string trim(std::string_view text);
// Case folding and character classes of ASCII only, the same under every locale (in Turkish the
// C library's lower case of 'I' is not 'i').
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(char c) { return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
bool iequals(std::string_view a, std::string_view b);
bool starts_with_nocase(std::string_view text, std::string_view prefix);
std::string lower(std::string_view text);
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// Shortest general form of a number, like printf's %g with enough digits ("30", "12.5"), with a
// full stop as decimal mark whatever the locale.
std::string format_general(double value);
// The web address (http:// or https://, up to the next blank) that covers byte `at` of `text`,
// without a closing full stop, comma, colon, semicolon or bracket; empty when none does.
std::string_view address_at(std::string_view text, std::size_t at);
// "1 file", "3 files": the count and the word that goes with it.
std::string count_of(std::size_t count, std::string_view one, std::string_view many);
// A number rounded to a whole one ("%.0f" in every locale): 12.5 -> "12", 13.5 -> "14".
std::string format_whole(double value);

}  // namespace quintaro

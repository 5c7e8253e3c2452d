#pragma once
// Small text helpers for lengths the product counts in characters (Unicode code points).
#include <string>
#include <string_view>
#include <vector>

namespace quintaro {

// The first `count` code points of UTF-8 `text` (never splits a multi-byte sequence).
std::string utf8_prefix(std::string_view text, std::size_t count);
std::size_t utf8_length(std::string_view text);
std::string trim(std::string_view text);
std::string lower(std::string_view text);
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// Shortest general form of a number, like printf's %g with enough digits ("30", "12.5").
std::string format_general(double value);

}  // namespace quintaro

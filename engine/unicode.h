#pragma once
// Text cut the way people and services see it: never inside a user-perceived character
// (a grapheme cluster: a letter and its accents, an emoji with its skin tone, a ZWJ family, a
// flag), measured in the unit a service counts.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quintaro {

// The grapheme clusters of UTF-8 `text`, in order, as views into it (Unicode's extended
// grapheme clusters). Invalid bytes form clusters of their own and are kept as they are.
std::vector<std::string_view> graphemes(std::string_view text);

// Lengths in the units services count.
std::size_t utf16_length(std::string_view text);  // UTF-16 code units (an emoji is often 2)

// What one grapheme costs towards a limit.
using GraphemeWeight = std::function<std::size_t(std::string_view grapheme)>;
std::size_t weight_code_points(std::string_view grapheme);
std::size_t weight_utf16(std::string_view grapheme);
std::size_t weight_bytes(std::string_view grapheme);

// The longest run of whole graphemes from the start of `text` whose weights add up to at most
// `limit`. Returns `text` unchanged when it already fits.
std::string cut_graphemes(std::string_view text, std::size_t limit, const GraphemeWeight& weight);

}  // namespace quintaro

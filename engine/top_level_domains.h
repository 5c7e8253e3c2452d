#pragma once
// The top-level domains that make a host a link in X's text rules (engine/links.h), lower case, in
// the published order (top_level_domains.cpp names the source).
#include <span>
#include <string_view>

namespace quintaro {

std::span<const std::string_view> country_top_level_domains();  // "de", "jp", "рф", "中国"
std::span<const std::string_view> generic_top_level_domains();  // "com", "shop", "みんな"

}  // namespace quintaro

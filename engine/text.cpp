#include "engine/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quintaro {
namespace {
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::string utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    std::size_t seen = 0;
    while (i < text.size()) {
        if (!is_continuation(static_cast<unsigned char>(text[i]))) {
            if (seen == count) break;
            ++seen;
        }
        ++i;
    }
    return std::string(text.substr(0, i));
}

std::size_t utf8_length(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return !is_continuation(static_cast<unsigned char>(c)); }));
}

std::size_t invalid_utf8_at(std::string_view text) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned char lead = byte(at);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // The length of the sequence and the range its second byte must lie in.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
        } else {
            return at;
        }
        if (at + 1 >= text.size() || byte(at + 1) < low || byte(at + 1) > high) return at;
        for (std::size_t next = 2; next < length; ++next) {
            if (at + next >= text.size() || !is_continuation(byte(at + next))) return at;
        }
        at += length;
    }
    return std::string_view::npos;
}

std::string trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t start = 0;
    while (true) {
        const auto hit = text.find(from, start);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(start, hit - start));
        out.append(to);
        start = hit + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

std::string format_general(double value) {
    // The shortest of %.1g ... %.17g that reads back to the same value, with at least as many
    // digits as the integer part has, so that 30 stays "30" instead of "3e+01". to_chars and
    // from_chars never consult the locale.
    char buffer[64];
    const int integer_digits =
        std::isfinite(value) && value != 0 ? static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1 : 1;
    char* end = buffer;
    for (int precision = std::clamp(integer_digits, 1, 17); precision <= 17; ++precision) {
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision).ptr;
        double back = 0;
        std::from_chars(buffer, end, back);
        if (back == value) break;
    }
    return std::string(buffer, end);
}

std::string count_of(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string format_whole(double value) {
    char buffer[400];  // the largest double written out in full has 309 digits
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0).ptr;
    return std::string(buffer, end);
}

std::string_view address_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return {};
    const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t start = at;
    while (start > 0 && !is_blank(text[start - 1])) --start;
    std::size_t end = at;
    while (end < text.size() && !is_blank(text[end])) ++end;
    std::string_view word = text.substr(start, end - start);
    // The address may follow a word's opening bracket or quote: "(https://...".
    const std::size_t scheme = std::min(word.find("https://"), word.find("http://"));
    if (scheme == std::string_view::npos || start + scheme > at) return {};
    word.remove_prefix(scheme);
    while (!word.empty() && std::string_view(".,:;)]}>\"'").find(word.back()) != std::string_view::npos) {
        word.remove_suffix(1);
    }
    const std::size_t host = word.starts_with("https://") ? 8 : 7;
    if (word.size() <= host || start + scheme + word.size() <= at) return {};
    return word;
}

}  // namespace quintaro

// The secret scrubber on any text, and the typed-value matcher against an oracle: once hidden, a
// value is found in the result in none of the forms a request carries it.
//
// Input: one byte for the value's length, the value's bytes (folded into an alphabet that holds
// blanks and characters that encoders escape, but no letter of "<hidden>" nor the "B" that the
// bearer pass writes, so that nothing the scrubber writes can make up part of a value), then
// the text.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scrub.h"
#include "engine/text.h"
#include "fuzz/fuzz_support.h"

namespace {

using quintaro::fuzz::fail;

constexpr std::string_view VALUE_ALPHABET = "abcfgjklmopqrstuvwxyzACFGJKLMOPQRSTUVWXYZ0123456789 +/=~*-._?&:";

std::string typed_value(quintaro::fuzz::Input& input) {
    const std::size_t length = quintaro::MIN_REMEMBERED_SECRET + input.byte() % 32;
    std::string value;
    for (std::size_t i = 0; i < length; ++i) value += VALUE_ALPHABET[input.byte() % VALUE_ALPHABET.size()];
    return value;
}

bool is_unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string percent_encoded(std::string_view value, const char* digits, bool blank_as_plus) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(c)) {
            out += c;
        } else if (c == ' ' && blank_as_plus) {
            out += '+';
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// Every "%XX" of `text` decoded; no other change.
std::string percent_decoded(std::string_view text) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void check_hidden(std::string_view result, const std::string& value) {
    std::string with_plus = value;
    std::replace(with_plus.begin(), with_plus.end(), ' ', '+');
    const std::vector<std::string> forms = {value,
                                            with_plus,
                                            percent_encoded(value, "0123456789ABCDEF", false),
                                            percent_encoded(value, "0123456789abcdef", false),
                                            percent_encoded(value, "0123456789ABCDEF", true),
                                            percent_encoded(value, "0123456789abcdef", true)};
    for (const std::string& form : forms) {
        if (result.find(form) != std::string_view::npos) fail("a typed value survived hiding");
    }
    // Each stretch between two markers, read with its escapes decoded, holds no copy either
    // (whatever mix of cases and escaped characters the text used). Like the scrubber, this reading
    // takes a "%" with two hex digits after it as an escape, also where a copy starts with them.
    std::size_t start = 0;
    while (start <= result.size()) {
        const std::size_t end = std::min(result.find("<hidden>", start), result.size());
        const std::string decoded = percent_decoded(result.substr(start, end - start));
        if (decoded.find(value) != std::string::npos || decoded.find(with_plus) != std::string::npos) {
            fail("a percent-encoded copy of a typed value survived hiding");
        }
        start = end + 8;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quintaro::fuzz::Input input(data, size);
    const std::string value = typed_value(input);
    const std::string_view text = input.rest();

    const std::string patterns_only = quintaro::scrub_secrets(text);
    if (patterns_only.size() > text.size() + 8 * (text.size() / 2 + 1)) fail("the scrubber grew the text too much");

    const std::string hidden = quintaro::hide_values(text, {value});
    check_hidden(hidden, value);

    // A remembered value loses its surrounding blanks, as a typed one does; a short one is ignored.
    const std::string kept = quintaro::trim(value);
    if (kept.size() < quintaro::MIN_REMEMBERED_SECRET) return 0;
    quintaro::remember_secret("fuzz.value", value);
    const std::string scrubbed = quintaro::scrub_secrets(text);
    quintaro::forget_all_secrets();
    check_hidden(scrubbed, kept);
    return 0;
}

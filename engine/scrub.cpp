#include "engine/scrub.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quintaro {
namespace {

constexpr std::string_view HIDDEN = "<hidden>";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_bot_token_char(char c) { return is_alnum(c) || c == '_' || c == '-'; }
bool is_bearer_char(char c) { return is_alnum(c) || c == '.' || c == '_' || c == '-'; }
bool is_blank_or_break(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ends_parameter_value(char c) {
    return c == '&' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'';
}

bool starts_with_nocase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
        if (std::tolower(static_cast<unsigned char>(text[at + k])) != word[k]) return false;
    }
    return true;
}

// Each pass scans once from left to right; a failed match at one position never re-reads
// more than a bounded stretch, so the whole scrub is linear in the text.

// "bot" digits ":" token  ->  "bot<hidden>"   (letter case significant)
std::string hide_bot_tokens(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] == 'b' && in.compare(i, 3, "bot") == 0) {
            size_t j = i + 3;
            while (j < in.size() && is_digit(in[j])) ++j;
            if (j > i + 3 && j < in.size() && in[j] == ':') {
                size_t k = j + 1;
                while (k < in.size() && is_bot_token_char(in[k])) ++k;
                if (k > j + 1) {
                    out += "bot";
                    out += HIDDEN;
                    i = k;
                    continue;
                }
            }
            // No match here; the digits cannot start another "bot", so skip them as well.
            out.append(in.substr(i, std::max(j, i + 1) - i));
            i = std::max(j, i + 1);
            continue;
        }
        out += in[i++];
    }
    return out;
}

// key "=" value  ->  key "=<hidden>"   (key matched without regard to case, written as found)
std::string hide_credential_parameters(std::string_view in) {
    static constexpr std::array<std::string_view, 7> KEYS = {
        "access_token", "api_key", "api_secret", "client_secret", "password", "signature", "token"};
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        // Every key starts with one of these letters: a cheap test skips most positions.
        const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(in[i])));
        if (first != 'a' && first != 'c' && first != 'p' && first != 's' && first != 't') {
            out += in[i++];
            continue;
        }
        bool matched = false;
        for (const auto key : KEYS) {
            if (!starts_with_nocase(in, i, key)) continue;
            const size_t eq = i + key.size();
            if (eq >= in.size() || in[eq] != '=') continue;
            size_t end = eq + 1;
            while (end < in.size() && !ends_parameter_value(in[end])) ++end;
            if (end == eq + 1) continue;
            out.append(in.substr(i, key.size()));
            out += '=';
            out += HIDDEN;
            i = end;
            matched = true;
            break;
        }
        if (!matched) out += in[i++];
    }
    return out;
}

// "Bearer" blanks token(12+)  ->  "Bearer <hidden>"   (letter case ignored)
std::string hide_bearer_credentials(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        if ((in[i] == 'b' || in[i] == 'B') && starts_with_nocase(in, i, "bearer")) {
            size_t j = i + 6;
            while (j < in.size() && is_blank_or_break(in[j])) ++j;
            if (j > i + 6) {
                size_t k = j;
                while (k < in.size() && is_bearer_char(in[k])) ++k;
                if (k - j >= 12) {
                    out += "Bearer ";
                    out += HIDDEN;
                    i = k;
                    continue;
                }
            }
        }
        out += in[i++];
    }
    return out;
}

}  // namespace

std::string scrub_secrets(std::string_view text) {
    return hide_bearer_credentials(hide_credential_parameters(hide_bot_tokens(text)));
}

std::string scrub_secrets(const std::exception& error) { return scrub_secrets(std::string_view(error.what())); }

}  // namespace quintaro

#include "engine/scrub.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/http.h"
#include "engine/text.h"

namespace quintaro {
namespace {

constexpr std::string_view HIDDEN = "<hidden>";

bool is_digit(char c) { return is_ascii_digit(c); }
bool is_alnum(char c) { return is_ascii_alnum(c); }
bool is_bot_token_char(char c) { return is_alnum(c) || c == '_' || c == '-'; }
bool is_bearer_char(char c) { return is_alnum(c) || c == '.' || c == '_' || c == '-'; }
bool is_blank_or_break(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ends_parameter_value(char c) {
    return c == '&' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'';
}

// `word` is lower case ASCII.
bool starts_with_nocase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
        if (ascii_lower(text[at + k]) != word[k]) return false;
    }
    return true;
}

constexpr bool is_hex_digit(char c) { return is_ascii_digit(c) || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f'); }
constexpr int hex_value(char c) { return is_ascii_digit(c) ? c - '0' : ascii_lower(c) - 'a' + 10; }

// The same text with the two digits after each "%" in lower case.
std::string lower_case_escapes(std::string_view encoded) {
    std::string out(encoded);
    for (size_t i = 0; i + 2 < out.size(); ++i) {
        if (out[i] != '%') continue;
        out[i + 1] = ascii_lower(out[i + 1]);
        out[i + 2] = ascii_lower(out[i + 2]);
        i += 2;
    }
    return out;
}

// The forms in which a request carries a value, found as they stand: as typed, with a blank as
// "+" (form bodies), percent-encoded as every encoder of ours writes it (RFC 3986 unreserved
// characters kept) with upper- or lower-case digits and either blank, and escaped in a JSON
// string (quotes and backslashes, and "/" as some services write it). Copies that some other
// encoder escaped otherwise are found by the matcher's decoding pass.
std::vector<std::string> literal_forms(std::string_view value) {
    std::vector<std::string> forms{std::string(value)};
    const auto add = [&forms](std::string form) {
        if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
    };
    add(replace_all(value, " ", "+"));
    const std::string encoded = http::url_encode(value);
    for (const std::string& escaped : {encoded, lower_case_escapes(encoded)}) {
        add(escaped);
        add(replace_all(escaped, "%20", "+"));
    }
    const std::string json = replace_all(replace_all(value, "\\", "\\\\"), "\"", "\\\"");
    add(json);
    add(replace_all(json, "/", "\\/"));
    return forms;
}

// The typed credentials, found all at once by an Aho-Corasick automaton: one pass over the
// text whatever the number of values, each step amortised constant. A second pass reads the
// stretches around each "%" with the percent-escapes decoded, so that an encoded copy is found
// as well.
class SecretMatcher {
public:
    // Values shorter than MIN_REMEMBERED_SECRET are left out.
    explicit SecretMatcher(const std::vector<std::string_view>& values) {
        nodes_.emplace_back();
        for (const std::string_view value : values) {
            if (value.size() < MIN_REMEMBERED_SECRET) continue;
            for (const std::string& form : literal_forms(value)) add(form);
        }
        link();
    }

    bool empty() const { return nodes_.size() == 1; }

    // Every stretch of `in` covered by a remembered value becomes one "<hidden>".
    std::string hide(std::string_view in) const {
        if (empty()) return std::string(in);
        // cover[i] > 0 when byte i lies inside some match: +1 at a match's start, -1 after its end.
        std::vector<int> cover(in.size() + 1, 0);
        bool any = mark_literal(in, cover);
        any = mark_decoded(in, cover) || any;
        if (!any) return std::string(in);
        std::string out;
        out.reserve(in.size());
        int depth = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            const bool was_hidden = depth > 0;
            depth += cover[i];
            if (depth > 0) {
                if (!was_hidden) out += HIDDEN;
            } else {
                out += in[i];
            }
        }
        return out;
    }

private:
    struct Node {
        std::vector<std::pair<char, int>> next;
        int fail = 0;
        size_t longest = 0;  // the longest value ending here, this node's or a suffix's
    };

    bool mark_literal(std::string_view in, std::vector<int>& cover) const {
        bool any = false;
        int state = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            state = step(state, in[i]);
            if (const size_t length = nodes_[static_cast<size_t>(state)].longest) {
                ++cover[i + 1 - length];
                --cover[i + 1];
                any = true;
            }
        }
        return any;
    }

    // The same walk over the text with each "%XX" read as the one byte it stands for; a match is
    // marked over the escapes it was read from. Only matches that hold an escape are new here, and
    // such a match lies within `reach` bytes of it: the walk visits those stretches alone, from a
    // fresh state (a start inside an escape reads its two digits as they are, then keeps step).
    // Where each of the last `longest_form_` decoded bytes began is kept in a ring, so the extra
    // memory is bounded by the longest value.
    bool mark_decoded(std::string_view in, std::vector<int>& cover) const {
        const size_t reach = 3 * longest_form_ + 2;
        std::vector<size_t> began(longest_form_);
        bool any = false;
        int state = 0;
        size_t decoded = 0;  // bytes read so far
        size_t i = 0;
        size_t until = 0;  // the walk goes on up to here, `reach` past the last escape
        while (i < in.size()) {
            if (i >= until) {
                const size_t escape = in.find('%', i);
                if (escape == std::string_view::npos) break;
                if (escape - i > reach) {
                    i = escape - reach;
                    state = 0;
                }
                until = escape + reach;
            }
            char c = in[i];
            size_t width = 1;
            if (c == '%' && in.size() - i > 2 && is_hex_digit(in[i + 1]) && is_hex_digit(in[i + 2])) {
                c = static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
                width = 3;
                until = std::max(until, i + reach);
            }
            began[decoded % longest_form_] = i;
            ++decoded;
            i += width;
            state = step(state, c);
            if (const size_t length = nodes_[static_cast<size_t>(state)].longest) {
                ++cover[began[(decoded - length) % longest_form_]];
                --cover[i];
                any = true;
            }
        }
        return any;
    }

    int child(int node, char c) const {
        for (const auto& [key, target] : nodes_[static_cast<size_t>(node)].next) {
            if (key == c) return target;
        }
        return -1;
    }

    int step(int state, char c) const {
        while (true) {
            if (const int target = child(state, c); target >= 0) return target;
            if (state == 0) return 0;
            state = nodes_[static_cast<size_t>(state)].fail;
        }
    }

    void add(const std::string& value) {
        int node = 0;
        for (const char c : value) {
            int target = child(node, c);
            if (target < 0) {
                target = static_cast<int>(nodes_.size());
                nodes_[static_cast<size_t>(node)].next.emplace_back(c, target);
                nodes_.emplace_back();
            }
            node = target;
        }
        nodes_[static_cast<size_t>(node)].longest = value.size();
        longest_form_ = std::max(longest_form_, value.size());
    }

    // Failure links breadth first, so that a node's link is final before its children need it.
    void link() {
        std::vector<int> queue;
        for (const auto& [c, target] : nodes_[0].next) queue.push_back(target);
        for (size_t head = 0; head < queue.size(); ++head) {
            const int node = queue[head];
            for (const auto& [c, target] : std::vector(nodes_[static_cast<size_t>(node)].next)) {
                int fallback = nodes_[static_cast<size_t>(node)].fail;
                while (fallback != 0 && child(fallback, c) < 0) fallback = nodes_[static_cast<size_t>(fallback)].fail;
                const int fail = child(fallback, c);
                Node& n = nodes_[static_cast<size_t>(target)];
                n.fail = fail >= 0 && fail != target ? fail : 0;
                n.longest = std::max(n.longest, nodes_[static_cast<size_t>(n.fail)].longest);
                queue.push_back(target);
            }
        }
    }

    std::vector<Node> nodes_;
    size_t longest_form_ = 0;
};

class RememberedSecrets {
public:
    void set(std::string_view field, std::string_view value) {
        const std::string kept = trim(value);
        std::lock_guard lock(mutex_);
        if (kept.size() < MIN_REMEMBERED_SECRET) {
            if (values_.erase(std::string(field)) == 0) return;
        } else {
            auto [it, added] = values_.try_emplace(std::string(field), kept);
            if (!added && it->second == kept) return;
            it->second = kept;
        }
        rebuild();
    }

    void clear() {
        std::lock_guard lock(mutex_);
        values_.clear();
        rebuild();
    }

    std::shared_ptr<const SecretMatcher> matcher() const {
        std::lock_guard lock(mutex_);
        return matcher_;
    }

private:
    void rebuild() {
        std::vector<std::string_view> values;
        for (const auto& [field, value] : values_) values.emplace_back(value);
        matcher_ = values.empty() ? nullptr : std::make_shared<const SecretMatcher>(values);
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;  // field -> its current value
    std::shared_ptr<const SecretMatcher> matcher_;
};

RememberedSecrets& remembered() {
    static RememberedSecrets secrets;
    return secrets;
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
    static constexpr std::array<std::string_view, 7> KEYS = {"access_token", "api_key",   "api_secret", "client_secret",
                                                             "password",     "signature", "token"};
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        // Every key starts with one of these letters: a cheap test skips most positions.
        const char first = ascii_lower(in[i]);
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
    // Typed values first: a pattern pass could otherwise hide part of one and leave the rest.
    const std::shared_ptr<const SecretMatcher> typed = remembered().matcher();
    const std::string unseen = typed ? typed->hide(text) : std::string(text);
    return hide_bearer_credentials(hide_credential_parameters(hide_bot_tokens(unseen)));
}

std::string hide_values(std::string_view text, const std::vector<std::string_view>& values) {
    return SecretMatcher(values).hide(text);
}

void remember_secret(std::string_view field, std::string_view value) { remembered().set(field, value); }

void forget_all_secrets() { remembered().clear(); }

std::string scrub_secrets(const std::exception& error) { return scrub_secrets(std::string_view(error.what())); }

}  // namespace quintaro

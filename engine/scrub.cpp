#include "engine/scrub.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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

// The typed credentials, found all at once by an Aho-Corasick automaton: one pass over the
// text whatever the number of values, each step amortised constant.
class SecretMatcher {
public:
    explicit SecretMatcher(const std::vector<std::string>& values) {
        nodes_.emplace_back();
        for (const std::string& value : values) add(value);
        link();
    }

    bool empty() const { return nodes_.size() == 1; }

    // Every stretch of `in` covered by a remembered value becomes one "<hidden>".
    std::string hide(std::string_view in) const {
        // cover[i] > 0 when byte i lies inside some match: +1 at a match's start, -1 after its end.
        std::vector<int> cover(in.size() + 1, 0);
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
        std::vector<std::string> values;
        for (const auto& [field, value] : values_) values.push_back(value);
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
    static constexpr std::array<std::string_view, 7> KEYS = {
        "access_token", "api_key", "api_secret", "client_secret", "password", "signature", "token"};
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

void remember_secret(std::string_view field, std::string_view value) { remembered().set(field, value); }

void forget_all_secrets() { remembered().clear(); }

std::string scrub_secrets(const std::exception& error) { return scrub_secrets(std::string_view(error.what())); }

}  // namespace quintaro

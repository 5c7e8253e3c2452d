#include "engine/links.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>

#include "engine/top_level_domains.h"

namespace quintaro {
namespace {

constexpr std::size_t NONE = std::u32string_view::npos;
constexpr std::size_t MAX_LABEL = 63;      // characters of one label, as punycode
constexpr std::size_t MAX_URL = 4096;      // UTF-16 units of a whole link with its scheme
constexpr std::size_t MAX_TCO_SLUG = 40;   // letters and digits after "t.co/"
constexpr std::size_t IMPLIED_SCHEME = 8;  // "https://", which a link without a scheme is given

// `text` as code points, and the byte each of them starts at (one more: the end).
struct Decoded {
    std::u32string code_points;
    std::vector<std::size_t> starts;
};

Decoded decode(std::string_view text) {
    Decoded out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        out.starts.push_back(static_cast<std::size_t>(i));
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.code_points.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    out.starts.push_back(text.size());
    return out;
}

bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != NONE; }

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_ascii_punctuation(char32_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool is_blank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_noncharacter(char32_t c) { return c == 0xFFFE || c == 0xFEFF || c == 0xFFFF; }

bool is_direction_mark(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2066 && c <= 0x2069);
}

// What a host's labels are made of, besides '-' and '_': any letter of any script, digit or symbol.
bool is_host_letter(char32_t c) {
    return c >= 0x20 && c != 0x7F && !is_ascii_punctuation(c) && !is_blank(c) && !is_noncharacter(c) &&
           !is_direction_mark(c);
}

// Latin letters with accents and the combining accents, which links without a scheme may hold
// ("ELPAÍS.com") and their paths too.
bool is_latin_accent(char32_t c) {
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x24F) ||
           one_of(c, U"\u0253\u0254\u0256\u0257\u0259\u025B\u0263\u0268\u026F\u0272\u0289\u028B\u02BB") ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x1E00 && c <= 0x1EFF);
}

bool is_cyrillic(char32_t c) { return c >= 0x400 && c <= 0x4FF; }

bool is_path_letter(char32_t c) { return is_ascii_alnum(c) || is_cyrillic(c) || is_latin_accent(c); }
bool is_path_char(char32_t c) { return is_path_letter(c) || one_of(c, U"!*';:=+,.$/%#[]-_~&|@\u2013"); }
// What a path may end in: a sentence's punctuation after it is left out.
bool is_path_end(char32_t c) { return is_path_letter(c) || one_of(c, U"+-=_#/"); }
bool is_query_char(char32_t c) { return is_ascii_alnum(c) || one_of(c, U"!?*'@();:&=+$/%#[]-_.,~|"); }
bool is_query_end(char32_t c) { return is_ascii_alnum(c) || one_of(c, U"-_&=#/"); }

// What may stand right before a link: not a letter or digit of a word, nor the sign of a mention,
// a cashtag or a hashtag.
bool may_precede_link(char32_t c) {
    return !is_ascii_alnum(c) && !one_of(c, U"@$#\uFF20\uFF03") && !is_noncharacter(c);
}

// What a domain name may not be followed by: the domain would only be the start of a longer word.
bool continues_domain(char32_t c) { return is_ascii_alnum(c) || one_of(c, U"@+-"); }

char32_t fold(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

struct DomainList {
    std::unordered_set<std::u32string> names;
    std::size_t longest = 0;
};

DomainList domain_list(std::span<const std::string_view> names) {
    DomainList list;
    for (const std::string_view name : names) {
        std::u32string code_points = decode(name).code_points;
        list.longest = std::max(list.longest, code_points.size());
        list.names.insert(std::move(code_points));
    }
    return list;
}

const DomainList& generic_domains() {
    static const DomainList list = domain_list(generic_top_level_domains());
    return list;
}

const DomainList& country_domains() {
    static const DomainList list = domain_list(country_top_level_domains());
    return list;
}

// The length of the known top-level domain of `list` that starts at `at`, 0 when none does. Of
// two that both fit, the longer ("comsec" before "com").
std::size_t listed_domain_at(std::u32string_view t, std::size_t at, std::size_t limit, const DomainList& list) {
    std::u32string folded;
    for (std::size_t q = at; q < limit && folded.size() < list.longest && is_host_letter(t[q]); ++q) {
        folded += fold(t[q]);
    }
    for (std::size_t n = folded.size(); n > 0; --n) {
        const bool ends_there = at + n >= limit || !continues_domain(t[at + n]);
        if (ends_there && list.names.contains(folded.substr(0, n))) return n;
    }
    return 0;
}

// "xn--" and at least one letter, digit or '-': a top-level domain in punycode.
std::size_t punycode_domain_at(std::u32string_view t, std::size_t at, std::size_t limit) {
    if (at + 4 >= limit || fold(t[at]) != 'x' || fold(t[at + 1]) != 'n' || t[at + 2] != '-' || t[at + 3] != '-')
        return 0;
    std::size_t end = at + 4;
    while (end < limit && (is_ascii_alnum(t[end]) || t[end] == '-')) ++end;
    return end > at + 4 ? end - at : 0;
}

// The length of the top-level domain at `at` (within `limit`), 0 when none: generic names before
// country ones, as the published rules try them.
std::size_t top_level_domain_at(std::u32string_view t, std::size_t at, std::size_t limit) {
    if (const std::size_t n = listed_domain_at(t, at, limit, generic_domains())) return n;
    if (const std::size_t n = listed_domain_at(t, at, limit, country_domains())) return n;
    return punycode_domain_at(t, at, limit);
}

// The text, with what a scan asks of each position again and again worked out once: where the
// run of label characters from there ends, and which top-level domain starts there. A scan starts
// a domain at nearly every position, so this keeps "a.a.a.a…" from costing a search per label.
class HostScan {
    static constexpr std::size_t UNKNOWN = NONE - 1;

public:
    explicit HostScan(std::u32string_view t)
        : t_(t),
          run_end_(t.size() + 1, t.size()),
          next_underscore_(t.size() + 1, t.size()),
          top_level_(t.size() + 1, -1),
          domain_end_(t.size() + 1, UNKNOWN) {
        for (std::size_t at = t.size(); at-- > 0;) {
            const bool label_char = is_host_letter(t[at]) || t[at] == '-' || t[at] == '_';
            run_end_[at] = label_char ? run_end_[at + 1] : at;
            next_underscore_[at] = t[at] == '_' ? at : next_underscore_[at + 1];
        }
    }

    std::u32string_view text() const { return t_; }

    // Where the domain that starts at `at` ends, NONE when none does: as many labels as possible
    // (letters, digits, '-' and '_', beginning and ending with a letter or digit, each followed by
    // a full stop), the last of them without '_', then a top-level domain. The labels from `at` on
    // are those from the next label on and one more, so each answer is the next label's when that
    // has one; worked out from the last label back, each position once.
    std::size_t domain_end_at(std::size_t at) {
        chain_.clear();
        std::size_t begin = at;
        for (; begin < t_.size() && domain_end_[begin] == UNKNOWN; begin = run_end_[begin] + 1) {
            const std::size_t end = run_end_[begin];
            if (end == begin || end >= t_.size() || t_[end] != '.' || !is_host_letter(t_[begin]) ||
                !is_host_letter(t_[end - 1])) {
                domain_end_[begin] = NONE;
                break;
            }
            chain_.push_back(begin);
        }
        std::size_t later = begin < t_.size() ? domain_end_[begin] : NONE;
        for (auto label = chain_.rbegin(); label != chain_.rend(); ++label) {
            const std::size_t end = run_end_[*label];
            if (later == NONE && next_underscore_[*label] >= end) {
                if (const std::size_t n = top_level_at(end + 1)) later = end + 1 + n;
            }
            domain_end_[*label] = later;
        }
        return at < t_.size() ? domain_end_[at] : NONE;
    }

private:
    std::size_t top_level_at(std::size_t at) {
        if (top_level_[at] < 0) top_level_[at] = static_cast<std::int32_t>(top_level_domain_at(t_, at, t_.size()));
        return static_cast<std::size_t>(top_level_[at]);
    }

    std::u32string_view t_;
    std::vector<std::size_t> run_end_;
    std::vector<std::size_t> next_underscore_;
    std::vector<std::int32_t> top_level_;  // -1: not asked yet
    std::vector<std::size_t> domain_end_;  // UNKNOWN: not asked yet
    std::vector<std::size_t> chain_;
};

bool is_ascii_host_char(char32_t c) { return is_ascii_alnum(c) || c == '-' || is_latin_accent(c); }

// The hosts of Latin letters inside [begin, end), in order: what of a domain without a scheme
// links ("example.com" of "これはexample.com").
std::vector<std::pair<std::size_t, std::size_t>> latin_hosts(std::u32string_view t, std::size_t begin,
                                                             std::size_t end) {
    std::vector<std::pair<std::size_t, std::size_t>> hosts;
    for (std::size_t at = begin; at < end;) {
        std::vector<std::size_t> tops;  // where a top-level domain could start
        for (std::size_t label = at;;) {
            std::size_t stop = label;
            while (stop < end && is_ascii_host_char(t[stop])) ++stop;
            if (stop == label || stop >= end || t[stop] != '.') break;
            tops.push_back(stop + 1);
            label = stop + 1;
        }
        std::size_t host_end = 0;
        for (std::size_t k = tops.size(); k-- > 0 && host_end == 0;) {
            if (const std::size_t n = top_level_domain_at(t, tops[k], end)) host_end = tops[k] + n;
        }
        if (host_end == 0) {
            ++at;
            continue;
        }
        hosts.emplace_back(at, host_end);
        at = host_end;
    }
    return hosts;
}

// A group in round brackets inside a path, one more group deep at most: "(film)", "(a(b)c)".
std::size_t bracket_group_end(std::u32string_view t, std::size_t open) {
    auto run_end = [&](std::size_t from) {
        while (from < t.size() && is_path_char(t[from])) ++from;
        return from;
    };
    const std::size_t first = run_end(open + 1);
    if (first < t.size() && t[first] == ')' && first > open + 1) return first + 1;
    if (first >= t.size() || t[first] != '(') return NONE;
    const std::size_t inner = run_end(first + 1);
    if (inner == first + 1 || inner >= t.size() || t[inner] != ')') return NONE;
    const std::size_t last = run_end(inner + 1);
    return last < t.size() && t[last] == ')' ? last + 1 : NONE;
}

// The end of the path that starts with the '/' at `slash`: its characters and bracket groups, up
// to the last that a path may end in.
std::size_t path_end(std::u32string_view t, std::size_t slash) {
    std::size_t end = slash + 1;
    for (std::size_t at = slash + 1; at < t.size();) {
        if (is_path_char(t[at])) {
            if (is_path_end(t[at])) end = at + 1;
            ++at;
        } else if (const std::size_t group = t[at] == '(' ? bracket_group_end(t, at) : NONE; group != NONE) {
            end = at = group;
        } else {
            break;
        }
    }
    return end;
}

// The end of the query that starts with the '?' at `mark` (within `limit`); `mark` when there is
// none, that is nothing a query may end in.
std::size_t query_end(std::u32string_view t, std::size_t mark, std::size_t limit) {
    std::size_t end = mark;
    for (std::size_t at = mark + 1; at < limit && is_query_char(t[at]); ++at) {
        if (is_query_end(t[at])) end = at + 1;
    }
    return end;
}

std::size_t scheme_length(std::u32string_view t, std::size_t at) {
    for (const std::u32string_view scheme : {std::u32string_view(U"https://"), std::u32string_view(U"http://")}) {
        if (at + scheme.size() > t.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i) same = fold(t[at + i]) == scheme[i];
        if (same) return scheme.size();
    }
    return 0;
}

// A link as first read, before the checks that may drop or shorten it.
struct Candidate {
    std::size_t begin;
    std::size_t host;  // after the scheme
    std::size_t host_end;
    bool has_path;
    std::size_t end;
};

std::optional<Candidate> candidate_at(HostScan& scan, std::size_t at) {
    const std::u32string_view t = scan.text();
    std::size_t host = at + scheme_length(t, at);
    std::size_t host_end = host > at ? scan.domain_end_at(host) : NONE;
    if (host_end == NONE) {
        host = at;
        host_end = scan.domain_end_at(at);
    }
    if (host_end == NONE) return std::nullopt;
    std::size_t end = host_end;
    if (end + 1 < t.size() && t[end] == ':' && t[end + 1] >= '0' && t[end + 1] <= '9') {
        for (++end; end < t.size() && t[end] >= '0' && t[end] <= '9';) ++end;
    }
    const bool has_path = end < t.size() && t[end] == '/';
    if (has_path) end = path_end(t, end);
    if (end < t.size() && t[end] == '?') end = query_end(t, end, t.size());
    return Candidate{at, host, host_end, has_path, end};
}

// The length of a label as a host is sent: itself when ASCII, else "xn--" and its punycode; the
// ideographic full stops split it as a '.' would.
std::size_t sent_label_length(std::u32string_view label) {
    std::size_t length = 0;
    for (std::size_t begin = 0; begin <= label.size();) {
        std::size_t end = begin;
        while (end < label.size() && !one_of(label[end], U"\u3002\uFF0E\uFF61")) ++end;
        const std::u32string_view part = label.substr(begin, end - begin);
        const bool ascii = std::all_of(part.begin(), part.end(), [](char32_t c) { return c < 0x7F; });
        length += ascii ? part.size() : 4 + punycode(part).size();
        if (end == label.size()) break;
        ++length;
        begin = end + 1;
    }
    return length;
}

std::size_t utf16_units(std::u32string_view t) {
    std::size_t units = 0;
    for (const char32_t c : t) units += c >= 0x10000 ? 2 : 1;
    return units;
}

// A host every label of which fits a DNS name (an "xn--" one must be punycode itself), and a link
// not longer than a t.co link may stand for.
bool fits(std::u32string_view t, const Candidate& c) {
    const std::u32string_view host = t.substr(c.host, c.host_end - c.host);
    if (host.starts_with(U"xn--") && latin_hosts(t, c.host, c.host_end).empty()) return false;
    for (std::size_t begin = 0; begin <= host.size();) {
        const std::size_t dot = std::min(host.find(U'.', begin), host.size());
        const std::size_t length = sent_label_length(host.substr(begin, dot - begin));
        if (length == 0 || length > MAX_LABEL) return false;
        begin = dot + 1;
    }
    const std::size_t scheme = c.host > c.begin ? c.host - c.begin : IMPLIED_SCHEME;
    return scheme + utf16_units(t.substr(c.host, c.end - c.host)) <= MAX_URL;
}

// Where a t.co link really ends: after its slug and its query. NONE when the slug is too long for
// a t.co link, which is then no link at all.
std::size_t tco_link_end(std::u32string_view t, const Candidate& c) {
    const std::u32string_view tco = U"t.co/";
    if (c.host + tco.size() > c.end) return c.end;
    for (std::size_t i = 0; i < tco.size(); ++i) {
        if (fold(t[c.host + i]) != tco[i]) return c.end;
    }
    std::size_t end = c.host + tco.size();
    while (end < c.end && is_ascii_alnum(t[end])) ++end;
    const std::size_t slug = end - (c.host + tco.size());
    if (slug == 0) return c.end;
    if (slug > MAX_TCO_SLUG) return NONE;
    return end < c.end && t[end] == '?' ? query_end(t, end, c.end) : end;
}

// The links a candidate stands for, in code points.
void take(std::u32string_view t, const Candidate& c, std::optional<char32_t> before,
          std::vector<std::pair<std::size_t, std::size_t>>& links) {
    if (!fits(t, c)) return;
    if (c.host > c.begin) {
        if (const std::size_t end = tco_link_end(t, c); end != NONE) links.emplace_back(c.begin, end);
        return;
    }
    if (before && one_of(*before, U"-_./")) return;  // the rest of a word, a path or a file name
    auto hosts = latin_hosts(t, c.begin, c.host_end);
    if (hosts.empty()) return;
    if (c.has_path) hosts.back().second = c.end;
    links.insert(links.end(), hosts.begin(), hosts.end());
}

}  // namespace

std::vector<TextLink> find_links(std::string_view text) {
    const Decoded decoded = decode(text);
    const std::u32string_view t = decoded.code_points;
    HostScan scan(t);
    std::vector<std::pair<std::size_t, std::size_t>> links;
    // Left to right, each link read from where the previous candidate ended, as the published
    // rules' pattern scans: one character before a link, or none at the very start.
    for (std::size_t at = 0; at < t.size();) {
        std::optional<Candidate> candidate;
        std::optional<char32_t> before;
        if (may_precede_link(t[at]) && (candidate = candidate_at(scan, at + 1))) {
            before = t[at];
        } else if (at == 0) {
            candidate = candidate_at(scan, 0);
        }
        if (!candidate) {
            ++at;
            continue;
        }
        take(t, *candidate, before, links);
        at = candidate->end;
    }
    std::vector<TextLink> out;
    out.reserve(links.size());
    for (const auto& [begin, end] : links) out.push_back({decoded.starts[begin], decoded.starts[end]});
    return out;
}

std::string punycode(std::u32string_view label) {
    constexpr std::uint64_t BASE = 36, T_MIN = 1, T_MAX = 26, SKEW = 38, DAMP = 700;
    auto digit = [](std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
    auto adapt = [&](std::uint64_t delta, std::uint64_t points, bool first) {
        delta = first ? delta / DAMP : delta / 2;
        delta += delta / points;
        std::uint64_t k = 0;
        for (; delta > ((BASE - T_MIN) * T_MAX) / 2; k += BASE) delta /= BASE - T_MIN;
        return k + (BASE - T_MIN + 1) * delta / (delta + SKEW);
    };
    std::string out;
    for (const char32_t c : label) {
        if (c < 0x80) out += static_cast<char>(c);
    }
    const std::uint64_t basic = out.size();
    if (basic > 0) out += '-';
    std::uint64_t n = 0x80, delta = 0, bias = 72;
    for (std::uint64_t handled = basic; handled < label.size(); ++delta, ++n) {
        std::uint64_t next = UINT64_MAX;
        for (const char32_t c : label) {
            if (c >= n) next = std::min<std::uint64_t>(next, c);
        }
        delta += (next - n) * (handled + 1);
        n = next;
        for (const char32_t c : label) {
            if (c < n) ++delta;
            if (c != n) continue;
            std::uint64_t q = delta;
            for (std::uint64_t k = BASE;; k += BASE) {
                const std::uint64_t threshold = k <= bias ? T_MIN : k >= bias + T_MAX ? T_MAX : k - bias;
                if (q < threshold) break;
                out += digit(threshold + (q - threshold) % (BASE - threshold));
                q = (q - threshold) / (BASE - threshold);
            }
            out += digit(q);
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
    }
    return out;
}

}  // namespace quintaro

#pragma once
// The links in a text as X finds them, by twitter-text's rules: the library whose rules X's
// "Counting characters" follows (https://docs.x.com/resources/fundamentals/counting-characters) and
// whose conformance cases (conformance/extract.yml and validate.yml of
// https://github.com/twitter/twitter-text) these rules are checked against.
//
// A link is a host whose last label is a known top-level domain (top_level_domains.h), with or
// without http:// or https:// before it, then an optional port, path and query:
//   - "shop.com/sale" and "foo.co.jp" are links; "build.local", "https://build.local/notes" and
//     "report.pdf" are not (no such domain); an ASCII host needs no scheme, one with other letters
//     does ("http://例え.みんな"), and without one only its ASCII part links.
//   - the domain ends where no letter, digit, '@', '+' or '-' follows ("name.al-lastname@foo.com"
//     holds no link), and nothing glued before it may be a letter, digit, '@', '$' or '#' (no link
//     inside "$TVI.CA", "#test.com" or "john@doe.com"); a host without a scheme after '-', '_', '.'
//     or '/' is no link either.
//   - labels start and end with a letter or digit; '_' only before the last two; each label at most
//     63 characters, counted as the punycode it is sent in.
//   - the path and query keep their characters up to the last one a URL may end in: a sentence's
//     full stop, comma, '!', '?', ':' or quote after a link is not part of it, nor a closing bracket
//     the path did not open ("(see https://a.com/x)").
//   - a t.co link ends after its slug (and query): "http://t.co/abc's" links "http://t.co/abc".
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quintaro {

// Where one link lies in a text: bytes [begin, end).
struct TextLink {
    std::size_t begin;
    std::size_t end;
};

// The links of UTF-8 `text`, in order and apart. X counts on the NFC form of a text, so that is
// the form to pass where the count matters. Bytes that are not UTF-8 are letters of no script.
std::vector<TextLink> find_links(std::string_view text);

// The punycode of one label (RFC 3492, without "xn--"): how X measures a label of other letters.
std::string punycode(std::u32string_view label);

}  // namespace quintaro

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/links.h"

namespace quintaro {
namespace {

std::vector<std::string> links_in(const std::string& text) {
    std::vector<std::string> out;
    for (const TextLink& link : find_links(text)) out.push_back(text.substr(link.begin, link.end - link.begin));
    return out;
}

std::string times(const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

// Texts and the links X finds in them. Most rows are twitter-text's conformance cases
// (conformance/extract.yml of https://github.com/twitter/twitter-text).
TEST(FindLinks, AsTwitterTextConformanceFindsThem) {
    struct Case {
        std::string text;
        std::vector<std::string> links;
    };
    const std::vector<Case> cases = {
        // With a scheme: any host whose top-level domain is known.
        {"text http://google.com", {"http://google.com"}},
        {"HTTPS://www.ExaMPLE.COM/index.html", {"HTTPS://www.ExaMPLE.COM/index.html"}},
        {"text http://somehost.com:3000", {"http://somehost.com:3000"}},
        {"text http://✪df.ws/ejp", {"http://✪df.ws/ejp"}},
        {"http://ああ.com http://あ-あ.com", {"http://ああ.com", "http://あ-あ.com"}},
        {"test http://a.b.cd", {"http://a.b.cd"}},
        {"test http://sub_domain-dash.twitter.com", {"http://sub_domain-dash.twitter.com"}},
        {"test http://a_b.c-d.com", {"http://a_b.c-d.com"}},
        {"test http://www.andersondaradio.no.comunidades.net/ test",
         {"http://www.andersondaradio.no.comunidades.net/"}},
        {"test http://example.comだよね.comtest/hogehoge", {"http://example.com"}},
        // Unknown or missing top-level domains, and hosts no DNS name can be.
        {"text http://no-tld", {}},
        {"text http://tld-too-short.x", {}},
        {"https://build.local/notes and report.pdf", {}},
        {"text http://domain.com-that-you-should-have-put-a-space-after", {}},
        {"long.test.tar.bz2 test.tar.bz2 tar.bz2", {}},
        {"test http://-leadingdash.twitter.com", {}},
        {"test http://leadingdash.-twitter.com", {}},
        {"test http://trailingdash-.twitter.com", {}},
        {"test http://trailingdash.twitter-.com", {}},
        {"test http://_leadingunderscore.twitter.com", {}},
        {"test http://leadingunderscore._twitter.com", {}},
        {"test http://trailingunderscore_.twitter.com", {}},
        {"test http://trailingunderscore.twitter_.com", {}},
        {"test http://twitter_underscore.com", {}},
        {"test http://twitter.c_o_m", {}},
        {"text http://domain-dash_2314352345_dfasd.foo-cow_4352.com", {}},
        {"Hello http://xn--はじめよう.com/index.html", {}},
        {"randomurlrandomurlrandomurlrandomurlrandomurlrandomurlrandomurls.com", {}},  // a label of 64
        // Without a scheme.
        {"foo.com foo.net foo.org foo.edu foo.gov", {"foo.com", "foo.net", "foo.org", "foo.edu", "foo.gov"}},
        {"foo.baz foo.co.jp www.xxxxxxx.baz www.foo.co.uk wwwww.xxxxxxx foo.comm foo.somecom foo.govedu foo.jp",
         {"foo.co.jp", "www.foo.co.uk", "foo.jp"}},
        {"t.co/abcde bit.ly/abcde shop.com/sale", {"t.co/abcde", "bit.ly/abcde", "shop.com/sale"}},
        {"MLB.tv vine.co twitch.tv t.co", {"MLB.tv", "vine.co", "twitch.tv", "t.co"}},
        {"twitter.jp日本語it.so中国語foo.jp it.so foo.jp", {"twitter.jp", "it.so", "foo.jp", "it.so", "foo.jp"}},
        {"@user Try http:// example.com/path", {"example.com/path"}},
        {"@user Try http://\u00A0example.com/path", {"example.com/path"}},
        {"これは日本語です。example.com/path/index.html中国語example.com/path한국",
         {"example.com/path/index.html", "example.com/path"}},
        {"twitter.comこれは日本語です。example.com中国語t.co/abcde한국twitter.com example2.comテストtwitter.com/abcde",
         {"twitter.com", "example.com", "t.co/abcde", "twitter.com", "example2.com", "twitter.com/abcde"}},
        {"http://twitter.com/これは日本語です。example.com中国語http://t.co/"
         "abcde한국twitter.comテストexample2.comテスト"
         "http://twitter.com/abcde",
         {"http://twitter.com/", "example.com", "http://t.co/abcde", "twitter.com", "example2.com",
          "http://twitter.com/abcde"}},
        {"example.comてすとですtwitter.みんなです", {"example.com", "twitter.みんな"}},
        {"test ELPAÍS.com", {"ELPAÍS.com"}},
        {"Find my page at name.al-lastname.com", {"name.al-lastname.com"}},
        {"Email me at name.al-lastname@foo.com or name.al+lastname@foo.com", {}},
        {"john.doe.gov@mail.com john.doe.jp@mail.com", {}},
        {"#test.com @test.com #http://test.com @http://test.com #t.co/abcde @t.co/abcde", {}},
        {"$http://twitter.com $twitter.com $http://t.co/abcde $t.co/abcde $t.co $TVI.CA $RBS.CA", {}},
        {"http://twitter.com\nhttp://example.com\nhttp://example.com/path\nexample.com/path\nit.so\nit.so/abcde",
         {"http://twitter.com", "http://example.com", "http://example.com/path", "example.com/path", "it.so",
          "it.so/abcde"}},
        {"\u2066\u202Atest abcdef.com پاکستان http://twitter.com/\u202C\u2069", {"abcdef.com", "http://twitter.com/"}},
        // Paths and queries: what a link may hold and end in.
        {"text http://en.wikipedia.org/wiki/Primer_(film)", {"http://en.wikipedia.org/wiki/Primer_(film)"}},
        {"(see http://en.wikipedia.org/wiki/Primer_(film)).", {"http://en.wikipedia.org/wiki/Primer_(film)"}},
        {"text http://msdn.microsoft.com/ja-jp/library/system.net.httpwebrequest(v=VS.100).aspx",
         {"http://msdn.microsoft.com/ja-jp/library/system.net.httpwebrequest(v=VS.100).aspx"}},
        {"(http://twitter.com", {"http://twitter.com"}},
        {"Go to http://example.com/a+ or http://example.com/a-", {"http://example.com/a+", "http://example.com/a-"}},
        {"Go to http://example.com/view/slug-url-?foo=bar", {"http://example.com/view/slug-url-?foo=bar"}},
        {"Go to https://en.m.wikipedia.org/wiki/Hatfield–McCoy_feud please",
         {"https://en.m.wikipedia.org/wiki/Hatfield–McCoy_feud"}},
        {"Go to http://twitter.com/Русские_слова", {"http://twitter.com/Русские_слова"}},
        {"text http://xo.com/~matthew+%ff-,.;x", {"http://xo.com/~matthew+%ff-,.;x"}},
        {"test http://www.foo.com/foo/path-with-period./", {"http://www.foo.com/foo/path-with-period./"}},
        {"test http://www.foo.com/bar-path/some.stm?param1=foo;param2=P1|0||P2|0",
         {"http://www.foo.com/bar-path/some.stm?param1=foo;param2=P1|0||P2|0"}},
        {"text http://foo.com?#foo text", {"http://foo.com?#foo"}},
        {"test http://twitter.com/.", {"http://twitter.com/"}},
        {"Periods http://example.com/path.......... commas http://example.com/,,,,,, bangs http://example.com/p/!!!!!",
         {"http://example.com/path", "http://example.com/", "http://example.com/p/"}},
        {"Is it example.com? Yes: shop.com/sale, \"x.org/a\" and (y.net).",
         {"example.com", "shop.com/sale", "x.org/a", "y.net"}},
        {"example.com?a=1 example.com:8080 example.com:8080/x",  // without a path, only the host links
         {"example.com", "example.com", "example.com:8080/x"}},
        // t.co links end after their slug.
        {"I really like http://t.co/pbY2NfTZ's website", {"http://t.co/pbY2NfTZ"}},
        {"http://t.co/8MkmHU0k+c http://t.co/TKLp64dY.x http://t.co/FNkPfmii-",
         {"http://t.co/8MkmHU0k", "http://t.co/TKLp64dY", "http://t.co/FNkPfmii"}},
        {"text https://t.co/UqIyJAJTfo?amp=1", {"https://t.co/UqIyJAJTfo?amp=1"}},
        {"I really like http://t.co/abcdefghijklmnopqrstuvwxyz0123456789",
         {"http://t.co/abcdefghijklmnopqrstuvwxyz0123456789"}},
        {"I really like http://t.co/abcdefghijklmnopqrstuvwxyz012345678901234", {}},
        {"http://www.foo.com?referer=https://t.co/abcde http://t.co/xyzzy",
         {"http://www.foo.com?referer=https://t.co/abcde", "http://t.co/xyzzy"}},
        // Internationalised and punycode hosts.
        {"test http://xn--ls8h.XN--ls8h.la/", {"http://xn--ls8h.XN--ls8h.la/"}},
        {"test http://foobar.みんな/ http://foobar.中国/ http://foobar.پاکستان/ ",
         {"http://foobar.みんな/", "http://foobar.中国/", "http://foobar.پاکستان/"}},
        {"see example.xn--p1ai", {"example.xn--p1ai"}},
        {"http://exampleこれは日本語です.com/path/index.html http://" + times("あ", 60) + ".com/path/index.html",
         {"http://exampleこれは日本語です.com/path/index.html"}},
    };
    for (const auto& c : cases) EXPECT_EQ(links_in(c.text), c.links) << c.text;
}

TEST(FindLinks, GivesByteRangesAndKeepsBytesThatAreNoUtf8) {
    const std::string text = "\xFF\xFE see shop.com \xC3";
    const auto links = find_links(text);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].begin, 7u);
    EXPECT_EQ(links[0].end, 15u);
}

// RFC 3492's own samples and twitter-text's.
TEST(Punycode, EncodesLabelsAsRfc3492) {
    EXPECT_EQ(punycode(U"\U0001F4A9"), "ls8h");
    EXPECT_EQ(punycode(U"みんな"), "q9jyb4c");
    EXPECT_EQ(punycode(U"bücher"), "bcher-kva");
    EXPECT_EQ(punycode(U"他们为什么不说中文"), "ihqwcrb4cv8a8dqg056pqjye");
    EXPECT_EQ(punycode(U"3年B組金八先生"), "3B-ww4c5e180e575a65lsy2b");
}

}  // namespace
}  // namespace quintaro

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ostream>

#include "engine/scrub.h"
#include "tests/support/locale_guard.h"

namespace quintaro {
namespace {

struct ScrubCase {
    const char* input;
    const char* expected;
};
void PrintTo(const ScrubCase& c, std::ostream* out) { *out << '"' << c.input << '"'; }

// "GET /me?access_token=EAAB123&fields=id" -> "GET_me_access_token_EAAB1_0": the input, readable.
std::string case_name(const ::testing::TestParamInfo<ScrubCase>& info) {
    std::string name;
    for (const char c : std::string_view(info.param.input).substr(0, 24)) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (word) name += c;
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    return (name.empty() ? std::string("empty") : name) + "_" + std::to_string(info.index);
}

class ScrubSecrets : public ::testing::TestWithParam<ScrubCase> {};

TEST_P(ScrubSecrets, HidesCredentials) {
    EXPECT_EQ(scrub_secrets(std::string_view(GetParam().input)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScrubSecrets,
    ::testing::Values(ScrubCase{"GET /me?access_token=EAAB123&fields=id", "GET /me?access_token=<hidden>&fields=id"},
                      ScrubCase{"PASSWORD=hunter2 and more", "PASSWORD=<hidden> and more"},
                      ScrubCase{"x oauth_token=abc\"y", "x oauth_token=<hidden>\"y"},
                      ScrubCase{"Api_Secret=s1'q", "Api_Secret=<hidden>'q"},
                      ScrubCase{R"({"access_token": "abc"})", R"({"access_token": "abc"})"},
                      ScrubCase{"token=", "token="}, ScrubCase{"client_secret=a\tb", "client_secret=<hidden>\tb"},
                      ScrubCase{"signature=abc\r\nnext", "signature=<hidden>\r\nnext"},
                      ScrubCase{"Bearer abcdefghijk", "Bearer abcdefghijk"},
                      ScrubCase{"bearer abcdefghijkl rest", "Bearer <hidden> rest"},
                      ScrubCase{"BEARER\n\t abc.def_ghi-jkl", "Bearer <hidden>"},
                      ScrubCase{"https://h/bot123456:AAE-x_y9/sendPhoto", "https://h/bot<hidden>/sendPhoto"},
                      ScrubCase{"Bot123456:AAEx", "Bot123456:AAEx"},
                      ScrubCase{"bot:abc botx bot12 bot12:", "bot:abc botx bot12 bot12:"},
                      ScrubCase{"robot42:tok and bot1:a", "robot<hidden> and bot<hidden>"},
                      ScrubCase{"api_key=k&api_secret=s&token=t",
                                "api_key=<hidden>&api_secret=<hidden>&token=<hidden>"},
                      ScrubCase{"", ""}),
    case_name);

TEST(ScrubSecretsOrder, BotTokenHiddenBeforeParameterPass) {
    // The first pass leaves "bot<hidden>", which the later passes must not disturb.
    EXPECT_EQ(scrub_secrets(std::string_view("token=bot1:abc&x=1")), "token=<hidden>&x=1");
}

TEST(ScrubSecretsOrder, ErrorsAreScrubbedThroughTheirMessage) {
    const std::runtime_error error("401 for Bearer abcdefghijklmnop");
    EXPECT_EQ(scrub_secrets(error), "401 for Bearer <hidden>");
}

TEST(ScrubSecretsScale, LongAdversarialInputStaysFast) {
    // Near-matches repeated many times: a backtracking matcher would be quadratic here.
    std::string text;
    for (int i = 0; i < 200000; ++i) text += "bot1 Bearer  short token ";
    const auto scrubbed = scrub_secrets(std::string_view(text));
    EXPECT_EQ(scrubbed.size(), text.size());
}

// In Turkish the C library lower-cases 'I' to a dotless i: key matching must stay ASCII.
TEST(ScrubSecretsLocale, KeysMatchInEveryLocale) {
    for (const char* name : testing::USER_LOCALES) {
        SCOPED_TRACE(name);
        testing::LocaleGuard locale(name);
        EXPECT_EQ(scrub_secrets(std::string_view("?API_KEY=abc123&SIGNATURE=zzz&x=1")),
                  "?API_KEY=<hidden>&SIGNATURE=<hidden>&x=1");
        EXPECT_EQ(scrub_secrets(std::string_view("BEARER abcdefghijklmnop")), "Bearer <hidden>");
        EXPECT_EQ(scrub_secrets(std::string_view("https://h/bot12:AbI-x/getMe")), "https://h/bot<hidden>/getMe");
    }
}

class TypedSecrets : public ::testing::Test {
protected:
    void TearDown() override { forget_all_secrets(); }
};

TEST_F(TypedSecrets, ValuesAreHiddenWhereverTheyAppear) {
    remember_secret("telegram.token", " 123456:TESTTOKEN_abc-DEF ");
    remember_secret("x.api_secret", "s3cr3t-value");
    remember_secret("x.token", "s3cr3t");        // shares a start with the value above
    remember_secret("reddit.password", "pw12");  // too short to hide
    EXPECT_EQ(
        scrub_secrets(std::string_view("Telegram getMe failed (HTTP 401): 123456:TESTTOKEN_abc-DEF rejected; pw12")),
        "Telegram getMe failed (HTTP 401): <hidden> rejected; pw12");
    EXPECT_EQ(scrub_secrets(std::string_view("a s3cr3t-value b s3cr3t c s3cr3ts3cr3t-value")),
              "a <hidden> b <hidden> c <hidden>");
    // Inside a pattern's reach the value is hidden first, so no part of it survives.
    EXPECT_EQ(scrub_secrets(std::string_view("bot123456:TESTTOKEN_abc-DEF")), "bot<hidden>");
}

TEST_F(TypedSecrets, AReplacedValueIsForgotten) {
    remember_secret("mastodon.token", "first-token-value");
    remember_secret("mastodon.token", "second-token-value");
    EXPECT_EQ(scrub_secrets(std::string_view("first-token-value second-token-value")), "first-token-value <hidden>");
    remember_secret("mastodon.token", "");
    EXPECT_EQ(scrub_secrets(std::string_view("second-token-value")), "second-token-value");
}

TEST_F(TypedSecrets, OverlappingValuesBecomeOneHiddenStretch) {
    remember_secret("a", "abcdefgh");
    remember_secret("b", "efghijkl");
    EXPECT_EQ(scrub_secrets(std::string_view("xxabcdefghijklyy")), "xx<hidden>yy");
    // A value that is a suffix of another found through the automaton's failure links.
    remember_secret("c", "zzzzzzabcdefgh");
    EXPECT_EQ(scrub_secrets(std::string_view("zzzzzzzabcdefgh!")), "z<hidden>!");
}

// Every form in which a request carries a typed value, as a service may echo it back.
TEST_F(TypedSecrets, EncodedCopiesAreHiddenToo) {
    remember_secret("x.api_secret", "ab+cd/ef==gh");
    remember_secret("reddit.password", "pass word~1*");
    struct Case {
        const char* label;
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"raw", "k=ab+cd/ef==gh&x", "k=<hidden>&x"},
        {"upper-case hex", "k=ab%2Bcd%2Fef%3D%3Dgh&x", "k=<hidden>&x"},
        {"lower-case hex", "k=ab%2bcd%2fef%3d%3dgh&x", "k=<hidden>&x"},
        {"mixed hex, some characters left as they are", "k=ab%2bcd/ef%3D=gh&x", "k=<hidden>&x"},
        {"every byte escaped", "%61%62%2B%63%64%2F%65%66%3D%3D%67%68!", "<hidden>!"},
        {"JSON with escaped slash", R"({"s":"ab+cd\/ef==gh"})", R"({"s":"<hidden>"})"},
        {"form blank as plus", "u=pass+word~1*&x", "u=<hidden>&x"},
        {"form blank as plus, rest escaped", "u=pass+word%7E1%2A&x", "u=<hidden>&x"},
        {"blank escaped", "u=pass%20word~1%2a&x", "u=<hidden>&x"},
        {"preceded by a percent sign", "100%ab+cd/ef==gh", "100%<hidden>"},
        {"encoded, preceded by a percent sign", "100%ab%2Bcd%2Fef%3D%3Dgh", "100%<hidden>"},
        {"broken escape", "ab%2Gcd/ef==gh ab%2", "ab%2Gcd/ef==gh ab%2"},
        {"one byte short", "ab%2Bcd%2Fef%3D%3Dg", "ab%2Bcd%2Fef%3D%3Dg"},
    };
    for (const auto& c : cases) EXPECT_EQ(scrub_secrets(c.text), c.expected) << c.label;
}

TEST_F(TypedSecrets, ManyValuesOnLongTextStayLinear) {
    for (int i = 0; i < 40; ++i)
        remember_secret("field" + std::to_string(i), "secret-" + std::to_string(i) + "-aaaaaaaa");
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "secret-1-aaaaaaa secret-";
    text += "secret-7-aaaaaaaa";
    const std::string scrubbed = scrub_secrets(std::string_view(text));
    EXPECT_TRUE(scrubbed.ends_with("secret-<hidden>"));
    EXPECT_EQ(scrubbed.size(), text.size() - std::string("secret-7-aaaaaaaa").size() + std::string("<hidden>").size());
    // The same text percent-encoded takes the decoding pass as well.
    std::string encoded;
    for (int i = 0; i < 20000; ++i) encoded += "secret%2D1-aaaaaaa secret-";
    encoded += "secret%2d7%2Daaaaaaaa";
    EXPECT_TRUE(scrub_secrets(std::string_view(encoded)).ends_with("secret-<hidden>"));
}

}  // namespace
}  // namespace quintaro

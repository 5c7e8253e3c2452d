#include <gtest/gtest.h>

#include "engine/scrub.h"

namespace quintaro {
namespace {

struct ScrubCase {
    const char* input;
    const char* expected;
};

class ScrubSecrets : public ::testing::TestWithParam<ScrubCase> {};

TEST_P(ScrubSecrets, HidesCredentials) {
    EXPECT_EQ(scrub_secrets(std::string_view(GetParam().input)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScrubSecrets,
    ::testing::Values(
        ScrubCase{"GET /me?access_token=EAAB123&fields=id", "GET /me?access_token=<hidden>&fields=id"},
        ScrubCase{"PASSWORD=hunter2 and more", "PASSWORD=<hidden> and more"},
        ScrubCase{"x oauth_token=abc\"y", "x oauth_token=<hidden>\"y"},
        ScrubCase{"Api_Secret=s1'q", "Api_Secret=<hidden>'q"},
        ScrubCase{R"({"access_token": "abc"})", R"({"access_token": "abc"})"},
        ScrubCase{"token=", "token="},
        ScrubCase{"client_secret=a\tb", "client_secret=<hidden>\tb"},
        ScrubCase{"signature=abc\r\nnext", "signature=<hidden>\r\nnext"},
        ScrubCase{"Bearer abcdefghijk", "Bearer abcdefghijk"},
        ScrubCase{"bearer abcdefghijkl rest", "Bearer <hidden> rest"},
        ScrubCase{"BEARER\n\t abc.def_ghi-jkl", "Bearer <hidden>"},
        ScrubCase{"https://h/bot123456:AAE-x_y9/sendPhoto", "https://h/bot<hidden>/sendPhoto"},
        ScrubCase{"Bot123456:AAEx", "Bot123456:AAEx"},
        ScrubCase{"bot:abc botx bot12 bot12:", "bot:abc botx bot12 bot12:"},
        ScrubCase{"robot42:tok and bot1:a", "robot<hidden> and bot<hidden>"},
        ScrubCase{"api_key=k&api_secret=s&token=t", "api_key=<hidden>&api_secret=<hidden>&token=<hidden>"},
        ScrubCase{"", ""}));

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

}  // namespace
}  // namespace quintaro

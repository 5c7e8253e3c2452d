#include <gtest/gtest.h>

#include "engine/errors.h"
#include "platforms/telegram/client.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::closed_address;
using testing::expect_stopped_before_sending;
using testing::failure_of;
using testing::NamedCalls;
using testing::Reply;

const std::string TOKEN = "123456:AAE-secret_x";
const std::string BOT = "/bot" + TOKEN;
const TelegramAccount ACCOUNT{TOKEN, "-100777"};

class TelegramClient : public ClientTest {
protected:
    TelegramClient() : ClientTest({{&Endpoints::telegram}}) {}
};

TEST_F(TelegramClient, ReplyFailuresNameMethodStatusAndScrubbedDescription) {
    struct Case {
        Reply reply;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{200, R"({"ok":false,"description":"Bad Request: chat not found"})"},
         "Telegram getMe failed (HTTP 200): Bad Request: chat not found"},
        {{401, R"({"ok":false,"description":"Unauthorized"})"}, "Telegram getMe failed (HTTP 401): Unauthorized"},
        {{502, R"({"ok":true,"result":{}})"}, "Telegram getMe failed (HTTP 502): no detail"},
        {{200, R"({"result":{"id":1}})"}, "Telegram getMe failed (HTTP 200): no detail"},
        {{200, "[true]"}, "Telegram getMe failed (HTTP 200): no detail"},
        {{404, R"({"ok":false,"description":"Not Found: bot123456:AAE-secret_x"})"},
         "Telegram getMe failed (HTTP 404): Not Found: bot<hidden>"},
        {{502, "<html>Bad Gateway</html>", "text/html"}, "Telegram getMe returned an unreadable reply (HTTP 502)."},
        {{200, ""}, "Telegram getMe returned an unreadable reply (HTTP 200)."},
    };
    for (const auto& c : cases) {
        fake.reply("POST", BOT + "/getMe", c.reply);
        EXPECT_EQ(failure_of([&] { _telegram_call(ACCOUNT, "getMe", {}, call); }), c.expected);
    }
}

TEST(TelegramNetworkFailure, IsAnAppErrorWithoutTheToken) {
    struct Case {
        std::string base;
        std::string token;
    };
    // A refused connection, and an address without scheme whose failure text quotes the address,
    // once with a token of the usual form and once with one the scrubber alone would not know.
    for (const auto& c : std::vector<Case>{
             {closed_address(), TOKEN}, {"127.0.0.1:1", TOKEN}, {"127.0.0.1:1", "plain-token-typed-by-hand"}}) {
        CallContext call;
        call.endpoints.telegram = c.base;
        const std::string text = failure_of([&] { _telegram_call({c.token, "1"}, "getMe", {}, call); });
        EXPECT_EQ(text.rfind("Telegram getMe failed: ", 0), 0u) << text;
        EXPECT_EQ(text.find(c.token), std::string::npos) << text;
        if (c.base == "127.0.0.1:1") {
            EXPECT_NE(text.find("/bot<hidden>/getMe"), std::string::npos) << text;
        }
    }
}

TEST_F(TelegramClient, MediaGoesOutAsPhotoOrVideoWithItsCaption) {
    struct Case {
        const char* file;
        bool is_video;
        const char* method;
        const char* part;
        const char* type;
        const char* caption;
    };
    for (const auto& c : std::vector<Case>{{"pic.webp", false, "sendPhoto", "photo", "image/webp", "Hello ✓"},
                                           {"clip.m4v", true, "sendVideo", "video", "video/mp4", ""},
                                           {"photo.JPG", false, "sendPhoto", "photo", "image/jpeg", "x"}}) {
        fake.clear();
        fake.reply("POST", BOT + "/" + c.method, {200, R"({"ok":true,"result":{"message_id":42}})"});
        EXPECT_EQ(post_telegram_media(ACCOUNT, folder.file(c.file), c.caption, c.is_video, call).id, "42");

        const auto sent = fake.requests("POST", BOT + "/" + c.method).at(0);
        EXPECT_EQ(testing::part_names(sent), (std::vector<std::string>{"chat_id", "caption", c.part}));
        EXPECT_EQ(sent.part("chat_id")->content, "-100777");
        EXPECT_EQ(sent.part("caption")->content, c.caption);
        EXPECT_EQ(sent.part(c.part)->file_name, c.file);
        EXPECT_EQ(sent.part(c.part)->content_type, c.type);
    }
}

TEST_F(TelegramClient, ALongCaptionIsCutBetweenGraphemesAndTheFileStillGoesOut) {
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 code units
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 8 units
    auto repeat = [](const std::string& text, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += text;
        return out;
    };
    struct Case {
        const char* name;
        std::string caption;
        std::string sent;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"short", "Hello ✓", "Hello ✓", false},
        {"exactly 1024 letters", std::string(1024, 'a'), std::string(1024, 'a'), false},
        {"1025 letters", std::string(1025, 'a'), std::string(1024, 'a'), true},
        {"512 emoji are 1024 units", repeat(smile, 512), repeat(smile, 512), false},
        {"an emoji across the limit is left out whole", "a" + repeat(smile, 512), "a" + repeat(smile, 511), true},
        {"a family is never split", std::string(1020, 'b') + family, std::string(1020, 'b'), true},
    };
    fake.reply("POST", BOT + "/sendPhoto", {200, R"({"ok":true,"result":{"message_id":7}})"});
    for (const auto& c : cases) {
        fake.clear();
        lines.clear();
        EXPECT_EQ(post_telegram_media(ACCOUNT, folder.file("a.png"), c.caption, false, call).id, "7") << c.name;
        EXPECT_EQ(fake.requests("POST", BOT + "/sendPhoto").at(0).part("caption")->content, c.sent) << c.name;
        EXPECT_EQ(lines, c.logged ? std::vector<std::string>{"  Telegram caption cut to 1,024 characters."}
                                  : std::vector<std::string>{})
            << c.name;
    }
}

TEST_F(TelegramClient, ARefusalForTheFileSizeSaysSoInWords) {
    struct Case {
        const char* name;
        bool is_video;
        Reply reply;
        std::string expected;
    };
    const std::string video_limit = "file too large for a Telegram bot upload (50 MB)";
    const std::string photo_limit = "file too large for a Telegram bot upload (10 MB)";
    const std::vector<Case> cases = {
        {"Bot API 413",
         true,
         {413, R"({"ok":false,"error_code":413,"description":"Request Entity Too Large"})"},
         "Telegram sendVideo failed (HTTP 413): " + video_limit},
        {"photo",
         false,
         {413, R"({"ok":false,"error_code":413,"description":"Request Entity Too Large"})"},
         "Telegram sendPhoto failed (HTTP 413): " + photo_limit},
        {"a bare page",
         true,
         {413, "<html><center><h1>413 Request Entity Too Large</h1></center></html>", "text/html"},
         "Telegram sendVideo failed (HTTP 413): " + video_limit},
        {"too big in words",
         false,
         {400, R"({"ok":false,"error_code":400,"description":"Bad Request: file is too big"})"},
         "Telegram sendPhoto failed (HTTP 400): " + photo_limit},
        {"another refusal stays as it is",
         true,
         {400, R"({"ok":false,"description":"Bad Request: chat not found"})"},
         "Telegram sendVideo failed (HTTP 400): Bad Request: chat not found"},
    };
    for (const auto& c : cases) {
        const char* method = c.is_video ? "sendVideo" : "sendPhoto";
        fake.reply("POST", BOT + "/" + method, c.reply);
        const std::string file = folder.file(c.is_video ? "clip.mp4" : "pic.jpg");
        EXPECT_EQ(failure_of([&] { post_telegram_media(ACCOUNT, file, "c", c.is_video, call); }), c.expected) << c.name;
    }
}

TEST_F(TelegramClient, MissingMessageIdStillCountsAsSent) {
    fake.reply("POST", BOT + "/sendPhoto", {200, R"({"ok":true,"result":{"chat":{"id":1}}})"});
    EXPECT_EQ(post_telegram_media(ACCOUNT, folder.file("a.png"), "c", false, call).id, "");
    fake.reply("POST", BOT + "/sendPhoto", {200, R"({"ok":true})"});
    EXPECT_EQ(post_telegram_media(ACCOUNT, folder.file("a.png"), "c", false, call).id, "");
}

// Only a channel or supergroup with a public username has an address for its messages.
TEST_F(TelegramClient, SentMessageHasAnAddressOnlyInAPublicChannelOrSupergroup) {
    struct Case {
        const char* name;
        const char* chat;
        const char* address;
    };
    const std::vector<Case> cases = {
        {"public channel", R"({"id":-100777,"type":"channel","username":"bakery"})", "https://t.me/bakery/7"},
        {"public supergroup", R"({"id":-100778,"type":"supergroup","username":"bakers"})", "https://t.me/bakers/7"},
        {"private channel", R"({"id":-100779,"type":"channel"})", ""},
        {"private chat with a user who has a username", R"({"id":5,"type":"private","username":"ann"})", ""},
        {"group", R"({"id":-6,"type":"group"})", ""},
    };
    for (const auto& c : cases) {
        fake.reply("POST", BOT + "/sendPhoto",
                   {200, std::string(R"({"ok":true,"result":{"message_id":7,"chat":)") + c.chat + "}}"});
        const PostRef message = post_telegram_media(ACCOUNT, folder.file("a.png"), "c", false, call);
        EXPECT_EQ(message.id, "7") << c.name;
        EXPECT_EQ(message.address, c.address) << c.name;
    }
    EXPECT_EQ(telegram_message_address(nlohmann::json::parse(cases[0].chat), ""), "");
}

TEST_F(TelegramClient, UnreadableMediaFileFailsWithoutSending) {
    const std::string text =
        failure_of([&] { post_telegram_media(ACCOUNT, folder.path() / "gone.mp4", "", true, call); });
    EXPECT_EQ(text.rfind("Telegram sendVideo failed: Cannot read the media file", 0), 0u) << text;
    EXPECT_EQ(fake.requests().size(), 0u);
}

TEST_F(TelegramClient, ValidationDescribesBotAndChat) {
    struct Case {
        const char* me;
        const char* chat;
        const char* expected;
    };
    for (const auto& c :
         std::vector<Case>{{R"({"username":"mybot"})", R"({"title":"News","first_name":"Ann"})", "@mybot → News"},
                           {R"({"username":"mybot"})", R"({"first_name":"Ann"})", "@mybot → Ann"},
                           {R"({"username":"mybot"})", R"({"id":5})", "@mybot → "},
                           {R"({"id":1})", R"({"title":"News"})", "@? → News"}}) {
        fake.clear();
        fake.reply("POST", BOT + "/getMe", {200, std::string(R"({"ok":true,"result":)") + c.me + "}"});
        fake.reply("POST", BOT + "/getChat", {200, std::string(R"({"ok":true,"result":)") + c.chat + "}"});
        EXPECT_EQ(validate_telegram_bot({TOKEN, "@channel"}, call), c.expected);
        EXPECT_EQ(fake.requests("POST", BOT + "/getChat").at(0).form(), (testing::Pairs{{"chat_id", "@channel"}}));
    }
}

TEST_F(TelegramClient, FailedGetMeSkipsGetChat) {
    fake.reply("POST", BOT + "/getMe", {401, R"({"ok":false,"description":"Unauthorized"})"});
    EXPECT_EQ(failure_of([&] { validate_telegram_bot(ACCOUNT, call); }),
              "Telegram getMe failed (HTTP 401): Unauthorized");
    EXPECT_EQ(fake.count("POST", BOT + "/getChat"), 0u);
}

// STOP before a call: nothing goes out, and the stop is no failure of a Bot API method.
TEST_F(TelegramClient, NothingIsSentOnceStopIsPressed) {
    for (const char* method : {"/getMe", "/getChat", "/sendPhoto"}) {
        fake.reply("POST", BOT + method, {200, R"({"ok":true,"result":{"message_id":1}})"});
    }
    CallContext stopped = call;
    stopped.stop = [] { return true; };
    const std::string image = folder.file("a.png");
    const NamedCalls calls = {
        {"method", [&] { _telegram_call(ACCOUNT, "getMe", {}, stopped); }},
        {"media", [&] { post_telegram_media(ACCOUNT, image, "c", false, stopped); }},
        {"check", [&] { validate_telegram_bot(ACCOUNT, stopped); }},
    };
    expect_stopped_before_sending(calls, fake);
}

}  // namespace
}  // namespace quintaro

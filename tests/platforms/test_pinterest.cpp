#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "engine/text.h"
#include "engine/timing.h"
#include "platforms/pinterest/client.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::expect_stopped_before_sending;
using testing::failure_of;
using testing::NamedCalls;
using testing::RecordedRequest;
using testing::Reply;

const std::string TOKEN = "pina-0123456789abcdef";
const std::string COVER = "https://res.example/poster.jpg";
// The account with board "b1" found and chosen.
const PinterestAccount ACCOUNT{.token = TOKEN, .boards = {{"b1", "Board"}}, .board_choice = "Board (b1)"};

// `count` boards named after their number, starting at `first`; no "bookmark" member unless given.
nlohmann::json boards_page(int first, int count, const std::optional<nlohmann::json>& bookmark = std::nullopt) {
    nlohmann::json items = nlohmann::json::array();
    for (int i = first; i < first + count; ++i) {
        items.push_back({{"id", "b" + std::to_string(i)}, {"name", "Board " + std::to_string(i)}});
    }
    nlohmann::json page = {{"items", items}};
    if (bookmark) page["bookmark"] = *bookmark;
    return page;
}

nlohmann::json json_of(const RecordedRequest& request) { return nlohmann::json::parse(request.body); }

class PinterestClient : public ClientTest {
protected:
    PinterestClient() : ClientTest({{&Endpoints::pinterest}}) {}

    timing::VirtualClock clock;
    std::string video = folder.file("clip.mp4");

    // A registration whose upload parameters are deliberately not in alphabetical order.
    void session_reply() {
        fake.reply(
            "POST", "/media",
            {201, R"({"media_id":"m7","upload_url":")" + fake.url() +
                      R"(/upload","upload_parameters":{"x-amz-date":"20260101","key":"uploads/m7","policy":"p=="}})"});
        fake.reply("POST", "/upload", {204, ""});
    }
    void pin_reply() { fake.reply("POST", "/pins", {201, R"({"id":"pin-1"})"}); }
    std::string post_video(const StopPredicate& stop = {}) {
        return post_pinterest_pin(
            ACCOUNT,
            {.title = "clip", .description = "caption", .is_video = true, .video_path = video, .cover_url = COVER},
            {.log = log, .stop = stop, .endpoints = fake.endpoints()});
    }
};

TEST_F(PinterestClient, BoardsArePagedByBookmark) {
    // 250 boards: pages of 100, 100 and 50, the last one without a bookmark.
    fake.handle("GET", "/boards", [](const RecordedRequest& request) {
        const std::string bookmark = request.query_value("bookmark").value_or("");
        if (bookmark.empty()) return Reply{200, boards_page(0, 100, "c1").dump()};
        if (bookmark == "c1") return Reply{200, boards_page(100, 100, "c2").dump()};
        return Reply{200, boards_page(200, 50).dump()};
    });
    const auto boards = discover_pinterest_boards(ACCOUNT, call);
    ASSERT_EQ(boards.size(), 250u);
    EXPECT_EQ(boards.front().display_name(), "Board 0 (b0)");
    EXPECT_EQ(boards.back().board_id, "b249");

    const auto sent = fake.requests("GET", "/boards");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].query, (testing::Pairs{{"page_size", "100"}}));
    EXPECT_EQ(sent[1].query, (testing::Pairs{{"page_size", "100"}, {"bookmark", "c1"}}));
    EXPECT_EQ(sent[2].query_value("bookmark"), "c2");
    for (const auto& request : sent) EXPECT_EQ(request.header("Authorization"), "Bearer " + TOKEN);
}

TEST_F(PinterestClient, ListingEndsWithoutBookmarkOrAfterTenPages) {
    struct Case {
        const char* name;
        std::string reply;
        std::size_t requests;
        std::size_t boards;
    };
    const std::vector<Case> cases = {
        {"no bookmark", boards_page(0, 3).dump(), 1, 3},
        {"null bookmark", boards_page(0, 3, nullptr).dump(), 1, 3},
        {"empty bookmark", boards_page(0, 3, "").dump(), 1, 3},
        {"a bookmark every time", boards_page(0, 100, "again").dump(), 10, 1000},
        {"no items", R"({"bookmark":null})", 1, 0},
    };
    for (const auto& c : cases) {
        fake.clear();
        fake.reply("GET", "/boards", {200, c.reply});
        EXPECT_EQ(discover_pinterest_boards(ACCOUNT, call).size(), c.boards) << c.name;
        EXPECT_EQ(fake.count("GET", "/boards"), c.requests) << c.name;
    }
}

TEST_F(PinterestClient, BoardsWithoutIdAreSkippedAndWithoutNameListed) {
    fake.reply("GET", "/boards", {200, R"({"items":[{"name":"No id"},{"id":"","name":"Empty id"},{"id":"b9"},
                                                      {"id":12,"name":"Numbered"}]})"});
    std::vector<std::string> shown;
    for (const auto& board : discover_pinterest_boards(ACCOUNT, call)) shown.push_back(board.display_name());
    EXPECT_EQ(shown, (std::vector<std::string>{" (b9)", "Numbered (12)"}));
}

TEST_F(PinterestClient, DiscoveryFailuresAreReadableAndHideTheToken) {
    const std::vector<std::pair<Reply, std::string>> cases = {
        {{401, R"({"code":2,"message":"Authentication failed for )" + TOKEN + R"("})"},
         "Fetch Pinterest boards failed (HTTP 401): Authentication failed for <hidden>"},
        {{200, "<html>busy</html>", "text/html"}, "Fetch Pinterest boards failed (HTTP 200): <html>busy</html>"},
    };
    for (const auto& [reply, expected] : cases) {
        fake.reply("GET", "/boards", reply);
        EXPECT_EQ(failure_of([&] { discover_pinterest_boards(ACCOUNT, call); }), expected);
    }
}

TEST_F(PinterestClient, ImagePinBodyCutsTitleAndDescriptionInCodePoints) {
    pin_reply();
    std::string title;
    for (int i = 0; i < 150; ++i) title += "é";  // two bytes each
    const std::string description(900, 'd');
    const PinterestPin pin{.title = title, .description = description, .media_url = "https://res.example/a.jpg"};
    EXPECT_EQ(post_pinterest_pin(ACCOUNT, pin, call), "pin-1");

    const auto sent = fake.requests("POST", "/pins").at(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + TOKEN);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    const auto body = json_of(sent);
    EXPECT_EQ(body["board_id"], "b1");
    EXPECT_EQ(utf8_length(body["title"].get<std::string>()), 100u);
    EXPECT_EQ(body["title"], utf8_prefix(title, 100));
    EXPECT_EQ(body["description"], std::string(800, 'd'));
    EXPECT_EQ(body["media_source"],
              (nlohmann::json{{"source_type", "image_url"}, {"url", "https://res.example/a.jpg"}}));
    EXPECT_FALSE(body.contains("link"));
    EXPECT_EQ(fake.count("POST", "/media"), 0u);
}

TEST_F(PinterestClient, LinkIsSentOnlyWhenGivenAndMissingIdIsEmpty) {
    fake.reply("POST", "/pins", {201, R"({"board_id":"b1"})"});
    EXPECT_EQ(
        post_pinterest_pin(ACCOUNT, {.link = "https://example.org", .media_url = "https://res.example/a.jpg"}, call),
        "");
    const auto body = json_of(fake.requests("POST", "/pins").at(0));
    EXPECT_EQ(body["link"], "https://example.org");
    EXPECT_EQ(body["title"], "");
    EXPECT_EQ(body["description"], "");
}

TEST(PinterestPinAddress, IsThePinPageOfTheId) {
    EXPECT_EQ(pinterest_pin_address("pin-1"), "https://www.pinterest.com/pin/pin-1/");
    EXPECT_EQ(pinterest_pin_address(""), "");
}

TEST_F(PinterestClient, VideoPinPreconditionsAreCheckedBeforeAnyRequest) {
    struct Case {
        const char* name;
        std::optional<std::string> media_path;
        std::optional<std::string> cover;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, COVER, "Pinterest video Pins need the original file."},
        {"empty file", "", COVER, "Pinterest video Pins need the original file."},
        {"no cover", video, std::nullopt,
         "Pinterest video Pins need a cover image. Check your Cloudinary credentials."},
        {"empty cover", video, "", "Pinterest video Pins need a cover image. Check your Cloudinary credentials."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of([&] {
                      post_pinterest_pin(ACCOUNT,
                                         {.title = "t",
                                          .description = "d",
                                          .is_video = true,
                                          .video_path = c.media_path,
                                          .cover_url = c.cover},
                                         call);
                  }),
                  c.expected)
            << c.name;
    }
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(PinterestClient, VideoPinUploadsWithoutAuthorizationThenPollsEverySixSeconds) {
    session_reply();
    pin_reply();
    std::vector<double> poll_times;
    const std::vector<Reply> statuses = {
        {200, R"({"media_id":"m7"})"}, {200, R"({"status":"registered"})"}, {200, R"({"status":"succeeded"})"}};
    const double start = clock.now();
    fake.handle("GET", "/media/m7", [&](const RecordedRequest&) {
        poll_times.push_back(clock.now() - start);
        return statuses.at(poll_times.size() - 1);
    });

    EXPECT_EQ(post_video(), "pin-1");

    const auto registration = fake.requests("POST", "/media").at(0);
    EXPECT_EQ(json_of(registration), (nlohmann::json{{"media_type", "video"}}));
    EXPECT_EQ(registration.header("Authorization"), "Bearer " + TOKEN);
    EXPECT_EQ(registration.header("Content-Type"), "application/json");

    const auto upload = fake.requests("POST", "/upload").at(0);
    EXPECT_EQ(testing::part_names(upload), (std::vector<std::string>{"x-amz-date", "key", "policy", "file"}));
    EXPECT_EQ(upload.part("key")->content, "uploads/m7");
    EXPECT_EQ(upload.part("file")->file_name, "clip.mp4");
    EXPECT_EQ(upload.part("file")->content_type, "video/mp4");
    EXPECT_EQ(upload.part("file")->content, "media bytes");
    EXPECT_FALSE(upload.header("Authorization"));

    EXPECT_EQ(poll_times, (std::vector<double>{6.0, 12.0, 18.0}));
    EXPECT_EQ(fake.requests("GET", "/media/m7").at(0).header("Authorization"), "Bearer " + TOKEN);
    EXPECT_EQ(lines, (std::vector<std::string>{"  Pinterest video uploaded; waiting for processing ..."}));

    const auto body = json_of(fake.requests("POST", "/pins").at(0));
    EXPECT_EQ(body["media_source"],
              (nlohmann::json{{"source_type", "video_id"}, {"media_id", "m7"}, {"cover_image_url", COVER}}));
}

TEST_F(PinterestClient, VideoFailuresOfEachStep) {
    struct Case {
        const char* name;
        std::string registration;
        int registration_status;
        Reply upload;
        Reply status;
        std::string expected;
    };
    const std::string session =
        R"({"media_id":"m7","upload_url":")" + fake.url() + R"(/upload","upload_parameters":{"key":"k"}})";
    const Reply uploaded{204, ""};
    const Reply done{200, R"({"status":"succeeded"})"};
    const std::vector<Case> cases = {
        {"registration refused", R"({"message":"Not authorized"})", 403, uploaded, done,
         "Pinterest media registration failed (HTTP 403): Not authorized"},
        {"registration unreadable", "oops", 200, uploaded, done,
         "Pinterest media registration failed (HTTP 200): oops"},
        {"no media id", R"({"upload_url":"http://127.0.0.1:1/u"})", 201, uploaded, done,
         "Pinterest did not return a video upload session."},
        {"no upload address", R"({"media_id":"m7","upload_url":""})", 201, uploaded, done,
         "Pinterest did not return a video upload session."},
        {"upload refused",
         session,
         201,
         {403, "<Error><Code>AccessDenied</Code></Error>", "application/xml"},
         done,
         "Pinterest video upload failed (HTTP 403): <Error><Code>AccessDenied</Code></Error>"},
        {"processing failed",
         session,
         201,
         uploaded,
         {200, R"({"status":"failed"})"},
         "Pinterest could not process this video."},
        {"status refused",
         session,
         201,
         uploaded,
         {500, R"({"message":"Internal"})"},
         "Pinterest media status failed (HTTP 500): Internal"},
    };
    for (const auto& c : cases) {
        fake.clear();
        fake.reply("POST", "/media", {c.registration_status, c.registration});
        fake.reply("POST", "/upload", c.upload);
        fake.reply("GET", "/media/m7", c.status);
        pin_reply();
        EXPECT_EQ(failure_of([&] { post_video(); }), c.expected) << c.name;
        EXPECT_EQ(fake.count("POST", "/pins"), 0u) << c.name;
    }
}

TEST_F(PinterestClient, ProcessingThatNeverEndsRunsOutAfterTenMinutes) {
    session_reply();
    fake.reply("GET", "/media/m7", {200, R"({"status":"registered"})"});
    EXPECT_EQ(failure_of([&] { post_video(); }), "Pinterest did not finish processing the video in time.");
    EXPECT_EQ(fake.count("GET", "/media/m7"), 100u);  // 600 s / 6 s
    EXPECT_EQ(fake.count("POST", "/pins"), 0u);
}

TEST_F(PinterestClient, StopDuringTheProcessingWait) {
    session_reply();
    fake.reply("GET", "/media/m7", {200, R"({"status":"registered"})"});
    const double stop_at = clock.now() + 8.0;  // during the second wait
    double stopped_at = 0;
    const StopPredicate stop = [&] {
        if (clock.now() < stop_at) return false;
        if (stopped_at == 0) stopped_at = clock.now();
        return true;
    };
    EXPECT_EQ(failure_of([&] { post_video(stop); }), "Stopped while waiting for Pinterest.");
    EXPECT_EQ(fake.count("GET", "/media/m7"), 1u);
    EXPECT_LE(stopped_at - stop_at, 0.25);
    EXPECT_EQ(fake.count("POST", "/pins"), 0u);
}

TEST_F(PinterestClient, NoCallSendsAnythingOnceStopIsPressed) {
    const CallContext stopped{.log = log, .stop = [] { return true; }, .endpoints = fake.endpoints()};
    const NamedCalls calls = {
        {"discovery", [&] { discover_pinterest_boards(ACCOUNT, stopped); }},
        {"video upload", [&] { pinterest_upload_video(ACCOUNT, video, stopped); }},
        {"image Pin", [&] { post_pinterest_pin(ACCOUNT, {.media_url = "https://res.example/a.jpg"}, stopped); }},
    };
    expect_stopped_before_sending(calls, fake);
}

}  // namespace
}  // namespace quintaro

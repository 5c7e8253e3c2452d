#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/timing.h"
#include "platforms/threads/client.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::expect_stopped_before_sending;
using testing::failure_of;
using testing::Pairs;
using testing::RecordedRequest;
using testing::Reply;

const std::string TOKEN = "THAA-long-lived-token-0123456789";
const ThreadsAccount ACCOUNT{TOKEN, 0, ThreadsProfile{"1789", "bakery", {}}};
const std::string IMAGE_URL = "https://res.cloudinary.example/demo/image/upload/loaf.jpg";
const std::string PERMALINK = "https://www.threads.com/@bakery/post/ABC123";
const Reply PUBLISHED{200, R"({"id":"p1"})"};

Reply status(const std::string& state, const std::string& error_message = "") {
    return {200, R"({"status":")" + state + R"(","id":"c1")" +
                     (error_message.empty() ? "" : R"(,"error_message":")" + error_message + "\"") + "}"};
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class ThreadsClient : public ClientTest {
protected:
    ThreadsClient() : ClientTest({{&Endpoints::threads}}) {}

    timing::VirtualClock clock;
    std::vector<double> poll_times;
    double start = clock.now();
    PublicationMark mark;

    // The container c1 of user 1789 answers `statuses` one after the other; its publication p1.
    void answer(std::vector<Reply> statuses, Reply publish = PUBLISHED, Reply container = {200, R"({"id":"c1"})"}) {
        fake.reply("POST", "/v1.0/1789/threads", std::move(container));
        fake.reply("POST", "/v1.0/1789/threads_publish", std::move(publish));
        fake.reply("GET", "/v1.0/p1", {200, R"({"permalink":")" + PERMALINK + R"(","id":"p1"})"});
        fake.handle("GET", "/v1.0/c1", [this, statuses](const RecordedRequest&) {
            poll_times.push_back(clock.now() - start);
            return statuses.at(std::min(poll_times.size(), statuses.size()) - 1);
        });
    }
    PostRef post(ThreadsMedia media = ThreadsMedia::Image, const std::string& caption = "Fresh bread",
                 const StopPredicate& stop = {}) {
        CallContext in_run = call;
        in_run.stop = stop;
        in_run.publication = &mark;
        return post_threads_media(ACCOUNT, media, IMAGE_URL, caption, in_run);
    }
};

TEST_F(ThreadsClient, ContainerIsPolledEveryMinuteUntilFinishedThenPublished) {
    answer({status("IN_PROGRESS"), status("IN_PROGRESS"), status("FINISHED")});

    const PostRef posted = post();

    EXPECT_EQ(posted.id, "p1");
    EXPECT_EQ(posted.address, PERMALINK);
    EXPECT_EQ(mark.stage(), PublicationMark::Stage::Public);
    EXPECT_EQ(mark.id(), "p1");
    EXPECT_EQ(
        fake.requests("POST", "/v1.0/1789/threads").at(0).form(),
        (Pairs{{"media_type", "IMAGE"}, {"image_url", IMAGE_URL}, {"text", "Fresh bread"}, {"access_token", TOKEN}}));
    EXPECT_EQ(fake.requests("GET", "/v1.0/c1").at(0).query,
              (Pairs{{"fields", "status,error_message"}, {"access_token", TOKEN}}));
    EXPECT_EQ(fake.requests("POST", "/v1.0/1789/threads_publish").at(0).form(),
              (Pairs{{"creation_id", "c1"}, {"access_token", TOKEN}}));
    EXPECT_EQ(fake.requests("GET", "/v1.0/p1").at(0).query, (Pairs{{"fields", "permalink"}, {"access_token", TOKEN}}));
    EXPECT_EQ(poll_times, (std::vector<double>{0, 60, 120}));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"  Threads media container created; waiting for processing ...",
                                        "  Threads media status: IN_PROGRESS", "  Threads media status: FINISHED"}));
}

TEST_F(ThreadsClient, ContainerFieldsByKind) {
    struct Case {
        ThreadsMedia media;
        const char* caption;
        Pairs expected;
    };
    const std::vector<Case> cases = {
        {ThreadsMedia::Text, "Hi", {{"media_type", "TEXT"}, {"text", "Hi"}, {"access_token", TOKEN}}},
        {ThreadsMedia::Image, "", {{"media_type", "IMAGE"}, {"image_url", IMAGE_URL}, {"access_token", TOKEN}}},
        {ThreadsMedia::Video,
         "Hi",
         {{"media_type", "VIDEO"}, {"video_url", IMAGE_URL}, {"text", "Hi"}, {"access_token", TOKEN}}},
    };
    answer({status("FINISHED")});
    for (const Case& c : cases) {
        fake.clear();
        post(c.media, c.caption);
        EXPECT_EQ(fake.requests("POST", "/v1.0/1789/threads").at(0).form(), c.expected) << c.expected.at(0).second;
    }
}

TEST_F(ThreadsClient, EachFailure) {
    struct Case {
        const char* label;
        std::vector<Reply> statuses;
        Reply publish;
        Reply container;
        const char* expected;
        std::size_t status_requests;
        std::size_t publish_requests;
    };
    const Reply created{200, R"({"id":"c1"})"};
    const std::vector<Case> cases = {
        {"error with its message",
         {status("IN_PROGRESS"), status("ERROR", "FAILED_DOWNLOADING_VIDEO")},
         PUBLISHED,
         created,
         "Threads could not process this media (ERROR): FAILED_DOWNLOADING_VIDEO",
         2,
         0},
        {"expired",
         {status("EXPIRED", "UNKNOWN")},
         PUBLISHED,
         created,
         "Threads could not process this media (EXPIRED): UNKNOWN",
         1,
         0},
        {"error without message",
         {status("ERROR")},
         PUBLISHED,
         created,
         "Threads could not process this media (ERROR): no detail",
         1,
         0},
        {"never finished",
         {status("IN_PROGRESS")},
         PUBLISHED,
         created,
         "Threads did not finish processing the media within 5 minutes.",
         6,
         0},
        {"status refused",
         {{400, R"({"error":{"message":"Invalid container","code":100}})"}},
         PUBLISHED,
         created,
         "Threads container status failed (HTTP 400): Invalid container",
         1,
         0},
        {"creation refused",
         {status("FINISHED")},
         PUBLISHED,
         {400, R"({"error":{"message":"THREADS_API__LINK_LIMIT_EXCEEDED","code":100}})"},
         "Threads media creation failed (HTTP 400): THREADS_API__LINK_LIMIT_EXCEEDED",
         0,
         0},
        {"no container id",
         {status("FINISHED")},
         PUBLISHED,
         {200, "{}"},
         "Threads did not return a media container id.",
         0,
         0},
        {"publish refused",
         {status("FINISHED")},
         {500, R"({"error":{"message":"An unknown error occurred"}})"},
         created,
         "Threads publish failed (HTTP 500): An unknown error occurred",
         1,
         1},
        {"token echoed",
         {status("FINISHED")},
         PUBLISHED,
         {400, R"({"error":{"message":"Bad token THAA-long-lived-token-0123456789"}})"},
         "Threads media creation failed (HTTP 400): Bad token <hidden>",
         0,
         0},
    };
    for (const Case& c : cases) {
        fake.clear();
        poll_times.clear();
        start = clock.now();
        answer(c.statuses, c.publish, c.container);
        EXPECT_EQ(failure_of([&] { post(); }), c.expected) << c.label;
        EXPECT_EQ(poll_times.size(), c.status_requests) << c.label;
        EXPECT_EQ(fake.count("POST", "/v1.0/1789/threads_publish"), c.publish_requests) << c.label;
    }
}

// A publish request whose answer never comes may have made the post public: it is not sent again,
// and the mark says so.
TEST_F(ThreadsClient, PublishIsSentOnceWhenItsAnswerIsLost) {
    answer({status("FINISHED")}, Reply{.break_off = true});
    EXPECT_THROW(post(), HttpError);
    EXPECT_EQ(fake.count("POST", "/v1.0/1789/threads_publish"), 1u);
    EXPECT_EQ(mark.stage(), PublicationMark::Stage::Sending);
    EXPECT_EQ(fake.count("GET", "/v1.0/p1"), 0u);
}

// The post is out before its address is read: a failed read keeps the id and fails nothing.
TEST_F(ThreadsClient, AddressIsThePermalinkAndAFailedReadKeepsThePost) {
    struct Case {
        const char* label;
        Reply permalink;
        const char* last_line;
    };
    const std::vector<Case> cases = {
        {"refused",
         {400, R"({"error":{"message":"Unsupported get request"}})"},
         "  Threads address not read: Threads address lookup failed (HTTP 400): Unsupported get request"},
        {"no permalink", {200, R"({"id":"p1"})"}, "  Threads address not read: the answer has no permalink"},
        {"cut off", {.break_off = true}, nullptr},
    };
    for (const Case& c : cases) {
        fake.clear();
        lines.clear();
        answer({status("FINISHED")});
        fake.reply("GET", "/v1.0/p1", c.permalink);
        const PostRef posted = post();
        EXPECT_EQ(posted.id, "p1") << c.label;
        EXPECT_EQ(posted.address, "") << c.label;
        EXPECT_EQ(mark.stage(), PublicationMark::Stage::Public) << c.label;
        ASSERT_FALSE(lines.empty()) << c.label;
        if (c.last_line) {
            EXPECT_EQ(lines.back(), c.last_line) << c.label;
        }
    }
    // A publish answer without an id: the post is out, its address unknown.
    fake.clear();
    answer({status("FINISHED")}, {200, "{}"});
    EXPECT_EQ(post().address, "");
    EXPECT_EQ(lines.back(), "  Threads address not read: Threads gave no post id");
    // STOP once the post is out costs only its address.
    fake.clear();
    answer({status("FINISHED")});
    const PostRef stopped =
        post(ThreadsMedia::Image, "x", [this] { return fake.count("POST", "/v1.0/1789/threads_publish") > 0; });
    EXPECT_EQ(stopped.id, "p1");
    EXPECT_EQ(stopped.address, "");
    EXPECT_EQ(lines.back(), "  Threads address not read: Stopped.");
}

TEST_F(ThreadsClient, StopEndsTheWaitAndNothingIsPublished) {
    answer({status("IN_PROGRESS")});
    const StopPredicate stop = [&] { return clock.now() - start >= 70; };
    EXPECT_EQ(failure_of([&] { post(ThreadsMedia::Video, "x", stop); }), "Stopped while waiting for Threads.");
    EXPECT_EQ(poll_times, (std::vector<double>{0, 60}));
    EXPECT_EQ(fake.count("POST", "/v1.0/1789/threads_publish"), 0u);
}

TEST_F(ThreadsClient, NothingIsSentForAnUncheckedAccountAnEmptyTextPostOrAfterStop) {
    answer({status("FINISHED")});
    ThreadsAccount unchecked = ACCOUNT;
    unchecked.profile.reset();
    EXPECT_EQ(failure_of([&] { post_threads_media(unchecked, ThreadsMedia::Image, IMAGE_URL, "x", call); }),
              "The Threads account has not been checked yet: test the connection first.");
    EXPECT_EQ(failure_of([&] { post(ThreadsMedia::Text, ""); }), "A Threads text post needs text.");
    CallContext stopped = call;
    stopped.stop = [] { return true; };
    expect_stopped_before_sending(
        {{"post", [&] { post_threads_media(ACCOUNT, ThreadsMedia::Image, IMAGE_URL, "x", stopped); }},
         {"check", [&] { check_threads_account(ACCOUNT, stopped); }}},
        fake);
}

// ---------------------------------------------------------------------------------------------
// The account check

class ThreadsCheckTest : public ThreadsClient {
protected:
    void answer_profile(Reply quota = {
                            200,
                            R"({"data":[{"quota_usage":248,"config":{"quota_total":250,"quota_duration":86400}}]})"}) {
        fake.reply("GET", "/v1.0/me", {200, R"({"id":"1789","username":"bakery"})"});
        fake.reply("GET", "/v1.0/1789/threads_publishing_limit", std::move(quota));
        fake.reply(
            "GET", "/refresh_access_token",
            {200, R"({"access_token":"THAA-fresh-token-9876543210","token_type":"bearer","expires_in":5183944})"});
    }
    ThreadsAccount expiring_in(std::int64_t seconds) const {
        return {TOKEN, seconds == 0 ? 0 : unix_now() + seconds, std::nullopt};
    }
};

TEST_F(ThreadsCheckTest, ReadsTheProfileAndItsPublishingLimit) {
    answer_profile();
    const ThreadsCheck check = check_threads_account(expiring_in(30 * 86400), call);
    EXPECT_EQ(check.profile.user_id, "1789");
    EXPECT_EQ(check.profile.display_name(), "@bakery");
    EXPECT_EQ(check.profile.quota.used, 248);
    EXPECT_EQ(check.profile.quota.total, 250);
    EXPECT_EQ(check.profile.quota.left(), 2);
    EXPECT_EQ(fake.requests("GET", "/v1.0/me").at(0).query,
              (Pairs{{"fields", "id,username"}, {"access_token", TOKEN}}));
    EXPECT_EQ(fake.requests("GET", "/v1.0/1789/threads_publishing_limit").at(0).query,
              (Pairs{{"fields", "quota_usage,config"}, {"access_token", TOKEN}}));
    EXPECT_EQ(threads_quota_problem(check.profile.quota, 2), std::nullopt);
    EXPECT_EQ(threads_quota_problem(check.profile.quota, 3),
              "Threads allows 250 posts in 24 hours and 248 are used: 3 more would exceed it.");
}

TEST_F(ThreadsCheckTest, TokenIsRefreshedWhenLessThanAWeekIsLeftOrItsEndIsUnknown) {
    struct Case {
        const char* label;
        std::int64_t left;
        bool refreshed;
    };
    const std::vector<Case> cases = {
        {"three days left", 3 * 86400, true},
        {"just under a week", 7 * 86400 - 60, true},
        {"a month left", 30 * 86400, false},
        {"end not known", 0, true},
    };
    answer_profile();
    for (const Case& c : cases) {
        fake.clear();
        lines.clear();
        const ThreadsAccount account = expiring_in(c.left);
        const std::int64_t before = unix_now();
        const ThreadsCheck check = check_threads_account(account, call);
        EXPECT_EQ(check.refreshed, c.refreshed) << c.label;
        EXPECT_EQ(fake.count("GET", "/refresh_access_token"), c.refreshed ? 1u : 0u) << c.label;
        if (!c.refreshed) {
            EXPECT_EQ(check.token, TOKEN) << c.label;
            EXPECT_EQ(check.token_expires_at, account.token_expires_at) << c.label;
            EXPECT_TRUE(lines.empty()) << c.label;
            continue;
        }
        EXPECT_EQ(fake.requests("GET", "/refresh_access_token").at(0).query,
                  (Pairs{{"grant_type", "th_refresh_token"}, {"access_token", TOKEN}}))
            << c.label;
        EXPECT_EQ(check.token, "THAA-fresh-token-9876543210") << c.label;
        EXPECT_GE(check.token_expires_at, before + 5183944) << c.label;
        EXPECT_LE(check.token_expires_at, unix_now() + 5183944) << c.label;
        ASSERT_EQ(lines.size(), 1u) << c.label;
        EXPECT_EQ(lines[0].rfind("  Threads token refreshed; it runs until 20", 0), 0u) << lines[0];
        EXPECT_EQ(lines[0].size(), std::string("  Threads token refreshed; it runs until 2027-02-16.").size())
            << lines[0];
    }
}

// The token still works when its refresh fails (younger than a day, a refusal): the check
// succeeds with it and says why.
TEST_F(ThreadsCheckTest, FailedRefreshKeepsTheTokenAndSaysWhy) {
    answer_profile();
    fake.reply("GET", "/refresh_access_token",
               {400, R"({"error":{"message":"Session key invalid for THAA-long-lived-token-0123456789","code":452}})"});
    const ThreadsCheck check = check_threads_account(expiring_in(86400), call);
    EXPECT_FALSE(check.refreshed);
    EXPECT_EQ(check.token, TOKEN);
    EXPECT_EQ(lines, (std::vector<std::string>{"  Threads token not refreshed: Threads token refresh failed (HTTP "
                                               "400): Session key invalid for <hidden>"}));
}

TEST_F(ThreadsCheckTest, RefusedOrUnreadableLookupsFailTheCheck) {
    struct Case {
        const char* label;
        const char* path;
        Reply reply;
        const char* expected;
        FailureKind kind;
    };
    const std::vector<Case> cases = {
        {"token refused",
         "/v1.0/me",
         {400, R"({"error":{"message":"Error validating access token","type":"OAuthException","code":190}})"},
         "Threads profile lookup failed (HTTP 400): Error validating access token",
         FailureKind::CredentialsRefused},
        {"no id",
         "/v1.0/me",
         {200, R"({"username":"bakery"})"},
         "Threads did not tell the profile's id.",
         FailureKind::UnreadableReply},
        {"limit refused",
         "/v1.0/1789/threads_publishing_limit",
         {403, R"({"error":{"message":"Permissions error","code":10}})"},
         "Threads publishing limit lookup failed (HTTP 403): Permissions error",
         FailureKind::RequestRefused},
        {"limit without usage",
         "/v1.0/1789/threads_publishing_limit",
         {200, R"({"data":[]})"},
         "Threads did not tell how much of its publishing limit is used.",
         FailureKind::UnreadableReply},
    };
    for (const Case& c : cases) {
        answer_profile();
        fake.reply("GET", c.path, c.reply);
        try {
            check_threads_account(expiring_in(86400), call);
            ADD_FAILURE() << c.label << " went through";
        } catch (const AppError& error) {
            EXPECT_STREQ(error.what(), c.expected) << c.label;
            EXPECT_EQ(error.kind(), c.kind) << c.label;
        }
    }
    EXPECT_EQ(fake.count("GET", "/refresh_access_token"), 0u);
}

// ---------------------------------------------------------------------------------------------
// Text as Threads counts it

TEST(ThreadsText, EmojiCountTheirUtf8BytesEverythingElseOnePerCharacter) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"hello", 5},
        {"caf\u00e9", 4},
        {"\u65e5\u672c", 2},                                 // 日本
        {"\U0001F44D", 4},                                   // 👍
        {"\U0001F44D\U0001F3FD", 8},                         // 👍 with a skin tone
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 18},  // a ZWJ family
        {"\U0001F1EB\U0001F1F7", 8},                         // a flag
        {"1\uFE0F\u20E3", 7},                                // a keycap
        {"\u2764\uFE0F", 6},                                 // ❤️
        {"ok \U0001F44D", 7},
    };
    for (const auto& [text, length] : cases) EXPECT_EQ(threads_text_length(text), length) << text;

    EXPECT_EQ(threads_text_problem(std::string(500, 'a')), std::nullopt);
    EXPECT_EQ(threads_text_problem(std::string(497, 'a') + "\U0001F44D"),
              "The text is 501 characters long as Threads counts them (an emoji counts its UTF-8 bytes); Threads "
              "takes 500.");
}

TEST(ThreadsText, DifferentLinksAreCountedOnce) {
    const std::string five = "a.com b.com https://c.com/x d.org e.net";
    EXPECT_EQ(threads_link_count(five), 5u);
    EXPECT_EQ(threads_link_count(five + " a.com https://c.com/x"), 5u);
    EXPECT_EQ(threads_text_problem(five + " a.com"), std::nullopt);
    EXPECT_EQ(threads_text_problem(five + " f.io"), "The text has 6 different links; Threads takes 5.");
}

}  // namespace
}  // namespace quintaro

#include <gtest/gtest.h>

#include "engine/errors.h"
#include "engine/timing.h"
#include "platforms/mastodon/client.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::expect_stopped_before_sending;
using testing::failure_of;
using testing::NamedCalls;
using testing::Reply;

const std::string TOKEN = "tok-abcdefghijklmnop";

bool is_key(const std::string& key) {
    return key.size() == 32 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The user types the instance's address: no endpoint of the call context points at the fake.
class MastodonClient : public ClientTest {
protected:
    timing::VirtualClock clock;
    std::string video = folder.file("clip.mp4");

    void media_reply(int status) { fake.reply("POST", "/api/v2/media", {status, R"({"id":"m1"})"}); }
    void status_reply() { fake.reply("POST", "/api/v1/statuses", {200, R"({"id":"s1"})"}); }
    MastodonAccount at(const std::string& instance) const { return {instance, TOKEN, std::nullopt}; }
    std::string post(const std::optional<std::string>& media, const StopPredicate& stop = {}) {
        CallContext stoppable = call;
        stoppable.stop = stop;
        return post_mastodon_status(at(fake.url()), "Hello", media, stoppable).id;
    }
};

TEST_F(MastodonClient, DiscoveryNamesUserAndInstanceHost) {
    const std::string host = "127.0.0.1:" + std::to_string(fake.port());
    fake.reply("GET", "/api/v1/accounts/verify_credentials", {200, R"({"username":"ann","id":"9"})"});
    for (const std::string& typed : {fake.url(), fake.url() + "/", fake.url() + "///"}) {
        const MastodonProfile profile = discover_mastodon_account(at(typed), call);
        EXPECT_EQ(profile.display_name(), "@ann@" + host) << typed;
    }
    for (const auto& sent : fake.requests()) {
        EXPECT_EQ(sent.path, "/api/v1/accounts/verify_credentials");
        EXPECT_EQ(sent.header("Authorization"), "Bearer " + TOKEN);
    }
    fake.reply("GET", "/api/v1/accounts/verify_credentials", {200, R"({"id":"9"})"});
    EXPECT_EQ(discover_mastodon_account(at(fake.url()), call).username, "?");
}

TEST_F(MastodonClient, DiscoveryFailuresAreReadable) {
    fake.reply("GET", "/api/v1/accounts/verify_credentials", {401, R"({"error":"The access token is invalid"})"});
    EXPECT_EQ(failure_of([&] { discover_mastodon_account(at(fake.url()), call); }),
              "Mastodon account lookup failed (HTTP 401): The access token is invalid");
    fake.reply("GET", "/api/v1/accounts/verify_credentials", {200, "<html>maintenance</html>", "text/html"});
    EXPECT_EQ(failure_of([&] { discover_mastodon_account(at(fake.url()), call); }),
              "Mastodon account lookup failed (HTTP 200): <html>maintenance</html>");
}

TEST_F(MastodonClient, InstanceLimitsAreReadWithDefaultsForWhatIsMissing) {
    fake.reply("GET", "/api/v2/instance",
               {200, R"({"configuration":{"statuses":{"max_characters":5000,"characters_reserved_per_url":30},
                   "media_attachments":{"supported_mime_types":["image/jpeg","video/mp4"],
                   "image_size_limit":16777216,"video_size_limit":103809024,"video_frame_rate_limit":120}}})"});
    const MastodonLimits limits = read_mastodon_limits(at(fake.url()), call);
    EXPECT_TRUE(limits.from_instance);
    EXPECT_EQ(limits.max_characters, 5000u);
    EXPECT_EQ(limits.characters_reserved_per_url, 30u);
    EXPECT_EQ(limits.image_size_limit, 16'777'216u);
    EXPECT_EQ(limits.video_size_limit, 103'809'024u);
    EXPECT_EQ(limits.video_frame_rate_limit, 120);
    EXPECT_EQ(limits.image_matrix_limit, MastodonLimits{}.image_matrix_limit);
    EXPECT_EQ(limits.supported_mime_types, (std::vector<std::string>{"image/jpeg", "video/mp4"}));
    EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer " + TOKEN);
}

TEST_F(MastodonClient, InstanceThatDoesNotTellItsLimitsGivesTheDefaults) {
    for (const Reply& reply : {Reply{404, R"({"error":"Not found"})"}, Reply{200, "<html>"}, Reply{200, "{}"}}) {
        fake.reply("GET", "/api/v2/instance", reply);
        lines.clear();
        const MastodonLimits limits = read_mastodon_limits(at(fake.url()), call);
        EXPECT_FALSE(limits.from_instance) << reply.body;
        EXPECT_EQ(limits.max_characters, 500u);
        EXPECT_EQ(lines.size(), reply.status == 404 || reply.body == "<html>" ? 1u : 0u) << reply.body;
    }
}

TEST(MastodonInstanceHost, TakesHostAndPort) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://mastodon.social", "mastodon.social"},
        {"https://m.example:8443/sub/path?q#f", "m.example:8443"},
        {"https://user:pw@m.example", "m.example"},
        {"mastodon.social", "mastodon.social"},  // no host part: as typed
        {"https://", "https://"},
        {"", ""},
    };
    for (const auto& [typed, host] : cases) EXPECT_EQ(mastodon_instance_host(typed), host) << typed;
}

TEST_F(MastodonClient, SchemelessInstanceFailsInTheHttpLayerAndSendsNothing) {
    const std::string typed = "127.0.0.1:" + std::to_string(fake.port());
    EXPECT_THROW(discover_mastodon_account(at(typed), call), HttpError);
    EXPECT_THROW(post_mastodon_status(at(typed), "x", video, call), HttpError);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(MastodonClient, ReadyUploadGoesStraightToTheStatus) {
    media_reply(200);
    status_reply();
    EXPECT_EQ(post_mastodon_status(at(fake.url() + "//"), "", video, call).id, "s1");

    const auto upload = fake.requests("POST", "/api/v2/media").at(0);
    EXPECT_EQ(testing::part_names(upload), (std::vector<std::string>{"file"}));
    EXPECT_EQ(upload.part("file")->file_name, "clip.mp4");
    EXPECT_EQ(upload.part("file")->content_type, "video/mp4");
    EXPECT_EQ(upload.header("Authorization"), "Bearer " + TOKEN);
    const auto status = fake.requests("POST", "/api/v1/statuses").at(0);
    EXPECT_EQ(status.form(), (testing::Pairs{{"status", ""}, {"media_ids[]", "m1"}}));
    EXPECT_EQ(status.header("Authorization"), "Bearer " + TOKEN);
    EXPECT_TRUE(is_key(status.header("Idempotency-Key").value_or("")));
    EXPECT_EQ(fake.count("GET", "/api/v1/media/m1"), 0u);
    EXPECT_EQ(clock.slept_total(), 0.0);
    EXPECT_TRUE(lines.empty());
}

TEST_F(MastodonClient, StatusWithoutMediaSendsOnlyTheText) {
    status_reply();
    EXPECT_EQ(post(std::nullopt), "s1");
    EXPECT_EQ(fake.requests("POST", "/api/v1/statuses").at(0).form(), (testing::Pairs{{"status", "Hello"}}));
    EXPECT_EQ(fake.count("POST", "/api/v2/media"), 0u);
}

TEST_F(MastodonClient, StatusAddressIsTheUrlOfTheAnswer) {
    fake.reply("POST", "/api/v1/statuses", {200, R"({"id":"s1","url":"https://social.example/@ann/s1"})"});
    const PostRef with_url = post_mastodon_status(at(fake.url()), "Hello", std::nullopt, call);
    EXPECT_EQ(with_url.id, "s1");
    EXPECT_EQ(with_url.address, "https://social.example/@ann/s1");
    status_reply();
    EXPECT_EQ(post_mastodon_status(at(fake.url()), "Hello", std::nullopt, call).address, "");
}

TEST_F(MastodonClient, ProcessingUploadIsPolledEveryFourSeconds) {
    media_reply(202);
    status_reply();
    std::vector<double> poll_times;
    std::vector<Reply> replies = {{206, "{}"}, {202, "{}"}, {200, R"({"id":"m1"})"}};
    const double start = clock.now();
    fake.handle("GET", "/api/v1/media/m1", [&](const testing::RecordedRequest&) {
        poll_times.push_back(clock.now() - start);
        return replies.at(poll_times.size() - 1);
    });

    EXPECT_EQ(post(video), "s1");
    EXPECT_EQ(poll_times, (std::vector<double>{4.0, 8.0, 12.0}));
    EXPECT_EQ(lines, (std::vector<std::string>{"  Mastodon is processing the video ..."}));
    EXPECT_EQ(fake.requests("GET", "/api/v1/media/m1").at(0).header("Authorization"), "Bearer " + TOKEN);
    EXPECT_EQ(fake.count("POST", "/api/v1/statuses"), 1u);
}

TEST_F(MastodonClient, FailuresOfEachStep) {
    struct Case {
        const char* name;
        Reply upload;
        Reply poll;
        Reply status;
        const char* expected;
    };
    const Reply ok_media{200, R"({"id":"m1"})"};
    const Reply ok_status{200, R"({"id":"s1"})"};
    const std::vector<Case> cases = {
        {"upload refused",
         {422, R"({"error":"Validation failed: File has an unsupported type"})"},
         {},
         ok_status,
         "Mastodon media upload failed (HTTP 422): Validation failed: File has an unsupported type"},
        {"upload unreadable",
         {200, "<html/>", "text/html"},
         {},
         ok_status,
         "Mastodon media upload failed (HTTP 200): <html/>"},
        {"no media id", {200, R"({"id":""})"}, {}, ok_status, "Mastodon did not return a media id."},
        {"poll 404",
         {202, R"({"id":"m1"})"},
         {404, R"({"error":"Record not found"})"},
         ok_status,
         "Mastodon media status failed (HTTP 404): Record not found"},
        {"status refused",
         ok_media,
         {},
         {500, R"({"error":"Internal"})"},
         "Mastodon status creation failed (HTTP 500): Internal"},
        {"status unreadable", ok_media, {}, {200, "not json"}, "Mastodon status creation failed (HTTP 200): not json"},
    };
    for (const auto& c : cases) {
        fake.clear();
        fake.reply("POST", "/api/v2/media", c.upload);
        fake.reply("GET", "/api/v1/media/m1", c.poll);
        fake.reply("POST", "/api/v1/statuses", c.status);
        EXPECT_EQ(failure_of([&] { post(video); }), c.expected) << c.name;
        if (std::string(c.name).rfind("status", 0) != 0) {
            EXPECT_EQ(fake.count("POST", "/api/v1/statuses"), 0u) << c.name;
        }
    }
}

TEST_F(MastodonClient, ProcessingThatNeverEndsRunsOutAfterTenMinutes) {
    media_reply(202);
    fake.reply("GET", "/api/v1/media/m1", {206, "{}"});
    EXPECT_EQ(failure_of([&] { post(video); }), "Mastodon did not finish processing in time.");
    EXPECT_EQ(fake.count("GET", "/api/v1/media/m1"), 150u);  // 600 s / 4 s
    EXPECT_EQ(fake.count("POST", "/api/v1/statuses"), 0u);
}

TEST_F(MastodonClient, StopDuringTheProcessingWait) {
    media_reply(202);
    fake.reply("GET", "/api/v1/media/m1", {206, "{}"});
    const double stop_at = clock.now() + 6.0;  // during the second wait
    double stopped_at = 0;
    const StopPredicate stop = [&] {
        if (clock.now() < stop_at) return false;
        if (stopped_at == 0) stopped_at = clock.now();
        return true;
    };
    EXPECT_EQ(failure_of([&] { post(video, stop); }), "Stopped while waiting for Mastodon.");
    EXPECT_EQ(fake.count("GET", "/api/v1/media/m1"), 1u);
    EXPECT_LE(stopped_at - stop_at, 0.25);
    EXPECT_EQ(fake.count("POST", "/api/v1/statuses"), 0u);
}

TEST_F(MastodonClient, EveryPostCarriesAFreshIdempotencyKey) {
    media_reply(200);
    status_reply();
    post(video);
    post(video);
    const auto statuses = fake.requests("POST", "/api/v1/statuses");
    ASSERT_EQ(statuses.size(), 2u);
    const auto first = statuses[0].header("Idempotency-Key").value_or("");
    const auto second = statuses[1].header("Idempotency-Key").value_or("");
    EXPECT_TRUE(is_key(first) && is_key(second));
    EXPECT_NE(first, second);
}

// STOP before a call: nothing goes out, neither the lookup nor any step of a status.
TEST_F(MastodonClient, NothingIsSentOnceStopIsPressed) {
    fake.reply("GET", "/api/v1/accounts/verify_credentials", {200, R"({"username":"ann"})"});
    media_reply(200);
    status_reply();
    CallContext stopped = call;
    stopped.stop = [] { return true; };
    const NamedCalls calls = {
        {"lookup", [&] { discover_mastodon_account(at(fake.url()), stopped); }},
        {"status with media", [&] { post_mastodon_status(at(fake.url()), "Hello", video, stopped); }},
        {"status alone", [&] { post_mastodon_status(at(fake.url()), "Hello", std::nullopt, stopped); }},
    };
    expect_stopped_before_sending(calls, fake);
}

}  // namespace
}  // namespace quintaro

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>
#include <vector>

#include "engine/errors.h"
#include "engine/media_probe.h"
#include "engine/timing.h"
#include "platforms/bluesky/client.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::failure_of;
using testing::RecordedRequest;
using testing::Reply;

const std::string CLIP = std::string(QUINTARO_FIXTURES) + "/clip_2s.mp4";
const std::string PASSWORD = "abcd-efgh-ijkl-mnop";
const std::string CREATE_SESSION = "/xrpc/com.atproto.server.createSession";
const std::string REFRESH_SESSION = "/xrpc/com.atproto.server.refreshSession";
const std::string UPLOAD_BLOB = "/xrpc/com.atproto.repo.uploadBlob";
const std::string CREATE_RECORD = "/xrpc/com.atproto.repo.createRecord";
const std::string SERVICE_AUTH = "/xrpc/com.atproto.server.getServiceAuth";
const std::string UPLOAD_VIDEO = "/video/xrpc/app.bsky.video.uploadVideo";
const std::string JOB_STATUS = "/video/xrpc/app.bsky.video.getJobStatus";
const std::string BLOB = R"({"$type":"blob","ref":{"$link":"bafkrei"},"mimeType":"image/jpeg","size":11})";
const std::string EXPIRED = R"({"error":"ExpiredToken","message":"Token has expired"})";

std::string session_reply(const std::string& generation) {
    return R"({"accessJwt":"access-token-)" + generation + R"(","refreshJwt":"refresh-token-)" + generation +
           R"(","handle":"alice.test","did":"did:plc:alice","didDoc":{"service":[{"id":"#atproto_pds",
           "type":"AtprotoPersonalDataServer","serviceEndpoint":"https://pds.example.com"}]}})";
}

nlohmann::json body_of(const RecordedRequest& request) { return nlohmann::json::parse(request.body); }
nlohmann::json record_of(const RecordedRequest& request) { return body_of(request)["record"]; }

// The PDS at the fake's root, the video service under /video. The account names no PDS, so the
// call context's (the fake) is used.
class BlueskyClient : public ClientTest {
protected:
    BlueskyClient() : ClientTest({{&Endpoints::bluesky}, {&Endpoints::bluesky_video, "/video"}}) {
        fake.reply("POST", CREATE_SESSION, {200, session_reply("1")});
        fake.reply("POST", UPLOAD_BLOB, {200, R"({"blob":)" + BLOB + "}"});
        fake.reply("POST", CREATE_RECORD, {200, R"({"uri":"at://did:plc:alice/app.bsky.feed.post/3k1","cid":"c"})"});
    }

    timing::VirtualClock clock;
    BlueskyAccount account{"@alice.test ", PASSWORD, "", std::nullopt};
    BlueskySession session{account};
    std::string image = folder.file("pic.jpg");

    PostRef post(const std::string& caption, const std::string& path, bool is_video = false) {
        return post_bluesky_media(session, path, caption, is_video, call);
    }
};

TEST_F(BlueskyClient, OneSignInServesEveryPostAndAnExpiredTokenIsRenewedOnce) {
    // The PDS takes one access token at a time; a refresh token works once.
    std::mutex mutex;
    std::string valid_access = "access-token-1";
    const auto authorised = [&](const RecordedRequest& request, const std::string& answer) {
        const std::lock_guard lock(mutex);
        return request.header("Authorization") == "Bearer " + valid_access ? Reply{200, answer} : Reply{400, EXPIRED};
    };
    fake.handle("POST", UPLOAD_BLOB,
                [&](const RecordedRequest& r) { return authorised(r, R"({"blob":)" + BLOB + "}"); });
    fake.handle("POST", CREATE_RECORD, [&](const RecordedRequest& r) {
        return authorised(r, R"({"uri":"at://did:plc:alice/app.bsky.feed.post/3k1"})");
    });
    fake.handle("POST", REFRESH_SESSION, [&](const RecordedRequest& r) {
        return r.header("Authorization") == "Bearer refresh-token-1" ? Reply{200, session_reply("2")}
                                                                     : Reply{400, EXPIRED};
    });

    for (int file = 0; file < 3; ++file) {
        if (file == 2) {
            const std::lock_guard lock(mutex);
            valid_access = "access-token-2";  // the first token ran out between two files
        }
        EXPECT_EQ(post("Hello", image).address, "https://bsky.app/profile/alice.test/post/3k1");
    }

    EXPECT_EQ(fake.count("POST", CREATE_SESSION), 1u);
    EXPECT_EQ(fake.count("POST", REFRESH_SESSION), 1u);
    EXPECT_EQ(fake.count("POST", UPLOAD_BLOB), 4u);
    EXPECT_EQ(fake.count("POST", CREATE_RECORD), 3u);
    const nlohmann::json sign_in = body_of(fake.requests("POST", CREATE_SESSION).at(0));
    EXPECT_EQ(sign_in, (nlohmann::json{{"identifier", "alice.test"}, {"password", PASSWORD}}));
    EXPECT_EQ(fake.requests("POST", CREATE_RECORD).back().header("Authorization"), "Bearer access-token-2");
}

TEST_F(BlueskyClient, PostsOfTwoThreadsShareOneSignInAndOneRenewal) {
    std::atomic<int> uploads{0};
    fake.handle("POST", UPLOAD_BLOB, [&](const RecordedRequest& r) {
        // Both first uploads find the first token expired; the renewed one works.
        ++uploads;
        return r.header("Authorization") == "Bearer access-token-2" ? Reply{200, R"({"blob":)" + BLOB + "}"}
                                                                    : Reply{400, EXPIRED};
    });
    fake.handle("POST", REFRESH_SESSION, [&](const RecordedRequest& r) {
        return r.header("Authorization") == "Bearer refresh-token-1" ? Reply{200, session_reply("2")}
                                                                     : Reply{400, EXPIRED};
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { post("Hello", image); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(fake.count("POST", CREATE_SESSION), 1u);
    EXPECT_EQ(fake.count("POST", REFRESH_SESSION), 1u);
    EXPECT_EQ(fake.count("POST", CREATE_RECORD), 2u);
}

TEST_F(BlueskyClient, PostRefusedForAnExpiredTokenGoesAgainAfterTheRenewal) {
    fake.script("POST", CREATE_RECORD,
                {{400, EXPIRED}, {200, R"({"uri":"at://did:plc:alice/app.bsky.feed.post/3k2"})"}});
    fake.reply("POST", REFRESH_SESSION, {200, session_reply("2")});
    PublicationMark mark;
    std::vector<PublicationMark::Stage> stage_when_told;  // nothing is out when it goes again
    call.publication = &mark;
    call.before_making_public = [&] { stage_when_told.push_back(mark.stage()); };

    const PostRef ref = post("Hello", image);
    EXPECT_EQ(ref.id, "at://did:plc:alice/app.bsky.feed.post/3k2");
    EXPECT_EQ(mark.stage(), PublicationMark::Stage::Public);
    EXPECT_EQ(mark.id(), ref.id);
    EXPECT_EQ(stage_when_told, (std::vector{PublicationMark::Stage::NotSent, PublicationMark::Stage::NotSent}));
    EXPECT_EQ(fake.requests("POST", CREATE_RECORD).at(1).header("Authorization"), "Bearer access-token-2");
}

TEST_F(BlueskyClient, PostWhoseAnswerIsLostIsSentOnce) {
    fake.reply("POST", CREATE_RECORD, Reply{.break_off = true});
    PublicationMark mark;
    call.publication = &mark;
    EXPECT_ANY_THROW(post("Hello", image));
    EXPECT_EQ(fake.count("POST", CREATE_RECORD), 1u);
    EXPECT_EQ(mark.stage(), PublicationMark::Stage::Sending);
}

TEST_F(BlueskyClient, SignInRefusalsAreCredentialFailures) {
    struct Case {
        std::string password;
        Reply reply;
        const char* expected;
        std::size_t sent;
    };
    const std::vector<Case> cases = {
        {"my-main-password", {}, "Bluesky needs an app password", 0},
        {PASSWORD,
         {401, R"({"error":"AuthenticationRequired","message":"Invalid identifier or password"})"},
         "Bluesky sign-in failed (HTTP 401): Invalid identifier or password",
         1},
        {PASSWORD,
         {400, R"({"error":"AccountTakedown","message":"Account has been taken down"})"},
         "Bluesky sign-in failed (HTTP 400): Account has been taken down",
         1},
    };
    for (const Case& c : cases) {
        fake.clear();
        fake.reply("POST", CREATE_SESSION, c.reply);
        try {
            check_bluesky_account({"alice.test", c.password, "", std::nullopt}, call);
            ADD_FAILURE() << c.expected;
        } catch (const AppError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.expected, 0), 0u) << error.what();
            EXPECT_EQ(error.kind(), FailureKind::CredentialsRefused) << c.expected;
        }
        EXPECT_EQ(fake.requests().size(), c.sent) << c.expected;
    }
}

TEST_F(BlueskyClient, CheckReadsTheVideoLimitsWithATokenForTheVideoService) {
    fake.reply("GET", SERVICE_AUTH, {200, R"({"token":"service-token-xyz"})"});
    fake.reply("GET", "/video/xrpc/app.bsky.video.getUploadLimits",
               {200, R"({"canUpload":true,"remainingDailyVideos":24,"remainingDailyBytes":9000000000})"});
    const BlueskyProfile profile = check_bluesky_account(account, call);
    EXPECT_EQ(profile.display_name(), "@alice.test");
    EXPECT_EQ(profile.did, "did:plc:alice");
    ASSERT_TRUE(profile.video_limits.has_value());
    EXPECT_TRUE(profile.video_limits->can_upload);
    EXPECT_EQ(profile.video_limits->remaining_daily_videos, 24);
    EXPECT_EQ(profile.video_limits->remaining_daily_bytes, 9'000'000'000);

    const RecordedRequest token = fake.requests("GET", SERVICE_AUTH).at(0);
    EXPECT_EQ(token.query_value("aud"), "did:web:127.0.0.1%3A" + std::to_string(fake.port()));
    EXPECT_EQ(token.query_value("lxm"), "app.bsky.video.getUploadLimits");
    EXPECT_EQ(fake.requests("GET", "/video/xrpc/app.bsky.video.getUploadLimits").at(0).header("Authorization"),
              "Bearer service-token-xyz");
}

TEST(BlueskyFacets, AreByteExactForLinksDomainsTagsEmojiAndCjk) {
    using Kind = BlueskyFacet::Kind;
    struct Case {
        std::string text;
        std::vector<BlueskyFacet> facets;
    };
    const std::vector<Case> cases = {
        {"Go to https://example.com/path, now", {{Kind::Link, 6, 30, "https://example.com/path"}}},
        {"see example.com.", {{Kind::Link, 4, 15, "https://example.com"}}},
        {"Example.COM/a?b=1!", {{Kind::Link, 0, 17, "https://Example.COM/a?b=1"}}},
        {"report.pdf, v1.2 and build.local stay text", {}},
        {"#Quintaro rocks #日本語 #1st #tag!",
         {{Kind::Tag, 0, 9, "Quintaro"}, {Kind::Tag, 16, 26, "日本語"}, {Kind::Tag, 32, 36, "tag"}}},
        {"🎉 https://a.com 🎉 #party", {{Kind::Link, 5, 18, "https://a.com"}, {Kind::Tag, 24, 30, "party"}}},
        {"日本 example.jp (https://x.com/a) end",
         {{Kind::Link, 7, 17, "https://example.jp"}, {Kind::Link, 19, 34, "https://x.com/a"}}},
        {"https://a.com/#frag x#no #", {{Kind::Link, 0, 19, "https://a.com/#frag"}}},
        {"#tag(x.com", {{Kind::Tag, 0, 10, "tag(x.com"}}},  // the overlapping link is dropped
        {"#" + std::string(65, 'a') + " #" + std::string(64, 'b'), {{Kind::Tag, 67, 132, std::string(64, 'b')}}},
    };
    for (const Case& c : cases) EXPECT_EQ(bluesky_facets(c.text), c.facets) << c.text;
}

TEST(BlueskyText, IsCutBetweenGraphemesToThreeHundredAndThreeThousandBytes) {
    const std::string thumbs = "👍🏽";            // one grapheme, 8 bytes
    const std::string family = "👨‍👩‍👧";  // one grapheme, 18 bytes
    std::vector<std::string> lines;
    const CallContext call{.log = [&](const std::string& line) { lines.push_back(line); }};
    struct Case {
        std::string text;
        std::string expected;
    };
    std::string families;
    for (int i = 0; i < 200; ++i) families += family;
    const std::vector<Case> cases = {
        {std::string(299, 'a') + thumbs + "b", std::string(299, 'a') + thumbs},
        {families, families.substr(0, 166 * family.size())},  // 2,988 bytes
        {std::string(300, 'a'), std::string(300, 'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(bluesky_text(c.text, call), c.expected);
    EXPECT_EQ(lines.size(), 2u);
}

TEST(BlueskyAddress, IsTheAppsAddressOfThePostRecord) {
    EXPECT_EQ(bluesky_post_address("alice.test", "at://did:plc:alice/app.bsky.feed.post/3kabc"),
              "https://bsky.app/profile/alice.test/post/3kabc");
    for (const char* uri : {"", "at://did:plc:alice/app.bsky.feed.like/3k", "https://x/app.bsky.feed.post/3k",
                            "at://did:plc:alice/app.bsky.feed.post/"}) {
        EXPECT_EQ(bluesky_post_address("alice.test", uri), "") << uri;
    }
}

TEST_F(BlueskyClient, CutTextKeepsOnlyTheFacetsInsideIt) {
    const std::string caption = "#tag " + std::string(280, 'a') + " https://example.com/long";
    post(caption, image);
    const nlohmann::json record = record_of(fake.requests("POST", CREATE_RECORD).at(0));
    EXPECT_EQ(record["text"], caption.substr(0, 300));
    EXPECT_EQ(record["facets"], nlohmann::json::parse(R"([{"index":{"byteStart":0,"byteEnd":4},
        "features":[{"$type":"app.bsky.richtext.facet#tag","tag":"tag"}]}])"));
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "  Bluesky: signed in as @alice.test.",
                  "  Bluesky text cut to 300 characters (300 bytes); Bluesky takes 300 characters and 3,000 bytes."}));
}

TEST_F(BlueskyClient, ImagePostCarriesAltAndTheUprightAspectRatio) {
    // A 32x16 JPEG whose EXIF orientation 6 shows it turned: 16 wide, 32 high.
    ASSERT_EQ(vips_init("platforms_tests"), 0);
    VipsImage* pixels = vips_image_new_from_memory_copy(std::vector<unsigned char>(32 * 16 * 3, 90).data(), 32 * 16 * 3,
                                                        32, 16, 3, VIPS_FORMAT_UCHAR);
    vips_image_set_int(pixels, "orientation", 6);
    ASSERT_EQ(vips_image_write_to_file(pixels, image.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(pixels);

    const PostRef ref = post("Look https://example.com", image);
    EXPECT_EQ(ref.id, "at://did:plc:alice/app.bsky.feed.post/3k1");
    EXPECT_EQ(ref.address, "https://bsky.app/profile/alice.test/post/3k1");

    const RecordedRequest upload = fake.requests("POST", UPLOAD_BLOB).at(0);
    EXPECT_EQ(upload.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(upload.body_size, std::filesystem::file_size(image));
    EXPECT_EQ(upload.header("Authorization"), "Bearer access-token-1");

    const nlohmann::json body = body_of(fake.requests("POST", CREATE_RECORD).at(0));
    EXPECT_EQ(body["repo"], "did:plc:alice");
    EXPECT_EQ(body["collection"], "app.bsky.feed.post");
    const nlohmann::json& record = body["record"];
    EXPECT_EQ(record["$type"], "app.bsky.feed.post");
    EXPECT_EQ(record["text"], "Look https://example.com");
    EXPECT_TRUE(std::regex_match(record["createdAt"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << record["createdAt"];
    EXPECT_EQ(record["facets"][0]["features"][0]["uri"], "https://example.com");
    EXPECT_EQ(record["embed"], nlohmann::json::parse(R"({"$type":"app.bsky.embed.images","images":[{"alt":"",
        "image":)" + BLOB + R"(,"aspectRatio":{"width":16,"height":32}}]})"));
}

TEST_F(BlueskyClient, ImageOverTheLimitIsFittedOrRefused) {
    const std::string large = folder.file("large.jpg", std::string(BLUESKY_MAX_IMAGE_BYTES + 1, 'x'));
    EXPECT_EQ(failure_of([&] { post("Hello", large); }),
              "The image large.jpg is 2,000,001 bytes; Bluesky takes at most 2,000,000 bytes per image.");
    EXPECT_EQ(fake.count("POST", UPLOAD_BLOB), 0u);

    std::vector<std::pair<std::string, std::uintmax_t>> asked;
    const BlueskyImageFit fit = [&](const std::string& path, std::uintmax_t max_bytes) {
        asked.emplace_back(path, max_bytes);
        return image;
    };
    post_bluesky_media(session, large, "Hello", false, call, fit);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::uintmax_t>>{{large, BLUESKY_MAX_IMAGE_BYTES}}));
    EXPECT_EQ(fake.requests("POST", UPLOAD_BLOB).at(0).body_size, std::filesystem::file_size(image));
}

TEST_F(BlueskyClient, VideoGoesThroughTheVideoServiceWithAServiceTokenAndJobPolling) {
    fake.reply("GET", SERVICE_AUTH, {200, R"({"token":"service-token-xyz"})"});
    fake.reply("POST", UPLOAD_VIDEO, {200, R"({"jobId":"job1","did":"did:plc:alice","state":"JOB_STATE_CREATED"})"});
    const std::string video_blob = R"({"$type":"blob","ref":{"$link":"bafvid"},"mimeType":"video/mp4","size":5})";
    fake.script(
        "GET", JOB_STATUS,
        {{200, R"({"jobStatus":{"jobId":"job1","did":"did:plc:alice","state":"JOB_STATE_ENCODING","progress":50}})"},
         {200, R"({"jobStatus":{"jobId":"job1","did":"did:plc:alice","state":"JOB_STATE_COMPLETED","blob":)" +
                   video_blob + "}}"}});

    post("A clip #video", CLIP, /*is_video=*/true);

    const RecordedRequest token = fake.requests("GET", SERVICE_AUTH).at(0);
    EXPECT_EQ(token.query_value("aud"), "did:web:pds.example.com");  // the PDS of the DID document
    EXPECT_EQ(token.query_value("lxm"), "com.atproto.repo.uploadBlob");
    EXPECT_GT(std::stoll(token.query_value("exp").value_or("0")), 1'700'000'000);
    const RecordedRequest upload = fake.requests("POST", UPLOAD_VIDEO).at(0);
    EXPECT_EQ(upload.header("Authorization"), "Bearer service-token-xyz");
    EXPECT_EQ(upload.query, (testing::Pairs{{"did", "did:plc:alice"}, {"name", "clip_2s.mp4"}}));
    EXPECT_EQ(upload.header("Content-Type"), "video/mp4");
    EXPECT_EQ(upload.body_size, std::filesystem::file_size(CLIP));
    for (const RecordedRequest& poll : fake.requests("GET", JOB_STATUS)) EXPECT_EQ(poll.query_value("jobId"), "job1");
    EXPECT_EQ(fake.count("GET", JOB_STATUS), 2u);
    EXPECT_EQ(clock.slept_total(), 2 * BLUESKY_VIDEO_POLL_INTERVAL);
    EXPECT_EQ(fake.count("POST", UPLOAD_BLOB), 0u);

    const MediaFacts facts = probe_media(CLIP);
    const nlohmann::json record = record_of(fake.requests("POST", CREATE_RECORD).at(0));
    EXPECT_EQ(record["embed"], (nlohmann::json{{"$type", "app.bsky.embed.video"},
                                               {"video", nlohmann::json::parse(video_blob)},
                                               {"aspectRatio", {{"width", facts.width}, {"height", facts.height}}}}));
}

TEST_F(BlueskyClient, StopEndsTheWaitForTheVideoJob) {
    fake.reply("GET", SERVICE_AUTH, {200, R"({"token":"service-token-xyz"})"});
    fake.reply("POST", UPLOAD_VIDEO, {200, R"({"jobId":"job1","state":"JOB_STATE_CREATED"})"});
    fake.reply("GET", JOB_STATUS, {200, R"({"jobStatus":{"jobId":"job1","state":"JOB_STATE_ENCODING"}})"});
    call.stop = [&] { return fake.count("GET", JOB_STATUS) >= 1; };
    EXPECT_EQ(failure_of([&] { post("A clip", CLIP, true); }), "Stopped while waiting for Bluesky.");
    EXPECT_EQ(fake.count("GET", JOB_STATUS), 1u);
    EXPECT_EQ(fake.count("POST", CREATE_RECORD), 0u);
}

TEST_F(BlueskyClient, FailedVideoJobIsRefusedWithTheServicesReason) {
    fake.reply("GET", SERVICE_AUTH, {200, R"({"token":"service-token-xyz"})"});
    fake.reply("POST", UPLOAD_VIDEO, {200, R"({"jobStatus":{"jobId":"job1","state":"JOB_STATE_ENCODING"}})"});
    fake.reply("GET", JOB_STATUS,
               {200, R"({"jobStatus":{"jobId":"job1","state":"JOB_STATE_FAILED","error":"Video too long"}})"});
    EXPECT_EQ(failure_of([&] { post("A clip", CLIP, true); }), "Bluesky could not process the video: Video too long.");
    EXPECT_EQ(fake.count("POST", CREATE_RECORD), 0u);
}

}  // namespace
}  // namespace quintaro

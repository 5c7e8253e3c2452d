#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "platforms/reddit/client.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::expect_stopped_before_sending;
using testing::failure_of;
using testing::NamedCalls;
using testing::Pairs;
using testing::RecordedRequest;
using testing::Reply;

const std::string TOKEN = "rtok-0123456789abcdef";
const std::string CLIENT_ID = "app-id-42";
const std::string SECRET = "app-secret-xyz987";
const std::string PASSWORD = "hunter2-pass";
const std::string USER = "ann";
const std::string USER_AGENT = "desktop:app-id-42:v2.0 (by /u/ann)";
// The account as a check leaves it: r/pics found and chosen, not signed in yet.
RedditAccount checked_account() {
    return {.client_id = CLIENT_ID,
            .client_secret = SECRET,
            .username = USER,
            .password = PASSWORD,
            .subreddits = {{"pics", "pics talk"}},
            .sub_choice = "r/pics - pics talk"};
}

// The account signed in with `token`, good for an hour from now.
RedditAccount signed_in_account(const std::string& token = TOKEN) {
    RedditAccount account = checked_account();
    account.sign_in->keep(account, {.access_token = token, .expires_in = 3600});
    return account;
}

std::string token_reply(const std::string& token, int expires_in = 3600) {
    return nlohmann::json{{"access_token", token}, {"token_type", "bearer"}, {"expires_in", expires_in}, {"scope", "*"}}
        .dump();
}

std::string base64(const std::string& text) {
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string value_of(const Pairs& pairs, const std::string& name) {
    for (const auto& [key, value] : pairs) {
        if (key == name) return value;
    }
    return "(missing)";
}

// A subscription listing page: (name, type) pairs and the "after" cursor (none when empty).
std::string listing(const std::vector<std::pair<std::string, std::string>>& subs, const std::string& after) {
    nlohmann::json children = nlohmann::json::array();
    for (const auto& [name, type] : subs) {
        children.push_back(
            {{"kind", "t5"}, {"data", {{"display_name", name}, {"title", name + " talk"}, {"subreddit_type", type}}}});
    }
    nlohmann::json data = {{"children", children}};
    data["after"] = after.empty() ? nlohmann::json(nullptr) : nlohmann::json(after);
    return nlohmann::json{{"kind", "Listing"}, {"data", data}}.dump();
}

// The answer to an image or video submission as Reddit gives it: no id or address of the post;
// Reddit's clock in "Date".
const std::string SUBMITTED_DATE = "Tue, 14 Nov 2023 22:13:20 GMT";
constexpr double SUBMITTED_AT = 1700000000;  // SUBMITTED_DATE
const std::string MEDIA_SUBMITTED =
    R"({"json":{"errors":[],"data":{"user_submitted_page":"https://www.reddit.com/user/ann/submitted/",)"
    R"("websocket_url":"wss://ws-0123.wss.redditmedia.com/rte_images/x1?m=AQAA"}}})";

// One of the user's submissions, as GET /user/<name>/submitted lists it.
struct Listed {
    std::string id;
    std::string subreddit;
    std::string title;
    double created_utc;
};

// The user's submissions, newest first.
std::string submissions(const std::vector<Listed>& posts) {
    nlohmann::json children = nlohmann::json::array();
    for (const Listed& post : posts) {
        children.push_back({{"kind", "t3"},
                            {"data",
                             {{"id", post.id},
                              {"name", "t3_" + post.id},
                              {"title", post.title},
                              {"subreddit", post.subreddit},
                              {"created_utc", post.created_utc},
                              {"permalink", "/r/" + post.subreddit + "/comments/" + post.id + "/hello_world/"}}}});
    }
    return nlohmann::json{{"kind", "Listing"}, {"data", {{"after", nullptr}, {"children", children}}}}.dump();
}

std::vector<std::string> bearers(const std::vector<RecordedRequest>& sent) {
    std::vector<std::string> shown;
    for (const auto& request : sent) shown.push_back(request.header("Authorization").value_or("(none)"));
    return shown;
}

// The sign-in and the API on one fake.
class RedditClient : public ClientTest {
protected:
    RedditClient() : ClientTest({{&Endpoints::reddit_auth}, {&Endpoints::reddit}}) {}

    RedditAccount account = signed_in_account();
    std::string image = folder.file("photo.png", "png bytes");
    std::string video = folder.file("clip.MP4", "video bytes");
    std::string poster = folder.file("poster_clip.jpg", "jpeg bytes");

    // Leases name the fake's "/storage/" with a key per file; the storage answers `storage_reply`.
    void lease_per_file(const Reply& storage_reply = {201, ""}) {
        const std::string action = fake.url() + "/storage/";
        fake.handle("POST", "/api/media/asset.json", [action](const RecordedRequest& request) {
            const std::string file = value_of(request.form(), "filepath");
            const nlohmann::json fields = nlohmann::json::array({
                {{"name", "x-amz-credential"}, {"value", "cred"}},
                {{"name", "key"}, {"value", "rte/" + file}},
                {{"name", "success_action_status"}, {"value", 201}},
                {{"name", "acl"}},
                {{"name", ""}, {"value", "dropped"}},
            });
            return Reply{200, nlohmann::json{{"args", {{"action", action}, {"fields", fields}}}}.dump()};
        });
        fake.reply("POST", "/storage/", storage_reply);
    }
    void submit_reply(const std::string& body = R"({"json":{"errors":[],"data":{"id":"t3_abc","url":"u"}}})") {
        fake.reply("POST", "/api/submit", {200, body});
    }
    std::string post(const std::string& media, const std::string& title = "Hello",
                     const std::optional<std::string>& cover = std::nullopt) {
        return post_reddit_media(account, {.title = title, .media_path = media, .poster_path = cover}, call).id;
    }
    Pairs submitted() const { return fake.requests("POST", "/api/submit").at(0).form(); }
};

TEST_F(RedditClient, TokenRequestUsesBasicAuthAndTheAppsUserAgent) {
    fake.reply("POST", "/api/v1/access_token", {200, token_reply("T-1", 86400)});
    const RedditToken token = reddit_get_token(account, call);
    EXPECT_EQ(token.access_token, "T-1");
    EXPECT_EQ(token.expires_in, 86400);

    const auto sent = fake.requests("POST", "/api/v1/access_token").at(0);
    EXPECT_EQ(sent.header("Authorization"), "Basic " + base64(CLIENT_ID + ":" + SECRET));
    EXPECT_EQ(sent.header("User-Agent"), USER_AGENT) << "the same agent as every other call";
    EXPECT_EQ(sent.form(), (Pairs{{"grant_type", "password"}, {"username", USER}, {"password", PASSWORD}}));

    fake.reply("POST", "/api/v1/access_token", {200, R"({"access_token":"T-2","token_type":"bearer"})"});
    EXPECT_EQ(reddit_get_token(account, call).expires_in, REDDIT_TOKEN_LIFE) << "no life given: Reddit's hour";
}

// Reddit refuses a grant with HTTP 200 and an error instead of a token: a wrong password, a user
// who is no developer of the app or an account with two-factor sign-in all get "invalid_grant".
TEST_F(RedditClient, GrantAnsweredWithoutATokenIsRefusedCredentials) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"error": "invalid_grant"})", REDDIT_SIGN_IN_REFUSED},
        {R"({"error": "unauthorized_client", "error_description": "Only script apps may use password auth"})",
         "Reddit refused the sign-in: unauthorized_client (Only script apps may use password auth)."},
        {R"({"token_type": "bearer"})", "Reddit refused the sign-in."},
    };
    for (const auto& [body, expected] : cases) {
        fake.reply("POST", "/api/v1/access_token", {200, body});
        try {
            reddit_get_token(account, call);
            ADD_FAILURE() << body;
        } catch (const AppError& error) {
            EXPECT_EQ(error.what(), expected);
            EXPECT_EQ(error.kind(), FailureKind::CredentialsRefused) << body;
        }
    }
    // The window's discovery shows this instead of the listing refused for an empty token.
    fake.reply("POST", "/api/v1/access_token", {200, R"({"error": "invalid_grant"})"});
    EXPECT_EQ(failure_of([&] { discover_reddit_subreddits(checked_account(), call); }), REDDIT_SIGN_IN_REFUSED);
    EXPECT_EQ(fake.count("GET", "/subreddits/mine/subscriber"), 0u);
}

TEST_F(RedditClient, TokenFailuresNeverShowSecretOrPassword) {
    const std::vector<std::pair<Reply, std::string>> cases = {
        {{401, R"({"message":"Unauthorized","error":401})"}, "Reddit token request failed (HTTP 401): Unauthorized"},
        {{400, "bad secret " + SECRET + " or password " + PASSWORD, "text/plain"},
         "Reddit token request failed (HTTP 400): bad secret <hidden> or password <hidden>"},
        {{200, "<html>" + PASSWORD + "</html>", "text/html"},
         "Reddit token request failed (HTTP 200): <html><hidden></html>"},
    };
    for (const auto& [reply, expected] : cases) {
        fake.reply("POST", "/api/v1/access_token", reply);
        EXPECT_EQ(failure_of([&] { reddit_get_token(account, call); }), expected);
    }
}

TEST(RedditHeaders, BearerAndUserAgentOfTheApp) {
    EXPECT_EQ(reddit_headers(TOKEN, CLIENT_ID, USER),
              (Pairs{{"Authorization", "Bearer " + TOKEN}, {"User-Agent", USER_AGENT}}));
}

TEST_F(RedditClient, SubredditsArePublicOnlyAndPagedByAfter) {
    fake.handle("GET", "/subreddits/mine/subscriber", [](const RecordedRequest& request) {
        if (!request.query_value("after")) {
            return Reply{200, listing({{"pics", "public"}, {"secret", "private"}, {"club", "restricted"}}, "t5_1")};
        }
        return Reply{200, listing({{"videos", "public"}, {"gold", "gold_restricted"}}, "")};
    });
    std::vector<std::string> shown;
    for (const auto& sub : discover_reddit_subreddits(account, call)) shown.push_back(sub.display_name());
    EXPECT_EQ(shown, (std::vector<std::string>{"r/pics - pics talk", "r/videos - videos talk"}));

    const auto sent = fake.requests("GET", "/subreddits/mine/subscriber");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].query, (Pairs{{"limit", "100"}}));
    EXPECT_EQ(sent[1].query, (Pairs{{"limit", "100"}, {"after", "t5_1"}}));
    for (const auto& request : sent) {
        EXPECT_EQ(request.header("Authorization"), "Bearer " + TOKEN);
        EXPECT_EQ(request.header("User-Agent"), USER_AGENT);
    }
}

TEST_F(RedditClient, ListingThatNeverEndsStopsAfterFivePages) {
    fake.reply("GET", "/subreddits/mine/subscriber", {200, listing({{"pics", "public"}}, "again")});
    EXPECT_EQ(discover_reddit_subreddits(account, call).size(), 5u);
    EXPECT_EQ(fake.count("GET", "/subreddits/mine/subscriber"), 5u);
}

TEST_F(RedditClient, ListingFailuresHideTheToken) {
    fake.reply("GET", "/subreddits/mine/subscriber", {403, R"({"message":"Forbidden for )" + TOKEN + R"("})"});
    EXPECT_EQ(failure_of([&] { discover_reddit_subreddits(account, call); }),
              "Fetch Reddit subreddits failed (HTTP 403): Forbidden for <hidden>");
    fake.reply("GET", "/subreddits/mine/subscriber", {200, "<html/>", "text/html"});
    EXPECT_EQ(failure_of([&] { discover_reddit_subreddits(account, call); }),
              "Fetch Reddit subreddits failed (HTTP 200): <html/>");
}

TEST(RedditUploadAddress, SchemeLessActionGetsHttps) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"//reddit-uploaded-media.s3-accelerate.amazonaws.com",
         "https://reddit-uploaded-media.s3-accelerate.amazonaws.com"},
        {"https://host/up", "https://host/up"},
        {"http://127.0.0.1:9/storage", "http://127.0.0.1:9/storage"},
        {"host/up", "host/up"},  // left for the HTTP layer to refuse, never guessed
    };
    for (const auto& [action, expected] : cases) EXPECT_EQ(reddit_upload_address(action), expected) << action;
}

TEST(RedditLocation, ReadsTheRootsLocationChildWhateverItsPrefix) {
    const std::optional<std::string> none;
    const std::string decoded = "https://host/rte/a b.png";
    const std::vector<std::tuple<const char*, std::string, std::optional<std::string>>> cases = {
        {"plain", "<PostResponse><Location>https://host/rte%2Fa%20b.png</Location></PostResponse>", decoded},
        {"prefixed",
         R"(<?xml version="1.0" encoding="UTF-8"?><s3:PostResponse xmlns:s3="http://s3.amazonaws.com/doc/2006-03-01/">)"
         "<s3:Bucket>b</s3:Bucket><s3:Location>https://host/rte%2Fa%20b.png</s3:Location></s3:PostResponse>",
         decoded},
        {"default namespace",
         R"(<PostResponse xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)"
         "\n  <Location>\n    https://host/x.png\n  </Location>\n</PostResponse>",
         "https://host/x.png"},
        {"entity in text", "<R><Location>https://host/a?x=1&amp;y=2</Location></R>", "https://host/a?x=1&y=2"},
        {"empty", "", none},
        {"blank", " \n\t ", none},
        {"malformed", "<PostResponse><Location>https://host/a", none},
        {"not xml", R"({"location":"https://host/a"})", none},
        {"no location", "<PostResponse><Key>k</Key></PostResponse>", none},
        {"empty location", "<PostResponse><Location/></PostResponse>", none},
        {"nested deeper", "<R><Inner><Location>https://host/a</Location></Inner></R>", none},
        {"over-long", "<R><Location>https://host/a</Location>" + std::string(70 * 1024, ' ') + "</R>", none},
    };
    for (const auto& [name, reply, expected] : cases) EXPECT_EQ(reddit_location_of(reply), expected) << name;
}

TEST_F(RedditClient, AssetUploadSendsLeaseFieldsInOrderThenTheFileWithoutApiHeaders) {
    lease_per_file({201, "<PostResponse><Location>https://cdn.example/rte%2Fphoto.png</Location></PostResponse>",
                    "application/xml"});
    EXPECT_EQ(reddit_upload_asset(account, image, call), "https://cdn.example/rte/photo.png");

    const auto lease = fake.requests("POST", "/api/media/asset.json").at(0);
    EXPECT_EQ(lease.form(), (Pairs{{"filepath", "photo.png"}, {"mimetype", "image/png"}}));
    EXPECT_EQ(lease.header("Authorization"), "Bearer " + TOKEN);
    EXPECT_EQ(lease.header("User-Agent"), USER_AGENT);

    const auto upload = fake.requests("POST", "/storage/").at(0);
    EXPECT_EQ(testing::part_names(upload),
              (std::vector<std::string>{"x-amz-credential", "key", "success_action_status", "acl", "file"}));
    EXPECT_EQ(upload.part("key")->content, "rte/photo.png");
    EXPECT_EQ(upload.part("key")->file_name, "");
    EXPECT_EQ(upload.part("success_action_status")->content, "201");
    EXPECT_EQ(upload.part("acl")->content, "");
    EXPECT_EQ(upload.part("file")->file_name, "photo.png");
    EXPECT_EQ(upload.part("file")->content_type, "image/png");
    EXPECT_EQ(upload.part("file")->content, "png bytes");
    EXPECT_FALSE(upload.header("Authorization"));
    EXPECT_NE(upload.header("User-Agent"), USER_AGENT);
}

TEST_F(RedditClient, ReplyWithoutLocationFallsBackToTheKey) {
    const std::string key_address = fake.url() + "/storage/rte/photo.png";
    const std::vector<std::pair<const char*, Reply>> cases = {
        {"empty reply", {201, ""}},
        {"no location", {201, "<PostResponse><ETag>e</ETag></PostResponse>", "application/xml"}},
        {"malformed", {200, "<PostResponse><Loc", "application/xml"}},
        {"huge", {201, "<R>" + std::string(2 << 20, 'x') + "</R>", "application/xml"}},
    };
    for (const auto& [name, reply] : cases) {
        fake.clear();
        lease_per_file(reply);
        EXPECT_EQ(reddit_upload_asset(account, image, call), key_address) << name;
    }
}

TEST_F(RedditClient, AssetUploadFailures) {
    struct Case {
        const char* name;
        Reply lease;
        Reply storage;
        std::string expected;
    };
    const std::string storage = fake.url() + "/storage";
    const std::string no_key = R"({"args":{"action":")" + storage +
                               R"(","fields":[{"name":"acl","value":"private"},{"name":"key","value":""}]}})";
    const std::vector<Case> cases = {
        {"lease refused",
         {403, R"({"message":"Forbidden )" + TOKEN + R"("})"},
         {201, ""},
         "Reddit asset registration failed (HTTP 403): Forbidden <hidden>"},
        {"lease unreadable",
         {200, "<html/>", "text/html"},
         {201, ""},
         "Reddit asset registration failed (HTTP 200): <html/>"},
        {"no action",
         {200, R"({"args":{"fields":[{"name":"key","value":"k"}]}})"},
         {201, ""},
         "Reddit did not return upload details for this file."},
        {"no fields",
         {200, R"({"args":{"action":")" + storage + R"(","fields":[]}})"},
         {201, ""},
         "Reddit did not return upload details for this file."},
        {"no args", {200, R"({"asset":{}})"}, {201, ""}, "Reddit did not return upload details for this file."},
        {"storage refused",
         {200, no_key},
         {403, "<Error><Code>AccessDenied</Code></Error>", "application/xml"},
         "Reddit media upload failed (HTTP 403): <Error><Code>AccessDenied</Code></Error>"},
        {"no location and no key",
         {200, no_key},
         {201, ""},
         "Reddit accepted the upload but gave no media URL. Try this file again."},
    };
    for (const auto& c : cases) {
        fake.clear();
        fake.reply("POST", "/api/media/asset.json", c.lease);
        fake.reply("POST", "/storage", c.storage);
        EXPECT_EQ(failure_of([&] { reddit_upload_asset(account, image, call); }), c.expected) << c.name;
    }
}

TEST_F(RedditClient, ImagePostSubmitsTheAssetWithTitleCutTo300) {
    lease_per_file();
    submit_reply();
    const std::string title = std::string(290, 't') + std::string(30, 'u');
    EXPECT_EQ(post(image, title), "t3_abc");

    EXPECT_EQ(submitted(), (Pairs{{"api_type", "json"},
                                  {"sr", "pics"},
                                  {"title", title.substr(0, 300)},
                                  {"url", fake.url() + "/storage/rte/photo.png"},
                                  {"sendreplies", "true"},
                                  {"resubmit", "true"},
                                  {"kind", "image"}}));
    const auto submit = fake.requests("POST", "/api/submit").at(0);
    EXPECT_EQ(submit.header("Authorization"), "Bearer " + TOKEN);
    EXPECT_EQ(submit.header("User-Agent"), USER_AGENT);
    EXPECT_EQ(lines, (std::vector<std::string>{"  Reddit media uploaded; submitting post ..."}));
}

TEST_F(RedditClient, VideoPostUploadsThePosterAsASecondAsset) {
    lease_per_file();
    submit_reply(R"({"json":{"errors":[],"data":{"user_submitted_page":"https://reddit/u/ann/submitted/"}}})");
    post(video, "Clip", poster);

    std::vector<std::string> leased;
    for (const auto& lease : fake.requests("POST", "/api/media/asset.json"))
        leased.push_back(value_of(lease.form(), "filepath"));
    EXPECT_EQ(leased, (std::vector<std::string>{"clip.MP4", "poster_clip.jpg"}));
    EXPECT_EQ(value_of(submitted(), "kind"), "video");
    EXPECT_EQ(value_of(submitted(), "url"), fake.url() + "/storage/rte/clip.MP4");
    EXPECT_EQ(value_of(submitted(), "video_poster_url"), fake.url() + "/storage/rte/poster_clip.jpg");
}

TEST_F(RedditClient, VideoWithoutPosterUploadsTheVideoThenFailsWithoutSubmitting) {
    lease_per_file();
    submit_reply();
    for (const std::optional<std::string>& cover : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        fake.clear();
        EXPECT_EQ(failure_of([&] { post(video, "Clip", cover); }),
                  "Reddit video posts need a thumbnail image, which could not be generated for this file.");
        EXPECT_EQ(fake.count("POST", "/api/media/asset.json"), 1u);
        EXPECT_EQ(fake.count("POST", "/storage/"), 1u);
        EXPECT_EQ(fake.count("POST", "/api/submit"), 0u);
    }
}

TEST_F(RedditClient, SubmissionReplies) {
    struct Case {
        const char* name;
        Reply reply;
        std::string expected;  // the returned id, or the failure
    };
    const std::vector<Case> cases = {
        {"id", {200, R"({"json":{"errors":[],"data":{"id":"t3_x","url":"https://u"}}})"}, "t3_x"},
        {"nothing identifying", {200, R"({"json":{"errors":[]}})"}, ""},
        {"errors list",
         {200,
          R"({"json":{"errors":[["SUBREDDIT_NOEXIST","that subreddit doesn't exist","sr"],["RATELIMIT","slow down"],"plain"]}})"},
         "Reddit refused this post: SUBREDDIT_NOEXIST: that subreddit doesn't exist (sr); RATELIMIT: slow down; plain"},
        {"errors echo the token",
         {200, R"({"json":{"errors":[["BAD_TOKEN",")" + TOKEN + R"("]]}})"},
         "Reddit refused this post: BAD_TOKEN: <hidden>"},
        {"refused",
         {500, R"({"message":"Internal Server Error"})"},
         "Reddit post submission failed (HTTP 500): Internal Server Error"},
        {"unreadable", {200, "<html/>", "text/html"}, "Reddit post submission failed (HTTP 200): <html/>"},
    };
    lease_per_file();
    for (const auto& c : cases) {
        fake.reply("POST", "/api/submit", c.reply);
        std::string outcome;
        try {
            outcome = post(image);
        } catch (const AppError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.expected) << c.name;
    }
}

// The address is the submission's own page as the answer gives it; the user's list of submissions
// is no id or address of the post. (Without the answer's "Date" nothing is looked up.)
TEST_F(RedditClient, SubmissionAddressIsTheUrlOfTheAnswerOnly) {
    struct Case {
        const char* name;
        const char* data;
        const char* id;
        const char* address;
    };
    const std::vector<Case> cases = {
        {"id and url", R"({"id":"t3_x","url":"https://www.reddit.com/r/pics/comments/x/hello/"})", "t3_x",
         "https://www.reddit.com/r/pics/comments/x/hello/"},
        {"user page only", R"({"user_submitted_page":"https://www.reddit.com/user/ann/submitted/"})", "", ""},
        {"nothing", "{}", "", ""},
    };
    lease_per_file();
    for (const auto& c : cases) {
        submit_reply(std::string(R"({"json":{"errors":[],"data":)") + c.data + "}}");
        const PostRef post = post_reddit_media(account, {.title = "Hello", .media_path = image}, call);
        EXPECT_EQ(post.id, c.id) << c.name;
        EXPECT_EQ(post.address, c.address) << c.name;
    }
}

// A token lasts what its answer says: a call shortly before it runs out signs in anew, from any
// copy of the account (a run's settings are copies), and so do other credentials.
TEST_F(RedditClient, TokenIsFetchedAgainBeforeItRunsOut) {
    timing::VirtualClock clock;
    fake.script("POST", "/api/v1/access_token",
                {{200, token_reply("T-1", 3600)}, {200, token_reply("T-2", 3600)}, {200, token_reply("T-3", 3600)}});
    fake.reply("GET", "/subreddits/mine/subscriber", {200, listing({{"pics", "public"}}, "")});
    const RedditAccount first = checked_account();
    const RedditAccount copy = first;

    discover_reddit_subreddits(first, call);
    clock.advance(3600 - REDDIT_TOKEN_MARGIN - 10);
    discover_reddit_subreddits(copy, call);
    clock.advance(20);  // less than the margin left
    discover_reddit_subreddits(copy, call);
    RedditAccount retyped = copy;
    retyped.password = "a-new-password";
    discover_reddit_subreddits(retyped, call);

    EXPECT_EQ(bearers(fake.requests("GET", "/subreddits/mine/subscriber")),
              (std::vector<std::string>{"Bearer T-1", "Bearer T-1", "Bearer T-2", "Bearer T-3"}));
    const auto grants = fake.requests("POST", "/api/v1/access_token");
    ASSERT_EQ(grants.size(), 3u);
    EXPECT_EQ(value_of(grants[2].form(), "password"), "a-new-password");
    EXPECT_EQ(first.sign_in->token(), "T-3");
}

// A token Reddit refuses (revoked, or run out early) is replaced once and the call sent once
// more; refused again, the call fails as refused credentials.
TEST_F(RedditClient, RefusedTokenIsReplacedOnceAndTheCallRepeatedOnce) {
    const Reply unauthorized{401, R"({"message": "Unauthorized", "error": 401})"};
    fake.script("POST", "/api/v1/access_token", {{200, token_reply("T-NEW")}, {200, token_reply("T-NEWER")}});
    fake.script("GET", "/subreddits/mine/subscriber", {unauthorized, {200, listing({{"pics", "public"}}, "")}});
    EXPECT_EQ(discover_reddit_subreddits(account, call).size(), 1u);
    EXPECT_EQ(bearers(fake.requests("GET", "/subreddits/mine/subscriber")),
              (std::vector<std::string>{"Bearer " + TOKEN, "Bearer T-NEW"}));

    fake.clear();
    fake.reply("GET", "/subreddits/mine/subscriber", unauthorized);
    try {
        discover_reddit_subreddits(account, call);
        ADD_FAILURE() << "a second 401 must fail";
    } catch (const AppError& error) {
        EXPECT_STREQ(error.what(), "Fetch Reddit subreddits failed (HTTP 401): Unauthorized");
        EXPECT_EQ(error.kind(), FailureKind::CredentialsRefused);
    }
    EXPECT_EQ(bearers(fake.requests("GET", "/subreddits/mine/subscriber")),
              (std::vector<std::string>{"Bearer T-NEW", "Bearer T-NEWER"}));
    EXPECT_EQ(fake.count("POST", "/api/v1/access_token"), 1u);
}

// A submission refused for its token made nothing public: it goes once more with a new token,
// and a sign-in that fails in between leaves the post not sent, free to be tried again.
TEST_F(RedditClient, SubmissionRefusedForItsTokenIsSentAgainWithANewOne) {
    const Reply unauthorized{401, R"({"message": "Unauthorized", "error": 401})"};
    lease_per_file();
    fake.script(
        "POST", "/api/submit",
        {unauthorized,
         {200,
          R"({"json":{"errors":[],"data":{"id":"abc","url":"https://www.reddit.com/r/pics/comments/abc/hello/"}}})"}});
    fake.reply("POST", "/api/v1/access_token", {200, token_reply("T-NEW")});
    PublicationMark mark;
    CallContext marked = call;
    marked.publication = &mark;
    EXPECT_EQ(post_reddit_media(account, {.title = "Hello", .media_path = image}, marked).id, "abc");
    EXPECT_EQ(mark.stage(), PublicationMark::Stage::Public);
    EXPECT_EQ(bearers(fake.requests("POST", "/api/submit")),
              (std::vector<std::string>{"Bearer " + TOKEN, "Bearer T-NEW"}));

    fake.clear();
    fake.reply("POST", "/api/submit", unauthorized);
    fake.reply("POST", "/api/v1/access_token", {.break_off = true});
    PublicationMark second;
    marked.publication = &second;
    try {
        post_reddit_media(account, {.title = "Hello", .media_path = image}, marked);
        ADD_FAILURE() << "the sign-in was cut off";
    } catch (const std::exception& error) {
        EXPECT_EQ(failure_kind(error), FailureKind::NoConnection) << error.what();
    }
    EXPECT_EQ(second.stage(), PublicationMark::Stage::NotSent);
    EXPECT_EQ(fake.count("POST", "/api/submit"), 1u);
}

// An image or video post is found among the user's newest submissions once Reddit has made it:
// the oldest one with its title (blanks aside), subreddit (case aside), made after it was sent.
// The look-up comes after the post is out.
TEST_F(RedditClient, MediaPostIsFoundAmongTheUsersNewestSubmissions) {
    timing::VirtualClock clock;
    lease_per_file();
    fake.reply("POST", "/api/submit", {200, MEDIA_SUBMITTED, "application/json", {{"Date", SUBMITTED_DATE}}});
    const Listed older{"old1", "pics", "Hello world", SUBMITTED_AT - 40};
    fake.script("GET", "/user/ann/submitted",
                {{200, submissions({older})},  // not made yet
                 {200, submissions({{"later1", "pics", "Hello world", SUBMITTED_AT + 9},
                                    {"else1", "aww", "Hello world", SUBMITTED_AT + 4},
                                    {"abc", "Pics", "Hello   world", SUBMITTED_AT + 3},
                                    {"other1", "pics", "Hello", SUBMITTED_AT + 2},
                                    older})}});
    PublicationMark mark;
    CallContext marked = call;
    marked.publication = &mark;

    const PostRef found = post_reddit_media(account, {.title = "Hello world", .media_path = image}, marked);
    EXPECT_EQ(found.id, "abc");
    EXPECT_EQ(found.address, "https://www.reddit.com/r/Pics/comments/abc/hello_world/");
    EXPECT_EQ(mark.stage(), PublicationMark::Stage::Public);

    const auto looked = fake.requests("GET", "/user/ann/submitted");
    ASSERT_EQ(looked.size(), 2u);
    EXPECT_EQ(looked[0].query, (Pairs{{"sort", "new"}, {"limit", "25"}, {"raw_json", "1"}}));
    EXPECT_EQ(looked[1].header("Authorization"), "Bearer " + TOKEN);
    EXPECT_EQ(looked[1].header("User-Agent"), USER_AGENT);
    EXPECT_EQ(fake.count("POST", "/api/submit"), 1u);
}

// The look-up never fails the post, which is out, nor sends it again: without Reddit's clock,
// when the post is not listed or the look-up fails, its address is not known.
TEST_F(RedditClient, MediaPostNotFoundHasNoAddress) {
    timing::VirtualClock clock;
    struct Case {
        const char* name;
        Reply submitted;
        Reply listed;
        std::size_t look_ups;
    };
    const Reply dated{200, MEDIA_SUBMITTED, "application/json", {{"Date", SUBMITTED_DATE}}};
    const std::string ours = submissions({{"abc", "pics", "Hello", SUBMITTED_AT + 3}});
    const std::vector<Case> cases = {
        {"answer without a date", {200, MEDIA_SUBMITTED}, {200, ours}, 0},
        {"answer with a date of another form",
         {200, MEDIA_SUBMITTED, "application/json", {{"Date", "1700000000"}}},
         {200, ours},
         0},
        {"never listed", dated, {200, submissions({{"old1", "pics", "Hello", SUBMITTED_AT - 30}})}, 3},
        {"listing refused", dated, {500, R"({"message": "Internal Server Error"})"}, 1},
        {"listing cut off", dated, {.break_off = true}, 1},
        {"listing unreadable", dated, {200, "<html/>", "text/html"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.clear();
        lease_per_file();
        fake.reply("POST", "/api/submit", c.submitted);
        fake.reply("GET", "/user/ann/submitted", c.listed);
        PublicationMark mark;
        CallContext marked = call;
        marked.publication = &mark;
        PostRef post{"x", "x"};
        EXPECT_NO_THROW(post = post_reddit_media(account, {.title = "Hello", .media_path = image}, marked));
        EXPECT_EQ(post.id, "");
        EXPECT_EQ(post.address, "");
        EXPECT_EQ(mark.stage(), PublicationMark::Stage::Public);
        EXPECT_EQ(fake.count("GET", "/user/ann/submitted"), c.look_ups);
        EXPECT_EQ(fake.count("POST", "/api/submit"), 1u);
    }
    EXPECT_EQ(lines.back(), "  Reddit post address not known: Reddit post look-up failed (HTTP 200): <html/>");
}

TEST_F(RedditClient, NoCallSendsAnythingOnceStopIsPressed) {
    const CallContext stopped{.log = log, .stop = [] { return true; }, .endpoints = fake.endpoints()};
    const NamedCalls calls = {
        {"token request", [&] { reddit_get_token(account, stopped); }},
        {"subreddits", [&] { discover_reddit_subreddits(account, stopped); }},
        {"asset upload", [&] { reddit_upload_asset(account, image, stopped); }},
        {"post", [&] { post_reddit_media(account, {.title = "Hello", .media_path = image}, stopped); }},
    };
    expect_stopped_before_sending(calls, fake);
}

TEST_F(RedditClient, PosterFrameIsDownloadedAsPosterAndTheFileStem) {
    const std::string run_folder = (folder.path() / "run").string();
    std::filesystem::create_directory(run_folder);
    EXPECT_EQ(reddit_poster_path(run_folder, "/media/Holiday clip.v2.mov"), run_folder + "/poster_Holiday clip.v2.jpg");

    fake.reply("GET", "/so/video/upload/clip.jpg", {200, "frame bytes", "image/jpeg"});
    const std::string target = reddit_poster_path(run_folder, video);
    EXPECT_EQ(download_to(fake.url() + "/so/video/upload/clip.jpg", target), run_folder + "/poster_clip.jpg");
    std::ifstream saved(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "frame bytes");
}

}  // namespace
}  // namespace quintaro

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/timing.h"
#include "platforms/meta/client.h"
#include "platforms/youtube/client.h"
#include "publishing/publisher.h"
#include "tests/support/client_fixtures.h"

// The real publishing rows, one network at a time, against fakes of the services: each row calls
// its client as the run would, logs its success line after the network entered the done set, and
// the staged copy (where one is made) is deleted after the row.

namespace quintaro {
namespace {

using testing::Pairs;
using testing::RecordedRequest;
using testing::Reply;
using testing::ScratchFolder;
using testing::ServiceFake;

const std::string CAPTION = "Fresh bread ✓";
const ManagedMetaAccount PAGE{"111", "Bakery", "EAAB-page-token-rows-1234", "17841", "bakery.ig"};
const Reply OK{200, R"({"success":true})"};
const std::string LINKEDIN_VIDEO = "urn:li:video:V1";
// A Reddit post with this title is never listed among the user's submissions.
const std::string REDDIT_NOT_LISTED = "Not listed yet";
// A Facebook video of the smallest size Graph takes.
const std::string VIDEO_BYTES(FACEBOOK_VIDEO_MIN_BYTES, 'v');

std::string value_of(const Pairs& pairs, const std::string& name) {
    for (const auto& [key, value] : pairs) {
        if (key == name) return value;
    }
    return "(missing)";
}

std::string part_of(const RecordedRequest& request, const std::string& name) {
    const auto* part = request.part(name);
    return part ? part->content : "(no part " + name + ")";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every service on one fake, each under its own path, so that one request log shows the order of
// staging, publishing and deletion. The staging host answers with addresses on the fake too, so
// that a still frame can be fetched from it.
class PublisherRows : public ::testing::Test {
protected:
    timing::VirtualClock clock;
    ServiceFake fake{{&Endpoints::cloudinary, "/cloudinary"},   {&Endpoints::graph, "/graph"},
                     {&Endpoints::graph_video, "/graph-video"}, {&Endpoints::google, "/google"},
                     {&Endpoints::linkedin, "/linkedin"},       {&Endpoints::x, "/x"},
                     {&Endpoints::pinterest, "/pinterest"},     {&Endpoints::reddit, "/reddit"},
                     {&Endpoints::telegram, "/telegram"}};
    ScratchFolder media;
    ScratchFolder temp;
    DoneSet done;
    std::vector<std::string> lines;
    std::vector<DoneSet> done_when_logged;  // the done set as each line was written
    LogCallback log = [this](const std::string& line) {
        lines.push_back(line);
        done_when_logged.push_back(done);
    };
    // The call context of one publishing attempt: the log above, `stop`, the fake's addresses.
    CallContext call_with(const StopPredicate& stop = {}) const {
        return {.log = log, .stop = stop, .endpoints = fake.endpoints()};
    }

    std::string staged_url(const std::string& type) const {
        return fake.url() + "/res/staged-" + type + (type == "video" ? ".mp4" : ".jpg");
    }
    std::string poster_url() const { return fake.url() + "/res/staged-video.jpg"; }

    void SetUp() override { answer_everything(); }

    // Every service answers as on a good day; a test then breaks what it needs broken.
    void answer_everything() {
        for (const std::string type : {"image", "video"}) {
            fake.reply("POST", "/cloudinary/demo/" + type + "/upload",
                       {200, R"({"secure_url":")" + staged_url(type) + R"(","public_id":"staged-)" + type + "\"}"});
            fake.reply("POST", "/cloudinary/demo/" + type + "/destroy", {200, R"({"result":"ok"})"});
        }
        fake.reply("GET", "/res/staged-video.jpg", {200, "frame bytes", "image/jpeg"});
        answer_meta();
        answer_youtube();
        answer_linkedin();
        answer_x();
        answer_pinterest();
        answer_reddit();
        answer_telegram();
        answer_mastodon();
    }

    void answer_meta() {
        fake.reply("POST", "/graph/v26.0/111/photos", {200, R"({"id":"p1","post_id":"111_p1"})"});
        // A Page video: the user token's app, its upload session, the one part, the publishing
        // request on the video host, the video's permalink.
        fake.reply("GET", "/graph/v26.0/debug_token", {200, R"({"data":{"app_id":"4242"}})"});
        fake.reply("POST", "/graph/v26.0/4242/uploads", {200, R"({"id":"upload:s1"})"});
        fake.reply("POST", "/graph/v26.0/upload:s1", {200, R"({"h":"h1"})"});
        fake.reply("POST", "/graph-video/v26.0/111/videos", {200, R"({"id":"v1"})"});
        fake.reply("GET", "/graph/v26.0/v1", {200, R"({"permalink_url":"/bakery/videos/v1/","id":"v1"})"});
        fake.handle("POST", "/graph/v26.0/111/video_reels", [this](const RecordedRequest& request) {
            if (value_of(request.form(), "upload_phase") != "start") return OK;
            return Reply{200, R"({"video_id":"reel-7","upload_url":")" + fake.url() + "/graph-upload/reel-7\"}"};
        });
        fake.reply("POST", "/graph-upload/reel-7", OK);
        fake.reply("GET", "/graph/v26.0/reel-7", {200, R"({"status":{"video_status":"ready"}})"});
        fake.reply("POST", "/graph/v26.0/17841/media", {200, R"({"id":"c1"})"});
        fake.reply("GET", "/graph/v26.0/c1", {200, R"({"status_code":"FINISHED","id":"c1"})"});
        fake.reply("POST", "/graph/v26.0/17841/media_publish", {200, R"({"id":"m1"})"});
        fake.reply("GET", "/graph/v26.0/m1", {200, R"({"permalink":"https://www.instagram.com/p/ABC123/","id":"m1"})"});
    }
    void answer_youtube() {
        const std::string session = fake.url() + "/google/upload/youtube/v3/videos?uploadType=resumable&upload_id=s1";
        fake.reply("POST", "/google/upload/youtube/v3/videos", {200, "", "text/plain", {{"Location", session}}});
        fake.reply("PUT", "/google/upload/youtube/v3/videos", {200, R"({"kind":"youtube#video","id":"vid123"})"});
    }
    void answer_linkedin() {
        fake.reply(
            "POST", "/linkedin/images",
            {200, R"({"value":{"uploadUrl":")" + fake.url() + R"(/linkedin-storage/img","image":"urn:li:image:I1"}})"});
        fake.reply("PUT", "/linkedin-storage/img", {201, ""});
        // A video goes up in two parts, split at half the size it was registered with.
        fake.handle("POST", "/linkedin/videos", [this](const RecordedRequest& request) {
            if (request.query_value("action") != "initializeUpload") return Reply{200, ""};
            const auto size =
                nlohmann::json::parse(request.body)["initializeUploadRequest"]["fileSizeBytes"].get<int>();
            const auto part = [&](int n, int first, int last) {
                return nlohmann::json{{"firstByte", first},
                                      {"lastByte", last},
                                      {"uploadUrl", fake.url() + "/linkedin-storage/video/" + std::to_string(n)}};
            };
            const nlohmann::json value = {
                {"video", LINKEDIN_VIDEO},
                {"uploadToken", "ut"},
                {"uploadInstructions", {part(1, 0, size / 2 - 1), part(2, size / 2, size - 1)}}};
            return Reply{200, nlohmann::json{{"value", value}}.dump()};
        });
        for (const std::string n : {"1", "2"}) {
            fake.reply("PUT", "/linkedin-storage/video/" + n, {200, "", "text/plain", {{"ETag", "\"e" + n + "\""}}});
        }
        fake.reply("GET", "/linkedin/videos/" + LINKEDIN_VIDEO, {200, R"({"status":"AVAILABLE"})"});
        fake.reply("POST", "/linkedin/posts", {201, "", "text/plain", {{"x-restli-id", "urn:li:share:1"}}});
    }
    void answer_x() {
        fake.reply("POST", "/x/2/media/upload/initialize", {200, R"({"data":{"id":"xm1"}})"});
        fake.reply("POST", "/x/2/media/upload/xm1/append", {200, R"({"data":{"expires_at":1}})"});
        fake.reply("POST", "/x/2/media/upload/xm1/finalize", {200, R"({"data":{"id":"xm1"}})"});  // nothing to wait for
        fake.reply("POST", "/x/2/tweets", {201, R"({"data":{"id":"t1"}})"});
    }
    void answer_pinterest() {
        fake.reply("POST", "/pinterest/media",
                   {201, R"({"media_id":"m7","upload_url":")" + fake.url() +
                             R"(/pinterest-storage","upload_parameters":{"key":"uploads/m7"}})"});
        fake.reply("POST", "/pinterest-storage", {204, ""});
        fake.reply("GET", "/pinterest/media/m7", {200, R"({"status":"succeeded"})"});
        fake.reply("POST", "/pinterest/pins", {201, R"({"id":"pin-1"})"});
    }
    void answer_reddit() {
        const std::string storage = fake.url() + "/reddit-storage/";
        fake.handle("POST", "/reddit/api/media/asset.json", [storage](const RecordedRequest& request) {
            const nlohmann::json fields = {{{"name", "key"}, {"value", "rte/" + value_of(request.form(), "filepath")}}};
            return Reply{200, nlohmann::json{{"args", {{"action", storage}, {"fields", fields}}}}.dump()};
        });
        fake.reply("POST", "/reddit-storage/", {201, ""});
        // As Reddit answers an image or video post: no id or address, its clock in "Date". The
        // post is then listed among the user's submissions, unless its title says otherwise.
        auto title = std::make_shared<std::string>();
        fake.handle("POST", "/reddit/api/submit", [title](const RecordedRequest& request) {
            *title = value_of(request.form(), "title");
            return Reply{
                200,
                R"({"json":{"errors":[],"data":{"user_submitted_page":"https://www.reddit.com/user/ann/submitted/"}}})",
                "application/json",
                {{"Date", "Tue, 14 Nov 2023 22:13:20 GMT"}}};
        });
        fake.handle("GET", "/reddit/user/ann/submitted", [title](const RecordedRequest&) {
            nlohmann::json children = nlohmann::json::array();
            if (*title != REDDIT_NOT_LISTED) {
                children.push_back({{"kind", "t3"},
                                    {"data",
                                     {{"id", "abc"},
                                      {"name", "t3_abc"},
                                      {"title", *title},
                                      {"subreddit", "pics"},
                                      {"created_utc", 1700000002.0},
                                      {"permalink", "/r/pics/comments/abc/post/"}}}});
            }
            return Reply{200, nlohmann::json{{"kind", "Listing"}, {"data", {{"children", children}}}}.dump()};
        });
    }

    void answer_telegram() {
        for (const std::string method : {"sendPhoto", "sendVideo"}) {
            fake.reply("POST", "/telegram/bottg-token-0123456789/" + method,
                       {200, R"({"ok":true,"result":{"message_id":7,"chat":{"type":"channel","username":"news"}}})"});
        }
    }
    void answer_mastodon() {
        fake.reply("POST", "/mastodon/api/v2/media", {200, R"({"id":"md1"})"});
        fake.reply("POST", "/mastodon/api/v1/statuses", {200, R"({"id":"s1","url":"https://social.example/@ann/s1"})"});
    }

    RunSettings settings_for(const std::string& key, const std::string& mode) const {
        RunSettings settings;
        settings.platforms.tick(*network_from_key(key));
        settings.mode = *content_mode_from(mode);
        settings.meta.user_token = "EAAB-user-token-rows-5678";
        settings.meta.pages = {PAGE};
        settings.meta.page_choice = PAGE.display_name();
        settings.linkedin.token = "li-token-0123456789";
        settings.linkedin.organizations = {{"urn:li:organization:1", "Org"}};
        settings.linkedin.org_choice = settings.linkedin.organizations[0].display_name();
        settings.x = {"x-consumer-key", "x-consumer-secret", "x-token", "x-token-secret", std::nullopt};
        settings.pinterest.token = "pina-token-0123456789";
        settings.pinterest.boards = {{"b1", "Board"}};
        settings.pinterest.board_choice = "Board (b1)";
        settings.reddit.client_id = "app-id-42";
        settings.reddit.username = "ann";
        settings.reddit.sign_in->keep(settings.reddit, {.access_token = "rtok-0123456789abcdef", .expires_in = 3600});
        settings.reddit.subreddits = {{"pics", "Pictures"}};
        settings.reddit.sub_choice = "r/pics - Pictures";
        settings.youtube.service =
            build_youtube_service({"client-id", "client-secret", fake.url() + "/o/oauth2/auth", fake.url() + "/token"},
                                  {"ya29.access-token", "refresh-token", std::nullopt});
        settings.telegram = {"tg-token-0123456789", "@news", true, "@bot \u2192 news"};
        settings.mastodon = {fake.url() + "/mastodon", "masto-token-0123456789",
                             MastodonProfile{"ann", "social.example", {}}};
        settings.cloud = {"demo", "key1", "secret1"};
        settings.dry_run = false;
        // One network after the other: the log reads the done set as each line is written.
        settings.networks_at_once = 1;
        return settings;
    }

    RecordedRequest only(const std::string& method, const std::string& path) const {
        const auto sent = fake.requests(method, path);
        EXPECT_EQ(sent.size(), 1u) << method << " " << path;
        return sent.empty() ? RecordedRequest{} : sent.front();
    }
    nlohmann::json json_of(const std::string& method, const std::string& path) const {
        return nlohmann::json::parse(only(method, path).body, nullptr, false);
    }
    std::vector<RecordedRequest> linkedin_video_requests(const std::string& action) const {
        std::vector<RecordedRequest> sent;
        for (const auto& request : fake.requests("POST", "/linkedin/videos")) {
            if (request.query_value("action") == action) sent.push_back(request);
        }
        return sent;
    }
    std::size_t staging_uploads() const {
        return fake.count("POST", "/cloudinary/demo/image/upload") +
               fake.count("POST", "/cloudinary/demo/video/upload");
    }
    std::size_t staging_deletions() const {
        return fake.count("POST", "/cloudinary/demo/image/destroy") +
               fake.count("POST", "/cloudinary/demo/video/destroy");
    }
};

TEST_F(PublisherRows, EachRowPublishesThroughItsClientAndLogsItsSuccessLine) {
    struct Case {
        const char* label;
        const char* key;
        const char* mode;
        const char* file;
        const char* success_line;
        const char* staged_as;        // resource type of the staged copy; nullptr when nothing is staged
        std::function<void()> check;  // what this row sent
        std::string caption = CAPTION;
        std::function<void(RunSettings&)> adjust = [](RunSettings&) {};
        std::string content = {};  // the file's bytes; "<file> bytes" when empty
    };
    const std::vector<Case> cases = {
        {"facebook photo", "facebook", "post", "loaf.jpg",
         "  Facebook published: 111_p1 — https://www.facebook.com/photo.php?fbid=p1", nullptr,
         [&] {
             const auto sent = only("POST", "/graph/v26.0/111/photos");
             EXPECT_EQ(part_of(sent, "caption"), CAPTION);
             ASSERT_NE(sent.part("source"), nullptr);
             EXPECT_EQ(sent.part("source")->file_name, "loaf.jpg");
         }},
        {"facebook video", "facebook", "post", "oven.mp4",
         "  Facebook published: v1 — https://www.facebook.com/bakery/videos/v1/", nullptr,
         [&] {
             EXPECT_EQ(only("POST", "/graph/v26.0/upload:s1").body, VIDEO_BYTES);
             const auto published = only("POST", "/graph-video/v26.0/111/videos");
             EXPECT_EQ(part_of(published, "fbuploader_video_file_chunk"), "h1");
             EXPECT_EQ(part_of(published, "description"), CAPTION);
         },
         CAPTION, [](RunSettings&) {}, VIDEO_BYTES},
        {"facebook reel from the staged copy", "facebook", "reel", "clip.mp4",
         "  Facebook published: reel-7 — https://www.facebook.com/video.php?v=reel-7", "video",
         [&] {
             EXPECT_EQ(only("POST", "/graph-upload/reel-7").header("file_url"), staged_url("video"));
             EXPECT_EQ(value_of(fake.requests("POST", "/graph/v26.0/111/video_reels").back().form(), "description"),
                       CAPTION);
         }},
        {"facebook reel with an empty caption described by its file name", "facebook", "reel", "clip.mp4",
         "  Facebook published: reel-7 — https://www.facebook.com/video.php?v=reel-7", "video",
         [&] {
             EXPECT_EQ(value_of(fake.requests("POST", "/graph/v26.0/111/video_reels").back().form(), "description"),
                       "clip");
         },
         ""},
        {"instagram video from the staged copy", "instagram", "post", "clip.mp4",
         "  Instagram published: m1 — https://www.instagram.com/p/ABC123/", "video",
         [&] {
             const Pairs container = only("POST", "/graph/v26.0/17841/media").form();
             EXPECT_EQ(value_of(container, "video_url"), staged_url("video"));
             EXPECT_EQ(value_of(container, "media_type"), "REELS");
             EXPECT_EQ(value_of(container, "caption"), CAPTION);
         }},
        {"youtube video", "youtube", "post", "clip.mp4",
         "  YouTube video uploaded: vid123 — https://www.youtube.com/watch?v=vid123", nullptr,
         [&] {
             const auto body = json_of("POST", "/google/upload/youtube/v3/videos");
             EXPECT_EQ(body["snippet"]["title"], "clip");
             EXPECT_EQ(body["snippet"]["description"], CAPTION);
             EXPECT_EQ(only("PUT", "/google/upload/youtube/v3/videos").body, "clip.mp4 bytes");
         }},
        {"youtube video with the privacy chosen", "youtube", "post", "clip.mp4",
         "  YouTube video uploaded: vid123 — https://www.youtube.com/watch?v=vid123", nullptr,
         [&] { EXPECT_EQ(json_of("POST", "/google/upload/youtube/v3/videos")["status"]["privacyStatus"], "unlisted"); },
         CAPTION, [](RunSettings& s) { s.youtube.privacy = Privacy::Unlisted; }},
        {"youtube short in reel mode", "youtube", "reel", "clip.mp4",
         "  YouTube Short uploaded: vid123 — https://www.youtube.com/shorts/vid123", nullptr,
         [&] { EXPECT_EQ(json_of("POST", "/google/upload/youtube/v3/videos")["snippet"]["title"], "clip"); }},
        {"linkedin image", "linkedin", "post", "pic.png",
         "  LinkedIn published: urn:li:share:1 — https://www.linkedin.com/feed/update/urn:li:share:1/", nullptr,
         [&] {
             EXPECT_EQ(only("PUT", "/linkedin-storage/img").body, "pic.png bytes");
             const auto post = json_of("POST", "/linkedin/posts");
             EXPECT_EQ(post["commentary"], CAPTION);
             EXPECT_EQ(post["content"]["media"]["id"], "urn:li:image:I1");
         }},
        {"linkedin video sent from disk in parts", "linkedin", "post", "clip.mp4",
         "  LinkedIn published: urn:li:share:1 — https://www.linkedin.com/feed/update/urn:li:share:1/", nullptr,
         [&] {
             EXPECT_EQ(only("PUT", "/linkedin-storage/video/1").body, "clip.mp");
             EXPECT_EQ(only("PUT", "/linkedin-storage/video/2").body, "4 bytes");
             const auto finalized = linkedin_video_requests("finalizeUpload");
             ASSERT_EQ(finalized.size(), 1u);
             EXPECT_EQ(nlohmann::json::parse(finalized[0].body)["finalizeUploadRequest"]["uploadedPartIds"],
                       (nlohmann::json{"e1", "e2"}));
             // "Videos API" —
             // https://learn.microsoft.com/en-us/linkedin/marketing/community-management/shares/videos-api : a video is
             // read at /rest/videos/{encoded video URN}; the colons of the URN travel as %3A.
             EXPECT_EQ(only("GET", "/linkedin/videos/" + LINKEDIN_VIDEO).raw_target,
                       "/linkedin/videos/urn%3Ali%3Avideo%3AV1");
             EXPECT_EQ(json_of("POST", "/linkedin/posts")["content"]["media"]["id"], LINKEDIN_VIDEO);
             EXPECT_EQ(fake.count("POST", "/linkedin/images"), 0u);
         }},
        {"x image", "x", "post", "pic.png", "  X published: t1", nullptr,
         [&] {
             EXPECT_EQ(part_of(only("POST", "/x/2/media/upload/xm1/append"), "media"), "pic.png bytes");
             EXPECT_EQ(json_of("POST", "/x/2/tweets"),
                       (nlohmann::json{{"text", CAPTION}, {"media", {{"media_ids", {"xm1"}}}}}));
         }},
        {"pinterest image from the staged copy", "pinterest", "post", "pic.png",
         "  Pinterest Pin created: pin-1 — https://www.pinterest.com/pin/pin-1/", "image",
         [&] {
             const auto pin = json_of("POST", "/pinterest/pins");
             EXPECT_EQ(pin["title"], "pic");
             EXPECT_EQ(pin["media_source"],
                       (nlohmann::json{{"source_type", "image_url"}, {"url", staged_url("image")}}));
         }},
        {"pinterest video with the staged still frame as cover", "pinterest", "post", "clip.mp4",
         "  Pinterest Pin created: pin-1 — https://www.pinterest.com/pin/pin-1/", "video",
         [&] {
             EXPECT_EQ(part_of(only("POST", "/pinterest-storage"), "file"), "clip.mp4 bytes");
             EXPECT_EQ(
                 json_of("POST", "/pinterest/pins")["media_source"],
                 (nlohmann::json{{"source_type", "video_id"}, {"media_id", "m7"}, {"cover_image_url", poster_url()}}));
         }},
        {"reddit video with its still frame downloaded and uploaded", "reddit", "post", "clip.mp4",
         "  Reddit submitted: abc — https://www.reddit.com/r/pics/comments/abc/post/", "video",
         [&] {
             EXPECT_EQ(read_file(temp.path() / "poster_clip.jpg"), "frame bytes");
             std::vector<std::string> uploaded;
             for (const auto& sent : fake.requests("POST", "/reddit-storage/"))
                 uploaded.push_back(part_of(sent, "file"));
             EXPECT_EQ(uploaded, (std::vector<std::string>{"clip.mp4 bytes", "frame bytes"}));
             const Pairs submitted = only("POST", "/reddit/api/submit").form();
             EXPECT_EQ(value_of(submitted, "title"), CAPTION);
             EXPECT_EQ(value_of(submitted, "video_poster_url"), fake.url() + "/reddit-storage/rte/poster_clip.jpg");
         }},
        {"reddit image with an empty caption titled by its file name", "reddit", "post", "pic.png",
         "  Reddit submitted: abc — https://www.reddit.com/r/pics/comments/abc/post/", nullptr,
         [&] {
             EXPECT_EQ(part_of(only("POST", "/reddit-storage/"), "file"), "pic.png bytes");
             const Pairs submitted = only("POST", "/reddit/api/submit").form();
             EXPECT_EQ(value_of(submitted, "kind"), "image");
             EXPECT_EQ(value_of(submitted, "title"), "pic");
             EXPECT_EQ(value_of(submitted, "url"), fake.url() + "/reddit-storage/rte/pic.png");
             EXPECT_EQ(value_of(submitted, "video_poster_url"), "(missing)");
         },
         ""},
        {"reddit image whose post is not listed: its address is not known", "reddit", "post", "pic.png",
         "  Reddit submitted (address not known)", nullptr,
         [&] { EXPECT_EQ(fake.count("GET", "/reddit/user/ann/submitted"), 3u) << "a few tries while Reddit makes it"; },
         REDDIT_NOT_LISTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fake.clear();
        lines.clear();
        done_when_logged.clear();
        done.clear();
        const std::string path = media.file(c.file, c.content.empty() ? std::string(c.file) + " bytes" : c.content);

        RunSettings settings = settings_for(c.key, c.mode);
        c.adjust(settings);

        const AttemptReport report =
            _publish_one(MediaJob{path, c.caption}, settings, temp.path().string(), done, call_with());

        const Network network = *network_from_key(c.key);
        EXPECT_EQ(done, (DoneSet{network}));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.success_line);
        EXPECT_EQ(done_when_logged.back(), (DoneSet{network})) << "the line came before the done set took the network";
        ASSERT_EQ(report.results.size(), 1u);
        EXPECT_EQ(report.results[0].network, network);
        EXPECT_EQ(report.results[0].state, ResultState::Done);
        // The post's id is the one the success line names.
        if (!report.results[0].post.id.empty()) {
            EXPECT_NE(std::string(c.success_line).find(report.results[0].post.id), std::string::npos)
                << report.results[0].post.id;
        }
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.success_line), 1);
        std::size_t staging_requests = 0;
        for (const auto& sent : fake.requests()) staging_requests += sent.path.starts_with("/cloudinary/");
        if (c.staged_as) {
            const std::string base = std::string("/cloudinary/demo/") + c.staged_as;
            EXPECT_EQ(fake.count("POST", base + "/upload"), 1u);
            // The staged copy goes once the row is over: the deletion is the last request.
            const RecordedRequest last = fake.requests().back();
            EXPECT_EQ(last.path, base + "/destroy");
            EXPECT_EQ(value_of(last.form(), "public_id"), std::string("staged-") + c.staged_as);
            EXPECT_EQ(staging_requests, 2u);
        } else {
            EXPECT_EQ(staging_requests, 0u);
        }
        c.check();
    }
}

// Validation keeps images out of a YouTube run; should one get through, the row passes it by.
TEST_F(PublisherRows, YouTubeRowLeavesAnImageAlone) {
    _publish_one(MediaJob{media.file("pic.png"), CAPTION}, settings_for("youtube", "post"), temp.path().string(), done,
                 call_with());
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(fake.requests().empty());
}

// A failing row leaves its network out of the done set, sends nothing past the failure, and the
// staged copy (where one was made) is still deleted.
TEST_F(PublisherRows, FailingRowsEndTheAttemptWithTheirMessage) {
    struct Case {
        const char* label;
        const char* key;
        const char* file;
        std::function<void()> break_it;
        std::string expected;
        std::function<void()> check;  // nothing was sent past the failure
        StopPredicate stop = {};
    };
    const std::vector<Case> cases = {
        {"reddit video whose still frame cannot be downloaded", "reddit", "clip.mp4",
         [&] {
             fake.reply("GET", "/res/staged-video.jpg", {404, R"({"error":{"message":"Resource not found"}})"});
         },
         "Download cover image failed (HTTP 404): Resource not found",
         [&] {
             for (const auto& sent : fake.requests()) EXPECT_FALSE(sent.path.starts_with("/reddit")) << sent.path;
         }},
        {"linkedin video stopped after part 1 of 2", "linkedin", "clip.mp4", [] {},
         "Stopped during the LinkedIn upload.",
         [&] {
             EXPECT_EQ(fake.count("PUT", "/linkedin-storage/video/1"), 1u);
             EXPECT_EQ(fake.count("PUT", "/linkedin-storage/video/2"), 0u);
             EXPECT_TRUE(linkedin_video_requests("finalizeUpload").empty());
             EXPECT_EQ(fake.count("POST", "/linkedin/posts"), 0u);
         },
         [&] { return fake.count("PUT", "/linkedin-storage/video/1") > 0; }},
        {"pinterest pin refused", "pinterest", "pic.png",
         [&] {
             fake.reply("POST", "/pinterest/pins", {400, R"({"code":2,"message":"Board not found."})"});
         },
         "Pinterest Pin creation failed (HTTP 400): Board not found.",
         [&] { EXPECT_EQ(fake.count("POST", "/pinterest/pins"), 1u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        answer_everything();
        c.break_it();
        fake.clear();
        lines.clear();
        done.clear();
        const std::string path = media.file(c.file, std::string(c.file) + " bytes");

        EXPECT_EQ(testing::attempt_failure_of([&] {
                      return _publish_one(MediaJob{path, CAPTION}, settings_for(c.key, "post"), temp.path().string(),
                                          done, call_with(c.stop));
                  }),
                  c.expected);

        EXPECT_TRUE(done.empty());
        EXPECT_EQ(staging_deletions(), staging_uploads());
        if (staging_uploads() > 0) {
            EXPECT_TRUE(fake.requests().back().path.ends_with("/destroy"));
        }
        c.check();
    }
}

// A small RGB PNG, written by libvips.
void write_png(const std::string& path) {
    constexpr int width = 8, height = 4, bands = 3;
    const std::vector<unsigned char> pixels(width * height * bands, 180);
    ASSERT_EQ(vips_init("engine_tests"), 0);
    VipsImage* image =
        vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR);
    ASSERT_NE(image, nullptr);
    const int written = vips_image_write_to_file(image, path.c_str(), nullptr);
    g_object_unref(image);
    ASSERT_EQ(written, 0) << vips_error_buffer();
}

// While Instagram still wants an image, its JPEG copy is what gets staged, once, and Pinterest
// points at that same copy. Once Instagram has the file, a retry stages the original and makes no
// copy.
TEST_F(PublisherRows, ImageIsStagedOnceAsTheInstagramCopyWhileInstagramWantsIt) {
    // The staged address names the file that went up, so that each network shows which one it got.
    fake.handle("POST", "/cloudinary/demo/image/upload", [this](const RecordedRequest& request) {
        const std::string name = request.part("file") ? request.part("file")->file_name : "(no file)";
        return Reply{200, nlohmann::json{{"secure_url", fake.url() + "/res/" + name}, {"public_id", name}}.dump()};
    });
    const std::string png = (media.path() / "pic.png").string();
    write_png(png);
    const auto ig_copy = temp.path() / "ig_pic.jpg";
    RunSettings settings = settings_for("instagram", "post");
    settings.platforms.tick(Network::Pinterest);
    const auto staged_files = [&] {
        std::vector<std::string> names;
        for (const auto& sent : fake.requests("POST", "/cloudinary/demo/image/upload")) {
            names.push_back(sent.part("file") ? sent.part("file")->file_name : "(no file)");
        }
        return names;
    };
    const auto pinned_address = [&] { return json_of("POST", "/pinterest/pins")["media_source"]["url"]; };

    _publish_one(MediaJob{png, CAPTION}, settings, temp.path().string(), done, call_with());

    EXPECT_EQ(done, (DoneSet{Network::Instagram, Network::Pinterest}));
    EXPECT_EQ(staged_files(), (std::vector<std::string>{"ig_pic.jpg"}));
    EXPECT_EQ(read_file(ig_copy).substr(0, 2), "\xFF\xD8");  // a JPEG
    EXPECT_EQ(value_of(only("POST", "/graph/v26.0/17841/media").form(), "image_url"), fake.url() + "/res/ig_pic.jpg");
    EXPECT_EQ(pinned_address(), fake.url() + "/res/ig_pic.jpg");
    EXPECT_EQ(value_of(only("POST", "/cloudinary/demo/image/destroy").form(), "public_id"), "ig_pic.jpg");

    // The retry after a Pinterest failure: Instagram is done.
    std::filesystem::remove(ig_copy);
    fake.clear();
    done = {Network::Instagram};

    _publish_one(MediaJob{png, CAPTION}, settings, temp.path().string(), done, call_with());

    EXPECT_EQ(done, (DoneSet{Network::Instagram, Network::Pinterest}));
    EXPECT_EQ(staged_files(), (std::vector<std::string>{"pic.png"}));
    EXPECT_FALSE(std::filesystem::exists(ig_copy));
    EXPECT_EQ(pinned_address(), fake.url() + "/res/pic.png");
    EXPECT_EQ(value_of(only("POST", "/cloudinary/demo/image/destroy").form(), "public_id"), "pic.png");
    for (const auto& sent : fake.requests()) EXPECT_FALSE(sent.path.starts_with("/graph")) << sent.path;
}

// Once the request that makes a post public has gone out, the pair is never sent again within
// the run, whatever fails after it: a processing wait, a look-up, STOP, or an answer that never
// came (then the pair is uncertain, not failed). Each case runs the whole posting run, with its
// retries, against the real rows.
TEST_F(PublisherRows, APostThatWentOutIsNeverSentTwice) {
    const std::string reels = "/graph/v26.0/111/video_reels";
    const auto finished_reel = [this, reels] {
        const auto sent = fake.requests("POST", reels);
        return std::any_of(sent.begin(), sent.end(),
                           [](const RecordedRequest& r) { return value_of(r.form(), "upload_phase") == "finish"; });
    };
    const auto finishes = [this, reels] {
        const auto sent = fake.requests("POST", reels);
        return std::count_if(sent.begin(), sent.end(),
                             [](const RecordedRequest& r) { return value_of(r.form(), "upload_phase") == "finish"; });
    };
    const Reply broken_off{200, R"({"id":"never-read"})", "application/json", {}, 0, /*break_off=*/true};
    struct Case {
        const char* label;
        const char* key;
        const char* file;
        const char* mode;
        std::string method;  // the request that makes the post public
        std::string path;
        std::function<void()> break_it;
        ResultState expected;
        std::function<bool()> stop_after = {};  // STOP set once this holds
        bool noted = true;                      // a Done pair says what went wrong after the post went out
    };
    const std::vector<Case> cases = {
        {"facebook reel whose status check fails", "facebook", "clip.mp4", "reel", "POST", reels,
         [&] {
             fake.reply("GET", "/graph/v26.0/reel-7", {500, R"({"error":{"message":"Service unavailable"}})"});
         },
         ResultState::Done},
        {"facebook reel that ends in an error state", "facebook", "clip.mp4", "reel", "POST", reels,
         [&] {
             fake.reply("GET", "/graph/v26.0/reel-7", {200, R"({"status":{"video_status":"error"}})"});
         },
         ResultState::Done},
        {"facebook reel stopped while processing", "facebook", "clip.mp4", "reel", "POST", reels,
         [&] {
             fake.reply("GET", "/graph/v26.0/reel-7", {200, R"({"status":{"video_status":"processing"}})"});
         },
         ResultState::Done, finished_reel},
        {"facebook photo whose answer never came", "facebook", "pic.png", "post", "POST", "/graph/v26.0/111/photos",
         [&] { fake.reply("POST", "/graph/v26.0/111/photos", broken_off); }, ResultState::Uncertain},
        {"facebook video whose answer never came", "facebook", "oven.mp4", "post", "POST",
         "/graph-video/v26.0/111/videos", [&] { fake.reply("POST", "/graph-video/v26.0/111/videos", broken_off); },
         ResultState::Uncertain},
        {"facebook video whose address look-up fails",
         "facebook",
         "oven.mp4",
         "post",
         "POST",
         "/graph-video/v26.0/111/videos",
         [&] {
             fake.reply("GET", "/graph/v26.0/v1", {500, R"({"error":{"message":"Service unavailable"}})"});
         },
         ResultState::Done,
         {},
         /*noted=*/false},
        {"instagram stopped after publishing", "instagram", "clip.mp4", "post", "POST",
         "/graph/v26.0/17841/media_publish", [] {}, ResultState::Done,
         [&] { return fake.count("POST", "/graph/v26.0/17841/media_publish") > 0; }, /*noted=*/false},
        {"instagram whose publish answer never came", "instagram", "clip.mp4", "post", "POST",
         "/graph/v26.0/17841/media_publish",
         [&] { fake.reply("POST", "/graph/v26.0/17841/media_publish", broken_off); }, ResultState::Uncertain},
        {"youtube upload that finished without an id", "youtube", "clip.mp4", "post", "PUT",
         "/google/upload/youtube/v3/videos",
         [&] {
             fake.reply("PUT", "/google/upload/youtube/v3/videos", {200, R"({"kind":"youtube#video"})"});
         },
         ResultState::Done},
        {"youtube upload whose answer never came", "youtube", "clip.mp4", "post", "PUT",
         "/google/upload/youtube/v3/videos", [&] { fake.reply("PUT", "/google/upload/youtube/v3/videos", broken_off); },
         ResultState::Uncertain},
        {"linkedin post whose answer never came", "linkedin", "pic.png", "post", "POST", "/linkedin/posts",
         [&] { fake.reply("POST", "/linkedin/posts", broken_off); }, ResultState::Uncertain},
        {"x post answered with something other than JSON", "x", "pic.png", "post", "POST", "/x/2/tweets",
         [&] {
             fake.reply("POST", "/x/2/tweets", {201, "<html>Posted</html>", "text/html"});
         },
         ResultState::Uncertain},
        {"pinterest pin answered with something other than JSON", "pinterest", "pic.png", "post", "POST",
         "/pinterest/pins",
         [&] {
             fake.reply("POST", "/pinterest/pins", {201, "<html>Pin saved</html>", "text/html"});
         },
         ResultState::Uncertain},
        {"reddit submission whose answer never came", "reddit", "pic.png", "post", "POST", "/reddit/api/submit",
         [&] { fake.reply("POST", "/reddit/api/submit", broken_off); }, ResultState::Uncertain},
        {"telegram message whose answer never came", "telegram", "pic.png", "post", "POST",
         "/telegram/bottg-token-0123456789/sendPhoto",
         [&] { fake.reply("POST", "/telegram/bottg-token-0123456789/sendPhoto", broken_off); }, ResultState::Uncertain},
        {"mastodon status whose answer never came", "mastodon", "pic.png", "post", "POST", "/mastodon/api/v1/statuses",
         [&] { fake.reply("POST", "/mastodon/api/v1/statuses", broken_off); }, ResultState::Uncertain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        answer_everything();
        c.break_it();
        fake.clear();
        const std::string path = media.file(c.file, std::string(c.file) + " bytes" + VIDEO_BYTES);
        const RunSettings settings = settings_for(c.key, c.mode);
        const StopPredicate stop = c.stop_after ? StopPredicate(c.stop_after) : StopPredicate();
        RunHooks hooks{.stop = stop, .publish_one = make_live_publisher(settings, call_with(stop))};
        std::ostringstream errors;
        hooks.errors = &errors;
        const RunOutcome outcome = _posting_worker({MediaJob{path, CAPTION}}, run_plan(settings), hooks);

        const bool reel = std::string(c.mode) == "reel";
        EXPECT_EQ(reel ? static_cast<std::size_t>(finishes()) : fake.count(c.method, c.path), 1u);
        ASSERT_EQ(outcome.files.size(), 1u);
        ASSERT_EQ(outcome.files[0].results.size(), 1u);
        const NetworkResult& result = outcome.files[0].results[0];
        EXPECT_EQ(result.state, c.expected) << result.reason;
        if (c.expected == ResultState::Done && c.noted) {
            EXPECT_TRUE(result.note.starts_with("posted; not confirmed: ")) << result.note;
        }
        EXPECT_EQ(errors.str(), "");
    }
}

}  // namespace
}  // namespace quintaro

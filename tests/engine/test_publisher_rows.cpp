#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/timing.h"
#include "platforms/youtube/client.h"
#include "publishing/publisher.h"
#include "tests/engine/client_fixtures.h"

// The real publishing rows, one network at a time, against fakes of the services: each row calls
// its client as the run would, logs its success line after the network entered the done set, and
// the staged copy (where one is made) is deleted after the row.

namespace quintaro {
namespace {

using testing::EnvOverride;
using testing::FakeService;
using testing::Pairs;
using testing::RecordedRequest;
using testing::Reply;
using testing::ScratchFolder;

const std::string CAPTION = "Fresh bread ✓";
const ManagedMetaAccount PAGE{"111", "Bakery", "EAAB-page-token-rows-1234", "17841", "bakery.ig"};
const Reply OK{200, R"({"success":true})"};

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
    FakeService fake;
    EnvOverride cloudinary_api{"QUINTARO_CLOUDINARY_API", fake.url() + "/cloudinary"};
    EnvOverride graph_api{"QUINTARO_GRAPH_API", fake.url() + "/graph"};
    EnvOverride google_api{"QUINTARO_GOOGLE_API", fake.url() + "/google"};
    EnvOverride linkedin_api{"QUINTARO_LINKEDIN_API", fake.url() + "/linkedin"};
    EnvOverride x_api{"QUINTARO_X_API", fake.url() + "/x"};
    EnvOverride pinterest_api{"QUINTARO_PINTEREST_API", fake.url() + "/pinterest"};
    EnvOverride reddit_api{"QUINTARO_REDDIT_API", fake.url() + "/reddit"};
    ScratchFolder media;
    ScratchFolder temp;
    DoneSet done;
    std::vector<std::string> lines;
    std::vector<DoneSet> done_when_logged;  // the done set as each line was written
    LogCallback log = [this](const std::string& line) {
        lines.push_back(line);
        done_when_logged.push_back(done);
    };

    std::string staged_url(const std::string& type) const {
        return fake.url() + "/res/staged-" + type + (type == "video" ? ".mp4" : ".jpg");
    }
    std::string poster_url() const { return fake.url() + "/res/staged-video.jpg"; }

    void SetUp() override {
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
    }

    void answer_meta() {
        fake.reply("POST", "/graph/v26.0/111/photos", {200, R"({"id":"p1","post_id":"111_p1"})"});
        fake.reply("POST", "/graph/v26.0/111/videos", {200, R"({"id":"v1"})"});
        fake.handle("POST", "/graph/v26.0/111/video_reels", [this](const RecordedRequest& request) {
            if (value_of(request.form(), "upload_phase") != "start") return OK;
            return Reply{200, R"({"video_id":"reel-7","upload_url":")" + fake.url() + "/graph-upload/reel-7\"}"};
        });
        fake.reply("POST", "/graph-upload/reel-7", OK);
        fake.reply("GET", "/graph/v26.0/reel-7", {200, R"({"status":{"video_status":"ready"}})"});
        fake.reply("POST", "/graph/v26.0/17841/media", {200, R"({"id":"c1"})"});
        fake.reply("GET", "/graph/v26.0/c1", {200, R"({"status_code":"FINISHED","id":"c1"})"});
        fake.reply("POST", "/graph/v26.0/17841/media_publish", {200, R"({"id":"m1"})"});
    }
    void answer_youtube() {
        const std::string session = fake.url() + "/google/upload/youtube/v3/videos?uploadType=resumable&upload_id=s1";
        fake.reply("POST", "/google/upload/youtube/v3/videos", {200, "", "text/plain", {{"Location", session}}});
        fake.reply("PUT", "/google/upload/youtube/v3/videos", {200, R"({"kind":"youtube#video","id":"vid123"})"});
    }
    void answer_linkedin() {
        fake.reply("POST", "/linkedin/images",
                   {200, R"({"value":{"uploadUrl":")" + fake.url() + R"(/linkedin-storage/img","image":"urn:li:image:I1"}})"});
        fake.reply("PUT", "/linkedin-storage/img", {201, ""});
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
        fake.reply("POST", "/reddit/api/submit", {200, R"({"json":{"errors":[],"data":{"id":"t3_abc"}}})"});
    }

    RunSettings settings_for(const std::string& key, const std::string& mode) const {
        RunSettings settings;
        settings.platforms.tick(key);
        settings.mode = mode;
        settings.meta_account = PAGE;
        settings.linkedin_token = "li-token-0123456789";
        settings.linkedin_org = "urn:li:organization:1";
        settings.x = {"x-consumer-key", "x-consumer-secret", "x-token", "x-token-secret"};
        settings.pinterest_token = "pina-token-0123456789";
        settings.pinterest_board_id = "b1";
        settings.reddit_token = "rtok-0123456789abcdef";
        settings.reddit_client_id = "app-id-42";
        settings.reddit_username = "ann";
        settings.reddit_subreddit = "pics";
        settings.youtube_service = build_youtube_service(
            {"client-id", "client-secret", fake.url() + "/o/oauth2/auth", fake.url() + "/token"},
            {"ya29.access-token", "refresh-token", std::nullopt});
        settings.cloud = {"demo", "key1", "secret1"};
        settings.dry_run = false;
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
    };
    const std::vector<Case> cases = {
        {"facebook photo", "facebook", "post", "loaf.jpg", "  Facebook published: 111_p1", nullptr,
         [&] {
             const auto sent = only("POST", "/graph/v26.0/111/photos");
             EXPECT_EQ(part_of(sent, "caption"), CAPTION);
             ASSERT_NE(sent.part("source"), nullptr);
             EXPECT_EQ(sent.part("source")->file_name, "loaf.jpg");
         }},
        {"facebook video", "facebook", "post", "oven.mp4", "  Facebook published: v1", nullptr,
         [&] { EXPECT_EQ(part_of(only("POST", "/graph/v26.0/111/videos"), "source"), "oven.mp4 bytes"); }},
        {"facebook reel from the staged copy", "facebook", "reel", "clip.mp4", "  Facebook published: reel-7", "video",
         [&] {
             EXPECT_EQ(only("POST", "/graph-upload/reel-7").header("file_url"), staged_url("video"));
             EXPECT_EQ(value_of(fake.requests("POST", "/graph/v26.0/111/video_reels").back().form(), "description"),
                       CAPTION);
         }},
        {"instagram video from the staged copy", "instagram", "post", "clip.mp4", "  Instagram published: m1", "video",
         [&] {
             const Pairs container = only("POST", "/graph/v26.0/17841/media").form();
             EXPECT_EQ(value_of(container, "video_url"), staged_url("video"));
             EXPECT_EQ(value_of(container, "media_type"), "REELS");
             EXPECT_EQ(value_of(container, "caption"), CAPTION);
         }},
        {"youtube video", "youtube", "post", "clip.mp4", "  YouTube video uploaded: vid123", nullptr,
         [&] {
             const auto body = json_of("POST", "/google/upload/youtube/v3/videos");
             EXPECT_EQ(body["snippet"]["title"], "clip");
             EXPECT_EQ(body["snippet"]["description"], CAPTION);
             EXPECT_EQ(only("PUT", "/google/upload/youtube/v3/videos").body, "clip.mp4 bytes");
         }},
        {"youtube short in reel mode", "youtube", "reel", "clip.mp4", "  YouTube Short uploaded: vid123", nullptr,
         [&] { EXPECT_EQ(json_of("POST", "/google/upload/youtube/v3/videos")["snippet"]["title"], "clip"); }},
        {"linkedin image", "linkedin", "post", "pic.png", "  LinkedIn published: urn:li:share:1", nullptr,
         [&] {
             EXPECT_EQ(only("PUT", "/linkedin-storage/img").body, "pic.png bytes");
             const auto post = json_of("POST", "/linkedin/posts");
             EXPECT_EQ(post["commentary"], CAPTION);
             EXPECT_EQ(post["content"]["media"]["id"], "urn:li:image:I1");
         }},
        {"x image", "x", "post", "pic.png", "  X published: t1", nullptr,
         [&] {
             EXPECT_EQ(part_of(only("POST", "/x/2/media/upload/xm1/append"), "media"), "pic.png bytes");
             EXPECT_EQ(json_of("POST", "/x/2/tweets"),
                       (nlohmann::json{{"text", CAPTION}, {"media", {{"media_ids", {"xm1"}}}}}));
         }},
        {"pinterest image from the staged copy", "pinterest", "post", "pic.png", "  Pinterest Pin created: pin-1", "image",
         [&] {
             const auto pin = json_of("POST", "/pinterest/pins");
             EXPECT_EQ(pin["title"], "pic");
             EXPECT_EQ(pin["media_source"], (nlohmann::json{{"source_type", "image_url"}, {"url", staged_url("image")}}));
         }},
        {"pinterest video with the staged still frame as cover", "pinterest", "post", "clip.mp4",
         "  Pinterest Pin created: pin-1", "video",
         [&] {
             EXPECT_EQ(part_of(only("POST", "/pinterest-storage"), "file"), "clip.mp4 bytes");
             EXPECT_EQ(json_of("POST", "/pinterest/pins")["media_source"],
                       (nlohmann::json{{"source_type", "video_id"}, {"media_id", "m7"}, {"cover_image_url", poster_url()}}));
         }},
        {"reddit video with its still frame downloaded and uploaded", "reddit", "post", "clip.mp4",
         "  Reddit submitted: t3_abc", "video",
         [&] {
             EXPECT_EQ(read_file(temp.path() / "poster_clip.jpg"), "frame bytes");
             std::vector<std::string> uploaded;
             for (const auto& sent : fake.requests("POST", "/reddit-storage/")) uploaded.push_back(part_of(sent, "file"));
             EXPECT_EQ(uploaded, (std::vector<std::string>{"clip.mp4 bytes", "frame bytes"}));
             const Pairs submitted = only("POST", "/reddit/api/submit").form();
             EXPECT_EQ(value_of(submitted, "title"), CAPTION);
             EXPECT_EQ(value_of(submitted, "video_poster_url"), fake.url() + "/reddit-storage/rte/poster_clip.jpg");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fake.clear();
        lines.clear();
        done_when_logged.clear();
        done.clear();
        const std::string path = media.file(c.file, std::string(c.file) + " bytes");

        _publish_one(MediaJob{path, CAPTION}, settings_for(c.key, c.mode), temp.path().string(), done, log);

        EXPECT_EQ(done, (DoneSet{c.key}));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.success_line);
        EXPECT_EQ(done_when_logged.back(), (DoneSet{c.key})) << "the line came before the done set took the network";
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

}  // namespace
}  // namespace quintaro

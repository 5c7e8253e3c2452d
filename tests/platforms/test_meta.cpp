#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/errors.h"
#include "engine/timing.h"
#include "platforms/meta/client.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::closed_address;
using testing::expect_stopped_before_sending;
using testing::failure_of;
using testing::NamedCalls;
using testing::Pairs;
using testing::RecordedRequest;
using testing::Reply;

const std::string USER_TOKEN = "EAAB-user-token-0123456789";
const std::string PAGE_TOKEN = "EAAB-page-token-9876543210";
const std::string VERSION = "v26.0";
const ManagedMetaAccount PAGE{"111", "Bakery", PAGE_TOKEN, "17841", "bakery.ig"};
// The user token and the Graph version, with PAGE found and chosen.
const MetaAccount ACCOUNT{USER_TOKEN, VERSION, {PAGE}, PAGE.display_name()};

// The text of whatever `call` throws, or "(nothing thrown)".
std::string any_failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

class MetaClient : public ClientTest {
protected:
    MetaClient() : ClientTest({{&Endpoints::graph}, {&Endpoints::graph_video, "/video"}}) {}

    timing::VirtualClock clock;

    static std::string at(const std::string& object_path) { return "/" + VERSION + "/" + object_path; }

    // A Page video's exchanges answered as "Upload a file" and "Publish with the Video API" say:
    // the token's app, an upload session whose id carries a signature, parts that must go on from
    // what the session holds (the one completing the file brings the handle), the session's offset
    // on a GET, the publishing request on the video host and the video's permalink.
    static constexpr const char* SESSION_ID = "upload:MTphdHRhY2htZW50?sig=ARZ4";
    static constexpr const char* HANDLE = "2:c2FtcGxlLm1wNA==";
    const std::string session_path = at("upload:MTphdHRhY2htZW50");
    const std::string videos_path = "/video" + at("111/videos");
    std::mutex upload_mutex;
    std::string uploaded;  // what the session holds
    int parts_taken = 0;
    // How many bytes of part `n` (from 0 in each session) the session keeps before the connection
    // breaks off; nullopt: the whole part, answered.
    std::function<std::optional<std::size_t>(int n)> break_part = [](int) { return std::nullopt; };

    void answer_video_upload() {
        fake.reply("GET", at("debug_token"), {200, R"({"data":{"app_id":"4242","type":"USER","is_valid":true}})"});
        fake.handle("POST", at("4242/uploads"), [this](const RecordedRequest&) {
            std::lock_guard lock(upload_mutex);  // a new session holds nothing yet
            uploaded.clear();
            parts_taken = 0;
            return Reply{200, nlohmann::json{{"id", SESSION_ID}}.dump()};
        });
        fake.handle("POST", session_path, [this](const RecordedRequest& part) {
            std::lock_guard lock(upload_mutex);
            const std::optional<std::size_t> kept = break_part(parts_taken++);
            if (part.header("file_offset") != std::to_string(uploaded.size())) {
                return Reply{400, R"({"error":{"message":"Invalid start offset","code":1363037}})"};
            }
            uploaded += part.body.substr(0, kept.value_or(part.body.size()));
            if (kept) return Reply{200, "{}", "application/json", {}, 0, /*break_off=*/true};
            return Reply{200, R"({"h":")" + std::string(HANDLE) + "\"}"};
        });
        fake.handle("GET", session_path, [this](const RecordedRequest&) {
            std::lock_guard lock(upload_mutex);
            return Reply{200, nlohmann::json{{"id", SESSION_ID}, {"file_offset", uploaded.size()}}.dump()};
        });
        fake.reply("POST", videos_path, {200, R"({"id":"v9"})"});
        fake.reply("GET", at("v9"), {200, R"({"permalink_url":"/reel/1234567890","id":"v9"})"});
    }
    // Bytes that show where they came from: a part sent from the wrong place does not match.
    std::string video_file(const std::string& name, std::uint64_t size) const {
        std::string bytes(size, '\0');
        for (std::uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23 + i / 65536 % 3);
        return folder.file(name, bytes);
    }
    std::vector<std::string> part_offsets() const {
        std::vector<std::string> offsets;
        for (const auto& part : fake.requests("POST", session_path)) {
            offsets.push_back(part.header("file_offset").value_or("-"));
        }
        return offsets;
    }
};

TEST(MetaGraphUrl, JoinsBaseVersionAndObjectPath) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"v26.0", "me/accounts", "https://graph.example/v26.0/me/accounts"},
        {" v25.0 ", "111/photos", "https://graph.example/v25.0/111/photos"},
        {"", "111/videos", "https://graph.example/v26.0/111/videos"},
        {"  ", "17841/media", "https://graph.example/v26.0/17841/media"},
    };
    for (const auto& [version, path, expected] : cases) {
        EXPECT_EQ(graph_url("https://graph.example/", version, path), expected) << "version '" << version << "'";
    }
}

TEST_F(MetaClient, DiscoveryKeepsGraphOrderSkipsPagesWithoutIdOrTokenAndFindsInstagram) {
    fake.reply("GET", at("me/accounts"), {200, R"({"data":[
        {"id":"1","name":"Nested","access_token":"page-token-one"},
        {"id":"2","name":"No token"},
        {"name":"No id","access_token":"page-token-x"},
        {"id":"3","name":"Looked up","access_token":"page-token-three"},
        {"id":"4","name":"Both kinds","access_token":"page-token-four"},
        {"id":"5","name":"","access_token":"page-token-five"}],
        "paging":{"next":"https://graph.example/next"}})"});
    fake.reply("GET", at("1"), {200, R"({"instagram_business_account":{"id":"901","username":"nested.ig"},"id":"1"})"});
    fake.reply("GET", at("3"), {200, R"({"connected_instagram_account":{"id":903},"id":"3"})"});
    fake.reply("GET", at("903"), {200, R"({"username":"looked.up","id":"903"})"});
    fake.reply("GET", at("4"), {200, R"({"instagram_business_account":{"id":"904","username":"business"},
                                        "connected_instagram_account":{"id":"999","username":"personal"}})"});
    fake.reply("GET", at("5"), {200, R"({"id":"5"})"});

    const auto pages = discover_meta_accounts(ACCOUNT, call);

    std::vector<std::string> shown;
    for (const auto& page : pages) shown.push_back(page.display_name());
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Nested (1) | Instagram: @nested.ig", "Looked up (3) | Instagram: @looked.up",
                                        "Both kinds (4) | Instagram: @business", " (5) | No linked Instagram"}));
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[1].page_token, "page-token-three");
    EXPECT_EQ(pages[1].ig_id, "903");  // a numeric id is kept as its text
    EXPECT_EQ(pages[3].ig_id, "");

    const auto list = fake.requests("GET", at("me/accounts")).at(0);
    EXPECT_EQ(list.query, (Pairs{{"fields", "id,name,access_token"}, {"limit", "200"}, {"access_token", USER_TOKEN}}));
    EXPECT_EQ(fake.requests("GET", at("3")).at(0).query,
              (Pairs{{"fields", "instagram_business_account,connected_instagram_account"},
                     {"access_token", "page-token-three"}}));
    EXPECT_EQ(fake.requests("GET", at("903")).at(0).query,
              (Pairs{{"fields", "username"}, {"access_token", "page-token-three"}}));
    // One list request, one lookup per kept Page, one user-name lookup; the user token is used once.
    EXPECT_EQ(fake.requests().size(), 6u);
    for (const auto& sent : fake.requests()) {
        if (sent.path != at("me/accounts")) {
            EXPECT_NE(sent.query_value("access_token"), USER_TOKEN) << sent.path;
        }
    }
}

TEST_F(MetaClient, InstagramLookupsFailQuietly) {
    struct Case {
        const char* name;
        Reply page_reply;
        Reply username_reply;
        LinkedInstagram expected;
    };
    const Reply linked{200, R"({"connected_instagram_account":{"id":"77"}})"};
    const std::vector<Case> cases = {
        {"page lookup refused", {400, R"({"error":{"message":"no permission"}})"}, {}, {"", ""}},
        {"page lookup not JSON", {200, "<html/>", "text/html"}, {}, {"", ""}},
        {"page lookup not exactly 200", {201, R"({"connected_instagram_account":{"id":"77"}})"}, {}, {"", ""}},
        {"account without id",
         {200, R"({"instagram_business_account":{"id":""},"connected_instagram_account":"77"})"},
         {},
         {"", ""}},
        {"user name refused", linked, {403, R"({"error":{"message":"no"}})"}, {"77", ""}},
        {"user name not JSON", linked, {200, "oops"}, {"77", ""}},
        {"user name missing", linked, {200, R"({"id":"77"})"}, {"77", ""}},
        {"user name found", linked, {200, R"({"username":"shop"})"}, {"77", "shop"}},
    };
    for (const auto& c : cases) {
        fake.reply("GET", at("111"), c.page_reply);
        fake.reply("GET", at("77"), c.username_reply);
        const LinkedInstagram found = _meta_linked_instagram(ACCOUNT, PAGE, call);
        EXPECT_EQ(found.id, c.expected.id) << c.name;
        EXPECT_EQ(found.username, c.expected.username) << c.name;
    }

    CallContext gone = call;
    gone.endpoints.graph = closed_address();
    EXPECT_EQ(_meta_linked_instagram(ACCOUNT, PAGE, gone).id, "");
    EXPECT_EQ(_meta_instagram_username(ACCOUNT, PAGE, "77", gone), "");
}

TEST_F(MetaClient, PageWhoseUserNameCannotBeReadKeepsItsInstagramId) {
    fake.reply("GET", at("me/accounts"),
               {200, R"({"data":[{"id":"1","name":"Shop","access_token":"page-token-one"}]})"});
    fake.reply("GET", at("1"), {200, R"({"instagram_business_account":{"id":"901"}})"});
    fake.reply("GET", at("901"), {500, "{}"});
    const auto pages = discover_meta_accounts(ACCOUNT, call);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].ig_id, "901");
    EXPECT_EQ(pages[0].display_name(), "Shop (1) | No linked Instagram");
}

TEST_F(MetaClient, DiscoveryFailuresAreReadableAndHideTheUserToken) {
    struct Case {
        const char* name;
        Reply reply;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"refused",
         {400, R"({"error":{"message":"Invalid OAuth access token.","code":190}})"},
         "Fetch Facebook Pages failed (HTTP 400): Invalid OAuth access token."},
        {"token echoed",
         {400, R"({"error":{"message":"Token EAAB-user-token-0123456789 expired"}})"},
         "Fetch Facebook Pages failed (HTTP 400): Token <hidden> expired"},
        {"not JSON",
         {200, "<html>down</html>", "text/html"},
         "Fetch Facebook Pages failed (HTTP 200): <html>down</html>"},
    };
    for (const auto& c : cases) {
        fake.reply("GET", at("me/accounts"), c.reply);
        EXPECT_EQ(failure_of([&] { discover_meta_accounts(ACCOUNT, call); }), c.expected) << c.name;
    }
    fake.reply("GET", at("me/accounts"), {200, R"({"paging":{}})"});
    EXPECT_TRUE(discover_meta_accounts(ACCOUNT, call).empty());
}

TEST(MetaNetworkFailure, StaysAnHttpErrorWithoutTheToken) {
    // A refused connection, and an address without scheme whose failure text quotes the address.
    for (const std::string& base : {closed_address(), std::string("127.0.0.1:1")}) {
        CallContext call;
        call.endpoints.graph = base;
        try {
            discover_meta_accounts(ACCOUNT, call);
            ADD_FAILURE() << "no HttpError for " << base;
        } catch (const HttpError& error) {
            EXPECT_EQ(std::string(error.what()).find(USER_TOKEN), std::string::npos) << error.what();
        }
    }
}

TEST_F(MetaClient, PhotoStreamsTheFileAfterItsFields) {
    struct Case {
        const char* file;
        const char* route;
        std::vector<std::string> fields;
        Pairs values;
        const char* type;
    };
    const std::string caption = "Fresh bread & more ✓";
    const std::vector<Case> cases = {
        {"loaf.jpg",
         "111/photos",
         {"published", "caption", "access_token", "source"},
         {{"published", "true"}, {"caption", caption}, {"access_token", PAGE_TOKEN}},
         "image/jpeg"},
    };
    const std::string bytes(3 * 1024 * 1024 + 7, 'b');
    for (const auto& c : cases) {
        fake.reply("POST", at(c.route), {200, R"({"id":"9","post_id":"111_9"})"});
        const std::string path = folder.file(c.file, bytes);
        EXPECT_EQ(post_facebook_photo(ACCOUNT, path, caption, call).id, "111_9") << c.file;

        const auto sent = fake.requests("POST", at(c.route)).at(0);
        EXPECT_EQ(testing::part_names(sent), c.fields) << c.file;
        for (const auto& [name, value] : c.values) {
            ASSERT_NE(sent.part(name), nullptr) << c.file << " " << name;
            EXPECT_EQ(sent.part(name)->content, value) << c.file << " " << name;
        }
        const auto* source = sent.part("source");
        ASSERT_NE(source, nullptr) << c.file;
        EXPECT_EQ(source->file_name, c.file);
        EXPECT_EQ(source->content_type, c.type);
        EXPECT_EQ(source->size, bytes.size());
        EXPECT_EQ(source->content, bytes) << c.file;
        EXPECT_TRUE(sent.raw_query.empty()) << "a POST carries its token in the body";
    }
}

TEST_F(MetaClient, PostIdsFallBackInOrder) {
    struct Case {
        const char* name;
        bool video;
        const char* body;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"photo post_id", false, R"({"id":"9","post_id":"111_9"})", "111_9"},
        {"photo empty post_id", false, R"({"id":"9","post_id":""})", "9"},
        {"photo nothing", false, "{}", ""},
        {"photo answer not JSON", false, "<html>ok</html>", ""},
        {"video id", true, R"({"id":"5","video_id":"6"})", "5"},
        {"video video_id", true, R"({"video_id":"6"})", "6"},
        {"video nothing", true, R"({"success":true})", ""},
        {"video answer not JSON", true, "<html>ok</html>", ""},
    };
    const std::string photo = folder.file("a.jpg");
    const std::string video = folder.file("a.mp4", std::string(FACEBOOK_VIDEO_MIN_BYTES, 'v'));
    answer_video_upload();
    for (const auto& c : cases) {
        fake.reply("POST", c.video ? "/video" + at("111/videos") : at("111/photos"), {200, c.body});
        const std::string id = c.video ? post_facebook_video(ACCOUNT, video, "", call).id
                                       : post_facebook_photo(ACCOUNT, photo, "", call).id;
        EXPECT_EQ(id, c.expected) << c.name;
    }
}

// A photo's address needs the photo id ("id"); the post id alone names no documented address.
TEST_F(MetaClient, PhotoAddressComesFromThePhotoIdAndVideosFromTheirId) {
    struct Case {
        const char* body;
        const char* id;
        const char* address;
    };
    const std::vector<Case> cases = {
        {R"({"id":"9","post_id":"111_9"})", "111_9", "https://www.facebook.com/photo.php?fbid=9"},
        {R"({"id":"9"})", "9", "https://www.facebook.com/photo.php?fbid=9"},
        {R"({"post_id":"111_9"})", "111_9", ""},
        {"{}", "", ""},
    };
    const std::string path = folder.file("a.jpg");
    for (const auto& c : cases) {
        fake.reply("POST", at("111/photos"), {200, c.body});
        const PostRef photo = post_facebook_photo(ACCOUNT, path, "", call);
        EXPECT_EQ(photo.id, c.id) << c.body;
        EXPECT_EQ(photo.address, c.address) << c.body;
    }
    EXPECT_EQ(facebook_video_address("5"), "https://www.facebook.com/video.php?v=5");
    EXPECT_EQ(facebook_video_address(""), "");
    EXPECT_EQ(facebook_photo_address(""), "");
}

TEST_F(MetaClient, RefusedPostsNameTheirActionAndHideThePageToken) {
    fake.reply("POST", at("111/photos"), {400, R"({"error":{"message":"Page not found","code":100}})"});
    answer_video_upload();
    fake.reply("POST", "/video" + at("111/videos"),
               {403, R"({"error":{"message":"Bad access_token=)" + PAGE_TOKEN + " for " + PAGE_TOKEN + R"("}})"});
    const std::string path = folder.file("a.jpg");
    const std::string video = folder.file("a.mp4", std::string(FACEBOOK_VIDEO_MIN_BYTES, 'v'));
    EXPECT_EQ(failure_of([&] { post_facebook_photo(ACCOUNT, path, "x", call); }),
              "Facebook photo post failed (HTTP 400): Page not found");
    EXPECT_EQ(failure_of([&] { post_facebook_video(ACCOUNT, video, "x", call); }),
              "Facebook video post failed (HTTP 403): Bad access_token=<hidden> for <hidden>");
}

// "Upload a file" (https://developers.facebook.com/docs/graph-api/guides/upload) and "Publish with
// the Video API" (https://developers.facebook.com/docs/video-api/guides/publishing), request by
// request.
TEST_F(MetaClient, VideoGoesUpThroughAnUploadSessionThenIsPublishedByItsHandle) {
    answer_video_upload();
    const std::uint64_t size = FACEBOOK_UPLOAD_CHUNK + 5000;
    const std::string path = video_file("oven.mp4", size);
    const std::string caption = "Fresh bread & more ✓";

    const PostRef video = post_facebook_video(ACCOUNT, path, caption, call);

    EXPECT_EQ(video.id, "v9");
    EXPECT_EQ(video.address, "https://www.facebook.com/reel/1234567890");
    const auto app = fake.requests("GET", at("debug_token")).at(0);
    EXPECT_EQ(app.query, (Pairs{{"input_token", USER_TOKEN}, {"access_token", USER_TOKEN}}));
    const auto start = fake.requests("POST", at("4242/uploads")).at(0);
    EXPECT_EQ(start.query, (Pairs{{"file_name", "oven.mp4"},
                                  {"file_length", std::to_string(size)},
                                  {"file_type", "video/mp4"},
                                  {"access_token", USER_TOKEN}}));

    const auto parts = fake.requests("POST", session_path);
    EXPECT_EQ(part_offsets(), (std::vector<std::string>{"0", std::to_string(FACEBOOK_UPLOAD_CHUNK)}));
    for (const auto& part : parts) {
        EXPECT_EQ(part.header("Authorization"), "OAuth " + USER_TOKEN);
        EXPECT_EQ(part.raw_query, "sig=ARZ4") << "the session id is used as Graph gave it";
    }
    EXPECT_EQ(parts.at(0).body_size, FACEBOOK_UPLOAD_CHUNK);
    EXPECT_EQ(uploaded, std::string(std::istreambuf_iterator<char>(std::ifstream(path, std::ios::binary).rdbuf()), {}));

    const auto published = fake.requests("POST", videos_path).at(0);
    EXPECT_EQ(testing::part_names(published), (std::vector<std::string>{"access_token", "title", "description",
                                                                        "published", "fbuploader_video_file_chunk"}));
    EXPECT_EQ(published.part("access_token")->content, PAGE_TOKEN);
    EXPECT_EQ(published.part("title")->content, "oven");
    EXPECT_EQ(published.part("description")->content, caption);
    EXPECT_EQ(published.part("published")->content, "true");
    EXPECT_EQ(published.part("fbuploader_video_file_chunk")->content, HANDLE);
    EXPECT_EQ(fake.requests("GET", at("v9")).at(0).query,
              (Pairs{{"fields", "permalink_url"}, {"access_token", PAGE_TOKEN}}));
    // The user token uploads, the Page token publishes; neither goes where the other belongs.
    for (const auto& sent : fake.requests()) {
        const bool upload =
            sent.path == at("debug_token") || sent.path.starts_with(at("4242")) || sent.path == session_path;
        const std::string other = upload ? PAGE_TOKEN : USER_TOKEN;
        EXPECT_EQ(sent.raw_target.find(other), std::string::npos) << sent.path;
        for (const auto& [name, value] : sent.headers) EXPECT_EQ(value.find(other), std::string::npos) << sent.path;
        for (const auto& part : sent.parts) EXPECT_NE(part.content, other) << sent.path;
    }

    std::vector<int> steps;
    for (const auto& line : lines) {
        ASSERT_TRUE(line.starts_with("  Facebook upload: ") && line.ends_with("%")) << line;
        steps.push_back(std::stoi(line.substr(19)));
    }
    ASSERT_FALSE(steps.empty());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i] % 10, 0);
        EXPECT_LT(steps[i], 100);
        if (i > 0) {
            EXPECT_GT(steps[i], steps[i - 1]);
        }
    }
}

TEST_F(MetaClient, DroppedPartsResumeFromTheSessionsOffset) {
    answer_video_upload();
    const std::uint64_t size = FACEBOOK_UPLOAD_CHUNK + 5000;
    const std::string path = video_file("oven.mp4", size);
    const std::string chunk = std::to_string(FACEBOOK_UPLOAD_CHUNK);
    const std::string resumed = std::to_string(FACEBOOK_UPLOAD_CHUNK + 3000);
    // The second part breaks off after 3000 bytes, and its resumption breaks off before any.
    break_part = [](int n) {
        return n == 1 ? std::optional<std::size_t>(3000) : n == 2 ? std::optional<std::size_t>(0) : std::nullopt;
    };

    EXPECT_EQ(post_facebook_video(ACCOUNT, path, "", call).id, "v9");
    EXPECT_EQ(part_offsets(), (std::vector<std::string>{"0", chunk, resumed, resumed}));
    EXPECT_EQ(fake.count("GET", session_path), 2u);
    EXPECT_EQ(fake.requests("GET", session_path).at(0).header("Authorization"), "OAuth " + USER_TOKEN);
    EXPECT_EQ(uploaded, std::string(std::istreambuf_iterator<char>(std::ifstream(path, std::ios::binary).rdbuf()), {}));
    EXPECT_EQ(fake.count("POST", videos_path), 1u);
    EXPECT_GE(clock.slept_total(), 2 * FACEBOOK_RESUME_PAUSE);

    // A part that never gets through is given up after three resumptions, and nothing is published.
    fake.clear();
    break_part = [](int) { return std::optional<std::size_t>(0); };
    EXPECT_THROW(post_facebook_video(ACCOUNT, path, "", call), HttpError);
    EXPECT_EQ(fake.count("POST", session_path), 1u + FACEBOOK_UPLOAD_RESUMES);
    EXPECT_EQ(fake.count("POST", videos_path), 0u);
}

// STOP ends the upload between two parts, never inside one, and nothing is published.
TEST_F(MetaClient, VideoStopsBetweenParts) {
    answer_video_upload();
    const std::string path = video_file("oven.mp4", FACEBOOK_UPLOAD_CHUNK + 5000);
    CallContext stopping = call;
    stopping.stop = [this] { return fake.count("POST", session_path) > 0; };
    try {
        post_facebook_video(ACCOUNT, path, "", stopping);
        ADD_FAILURE() << "the upload went through";
    } catch (const AppError& error) {
        EXPECT_EQ(error.kind(), FailureKind::Stopped);
        EXPECT_STREQ(error.what(), "Stopped during the Facebook upload.");
    }
    ASSERT_EQ(fake.count("POST", session_path), 1u);
    EXPECT_EQ(fake.requests("POST", session_path).at(0).body_size, FACEBOOK_UPLOAD_CHUNK);
    EXPECT_EQ(fake.count("POST", videos_path), 0u);
}

// What Graph refuses at the start of a video upload is said before anything is sent.
TEST_F(MetaClient, VideosOutsideFacebooksLimitsAreRefusedBeforeSending) {
    answer_video_upload();
    const std::string too_large = folder.file("long.mp4");
    std::filesystem::resize_file(too_large, FACEBOOK_VIDEO_MAX_BYTES + 1);  // sparse: nothing is written
    const std::vector<std::pair<std::string, std::string>> cases = {
        {folder.file("oven.mov", std::string(5000, 'm')),
         "oven.mov is not an MP4 file; Facebook's video upload takes MP4 only."},
        {too_large, "long.mp4 is 2000000001 bytes; Facebook takes a video of at most 2 GB."},
        {folder.file("tiny.mp4", std::string(FACEBOOK_VIDEO_MIN_BYTES - 1, 't')),
         "tiny.mp4 is 999 bytes; Facebook takes a video of at least 1 KB."},
    };
    for (const auto& [path, message] : cases) {
        try {
            post_facebook_video(ACCOUNT, path, "", call);
            ADD_FAILURE() << path << " went through";
        } catch (const AppError& error) {
            EXPECT_EQ(error.what(), message);
            EXPECT_EQ(error.kind(), FailureKind::RequestRefused);
        }
    }
    EXPECT_TRUE(fake.requests().empty());
    // The smallest video is taken.
    EXPECT_EQ(post_facebook_video(ACCOUNT, video_file("small.mp4", FACEBOOK_VIDEO_MIN_BYTES), "", call).id, "v9");
}

// The address comes from Graph's permalink_url, a path on Facebook; a look-up that fails leaves
// it unknown and the video published.
TEST_F(MetaClient, VideoAddressIsGraphsPermalinkMadeAbsolute) {
    answer_video_upload();
    const std::string path = video_file("oven.mp4", FACEBOOK_VIDEO_MIN_BYTES);
    const std::vector<std::pair<Reply, std::string>> cases = {
        {{200, R"({"permalink_url":"/bakery/videos/1234567890/","id":"v9"})"},
         "https://www.facebook.com/bakery/videos/1234567890/"},
        {{200, R"({"permalink_url":"https://www.facebook.com/reel/77","id":"v9"})"},
         "https://www.facebook.com/reel/77"},
        {{200, R"({"permalink_url":"//evil.example/x"})"}, ""},
        {{200, R"j({"permalink_url":"javascript:alert(1)"})j"}, ""},
        {{200, R"({"permalink_url":"/reel/1 2"})"}, ""},
        {{200, R"({"id":"v9"})"}, ""},
        {{200, "<html/>", "text/html"}, ""},
        {{500, R"({"error":{"message":"Service unavailable"}})"}, ""},
        {{200, "{}", "application/json", {}, 0, /*break_off=*/true}, ""},
    };
    for (const auto& [reply, address] : cases) {
        fake.reply("GET", at("v9"), reply);
        const PostRef video = post_facebook_video(ACCOUNT, path, "", call);
        EXPECT_EQ(video.id, "v9") << reply.body;
        EXPECT_EQ(video.address, address) << reply.body;
    }
    // A stop pressed once the video is out costs only its address.
    CallContext stopping = call;
    stopping.stop = [this] { return fake.count("POST", videos_path) > 0; };
    fake.clear();
    const PostRef stopped = post_facebook_video(ACCOUNT, path, "", stopping);
    EXPECT_EQ(stopped.id, "v9");
    EXPECT_EQ(stopped.address, "");
}

const Reply OK{200, R"({"success":true})"};

class MetaReel : public MetaClient {
protected:
    const std::string media_url = "https://res.cloudinary.example/demo/video/upload/clip.mp4";
    const std::string upload_path = "/video-upload/v26.0/reel-7";
    std::vector<double> poll_times;
    double start = clock.now();

    Reply session() const { return {200, R"({"video_id":"reel-7","upload_url":")" + fake.url() + upload_path + "\"}"}; }
    // The start and finish answers of the Page's "video_reels", and the transfer's.
    void answer_phases(std::optional<Reply> start = {}, Reply transfer = OK, Reply finish = OK) {
        fake.script("POST", at("111/video_reels"), {start.value_or(session()), finish});
        fake.reply("POST", upload_path, transfer);
    }
    // Status answers in turn, the last one repeating; records when each request came.
    void answer_status(std::vector<Reply> replies) {
        fake.handle("GET", at("reel-7"), [this, replies](const RecordedRequest&) {
            poll_times.push_back(clock.now() - start);
            return replies.at(std::min(poll_times.size(), replies.size()) - 1);
        });
    }
    std::string reel(const std::string& title, const std::string& caption, const StopPredicate& stop = {}) {
        CallContext stoppable = call;
        stoppable.stop = stop;
        return post_facebook_reel(ACCOUNT, media_url, title, caption, stoppable);
    }
};

Reply video_status(const std::string& state) { return {200, R"({"status":{"video_status":")" + state + "\"}}"}; }

TEST_F(MetaReel, StartTransferFinishThenStatusEveryTenSeconds) {
    answer_phases();
    answer_status(
        {{200, R"({"id":"reel-7"})"}, video_status("processing"), video_status("processing"), video_status("Ready")});

    EXPECT_EQ(reel("clip", "Caption"), "reel-7");

    const auto phases = fake.requests("POST", at("111/video_reels"));
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(phases[0].form(), (Pairs{{"upload_phase", "start"}, {"access_token", PAGE_TOKEN}}));
    EXPECT_EQ(phases[1].form(), (Pairs{{"access_token", PAGE_TOKEN},
                                       {"video_id", "reel-7"},
                                       {"upload_phase", "finish"},
                                       {"video_state", "PUBLISHED"},
                                       {"description", "Caption"}}));
    const auto transfer = fake.requests("POST", upload_path).at(0);
    EXPECT_EQ(transfer.header("Authorization"), "OAuth " + PAGE_TOKEN);
    EXPECT_EQ(transfer.header("file_url"), media_url);
    EXPECT_EQ(transfer.body_size, 0u);
    EXPECT_TRUE(transfer.raw_query.empty());
    EXPECT_EQ(fake.requests("GET", at("reel-7")).at(0).query,
              (Pairs{{"fields", "status"}, {"access_token", PAGE_TOKEN}}));

    // The order of the phases: start, transfer, finish, then the first status 10 s later.
    std::vector<std::string> order;
    for (const auto& sent : fake.requests()) order.push_back(sent.method + " " + sent.path);
    EXPECT_EQ(order.at(1), "POST " + upload_path);
    EXPECT_EQ(poll_times, (std::vector<double>{10, 20, 30, 40}));
    EXPECT_EQ(lines, (std::vector<std::string>{"  Facebook Reel status: processing", "  Facebook Reel status: ready"}));
}

TEST_F(MetaReel, DescriptionIsTheCaptionElseTheTitle) {
    struct Case {
        const char* title;
        const char* caption;
        const char* description;
    };
    answer_status({video_status("published")});
    for (const auto& c : std::vector<Case>{{"clip", "Hi", "Hi"}, {"clip", "", "clip"}, {"", "", ""}}) {
        fake.clear();
        answer_phases();
        EXPECT_EQ(reel(c.title, c.caption), "reel-7");
        const auto finish = fake.requests("POST", at("111/video_reels")).at(1);
        EXPECT_EQ(finish.form().back(), (std::pair<std::string, std::string>{"description", c.description}))
            << "title '" << c.title << "', caption '" << c.caption << "'";
    }
}

TEST_F(MetaReel, EachEnding) {
    struct Case {
        const char* name;
        std::optional<Reply> start;
        Reply transfer;
        Reply finish;
        std::vector<Reply> status;
        const char* expected;
        std::size_t status_requests;
    };
    const std::vector<Case> cases = {
        {"error",
         {},
         OK,
         OK,
         {video_status("processing"), video_status("ERROR")},
         "Facebook Reel ended in state 'error'.",
         2},
        {"expired", {}, OK, OK, {video_status("expired")}, "Facebook Reel ended in state 'expired'.", 1},
        {"never final",
         {},
         OK,
         OK,
         {{200, R"({"status":{}})"}},
         "Facebook Reel did not finish publishing in time. Check the Page's video library; it may still be processing.",
         60},
        {"status refused",
         {},
         OK,
         OK,
         {{500, R"({"error":{"message":"Service temporarily unavailable"}})"}},
         "Facebook Reel status check failed (HTTP 500): Service temporarily unavailable",
         1},
        {"status not JSON",
         {},
         OK,
         OK,
         {{200, "<html/>", "text/html"}},
         "Facebook Reel status check failed (HTTP 200): <html/>",
         1},
        {"start refused",
         Reply{400, R"({"error":{"message":"Reels not allowed"}})"},
         OK,
         OK,
         {},
         "Facebook Reel start failed (HTTP 400): Reels not allowed",
         0},
        {"no upload address",
         Reply{200, R"({"video_id":"reel-7"})"},
         OK,
         OK,
         {},
         "Facebook did not return a Reel upload session.",
         0},
        {"transfer refused",
         {},
         {401, R"({"debug_info":{"message":"OAuth failed"}})"},
         OK,
         {},
         R"(Facebook Reel upload failed (HTTP 401): {"debug_info":{"message":"OAuth failed"}})",
         0},
        {"finish refused",
         {},
         OK,
         {400, R"({"error":{"message":"Bad description"}})"},
         {},
         "Facebook Reel publish failed (HTTP 400): Bad description",
         0},
    };
    for (const auto& c : cases) {
        fake.clear();
        answer_phases(c.start, c.transfer, c.finish);
        poll_times.clear();
        start = clock.now();
        answer_status(c.status.empty() ? std::vector<Reply>{video_status("ready")} : c.status);
        EXPECT_EQ(failure_of([&] { reel("clip", "Caption"); }), c.expected) << c.name;
        EXPECT_EQ(fake.count("GET", at("reel-7")), c.status_requests) << c.name;
    }
}

TEST_F(MetaReel, StopEndsTheWaitWithinAQuarterSecond) {
    answer_phases();
    answer_status({video_status("processing")});
    double stopped_at = 0;
    const StopPredicate stop = [&] { return clock.now() - start >= 13.1; };
    EXPECT_EQ(failure_of([&] {
                  try {
                      reel("clip", "Caption", stop);
                  } catch (...) {
                      stopped_at = clock.now() - start;
                      throw;
                  }
              }),
              "Stopped while waiting for the Facebook Reel.");
    EXPECT_EQ(poll_times, (std::vector<double>{10}));
    EXPECT_LE(stopped_at, 13.1 + 0.25);
}

TEST_F(MetaReel, PageTokenNeverAppearsInAnError) {
    // Graph echoing the token in a reply, and an upload address it cannot reach that carries it.
    answer_phases(
        Reply{200, R"({"video_id":"reel-7","upload_url":"127.0.0.1:1/up?access_token=)" + PAGE_TOKEN + "\"}"});
    const std::string unreachable = any_failure_of([&] { reel("clip", "x"); });
    EXPECT_EQ(unreachable.find(PAGE_TOKEN), std::string::npos) << unreachable;
    EXPECT_NE(unreachable.find("<hidden>"), std::string::npos) << unreachable;

    answer_phases();
    answer_status({{400, R"({"error":{"message":"Session key )" + PAGE_TOKEN + R"( is invalid"}})"}});
    EXPECT_EQ(failure_of([&] { reel("clip", "x"); }),
              "Facebook Reel status check failed (HTTP 400): Session key <hidden> is invalid");
}

// Every call goes to the chosen Page; without one nothing is sent.
TEST_F(MetaClient, PostsWithoutAChosenPageSendNothing) {
    MetaAccount unchosen = ACCOUNT;
    unchosen.page_choice = "Gone (999) | No linked Instagram";
    const std::string path = folder.file("a.jpg");
    const NamedCalls calls = {
        {"photo", [&] { post_facebook_photo(unchosen, path, "x", call); }},
        {"video", [&] { post_facebook_video(unchosen, path, "x", call); }},
        {"reel", [&] { post_facebook_reel(unchosen, "https://res.example/a.mp4", "a", "x", call); }},
    };
    for (const auto& [name, post] : calls) {
        EXPECT_EQ(failure_of(post), "Selected Page not found \u2014 click 'Find My Pages' again.") << name;
    }
    EXPECT_TRUE(fake.requests().empty());
}

// Once STOP is set no call starts: nothing reaches Graph and the failure is of kind Stopped.
TEST_F(MetaClient, CallsAfterStopSendNothing) {
    fake.reply("GET", at("me/accounts"),
               {200, R"({"data":[{"id":"1","name":"Shop","access_token":"page-token-one"}]})"});
    fake.reply("POST", at("111/photos"), {200, R"({"id":"9"})"});
    CallContext stopped = call;
    stopped.stop = [] { return true; };
    const std::string path = folder.file("a.mp4", std::string(FACEBOOK_VIDEO_MIN_BYTES, 'v'));
    const NamedCalls calls = {
        {"discovery", [&] { discover_meta_accounts(ACCOUNT, stopped); }},
        {"Instagram lookup", [&] { _meta_linked_instagram(ACCOUNT, PAGE, stopped); }},
        {"photo", [&] { post_facebook_photo(ACCOUNT, path, "x", stopped); }},
        {"video", [&] { post_facebook_video(ACCOUNT, path, "x", stopped); }},
        {"reel", [&] { post_facebook_reel(ACCOUNT, "https://res.example/a.mp4", "a", "x", stopped); }},
    };
    expect_stopped_before_sending(calls, fake);
}

}  // namespace
}  // namespace quintaro

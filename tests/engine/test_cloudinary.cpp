#include <gtest/gtest.h>

#include "engine/errors.h"
#include "platforms/cloudinary/client.h"
#include "tests/engine/client_fixtures.h"

namespace quintaro {
namespace {

using testing::closed_address;
using testing::EnvOverride;
using testing::FakeService;
using testing::Reply;
using testing::ScratchFolder;
using testing::sha1_hex;

TEST(CloudinarySignature, MatchesSha1OfSortedParametersAndSecret) {
    EXPECT_EQ(cloudinary_signature({{"timestamp", "1315060510"}, {"public_id", "sample"}}, "abcd"),
              sha1_hex("public_id=sample&timestamp=1315060510abcd"));
}

TEST(CloudinarySignature, LeavesOutUnsignedNamesAndEmptyValues) {
    const CloudinaryParams params = {
        {"timestamp", "1315060510"}, {"public_id", "sample"}, {"api_key", "k"}, {"file", "f"},
        {"signature", "s"}, {"cloud_name", "c"}, {"resource_type", "video"}, {"eager", ""}};
    EXPECT_EQ(cloudinary_signature(params, "abcd"), sha1_hex("public_id=sample&timestamp=1315060510abcd"));
    const std::string signature = cloudinary_signature(params, "abcd");
    EXPECT_EQ(signature.size(), 40u);
    EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
}

class CloudinaryClient : public ::testing::Test {
protected:
    FakeService fake;
    EnvOverride api{"QUINTARO_CLOUDINARY_API", fake.url() + "/v1_1"};
    ScratchFolder folder;
    std::vector<std::string> lines;
    LogCallback log = [this](const std::string& line) { lines.push_back(line); };
};

TEST_F(CloudinaryClient, UploadSendsSignedMultipartAndLogsTheAddress) {
    fake.reply("POST", "/v1_1/demo/video/upload",
               {200, R"({"secure_url":"https://res.example/demo/clip.mp4","public_id":"abc123"})"});
    const auto staged = cloudinary_upload_media(folder.file("clip.mp4"), "video", "demo", "key1", "sec", log);

    EXPECT_EQ(staged.url, "https://res.example/demo/clip.mp4");
    EXPECT_EQ(staged.public_id, "abc123");
    const auto sent = fake.requests("POST", "/v1_1/demo/video/upload").at(0);
    EXPECT_EQ(testing::part_names(sent), (std::vector<std::string>{"timestamp", "signature", "api_key", "file"}));
    const std::string timestamp = sent.part("timestamp")->content;
    EXPECT_EQ(sent.part("signature")->content, sha1_hex("timestamp=" + timestamp + "sec"));
    EXPECT_EQ(sent.part("api_key")->content, "key1");
    EXPECT_EQ(sent.part("file")->file_name, "clip.mp4");
    EXPECT_EQ(sent.part("file")->content_type, "video/mp4");
    EXPECT_EQ(sent.part("file")->content, "media bytes");
    EXPECT_EQ(lines, (std::vector<std::string>{"  Cloudinary hosted: https://res.example/demo/clip.mp4"}));
}

TEST_F(CloudinaryClient, ResourceTypePicksThePathSegment) {
    for (const auto& [type, path] : std::vector<std::pair<std::string, std::string>>{
             {"image", "/v1_1/demo/image/upload"}, {"video", "/v1_1/demo/video/upload"},
             {"raw", "/v1_1/demo/video/upload"}, {"Image", "/v1_1/demo/video/upload"}}) {
        fake.clear();
        fake.reply("POST", path, {200, R"({"url":"http://r/a.png","public_id":"p"})"});
        EXPECT_NO_THROW(cloudinary_upload_media(folder.file("a.png"), type, "demo", "k", "s")) << type;
        EXPECT_EQ(fake.count("POST", path), 1u) << type;
    }
}

struct UploadReplyCase {
    const char* name;
    Reply reply;
    const char* url;    // expected address, or nullptr when an error is expected
    const char* error;  // expected error text
};

TEST_F(CloudinaryClient, UploadReplyCases) {
    const char* no_url = "Cloudinary did not return a media URL. Check the cloud name, API key and API secret "
                         "in the Cloudinary tab.";
    const std::vector<UploadReplyCase> cases = {
        {"secure wins", {200, R"({"secure_url":"https://s/a.jpg","url":"http://u/a.jpg","public_id":"p"})"},
         "https://s/a.jpg", nullptr},
        {"url fallback", {200, R"({"url":"http://u/a.jpg","public_id":"p"})"}, "http://u/a.jpg", nullptr},
        {"empty secure", {200, R"({"secure_url":"","url":"http://u/a.jpg","public_id":"p"})"},
         "http://u/a.jpg", nullptr},
        {"empty public id", {200, R"({"secure_url":"https://s/a.jpg","public_id":""})"}, nullptr, no_url},
        {"no address", {200, R"({"public_id":"p"})"}, nullptr, no_url},
        {"not a mapping", {200, "[1,2]"}, nullptr, no_url},
        {"refused", {401, R"({"error":{"message":"Invalid Signature"}})"}, nullptr,
         "Cloudinary upload failed (HTTP 401): Invalid Signature"},
        {"html", {200, "<html>oops</html>", "text/html"}, nullptr,
         "Cloudinary upload failed (HTTP 200): <html>oops</html>"},
    };
    const std::string image = folder.file("a.jpg");
    for (const auto& c : cases) {
        fake.reply("POST", "/v1_1/demo/image/upload", c.reply);
        if (c.url) {
            EXPECT_EQ(cloudinary_upload_media(image, "image", "demo", "k", "s").url, c.url) << c.name;
        } else {
            try {
                cloudinary_upload_media(image, "image", "demo", "k", "s", log);
                ADD_FAILURE() << c.name << ": no error";
            } catch (const AppError& error) {
                EXPECT_EQ(std::string(error.what()), c.error) << c.name;
            }
        }
    }
    EXPECT_TRUE(lines.empty()) << "a failed upload logs no address";
}

TEST_F(CloudinaryClient, LongAddressIsLoggedCutTo90Characters) {
    const std::string url = "https://res.example/" + std::string(100, 'x') + ".mp4";
    fake.reply("POST", "/v1_1/demo/video/upload", {200, R"({"secure_url":")" + url + R"(","public_id":"p"})"});
    cloudinary_upload_media(folder.file("a.mp4"), "video", "demo", "k", "s", log);
    EXPECT_EQ(lines.at(0), "  Cloudinary hosted: " + url.substr(0, 90));
}

TEST_F(CloudinaryClient, DestroySendsSignedFormInOrderAndIgnoresTheReply) {
    fake.reply("POST", "/v1_1/demo/image/destroy", {500, R"({"error":{"message":"nope"}})"});
    EXPECT_NO_THROW(cloudinary_destroy_media("abc123", "image", "demo", "key1", "sec"));

    const auto sent = fake.requests("POST", "/v1_1/demo/image/destroy").at(0);
    EXPECT_EQ(testing::form_names(sent), (std::vector<std::string>{"public_id", "timestamp", "signature", "api_key"}));
    const auto form = sent.form();
    EXPECT_EQ(form[0].second, "abc123");
    EXPECT_EQ(form[2].second, sha1_hex("public_id=abc123&timestamp=" + form[1].second + "sec"));
    EXPECT_EQ(form[3].second, "key1");
}

TEST(CloudinaryDestroy, FailureOfTheClientItselfReachesTheCaller) {
    EnvOverride api{"QUINTARO_CLOUDINARY_API", closed_address() + "/v1_1"};
    EXPECT_THROW(cloudinary_destroy_media("p", "video", "demo", "k", "s"), HttpError);
}

TEST(CloudinaryPosterUrl, ReplacesTheExtensionWithJpg) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://res.example/demo/video/upload/v1/clip.mp4", "https://res.example/demo/video/upload/v1/clip.jpg"},
        {"https://res.example/a/clip.final.mov", "https://res.example/a/clip.final.jpg"},
        {"no-dot-at-all", "no-dot-at-all"},
        {"https://res.example/demo/clip", "https://res.example/demo/clip"},  // a dot only in the host
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cloudinary_poster_url(in), out) << in;
}

}  // namespace
}  // namespace quintaro

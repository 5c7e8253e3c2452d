#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "engine/errors.h"
#include "platforms/cloudinary/client.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::ClientTest;
using testing::closed_address;
using testing::Reply;
using testing::sha1_hex;

TEST(CloudinarySignature, MatchesSha1OfSortedParametersAndSecret) {
    EXPECT_EQ(cloudinary_signature({{"timestamp", "1315060510"}, {"public_id", "sample"}}, "abcd"),
              sha1_hex("public_id=sample&timestamp=1315060510abcd"));
}

TEST(CloudinarySignature, LeavesOutUnsignedNamesAndEmptyValues) {
    const CloudinaryParams params = {
        {"timestamp", "1315060510"}, {"public_id", "sample"}, {"api_key", "k"},           {"file", "f"},
        {"signature", "s"},          {"cloud_name", "c"},     {"resource_type", "video"}, {"eager", ""}};
    EXPECT_EQ(cloudinary_signature(params, "abcd"), sha1_hex("public_id=sample&timestamp=1315060510abcd"));
    const std::string signature = cloudinary_signature(params, "abcd");
    EXPECT_EQ(signature.size(), 40u);
    EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
}

class CloudinaryClient : public ClientTest {
protected:
    CloudinaryClient() : ClientTest({{&Endpoints::cloudinary, "/v1_1"}}) {}
};

TEST_F(CloudinaryClient, UploadSendsSignedMultipartAndLogsTheAddress) {
    fake.reply("POST", "/v1_1/demo/video/upload",
               {200, R"({"secure_url":"https://res.example/demo/clip.mp4","public_id":"abc123"})"});
    const auto staged =
        cloudinary_upload_media({"demo", "key1", "sec"}, folder.file("clip.mp4"), CloudinaryResource::Video, call);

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
    for (const auto& [type, path] : std::vector<std::pair<CloudinaryResource, std::string>>{
             {CloudinaryResource::Image, "/v1_1/demo/image/upload"},
             {CloudinaryResource::Video, "/v1_1/demo/video/upload"}}) {
        fake.clear();
        fake.reply("POST", path, {200, R"({"url":"http://r/a.png","public_id":"p"})"});
        EXPECT_NO_THROW(cloudinary_upload_media({"demo", "k", "s"}, folder.file("a.png"), type, call)) << path;
        EXPECT_EQ(fake.count("POST", path), 1u) << path;
    }
}

struct UploadReplyCase {
    const char* name;
    Reply reply;
    const char* url;    // expected address, or nullptr when an error is expected
    const char* error;  // expected error text
};

TEST_F(CloudinaryClient, UploadReplyCases) {
    const char* no_url =
        "Cloudinary did not return a media URL. Check the cloud name, API key and API secret "
        "in the Cloudinary tab.";
    const std::vector<UploadReplyCase> cases = {
        {"secure wins",
         {200, R"({"secure_url":"https://s/a.jpg","url":"http://u/a.jpg","public_id":"p"})"},
         "https://s/a.jpg",
         nullptr},
        {"url fallback", {200, R"({"url":"http://u/a.jpg","public_id":"p"})"}, "http://u/a.jpg", nullptr},
        {"empty secure",
         {200, R"({"secure_url":"","url":"http://u/a.jpg","public_id":"p"})"},
         "http://u/a.jpg",
         nullptr},
        {"empty public id", {200, R"({"secure_url":"https://s/a.jpg","public_id":""})"}, nullptr, no_url},
        {"no address", {200, R"({"public_id":"p"})"}, nullptr, no_url},
        {"not a mapping", {200, "[1,2]"}, nullptr, no_url},
        {"refused",
         {401, R"({"error":{"message":"Invalid Signature"}})"},
         nullptr,
         "Cloudinary upload failed (HTTP 401): Invalid Signature"},
        {"html",
         {200, "<html>oops</html>", "text/html"},
         nullptr,
         "Cloudinary upload failed (HTTP 200): <html>oops</html>"},
    };
    const std::string image = folder.file("a.jpg");
    CallContext unlogged = call;
    unlogged.log = {};
    for (const auto& c : cases) {
        fake.reply("POST", "/v1_1/demo/image/upload", c.reply);
        if (c.url) {
            EXPECT_EQ(cloudinary_upload_media({"demo", "k", "s"}, image, CloudinaryResource::Image, unlogged).url,
                      c.url)
                << c.name;
        } else {
            try {
                cloudinary_upload_media({"demo", "k", "s"}, image, CloudinaryResource::Image, call);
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
    cloudinary_upload_media({"demo", "k", "s"}, folder.file("a.mp4"), CloudinaryResource::Video, call);
    EXPECT_EQ(lines.at(0), "  Cloudinary hosted: " + url.substr(0, 90));
}

TEST_F(CloudinaryClient, DestroySendsSignedFormInOrderAndIgnoresTheReply) {
    fake.reply("POST", "/v1_1/demo/image/destroy", {500, R"({"error":{"message":"nope"}})"});
    EXPECT_NO_THROW(cloudinary_destroy_media({"demo", "key1", "sec"}, "abc123", CloudinaryResource::Image, call));

    const auto sent = fake.requests("POST", "/v1_1/demo/image/destroy").at(0);
    EXPECT_EQ(testing::form_names(sent), (std::vector<std::string>{"public_id", "timestamp", "signature", "api_key"}));
    const auto form = sent.form();
    EXPECT_EQ(form[0].second, "abc123");
    EXPECT_EQ(form[2].second, sha1_hex("public_id=abc123&timestamp=" + form[1].second + "sec"));
    EXPECT_EQ(form[3].second, "key1");
}

// Chunked uploads, with the limits shrunk so that a 10-byte file is the largest single upload
// and chunks hold 4 bytes. The fake behaves as the service does: a single request above the
// limit is refused, a chunk that does not end the file answers a progress note, and the chunk
// that ends it answers the stored upload.
constexpr std::uint64_t SMALL_LIMIT = 10;
const CloudinaryChunking SMALL_CHUNKS{.max_single_upload = SMALL_LIMIT, .chunk_size = 4};
const char* const UPLOAD_PATH = "/v1_1/demo/video/upload";
const char* const STORED = R"({"secure_url":"https://res.example/demo/clip.mp4","public_id":"big1"})";

// "bytes <first>-<last>/<total>" as its three numbers; nullopt when it is not of that form.
std::optional<std::array<std::uint64_t, 3>> parse_range(const std::string& header) {
    std::array<std::uint64_t, 3> numbers{};
    const char* at = header.data() + std::string_view("bytes ").size();
    const char* end = header.data() + header.size();
    if (!header.starts_with("bytes ")) return std::nullopt;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto [next, ec] = std::from_chars(at, end, numbers[i]);
        if (ec != std::errc{} || (i < 2 && (next == end || *next != (i == 0 ? '-' : '/')))) return std::nullopt;
        at = next + (i < 2 ? 1 : 0);
    }
    if (at != end) return std::nullopt;
    return numbers;
}

Reply like_the_service(const testing::RecordedRequest& request) {
    const auto range = request.header("Content-Range");
    const auto* file = request.part("file");
    if (!range) {
        if (file && file->size > SMALL_LIMIT) return {413, R"({"error":{"message":"File size too large."}})"};
        return {200, STORED};
    }
    const auto numbers = parse_range(*range);
    if (!numbers) return {400, R"({"error":{"message":"Bad Content-Range"}})"};
    if ((*numbers)[1] + 1 == (*numbers)[2]) return {200, STORED};
    return {200, R"({"done":false,"bytes":)" + std::to_string((*numbers)[1] + 1) + "}"};
}

class CloudinaryChunks : public CloudinaryClient {
protected:
    CloudinaryChunks() { fake.handle("POST", UPLOAD_PATH, like_the_service); }

    CloudinaryUpload upload(const std::string& content, const StopPredicate& stop = {}) {
        CallContext stoppable = call;
        stoppable.stop = stop;
        return cloudinary_upload_media({"demo", "key1", "sec"}, folder.file("clip.mp4", content),
                                       CloudinaryResource::Video, stoppable, SMALL_CHUNKS);
    }
    std::vector<testing::RecordedRequest> sent() const { return fake.requests("POST", UPLOAD_PATH); }
};

struct ChunkCase {
    std::size_t size;
    std::vector<std::string> ranges;    // Content-Range of each request; empty: one plain upload
    std::vector<std::string> progress;  // log lines before "  Cloudinary hosted: ..."
};

TEST_F(CloudinaryChunks, FileAboveTheLimitGoesInSignedChunksThatReassembleIt) {
    const std::vector<ChunkCase> cases = {
        {10, {}, {}},  // at the limit: one request, as before
        {11,
         {"bytes 0-3/11", "bytes 4-7/11", "bytes 8-10/11"},
         {"  Cloudinary upload: chunk 1 of 3 (36%)", "  Cloudinary upload: chunk 2 of 3 (72%)",
          "  Cloudinary upload: chunk 3 of 3 (100%)"}},
        {12,
         {"bytes 0-3/12", "bytes 4-7/12", "bytes 8-11/12"},
         {"  Cloudinary upload: chunk 1 of 3 (33%)", "  Cloudinary upload: chunk 2 of 3 (66%)",
          "  Cloudinary upload: chunk 3 of 3 (100%)"}},
        {13,
         {"bytes 0-3/13", "bytes 4-7/13", "bytes 8-11/13", "bytes 12-12/13"},
         {"  Cloudinary upload: chunk 1 of 4 (30%)", "  Cloudinary upload: chunk 2 of 4 (61%)",
          "  Cloudinary upload: chunk 3 of 4 (92%)", "  Cloudinary upload: chunk 4 of 4 (100%)"}},
    };
    std::set<std::string> upload_ids;  // of every chunked upload
    for (const auto& c : cases) {
        fake.clear();
        lines.clear();
        std::string content;
        for (std::size_t i = 0; i < c.size; ++i) content += static_cast<char>('a' + i);

        const CloudinaryUpload staged = upload(content);
        EXPECT_EQ(staged.url, "https://res.example/demo/clip.mp4") << c.size;
        EXPECT_EQ(staged.public_id, "big1") << c.size;
        auto expected_lines = c.progress;
        expected_lines.push_back("  Cloudinary hosted: https://res.example/demo/clip.mp4");
        EXPECT_EQ(lines, expected_lines) << c.size;

        const auto requests = sent();
        ASSERT_EQ(requests.size(), std::max<std::size_t>(1, c.ranges.size())) << c.size;
        std::string reassembled;
        std::vector<std::string> ranges;
        std::set<std::string> ids;
        for (const auto& request : requests) {
            EXPECT_EQ(testing::part_names(request),
                      (std::vector<std::string>{"timestamp", "signature", "api_key", "file"}))
                << c.size;
            const std::string timestamp = request.part("timestamp")->content;
            EXPECT_EQ(request.part("signature")->content, sha1_hex("timestamp=" + timestamp + "sec")) << c.size;
            EXPECT_EQ(request.part("api_key")->content, "key1") << c.size;
            EXPECT_EQ(request.part("file")->file_name, "clip.mp4") << c.size;
            EXPECT_EQ(request.part("file")->content_type, "video/mp4") << c.size;
            reassembled += request.part("file")->content;
            if (const auto range = request.header("Content-Range")) ranges.push_back(*range);
            if (const auto id = request.header("X-Unique-Upload-Id")) ids.insert(*id);
        }
        EXPECT_EQ(reassembled, content) << c.size;
        EXPECT_EQ(ranges, c.ranges) << c.size;
        if (c.ranges.empty()) {
            EXPECT_TRUE(ids.empty()) << "a single upload carries no upload id";
            continue;
        }
        // Every chunk of one upload carries the same identifier, and the next upload a new one.
        ASSERT_EQ(ids.size(), 1u) << c.size;
        EXPECT_GE(ids.begin()->size(), 16u);
        EXPECT_TRUE(upload_ids.insert(*ids.begin()).second) << c.size;
    }
}

TEST_F(CloudinaryChunks, StopIsHonouredBetweenChunks) {
    for (const std::size_t chunks_before_stop : {0u, 1u, 2u}) {
        fake.clear();
        lines.clear();
        const StopPredicate stop = [&] { return fake.count("POST", UPLOAD_PATH) >= chunks_before_stop; };
        EXPECT_EQ(testing::failure_of([&] { upload("0123456789AB", stop); }), "Stopped during the Cloudinary upload.")
            << chunks_before_stop;
        EXPECT_EQ(fake.count("POST", UPLOAD_PATH), chunks_before_stop);
        EXPECT_EQ(lines.size(), chunks_before_stop) << "progress only, never an address";
    }
}

struct ChunkFailureCase {
    const char* name;
    std::size_t failing_chunk;  // 1-based
    Reply reply;
    const char* error;
};

TEST_F(CloudinaryChunks, RefusedChunkEndsTheUploadWithAClearError) {
    const std::vector<ChunkFailureCase> cases = {
        {"middle chunk refused",
         2,
         {500, R"({"error":{"message":"Chunk store unavailable"}})"},
         "Cloudinary upload (chunk 2 of 3) failed (HTTP 500): Chunk store unavailable"},
        {"middle chunk not JSON",
         2,
         {502, "<html>Bad gateway</html>", "text/html"},
         "Cloudinary upload (chunk 2 of 3) failed (HTTP 502): <html>Bad gateway</html>"},
        {"last chunk refused",
         3,
         {401, R"({"error":{"message":"Invalid Signature"}})"},
         "Cloudinary upload (chunk 3 of 3) failed (HTTP 401): Invalid Signature"},
        {"last chunk without address",
         3,
         {200, R"({"done":true})"},
         "Cloudinary did not return a media URL. Check the cloud name, API key and API secret in the Cloudinary "
         "tab."},
    };
    for (const auto& c : cases) {
        fake.clear();
        lines.clear();
        std::size_t seen = 0;
        fake.handle("POST", UPLOAD_PATH, [&](const testing::RecordedRequest& request) {
            return ++seen == c.failing_chunk ? c.reply : like_the_service(request);
        });
        EXPECT_EQ(testing::failure_of([&] { upload("0123456789A"); }), c.error) << c.name;
        EXPECT_EQ(fake.count("POST", UPLOAD_PATH), c.failing_chunk) << c.name << ": nothing sent after the refusal";
        for (const auto& line : lines) EXPECT_EQ(line.find("hosted"), std::string::npos) << c.name;
    }
}

TEST_F(CloudinaryChunks, TheServiceRefusesASingleRequestAboveItsLimit) {
    // The fake's own limit, shown through a client that never chunks: what chunking avoids.
    const CloudinaryChunking never{.max_single_upload = UINT64_MAX, .chunk_size = 4};
    EXPECT_EQ(testing::failure_of([&] {
                  cloudinary_upload_media({"demo", "k", "s"}, folder.file("clip.mp4", "0123456789A"),
                                          CloudinaryResource::Video, call, never);
              }),
              "Cloudinary upload failed (HTTP 413): File size too large.");
}

TEST(CloudinaryDestroy, FailureOfTheClientItselfReachesTheCaller) {
    CallContext call;
    call.endpoints.cloudinary = closed_address() + "/v1_1";
    EXPECT_THROW(cloudinary_destroy_media({"demo", "k", "s"}, "p", CloudinaryResource::Video, call), HttpError);
}

// Once STOP is set an upload sends nothing, whatever its size, and fails as stopped; the deletion
// of a staged copy still goes, as it cleans up after a stopped run.
TEST_F(CloudinaryClient, AfterStopUploadsSendNothingButTheDeletionGoes) {
    fake.reply("POST", "/v1_1/demo/video/upload", {200, R"({"secure_url":"https://s/a.mp4","public_id":"p"})"});
    CallContext stopped = call;
    stopped.stop = [] { return true; };
    const std::string clip = folder.file("clip.mp4", "0123456789A");
    const std::vector<std::tuple<const char*, CloudinaryChunking, const char*>> cases = {
        {"single upload", {}, "Stopped."},
        {"chunked upload", SMALL_CHUNKS, "Stopped during the Cloudinary upload."},
    };
    for (const auto& [name, chunking, message] : cases) {
        try {
            cloudinary_upload_media({"demo", "k", "s"}, clip, CloudinaryResource::Video, stopped, chunking);
            ADD_FAILURE() << name << ": no error";
        } catch (const AppError& error) {
            EXPECT_EQ(std::string(error.what()), message) << name;
            EXPECT_EQ(error.kind(), FailureKind::Stopped) << name;
        }
    }
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_TRUE(lines.empty());

    cloudinary_destroy_media({"demo", "k", "s"}, "p", CloudinaryResource::Video, stopped);
    EXPECT_EQ(fake.count("POST", "/v1_1/demo/video/destroy"), 1u);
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

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/http_util.h"
#include "tests/support/fake_service.h"

namespace quintaro {
namespace {

namespace fs = std::filesystem;
using testing::FakeService;
using testing::Reply;

struct TempDir {
    fs::path path =
        fs::temp_directory_path() / ("quintaro_test_" + std::to_string(::getpid()) + "_" +
                                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(path / name, std::ios::binary) << content;
        return (path / name).string();
    }
};

TEST(Http, SendsOrderedQueryHeadersAndBasicAuth) {
    FakeService fake;
    fake.reply("GET", "/items", {200, R"({"ok":true})", "application/json", {{"X-Trace-Id", "abc"}}});
    http::Request req{.method = http::Method::Get, .url = fake.url() + "/items"};
    req.query = {{"z", "1"}, {"a", "two words"}, {"m", "&="}};
    req.headers = {{"X-Custom", "yes"}};
    req.basic_auth = http::BasicAuth{"user", "pa:ss"};
    const auto res = http::send(req);

    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("x-trace-id"), "abc");
    EXPECT_EQ(res.header("X-TRACE-ID"), "abc");
    EXPECT_FALSE(res.header("missing").has_value());
    const auto seen = fake.requests().at(0);
    EXPECT_EQ(seen.raw_query, "z=1&a=two%20words&m=%26%3D");
    EXPECT_EQ(seen.header("x-custom"), "yes");
    EXPECT_EQ(seen.header("authorization"), "Basic dXNlcjpwYTpzcw==");
}

TEST(Http, PostsFormJsonAndRawBodies) {
    FakeService fake;
    struct Case {
        http::Body body;
        std::string content_type;
        std::string raw;
    };
    const std::vector<Case> cases = {
        {http::Form{{{"b", "x y"}, {"a", "é&"}}}, "application/x-www-form-urlencoded", "b=x%20y&a=%C3%A9%26"},
        {http::Json{R"({"k":1})"}, "application/json", R"({"k":1})"},
        {http::Raw{std::string("\0\x01z", 3), "application/octet-stream"}, "application/octet-stream",
         std::string("\0\x01z", 3)},
    };
    for (const auto& c : cases) {
        fake.clear();
        http::Request req{.method = http::Method::Post, .url = fake.url() + "/echo"};
        req.body = c.body;
        http::send(req);
        const auto seen = fake.requests().at(0);
        EXPECT_EQ(seen.header("content-type"), c.content_type);
        EXPECT_EQ(seen.body, c.raw);
    }
}

TEST(Http, MultipartStreamsFilePartsWithNameAndType) {
    TempDir dir;
    const std::string path = dir.write("clip.mp4", std::string(200000, 'v'));
    FakeService fake;
    http::Request req{.method = http::Method::Post, .url = fake.url() + "/upload"};
    req.body = http::Multipart{{http::Part::field("timestamp", "17"), http::Part::field("signature", "abc"),
                                http::Part::file_part("file", path, "clip.mp4", "video/mp4")}};
    http::send(req);
    const auto seen = fake.requests().at(0);
    ASSERT_EQ(seen.parts.size(), 3u);
    EXPECT_EQ(seen.parts[0].name, "timestamp");
    EXPECT_EQ(seen.parts[0].content, "17");
    EXPECT_EQ(seen.parts[1].name, "signature");
    EXPECT_EQ(seen.parts[2].name, "file");
    EXPECT_EQ(seen.parts[2].file_name, "clip.mp4");
    EXPECT_EQ(seen.parts[2].content_type, "video/mp4");
    EXPECT_EQ(seen.parts[2].content, std::string(200000, 'v'));
}

TEST(Http, MissingFilePartIsAReadableError) {
    FakeService fake;
    http::Request req{.method = http::Method::Post, .url = fake.url() + "/upload"};
    req.body = http::Multipart{{http::Part::file_part("file", "/nonexistent/x.mp4", "x.mp4", "video/mp4")}};
    EXPECT_THROW(http::send(req), AppError);
    EXPECT_EQ(fake.requests().size(), 0u);
}

TEST(Http, SendsByteRangesOfAFileWithPostAndPut) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 26);
    const std::string path = dir.write("big.bin", content);
    FakeService fake;
    for (const http::Method method : {http::Method::Post, http::Method::Put}) {
        fake.clear();
        http::Request req{.method = method, .url = fake.url() + "/part"};
        req.body = http::FileRange{path, 70001, 20000, "video/mp4"};
        http::send(req);
        const auto seen = fake.requests().at(0);
        EXPECT_EQ(seen.method, http::method_name(method));
        EXPECT_EQ(seen.body, content.substr(70001, 20000));
        EXPECT_EQ(seen.header("content-type"), "video/mp4");
        EXPECT_EQ(seen.header("content-length"), "20000");
    }
}

// 100,000 bytes of every value, so that a shifted or repeated block shows.
std::string range_fixture() {
    std::string content(100000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return content;
}

TEST(HttpFileRangePart, StreamsTheRangeAsAFilePartBesideTextFields) {
    TempDir dir;
    const std::string content = range_fixture();
    const std::string path = dir.write("clip.mp4", content);
    struct Case {
        const char* label;
        std::uint64_t offset, length;
    };
    const std::vector<Case> cases = {
        {"middle of the file", 70001, 20000},
        {"whole file", 0, 100000},
        {"last byte", 99999, 1},
        {"empty range at the end", 100000, 0},
    };
    FakeService fake;
    fake.reply("POST", "/upload", {200, "{}"});
    for (const auto& c : cases) {
        fake.clear();
        http::Request req{.method = http::Method::Post, .url = fake.url() + "/upload"};
        req.body = http::Multipart{
            {http::Part::field("segment_index", "3"),
             http::Part::file_range_part("media", path, c.offset, c.length, "chunk", "application/octet-stream"),
             http::Part::field("after", "yes")}};
        EXPECT_EQ(http::send(req).status, 200) << c.label;

        const auto seen = fake.requests().at(0);
        ASSERT_EQ(seen.parts.size(), 3u) << c.label;
        EXPECT_EQ(seen.parts[0].content, "3") << c.label;
        EXPECT_EQ(seen.parts[1].name, "media") << c.label;
        EXPECT_EQ(seen.parts[1].file_name, "chunk") << c.label;
        EXPECT_EQ(seen.parts[1].content_type, "application/octet-stream") << c.label;
        EXPECT_EQ(seen.parts[1].size, c.length) << c.label;
        EXPECT_TRUE(seen.parts[1].content == content.substr(c.offset, c.length)) << c.label << ": wrong bytes";
        EXPECT_EQ(seen.parts[2].content, "yes") << c.label;
        // Every size is known beforehand: the form goes out with a length, never chunked.
        EXPECT_TRUE(seen.header("content-length").has_value()) << c.label;
    }
}

// A redirect that keeps the method sends the form again: the range is read again from its start.
TEST(HttpFileRangePart, IsSentWholeAgainAfterARedirect) {
    TempDir dir;
    const std::string content = range_fixture();
    const std::string path = dir.write("clip.mp4", content);
    FakeService fake;
    fake.reply("POST", "/moved", {307, "", "text/plain", {{"Location", fake.url() + "/upload"}}});
    fake.reply("POST", "/upload", {200, "{}"});
    http::Request req{.method = http::Method::Post, .url = fake.url() + "/moved"};
    req.body = http::Multipart{{http::Part::file_range_part("media", path, 4096, 65536, "chunk", "video/mp4")}};
    EXPECT_EQ(http::send(req).status, 200);

    const auto seen = fake.requests("POST", "/upload");
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].parts.size(), 1u);
    EXPECT_TRUE(seen[0].parts[0].content == content.substr(4096, 65536));
}

TEST(HttpFileRangePart, RangeOutsideTheFileFailsReadablyBeforeSending) {
    TempDir dir;
    const std::string path = dir.write("clip.mp4", range_fixture());
    struct Case {
        const char* label;
        std::string path;
        std::uint64_t offset, length;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"runs past the end", path, 99990, 11,
         "Cannot read 11 bytes from byte 99990 of the media file " + path + ": it holds only 100000 bytes."},
        {"starts past the end", path, 100001, 0,
         "Cannot read 0 bytes from byte 100001 of the media file " + path + ": it holds only 100000 bytes."},
        {"length that wraps around", path, 2, UINT64_MAX,
         "Cannot read 18446744073709551615 bytes from byte 2 of the media file " + path +
             ": it holds only 100000 bytes."},
        {"missing file", "/nonexistent/clip.mp4", 0, 1,
         "Cannot read the media file /nonexistent/clip.mp4 (it is missing or not a file)."},
    };
    FakeService fake;
    for (const auto& c : cases) {
        http::Request req{.method = http::Method::Post, .url = fake.url() + "/upload"};
        req.body = http::Multipart{
            {http::Part::field("command", "APPEND"),
             http::Part::file_range_part("media", c.path, c.offset, c.length, "chunk", "application/octet-stream")}};
        try {
            http::send(req);
            ADD_FAILURE() << c.label << ": sent";
        } catch (const AppError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.label;
        }
    }
    EXPECT_TRUE(fake.requests().empty());
}

TEST(Http, AddressesWithoutHttpSchemeAreRefused) {
    for (const std::string url : {"example.com/api", "127.0.0.1:9/x", "ftp://127.0.0.1/x", "file:///etc/passwd", ""}) {
        http::Request req{.method = http::Method::Get, .url = url};
        EXPECT_THROW(http::send(req), HttpError) << url;
    }
}

TEST(Http, RefusedConnectionIsHttpError) {
    int port = 0;
    {
        FakeService gone;  // learn a free port, then close it
        port = gone.port();
    }
    http::Request req{.method = http::Method::Get, .url = "http://127.0.0.1:" + std::to_string(port) + "/x"};
    EXPECT_THROW(http::send(req), HttpError);
}

TEST(Http, SilentServerTimesOut) {
    FakeService fake;
    fake.reply("GET", "/slow", {200, "{}", "application/json", {}, 0.6});
    http::Request req{.method = http::Method::Get, .url = fake.url() + "/slow", .timeout = 0.1};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(http::send(req), HttpError);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(550));
}

TEST(Http, RedirectsAreFollowedWithoutCredentialsToAnotherHost) {
    FakeService target;  // reached as "localhost": another host name than 127.0.0.1
    FakeService origin;
    origin.reply("GET", "/start",
                 {302, "", "text/plain", {{"Location", "http://localhost:" + std::to_string(target.port()) + "/end"}}});
    target.reply("GET", "/end", {200, "done", "text/plain"});
    http::Request req{.method = http::Method::Get, .url = origin.url() + "/start"};
    req.basic_auth = http::BasicAuth{"user", "secret"};
    const auto res = http::send(req);
    EXPECT_EQ(res.body, "done");
    ASSERT_EQ(target.requests().size(), 1u);
    EXPECT_FALSE(target.requests()[0].header("authorization").has_value());
}

TEST(HttpUtil, CleanApiErrorTable) {
    struct Case {
        long status;
        std::string body;
        std::string action;
        std::string expected;
    };
    const std::string long_text(500, 'x');
    std::string list_body = "[";
    for (int i = 0; i < 60; ++i) list_body += "12345,";
    list_body += "1]";
    const std::vector<Case> cases = {
        {400, R"({"error":{"message":"Page not found","code":100}})", "Facebook photo post",
         "Facebook photo post failed (HTTP 400): Page not found"},
        {429, R"({"message":"Rate limited","error":"slow_down"})", "X", "X failed (HTTP 429): slow_down"},
        {400, R"({"error":{"detail":"inner"},"message":"outer"})", "A", "A failed (HTTP 400): inner"},
        {400, R"({"error":{"code":1},"title":"T"})", "A", "A failed (HTTP 400): T"},
        {400, R"({"message":5,"detail":"d"})", "A", "A failed (HTTP 400): d"},
        {500, long_text, "A", "A failed (HTTP 500): " + long_text.substr(0, 200)},
        {500, list_body, "A", "A failed (HTTP 500): " + list_body.substr(0, 150)},
        {502, "", "Download cover image", "Download cover image failed (HTTP 502): "},
        {404, "{}", "A", "A failed (HTTP 404): {}"},
        {500, "<html>é" + std::string(300, 'y'), "A", "A failed (HTTP 500): <html>é" + std::string(193, 'y')},
    };
    for (const auto& c : cases) {
        http::Response res;
        res.status = c.status;
        res.body = c.body;
        EXPECT_EQ(clean_api_error(res, c.action).what(), c.expected) << c.body;
    }
}

TEST(HttpUtil, ResponseJsonRaisesTheCleanErrorOnNonJson) {
    http::Response res;
    res.status = 200;
    res.body = "<html>oops</html>";
    try {
        response_json(res, "Fetch Pages");
        FAIL();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Fetch Pages failed (HTTP 200): <html>oops</html>");
    }
    res.body = R"([1,2])";
    EXPECT_TRUE(response_json(res, "x").is_array());
}

TEST(HttpUtil, GuessMime) {
    const std::vector<std::pair<std::string, std::string>> cases = {{"a.JPG", "image/jpeg"},
                                                                    {"a.jpeg", "image/jpeg"},
                                                                    {"b.png", "image/png"},
                                                                    {"c.webp", "image/webp"},
                                                                    {"d.mp4", "video/mp4"},
                                                                    {"e.MOV", "video/quicktime"},
                                                                    {"f.m4v", "video/mp4"},
                                                                    {"g.xyz", "application/octet-stream"},
                                                                    {"noext", "application/octet-stream"}};
    for (const auto& [path, type] : cases) EXPECT_EQ(_guess_mime(path), type) << path;
}

TEST(HttpUtil, WaitABitHonoursStopWithinAQuarterSecond) {
    timing::VirtualClock clock;
    const double start = clock.now();
    const bool completed = _wait_a_bit(10, [&] { return clock.now() - start >= 1.0; });
    EXPECT_FALSE(completed);
    EXPECT_LE(clock.now() - start, 1.25 + 1e-9);
    EXPECT_GE(clock.now() - start, 1.0);
}

// The real clock: a wait on the stop event returns when the event is set, long before its hour.
// Were it to sleep in slices or miss the wake-up, the test would run into its time-out instead.
TEST(HttpUtil, WaitOnTheStopEventWakesWhenItIsSet) {
    const auto event = std::make_shared<StopEvent>();
    std::thread stopper([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        event->set();
    });
    EXPECT_FALSE(_wait_a_bit(3600, StopPredicate(event)));
    stopper.join();
    EXPECT_TRUE(event->wait_for(3600));  // already set: at once
    event->clear();
    EXPECT_FALSE(event->wait_for(0));
}

TEST(HttpUtil, WaitOnASetStopEventDoesNotSleepOnTheVirtualClock) {
    timing::VirtualClock clock;
    const auto event = std::make_shared<StopEvent>();
    event->set();
    const double start = clock.now();
    EXPECT_FALSE(_wait_a_bit(20, StopPredicate(event)));
    EXPECT_EQ(clock.now(), start);
    event->clear();
    EXPECT_TRUE(_wait_a_bit(20, StopPredicate(event)));
    EXPECT_NEAR(clock.now() - start, 20.0, 1e-9);
}

TEST(HttpUtil, WaitABitFullWaitAndZeroWait) {
    timing::VirtualClock clock;
    const double start = clock.now();
    EXPECT_TRUE(_wait_a_bit(2.1));
    EXPECT_NEAR(clock.now() - start, 2.1, 1e-9);
    int asked = 0;
    EXPECT_TRUE(_wait_a_bit(0, [&] {
        ++asked;
        return false;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_NEAR(clock.now() - start, 2.1, 1e-9);  // no sleep
    EXPECT_FALSE(_wait_a_bit(-1, [] { return true; }));
}

TEST(HttpUtil, DownloadStreamsToFileAndRefusesErrors) {
    TempDir dir;
    FakeService fake;
    const std::string payload(300000, 'p');
    fake.reply("GET", "/poster.jpg", {200, payload, "image/jpeg"});
    fake.reply("GET", "/missing.jpg", {404, R"({"error":"gone"})"});
    const std::string target = (dir.path / "poster_clip.jpg").string();
    std::ofstream(target) << "old content that must be replaced";
    EXPECT_EQ(download_to(fake.url() + "/poster.jpg", target), target);
    std::ifstream in(target, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, payload);

    try {
        download_to(fake.url() + "/missing.jpg", (dir.path / "x.jpg").string());
        FAIL();
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "Download cover image failed (HTTP 404): gone");
    }
    EXPECT_FALSE(fs::exists(dir.path / "x.jpg"));

    // An empty body still replaces what the target held.
    fake.reply("GET", "/empty.jpg", {200, "", "image/jpeg"});
    EXPECT_EQ(download_to(fake.url() + "/empty.jpg", target), target);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(Http, EmptyViewsEncodeAndDecodeToEmpty) {
    // A view of length 0 over non-empty memory must not be read up to the next zero byte.
    const std::string_view backing = "a b&c%20";
    EXPECT_EQ(http::url_encode(backing.substr(0, 0)), "");
    EXPECT_EQ(http::url_decode(backing.substr(0, 0)), "");
    EXPECT_EQ(http::url_encode(backing.substr(0, 3)), "a%20b");
    EXPECT_EQ(http::url_decode(backing.substr(5, 3)), " ");
}

// A server on 127.0.0.1 that tells connections apart by the client's port. Requests are sent from
// threads of their own: a thread's connections close when it ends, so the server stops at once.
class ConnectionCounter {
public:
    ConnectionCounter() {
        auto hello = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ports_.insert(req.remote_port);
            last_method_ = req.method;
            res.set_content("hi", "text/plain");
        };
        server_.Get("/hello", hello);
        server_.Post("/hello", hello);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ConnectionCounter() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hello"; }
    std::size_t connections() const {
        std::lock_guard lock(mutex_);
        return ports_.size();
    }
    std::string last_method() const {
        std::lock_guard lock(mutex_);
        return last_method_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::set<int> ports_;
    std::string last_method_;
};

TEST(HttpConnections, SuccessiveRequestsOnAThreadShareOneConnectionUnlessAFreshOneIsAsked) {
    for (const bool fresh : {false, true}) {
        ConnectionCounter server;
        std::thread([&] {
            for (int i = 0; i < 3; ++i) {
                const http::Request req{.url = server.url()};
                EXPECT_EQ(http::send(req, http::Connection{.fresh = fresh}).body, "hi");
            }
        }).join();
        EXPECT_EQ(server.connections(), fresh ? 3u : 1u) << "fresh: " << fresh;
    }
}

TEST(HttpConnections, ThreadsDoNotShareAConnection) {
    ConnectionCounter server;
    std::latch first_sent(1), second_sent(1);
    // The first thread's connection stays open while the second one sends.
    std::thread first([&] {
        EXPECT_EQ(http::send({.url = server.url()}).status, 200);
        first_sent.count_down();
        second_sent.wait();
    });
    std::thread second([&] {
        first_sent.wait();
        EXPECT_EQ(http::send({.url = server.url()}).status, 200);
        second_sent.count_down();
    });
    first.join();
    second.join();
    EXPECT_EQ(server.connections(), 2u);
}

TEST(HttpConnections, ARequestAfterAFailedOneOnTheSameThreadWorks) {
    ConnectionCounter server;
    int refused_port = 0;
    {
        FakeService gone;
        refused_port = gone.port();
    }
    struct Case {
        const char* label;
        http::Request request;
    };
    std::vector<Case> cases = {
        {"refused", {.url = "http://127.0.0.1:" + std::to_string(refused_port) + "/x"}},
        {"missing file",
         {.method = http::Method::Put,
          .url = server.url(),
          .body = http::FileRange{"/nonexistent/quintaro.bin", 0, 10}}},
        {"progress callback throws",
         {.method = http::Method::Post,
          .url = server.url(),
          .body = http::Raw{std::string(1 << 20, 'x'), "text/plain"},
          .upload_progress = [](std::uint64_t, std::uint64_t) { throw std::runtime_error("stop"); }}},
    };
    for (const auto& c : cases) {
        std::thread([&] {
            EXPECT_ANY_THROW(http::send(c.request)) << c.label;
            const auto res = http::send({.url = server.url()});
            EXPECT_EQ(res.status, 200) << c.label;
            EXPECT_EQ(res.body, "hi") << c.label;
            EXPECT_EQ(server.last_method(), "GET") << c.label;
        }).join();
    }
}

}  // namespace
}  // namespace quintaro

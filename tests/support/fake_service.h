#pragma once
// A fake HTTP service on 127.0.0.1 (ephemeral port) for tests and benchmarks. It records every
// request it gets and answers from scripted replies.
//
// Usage:
//   FakeService fake;
//   fake.reply("POST", "/demo/image/upload", {200, R"({"secure_url":"https://x/a.jpg"})"});
//   ... point the client at fake.url() ...
//   EXPECT_EQ(fake.requests("POST", "/demo/image/upload").at(0).part("timestamp")->content, "17");
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quintaro::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedPart {
    std::string name;
    std::string file_name;
    std::string content_type;
    std::string content;     // empty for sink routes
    std::uint64_t size = 0;  // bytes received
};

struct RecordedRequest {
    std::string method;
    std::string path;        // decoded
    std::string raw_target;  // path and query exactly as sent, percent-encoding included
    std::string raw_query;   // as sent, still percent-encoded
    Pairs query;             // decoded, in the order sent
    Pairs headers;
    std::string body;  // raw body (not for multipart or sink routes)
    std::uint64_t body_size = 0;
    std::vector<RecordedPart> parts;  // multipart parts, in the order sent

    std::optional<std::string> header(const std::string& name) const;  // any letter case
    std::optional<std::string> query_value(const std::string& name) const;
    const RecordedPart* part(const std::string& name) const;
    // Fields of an application/x-www-form-urlencoded body, decoded, in order.
    Pairs form() const;
};

struct Reply {
    int status = 200;
    std::string body = "{}";
    std::string content_type = "application/json";
    Pairs headers;
    double delay_seconds = 0;  // real delay before answering (time-out tests only)
    // The request is taken, then the connection breaks off before the answer's body: the client
    // sees a transfer that never finished.
    bool break_off = false;
};

class FakeService {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    std::string url() const;  // "http://127.0.0.1:<port>"
    int port() const;

    // Every request to method+path gets this reply.
    void reply(const std::string& method, const std::string& path, Reply reply);
    // Successive requests get successive replies; the last one repeats.
    void script(const std::string& method, const std::string& path, std::vector<Reply> replies);
    // Full control; the handler runs on the server's thread.
    void handle(const std::string& method, const std::string& path, Handler handler);
    // Counts bytes without keeping them (large uploads).
    void sink(const std::string& method, const std::string& path, Reply reply = {});

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
    std::size_t count(const std::string& method, const std::string& path) const;
    void clear();

private:
    void build_multipart_parser();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quintaro::testing

#pragma once
// The engine's one HTTP call: a request value in, a response value out.
//
// Usage:
//   http::Request req{.method = http::Method::Post, .url = base + "/upload"};
//   req.body = http::Multipart{{http::Part::field("timestamp", ts),
//                               http::Part::file_part("file", path, "clip.mp4", "video/mp4")}};
//   http::Response res = http::send(req);
//   if (res.status >= 300) throw clean_api_error(res, "Cloudinary upload");
//
// File parts and byte ranges are streamed from disk and downloads are streamed to disk, so
// memory stays bounded by one transfer buffer whatever the file size. Failures of the client
// itself (no connection, time-out, TLS, an address without http/https) throw HttpError.
//
// Each thread keeps one connection cache: successive requests to the same host from one thread
// reuse the open connection (and its TLS session) instead of connecting afresh.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quintaro::http {

using Pairs = std::vector<std::pair<std::string, std::string>>;

enum class Method { Get, Post, Put };

// "GET", "POST" or "PUT".
const char* method_name(Method method);

// Bytes of a file, read from disk as they are sent: `length` bytes from `offset`, or the rest of
// the file from `offset` when `length` is absent. A range that does not lie inside the file is an
// AppError before anything is sent.
struct FileRange {
    std::string path;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> length;
    std::string content_type = "application/octet-stream";  // the media type; none sent when empty
};

// A file part of a multipart form: its bytes and the name the receiver sees.
struct FilePart {
    FileRange bytes;
    std::string file_name;
};

// One part of a multipart form: a text value, or a file (or a byte range of one) streamed from
// disk.
struct Part {
    std::string name;
    std::variant<std::string, FilePart> content;

    static Part field(std::string name, std::string value);
    static Part file_part(std::string name, std::string path, std::string file_name, std::string content_type);
    // `length` bytes of the file from `offset`. A range that runs past the end of the file is an
    // AppError before anything is sent.
    static Part file_range_part(std::string name, std::string path, std::uint64_t offset, std::uint64_t length,
                                std::string file_name, std::string content_type);
};

struct Form {
    Pairs fields;
};  // application/x-www-form-urlencoded
struct Multipart {
    std::vector<Part> parts;
};  // multipart/form-data
struct Json {
    std::string text;
};  // application/json, already serialised
struct Raw {
    std::string data;
    std::string content_type;
};
using Body = std::variant<std::monostate, Form, Multipart, Json, Raw, FileRange>;

struct BasicAuth {
    std::string user;
    std::string password;
};

struct Request {
    Method method = Method::Get;
    std::string url;  // must begin with http:// or https://
    Pairs query;      // appended in order, percent-encoded
    Pairs headers;
    Body body;
    std::optional<BasicAuth> basic_auth;
    double timeout = 120.0;  // seconds: bounds the connection and each wait for data
    // When set and the final status is below 300, the body goes to this file (replaced)
    // instead of Response::body.
    std::string download_path;
    // Called on the transfer's thread as the body goes out: bytes sent so far and the body's
    // size (0 while unknown). An exception it throws aborts the transfer and is rethrown.
    std::function<void(std::uint64_t sent, std::uint64_t total)> upload_progress;
};

// How a request reaches its server, for the benchmarks and tests that compare connections; a
// run always sends with the defaults.
struct Connection {
    // A connection of its own, closed afterwards, instead of the thread's reused one.
    bool fresh = false;
    // Certificate authorities to trust instead of the system's (PEM file), for a self-signed
    // server on 127.0.0.1.
    std::string ca_file;
};

struct Response {
    long status = 0;
    std::string body;
    Pairs headers;    // of the final response, in arrival order
    std::string url;  // the final address after redirects

    // The value of the first header named `name`, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

Response send(const Request& request, const Connection& connection = {});

std::string url_encode(std::string_view text);
std::string url_decode(std::string_view text);

}  // namespace quintaro::http

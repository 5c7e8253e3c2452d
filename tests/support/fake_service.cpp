#include "tests/support/fake_service.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "engine/http.h"

namespace quintaro::testing {
namespace {

bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

Pairs split_pairs(const std::string& text) {
    Pairs out;
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const auto amp = text.find('&', start);
        const std::string item = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!item.empty()) {
            const auto eq = item.find('=');
            auto decode = [](const std::string& s) {
                std::string plus_as_space = s;
                std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
                return http::url_decode(plus_as_space);
            };
            if (eq == std::string::npos) out.emplace_back(decode(item), "");
            else out.emplace_back(decode(item.substr(0, eq)), decode(item.substr(eq + 1)));
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

struct Route {
    std::vector<Reply> replies;
    std::size_t next = 0;
    FakeService::Handler handler;
    bool sink = false;
};

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name)) return v;
    }
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::query_value(const std::string& name) const {
    for (const auto& [k, v] : query) {
        if (k == name) return v;
    }
    return std::nullopt;
}

const RecordedPart* RecordedRequest::part(const std::string& name) const {
    for (const auto& p : parts) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

Pairs RecordedRequest::form() const { return split_pairs(body); }

struct FakeService::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Route> routes;
    std::vector<RecordedRequest> log;

    bool is_sink(const std::string& method, const std::string& path) {
        std::lock_guard lock(mutex);
        const auto it = routes.find({method, path});
        return it != routes.end() && it->second.sink;
    }

    RecordedRequest record_head(const httplib::Request& req) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        r.raw_target = req.target;
        const auto q = req.target.find('?');
        if (q != std::string::npos) r.raw_query = req.target.substr(q + 1);
        r.query = split_pairs(r.raw_query);
        for (const auto& [k, v] : req.headers) {
            if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
            r.headers.emplace_back(k, v);
        }
        return r;
    }

    void read_body(const httplib::Request& req, const httplib::ContentReader& reader, RecordedRequest& r) {
        const bool sink = is_sink(r.method, r.path);
        if (req.is_multipart_form_data()) {
            reader(
                [&](const httplib::MultipartFormData& file) {
                    r.parts.push_back({file.name, file.filename, file.content_type, {}, 0});
                    return true;
                },
                [&](const char* data, std::size_t size) {
                    if (!sink) r.parts.back().content.append(data, size);
                    r.parts.back().size += size;
                    r.body_size += size;
                    return true;
                });
        } else {
            reader([&](const char* data, std::size_t size) {
                if (!sink) r.body.append(data, size);
                r.body_size += size;
                return true;
            });
        }
    }

    void answer(const RecordedRequest& r, httplib::Response& res) {
        Reply reply{404, R"({"error":"no such route in the fake"})"};
        Handler handler;
        {
            std::lock_guard lock(mutex);
            log.push_back(r);
            const auto it = routes.find({r.method, r.path});
            if (it != routes.end()) {
                Route& route = it->second;
                if (route.handler) {
                    handler = route.handler;
                } else if (!route.replies.empty()) {
                    reply = route.replies[std::min(route.next, route.replies.size() - 1)];
                    ++route.next;
                }
            }
        }
        if (handler) reply = handler(r);
        if (reply.delay_seconds > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(reply.delay_seconds));
        }
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        if (reply.break_off) {
            // A provider that gives up: the promised body never comes, and the connection closes.
            res.set_content_provider(reply.body.size() + 1, reply.content_type.c_str(),
                                     [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.set_content(reply.body, reply.content_type.c_str());
    }
};

FakeService::FakeService() : impl_(std::make_unique<Impl>()) {
    auto& s = impl_->server;
    Impl* impl = impl_.get();
    s.Get(".*",
          [impl](const httplib::Request& req, httplib::Response& res) { impl->answer(impl->record_head(req), res); });
    auto with_body = [impl](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        RecordedRequest r = impl->record_head(req);
        impl->read_body(req, reader, r);
        impl->answer(r, res);
    };
    s.Post(".*", with_body);
    s.Put(".*", with_body);
    s.Delete(".*", with_body);
    // One request per connection: clients keep connections open between requests, and a stopping
    // server would wait out the keep-alive time-out of every idle one.
    s.set_keep_alive_max_count(1);
    impl_->port = s.bind_to_any_port("127.0.0.1");
    impl_->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    static std::once_flag parser_built;
    std::call_once(parser_built, [this] { build_multipart_parser(); });
}

// The server library builds its multipart parser's pattern once per process, on first use,
// behind a guard in its own code, which is built without ThreadSanitizer. Two handlers parsing
// at once would be reported as a race: one multipart request, answered before any test sends
// its own, builds it first. What it leaves in the log is dropped.
void FakeService::build_multipart_parser() {
    httplib::Client client("127.0.0.1", impl_->port);
    client.Post("/", httplib::MultipartFormDataItems{{"part", "x", "x.txt", "text/plain"}});
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

FakeService::~FakeService() {
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeService::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int FakeService::port() const { return impl_->port; }

void FakeService::reply(const std::string& method, const std::string& path, Reply reply) {
    script(method, path, {std::move(reply)});
}

void FakeService::script(const std::string& method, const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(impl_->mutex);
    Route& route = impl_->routes[{method, path}];
    route.replies = std::move(replies);
    route.next = 0;
    route.handler = nullptr;
}

void FakeService::handle(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[{method, path}].handler = std::move(handler);
}

void FakeService::sink(const std::string& method, const std::string& path, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    Route& route = impl_->routes[{method, path}];
    route.replies = {std::move(reply)};
    route.next = 0;
    route.sink = true;
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::vector<RecordedRequest> FakeService::requests(const std::string& method, const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->log) {
        if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
}

std::size_t FakeService::count(const std::string& method, const std::string& path) const {
    return requests(method, path).size();
}

void FakeService::clear() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

}  // namespace quintaro::testing

#include "engine/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "engine/errors.h"
#include "engine/text.h"

namespace quintaro::http {
namespace {

// Bodies of refused responses are kept in memory for the error message; a download that is
// refused never needs more than this.
constexpr std::size_t ERROR_BODY_LIMIT = 1 << 20;
constexpr long MAX_REDIRECTS = 5;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, CurlDeleter>;
using MimePtr = std::unique_ptr<curl_mime, CurlDeleter>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// `length` bytes of an open file from `offset`: the one reader of byte ranges, for a FileRange
// body (libcurl's read callback) and for range parts of a form (a part's data callback).
struct FileSlice {
    FilePtr file;
    curl_off_t offset = 0;  // of the range in the file
    curl_off_t length = 0;
    curl_off_t position = 0;  // within the range
};

std::unique_ptr<FileSlice> open_slice(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    auto slice = std::make_unique<FileSlice>();
    slice->file.reset(std::fopen(path.c_str(), "rb"));
    slice->offset = static_cast<curl_off_t>(offset);
    slice->length = static_cast<curl_off_t>(length);
    if (!slice->file || fseeko(slice->file.get(), static_cast<off_t>(slice->offset), SEEK_SET) != 0) {
        throw AppError("Cannot read the media file " + path + ".", FailureKind::LocalFile);
    }
    return slice;
}

size_t read_slice(char* buffer, size_t size, size_t count, void* arg) {
    auto* slice = static_cast<FileSlice*>(arg);
    const auto left = static_cast<std::uint64_t>(slice->length - slice->position);
    const size_t want = static_cast<size_t>(std::min<std::uint64_t>(size * count, left));
    if (want == 0) return 0;
    const size_t got = std::fread(buffer, 1, want, slice->file.get());
    if (got == 0) return CURL_READFUNC_ABORT;  // the file shrank under us
    slice->position += static_cast<curl_off_t>(got);
    return got;
}

// libcurl rewinds a part when it must send the form again (a redirect, an authentication
// round); positions are relative to the start of the range.
int seek_slice(void* arg, curl_off_t offset, int origin) {
    auto* slice = static_cast<FileSlice*>(arg);
    const curl_off_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? slice->position : slice->length;
    const curl_off_t target = base + offset;
    if (target < 0 || target > slice->length) return CURL_SEEKFUNC_FAIL;
    if (fseeko(slice->file.get(), static_cast<off_t>(slice->offset + target), SEEK_SET) != 0) {
        return CURL_SEEKFUNC_FAIL;
    }
    slice->position = target;
    return CURL_SEEKFUNC_OK;
}

void free_slice(void* arg) { delete static_cast<FileSlice*>(arg); }

// Everything one transfer's callbacks share, and what libcurl reads until the transfer ends.
struct Transfer {
    CURL* curl = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {0};
    SlistPtr headers;
    std::string inline_body;
    MimePtr mime;
    std::unique_ptr<FileSlice> upload;  // a FileRange body
    Response response;
    std::string download_path;
    FilePtr download_file;
    bool download_failed = false;
    // Idle time-out: no byte moved in either direction for this long.
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    curl_off_t last_down = 0, last_up = 0;
    double idle_limit = 120.0;
    bool idle_timed_out = false;
    const std::function<void(std::uint64_t, std::uint64_t)>* upload_progress = nullptr;
    std::exception_ptr progress_failure;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        t->response.headers.clear();  // a new response: redirect hop or interim 100
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
}

bool open_download(Transfer& t) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 || t.download_path.empty()) return false;
    if (!t.download_file) {
        t.download_file.reset(std::fopen(t.download_path.c_str(), "wb"));
        if (!t.download_file) t.download_failed = true;
    }
    return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n == 0) return 0;
    if (open_download(*t)) {
        if (t->download_failed) return 0;  // aborts the transfer
        return std::fwrite(data, 1, n, t->download_file.get());
    }
    if (t->response.body.size() < ERROR_BODY_LIMIT || t->download_path.empty()) {
        t->response.body.append(data, n);
    }
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t up_total, curl_off_t up) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (up != t->last_up && t->upload_progress && *t->upload_progress) {
        try {
            (*t->upload_progress)(static_cast<std::uint64_t>(up), static_cast<std::uint64_t>(up_total));
        } catch (...) {  // an exception must not cross libcurl
            t->progress_failure = std::current_exception();
            return 1;
        }
    }
    if (down != t->last_down || up != t->last_up) {
        t->last_down = down;
        t->last_up = up;
        t->last_activity = now;
        return 0;
    }
    const double idle = std::chrono::duration<double>(now - t->last_activity).count();
    if (idle > t->idle_limit) {
        t->idle_timed_out = true;
        return 1;  // aborts with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

std::string build_url(const Request& r) {
    if (r.query.empty()) return r.url;
    std::string url = r.url;
    url += (url.find('?') == std::string::npos) ? '?' : '&';
    bool first = true;
    for (const auto& [k, v] : r.query) {
        if (!first) url += '&';
        first = false;
        url += url_encode(k) + '=' + url_encode(v);
    }
    return url;
}

std::string encode_form(const Pairs& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += url_encode(k) + '=' + url_encode(v);
    }
    return out;
}

void check_address(const std::string& url) {
    if (!starts_with_nocase(url, "http://") && !starts_with_nocase(url, "https://")) {
        throw HttpError("Invalid URL '" + url + "': only http:// and https:// addresses are allowed");
    }
}

void check_readable(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw AppError("Cannot read the media file " + path + " (it is missing or not a file).",
                       FailureKind::LocalFile);
    }
}

// A range that does not lie inside the file would end the transfer half-way with a broken
// form; it is refused before anything is sent.
void check_range(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) throw AppError("Cannot read the media file " + path + ".", FailureKind::LocalFile);
    if (offset > size || length > size - offset) {
        throw AppError("Cannot read " + std::to_string(length) + " bytes from byte " + std::to_string(offset) +
                           " of the media file " + path + ": it holds only " + std::to_string(size) + " bytes.",
                       FailureKind::LocalFile);
    }
}

// The range's length, the rest of the file when it gives none; checked against the file.
std::uint64_t checked_length(const FileRange& range) {
    check_readable(range.path);
    std::uint64_t length = 0;
    if (range.length) {
        length = *range.length;
    } else {
        std::error_code ec;
        const std::uint64_t size = std::filesystem::file_size(range.path, ec);
        if (ec) throw AppError("Cannot read the media file " + range.path + ".", FailureKind::LocalFile);
        length = range.offset <= size ? size - range.offset : 0;
    }
    check_range(range.path, range.offset, length);
    return length;
}

void check_files(const Multipart& form) {
    for (const auto& part : form.parts) {
        if (const auto* file = std::get_if<FilePart>(&part.content)) checked_length(file->bytes);
    }
}

// Once attached to a part, the slice belongs to libcurl, which frees it (closing the file)
// together with the form.
void attach_range(curl_mimepart* part, const FileRange& range) {
    std::unique_ptr<FileSlice> slice = open_slice(range.path, range.offset, checked_length(range));
    const curl_off_t length = slice->length;
    FileSlice* owned_by_curl = slice.release();
    if (curl_mime_data_cb(part, length, read_slice, seek_slice, free_slice, owned_by_curl) != CURLE_OK) {
        free_slice(owned_by_curl);
        throw HttpError("Could not prepare the multipart form");
    }
}

void fill_part(curl_mimepart* part, const std::string& value) { curl_mime_data(part, value.data(), value.size()); }

void fill_part(curl_mimepart* part, const FilePart& file) {
    if (file.bytes.length || file.bytes.offset > 0) {
        attach_range(part, file.bytes);
    } else {
        curl_mime_filedata(part, file.bytes.path.c_str());  // streamed while sending
    }
    curl_mime_filename(part, file.file_name.c_str());
    if (!file.bytes.content_type.empty()) curl_mime_type(part, file.bytes.content_type.c_str());
}

MimePtr build_mime(CURL* curl, const Multipart& form) {
    MimePtr mime(curl_mime_init(curl));
    for (const auto& p : form.parts) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, p.name.c_str());
        std::visit([part](const auto& content) { fill_part(part, content); }, p.content);
    }
    return mime;
}

// The easy handle of this thread: its connection cache keeps connections (and TLS sessions)
// open from one request to the next. Every lease starts and ends with no options set, so what
// one request left behind (an exception half-way included) never reaches the next, and the
// handle keeps no pointer to a finished request's buffers.
// "curl_easy_reset" — https://www.curl.se/libcurl/c/curl_easy_reset.html : a reset keeps the live
// connections and the TLS session cache.
class HandleLease {
public:
    explicit HandleLease(bool fresh) {
        if (fresh) {
            own_.reset(curl_easy_init());
            handle_ = own_.get();
        } else {
            thread_local CurlPtr reused(curl_easy_init());
            handle_ = reused.get();
            if (handle_) curl_easy_reset(handle_);
        }
        if (!handle_) throw HttpError("Could not start an HTTP transfer");
    }
    ~HandleLease() {
        if (!own_ && handle_) curl_easy_reset(handle_);
    }
    HandleLease(const HandleLease&) = delete;
    HandleLease& operator=(const HandleLease&) = delete;
    CURL* get() const { return handle_; }

private:
    CurlPtr own_;
    CURL* handle_ = nullptr;
};

void set_up_handle(Transfer& t, const Request& request, const Connection& connection, const std::string& url) {
    CURL* c = t.curl;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);  // no credentials to another host
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!connection.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, connection.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout * 1000));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Quintaro/0.1");
    if (request.basic_auth) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERNAME, request.basic_auth->user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, request.basic_auth->password.c_str());
    }

    curl_slist* raw_headers = nullptr;
    for (const auto& [k, v] : request.headers) {
        raw_headers = curl_slist_append(raw_headers, (k + ": " + v).c_str());
    }
    // Without this libcurl waits for a "100 Continue" before large bodies.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    // Owned from here on, so that a refused file later does not leak the list. Appending to a
    // non-empty list keeps its head.
    t.headers.reset(raw_headers);
}

// Puts one kind of body on the handle, with the verb it goes out under.
class BodyApplier {
public:
    BodyApplier(Transfer& t, const Request& request) : t_(t), request_(request) {}

    void operator()(const std::monostate&) {
        if (request_.method != Method::Get) send_inline({});  // an empty body, "Content-Length: 0"
    }
    void operator()(const Form& form) {
        add_content_type("application/x-www-form-urlencoded");
        send_inline(encode_form(form.fields));
    }
    void operator()(const Json& json) {
        add_content_type("application/json");
        send_inline(json.text);
    }
    void operator()(const Raw& raw) {
        add_content_type(raw.content_type.empty() ? "application/octet-stream" : raw.content_type);
        send_inline(raw.data);
    }
    void operator()(const Multipart& form) {
        check_files(form);
        t_.mime = build_mime(t_.curl, form);
        curl_easy_setopt(t_.curl, CURLOPT_MIMEPOST, t_.mime.get());
        name_verb_unless_post();
    }
    void operator()(const FileRange& range) {
        const std::uint64_t bytes = checked_length(range);
        t_.upload = open_slice(range.path, range.offset, bytes);
        if (!range.content_type.empty()) add_content_type(range.content_type);
        CURL* c = t_.curl;
        curl_easy_setopt(c, CURLOPT_READFUNCTION, read_slice);
        curl_easy_setopt(c, CURLOPT_READDATA, t_.upload.get());
        const auto length = static_cast<curl_off_t>(bytes);
        if (request_.method == Method::Put) {
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, length);
        } else {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, length);
            name_verb_unless_post();
        }
    }

private:
    void add_content_type(const std::string& type) {
        const bool given = std::any_of(request_.headers.begin(), request_.headers.end(),
                                       [](const auto& h) { return iequals(h.first, "Content-Type"); });
        if (!given) curl_slist_append(t_.headers.get(), ("Content-Type: " + type).c_str());
    }
    void send_inline(std::string body) {
        t_.inline_body = std::move(body);
        curl_easy_setopt(t_.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t_.inline_body.size()));
        curl_easy_setopt(t_.curl, CURLOPT_POSTFIELDS, t_.inline_body.c_str());
        name_verb_unless_post();
    }
    // A body makes libcurl send POST; any other verb is named.
    void name_verb_unless_post() {
        if (request_.method != Method::Post) {
            curl_easy_setopt(t_.curl, CURLOPT_CUSTOMREQUEST, method_name(request_.method));
        }
    }

    Transfer& t_;
    const Request& request_;
};

// Runs the transfer and turns every way it can fail into the error callers see.
void perform(Transfer& t, const Request& request) {
    curl_easy_setopt(t.curl, CURLOPT_HTTPHEADER, t.headers.get());
    const CURLcode rc = curl_easy_perform(t.curl);
    const bool download_written = t.download_file != nullptr;
    t.download_file.reset();  // flush and close before reporting
    if (t.progress_failure) std::rethrow_exception(t.progress_failure);
    if (t.idle_timed_out) {
        throw HttpError("Request timed out (no data for " + std::to_string(static_cast<int>(request.timeout)) + " s)");
    }
    if (t.download_failed) {
        throw AppError("Cannot write the download to " + request.download_path + ".", FailureKind::LocalFile);
    }
    if (rc != CURLE_OK) {
        const std::string detail = t.errbuf[0] ? t.errbuf : curl_easy_strerror(rc);
        throw HttpError("HTTP request failed: " + detail);
    }
    // A successful download with an empty body still replaces the target with an empty file.
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (!request.download_path.empty() && status < 300 && !download_written) {
        std::ofstream replace(request.download_path, std::ios::binary | std::ios::trunc);
    }
}

Response collect_response(Transfer& t) {
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.response.status);
    char* effective = nullptr;
    curl_easy_getinfo(t.curl, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) t.response.url = effective;
    return std::move(t.response);
}

}  // namespace

const char* method_name(Method method) {
    switch (method) {
        case Method::Get: return "GET";
        case Method::Post: return "POST";
        case Method::Put: return "PUT";
    }
    return "GET";
}

Part Part::field(std::string name, std::string value) { return Part{std::move(name), std::move(value)}; }

Part Part::file_part(std::string name, std::string path, std::string file_name, std::string content_type) {
    return Part{std::move(name),
                FilePart{FileRange{std::move(path), 0, std::nullopt, std::move(content_type)}, std::move(file_name)}};
}

Part Part::file_range_part(std::string name, std::string path, std::uint64_t offset, std::uint64_t length,
                           std::string file_name, std::string content_type) {
    return Part{std::move(name),
                FilePart{FileRange{std::move(path), offset, length, std::move(content_type)}, std::move(file_name)}};
}

std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name)) return v;
    }
    return std::nullopt;
}

std::string url_encode(std::string_view text) {
    if (text.empty()) return {};  // libcurl reads a length of 0 as "up to the terminating zero"
    global_init();
    char* out = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string result = out ? out : "";
    curl_free(out);
    return result;
}

std::string url_decode(std::string_view text) {
    if (text.empty()) return {};  // as url_encode
    global_init();
    int len = 0;
    char* out = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &len);
    std::string result = out ? std::string(out, static_cast<size_t>(len)) : "";
    curl_free(out);
    return result;
}

Response send(const Request& request, const Connection& connection) {
    global_init();
    check_address(request.url);
    const HandleLease handle(connection.fresh);
    Transfer t;
    t.curl = handle.get();
    t.download_path = request.download_path;
    t.idle_limit = request.timeout;
    t.upload_progress = &request.upload_progress;
    const std::string url = build_url(request);
    set_up_handle(t, request, connection, url);
    std::visit(BodyApplier(t, request), request.body);
    perform(t, request);
    return collect_response(t);
}

}  // namespace quintaro::http

#include "platforms/x/client.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "engine/endpoints.h"
#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/media.h"
#include "engine/text.h"

namespace quintaro {
namespace {

constexpr double APPEND_TIMEOUT = 2 * HTTP_TIMEOUT;
constexpr std::size_t NONCE_LENGTH = 32;
constexpr std::string_view NONCE_CHARS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The four credentials of one call, in their fixed order.
struct Keys {
    const std::string& consumer_key;
    const std::string& consumer_secret;
    const std::string& token;
    const std::string& token_secret;

    // Services echo what they were sent, and the scrubber's patterns do not know OAuth credentials.
    Secrets secrets() const { return {consumer_key, consumer_secret, token, token_secret}; }

    std::string header(const std::string& method, const std::string& url, const XParams& query) const {
        return oauth1_authorization_header(consumer_key, consumer_secret, token, token_secret, method, url, query);
    }
};

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string decimal(std::uint64_t value) {
    std::array<char, 24> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), end);
}

std::string oauth1_nonce() {
    std::string nonce;
    std::array<unsigned char, 64> pool{};
    while (nonce.size() < NONCE_LENGTH) {
        if (RAND_bytes(pool.data(), static_cast<int>(pool.size())) != 1) {
            throw AppError("Could not draw a random OAuth nonce.");
        }
        for (const unsigned char byte : pool) {
            // 248 = 4 x 62: the bytes above it are dropped so that every character is equally likely.
            if (byte >= 248) continue;
            nonce += NONCE_CHARS[byte % NONCE_CHARS.size()];
            if (nonce.size() == NONCE_LENGTH) break;
        }
    }
    return nonce;
}

std::string unix_time_now() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return decimal(static_cast<std::uint64_t>(seconds.count()));
}

std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(std::max(written, 0)));
    return out;
}

// "/2/media/upload/{id}/append" and "/2/media/upload/{id}/finalize".
std::string media_session_path(const std::string& media_id, std::string_view step) {
    return std::string(X_MEDIA_SESSION_URL) + http::url_encode(media_id) + '/' + std::string(step);
}

// "Initialize Media upload" — https://docs.x.com/x-api/media/media-upload-initialize : a JSON body
// (media_type, total_bytes, media_category); the answer names the upload in data.id.
std::string init_upload(const Keys& keys, const std::string& media_path, std::uint64_t size, bool is_video) {
    const nlohmann::ordered_json body = {{"media_type", _guess_mime(media_path)},
                                         {"total_bytes", size},
                                         {"media_category", is_video ? "tweet_video" : "tweet_image"}};
    const auto reply = accepted_json(_x_call(keys.consumer_key, keys.consumer_secret, keys.token, keys.token_secret,
                                             "POST", std::string(X_MEDIA_INITIALIZE_URL), {}, http::Json{body.dump()}),
                                     "X media upload (init)", keys.secrets());
    const nlohmann::json& data = json_member(reply, "data");
    std::string media_id = json_text(data, "id");
    // The name the retired command form used; harmless to accept.
    if (media_id.empty()) media_id = json_text(data, "media_id_string");
    if (media_id.empty()) throw AppError("X did not return a media id.");
    return media_id;
}

// One append body. "Append Media upload" — https://docs.x.com/x-api/media/media-upload-append :
// multipart, segment_index a form field from 0 to 999, the chunk as the file part "media". The
// chunk is read from disk as it is sent.
http::Multipart chunk_form(const std::string& media_path, std::uint64_t offset, std::uint64_t size,
                           std::uint64_t index) {
    const std::uint64_t length = std::min(X_CHUNK_SIZE, size - offset);
    return http::Multipart{{http::Part::field("segment_index", decimal(index)),
                            http::Part::file_range_part("media", media_path, offset, length, "chunk",
                                                        "application/octet-stream")}};
}

void append_chunks(const Keys& keys, const std::string& media_path, const std::string& media_id,
                   std::uint64_t size, const LogCallback& log, const StopPredicate& stop) {
    const std::string path = media_session_path(media_id, "append");
    std::uint64_t index = 0;
    for (std::uint64_t offset = 0; offset < size; offset += X_CHUNK_SIZE, ++index) {
        if (stop && stop()) throw AppError("Stopped during the X upload.");
        const http::Response response = _x_call(keys.consumer_key, keys.consumer_secret, keys.token, keys.token_secret,
                                                "POST", path, {}, chunk_form(media_path, offset, size, index),
                                                APPEND_TIMEOUT);
        if (response.status >= 300) throw refusal_error(response, "X media upload (append)", keys.secrets());
        if (log && size > X_CHUNK_SIZE) {
            const std::uint64_t done = std::min<std::uint64_t>(100, (index + 1) * X_CHUNK_SIZE * 100 / size);
            log("  X upload: " + decimal(done) + "%");
        }
    }
    // Asked once more after the last chunk, so a stop pressed while it was on its way still ends
    // the upload before the finalize step.
    if (stop && stop()) throw AppError("Stopped during the X upload.");
}

nlohmann::json processing_info_of(const nlohmann::json& reply) {
    const nlohmann::json& info = json_member(json_member(reply, "data"), "processing_info");
    return info.is_object() ? info : nlohmann::json::object();
}

double check_after_of(const nlohmann::json& info) {
    const nlohmann::json& value = json_member(info, "check_after_secs");
    // A zero or negative interval would poll X without pause until the deadline.
    if (value.is_number() && value.get<double>() > 0) return value.get<double>();
    return X_DEFAULT_CHECK_AFTER;
}

bool still_processing(const std::string& state) { return state == "pending" || state == "in_progress"; }

void wait_for_processing(const Keys& keys, const std::string& media_id, nlohmann::json info,
                         const LogCallback& log, const StopPredicate& stop) {
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    std::string state = json_text(info, "state");
    std::string last_state;
    while (still_processing(state)) {
        const double left = deadline - timing::now();
        if (left <= 0) throw AppError("X did not finish processing this video in time.");
        // A check_after_secs beyond the deadline is cut to it: the wait is bounded whatever X asks.
        if (!_wait_a_bit(std::min(check_after_of(info), left), stop)) throw AppError("Stopped while waiting for X.");
        // "Get Media upload status" — https://docs.x.com/x-api/media/get-media-upload-status
        const XParams query = {{"command", "STATUS"}, {"media_id", media_id}};
        info = processing_info_of(accepted_json(_x_call(keys.consumer_key, keys.consumer_secret, keys.token,
                                                        keys.token_secret, "GET", std::string(X_MEDIA_UPLOAD_URL), query),
                                                "X media status check", keys.secrets()));
        state = json_text(info, "state");
        if (!state.empty() && state != last_state) {
            if (log) log(without_secrets("  X media processing: " + state, keys.secrets()));
            last_state = state;
        }
    }
    const std::string final_state = lower(state);
    if (final_state == "failed" || final_state == "canceled") throw AppError("X could not process this media.");
}

}  // namespace

std::string oauth1_encode(std::string_view text) {
    // libcurl's escaping is exactly this one: RFC 3986 unreserved characters kept, every other
    // byte as upper-case %XX, whatever the locale.
    return http::url_encode(text);
}

std::string _oauth1_signature(const std::string& method, const std::string& url, const XParams& params,
                              const std::string& consumer_secret, const std::string& token_secret) {
    std::string parameter_string;
    for (const auto& [key, value] : params) {
        if (!parameter_string.empty()) parameter_string += '&';
        parameter_string += oauth1_encode(key) + '=' + oauth1_encode(value);
    }
    const std::string base = ascii_upper(method) + '&' + oauth1_encode(url) + '&' + oauth1_encode(parameter_string);
    const std::string key = oauth1_encode(consumer_secret) + '&' + oauth1_encode(token_secret);

    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_length = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(base.data()),
              base.size(), mac.data(), &mac_length)) {
        throw AppError("Could not sign the X request.");
    }
    return base64(mac.data(), mac_length);
}

std::string _oauth1_header_with(const std::string& consumer_key, const std::string& consumer_secret,
                                const std::string& token, const std::string& token_secret,
                                const std::string& method, const std::string& url, const XParams& query,
                                const std::string& nonce, const std::string& timestamp) {
    XParams protocol = {{"oauth_consumer_key", consumer_key}, {"oauth_nonce", nonce},
                        {"oauth_signature_method", "HMAC-SHA1"}, {"oauth_timestamp", timestamp},
                        {"oauth_token", token}, {"oauth_version", "1.0"}};
    XParams signed_params = query;
    for (const auto& [key, value] : protocol) signed_params[key] = value;  // the protocol's own win
    protocol["oauth_signature"] = _oauth1_signature(method, url, signed_params, consumer_secret, token_secret);

    std::string header = "OAuth ";
    for (const auto& [key, value] : protocol) {
        if (header.size() > 6) header += ", ";
        header += key + "=\"" + oauth1_encode(value) + '"';
    }
    return header;
}

std::string oauth1_authorization_header(const std::string& consumer_key, const std::string& consumer_secret,
                                        const std::string& token, const std::string& token_secret,
                                        const std::string& method, const std::string& url, const XParams& query) {
    return _oauth1_header_with(consumer_key, consumer_secret, token, token_secret, method, url, query, oauth1_nonce(),
                               unix_time_now());
}

XUser discover_x_user(const std::string& consumer_key, const std::string& consumer_secret, const std::string& token,
                      const std::string& token_secret) {
    const Keys keys{consumer_key, consumer_secret, token, token_secret};
    const std::string url = endpoints::x_api() + std::string(X_USERS_ME_URL);
    http::Request request{.method = "GET", .url = url};
    request.headers = {{"Authorization", keys.header("GET", url, {})}};
    request.timeout = HTTP_TIMEOUT;
    const auto reply = accepted_json(http::send(request), "Fetch X account", keys.secrets());
    const nlohmann::json& data = json_member(reply, "data");
    const std::string handle = json_text(data, "username");
    if (handle.empty()) throw AppError("X did not return an account for these credentials.");
    return XUser{handle, json_text(data, "id"), json_text(data, "name")};
}

http::Response _x_call(const std::string& consumer_key, const std::string& consumer_secret, const std::string& token,
                       const std::string& token_secret, const std::string& method, const std::string& path,
                       const XParams& query, http::Body body, double timeout) {
    // "Creating a signature" — https://docs.x.com/fundamentals/authentication/oauth-1-0a/creating-a-signature :
    // the query and a form-encoded body are signed; a JSON or multipart body has no parameters to
    // sign (OAuth 1.0a, RFC 5849 section 3.4.1.3.1), so only the query goes into the signature.
    const std::string url = endpoints::x_api() + path;
    http::Request request{.method = method, .url = url};
    request.query.assign(query.begin(), query.end());
    request.headers = {{"Authorization", oauth1_authorization_header(consumer_key, consumer_secret, token,
                                                                     token_secret, method, url, query)}};
    request.body = std::move(body);
    request.timeout = timeout;
    return http::send(request);
}

std::string x_upload_media(const std::string& consumer_key, const std::string& consumer_secret,
                           const std::string& token, const std::string& token_secret, const std::string& media_path,
                           bool is_video, const LogCallback& log, const StopPredicate& stop) {
    const Keys keys{consumer_key, consumer_secret, token, token_secret};
    const std::uint64_t size = media_file_size(media_path);
    if (size == 0) throw AppError(file_name_of(media_path) + " is empty — nothing to upload.");

    const std::string media_id = init_upload(keys, media_path, size, is_video);
    append_chunks(keys, media_path, media_id, size, log, stop);
    // "Finalize Media upload" — https://docs.x.com/x-api/media/media-upload-finalize : no body; the
    // answer's data.processing_info, when present, asks for status checks until "succeeded".
    const auto reply = accepted_json(_x_call(consumer_key, consumer_secret, token, token_secret, "POST",
                                             media_session_path(media_id, "finalize"), {}),
                                     "X media upload (finalize)", keys.secrets());
    wait_for_processing(keys, media_id, processing_info_of(reply), log, stop);
    return media_id;
}

std::string post_x_tweet(const std::string& consumer_key, const std::string& consumer_secret, const std::string& token,
                         const std::string& token_secret, const std::string& text,
                         const std::vector<std::string>& media_ids) {
    const Keys keys{consumer_key, consumer_secret, token, token_secret};
    nlohmann::ordered_json post = {{"text", utf8_prefix(text, X_POST_MAX_CHARS)}};
    if (!media_ids.empty()) post["media"] = {{"media_ids", media_ids}};

    const std::string url = endpoints::x_api() + std::string(X_TWEET_URL);
    http::Request request{.method = "POST", .url = url};
    request.headers = {{"Authorization", keys.header("POST", url, {})}, {"Content-Type", "application/json"}};
    // A caption read from a file name need not be valid UTF-8; such bytes are sent as U+FFFD
    // instead of failing the file.
    request.body = http::Json{post.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
    request.timeout = HTTP_TIMEOUT;
    return json_text(json_member(accepted_json(http::send(request), "X post creation", keys.secrets()), "data"), "id");
}

}  // namespace quintaro

#include "platforms/mastodon/client.h"

#include <openssl/rand.h>

#include <filesystem>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/http_util.h"
#include "engine/text.h"

namespace quintaro {

MastodonAccount MastodonAccount::trimmed() const { return {trim(instance), trim(token), profile}; }
namespace {

constexpr double MEDIA_UPLOAD_TIMEOUT = 2 * HTTP_TIMEOUT;

std::string instance_base(std::string instance) {
    while (!instance.empty() && instance.back() == '/') instance.pop_back();
    return instance;
}

http::Request authorised(http::Method method, const std::string& url, const std::string& token) {
    http::Request request{.method = method, .url = url};
    request.headers = {{"Authorization", "Bearer " + token}};
    request.timeout = HTTP_TIMEOUT;
    return request;
}

struct UploadedMedia {
    std::string id;
    bool still_processing = false;  // answered 202
};

UploadedMedia upload_media(const std::string& base, const std::string& token, const std::string& media_path) {
    http::Request request = authorised(http::Method::Post, base + "/api/v2/media", token);
    request.timeout = MEDIA_UPLOAD_TIMEOUT;
    request.body = http::Multipart{{http::Part::file_part(
        "file", media_path, std::filesystem::path(media_path).filename().string(), _guess_mime(media_path))}};
    const http::Response response = http::send(request);
    const std::string media_id = json_text(accepted_json(response, "Mastodon media upload"), "id");
    if (media_id.empty()) throw AppError("Mastodon did not return a media id.");
    return {media_id, response.status == 202};
}

void wait_for_media(const std::string& base, const std::string& token, const std::string& media_id,
                    const LogCallback& log, const StopPredicate& stop) {
    if (log) log("  Mastodon is processing the video ...");
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    while (timing::now() < deadline) {
        if (!_wait_a_bit(MASTODON_POLL_INTERVAL, stop)) throw AppError("Stopped while waiting for Mastodon.", FailureKind::Stopped);
        const http::Response response = http::send(authorised(http::Method::Get, base + "/api/v1/media/" + media_id, token));
        if (response.status == 200) return;
        if (response.status == 206 || response.status == 202) continue;
        throw clean_api_error(response, "Mastodon media status");
    }
    throw AppError("Mastodon did not finish processing in time.");
}

}  // namespace

std::string mastodon_instance_host(const std::string& instance) {
    // The network location follows "scheme://" (or a bare "//"); user information is dropped.
    std::size_t start = std::string::npos;
    if (instance.rfind("//", 0) == 0) {
        start = 2;
    } else if (const auto sep = instance.find("://"); sep != std::string::npos && sep > 0) {
        const bool scheme_chars = instance.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.", 0) == sep;
        if (scheme_chars) start = sep + 3;
    }
    if (start == std::string::npos) return instance;
    const auto end = instance.find_first_of("/?#", start);
    std::string host = instance.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    return host.empty() ? instance : host;
}

std::string mastodon_idempotency_key() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw AppError("Could not draw a random idempotency key.");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char byte : bytes) {
        key += HEX[byte >> 4];
        key += HEX[byte & 0x0F];
    }
    return key;
}

MastodonProfile discover_mastodon_account(const std::string& instance, const std::string& token) {
    const std::string base = instance_base(instance);
    const http::Response response =
        http::send(authorised(http::Method::Get, base + "/api/v1/accounts/verify_credentials", token));
    const nlohmann::json body = accepted_json(response, "Mastodon account lookup");
    const bool has_name = body.is_object() && body.contains("username");
    return MastodonProfile{has_name ? json_text(body, "username") : "?", mastodon_instance_host(base)};
}

std::string post_mastodon_status(const std::string& instance, const std::string& token, const std::string& text,
                                 const std::optional<std::string>& media_path, const LogCallback& log,
                                 const StopPredicate& stop) {
    const std::string base = instance_base(instance);
    std::string media_id;
    if (media_path) {
        const UploadedMedia media = upload_media(base, token, *media_path);
        if (media.still_processing) wait_for_media(base, token, media.id, log, stop);
        media_id = media.id;
    }

    http::Request request = authorised(http::Method::Post, base + "/api/v1/statuses", token);
    request.headers.emplace_back("Idempotency-Key", mastodon_idempotency_key());
    http::Form form{{{"status", text}}};
    if (!media_id.empty()) form.fields.emplace_back("media_ids[]", media_id);
    request.body = std::move(form);
    return json_text(accepted_json(http::send(request), "Mastodon status creation"), "id");
}

}  // namespace quintaro

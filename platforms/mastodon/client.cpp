#include "platforms/mastodon/client.h"

#include <filesystem>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/http_util.h"
#include "engine/media_probe.h"
#include "engine/random.h"
#include "engine/text.h"

namespace quintaro {

MastodonAccount MastodonAccount::trimmed() const { return {trim(instance), trim(token), profile}; }
namespace {

constexpr double MEDIA_UPLOAD_TIMEOUT = 2 * HTTP_TIMEOUT;

std::string instance_base(std::string instance) {
    while (!instance.empty() && instance.back() == '/') instance.pop_back();
    return instance;
}

// Sends `request`, whose url is a path on the account's instance, with the account's token.
// `making_public`: the request publishes the status (CallContext::send_making_public).
http::Response send_as(const MastodonAccount& account, http::Request request, const CallContext& call,
                       bool making_public = false) {
    request.url = instance_base(account.instance) + request.url;
    request.headers.insert(request.headers.begin(), {"Authorization", "Bearer " + account.token});
    return making_public ? call.send_making_public(request) : call.send(request);
}

struct UploadedMedia {
    std::string id;
    bool still_processing = false;  // answered 202
};

UploadedMedia upload_media(const MastodonAccount& account, const std::string& media_path, const CallContext& call) {
    http::Request request{.method = http::Method::Post, .url = "/api/v2/media"};
    request.timeout = MEDIA_UPLOAD_TIMEOUT;
    request.body = http::Multipart{{http::Part::file_part(
        "file", media_path, std::filesystem::path(media_path).filename().string(), probed_media_type(media_path))}};
    const http::Response response = send_as(account, std::move(request), call);
    const std::string media_id = json_text(accepted_json(response, "Mastodon media upload"), "id");
    if (media_id.empty()) throw AppError("Mastodon did not return a media id.", FailureKind::RequestRefused);
    return {media_id, response.status == 202};
}

void wait_for_media(const MastodonAccount& account, const std::string& media_id, const CallContext& call) {
    call.say("  Mastodon is processing the video ...");
    const double deadline = timing::now() + MEDIA_PROCESSING_TIMEOUT;
    while (timing::now() < deadline) {
        if (!call.wait(MASTODON_POLL_INTERVAL))
            throw AppError("Stopped while waiting for Mastodon.", FailureKind::Stopped);
        const http::Response response =
            send_as(account, http::Request{.method = http::Method::Get, .url = "/api/v1/media/" + media_id}, call);
        if (response.status == 200) return;
        if (response.status == 206 || response.status == 202) continue;
        throw clean_api_error(response, "Mastodon media status");
    }
    throw AppError("Mastodon did not finish processing in time.", FailureKind::RequestRefused);
}

template <typename Number>
void read_number(const nlohmann::json& object, const char* key, Number& into) {
    if (!object.is_object()) return;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number() || found->template get<double>() <= 0) return;
    into = found->template get<Number>();
}

MastodonLimits limits_from(const nlohmann::json& reply) {
    MastodonLimits limits;
    if (!reply.is_object() || !reply.contains("configuration")) return limits;
    const nlohmann::json& configuration = reply["configuration"];
    if (!configuration.is_object()) return limits;
    limits.from_instance = true;
    if (configuration.contains("statuses")) {
        read_number(configuration["statuses"], "max_characters", limits.max_characters);
        read_number(configuration["statuses"], "characters_reserved_per_url", limits.characters_reserved_per_url);
    }
    if (!configuration.contains("media_attachments")) return limits;
    const nlohmann::json& media = configuration["media_attachments"];
    read_number(media, "image_size_limit", limits.image_size_limit);
    read_number(media, "video_size_limit", limits.video_size_limit);
    read_number(media, "image_matrix_limit", limits.image_matrix_limit);
    read_number(media, "video_matrix_limit", limits.video_matrix_limit);
    read_number(media, "video_frame_rate_limit", limits.video_frame_rate_limit);
    if (media.is_object() && media.contains("supported_mime_types") && media["supported_mime_types"].is_array()) {
        for (const nlohmann::json& type : media["supported_mime_types"]) {
            if (type.is_string()) limits.supported_mime_types.push_back(type.get<std::string>());
        }
    }
    return limits;
}

}  // namespace

MastodonLimits read_mastodon_limits(const MastodonAccount& account, const CallContext& call) {
    const http::Response response =
        send_as(account, http::Request{.method = http::Method::Get, .url = "/api/v2/instance"}, call);
    if (response.status == 200) {
        const nlohmann::json reply = nlohmann::json::parse(response.body, nullptr, false);
        if (!reply.is_discarded() && reply.is_object()) return limits_from(reply);
    }
    call.say("Mastodon did not tell its limits (HTTP " + std::to_string(response.status) +
             "): the documented defaults are used.");
    return {};
}

std::string mastodon_instance_host(const std::string& instance) {
    // The network location follows "scheme://" (or a bare "//"); user information is dropped.
    std::size_t start = std::string::npos;
    if (instance.rfind("//", 0) == 0) {
        start = 2;
    } else if (const auto sep = instance.find("://"); sep != std::string::npos && sep > 0) {
        const bool scheme_chars =
            instance.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.", 0) == sep;
        if (scheme_chars) start = sep + 3;
    }
    if (start == std::string::npos) return instance;
    const auto end = instance.find_first_of("/?#", start);
    std::string host = instance.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    return host.empty() ? instance : host;
}

std::string mastodon_idempotency_key() { return lower_hex(random_bytes(16, "a random idempotency key")); }

MastodonProfile discover_mastodon_account(const MastodonAccount& account, const CallContext& call) {
    const http::Response response = send_as(
        account, http::Request{.method = http::Method::Get, .url = "/api/v1/accounts/verify_credentials"}, call);
    const nlohmann::json body = accepted_json(response, "Mastodon account lookup");
    const bool has_name = body.is_object() && body.contains("username");
    return MastodonProfile{has_name ? json_text(body, "username") : "?",
                           mastodon_instance_host(instance_base(account.instance))};
}

PostRef post_mastodon_status(const MastodonAccount& account, const std::string& text,
                             const std::optional<std::string>& media_path, const CallContext& call) {
    std::string media_id;
    if (media_path) {
        const UploadedMedia media = upload_media(account, *media_path, call);
        if (media.still_processing) wait_for_media(account, media.id, call);
        media_id = media.id;
    }

    http::Request request{.method = http::Method::Post, .url = "/api/v1/statuses"};
    request.headers.emplace_back("Idempotency-Key", mastodon_idempotency_key());
    http::Form form{{{"status", text}}};
    if (!media_id.empty()) form.fields.emplace_back("media_ids[]", media_id);
    request.body = std::move(form);
    const http::Response response = send_as(account, std::move(request), call, /*making_public=*/true);
    const nlohmann::json status = accepted_json(response, "Mastodon status creation");
    call.made_public(json_text(status, "id"));
    return {json_text(status, "id"), json_text(status, "url")};
}

}  // namespace quintaro

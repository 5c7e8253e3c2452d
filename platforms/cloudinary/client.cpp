#include "platforms/cloudinary/client.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/http_util.h"
#include "engine/media_probe.h"
#include "engine/random.h"
#include "engine/text.h"

namespace quintaro {

bool CloudinaryAccount::connected() const {
    const CloudinaryAccount plain = trimmed();
    return !plain.cloud_name.empty() && !plain.api_key.empty() && !plain.api_secret.empty();
}

CloudinaryAccount CloudinaryAccount::trimmed() const { return {trim(cloud_name), trim(api_key), trim(api_secret)}; }
namespace {

constexpr std::size_t LOGGED_URL_LENGTH = 90;
constexpr std::size_t UPLOAD_ID_BYTES = 16;
constexpr const char* STOPPED = "Stopped during the Cloudinary upload.";

bool is_unsigned(std::string_view name) {
    return std::find(CLOUDINARY_UNSIGNED.begin(), CLOUDINARY_UNSIGNED.end(), name) != CLOUDINARY_UNSIGNED.end();
}

std::string sha1_hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1) {
        throw AppError("Could not compute the Cloudinary signature.", FailureKind::RequestRefused);
    }
    return lower_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string decimal(std::uint64_t value) {
    std::array<char, 24> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), end);
}

std::string unix_timestamp() { return decimal(static_cast<std::uint64_t>(std::time(nullptr))); }

// "Guidelines for self implementing chunked upload to Cloudinary" —
// https://support.cloudinary.com/hc/en-us/articles/208263735-Guidelines-for-self-implementing-chunked-upload-to-Cloudinary
// : X-Unique-Upload-Id is identical for all chunks of one upload and unique to it.
std::string unique_upload_id() { return lower_hex(random_bytes(UPLOAD_ID_BYTES, "a random Cloudinary upload id")); }

// Same guidelines: "bytes <first>-<last>/<total>", the last byte included.
std::string content_range(std::uint64_t first, std::uint64_t length, std::uint64_t total) {
    return "bytes " + decimal(first) + "-" + decimal(first + length - 1) + "/" + decimal(total);
}

// Every request of the client: a POST to `operation` ("upload", "destroy") of the account's cloud
// at "<call's Cloudinary address>/<cloud>/<image|video>/<operation>", carrying `params` as given,
// then the timestamp, the signature over both and the API key, then `file` when there is one (a
// multipart form; without a file, a URL-encoded one). The cloud name is typed by the user, so it
// is encoded to stay one path segment whatever it holds. Each request is signed when it is built,
// as the chunks of a slow upload outlast a signature: Cloudinary's upload-signature tutorial —
// https://www.cloudinary.com/documentation/generate_upload_signature_tutorial : "signatures are
// valid for one hour".
http::Request signed_request(const CloudinaryAccount& account, CloudinaryResource resource, const char* operation,
                             http::Pairs params, std::optional<http::Part> file, const CallContext& call) {
    const char* segment = resource == CloudinaryResource::Image ? "image" : "video";
    http::Request request{.method = http::Method::Post,
                          .url = call.endpoints.cloudinary + "/" + http::url_encode(account.cloud_name) + "/" +
                                 segment + "/" + operation};
    const std::string timestamp = unix_timestamp();
    CloudinaryParams signed_params(params.begin(), params.end());
    signed_params["timestamp"] = timestamp;
    params.emplace_back("timestamp", timestamp);
    params.emplace_back("signature", cloudinary_signature(signed_params, account.api_secret));
    params.emplace_back("api_key", account.api_key);
    if (!file) {
        request.body = http::Form{std::move(params)};
        return request;
    }
    http::Multipart form;
    for (auto& [name, value] : params) form.parts.push_back(http::Part::field(std::move(name), std::move(value)));
    form.parts.push_back(std::move(*file));
    request.body = std::move(form);
    return request;
}

// What every request of one upload carries: the account, the call and how the file is named and
// typed; only the file part (all of it, or one byte range) and its headers differ between requests.
struct SignedUpload {
    const CloudinaryAccount& account;
    const CallContext& call;
    CloudinaryResource resource;
    std::string media_path;
    std::string file_name;
    std::string content_type;

    http::Response send(http::Part file, http::Pairs headers = {}) const {
        http::Request request = signed_request(account, resource, "upload", {}, std::move(file), call);
        request.headers = std::move(headers);
        return call.send(request);
    }

    http::Response whole_file() const {
        return send(http::Part::file_part("file", media_path, file_name, content_type));
    }

    http::Response chunk(std::uint64_t offset, std::uint64_t length, http::Pairs headers) const {
        return send(http::Part::file_range_part("file", media_path, offset, length, file_name, content_type),
                    std::move(headers));
    }
};

// One request after another, each a byte range of the file; the same guidelines ask that the
// last chunk reach the service only after every other has been answered, so they never overlap.
// Earlier chunks answer a progress note, only the last one the stored upload, which is returned
// ("NonFinalChunkUploadResponse" of the upload-chunk operation, generated from Cloudinary's API
// description —
// https://glama.ai/mcp/servers/@kanwardeep007/random-mcp-server/blob/c1e2507b97649cf8301649bad12d6e0f3b6b3b15/src/models/nonfinalchunkuploadresponse.ts
// :
// {"done": false, "bytes": <received so far>, ...}).
nlohmann::json upload_in_chunks(const SignedUpload& upload, std::uint64_t size, const CloudinaryChunking& chunking) {
    const std::uint64_t chunk_size = std::max<std::uint64_t>(1, chunking.chunk_size);
    const std::uint64_t count = (size + chunk_size - 1) / chunk_size;
    const std::string upload_id = unique_upload_id();
    nlohmann::json answer;
    for (std::uint64_t index = 0; index < count; ++index) {
        upload.call.stop_point(STOPPED);
        const std::uint64_t offset = index * chunk_size;
        const std::uint64_t length = std::min(chunk_size, size - offset);
        const std::string which = "chunk " + decimal(index + 1) + " of " + decimal(count);
        answer = accepted_json(
            upload.chunk(offset, length,
                         {{"X-Unique-Upload-Id", upload_id}, {"Content-Range", content_range(offset, length, size)}}),
            "Cloudinary upload (" + which + ")");
        upload.call.say("  Cloudinary upload: " + which + " (" + decimal((offset + length) * 100 / size) + "%)");
    }
    return answer;
}

}  // namespace

std::string cloudinary_signature(const CloudinaryParams& params, const std::string& api_secret) {
    std::string signed_text;
    for (const auto& [name, value] : params) {
        if (value.empty() || is_unsigned(name)) continue;
        if (!signed_text.empty()) signed_text += '&';
        signed_text += name + "=" + value;
    }
    return sha1_hex(signed_text + api_secret);
}

CloudinaryUpload cloudinary_upload_media(const CloudinaryAccount& account, const std::string& media_path,
                                         CloudinaryResource resource, const CallContext& call,
                                         const CloudinaryChunking& chunking) {
    const SignedUpload upload{account,
                              call,
                              resource,
                              media_path,
                              std::filesystem::path(media_path).filename().string(),
                              probed_media_type(media_path)};
    const std::uint64_t size = media_file_size(media_path);
    const nlohmann::json body = size > chunking.max_single_upload
                                    ? upload_in_chunks(upload, size, chunking)
                                    : accepted_json(upload.whole_file(), "Cloudinary upload");

    CloudinaryUpload staged{json_text(body, "secure_url"), json_text(body, "public_id")};
    if (staged.url.empty()) staged.url = json_text(body, "url");
    if (staged.url.empty() || staged.public_id.empty()) {
        throw AppError(
            "Cloudinary did not return a media URL. Check the cloud name, API key and API secret "
            "in the Cloudinary tab.",
            FailureKind::RequestRefused);
    }
    call.say("  Cloudinary hosted: " + utf8_prefix(staged.url, LOGGED_URL_LENGTH));
    return staged;
}

void cloudinary_destroy_media(const CloudinaryAccount& account, const std::string& public_id,
                              CloudinaryResource resource, const CallContext& call) {
    // Sent with http::send, not call.send: the copy must go even when STOP ended the run. A
    // refusal is deliberately silent: the copy is only a leftover.
    http::send(signed_request(account, resource, "destroy", {{"public_id", public_id}}, std::nullopt, call));
}

std::string cloudinary_poster_url(const std::string& video_url) {
    // Only a dot in the last path segment starts the extension; a dot in the host name does not.
    const auto dot = video_url.rfind('.');
    const auto slash = video_url.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return video_url;
    return video_url.substr(0, dot) + ".jpg";
}

}  // namespace quintaro

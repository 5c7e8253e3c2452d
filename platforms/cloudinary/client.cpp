#include "platforms/cloudinary/client.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <utility>

#include "engine/endpoints.h"
#include "engine/errors.h"
#include "engine/http.h"
#include "engine/http_util.h"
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

std::string hex(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += HEX[byte >> 4];
        out += HEX[byte & 0x0F];
    }
    return out;
}

std::string sha1_hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1) {
        throw AppError("Could not compute the Cloudinary signature.");
    }
    return hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string decimal(std::uint64_t value) {
    std::array<char, 24> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), end);
}

std::string unix_timestamp() { return decimal(static_cast<std::uint64_t>(std::time(nullptr))); }

// "Guidelines for self implementing chunked upload to Cloudinary" —
// https://support.cloudinary.com/hc/en-us/articles/208263735-Guidelines-for-self-implementing-chunked-upload-to-Cloudinary :
// X-Unique-Upload-Id is identical for all chunks of one upload and unique to it.
std::string unique_upload_id() {
    std::array<unsigned char, UPLOAD_ID_BYTES> raw{};
    if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
        throw AppError("Could not draw a random Cloudinary upload id.");
    }
    return hex(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

// Same guidelines: "bytes <first>-<last>/<total>", the last byte included.
std::string content_range(std::uint64_t first, std::uint64_t length, std::uint64_t total) {
    return "bytes " + decimal(first) + "-" + decimal(first + length - 1) + "/" + decimal(total);
}

// "<base>/<cloud>/<image|video>/<operation>". The cloud name is typed by the user, so it is
// encoded to stay one path segment whatever it holds.
std::string endpoint(const std::string& cloud_name, const std::string& resource_type, const char* operation) {
    const char* segment = resource_type == "image" ? "image" : "video";
    return endpoints::cloudinary_api() + "/" + http::url_encode(cloud_name) + "/" + segment + "/" + operation;
}

// What every request of one upload carries: the address, the credentials and how the file is
// named and typed; only the file part (all of it, or one byte range) differs between requests.
struct SignedUpload {
    std::string url;
    std::string api_key;
    std::string api_secret;
    std::string media_path;
    std::string file_name;
    std::string content_type;

    // Each request is signed when it is built, as the chunks of a slow upload outlast a signature:
    // Cloudinary's upload-signature tutorial —
    // https://www.cloudinary.com/documentation/generate_upload_signature_tutorial : "signatures are valid for one hour".
    http::Request request(http::Part file) const {
        const std::string timestamp = unix_timestamp();
        http::Request request{.method = http::Method::Post, .url = url};
        request.timeout = HTTP_TIMEOUT;
        request.body = http::Multipart{{
            http::Part::field("timestamp", timestamp),
            http::Part::field("signature", cloudinary_signature({{"timestamp", timestamp}}, api_secret)),
            http::Part::field("api_key", api_key),
            std::move(file),
        }};
        return request;
    }

    http::Request whole_file() const {
        return request(http::Part::file_part("file", media_path, file_name, content_type));
    }

    http::Request chunk(std::uint64_t offset, std::uint64_t length) const {
        return request(http::Part::file_range_part("file", media_path, offset, length, file_name, content_type));
    }
};

// One request after another, each a byte range of the file; the same guidelines ask that the
// last chunk reach the service only after every other has been answered, so they never overlap.
// Earlier chunks answer a progress note, only the last one the stored upload, which is returned
// ("NonFinalChunkUploadResponse" of the upload-chunk operation, generated from Cloudinary's API
// description — https://glama.ai/mcp/servers/@kanwardeep007/random-mcp-server/blob/c1e2507b97649cf8301649bad12d6e0f3b6b3b15/src/models/nonfinalchunkuploadresponse.ts :
// {"done": false, "bytes": <received so far>, ...}).
nlohmann::json upload_in_chunks(const SignedUpload& upload, std::uint64_t size, const CloudinaryChunking& chunking,
                                 const LogCallback& log, const StopPredicate& stop) {
    const std::uint64_t chunk_size = std::max<std::uint64_t>(1, chunking.chunk_size);
    const std::uint64_t count = (size + chunk_size - 1) / chunk_size;
    const std::string upload_id = unique_upload_id();
    nlohmann::json answer;
    for (std::uint64_t index = 0; index < count; ++index) {
        if (stop && stop()) throw AppError(STOPPED, FailureKind::Stopped);
        const std::uint64_t offset = index * chunk_size;
        const std::uint64_t length = std::min(chunk_size, size - offset);
        http::Request request = upload.chunk(offset, length);
        request.headers = {{"X-Unique-Upload-Id", upload_id}, {"Content-Range", content_range(offset, length, size)}};
        const std::string which = "chunk " + decimal(index + 1) + " of " + decimal(count);
        answer = accepted_json(http::send(request), "Cloudinary upload (" + which + ")");
        if (log) log("  Cloudinary upload: " + which + " (" + decimal((offset + length) * 100 / size) + "%)");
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

CloudinaryUpload cloudinary_upload_media(const std::string& media_path, const std::string& resource_type,
                                         const std::string& cloud_name, const std::string& api_key,
                                         const std::string& api_secret, const LogCallback& log,
                                         const StopPredicate& stop, const CloudinaryChunking& chunking) {
    const SignedUpload upload{endpoint(cloud_name, resource_type, "upload"), api_key, api_secret, media_path,
                              std::filesystem::path(media_path).filename().string(), _guess_mime(media_path)};
    const std::uint64_t size = media_file_size(media_path);
    const nlohmann::json body = size > chunking.max_single_upload
                                    ? upload_in_chunks(upload, size, chunking, log, stop)
                                    : accepted_json(http::send(upload.whole_file()), "Cloudinary upload");

    CloudinaryUpload staged{json_text(body, "secure_url"), json_text(body, "public_id")};
    if (staged.url.empty()) staged.url = json_text(body, "url");
    if (staged.url.empty() || staged.public_id.empty()) {
        throw AppError("Cloudinary did not return a media URL. Check the cloud name, API key and API secret "
                       "in the Cloudinary tab.");
    }
    if (log) log("  Cloudinary hosted: " + utf8_prefix(staged.url, LOGGED_URL_LENGTH));
    return staged;
}

void cloudinary_destroy_media(const std::string& public_id, const std::string& resource_type,
                              const std::string& cloud_name, const std::string& api_key,
                              const std::string& api_secret) {
    const std::string timestamp = unix_timestamp();
    http::Request request{.method = http::Method::Post, .url = endpoint(cloud_name, resource_type, "destroy")};
    request.timeout = HTTP_TIMEOUT;
    request.body = http::Form{{
        {"public_id", public_id},
        {"timestamp", timestamp},
        {"signature", cloudinary_signature({{"public_id", public_id}, {"timestamp", timestamp}}, api_secret)},
        {"api_key", api_key},
    }};
    http::send(request);  // a refusal is deliberately silent: the copy is only a leftover
}

std::string cloudinary_poster_url(const std::string& video_url) {
    // Only a dot in the last path segment starts the extension; a dot in the host name does not.
    const auto dot = video_url.rfind('.');
    const auto slash = video_url.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return video_url;
    return video_url.substr(0, dot) + ".jpg";
}

}  // namespace quintaro

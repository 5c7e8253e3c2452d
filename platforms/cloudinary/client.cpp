#include "platforms/cloudinary/client.h"

#include <openssl/evp.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "engine/endpoints.h"
#include "engine/errors.h"
#include "engine/http.h"
#include "engine/http_util.h"
#include "engine/text.h"

namespace quintaro {
namespace {

constexpr std::size_t LOGGED_URL_LENGTH = 90;

bool is_unsigned(std::string_view name) {
    return std::find(CLOUDINARY_UNSIGNED.begin(), CLOUDINARY_UNSIGNED.end(), name) != CLOUDINARY_UNSIGNED.end();
}

std::string sha1_hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1) {
        throw AppError("Could not compute the Cloudinary signature.");
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (const unsigned char byte : std::string_view(reinterpret_cast<const char*>(digest), length)) {
        out += HEX[byte >> 4];
        out += HEX[byte & 0x0F];
    }
    return out;
}

std::string unix_timestamp() { return std::to_string(static_cast<long long>(std::time(nullptr))); }

// "<base>/<cloud>/<image|video>/<operation>". The cloud name is typed by the user, so it is
// encoded to stay one path segment whatever it holds.
std::string endpoint(const std::string& cloud_name, const std::string& resource_type, const char* operation) {
    const char* segment = resource_type == "image" ? "image" : "video";
    return endpoints::cloudinary_api() + "/" + http::url_encode(cloud_name) + "/" + segment + "/" + operation;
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
                                         const std::string& api_secret, const LogCallback& log) {
    const std::string timestamp = unix_timestamp();
    http::Request request{.method = "POST", .url = endpoint(cloud_name, resource_type, "upload")};
    request.timeout = HTTP_TIMEOUT;
    request.body = http::Multipart{{
        http::Part::field("timestamp", timestamp),
        http::Part::field("signature", cloudinary_signature({{"timestamp", timestamp}}, api_secret)),
        http::Part::field("api_key", api_key),
        http::Part::file_part("file", media_path, std::filesystem::path(media_path).filename().string(),
                              _guess_mime(media_path)),
    }};
    const http::Response response = http::send(request);
    const nlohmann::json body = accepted_json(response, "Cloudinary upload");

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
    http::Request request{.method = "POST", .url = endpoint(cloud_name, resource_type, "destroy")};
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

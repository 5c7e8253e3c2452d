#pragma once
// The staging host: a file that a network can only fetch from a public address is uploaded to
// the user's Cloudinary account for the time of its publishing, then deleted again.
//
// Usage:
//   const CloudinaryUpload staged = cloudinary_upload_media(path, "video", cloud, key, secret, log);
//   ... hand staged.url and cloudinary_poster_url(staged.url) to the networks ...
//   cloudinary_destroy_media(staged.public_id, "video", cloud, key, secret);
#include <array>
#include <map>
#include <string>
#include <string_view>

#include "engine/timing.h"

namespace quintaro {

// Parameter names that never take part in a signature.
inline constexpr std::array<std::string_view, 5> CLOUDINARY_UNSIGNED = {
    "file", "api_key", "signature", "cloud_name", "resource_type"};

// Request parameters by name; std::map keeps them in plain character order, as signing wants.
using CloudinaryParams = std::map<std::string, std::string>;

struct CloudinaryUpload {
    std::string url;        // the public address ("secure_url", else "url")
    std::string public_id;  // the staging host's identifier, needed to delete the copy
};

// SHA-1 (40 lower-case hex digits) of "name=value&..." over the signed, non-empty parameters,
// followed directly by the API secret.
std::string cloudinary_signature(const CloudinaryParams& params, const std::string& api_secret);

// Uploads one file; `resource_type` "image" addresses the image endpoint, anything else the
// video endpoint. Logs "  Cloudinary hosted: <first 90 characters of the address>" when `log`
// is set. Throws AppError on a refused upload or a reply without address or identifier.
CloudinaryUpload cloudinary_upload_media(const std::string& media_path, const std::string& resource_type,
                                         const std::string& cloud_name, const std::string& api_key,
                                         const std::string& api_secret, const LogCallback& log = {});

// Asks the staging host to delete one upload. The reply is not examined: only a failure of the
// HTTP client itself (HttpError) reaches the caller.
void cloudinary_destroy_media(const std::string& public_id, const std::string& resource_type,
                              const std::string& cloud_name, const std::string& api_key,
                              const std::string& api_secret);

// The address of a still frame of a staged video: its extension replaced by ".jpg".
std::string cloudinary_poster_url(const std::string& video_url);

}  // namespace quintaro

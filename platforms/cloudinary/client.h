#pragma once
// The staging host: a file that a network can only fetch from a public address is uploaded to
// the user's Cloudinary account for the time of its publishing, then deleted again.
//
// Usage:
//   const CloudinaryUpload staged = cloudinary_upload_media(account, path, CloudinaryResource::Video, call);
//   ... hand staged.url and cloudinary_poster_url(staged.url) to the networks ...
//   cloudinary_destroy_media(account, staged.public_id, CloudinaryResource::Video, call);
//
// Requests go to call.endpoints.cloudinary, signed with the account's API secret. Uploads leave
// through call.send, so none starts once STOP is set; the deletion is sent whatever STOP says,
// as it cleans up after a run that stopped too.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/call_context.h"

namespace quintaro {

// Parameter names that never take part in a signature.
inline constexpr std::array<std::string_view, 5> CLOUDINARY_UNSIGNED = {"file", "api_key", "signature", "cloud_name",
                                                                        "resource_type"};

// Request parameters by name; std::map keeps them in plain character order, as signing wants.
using CloudinaryParams = std::map<std::string, std::string>;

// "Upload a large video" — https://raw.githubusercontent.com/cloudinary/cloudinary_npm/HEAD/docs/upload-large-video.md
// : an upload over 100 MB goes in chunks; a single request above it is refused. Cloudinary's SDKs write their MB as
// 1024 * 1024, but no page fixes the unit of this limit: chunks start at the smaller reading (100,000,000 bytes), since
// a chunked upload of a file the service would have taken whole costs nothing, while a whole upload it refuses fails
// the file.
inline constexpr std::uint64_t CLOUDINARY_MAX_SINGLE_UPLOAD = 100'000'000;
// "defaultChunkSize constant" —
// https://cloudinary.com/documentation/sdks/dart/url-gen/config_api_config/defaultChunkSize-constant.html : 20 * 1024 *
// 1024. "Guidelines for self implementing chunked upload to Cloudinary" —
// https://support.cloudinary.com/hc/en-us/articles/208263735-Guidelines-for-self-implementing-chunked-upload-to-Cloudinary
// : every chunk but the last is larger than 5 MB.
inline constexpr std::uint64_t CLOUDINARY_CHUNK_SIZE = 20ULL * 1024 * 1024;

// When an upload goes in chunks and how large they are. Tests shrink both to use small files.
struct CloudinaryChunking {
    std::uint64_t max_single_upload = CLOUDINARY_MAX_SINGLE_UPLOAD;  // larger files go in chunks
    std::uint64_t chunk_size = CLOUDINARY_CHUNK_SIZE;                // the last chunk may be shorter
};

// The Cloudinary tab's account: the staging host's cloud name and API key pair, as typed.
struct CloudinaryAccount {
    std::string cloud_name;
    std::string api_key;
    std::string api_secret;

    // All three are filled in (blanks aside): files can be staged.
    bool connected() const;
    // The three with surrounding blanks removed, as requests carry them.
    CloudinaryAccount trimmed() const;
};

struct CloudinaryUpload {
    std::string url;        // the public address ("secure_url", else "url")
    std::string public_id;  // the staging host's identifier, needed to delete the copy
};

// SHA-1 (40 lower-case hex digits) of "name=value&..." over the signed, non-empty parameters,
// followed directly by the API secret.
std::string cloudinary_signature(const CloudinaryParams& params, const std::string& api_secret);

// What Cloudinary files an upload under; its word ("image", "video") is the request path's
// segment.
enum class CloudinaryResource : std::uint8_t { Image, Video };

// Uploads one file to the account's cloud, at the endpoint of its resource type. Logs "  Cloudinary hosted: <first 90
// characters of the address>". Throws AppError on a refused upload or a reply without address or identifier, and the
// AppError "Stopped." (kind Stopped) when STOP was set before a single upload started.
//
// A file larger than `chunking.max_single_upload` goes in chunks of `chunking.chunk_size`, one
// after another, each a byte range of the file streamed from disk with the same parameters
// (signed as it is sent), the same X-Unique-Upload-Id and its own Content-Range; the last
// chunk's answer is the upload's. Each chunk logs "  Cloudinary upload: chunk <n> of <count> (<percent>%)". The
// call's stop is asked before every chunk; a stop throws AppError "Stopped during the Cloudinary
// upload." (kind Stopped) and a refused chunk names itself: "Cloudinary upload (chunk <n> of
// <count>) failed (HTTP ...)".
CloudinaryUpload cloudinary_upload_media(const CloudinaryAccount& account, const std::string& media_path,
                                         CloudinaryResource resource, const CallContext& call,
                                         const CloudinaryChunking& chunking = {});

// Asks the staging host to delete one upload of the account's cloud, at call.endpoints.cloudinary,
// even once STOP is set. The reply is not examined: only a failure of the HTTP client itself
// (HttpError) reaches the caller.
void cloudinary_destroy_media(const CloudinaryAccount& account, const std::string& public_id,
                              CloudinaryResource resource, const CallContext& call);

// The address of a still frame of a staged video: its extension replaced by ".jpg".
std::string cloudinary_poster_url(const std::string& video_url);

}  // namespace quintaro

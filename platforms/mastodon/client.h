#pragma once
// Mastodon statuses on the user's own instance.
//
// Every request carries "Authorization: Bearer <token>". The instance address is used as typed,
// with its closing "/" removed, and must carry its own scheme: an address without one is an
// HttpError of the HTTP layer, and nothing is sent over a guessed scheme. The instance is the
// account's, not one of the call context's endpoints; requests still go through call.send, so
// none leaves once STOP is pressed.
//
// Usage (one publishing step):
//   const PostRef status = post_mastodon_status(settings.mastodon, caption, media_path, call);
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/call_context.h"
#include "engine/posting_run.h"

namespace quintaro {

// What the instance takes, from GET /api/v2/instance (configuration.statuses and
// configuration.media_attachments). The defaults, for an instance that does not say, are those of
// current Mastodon (https://docs.joinmastodon.org/entities/Instance/#configuration lists the
// fields; the figures are Mastodon's own defaults, https://github.com/mastodon/mastodon :
// app/models/media_attachment.rb IMAGE_LIMIT 16 MB, VIDEO_LIMIT 99 MB, MAX_VIDEO_MATRIX_LIMIT
// 3840x2160, MAX_VIDEO_FRAME_RATE 120; app/models/concerns/attachmentable.rb MAX_MATRIX_LIMIT
// 7680x4320; app/validators/status_length_validator.rb 500 characters, 23 per URL).
struct MastodonLimits {
    std::size_t max_characters = 500;
    std::size_t characters_reserved_per_url = 23;
    std::uint64_t image_size_limit = 16 * 1024 * 1024;  // bytes
    std::uint64_t video_size_limit = 99 * 1024 * 1024;  // bytes
    std::uint64_t image_matrix_limit = 33'177'600;      // pixels
    std::uint64_t video_matrix_limit = 8'294'400;       // pixels
    double video_frame_rate_limit = 120;
    std::vector<std::string> supported_mime_types;  // empty: the instance did not say
    bool from_instance = false;                     // read from the instance, not the defaults
};

// The account the access token belongs to.
struct MastodonProfile {
    std::string username;  // "?" where the reply has none
    std::string instance;  // host (and port) of the instance address, or the address as typed
    MastodonLimits limits;

    std::string display_name() const { return "@" + username + "@" + instance; }
};

// The Mastodon tab's account: the instance address and access token as typed, and the profile
// the token was found to belong to.
struct MastodonAccount {
    std::string instance;
    std::string token;
    std::optional<MastodonProfile> profile;  // set by a successful check

    bool connected() const { return profile.has_value(); }
    // Address and token with surrounding blanks removed, as requests carry them.
    MastodonAccount trimmed() const;
};

// Seconds between two polls of a media upload that the instance is still processing.
inline constexpr double MASTODON_POLL_INTERVAL = 4.0;

// GET /api/v1/accounts/verify_credentials. Refusals and unreadable replies are AppErrors
// ("Mastodon account lookup failed (HTTP ...").
MastodonProfile discover_mastodon_account(const MastodonAccount& account, const CallContext& call);

// GET /api/v2/instance: the instance's limits. A figure the reply lacks keeps its default; a
// refused or unreadable reply gives the defaults, with a log line, since posting may still work.
// A stop request is an AppError of kind Stopped.
MastodonLimits read_mastodon_limits(const MastodonAccount& account, const CallContext& call);

// Uploads `media_path` (when given) to /api/v2/media, waits while the instance processes it
// (reply 202: a poll every 4 s within MEDIA_PROCESSING_TIMEOUT, stop-aware), then creates the
// status with a fresh Idempotency-Key. Returns the status id and its address, the status's "url"
// ("Status" — https://docs.joinmastodon.org/entities/Status/#url : "A link to the status's HTML
// representation"), each empty where the reply has none.
PostRef post_mastodon_status(const MastodonAccount& account, const std::string& text,
                             const std::optional<std::string>& media_path, const CallContext& call);

// The host (with its port) of an instance address, or the address itself where it has no host.
std::string mastodon_instance_host(const std::string& instance);

// 32 lower-case hexadecimal digits from 16 fresh bytes of the secure random source.
std::string mastodon_idempotency_key();

}  // namespace quintaro

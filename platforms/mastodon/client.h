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
//   const std::string status_id = post_mastodon_status(settings.mastodon, caption, media_path, call);
#include <optional>
#include <string>

#include "engine/call_context.h"

namespace quintaro {

// The account the access token belongs to.
struct MastodonProfile {
    std::string username;  // "?" where the reply has none
    std::string instance;  // host (and port) of the instance address, or the address as typed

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

// Uploads `media_path` (when given) to /api/v2/media, waits while the instance processes it
// (reply 202: a poll every 4 s within MEDIA_PROCESSING_TIMEOUT, stop-aware), then creates the
// status with a fresh Idempotency-Key. Returns the status id, empty where the reply has none.
std::string post_mastodon_status(const MastodonAccount& account, const std::string& text,
                                 const std::optional<std::string>& media_path, const CallContext& call);

// The host (with its port) of an instance address, or the address itself where it has no host.
std::string mastodon_instance_host(const std::string& instance);

// 32 lower-case hexadecimal digits from 16 fresh bytes of the secure random source.
std::string mastodon_idempotency_key();

}  // namespace quintaro

#pragma once
// Bluesky posts, written to the user's own repository on their PDS (Personal Data Server):
// bsky.social, the default, or a self-hosted one, which works the same.
//
// One run signs in once: a BlueskySession made from the account sends createSession the first
// time it is used and keeps the tokens for every file after; an access token that ran out is
// renewed with refreshSession, never with a new sign-in. Every request leaves through call.send,
// so none starts once STOP is pressed, and the post itself through call.send_making_public.
//
// Usage (one run):
//   BlueskySession session(settings.bluesky.trimmed());
//   for (each file) {
//       const PostRef post = post_bluesky_media(session, path, caption, is_video, call, fit_image);
//   }
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/call_context.h"
#include "engine/http.h"
#include "engine/posting_run.h"

namespace quintaro {

// "app.bsky.feed.post" — https://github.com/bluesky-social/atproto/blob/main/lexicons/app/bsky/feed/post.json :
// "text" has "maxGraphemes": 300 and "maxLength": 3000 (bytes of UTF-8).
inline constexpr std::size_t BLUESKY_TEXT_GRAPHEMES = 300;
inline constexpr std::size_t BLUESKY_TEXT_BYTES = 3000;
// "app.bsky.embed.images" — https://github.com/bluesky-social/atproto/blob/main/lexicons/app/bsky/embed/images.json :
// the image blob's "maxSize": 2000000 ("May be up to 2 MB, formerly limited to 1 MB").
inline constexpr std::uintmax_t BLUESKY_MAX_IMAGE_BYTES = 2'000'000;
// Seconds between two questions to the video service about a processing job: the loop of
// "Uploading Video" — https://docs.bsky.app/docs/tutorials/video — waits a second.
inline constexpr double BLUESKY_VIDEO_POLL_INTERVAL = 1.0;

// What the video service lets the account upload today ("app.bsky.video.getUploadLimits" —
// https://github.com/bluesky-social/atproto/blob/main/lexicons/app/bsky/video/getUploadLimits.json).
struct BlueskyVideoLimits {
    bool can_upload = false;
    std::optional<std::int64_t> remaining_daily_videos;
    std::optional<std::int64_t> remaining_daily_bytes;
    std::string message;  // the service's reason when it cannot, else empty
};

// The account the session signed in to, as the PDS names it.
struct BlueskyProfile {
    std::string handle;                              // "alice.bsky.social"
    std::string did;                                 // "did:plc:..."
    std::optional<BlueskyVideoLimits> video_limits;  // what the check read; none when it could not

    std::string display_name() const { return "@" + handle; }
};

// The Bluesky tab's account: the handle, an app password (made in Settings > Privacy and
// security > App passwords, https://bsky.app/settings/app-passwords; the main password is never
// asked for) and the PDS address, empty for call.endpoints.bluesky (https://bsky.social).
struct BlueskyAccount {
    std::string handle;
    std::string app_password;
    std::string service;
    std::optional<BlueskyProfile> profile;  // set by a successful check

    bool connected() const { return profile.has_value(); }
    // Every field without surrounding blanks, the handle without a leading "@", the address
    // without its closing "/".
    BlueskyAccount trimmed() const;
};

// A link or #tag of a post's text, as a rich text facet: bytes [byte_start, byte_end) of its
// UTF-8 text ("Links, mentions, and rich text" — https://docs.bsky.app/docs/advanced-guides/post-richtext).
struct BlueskyFacet {
    enum class Kind : std::uint8_t { Link, Tag };
    Kind kind;
    std::size_t byte_start;
    std::size_t byte_end;
    std::string value;  // the link's uri, or the tag without "#"

    bool operator==(const BlueskyFacet&) const = default;
};

// The links and #tags of `text`, in order and apart, found by the rules of the rich text guide
// (address above):
//   - a link starts the text or follows a blank or "(": "http://" or "https://" and every
//     character up to the next blank, or a domain (a letter, letters and digits, then one or
//     more ".label" of letters and digits) whose last label is a known top-level domain, with
//     whatever follows it up to the next blank; such a link gets "https://" before it;
//   - one closing ".", ",", ";", "!" or "?" is not part of a link, nor a closing ")" when the
//     link holds no "(";
//   - a tag starts the text or follows a blank: "#", a character that is neither a digit nor a
//     blank, then anything up to the next blank, without its closing punctuation; at most 64
//     graphemes and 640 bytes ("app.bsky.richtext.facet" —
//     https://github.com/bluesky-social/atproto/blob/main/lexicons/app/bsky/richtext/facet.json : "tag").
// Facets may not overlap (same guide): one that overlaps an earlier one is dropped.
std::vector<BlueskyFacet> bluesky_facets(std::string_view text);

// The text as the post carries it: cut between graphemes to BLUESKY_TEXT_GRAPHEMES and
// BLUESKY_TEXT_BYTES, with a log line when it was cut.
std::string bluesky_text(const std::string& text, const CallContext& call);

// "https://bsky.app/profile/<handle>/post/<rkey>" for the record "at://<did>/app.bsky.feed.post/<rkey>";
// empty when `uri` names no record.
std::string bluesky_post_address(const std::string& handle, const std::string& uri);

// The session of one run. Thread-safe: its tokens change under a lock, and a request that
// found its token ran out while another thread renewed it is sent again with the new one.
class BlueskySession {
public:
    explicit BlueskySession(BlueskyAccount account);

    // Signs in unless signed in already: "com.atproto.server.createSession" —
    // https://docs.bsky.app/docs/advanced-guides/posts shows it; "Rate Limits" —
    // https://docs.bsky.app/docs/advanced-guides/rate-limits : 30 per 5 minutes and 300 a day
    // per account, so a run signs in once. A password that is not an app password is refused
    // before anything is sent (kind CredentialsRefused).
    BlueskyProfile profile(const CallContext& call);

    // Sends `request`, whose url is "/xrpc/<method>" on the PDS, with the access token. An
    // answer 400 "ExpiredToken" renews the tokens (refreshSession) and sends it again, once.
    // `making_public`: the request is the post's (send_making_public; a refused one that is sent
    // again after the renewal is not_made_public first).
    http::Response send(http::Request request, const CallContext& call, bool making_public = false);

    // The host of the account's PDS, as its DID document names it (the entryway bsky.social
    // hands a session to one of its PDS hosts); the typed address's host when it names none.
    std::string pds_host(const CallContext& call);
    // The PDS address the requests go to.
    std::string service(const CallContext& call) const;
    // The password and tokens, to hide in what this session reports.
    std::vector<std::string> secrets() const;

private:
    struct Tokens {
        std::string access;
        std::string refresh;
    };
    Tokens current_tokens(const CallContext& call);
    // The two below run with mutex_ held by their caller.
    void sign_in(const CallContext& call);
    void take_session(const nlohmann::json& reply);
    void renew(const Tokens& expired, const CallContext& call);

    BlueskyAccount account_;
    mutable std::mutex mutex_;
    bool signed_in_ = false;
    Tokens tokens_;
    BlueskyProfile profile_;
    std::string pds_endpoint_;  // from the DID document, or empty
};

// Signs in with a session of its own and gives the profile. Refusals are AppErrors: a wrong
// handle or password is "Bluesky sign-in failed (HTTP 401): Invalid identifier or password"
// (kind CredentialsRefused).
BlueskyProfile check_bluesky_account(const BlueskyAccount& account, const CallContext& call);

// "app.bsky.video.getUploadLimits" on the video service, with a service token for it.
BlueskyVideoLimits read_bluesky_video_limits(BlueskySession& session, const CallContext& call);

// Makes a copy of the image at `path` of at most `max_bytes` and returns its path. The run
// provides it (scaling lives outside the clients).
using BlueskyImageFit = std::function<std::string(const std::string& path, std::uintmax_t max_bytes)>;

// Posts one file with its caption: an image through uploadBlob and an app.bsky.embed.images
// embed (its "alt" present, empty; its "aspectRatio" the upright size when the header tells it),
// a video through the video service and an app.bsky.embed.video embed. An image over
// BLUESKY_MAX_IMAGE_BYTES goes through `fit` when given, and is refused otherwise:
// "The image <name> is 2,400,000 bytes; Bluesky takes at most 2,000,000 bytes per image."
// Returns the record's at:// URI and bluesky_post_address.
PostRef post_bluesky_media(BlueskySession& session, const std::string& media_path, const std::string& caption,
                           bool is_video, const CallContext& call, const BlueskyImageFit& fit = {});

}  // namespace quintaro

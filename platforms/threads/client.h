#pragma once
// Threads posts through the Threads API, with the user's long-lived Threads user access token.
//
// A post is a media container made from a public address (the caller stages the file, as for
// Instagram), a wait until Threads has processed it, then the publish call; its address is read
// afterwards. Every request goes to call.endpoints.threads, carries the token as `access_token`
// (in the query of a GET, as a form field of a POST) and leaves through call.send, so none starts
// once STOP is set. No error this client raises holds the token, even where Threads echoes it.
//
// Usage:
//   const ThreadsCheck check = check_threads_account(account, call);     // keep check.token
//   if (auto problem = threads_quota_problem(check.profile.quota, files)) refuse(*problem);
//   if (auto problem = threads_text_problem(caption)) refuse(*problem);
//   const PostRef post = post_threads_media(account, ThreadsMedia::Image, staged_url, caption, call);
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/call_context.h"
#include "engine/posting_run.h"

namespace quintaro {

// The API version of every call but the token refresh, which has none.
inline constexpr const char* THREADS_API_VERSION = "v1.0";

// "Threads API Troubleshooting" — https://developers.facebook.com/docs/threads/troubleshooting :
// "We recommend querying a container's status once per minute, for no more than 5 minutes."
inline constexpr double THREADS_POLL_INTERVAL = 60.0;
inline constexpr double THREADS_PROCESSING_TIMEOUT = 300.0;

// "Threads Posts" — https://developers.facebook.com/docs/threads/posts , Limitations: "Text posts
// are limited to 500 characters. Emojis are counted as the number of UTF-8 bytes."
inline constexpr std::size_t THREADS_TEXT_LIMIT = 500;
// "Text Attachments" — https://developers.facebook.com/documentation/threads/create-posts/text-attachments :
// posts "containing more than 5 links will fail to post during the media creation step"; "All
// unique URLs found in the text field are counted as links."
inline constexpr std::size_t THREADS_LINK_LIMIT = 5;

// "Long-Lived Access Tokens" — https://developers.facebook.com/docs/threads/get-started/long-lived-tokens :
// a long-lived token is "valid for 60 days" and "can be refreshed as long as [it is] at least 24
// hours old but [has] not expired". A check refreshes it once less than this is left, so that a
// token in use never runs out.
inline constexpr std::int64_t THREADS_REFRESH_MARGIN = 7 * 24 * 3600;  // seconds

// What a post holds besides its text.
enum class ThreadsMedia : std::uint8_t { Text, Image, Video };

// The profile's publishing quota — "Overview", https://developers.facebook.com/docs/threads/overview ,
// Posts: "Threads profiles are limited to 250 API-published posts within a 24-hour moving period",
// read from GET /{threads-user-id}/threads_publishing_limit: quota_usage, config.quota_total and
// config.quota_duration. The defaults are those figures.
struct ThreadsQuota {
    int used = 0;
    int total = 250;
    std::int64_t window_seconds = 24 * 3600;

    int left() const { return used >= total ? 0 : total - used; }
};

// The Threads user the token belongs to, found by the check.
struct ThreadsProfile {
    std::string user_id;   // the {threads-user-id} of every publishing call
    std::string username;  // "?" where the answer has none
    ThreadsQuota quota;    // as the check read it

    std::string display_name() const { return "@" + username; }
};

// The Threads tab's account: the token as typed, when it runs out, and the profile the last
// check found.
struct ThreadsAccount {
    std::string token;
    std::int64_t token_expires_at = 0;  // Unix seconds; 0: not known (no refresh seen yet)
    std::optional<ThreadsProfile> profile;

    bool connected() const { return profile.has_value(); }
    // The token with surrounding blanks removed, as requests carry it.
    ThreadsAccount trimmed() const;
};

// What a check found. `token` is the one to keep: the refreshed token when the check refreshed
// it, else the account's own; `token_expires_at` goes with it (0: still not known).
struct ThreadsCheck {
    ThreadsProfile profile;
    std::string token;
    std::int64_t token_expires_at = 0;
    bool refreshed = false;
};

// GET /v1.0/me?fields=id,username, then the publishing quota of that user, then the token refresh
// when less than THREADS_REFRESH_MARGIN is left or when its end is not known (GET
// /refresh_access_token?grant_type=th_refresh_token; the answer's expires_in dates the new token).
// A refused or unreadable profile or quota is an AppError ("Threads profile lookup failed (HTTP
// 401): ..."), of the kind the answer means. A refresh that fails fails nothing: the token still
// works, and the line "  Threads token not refreshed: <reason>" says why; one that succeeds logs
// "  Threads token refreshed; it runs until <YYYY-MM-DD>." A stop is AppError "Stopped.".
ThreadsCheck check_threads_account(const ThreadsAccount& account, const CallContext& call);

// Publishes one post of the account's checked profile: a container (`media_type` TEXT, IMAGE or
// VIDEO, with `image_url` / `video_url` = `media_url` and the caption as `text`), its status
// asked at once and then every THREADS_POLL_INTERVAL while IN_PROGRESS, for at most
// THREADS_PROCESSING_TIMEOUT, then the publish request (the one that makes the post public), then
// the post's permalink. Status ERROR or EXPIRED is the AppError "Threads could not process this
// media (ERROR): <error_message | no detail>"; a stop during the wait is "Stopped while waiting
// for Threads." (kind Stopped). Once published nothing fails the post: a failed address look-up
// logs "  Threads address not read: <reason>" and leaves the address empty. An account without a
// checked profile sends nothing and is an AppError.
PostRef post_threads_media(const ThreadsAccount& account, ThreadsMedia media, const std::string& media_url,
                           const std::string& caption, const CallContext& call);

// The length of `text` as Threads counts it towards THREADS_TEXT_LIMIT: an emoji (a grapheme
// holding a pictographic or regional-indicator code point, or a keycap) counts its UTF-8 bytes,
// skin tones and joiners included; every other code point counts one.
std::size_t threads_text_length(std::string_view text);
// The different links of `text` (engine/links.h finds them), each counted once.
std::size_t threads_link_count(std::string_view text);
// Why Threads would refuse `text`, or nullopt when it takes it:
//   "The text is 512 characters long as Threads counts them (an emoji counts its UTF-8 bytes); Threads takes 500."
//   "The text has 6 different links; Threads takes 5."
std::optional<std::string> threads_text_problem(std::string_view text);
// Why `posts` more posts would exceed the quota, or nullopt when they fit:
//   "Threads allows 250 posts in 24 hours and 248 are used: 3 more would exceed it."
std::optional<std::string> threads_quota_problem(const ThreadsQuota& quota, std::size_t posts);

}  // namespace quintaro

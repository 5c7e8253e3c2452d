#pragma once
// YouTube uploads through the YouTube Data API v3, signed in with Google's OAuth 2.0 flow for
// installed applications.
//
// Sign-in: a listener on 127.0.0.1 (a free port, or one the caller chooses) is the redirect
// target; the consent page opens in the user's browser through a callback (the command line
// prints it instead); the answer must carry the request's random `state`;
// the code is exchanged with its PKCE verifier at the token address of the OAuth client file.
// Tokens live inside the YouTubeService, which refreshes the access token shortly before it
// expires; the refresh token is also handed back to the window, which remembers it only when the
// user asks, or to `quintaro accounts --sign-in youtube`, which keeps it for runs without the
// window; a later start then signs in without the browser (reconnect_youtube).
//
// Usage (the connect worker of the YouTube tab; the call's stop is set on window close or a new
// connect):
//   YouTubeConnection c = connect_youtube(account, [](const std::string& url) { open_in_browser(url); }, call);
//   account.service = c.service;   // show c.channel_title
//   const YouTubePublished done = publish_youtube_video(account, path, caption, ContentMode::Post, call);
//
// API requests go to call.endpoints.google with the connection's bearer token and, like the
// token requests, leave through call.send, so none starts once STOP is set.
//
// No message this client builds carries the client secret, a code, the PKCE verifier or a token,
// even where a service echoes one back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/call_context.h"
#include "engine/network.h"
#include "engine/posting_run.h"
#include "engine/timing.h"

namespace quintaro {

// The connected API client with its in-memory credentials. Opaque outside the YouTube client:
// the rest of the engine only passes the handle on and tests whether it is present.
struct YouTubeService;
using YouTubeServiceHandle = std::shared_ptr<YouTubeService>;

// The YouTube tab's account: the OAuth client file as typed, the connection its sign-in made and
// the privacy new videos get.
struct YouTubeAccount {
    std::string client_file;
    YouTubeServiceHandle service;  // null until connected
    std::string channel_name;      // the connected channel's title; may be empty
    Privacy privacy = Privacy::Public;
    std::string refresh_token;  // the last sign-in's long-lived token; empty when Google gave none
    // The channel's status.longUploadsStatus as its look-up read it ("allowed", "eligible",
    // "disallowed"); empty when not read. Whether it may upload videos over 15 minutes.
    std::string long_uploads_status;

    bool connected() const { return service != nullptr; }
};

// The longest video a channel that is not verified may upload: "Videos" resource and
// https://support.google.com/youtube/answer/71673 ("you can upload videos longer than 15
// minutes" once the account is verified).
inline constexpr double YOUTUBE_UNVERIFIED_MAX_SECONDS = 15 * 60;

// The scopes of the consent, in the order they are asked for: upload, then read-only.
inline constexpr std::array<std::string_view, 2> YOUTUBE_UPLOAD_SCOPE = {
    "https://www.googleapis.com/auth/youtube.upload",
    "https://www.googleapis.com/auth/youtube.readonly",
};

// "Videos" resource — https://developers.google.com/youtube/v3/docs/videos : snippet.title has "a
// maximum length of 100 characters", snippet.description "a maximum length of 5000 bytes", and both
// "can contain all valid UTF-8 characters except < and >".
inline constexpr std::size_t YOUTUBE_TITLE_LIMIT = 100;         // UTF-16 code units: the stricter reading for emoji
inline constexpr std::size_t YOUTUBE_DESCRIPTION_LIMIT = 5000;  // UTF-8 bytes

// How long a connect waits for the answer from the browser.
inline constexpr double GOOGLE_SIGN_IN_TIMEOUT = 300.0;

// Where a sign-in's listener waits and what its time-out suggests. Google takes any port on the
// loopback address for a desktop client ("Loopback IP address",
// https://developers.google.com/identity/protocols/oauth2/native-app): a chosen one lets a
// browser on another computer reach the listener through an SSH port forward set up first.
struct GoogleSignInOptions {
    int port = 0;                                                   // on 127.0.0.1; 0: a free port the system picks
    std::string try_again = "Press Connect YouTube to try again.";  // ends the time-out message
};

// An access token is renewed this long before Google says it expires.
inline constexpr double TOKEN_REFRESH_MARGIN = 60.0;

// The OAuth client of the user's Google Cloud project, read from its JSON file.
struct GoogleOAuthClient {
    std::string client_id;
    std::string client_secret;  // may be empty
    std::string auth_uri;       // the consent page
    std::string token_uri;      // code exchange and refresh
};

struct GoogleTokens {
    std::string access_token;
    std::string refresh_token;         // empty when Google gave none
    std::optional<double> expires_at;  // on the timing::now() clock; absent when not told
};

struct YouTubeConnection {
    YouTubeServiceHandle service;
    std::string channel_title;        // empty when the channel has none
    std::string refresh_token;        // signs in again later without the browser; may be empty
    std::string long_uploads_status;  // the channel's; empty when the reply has none
};

// Opens `url` in the user's web browser. Called once per connect, on the connect's thread.
using OpenBrowser = std::function<void(const std::string& url)>;

// Reads the "installed" (desktop app) or "web" client of a client JSON file. A file that cannot
// be read, is not JSON, or holds no such client with client_id, auth_uri and token_uri (both
// http or https addresses) is an AppError.
GoogleOAuthClient read_google_oauth_client(const std::string& path);

// Runs the consent in the browser and exchanges its code for tokens. Ends with an AppError when
// the listener's port cannot be opened, when the consent is refused, when the call's stop asks to
// cancel (checked every 0.25 s), when no answer came within GOOGLE_SIGN_IN_TIMEOUT, or when the
// token address refuses the code.
// Requests to the listener that do not carry this sign-in's state are answered with an error and
// change nothing. The listener is closed before this returns.
GoogleTokens run_google_installed_app_flow(const GoogleOAuthClient& client, const std::vector<std::string>& scopes,
                                           const OpenBrowser& open_browser, const CallContext& call,
                                           const GoogleSignInOptions& options = {});

// The API client for the given credentials. Thread-safe: concurrent calls share one refresh.
YouTubeServiceHandle build_youtube_service(GoogleOAuthClient client, GoogleTokens tokens);

// The account's channel: its title and whether it may upload long videos.
struct YouTubeChannel {
    std::string title;                // empty when the channel has none
    std::string long_uploads_status;  // status.longUploadsStatus; empty when the reply has none
};

// Channels list (part=snippet,status, mine=true) of the account's connection: the first channel;
// an AppError when the account has no channel or is not connected.
// https://developers.google.com/youtube/v3/docs/channels#status.longUploadsStatus
YouTubeChannel youtube_channel(const YouTubeAccount& account, const CallContext& call);
// youtube_channel's title.
std::string youtube_channel_title(const YouTubeAccount& account, const CallContext& call);

// Reads the account's client file, signs in (see run_google_installed_app_flow; the call's stop
// cancels) and reads the channel.
YouTubeConnection connect_youtube(const YouTubeAccount& account, const OpenBrowser& open_browser,
                                  const CallContext& call, const GoogleSignInOptions& options = {});

// Signs in again with the account's refresh token instead of the browser: reads the client file,
// asks the token address for a fresh access token and reads the channel. A missing refresh
// token, a client file that cannot be read or a refused token request (revoked, expired) is an
// AppError; no message carries the refresh token.
YouTubeConnection reconnect_youtube(const YouTubeAccount& account, const CallContext& call);

// `text` with each '<' made '‹' and each '>' made '›' (U+2039, U+203A, which YouTube takes):
// the title and description as sent, before any cut, and as the check before a run measures them.
std::string youtube_safe_text(std::string_view text);

// The title and description a video is sent with: each '<' becomes '‹' and each '>' becomes '›'
// (U+2039, U+203A, which YouTube takes), then the title is cut to YOUTUBE_TITLE_LIMIT and the
// description to YOUTUBE_DESCRIPTION_LIMIT bytes, counted after the replacement (a look-alike is 3
// bytes), both between two graphemes. A changed field is logged once, e.g.
// "  YouTube title adjusted: < and > replaced by ‹ ›; cut to 100 characters."
struct YouTubeSnippet {
    std::string title;
    std::string description;
};
YouTubeSnippet youtube_snippet(const std::string& title, const std::string& description, const LogCallback& log = {});

// Uploads the whole file in one resumable session of the account's connection, streamed from
// disk in one request, with the title and description of youtube_snippet and the account's
// privacy ("private", "unlisted" or "public"). Progress of the transfer is logged as
// "  YouTube upload: {pct}%" at 10, 20, ... 90 (UploadProgressLog). Returns the new video's
// id. A refused request is an AppError; a broken connection is the HTTP layer's HttpError, and a
// new call starts a new session.
std::string upload_youtube_video(const YouTubeAccount& account, const std::string& media_path, const std::string& title,
                                 const std::string& description, const CallContext& call);

// Where a video can be watched: "https://www.youtube.com/watch?v=<id>", or the Shorts player
// "https://www.youtube.com/shorts/<id>" for a Short; empty for an empty id. The upload's answer
// is a "Videos" resource whose `id` is "the ID that YouTube uses to uniquely identify the video"
// (https://developers.google.com/youtube/v3/docs/videos); both addresses are built from it.
std::string youtube_video_address(const std::string& video_id, bool is_short);

// What the publishing step of one video made: its success line and the video.
struct YouTubePublished {
    std::string line;
    PostRef video;
};

// The publishing step of one video file: the file name without its last extension is the
// title and the caption the description (both made valid by youtube_snippet). Returns the success line
// "  YouTube {Short|video} uploaded: {id}" ("Short" for a Reel) with the video's id and
// youtube_video_address; the upload is the same in both modes.
YouTubePublished publish_youtube_video(const YouTubeAccount& account, const std::string& media_path,
                                       const std::string& caption, ContentMode mode, const CallContext& call);

}  // namespace quintaro

#pragma once
// X posts signed with OAuth 1.0a.
//
// Every request carries one "Authorization: OAuth ..." header signed (HMAC-SHA1) from the four
// credentials of an X developer app, held by an XAccount: consumer key ("API Key"), consumer
// secret ("API Key Secret"), access token ("Access Token"), token secret ("Access Token Secret");
// the signing helpers below take them as text in this order. Each header gets a fresh nonce and
// timestamp, so no signature is ever sent twice. None of the four credentials appears in an error
// message or log line of this client, also where the service echoes one back. Requests go to
// call.endpoints.x and through call.send, so none leaves once STOP is pressed.
//
// Usage (one publishing step):
//   const std::string media_id = x_upload_media(settings.x, path, /*is_video=*/true, call);
//   const std::string tweet_id = post_x_tweet(settings.x, caption, {media_id}, call);
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/call_context.h"
#include "engine/http.h"

namespace quintaro {

// The account the four credentials act for; built by discover_x_user, never changed.
struct XUser {
    std::string handle;   // user name, without an at sign
    std::string user_id;  // empty when the answer has none
    std::string display;  // display name; empty when none

    std::string display_name() const { return "@" + handle + " (" + display + ")"; }
};

// The X tab's account: the four credentials of an X developer app, as typed, and the user they
// were found to act for.
struct XAccount {
    std::string api_key;        // consumer key ("API Key")
    std::string api_secret;     // consumer secret ("API Key Secret")
    std::string token;          // access token
    std::string token_secret;   // access token secret
    std::optional<XUser> user;  // set by a successful check

    bool connected() const { return user.has_value(); }
    // The credentials with surrounding blanks removed, as requests carry them.
    XAccount trimmed() const;
};

// Paths under the X API base address (Endpoints::x). The chunked upload has
// one endpoint per step; the `command` query parameter of POST /2/media/upload is retired.
// "Initialize Media upload" — https://docs.x.com/x-api/media/media-upload-initialize
inline constexpr std::string_view X_MEDIA_INITIALIZE_URL = "/2/media/upload/initialize";
// "Append Media upload" — https://docs.x.com/x-api/media/media-upload-append : /2/media/upload/{id}/append
// "Finalize Media upload" — https://docs.x.com/x-api/media/media-upload-finalize : /2/media/upload/{id}/finalize
inline constexpr std::string_view X_MEDIA_SESSION_URL = "/2/media/upload/";
// "Get Media upload status" — https://docs.x.com/x-api/media/get-media-upload-status :
// GET /2/media/upload?command=STATUS&media_id={id}
inline constexpr std::string_view X_MEDIA_UPLOAD_URL = "/2/media/upload";
inline constexpr std::string_view X_USERS_ME_URL = "/2/users/me";
inline constexpr std::string_view X_TWEET_URL = "/2/tweets";

inline constexpr std::uint64_t X_CHUNK_SIZE = 4'194'304;  // bytes per append
inline constexpr double X_DEFAULT_CHECK_AFTER = 5.0;      // seconds between status checks

// How X weighs the text of a post (twitter-text configuration v3).
// "Counting characters" — https://docs.x.com/resources/fundamentals/counting-characters : 280 characters;
// CJK and emoji count 2, Latin and punctuation 1; every link counts 23, found by twitter-text's
// rules (engine/links.h); length taken on the NFC form.
// Configuration file — https://raw.githubusercontent.com/twitter/twitter-text/master/config/v3.json :
// scale 100, defaultWeight 200, ranges of weight 100, transformedURLLength 23, emojiParsingEnabled.
inline constexpr std::size_t X_POST_MAX_WEIGHT = 280;             // weighted characters
inline constexpr std::size_t X_WEIGHT_SCALE = 100;                // weights are in hundredths of a character
inline constexpr std::size_t X_DEFAULT_WEIGHT = 200;              // a code point outside every range
inline constexpr std::size_t X_RANGE_WEIGHT = 100;                // a code point inside one of X_LIGHT_RANGES
inline constexpr std::size_t X_URL_WEIGHT = 23 * X_WEIGHT_SCALE;  // any link: the t.co link replacing it
inline constexpr std::size_t X_EMOJI_WEIGHT = X_DEFAULT_WEIGHT;   // a whole emoji sequence

struct CodePointRange {
    char32_t first;
    char32_t last;
};
// Latin-1 to Georgian, general punctuation up to and including the zero-width joiner, dashes and
// quotation marks, primes.
inline constexpr CodePointRange X_LIGHT_RANGES[] = {
    {0x0000, 0x10FF}, {0x2000, 0x200D}, {0x2010, 0x201F}, {0x2032, 0x2037}};

// The weighted length of `text` as X counts it against X_POST_MAX_WEIGHT, in characters: the NFC
// form of the text, each link 23 whatever its length ("shop.com/sale" as much as a long https://
// address; "https://build.local/notes", whose domain is none, letter by letter), each emoji
// sequence 2, every other code point 1 or 2 by its range.
std::size_t x_weighted_length(std::string_view text);

// The longest start of the NFC form of `text` that X, counting it as sent, weighs at most
// X_POST_MAX_WEIGHT, ending between graphemes and never inside a link or an emoji sequence of the
// whole text. Returns the NFC form whole when it fits.
std::string x_cut_post_text(std::string_view text);

// Parameters by name; std::map keeps them in ascending order of the unencoded key, as signing
// wants, and holds each name once.
using XParams = std::map<std::string, std::string>;

// The one percent-encoding of OAuth 1.0a: UTF-8 bytes, A-Z a-z 0-9 - . _ ~ kept, every other
// byte as "%" and two upper-case hexadecimal digits (a blank is %20, never "+").
std::string oauth1_encode(std::string_view text);

// Base64 (standard, padded) HMAC-SHA1 of "METHOD&E(url)&E(k1=v1&k2=v2...)" under
// "E(consumer secret)&E(token secret)". `url` is scheme, host and path, without query.
std::string _oauth1_signature(const std::string& method, const std::string& url, const XParams& params,
                              const std::string& consumer_secret, const std::string& token_secret);

// The value of the Authorization header for one request: "OAuth " and the seven oauth_*
// parameters in ascending order, each as key="E(value)", joined by ", ". The query parameters
// are signed but not repeated; a request body never takes part. A new nonce (32 letters and
// digits from the secure random source) and the current Unix time are drawn on every call.
std::string oauth1_authorization_header(const std::string& consumer_key, const std::string& consumer_secret,
                                        const std::string& token, const std::string& token_secret,
                                        const std::string& method, const std::string& url, const XParams& query = {});

// oauth1_authorization_header with the nonce and timestamp given, for checks against published
// examples.
std::string _oauth1_header_with(const std::string& consumer_key, const std::string& consumer_secret,
                                const std::string& token, const std::string& token_secret, const std::string& method,
                                const std::string& url, const XParams& query, const std::string& nonce,
                                const std::string& timestamp);

// GET /2/users/me. Throws AppError: "Fetch X account failed (HTTP ...)", or "X did not return an
// account for these credentials." when the answer names no user.
XUser discover_x_user(const XAccount& account, const CallContext& call);

// One call signed for `account`: `request.url` is a path under call.endpoints.x (X_MEDIA_UPLOAD_URL
// and the like), `request.query` its query string, which is signed (and sent in signing order, each
// name once), and `request.body` (JSON or multipart) never is. Sent with call.send; the response as
// it is, whatever its status.
http::Response _x_call(const XAccount& account, http::Request request, const CallContext& call,
                       bool making_public = false);

// Initialize (JSON: media type, size, tweet_image or tweet_video), one append per 4 MiB chunk
// (multipart: segment_index from 0 and the chunk as "media", read from disk as it is sent, STOP
// asked before each and after the last), finalize, then status checks while X processes the media
// (X's check_after_secs, 5 s by default, within MEDIA_PROCESSING_TIMEOUT). Logs
// "  X upload: {n}%" after each chunk of a file larger than one chunk and
// "  X media processing: {state}" on each new state. Returns the media id.
std::string x_upload_media(const XAccount& account, const std::string& media_path, bool is_video,
                           const CallContext& call);

// POST /2/tweets with the text cut by x_cut_post_text and the media ids (left out when there are
// none). Logs "  X caption cut to fit 280 characters (it weighed {n})." when it had to cut.
// Returns the new post's id, empty when the answer has none.
std::string post_x_tweet(const XAccount& account, const std::string& text, const std::vector<std::string>& media_ids,
                         const CallContext& call);

// Where a post can be opened: "https://x.com/<handle>/status/<post id>", the handle being the
// connected account's user name; empty when either is unknown. "Embedded Posts" —
// https://docs.x.com/x-for-websites/embedded-posts/overview : a Post URL such as
// "https://x.com/Interior/status/463440424141459456".
std::string x_post_address(const XAccount& account, const std::string& post_id);

}  // namespace quintaro

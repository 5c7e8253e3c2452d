#pragma once
// Facebook Pages and the Instagram accounts linked to them, through the Meta Graph API.
//
// Usage:
//   account.pages = discover_meta_accounts(account, call);   // the Page chooser's list
//   account.page_choice = account.pages.at(0).display_name();
//   post_facebook_photo(account, path, caption, call);
//   post_facebook_video(account, "clip.mp4", caption, call);   // uploaded in parts, then published
//   post_facebook_reel(account, staged_url, "clip", caption, call);
//
// Every request goes to call.endpoints.graph in the account's Graph version (a Page video's
// publishing request to call.endpoints.graph_video) and leaves through call.send, so none starts
// once STOP is set. Every Page-level call uses the chosen Page's own
// token, never the user token. The token travels as `access_token`: in the query of a GET, as a
// form field of a POST. No token ever appears in an error this client raises, not even where
// Graph echoes it in a reply or an address.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/call_context.h"
#include "engine/errors.h"
#include "engine/http.h"
#include "engine/posting_run.h"

namespace quintaro {

// The Graph API version used wherever the version entry is blank.
inline constexpr const char* DEFAULT_GRAPH_VERSION = "v26.0";

// Seconds between two status requests while Facebook processes a Reel.
inline constexpr double FACEBOOK_REEL_POLL_INTERVAL = 10.0;

// A Page video's size, as Graph refuses it when a video upload session starts — "Video API error
// codes", https://developers.facebook.com/docs/video-api/reference/error-codes : "The maximum size
// for a video is 2 GB" (subcode 1363023), "The minimum size for a video is 1 KB" (1363022).
inline constexpr std::uint64_t FACEBOOK_VIDEO_MAX_BYTES = 2'000'000'000;
inline constexpr std::uint64_t FACEBOOK_VIDEO_MIN_BYTES = 1'000;
// The one video type the Resumable Upload API takes — "Upload a file",
// https://developers.facebook.com/docs/graph-api/guides/upload : file_type "Valid values are:
// application/pdf, image/jpeg, image/jpg, image/png, and video/mp4".
inline constexpr const char* FACEBOOK_VIDEO_TYPE = "video/mp4";
// Bytes of the file sent by one request of a resumable upload: STOP is honoured between two of
// them, and a dropped connection costs at most one of them.
inline constexpr std::uint64_t FACEBOOK_UPLOAD_CHUNK = 16ull << 20;
// How often in a row a part whose connection dropped is resumed before the upload fails, and the
// pause before each resumption.
inline constexpr int FACEBOOK_UPLOAD_RESUMES = 3;
inline constexpr double FACEBOOK_RESUME_PAUSE = 2.0;

// One Facebook Page the user token can publish to; built by Page discovery, never changed.
struct ManagedMetaAccount {
    std::string page_id;
    std::string page_name;    // may be empty
    std::string page_token;   // every Page-level call uses it, never the user token
    std::string ig_id;        // linked Instagram account; empty when none was found
    std::string ig_username;  // empty when none was found or it could not be read

    // The Page chooser's text; a run finds its Page again by comparing with it. The suffix
    // depends on the user name alone.
    std::string display_name() const {
        return page_name + " (" + page_id + ")" +
               (ig_username.empty() ? std::string(" | No linked Instagram") : " | Instagram: @" + ig_username);
    }
};

// The Meta tab's account: the user token and Graph version as typed, the Pages the last check
// found and the one chosen (for Facebook and its linked Instagram account alike).
struct MetaAccount {
    std::string user_token;
    std::string graph_version = DEFAULT_GRAPH_VERSION;  // blank means DEFAULT_GRAPH_VERSION
    std::vector<ManagedMetaAccount> pages;              // found by the last check
    std::string page_choice;                            // the chooser's text, a Page's display_name()

    bool connected() const { return !pages.empty(); }
    // The chosen Page; nullptr when the choice names none of them.
    const ManagedMetaAccount* chosen_page() const;
    // Token and version with surrounding blanks removed, a blank version made the default.
    MetaAccount trimmed() const;
};

// The Instagram account linked to a Page; both empty when none was found.
struct LinkedInstagram {
    std::string id;
    std::string username;
};

// "<Graph address>/<version>/<object path>", without a trailing "/" of the address doubling the
// separator. The version is used trimmed; a blank one is DEFAULT_GRAPH_VERSION. Object paths
// never begin with "/".
std::string graph_url(const std::string& graph_address, const std::string& version, const std::string& object_path);

// The Page a post goes to: the account's chosen Page. None chosen is an AppError ("Selected Page
// not found — click 'Find My Pages' again.").
const ManagedMetaAccount& meta_chosen_page(const MetaAccount& account);

// The Pages of the account's user token in Graph's order (one answer, at most 200), each with its
// linked Instagram account; entries without id or Page token are left out. A refused or
// unreadable Page list is an AppError ("Fetch Facebook Pages failed (HTTP ..."); the Instagram
// lookups never fail discovery (a stop still ends it).
std::vector<ManagedMetaAccount> discover_meta_accounts(const MetaAccount& account, const CallContext& call);

// The Instagram account linked to `page` (one of the account's Pages, or one being discovered):
// "instagram_business_account" wins over "connected_instagram_account"; the user name is looked
// up when the answer lacks it. Any failure (no connection, a status other than 200, a body that
// is not JSON) gives empty values; only a stop is thrown.
LinkedInstagram _meta_linked_instagram(const MetaAccount& account, const ManagedMetaAccount& page,
                                       const CallContext& call);
// The user name of the Instagram account `ig_id`, read with the Page's token, or empty text on
// any failure but a stop.
std::string _meta_instagram_username(const MetaAccount& account, const ManagedMetaAccount& page,
                                     const std::string& ig_id, const CallContext& call);

// Where Facebook shows a photo or a video of a Page, from the id Graph gave for it; empty for an
// empty id. The content addresses Meta lists for Facebook posts and videos — "oEmbed Endpoints for
// Embeddable Facebook Content", https://developers.facebook.com/docs/plugins/oembed-legacy :
// "https://www.facebook.com/photo.php?fbid={photo-id}" and "https://www.facebook.com/video.php?v={video-id}".
// A Reel is a Page video with a video id, so it takes the video form.
std::string facebook_photo_address(const std::string& photo_id);
std::string facebook_video_address(const std::string& video_id);
// The absolute address of a Graph `permalink_url`, which names a path on Facebook ("/reel/...",
// "/{page}/videos/..."): https://www.facebook.com before it. An absolute https address stays as
// it is; anything else (empty, another scheme, blanks or control characters) is empty.
std::string facebook_permalink_address(const std::string& permalink);

// Posts the image, streamed from disk, to the chosen Page's photos. Returns "post_id", else "id",
// else empty text, with the photo's address when the answer names the photo ("id"). A refusal is
// an AppError ("Facebook photo post failed (HTTP ...").
PostRef post_facebook_photo(const MetaAccount& account, const std::string& path, const std::string& caption,
                            const CallContext& call);

// Publishes the MP4 video at `path` on the chosen Page, as "Publish with the Video API" does
// (https://developers.facebook.com/docs/video-api/guides/publishing): the file goes up through the
// Resumable Upload API of the user token's app, in parts of FACEBOOK_UPLOAD_CHUNK streamed from
// disk, then the handle is published on call.endpoints.graph_video with the file name (without its
// extension) as title and the caption as description. Progress is logged as
// "  Facebook upload: {pct}%" at 10, 20, ... 90. STOP ends the upload between two parts ("Stopped
// during the Facebook upload.", kind Stopped), never inside one. A part whose connection drops is
// sent again from the offset the upload session reports, at most FACEBOOK_UPLOAD_RESUMES times in
// a row. Returns the video's id and its address, read from Graph's permalink_url (empty when that
// look-up fails in any way: the video is out by then). A file that is not MP4, or outside
// FACEBOOK_VIDEO_MIN_BYTES..FACEBOOK_VIDEO_MAX_BYTES, is an AppError before anything is sent; a
// refusal is an AppError naming its step ("Facebook video post failed (HTTP ...").
PostRef post_facebook_video(const MetaAccount& account, const std::string& path, const std::string& caption,
                            const CallContext& call);

// Publishes the video at the public address `media_url` as a Reel of the chosen Page: start,
// transfer (Graph fetches the video from `media_url`), finish with the caption (else `title`) as
// description, then a status request every 10 s for at most MEDIA_PROCESSING_TIMEOUT. Returns
// the video id. Logs "  Facebook Reel status: <state>" on each change of state. A stop during
// the wait is the AppError "Stopped while waiting for the Facebook Reel." (kind Stopped).
std::string post_facebook_reel(const MetaAccount& account, const std::string& media_url, const std::string& title,
                               const std::string& caption, const CallContext& call);

// Graph exchanges, shared with the Instagram client. `token` is the one credential the request
// carries; it is masked in every error these raise.
//
// A GET of the Graph object `object_path` (call.endpoints.graph, the account's Graph version)
// with `query`, which carries the token; sent by graph_send.
http::Response graph_get(const MetaAccount& account, const std::string& object_path, http::Pairs query,
                         const std::string& token, const CallContext& call);
// A POST of `body`, which carries the token, to the Graph object `object_path`; sent by graph_send.
http::Response graph_post(const MetaAccount& account, const std::string& object_path, http::Body body,
                          const std::string& token, const CallContext& call);
// graph_post for the one request that makes a post public (CallContext::send_making_public).
http::Response graph_publish(const MetaAccount& account, const std::string& object_path, http::Body body,
                             const std::string& token, const CallContext& call);
// Sends one request with call.send (call.send_making_public when `making_public`): once STOP is
// set nothing leaves and the AppError "Stopped." (kind Stopped) is thrown. Failures of the HTTP
// client itself stay HttpError (or AppError for an unreadable file), with the token masked.
http::Response graph_send(const http::Request& request, const std::string& token, const CallContext& call,
                          bool making_public = false);
// The AppError that clean_api_error builds for a refused reply, with the token masked.
AppError graph_refusal(const http::Response& response, const std::string& action, const std::string& token);
// The JSON body of a reply; a status of 300 or more, or a body that is not JSON, is graph_refusal.
nlohmann::json graph_reply(const http::Response& response, const std::string& action, const std::string& token);
// `text` with the token (also percent-encoded) masked, then scrubbed of other credentials.
std::string without_graph_token(const std::string& text, const std::string& token);

}  // namespace quintaro

#pragma once
// Facebook Pages and the Instagram accounts linked to them, through the Meta Graph API.
//
// Usage:
//   const auto pages = discover_meta_accounts(user_token, version);   // the Page chooser's list
//   post_facebook_photo(path, caption, pages.at(0), version);
//   post_facebook_reel(staged_url, "clip", caption, pages.at(0), version, log, stop);
//
// Every Page-level call uses the Page's own token, never the user token. The token travels as
// `access_token`: in the query of a GET, as a form field of a POST. No token ever appears in an
// error this client raises, not even where Graph echoes it in a reply or an address.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/http.h"
#include "engine/timing.h"

namespace quintaro {

// The Graph API version used wherever the version entry is blank.
inline constexpr const char* DEFAULT_GRAPH_VERSION = "v26.0";

// Seconds between two status requests while Facebook processes a Reel.
inline constexpr double FACEBOOK_REEL_POLL_INTERVAL = 10.0;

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

// "<Graph base>/<version>/<object path>". The version is used trimmed; a blank one is
// DEFAULT_GRAPH_VERSION. Object paths never begin with "/".
std::string graph_url(const std::string& version, const std::string& object_path);

// The Pages of the user token in Graph's order (one answer, at most 200), each with its linked
// Instagram account; entries without id or Page token are left out. A refused or unreadable
// Page list is an AppError ("Fetch Facebook Pages failed (HTTP ..."); the Instagram lookups
// never fail discovery.
std::vector<ManagedMetaAccount> discover_meta_accounts(const std::string& user_token, const std::string& version);

// The Page's Instagram account: "instagram_business_account" wins over
// "connected_instagram_account"; the user name is looked up when the answer lacks it. Any
// failure (no connection, a status other than 200, a body that is not JSON) gives empty values.
LinkedInstagram _meta_linked_instagram(const std::string& page_id, const std::string& page_token,
                                       const std::string& version);
// The account's user name, or empty text on any failure.
std::string _meta_instagram_username(const std::string& ig_id, const std::string& page_token,
                                     const std::string& version);

// Posts the image, streamed from disk, to the Page's photos. Returns "post_id", else "id", else
// empty text. A refusal is an AppError ("Facebook photo post failed (HTTP ...").
std::string post_facebook_photo(const std::string& path, const std::string& caption,
                                const ManagedMetaAccount& page, const std::string& version);

// Posts the video, streamed from disk, to the Page's videos. Returns "id", else "video_id", else
// empty text. A refusal is an AppError ("Facebook video post failed (HTTP ...").
std::string post_facebook_video(const std::string& path, const std::string& caption,
                                const ManagedMetaAccount& page, const std::string& version);

// Publishes the video at the public address `media_url` as a Reel: start, transfer (Graph
// fetches the video from `media_url`), finish with the caption (else `title`) as description,
// then a status request every 10 s for at most MEDIA_PROCESSING_TIMEOUT. Returns the video id.
// Logs "  Facebook Reel status: <state>" on each change of state when `log` is set.
std::string post_facebook_reel(const std::string& media_url, const std::string& title, const std::string& caption,
                               const ManagedMetaAccount& page, const std::string& version,
                               const LogCallback& log = {}, const StopPredicate& stop = {});

// Graph exchanges, shared with the Instagram client. `token` is the one credential the request
// carries; it is masked in every error these raise.
//
// Sends one request; failures of the HTTP client itself stay HttpError (or AppError for an
// unreadable file), with the token masked.
http::Response graph_send(const http::Request& request, const std::string& token);
// The AppError that clean_api_error builds for a refused reply, with the token masked.
AppError graph_refusal(const http::Response& response, const std::string& action, const std::string& token);
// The JSON body of a reply; a status of 300 or more, or a body that is not JSON, is graph_refusal.
nlohmann::json graph_reply(const http::Response& response, const std::string& action, const std::string& token);
// `text` with the token (also percent-encoded) masked, then scrubbed of other credentials.
std::string without_graph_token(const std::string& text, const std::string& token);

}  // namespace quintaro

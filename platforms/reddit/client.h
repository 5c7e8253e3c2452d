#pragma once
// Reddit submissions through the Reddit API.
//
// The token request goes to the sign-in address (the call context's endpoints.reddit_auth) with
// HTTP basic authentication; every other API call goes to endpoints.reddit and carries
// "Authorization: Bearer <token>", the token the account value holds. Both carry
// reddit_user_agent. Form uploads to the storage address named by a media lease carry neither.
// Every request goes through the call context, so none leaves once STOP is pressed. Failure texts
// built here never hold the token, the client secret or the password, also when the service
// echoes them.
//
// Usage:
//   account.token = reddit_get_token(account, call);                 // the check: sign in,
//   account.subreddits = discover_reddit_subreddits(account, call);  // then list
//   const PostRef post = post_reddit_media(account, {.title = title, .media_path = path}, call);
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/call_context.h"
#include "engine/http.h"
#include "engine/posting_run.h"

namespace quintaro {

// One subreddit the user may post to.
struct RedditSub {
    std::string name;   // without the "r/" prefix
    std::string title;  // empty where the reply has none

    // A run gets the name back from this text: the part before the first " - ", "r/" removed.
    std::string display_name() const { return "r/" + name + " - " + title; }
};

// The Reddit tab's account: the script app's credentials and the user's sign-in as typed, the
// token and subreddits the last check found, and the subreddit chosen.
struct RedditAccount {
    std::string client_id;
    std::string client_secret;
    std::string username;
    std::string password;
    std::string token;                    // from the last check that did not fail; used as stored
    std::vector<RedditSub> subreddits;    // found by the last check
    std::string sub_choice;               // the chooser's text, "r/<name> - <title>"

    bool connected() const { return !subreddits.empty(); }
    // The chosen subreddit's bare name: the choice before its first " - ", "r/" removed, trimmed.
    std::string chosen_subreddit() const;
    // The typed credentials with surrounding blanks removed; the token as it is.
    RedditAccount trimmed() const;
};

inline constexpr int REDDIT_SUBSCRIPTION_PAGES = 5;       // of 100 subscriptions each
inline constexpr std::size_t REDDIT_TITLE_LIMIT = 300;    // code points
// The storage host answers an upload with a few hundred bytes of XML; a longer reply is not
// read as one.
inline constexpr std::size_t REDDIT_UPLOAD_REPLY_LIMIT = 64 * 1024;

// One submission: its title (cut to 300 code points), the media file and, for a video, the
// cover image file.
struct RedditPost {
    std::string title;
    std::string media_path;
    std::optional<std::string> poster_path;
};

// POST /api/v1/access_token (password grant) with the account's typed credentials. Returns
// "access_token", empty where it is missing. Refusals: "Reddit token request failed (HTTP ...".
std::string reddit_get_token(const RedditAccount& account, const CallContext& call);

// The public subreddits the account's user subscribes to, in Reddit's order (the account's token):
// GET /subreddits/mine/subscriber in pages of 100 chained by "after", at most 5 pages.
std::vector<RedditSub> discover_reddit_subreddits(const RedditAccount& account, const CallContext& call);

// "desktop:<client id>:v2.0 (by /u/<username>)", the User-Agent of every request to Reddit, the
// token request included.
// "Reddit Data API Wiki" — https://support.reddithelp.com/hc/en-us/articles/16160319875092-Reddit-Data-API-Wiki :
// "<platform>:<app ID>:<version string> (by /u/<reddit username>)"; default agents are throttled.
std::string reddit_user_agent(const std::string& client_id, const std::string& username);

// "Authorization: Bearer <token>" and "User-Agent: " reddit_user_agent.
http::Pairs reddit_headers(const std::string& token, const std::string& client_id, const std::string& username);

// The storage address of a media lease as it is sent to: one without a scheme ("//host/...")
// gets https; any other is left as it is.
std::string reddit_upload_address(const std::string& action);

// The "Location" child of the root of the storage host's XML reply (any name prefix), its
// percent-escapes decoded; nullopt for a blank, malformed or over-long reply or one without it.
std::optional<std::string> reddit_location_of(const std::string& xml_reply);

// Takes a media lease (POST /api/media/asset.json), sends the lease's fields in order and then
// the file to the storage address, and returns the address at which Reddit keeps the file: the
// reply's "Location", else the storage address joined with the lease's "key".
std::string reddit_upload_asset(const RedditAccount& account, const std::string& media_path, const CallContext& call);

// Uploads the media (and, for a video, the post's poster as its cover) and submits one post to
// the account's chosen subreddit. Returns as id the first non-empty of the reply's "id", "url" and
// "user_submitted_page", else "submitted"; as address the reply's "url" (json.data.url), the
// submission's own page, and nothing else: an image or video submission is often answered with
// "user_submitted_page" alone, the user's list of submissions, which is no address of the post.
// A non-empty "errors" list in the reply fails with "Reddit refused this post: <errors joined by "; ">".
PostRef post_reddit_media(const RedditAccount& account, const RedditPost& post, const CallContext& call);

// Where the publishing step keeps a video's cover frame before uploading it:
// "<temp folder>/poster_<media file name without extension>.jpg".
std::string reddit_poster_path(const std::string& temp_folder, const std::string& media_path);

}  // namespace quintaro

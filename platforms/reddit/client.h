#pragma once
// Reddit submissions through the Reddit API.
//
// The token request goes to the sign-in address (the call context's endpoints.reddit_auth) with
// HTTP basic authentication; every other API call goes to endpoints.reddit and carries
// "Authorization: Bearer <token>", a token the account's sign-in holds and renews. Both carry
// reddit_user_agent. Form uploads to the storage address named by a media lease carry neither.
// Every request goes through the call context, so none leaves once STOP is pressed. Failure texts
// built here never hold the token, the client secret or the password, also when the service
// echoes them.
//
// Usage:
//   account.subreddits = discover_reddit_subreddits(account, call);  // signs in when it must
//   const PostRef post = post_reddit_media(account, {.title = title, .media_path = path}, call);
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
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

struct RedditAccount;

// How long a token lasts when its answer does not say: the hour Reddit gives its tokens.
// "OAuth2" -- https://github.com/reddit-archive/reddit/wiki/OAuth2 : the token answer carries
// "expires_in", the seconds until the token expires.
inline constexpr double REDDIT_TOKEN_LIFE = 3600.0;
// A token with less than this left is renewed before a call, so that none runs out on the way.
inline constexpr double REDDIT_TOKEN_MARGIN = 60.0;

// The answer of one password grant.
struct RedditToken {
    std::string access_token;
    double expires_in = REDDIT_TOKEN_LIFE;  // seconds from the request
};

// An account's signed-in state: the token of the last password grant, the credentials it was
// got with and when it runs out. Every copy of an account value shares it (the run's settings
// are copies of the accounts), so the calls of one run, on any thread, sign in once and again
// only when the token is about to run out or Reddit refuses it. Thread-safe.
class RedditSignIn {
public:
    // A token good for REDDIT_TOKEN_MARGIN seconds more and got with the account's credentials:
    // the one held, else a new one.
    std::string valid_token(const RedditAccount& account, const CallContext& call);
    // A new token after `refused` was answered with HTTP 401; the one held when another call
    // has already replaced it.
    std::string renewed_token(const std::string& refused, const RedditAccount& account, const CallContext& call);
    // Holds `token`, just got with the account's credentials.
    void keep(const RedditAccount& account, const RedditToken& token);
    // The token held; empty before the first sign-in.
    std::string token() const;

private:
    using Credentials = std::array<std::string, 4>;
    static Credentials credentials_of(const RedditAccount& account);
    void fetch(const RedditAccount& account, const CallContext& call);                   // with mutex_ held
    void hold(const RedditAccount& account, const RedditToken& token, double asked_at);  // with mutex_ held

    mutable std::mutex mutex_;
    std::string token_;
    Credentials credentials_;
    double expires_at_ = 0;  // timing::now() seconds
};

// The Reddit tab's account: the script app's credentials and the user's sign-in as typed, the
// signed-in state and subreddits the last check found, and the subreddit chosen.
struct RedditAccount {
    std::string client_id;
    std::string client_secret;
    std::string username;
    std::string password;
    // Shared by every copy of this value; never null.
    std::shared_ptr<RedditSignIn> sign_in = std::make_shared<RedditSignIn>();
    std::vector<RedditSub> subreddits;  // found by the last check
    std::string sub_choice;             // the chooser's text, "r/<name> - <title>"

    bool connected() const { return !subreddits.empty(); }
    // The chosen subreddit's bare name: the choice before its first " - ", "r/" removed, trimmed.
    std::string chosen_subreddit() const;
    // The typed credentials with surrounding blanks removed; the same sign-in.
    RedditAccount trimmed() const;
};

inline constexpr int REDDIT_SUBSCRIPTION_PAGES = 5;     // of 100 subscriptions each
inline constexpr std::size_t REDDIT_TITLE_LIMIT = 300;  // code points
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

// The password grant, the one place that signs in: POST /api/v1/access_token with the account's
// typed credentials. Returns "access_token" and "expires_in". Reddit answers a grant it refuses
// with HTTP 200 and an "error": that fails, of kind CredentialsRefused, "invalid_grant" with
// REDDIT_SIGN_IN_REFUSED and any other with its text. Refusals: "Reddit token request failed
// (HTTP ...".
// "OAuth2 Quick Start Example" -- https://github.com/reddit-archive/reddit/wiki/OAuth2-Quick-Start-Example :
// a script app has access ONLY to the accounts registered as developers of the app, and signs in
// with the user's password. An account with two-factor sign-in is asked for its current one-time
// code besides, which a run that signs in again every hour cannot give.
RedditToken reddit_get_token(const RedditAccount& account, const CallContext& call);

inline constexpr const char* REDDIT_SIGN_IN_REFUSED =
    "Reddit refused the user name or password. Check both, and that this user is a developer of "
    "the app. An account with two-factor sign-in cannot sign in this way: use an account without it.";

// The public subreddits the account's user subscribes to, in Reddit's order:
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
// the account's chosen subreddit. Returns the post's id and address: the answer's "id" and "url"
// (the submission's own page). An image or video submission is answered without them (only the
// user's list of submissions, which is no address of the post), so the post is then looked up
// among the user's newest submissions (GET /user/<username>/submitted); when it is not found both
// stay empty: the address is not known. The look-up comes after the post is out and never fails it.
// A non-empty "errors" list in the reply fails with "Reddit refused this post: <errors joined by "; ">".
PostRef post_reddit_media(const RedditAccount& account, const RedditPost& post, const CallContext& call);

// Where the publishing step keeps a video's cover frame before uploading it:
// "<temp folder>/poster_<media file name without extension>.jpg".
std::string reddit_poster_path(const std::string& temp_folder, const std::string& media_path);

}  // namespace quintaro

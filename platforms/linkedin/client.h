#pragma once
// LinkedIn organization Pages: discovery and posts through the LinkedIn REST API.
//
// Requests to the REST API (the call context's endpoints.linkedin) carry the headers of
// linkedin_headers, made from the account value; the byte uploads to LinkedIn's storage carry
// only their Content-Type, never the token. Every request goes through the call context, so none
// leaves once STOP is pressed. The token never appears in an error message or log line of this
// client, also where the service echoes it back.
//
// Usage (one publishing step; the organization is the account's chosen one):
//   const std::string video = linkedin_upload_video(account, path, call);
//   const std::string post = linkedin_create_post(account, {.text = caption, .video_urn = video}, call);
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/call_context.h"
#include "engine/http.h"

namespace quintaro {

// The LinkedIn-Version header wherever the version entry is blank.
inline constexpr const char* DEFAULT_LINKEDIN_VERSION = "202608";

// One organization Page the token can post for; built by discovery, never changed.
struct LinkedInOrganization {
    std::string urn;   // "urn:li:organization:<id>"
    std::string name;  // the URN itself when no readable name was found

    std::string display_name() const { return name + " (" + urn + ")"; }
};

// The LinkedIn tab's account: the access token and API version as typed, the organizations the
// last check found and the one chosen.
struct LinkedInAccount {
    std::string token;
    std::string version = DEFAULT_LINKEDIN_VERSION;   // blank means DEFAULT_LINKEDIN_VERSION
    std::vector<LinkedInOrganization> organizations;  // found by the last check
    std::string org_choice;                           // the chooser's text, an organization's display_name()

    bool connected() const { return !organizations.empty(); }
    // The chosen organization's URN; nullopt when the choice names none of them.
    std::optional<std::string> chosen_org() const;
    // Token and version with surrounding blanks removed, a blank version made the default.
    LinkedInAccount trimmed() const;
};

inline constexpr double LINKEDIN_POLL_INTERVAL = 6.0;         // seconds between video status checks
inline constexpr std::size_t LINKEDIN_TITLE_MAX_CHARS = 200;  // Unicode code points

// "Post Schema" — https://learn.microsoft.com/en-us/linkedin/marketing/community-management/shares/post-api-schema :
// `commentary` is "little text". "little Text Format" —
// https://learn.microsoft.com/en-us/linkedin/marketing/community-management/shares/little-text-format :
// its reserved characters "must be escaped to be treated as plaintext", with a backslash, "even if those
// characters are not used in one of the supported elements or templates". LinkedIn takes a post with
// one unescaped and shows its commentary cut there, without an error. Only `commentary` is little
// text: the media title and alt text are plain strings and go out as written.
inline constexpr std::string_view LINKEDIN_RESERVED = "\\|{}@[]()<>#*_~";
// The longest commentary a member can publish, counted in what the reader sees, that is before
// escaping: an escape only marks a character as plain text and is not shown (same page). Counted
// in UTF-16 code units, the stricter reading for emoji; the API pages give no figure of their own.
inline constexpr std::size_t LINKEDIN_COMMENTARY_LIMIT = 3000;

// `text` in little text format, so that LinkedIn shows exactly `text`: every reserved character is
// preceded by a backslash, except that a hashtag ('#' at the start or after a character that is no
// letter, digit, mark or '_', followed by such characters) becomes the HashtagTemplate
// "{hashtag|\#|word}" (reserved characters of the word escaped): the little text page's way to
// "represent a hashtag, including the hashtag sign", so the user's #word stays a hashtag, where an
// escaped '#' would make it plain text.
// A link (engine/links.h) is escaped like the words around it, '#' included: the page has no link
// element, so a link is Text, and in Text an escape is the reserved character itself as plain text
// ("\_" reads "_"); LinkedIn reads back the address as typed and links it. Left bare, a link's '_'
// or '(' would end the commentary there, and a hashtag template would split its address.
std::string linkedin_little_text(std::string_view text);

// Authorization, LinkedIn-Version (DEFAULT_LINKEDIN_VERSION when `version` is empty),
// X-Restli-Protocol-Version and, unless `content_type` is nullopt, Content-Type; in this order.
http::Pairs linkedin_headers(const std::string& token, const std::string& version,
                             const std::optional<std::string>& content_type = "application/json");

// What a post carries besides the organization: its text, the image or video registered for it
// (the video wins when both are given; neither: a text post) and the text of the media title
// (the post's text when absent).
struct LinkedInPost {
    std::string text;
    std::optional<std::string> image_urn;
    std::optional<std::string> video_urn;
    std::optional<std::string> description;
};

// The organizations the account's token administers (approved), in LinkedIn's order, each named
// by _linkedin_org_name or else by its URN. Throws AppError "Fetch LinkedIn organizations failed ...".
std::vector<LinkedInOrganization> discover_linkedin_organizations(const LinkedInAccount& account,
                                                                  const CallContext& call);

// localizedName, else vanityName, of the organization; empty text when the lookup fails in any
// way but STOP (which throws as every call does).
std::string _linkedin_org_name(const LinkedInAccount& account, const std::string& urn, const CallContext& call);

// Registers an image for the account's chosen organization and PUTs the file to the returned
// address, streamed from disk. Logs "  LinkedIn image uploaded." and returns the image URN.
std::string linkedin_upload_image(const LinkedInAccount& account, const std::string& media_path,
                                  const CallContext& call);

// Registers a video for the account's chosen organization, checks that LinkedIn's upload
// instructions cover the file exactly (no byte past its end, no overlap, no gap; else AppError
// before any byte is sent), PUTs each part read from disk by position and length (STOP asked
// before each), finalizes with the parts' ETags and waits for processing (linkedin_wait_video).
// Returns the video URN.
std::string linkedin_upload_video(const LinkedInAccount& account, const std::string& media_path,
                                  const CallContext& call);

// Polls the video's status every 6 s until it is AVAILABLE (returns), PROCESSING_FAILED (AppError)
// or the status cannot be read (returns: the post goes out without further waiting). After
// MEDIA_PROCESSING_TIMEOUT it logs "  LinkedIn video is still processing — posting anyway." and
// returns.
void linkedin_wait_video(const LinkedInAccount& account, const std::string& video_urn, const CallContext& call);

// Creates a public post of the account's chosen organization (none chosen: AppError before
// anything is sent) with the post's video or image attached, or none. The commentary is the text
// cut to LINKEDIN_COMMENTARY_LIMIT between two graphemes (logged as "  LinkedIn text cut to 3,000
// characters."), then written as linkedin_little_text. The media title comes from the
// description, else the text: on one line, trimmed, at most 200 code points. Returns the post URN
// (x-restli-id, else the answer's id), or empty text.
std::string linkedin_create_post(const LinkedInAccount& account, const LinkedInPost& post, const CallContext& call);

// Where a post can be opened: "https://www.linkedin.com/feed/update/<post URN>/"; empty for an
// empty URN. "Posts API" — https://learn.microsoft.com/en-us/linkedin/marketing/community-management/shares/posts-api :
// "View URL Structure: https://www.linkedin.com/feed/update/urn:li:ugcPost:<id>/", the URN as
// x-restli-id gives it (urn:li:share:... or urn:li:ugcPost:...).
std::string linkedin_post_address(const std::string& post_urn);

}  // namespace quintaro

#pragma once
// Pinterest Pins through the Pinterest API v5.
//
// Every request goes to the call context's endpoints.pinterest with "Authorization: Bearer
// <token>" of the account value, except the upload of a video file to the address Pinterest hands
// out, which carries no authorisation at all. Every request goes through the call context, so
// none leaves once STOP is pressed. Failure texts built here never hold the token, also when the
// service echoes it.
//
// Usage (one publishing step; the board is the account's chosen one):
//   const std::string pin_id = post_pinterest_pin(account, {.title = title, .description = caption,
//                                                           .media_url = staged_url}, call);
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/call_context.h"

namespace quintaro {

// One board the token can publish to.
struct PinterestBoard {
    std::string board_id;
    std::string name;  // empty where the reply has none

    std::string display_name() const { return name + " (" + board_id + ")"; }
};

// The Pinterest tab's account: the access token as typed, the boards the last check found and
// the board chosen.
struct PinterestAccount {
    std::string token;
    std::vector<PinterestBoard> boards;  // found by the last check
    std::string board_choice;            // the chooser's text, a board's display_name()

    bool connected() const { return !boards.empty(); }
    // The chosen board's id; empty when the choice names none of the boards.
    std::string chosen_board_id() const;
    // The token with surrounding blanks removed, as requests carry it.
    PinterestAccount trimmed() const;
};

inline constexpr int PINTEREST_BOARD_PAGES = 10;                 // of 100 boards each
inline constexpr double PINTEREST_POLL_INTERVAL = 6.0;           // seconds between media status checks
inline constexpr std::size_t PINTEREST_TITLE_LIMIT = 100;        // code points
inline constexpr std::size_t PINTEREST_DESCRIPTION_LIMIT = 800;  // code points

// What one Pin is made of. An image Pin points at `media_url`, a public address of the image;
// a video Pin (`is_video`) needs `video_path`, the file that is uploaded to Pinterest, and
// `cover_url`, a public address of its cover image.
struct PinterestPin {
    std::string title;        // cut to 100 code points
    std::string description;  // cut to 800 code points
    std::optional<std::string> link;
    std::string media_url;
    bool is_video = false;
    std::optional<std::string> video_path;
    std::optional<std::string> cover_url;
};

// GET /boards in pages of 100 chained by "bookmark", at most 10 pages, in Pinterest's order.
// Items without an id are skipped. Refusals: "Fetch Pinterest boards failed (HTTP ...".
std::vector<PinterestBoard> discover_pinterest_boards(const PinterestAccount& account, const CallContext& call);

// Registers a video (POST /media), sends the file to the returned upload address as a
// multipart form (the upload parameters first, in the order given, then "file"), then checks
// the media status every 6 s until it is "succeeded", within MEDIA_PROCESSING_TIMEOUT.
// Returns Pinterest's media id.
std::string pinterest_upload_video(const PinterestAccount& account, const std::string& media_path,
                                   const CallContext& call);

// Creates one Pin on the account's chosen board (POST /pins) and returns its id, empty where the
// reply has none. The title is cut to 100 and the description to 800 code points. A video Pin's
// file and cover address are checked before any request is made; its file is uploaded first.
std::string post_pinterest_pin(const PinterestAccount& account, const PinterestPin& pin, const CallContext& call);

// Where a Pin can be opened: "https://www.pinterest.com/pin/<Pin id>/"; empty for an empty id.
// The answer to POST /pins (Pinterest API v5, "Create Pin") names the Pin by its `id` and carries
// no address of its own, so the address is the Pin page of that id.
std::string pinterest_pin_address(const std::string& pin_id);

}  // namespace quintaro

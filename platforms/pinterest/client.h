#pragma once
// Pinterest Pins through the Pinterest API v5.
//
// Every request carries "Authorization: Bearer <token>", except the upload of a video file to
// the address Pinterest hands out, which carries no authorisation at all. Failure texts built
// here never hold the token, also when the service echoes it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/timing.h"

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

inline constexpr int PINTEREST_BOARD_PAGES = 10;        // of 100 boards each
inline constexpr double PINTEREST_POLL_INTERVAL = 6.0;  // seconds between media status checks
inline constexpr std::size_t PINTEREST_TITLE_LIMIT = 100;        // code points
inline constexpr std::size_t PINTEREST_DESCRIPTION_LIMIT = 800;  // code points

// GET /boards in pages of 100 chained by "bookmark", at most 10 pages, in Pinterest's order.
// Items without an id are skipped. Refusals: "Fetch Pinterest boards failed (HTTP ...".
std::vector<PinterestBoard> discover_pinterest_boards(const std::string& token);

// Registers a video (POST /media), sends the file to the returned upload address as a
// multipart form (the upload parameters first, in the order given, then "file"), then checks
// the media status every 6 s until it is "succeeded", within MEDIA_PROCESSING_TIMEOUT.
// Returns Pinterest's media id.
std::string pinterest_upload_video(const std::string& token, const std::string& media_path,
                                   const LogCallback& log = {}, const StopPredicate& stop = {});

// Creates one Pin (POST /pins) and returns its id, empty where the reply has none. The title is
// cut to 100 and the description to 800 code points. An image Pin points at
// `public_media_url`; a video Pin needs `media_path` (uploaded first) and `cover_image_url`,
// both checked before any request is made.
std::string post_pinterest_pin(const std::string& token, const std::string& board_id, const std::string& title,
                               const std::string& description, const std::optional<std::string>& link,
                               const std::string& public_media_url, bool is_video,
                               const std::optional<std::string>& media_path,
                               const std::optional<std::string>& cover_image_url, const LogCallback& log = {},
                               const StopPredicate& stop = {});

}  // namespace quintaro

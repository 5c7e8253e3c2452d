#pragma once
// What each network takes: media types, sizes, lengths, picture sizes and shapes, and caption
// lengths counted the network's own way. One table per network (limits.cpp, each figure with the
// page it comes from). A file that breaks a limit would be refused by the network mid-run, after
// other networks took it; checked here first, it is skipped on that network or the run is
// cancelled. What the run itself mends (a caption it cuts, an image it converts) is a warning.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/media_probe.h"
#include "engine/network.h"
#include "publishing/run_settings.h"

namespace quintaro {

// The limits of one kind of media (images, or videos) on one network in one mode. A zero is no
// limit: none is documented, or the run makes the file fit by itself.
struct MediaRules {
    bool accepted = true;
    std::string_view not_accepted;              // the refusal when not accepted
    std::span<const std::string_view> formats;  // header formats taken ("jpeg", "mp4"); empty: any readable
    std::uint64_t min_bytes = 0;
    std::uint64_t max_bytes = 0;
    double min_seconds = 0;
    double max_seconds = 0;
    // Picture size by its sides, whichever way up: 1280x1024 at most takes 720x1280 too.
    int min_short_side = 0;
    int min_long_side = 0;
    int max_short_side = 0;
    int max_long_side = 0;
    int max_width = 0;             // pixels across, as shown ("columns")
    std::uint64_t max_pixels = 0;  // width x height
    int max_side_sum = 0;          // width + height
    double min_aspect = 0;         // width / height
    double max_aspect = 0;
    double min_frame_rate = 0;  // a file whose container gives no rate passes
    double max_frame_rate = 0;
};

// One network's limits: images and videos in post mode, and videos in reel mode. Where a network
// holds some accounts (or one way of sending) to smaller figures than others, the rules are the
// largest figures, and a file past the smaller ones is only a warning: a run never refuses what
// some account of the network may send.
struct NetworkLimits {
    Network network;
    MediaRules image;
    MediaRules video;
    MediaRules reel_video;
    MediaRules video_caution = {};      // the smaller figures of post-mode videos; all zero: none
    MediaRules reel_caution = {};       // the same for reel-mode videos
    std::string_view caution_for = {};  // who the smaller figures hold for: "from an account without Premium"
};

enum class Verdict : std::uint8_t { Ok, Warning, Refused };

// What the check says of one file on one network.
struct PairCheck {
    Network network = Network::Facebook;
    Verdict verdict = Verdict::Ok;
    std::string reason;  // the warning or the refusal; empty when ok
};

// The table of `network`. Mastodon's is the documented default; a checked account's instance
// figures replace it (mastodon_limits).
const NetworkLimits& network_limits(Network network);

// Mastodon's table with the instance's own figures where the account's check read them.
NetworkLimits mastodon_limits(const MastodonAccount& account);

// The media rules a file meets on `limits` in `mode`.
const MediaRules& rules_for(const NetworkLimits& limits, ContentMode mode, bool is_video);

// The first limit `facts` breaks, or nullopt-like empty string when it breaks none. Messages
// read as the rest of a sentence: "the video is 2:30 long; X takes at most 2:20".
std::string media_refusal(const MediaRules& rules, const MediaFacts& facts, std::string_view label);

// Why `caption` cannot be sent to any network: it is not UTF-8, which every network's API takes
// text in. Names the caption file beside the medium when the text came from there ("clip.txt is
// not valid UTF-8 text (byte 17); save it as UTF-8"); empty when the caption is fine.
std::string caption_refusal(const std::string& media_path, const std::string& caption);

// Checks one file (its facts and caption) on one ticked network, with the run's settings. The
// reason of a refusal is the first limit broken; the warnings are all given, joined by "; also ".
PairCheck check_pair(Network network, const MediaFacts& facts, const std::string& caption, const RunSettings& settings);

// Mastodon's count of a status: each http(s) URL is `url_weight` characters, a mention counts
// only its user name ("@name@host" as "@name"), every other code point 1.
std::size_t mastodon_status_length(std::string_view text, std::size_t url_weight = 23);

// The number of hashtags in a caption: "#" after a blank or at the start, followed by a letter,
// digit or "_".
std::size_t hashtag_count(std::string_view text);

// "m:ss" (or "h:mm:ss") for a length in seconds, rounded down to the second.
std::string clock_length(double seconds);

// "8 MB", "1.5 GB": decimal units, as the networks write them.
std::string byte_size(std::uint64_t bytes);

}  // namespace quintaro

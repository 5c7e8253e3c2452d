#pragma once
// Checks what the user set up before a run, in a fixed order, and builds the run's input: the
// job list and the RunSettings snapshot. The first failed check is an AppError whose message
// the window shows in an error dialog; the run does not start.
//
// Before calling, the window stashes the per-file caption box (CaptionBook::stash), so that the
// text still being typed when START is pressed counts too; then it reads its widgets and the
// stored account state into a ValidationInput.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/media.h"
#include "engine/timing.h"
#include "platforms/linkedin/client.h"
#include "platforms/mastodon/client.h"
#include "platforms/meta/client.h"
#include "platforms/pinterest/client.h"
#include "platforms/reddit/client.h"
#include "platforms/x/client.h"
#include "platforms/youtube/client.h"
#include "publishing/run_settings.h"

namespace quintaro {

// Everything the window reads, as it stands. Entry texts are raw (untrimmed); choices are the
// drop-down lists' texts.
// The accounts are the tabs' as they stand, untrimmed.
struct ValidationInput : Accounts {
    PlatformTicks platforms;
    ContentMode content_mode = ContentMode::Post;
    CaptionMode caption_mode = CaptionMode::Single;
    std::vector<std::string> media_files;
    std::string common_caption;
    std::map<std::string, std::string> per_media_captions;
    std::string delay_text = "30";
    int networks_at_once = DEFAULT_NETWORKS_AT_ONCE;  // kept within 1 to MAX_NETWORKS_AT_ONCE
    bool dry_run = true;
};

struct ValidationResult {
    std::vector<MediaJob> jobs;
    RunSettings settings;
    // "Note: <n> file(s) have no caption ..." when some per-file captions are empty.
    std::optional<std::string> caption_note;
};

// Runs the checks in order and returns the run's input, or throws AppError with the message of
// the first failed check. The caption note, when there is one, is also written to `log` at the
// moment it is found, so it stays in the log even when a later check fails; a caller that
// passes `log` does not log `caption_note` again.
ValidationResult validate_and_build(const ValidationInput& input, const LogCallback& log = {});

// The checks of the accounts a run on `input`'s ticked networks needs, in validation's order: the
// chosen Page, each network's connection, the staging host for `jobs`. Throws AppError with the
// first failed check's message.
void check_run_accounts(const std::vector<MediaJob>& jobs, const ValidationInput& input);
// The run's settings from checked input: the ticked networks' accounts trimmed, no other secret.
RunSettings build_run_settings(const ValidationInput& input, double delay);

// Why a run or a file needs the staging host, in order: "Instagram posts", "Facebook Reels",
// "Pinterest Pins", "Reddit video posts (they need a cover image)". `wanted` holds the networks
// still to serve; `any_video` whether the queue (or the file) holds a video.
std::vector<std::string> staging_reasons(const PlatformTicks& wanted, ContentMode mode, bool any_video);

// The delay field, trimmed: blank is 0; a finite decimal number (sign, fraction, exponent and
// digit-group underscores allowed) is its value; anything else, "inf" and "nan" included,
// throws AppError("Delay must be a number of seconds.").
double parse_delay(std::string_view text);

// The lines of the yes/no question before a run, joined by line feeds.
std::string confirmation_text(const std::vector<MediaJob>& jobs, const RunSettings& settings);

}  // namespace quintaro

#pragma once
// The snapshot of every choice, credential and connected account a run needs. Built once when
// START is pressed (validation.h) and handed unchanged to the posting run and the per-file
// publisher, so later edits in the window never reach a run under way.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/network.h"
#include "platforms/cloudinary/client.h"
#include "platforms/linkedin/client.h"
#include "platforms/mastodon/client.h"
#include "platforms/meta/client.h"
#include "platforms/pinterest/client.h"
#include "platforms/reddit/client.h"
#include "platforms/telegram/client.h"
#include "platforms/x/client.h"
#include "platforms/youtube/client.h"

namespace quintaro {

// Reads one environment variable by name (getenv in the program, a table in the tests).
using VariableReader = std::function<std::optional<std::string>(const char* name)>;

// How many networks of one file publish at the same time; 1 keeps the fixed order.
inline constexpr int DEFAULT_NETWORKS_AT_ONCE = 4;
inline constexpr int MAX_NETWORKS_AT_ONCE = 9;

// One account per service: what its accounts tab holds, what a run carries and what the
// command line gathers from the secret store, a file and the environment.
struct Accounts {
    MetaAccount meta;  // its chosen Page serves Facebook and Instagram
    YouTubeAccount youtube;
    LinkedInAccount linkedin;
    XAccount x;
    PinterestAccount pinterest;
    RedditAccount reddit;
    TelegramAccount telegram;
    MastodonAccount mastodon;
    CloudinaryAccount cloud;  // the staging host

    // Takes every account of `other` (a value that holds more than the accounts keeps the rest).
    void take_accounts(const Accounts& other) { *this = other; }
};

// Field names are the settings' keys. Every account is its tab's value with the typed texts
// trimmed (sharing the Reddit sign-in) and a blank API version made the default.
struct RunSettings : Accounts {
    PlatformTicks platforms;
    ContentMode mode = ContentMode::Post;
    double delay = 30.0;                              // base delay, seconds; may be negative
    int networks_at_once = DEFAULT_NETWORKS_AT_ONCE;  // 1 to MAX_NETWORKS_AT_ONCE
    bool dry_run = true;

    bool ticked(Network network) const { return platforms.ticked(network); }
};

}  // namespace quintaro

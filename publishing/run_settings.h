#pragma once
// The snapshot of every choice, credential and connected account a run needs. Built once when
// START is pressed (validation.h) and handed unchanged to the posting run and the per-file
// publisher, so later edits in the window never reach a run under way.
#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/network.h"
#include "platforms/linkedin/client.h"
#include "platforms/meta/client.h"
#include "platforms/youtube/client.h"

namespace quintaro {

// The X tab's four credentials, always in this order.
struct XCredentials {
    std::string api_key;
    std::string api_secret;
    std::string token;
    std::string token_secret;
};

struct TelegramSettings {
    std::string token;
    std::string chat_id;
};

struct MastodonSettings {
    std::string instance;
    std::string token;
};

struct CloudCredentials {
    std::string cloud_name;
    std::string api_key;
    std::string api_secret;
};

// Field names are the settings' keys. Entry texts are trimmed; "reddit_token" is kept as stored.
struct RunSettings {
    PlatformTicks platforms;
    ContentMode mode = ContentMode::Post;
    std::optional<ManagedMetaAccount> meta_account;           // present when Facebook or Instagram is ticked
    std::string graph_version = DEFAULT_GRAPH_VERSION;
    std::string linkedin_token;
    std::string linkedin_version = DEFAULT_LINKEDIN_VERSION;
    std::optional<std::string> linkedin_org;                  // URN; absent unless LinkedIn is ticked and matched
    XCredentials x;
    std::string pinterest_token;
    std::string pinterest_board_id;                           // empty when no board is chosen
    std::string reddit_token;
    std::string reddit_client_id;
    std::string reddit_username;
    std::string reddit_subreddit;                             // bare name, empty when none is chosen
    TelegramSettings telegram;
    MastodonSettings mastodon;
    YouTubeServiceHandle youtube_service;                     // null when not connected
    Privacy youtube_privacy = Privacy::Public;
    CloudCredentials cloud;
    double delay = 30.0;                                      // base delay, seconds; may be negative
    bool dry_run = true;

    bool ticked(Network network) const { return platforms.ticked(network); }
};

}  // namespace quintaro

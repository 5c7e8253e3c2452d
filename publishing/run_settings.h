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

#include "platforms/linkedin/client.h"
#include "platforms/meta/client.h"
#include "platforms/youtube/client.h"

namespace quintaro {

// The nine networks, always in this order: tick boxes, confirmation text, validation and
// publishing order.
inline constexpr std::array<std::string_view, 9> PLATFORM_KEYS = {
    "facebook", "instagram", "youtube", "linkedin", "x", "pinterest", "reddit", "telegram", "mastodon"};

// Position of `key` in PLATFORM_KEYS; an unknown key is a programming error (std::invalid_argument).
constexpr std::size_t platform_index(std::string_view key) {
    for (std::size_t i = 0; i < PLATFORM_KEYS.size(); ++i) {
        if (PLATFORM_KEYS[i] == key) return i;
    }
    throw std::invalid_argument("unknown platform key");
}

// One tick per network, in the fixed key order.
struct PlatformTicks {
    std::array<bool, PLATFORM_KEYS.size()> ticks{};

    bool ticked(std::string_view key) const { return ticks[platform_index(key)]; }
    void tick(std::string_view key, bool on = true) { ticks[platform_index(key)] = on; }
    bool any() const {
        for (const bool on : ticks) {
            if (on) return true;
        }
        return false;
    }
    // The ticked keys, in the fixed key order.
    std::vector<std::string> ticked_keys() const {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            if (ticks[i]) keys.emplace_back(PLATFORM_KEYS[i]);
        }
        return keys;
    }
};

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
    std::string mode = "post";                                // "post" or "reel"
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
    std::string youtube_privacy = "public";                   // "private", "unlisted" or "public"
    CloudCredentials cloud;
    double delay = 30.0;                                      // base delay, seconds; may be negative
    bool dry_run = true;

    bool ticked(std::string_view key) const { return platforms.ticked(key); }
};

}  // namespace quintaro

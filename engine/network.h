#pragma once
// The nine networks and the run's choices as values. Their texts (keys, labels, the modes' words)
// are the edges: what the window shows, the log writes and the services receive. Inside, the
// core compares enumerators.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quintaro {

// In the fixed order of tick boxes, confirmation text, validation and publishing.
enum class Network : std::uint8_t { Facebook, Instagram, YouTube, LinkedIn, X, Pinterest, Reddit, Telegram, Mastodon };

inline constexpr std::array<Network, 9> ALL_NETWORKS = {Network::Facebook, Network::Instagram, Network::YouTube,
                                                        Network::LinkedIn, Network::X,         Network::Pinterest,
                                                        Network::Reddit,   Network::Telegram,  Network::Mastodon};

inline constexpr std::size_t NETWORK_COUNT = ALL_NETWORKS.size();

constexpr std::size_t network_index(Network network) { return static_cast<std::size_t>(network); }

// The network's key: "facebook", "instagram", "youtube", "linkedin", "x", "pinterest", "reddit",
// "telegram", "mastodon". Log lines and stored settings use it.
constexpr std::string_view network_key(Network network) {
    constexpr std::array<std::string_view, NETWORK_COUNT> keys = {"facebook",  "instagram", "youtube",  "linkedin", "x",
                                                                  "pinterest", "reddit",    "telegram", "mastodon"};
    return keys[network_index(network)];
}

// The name a person reads: "Facebook", "Instagram", "YouTube", "LinkedIn", "X", "Pinterest",
// "Reddit", "Telegram", "Mastodon".
constexpr std::string_view network_label(Network network) {
    constexpr std::array<std::string_view, NETWORK_COUNT> labels = {
        "Facebook", "Instagram", "YouTube", "LinkedIn", "X", "Pinterest", "Reddit", "Telegram", "Mastodon"};
    return labels[network_index(network)];
}

// How a message names the accounts tab that holds the network's credentials: "Meta" for Facebook
// and Instagram, else the label.
constexpr std::string_view network_account_tab(Network network) {
    return network == Network::Facebook || network == Network::Instagram ? "Meta" : network_label(network);
}

// The network a key names; nullopt for any other text (keys are compared exactly).
constexpr std::optional<Network> network_from_key(std::string_view key) {
    for (const Network network : ALL_NETWORKS) {
        if (network_key(network) == key) return network;
    }
    return std::nullopt;
}

// One tick per network.
struct PlatformTicks {
    std::array<bool, NETWORK_COUNT> ticks{};

    bool ticked(Network network) const { return ticks[network_index(network)]; }
    void tick(Network network, bool on = true) { ticks[network_index(network)] = on; }
    bool any() const {
        for (const bool on : ticks) {
            if (on) return true;
        }
        return false;
    }
    // The ticked networks, in the fixed order.
    std::vector<Network> ticked_networks() const {
        std::vector<Network> out;
        for (const Network network : ALL_NETWORKS) {
            if (ticked(network)) out.push_back(network);
        }
        return out;
    }
    // Their keys, in the fixed order.
    std::vector<std::string> ticked_keys() const {
        std::vector<std::string> keys;
        for (const Network network : ticked_networks()) keys.emplace_back(network_key(network));
        return keys;
    }
};

// What a file becomes: a post (image or normal video) or a Reel / Short (video only).
enum class ContentMode : std::uint8_t { Post, Reel };
// One caption for every file, or one per file.
enum class CaptionMode : std::uint8_t { Single, PerFile };
// YouTube's privacyStatus.
enum class Privacy : std::uint8_t { Private, Unlisted, Public };

// "post" / "reel"; "single" / "perfile"; "private" / "unlisted" / "public": the words the window's
// choices carry and the services receive.
constexpr std::string_view mode_word(ContentMode mode) { return mode == ContentMode::Reel ? "reel" : "post"; }
constexpr std::string_view mode_word(CaptionMode mode) { return mode == CaptionMode::PerFile ? "perfile" : "single"; }
constexpr std::string_view privacy_word(Privacy privacy) {
    switch (privacy) {
        case Privacy::Private: return "private";
        case Privacy::Unlisted: return "unlisted";
        case Privacy::Public: break;
    }
    return "public";
}
// The reverse readings; nullopt for any other word.
constexpr std::optional<ContentMode> content_mode_from(std::string_view word) {
    if (word == "post") return ContentMode::Post;
    if (word == "reel") return ContentMode::Reel;
    return std::nullopt;
}
constexpr std::optional<CaptionMode> caption_mode_from(std::string_view word) {
    if (word == "single") return CaptionMode::Single;
    if (word == "perfile") return CaptionMode::PerFile;
    return std::nullopt;
}
constexpr std::optional<Privacy> privacy_from(std::string_view word) {
    for (const Privacy privacy : {Privacy::Private, Privacy::Unlisted, Privacy::Public}) {
        if (privacy_word(privacy) == word) return privacy;
    }
    return std::nullopt;
}

}  // namespace quintaro

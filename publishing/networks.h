#pragma once
// One row per network: what it needs from a run and how a file is published there. Validation,
// the staging decision and the publisher all read this table; nothing else knows a network's
// needs.
#include <span>
#include <string_view>

#include "engine/network.h"
#include "publishing/publisher.h"
#include "publishing/validation.h"

namespace quintaro {

struct NetworkEntry {
    Network network;
    // Whether a file in `mode` (a video when `is_video`) can reach this network only through a
    // staged public copy, and how the message about a missing staging host names the need.
    // nullptr / empty: never.
    bool (*needs_staging)(ContentMode mode, bool is_video);
    std::string_view staging_need;
    // Whether the accounts the window found let a run publish here, and what to say when not.
    // nullptr for Facebook and Instagram: the chosen Page is checked for both instead.
    bool (*connected)(const ValidationInput& input);
    std::string_view not_connected;
    PublishStep step;
};

// The table, in the fixed network order.
std::span<const NetworkEntry> network_table();
const NetworkEntry& network_entry(Network network);

// The order in which the message about a missing staging host names the networks' needs.
inline constexpr Network STAGING_NEED_ORDER[] = {Network::Instagram, Network::Facebook, Network::Pinterest,
                                                 Network::Reddit};

}  // namespace quintaro

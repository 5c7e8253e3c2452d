#pragma once
// Facebook Pages and the Instagram accounts linked to them, through the Meta Graph API.
#include <string>

namespace quintaro {

// The Graph API version used wherever the version entry is blank.
inline constexpr const char* DEFAULT_GRAPH_VERSION = "v26.0";

// One Facebook Page the user token can publish to; built by Page discovery, never changed.
struct ManagedMetaAccount {
    std::string page_id;
    std::string page_name;    // may be empty
    std::string page_token;   // every Page-level call uses it, never the user token
    std::string ig_id;        // linked Instagram account; empty when none was found
    std::string ig_username;  // empty when none was found or it could not be read

    // The Page chooser's text; a run finds its Page again by comparing with it. The suffix
    // depends on the user name alone.
    std::string display_name() const {
        return page_name + " (" + page_id + ")" +
               (ig_username.empty() ? std::string(" | No linked Instagram") : " | Instagram: @" + ig_username);
    }
};

}  // namespace quintaro

#pragma once
// X posts signed with OAuth 1.0a.
#include <string>

namespace quintaro {

// The account the four credentials act for; built by discover_x_user, never changed.
struct XUser {
    std::string handle;   // user name, without an at sign
    std::string user_id;  // empty when the answer has none
    std::string display;  // display name; empty when none

    std::string display_name() const { return "@" + handle + " (" + display + ")"; }
};

}  // namespace quintaro

#pragma once
// Pinterest Pins through the Pinterest API v5.
#include <string>

namespace quintaro {

// One board the token can publish to.
struct PinterestBoard {
    std::string board_id;
    std::string name;  // empty where the reply has none

    std::string display_name() const { return name + " (" + board_id + ")"; }
};

}  // namespace quintaro

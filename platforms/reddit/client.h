#pragma once
// Reddit submissions through the Reddit API.
#include <string>

namespace quintaro {

// One subreddit the user may post to.
struct RedditSub {
    std::string name;   // without the "r/" prefix
    std::string title;  // empty where the reply has none

    // A run gets the name back from this text: the part before the first " - ", "r/" removed.
    std::string display_name() const { return "r/" + name + " - " + title; }
};

}  // namespace quintaro

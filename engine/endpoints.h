#pragma once
// Base addresses of the services. A run and every check carry one Endpoints value in their call
// context (engine/call_context.h), so the addresses a call uses are fixed when it starts and a
// test points one client at its fake without touching the process environment.
#include <string>

namespace quintaro {

struct Endpoints {
    std::string cloudinary = "https://api.cloudinary.com/v1_1";
    std::string graph = "https://graph.facebook.com";
    std::string graph_video = "https://graph-video.facebook.com";  // Graph's host for publishing Page videos
    std::string google = "https://www.googleapis.com";
    std::string linkedin = "https://api.linkedin.com/rest";
    std::string x = "https://api.x.com";
    std::string pinterest = "https://api.pinterest.com/v5";
    std::string reddit_auth = "https://www.reddit.com";
    std::string reddit = "https://oauth.reddit.com";
    std::string telegram = "https://api.telegram.org";
    std::string threads = "https://graph.threads.net";
    std::string bluesky = "https://bsky.social";           // the PDS of an account that names none
    std::string bluesky_video = "https://video.bsky.app";  // Bluesky's video service
};

// The public addresses, each replaced by its environment variable when that is set and not
// empty (sandbox APIs, proxies): QUINTARO_CLOUDINARY_API, QUINTARO_GRAPH_API,
// QUINTARO_GRAPH_VIDEO_API, QUINTARO_GOOGLE_API, QUINTARO_LINKEDIN_API, QUINTARO_X_API, QUINTARO_PINTEREST_API,
// QUINTARO_REDDIT_AUTH_API, QUINTARO_REDDIT_API, QUINTARO_TELEGRAM_API, QUINTARO_THREADS_API,
// QUINTARO_BLUESKY_SERVICE, QUINTARO_BLUESKY_VIDEO_API. Trailing "/" are dropped.
// Read once, when the program starts.
Endpoints endpoints_from_environment();

// `address` without its trailing "/".
std::string without_trailing_slash(std::string address);

}  // namespace quintaro

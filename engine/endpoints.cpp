#include "engine/endpoints.h"

#include <cstdlib>

namespace quintaro {
namespace {

std::string resolve(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    return without_trailing_slash((value && *value) ? value : fallback);
}

}  // namespace

std::string without_trailing_slash(std::string address) {
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

Endpoints endpoints_from_environment() {
    const Endpoints defaults;
    Endpoints e;
    e.cloudinary = resolve("QUINTARO_CLOUDINARY_API", defaults.cloudinary);
    e.graph = resolve("QUINTARO_GRAPH_API", defaults.graph);
    e.graph_video = resolve("QUINTARO_GRAPH_VIDEO_API", defaults.graph_video);
    e.google = resolve("QUINTARO_GOOGLE_API", defaults.google);
    e.linkedin = resolve("QUINTARO_LINKEDIN_API", defaults.linkedin);
    e.x = resolve("QUINTARO_X_API", defaults.x);
    e.pinterest = resolve("QUINTARO_PINTEREST_API", defaults.pinterest);
    e.reddit_auth = resolve("QUINTARO_REDDIT_AUTH_API", defaults.reddit_auth);
    e.reddit = resolve("QUINTARO_REDDIT_API", defaults.reddit);
    e.telegram = resolve("QUINTARO_TELEGRAM_API", defaults.telegram);
    e.threads = resolve("QUINTARO_THREADS_API", defaults.threads);
    e.bluesky = resolve("QUINTARO_BLUESKY_SERVICE", defaults.bluesky);
    e.bluesky_video = resolve("QUINTARO_BLUESKY_VIDEO_API", defaults.bluesky_video);
    return e;
}

}  // namespace quintaro

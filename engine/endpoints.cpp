#include "engine/endpoints.h"

#include <cstdlib>

namespace quintaro::endpoints {
namespace {

std::string resolve(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::string address = (value && *value) ? value : fallback;
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

}  // namespace

std::string cloudinary_api() { return resolve("QUINTARO_CLOUDINARY_API", "https://api.cloudinary.com/v1_1"); }
std::string graph_api() { return resolve("QUINTARO_GRAPH_API", "https://graph.facebook.com"); }
std::string google_api() { return resolve("QUINTARO_GOOGLE_API", "https://www.googleapis.com"); }
std::string linkedin_api() { return resolve("QUINTARO_LINKEDIN_API", "https://api.linkedin.com/rest"); }
std::string x_api() { return resolve("QUINTARO_X_API", "https://api.x.com"); }
std::string pinterest_api() { return resolve("QUINTARO_PINTEREST_API", "https://api.pinterest.com/v5"); }
std::string reddit_auth_api() { return resolve("QUINTARO_REDDIT_AUTH_API", "https://www.reddit.com"); }
std::string reddit_api() { return resolve("QUINTARO_REDDIT_API", "https://oauth.reddit.com"); }
std::string telegram_api() { return resolve("QUINTARO_TELEGRAM_API", "https://api.telegram.org"); }

}  // namespace quintaro::endpoints

#pragma once
// Base addresses of the services, each with its public default and an environment variable
// that replaces it at run time (tests, sandbox APIs, proxies). Read on every call, so a value
// set before a request takes effect at once. A trailing "/" is dropped.
#include <string>

namespace quintaro::endpoints {

std::string cloudinary_api();      // QUINTARO_CLOUDINARY_API
std::string graph_api();           // QUINTARO_GRAPH_API
std::string google_api();          // QUINTARO_GOOGLE_API
std::string linkedin_api();        // QUINTARO_LINKEDIN_API
std::string x_api();               // QUINTARO_X_API
std::string pinterest_api();       // QUINTARO_PINTEREST_API
std::string reddit_auth_api();     // QUINTARO_REDDIT_AUTH_API
std::string reddit_api();          // QUINTARO_REDDIT_API
std::string telegram_api();        // QUINTARO_TELEGRAM_API

}  // namespace quintaro::endpoints

#pragma once
// Which address of the Endpoints value each QUINTARO_*_API variable replaces, for tests that name
// a service by its variable.
#include <string>
#include <string_view>
#include <utility>

#include "engine/endpoints.h"

namespace quintaro::testing {

// The address of the Endpoints value that an environment variable replaces.
inline std::string Endpoints::*endpoint_field(std::string_view variable) {
    static const std::pair<const char*, std::string Endpoints::*> FIELDS[] = {
        {"QUINTARO_CLOUDINARY_API", &Endpoints::cloudinary}, {"QUINTARO_GRAPH_API", &Endpoints::graph},
        {"QUINTARO_GOOGLE_API", &Endpoints::google},         {"QUINTARO_LINKEDIN_API", &Endpoints::linkedin},
        {"QUINTARO_X_API", &Endpoints::x},                   {"QUINTARO_PINTEREST_API", &Endpoints::pinterest},
        {"QUINTARO_REDDIT_AUTH_API", &Endpoints::reddit_auth}, {"QUINTARO_REDDIT_API", &Endpoints::reddit},
        {"QUINTARO_TELEGRAM_API", &Endpoints::telegram},
    };
    for (const auto& [name, field] : FIELDS) {
        if (variable == name) return field;
    }
    return nullptr;
}

}  // namespace quintaro::testing

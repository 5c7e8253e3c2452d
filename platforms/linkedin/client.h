#pragma once
// LinkedIn organization Pages: discovery and posts through the LinkedIn REST API.
#include <string>

namespace quintaro {

// The LinkedIn-Version header wherever the version entry is blank.
inline constexpr const char* DEFAULT_LINKEDIN_VERSION = "202608";

// One organization Page the token can post for; built by discovery, never changed.
struct LinkedInOrganization {
    std::string urn;   // "urn:li:organization:<id>"
    std::string name;  // the URN itself when no readable name was found

    std::string display_name() const { return name + " (" + urn + ")"; }
};

}  // namespace quintaro

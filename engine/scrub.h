#pragma once
// Hides credentials in any text before it reaches the activity log, a status line or stderr.
#include <exception>
#include <string>
#include <string_view>

namespace quintaro {

// Three passes in order: bot tokens ("bot123:abc" -> "bot<hidden>"), credential parameters
// ("access_token=..." -> "access_token=<hidden>", key case kept, key case ignored when matching),
// bearer credentials ("Bearer <12+ token chars>" -> "Bearer <hidden>"). Linear time in the input.
std::string scrub_secrets(std::string_view text);
std::string scrub_secrets(const std::exception& error);

}  // namespace quintaro

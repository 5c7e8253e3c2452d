#include "engine/failure_status.h"

#include "engine/scrub.h"
#include "engine/text.h"

namespace quintaro {
namespace {
constexpr std::size_t STATUS_DETAIL_LENGTH = 60;
}  // namespace

std::string failure_status(std::string_view failure_text) {
    // Scrubbed before cutting, so that a cut can never leave half a secret unmasked.
    return "Failed: " + utf8_prefix(scrub_secrets(failure_text), STATUS_DETAIL_LENGTH);
}

std::string failure_status(const std::exception& error) { return failure_status(std::string_view(error.what())); }

}  // namespace quintaro

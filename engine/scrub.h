#pragma once
// Hides credentials in any text before it reaches the activity log, a status line or stderr.
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace quintaro {

// First every credential the user typed (see remember_secret) in every form hide_values finds,
// then three passes in order: bot tokens ("bot123:abc" -> "bot<hidden>"), credential parameters
// ("access_token=..." -> "access_token=<hidden>", key case kept, key case ignored when matching),
// bearer credentials ("Bearer <12+ token chars>" -> "Bearer <hidden>"). Linear time in the input,
// the same in every locale. Safe to call from any thread.
std::string scrub_secrets(std::string_view text);
std::string scrub_secrets(const std::exception& error);

// `text` with every stretch that holds one of `values` replaced by one "<hidden>", in each form a
// request can carry it: as it is, percent-encoded (either case of hex digits, whichever
// characters the encoder escaped), form-encoded (a blank as "+"), or escaped in a JSON string.
// Values shorter than MIN_REMEMBERED_SECRET are left alone. Linear time in the text. Both the
// remembered values below and each client's own credentials (without_secrets) are hidden here.
std::string hide_values(std::string_view text, const std::vector<std::string_view>& values);

// Typed credentials: the patterns above cannot know every form in which a service echoes a
// credential, so the values themselves are hidden too.
//
// Usage (a secret field of a settings tab, on every edit):
//   remember_secret("telegram.token", typed_text);   // replaces what that field held before
//   remember_secret("telegram.token", "");           // forgets it
//
// Values shorter than MIN_REMEMBERED_SECRET characters are not remembered: hiding them would
// blank out ordinary words and numbers. Surrounding blanks are ignored, as the run trims them.
inline constexpr std::size_t MIN_REMEMBERED_SECRET = 6;
void remember_secret(std::string_view field, std::string_view value);
// Forgets every remembered value (tests).
void forget_all_secrets();

}  // namespace quintaro

#pragma once
// Random values the services ask for (upload ids, nonces, idempotency keys, the sign-in's state
// and verifier), all drawn from the system's cryptographic generator, and their hexadecimal form.
#include <cstddef>
#include <string>
#include <string_view>

namespace quintaro {

// `count` random bytes. When the generator fails: an AppError "Could not draw <what>.".
std::string random_bytes(std::size_t count, std::string_view what);

// Two lower-case hexadecimal digits per byte.
std::string lower_hex(std::string_view bytes);

}  // namespace quintaro

#include "engine/random.h"

#include <openssl/rand.h>

#include "engine/errors.h"

namespace quintaro {

std::string random_bytes(std::size_t count, std::string_view what) {
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        throw AppError("Could not draw " + std::string(what) + ".", FailureKind::RequestRefused);
    }
    return bytes;
}

std::string lower_hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 0x0F];
    }
    return out;
}

}  // namespace quintaro

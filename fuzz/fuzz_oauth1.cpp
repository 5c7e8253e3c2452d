// OAuth 1.0a percent-encoding and signing (platforms/x) on any text.
//
// oauth1_encode keeps only A-Z a-z 0-9 - . _ ~, writes every other byte as "%" and two upper-case
// hexadecimal digits, and decodes back to its input. A signature is the Base64 of a 20-byte
// HMAC-SHA1, 28 characters; the header starts with "OAuth ".
//
// Input: fields separated by newlines: method, address, consumer secret, token secret, consumer
// key, token, then name and value of each parameter in turn.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/http.h"
#include "fuzz/fuzz_support.h"
#include "platforms/x/client.h"

namespace {

using quintaro::fuzz::fail;

bool is_unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void check_encoding(std::string_view text) {
    const std::string encoded = quintaro::oauth1_encode(text);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (is_unreserved(encoded[i])) continue;
        if (encoded[i] != '%' || i + 2 >= encoded.size() || !is_upper_hex(encoded[i + 1]) ||
            !is_upper_hex(encoded[i + 2])) {
            fail("oauth1_encode wrote something other than an unreserved character or %XX");
        }
        i += 2;
    }
    if (quintaro::http::url_decode(encoded) != text) fail("oauth1_encode does not decode back to its input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quintaro::fuzz::Input input(data, size);
    check_encoding(input.rest());

    const std::string method(input.field('\n'));
    const std::string url(input.field('\n'));
    const std::string consumer_secret(input.field('\n'));
    const std::string token_secret(input.field('\n'));
    const std::string consumer_key(input.field('\n'));
    const std::string token(input.field('\n'));
    quintaro::XParams params;
    while (!input.rest().empty()) {
        std::string name(input.field('\n'));
        params[std::move(name)] = std::string(input.field('\n'));
    }
    const std::string signature = quintaro::_oauth1_signature(method, url, params, consumer_secret, token_secret);
    if (signature.size() != 28 || signature.back() != '=') fail("a signature is not the Base64 of 20 bytes");
    const std::string header = quintaro::_oauth1_header_with(consumer_key, consumer_secret, token, token_secret, method,
                                                             url, params, "nonce", "1318622958");
    if (header.rfind("OAuth ", 0) != 0) fail("the header does not start with \"OAuth \"");
    return 0;
}

// The reader of Google's OAuth client file (platforms/youtube) on any file content: a client with
// an id and two web addresses, or an AppError.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/errors.h"
#include "fuzz/fuzz_support.h"
#include "platforms/youtube/client.h"

namespace {
bool is_web_address(const std::string& address) {
    return address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path =
        quintaro::fuzz::scratch_file("client_secret.json", std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        const quintaro::GoogleOAuthClient client = quintaro::read_google_oauth_client(path);
        if (client.client_id.empty() || !is_web_address(client.auth_uri) || !is_web_address(client.token_uri)) {
            quintaro::fuzz::fail("a client without an id or web addresses was accepted");
        }
    } catch (const quintaro::AppError&) {
    }
    return 0;
}

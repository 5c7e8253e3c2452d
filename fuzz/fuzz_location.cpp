// The reader of the storage host's XML upload reply (reddit_location_of) on any reply: an address
// without control characters, no address, or the AppError that refuses one; nothing else.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/errors.h"
#include "fuzz/fuzz_support.h"
#include "platforms/reddit/client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    try {
        const std::optional<std::string> location = quintaro::reddit_location_of(reply);
        if (location && location->empty()) quintaro::fuzz::fail("an empty address was read");
        if (location) {
            for (const char c : *location) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    quintaro::fuzz::fail("an address with a control character was read");
                }
            }
        }
    } catch (const quintaro::AppError&) {
    }
    (void)quintaro::reddit_upload_address(reply);
    return 0;
}

// The check of LinkedIn's video upload instructions on any instruction list and file size: the
// parts it returns cover the file's bytes exactly, once each; any other list is an AppError.
//
// The check is internal to the LinkedIn client, so its source is compiled into this harness, which
// then needs no other part of the core's copy of it.
//
// Input: eight bytes of file size (little endian, kept below 2^40), then the instructions as JSON.
#include "platforms/linkedin/client.cpp"  // NOLINT: reaches the internal upload_parts

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quintaro::fuzz::Input input(data, size);
    std::uint64_t file_size = 0;
    for (int i = 0; i < 8; ++i) file_size |= static_cast<std::uint64_t>(input.byte()) << (8 * i);
    file_size &= (std::uint64_t{1} << 40) - 1;
    const auto instructions = nlohmann::json::parse(input.rest(), nullptr, /*allow_exceptions=*/false);
    // The client hands over a non-empty array only.
    if (!instructions.is_array() || instructions.empty()) return 0;
    std::vector<quintaro::UploadPart> parts;
    try {
        parts = quintaro::upload_parts(instructions, file_size);
    } catch (const quintaro::AppError&) {
        return 0;
    }
    if (parts.size() != instructions.size()) quintaro::fuzz::fail("a part was dropped or added");
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::uint64_t next = 0;
    for (const auto& part : parts) {
        if (part.first != next || part.length == 0 || part.url.empty()) {
            quintaro::fuzz::fail("accepted parts leave a gap, overlap, or have no address");
        }
        next = part.first + part.length;
    }
    if (next != file_size) quintaro::fuzz::fail("accepted parts do not end at the end of the file");
    return 0;
}

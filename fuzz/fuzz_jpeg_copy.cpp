// The upright JPEG copy for Instagram (platforms/instagram) from any file: a JPEG file, or an
// AppError naming the source.
//
// Input: one byte choosing the source's extension, then the file's bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/errors.h"
#include "fuzz/fuzz_support.h"
#include "platforms/instagram/client.h"

// The image library starts and ends worker threads while LeakSanitizer stops every thread to look
// for leaks, which now and then crashes its tracer (seen once in a run of a few hundred inputs):
// this harness looks for memory errors and broken promises only, not for leaks.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr const char* EXTENSIONS[] = {".jpg", ".png", ".webp", ".jpeg", ".gif"};
    quintaro::fuzz::Input input(data, size);
    const std::string name = std::string("source") + EXTENSIONS[input.byte() % 5];
    const std::string source = quintaro::fuzz::scratch_file(name, input.rest());
    const std::filesystem::path folder = quintaro::fuzz::scratch_folder() / "out";
    std::filesystem::create_directories(folder);
    try {
        const std::string copy = quintaro::prepare_instagram_jpeg(source, folder.string());
        char head[3] = {};
        std::ifstream(copy, std::ios::binary).read(head, 3);
        if (static_cast<unsigned char>(head[0]) != 0xFF || static_cast<unsigned char>(head[1]) != 0xD8 ||
            static_cast<unsigned char>(head[2]) != 0xFF) {
            quintaro::fuzz::fail("the copy is not a JPEG file");
        }
    } catch (const quintaro::AppError& error) {
        if (std::string_view(error.what()).find(name) == std::string_view::npos) {
            quintaro::fuzz::fail("a refusal does not name the source");
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}

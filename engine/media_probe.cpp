#include "engine/media_probe.h"

#include <filesystem>
#include <system_error>

#include "engine/media.h"
#include "engine/module.h"

namespace quintaro {
namespace {

using ProbeEntry = void (*)(MediaFacts* facts);

}  // namespace

MediaFacts probe_media(const std::string& path) {
    static const auto probe =
        reinterpret_cast<ProbeEntry>(module_symbol(PROBE_MODULE_FILE, PROBE_MODULE_ENTRY, PROBE_MODULE_TASK));
    MediaFacts facts;
    facts.path = path;
    const MediaJob job{.media_path = path, .caption = {}};
    facts.is_video = job.is_video();
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        facts.unreadable = std::string(facts.is_video ? "cannot read the video: " : "cannot read the image: ") +
                           error.message();
        return facts;
    }
    facts.bytes = size;
    probe(&facts);
    return facts;
}

}  // namespace quintaro

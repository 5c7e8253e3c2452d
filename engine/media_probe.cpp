#include "engine/media_probe.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/media.h"
#include "engine/module.h"

namespace quintaro {
namespace {

using ProbeEntry = void (*)(MediaFacts* facts);

// The registered type of each format the probe names; "matroska,webm" and the like, which name
// more than one kind of file, are left to the extension.
constexpr std::pair<std::string_view, std::string_view> IMAGE_TYPES[] = {
    {"jpeg", "image/jpeg"}, {"png", "image/png"},   {"webp", "image/webp"},  {"gif", "image/gif"},
    {"heif", "image/heif"}, {"tiff", "image/tiff"}, {"svg", "image/svg+xml"}};
constexpr std::pair<std::string_view, std::string_view> VIDEO_TYPES[] = {
    {"mp4", "video/mp4"}, {"mov", "video/quicktime"}, {"avi", "video/x-msvideo"}, {"mpegts", "video/mp2t"}};

template <std::size_t N>
std::string_view type_of(const std::pair<std::string_view, std::string_view> (&types)[N], std::string_view format) {
    for (const auto& [name, type] : types) {
        if (name == format) return type;
    }
    return {};
}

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
        facts.unreadable =
            std::string(facts.is_video ? "cannot read the video: " : "cannot read the image: ") + error.message();
        return facts;
    }
    facts.bytes = size;
    probe(&facts);
    return facts;
}

std::string media_type_of(const MediaFacts& facts) {
    const std::string_view probed =
        facts.is_video ? type_of(VIDEO_TYPES, facts.format) : type_of(IMAGE_TYPES, facts.format);
    return probed.empty() ? _guess_mime(facts.path) : std::string(probed);
}

std::string probed_media_type(const std::string& path) {
    try {
        return media_type_of(probe_media(path));
    } catch (const AppError&) {
        // No probe module: the extension is all there is to go by.
        MediaFacts unread;
        unread.path = path;
        return media_type_of(unread);
    }
}

}  // namespace quintaro

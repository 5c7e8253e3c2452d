// The probe module: media headers through libvips (images) and libavformat (videos). Built as a
// shared module of its own so that the many libraries these bring are loaded only when a run is
// checked, never at start.
#include <vips/vips.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/media_probe.h"

namespace quintaro {
namespace {

// The first line of a library's explanation, never empty.
std::string first_line(std::string text, const char* otherwise) {
    if (const auto end = text.find('\n'); end != std::string::npos) text.erase(end);
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text.empty() ? otherwise : text;
}

// libvips starts once per process; its operation cache stays off, as for the image copies:
// a header read once is never needed again.
bool start_image_library() {
    static const bool started = [] {
        if (VIPS_INIT("quintaro") != 0) return false;
        vips_cache_set_max(0);
        return true;
    }();
    return started;
}

// The loader's name without libvips' decoration: "VipsForeignLoadJpegFile" -> "jpeg".
std::string image_format(const char* loader) {
    static constexpr struct {
        const char* part;
        const char* format;
    } FORMATS[] = {{"Jpeg", "jpeg"}, {"Png", "png"},   {"Webp", "webp"}, {"Gif", "gif"},
                   {"Heif", "heif"}, {"Tiff", "tiff"}, {"Svg", "svg"}};
    if (loader == nullptr) return {};
    for (const auto& known : FORMATS) {
        if (std::strstr(loader, known.part) != nullptr) return known.format;
    }
    return "other";
}

// EXIF orientations 5 to 8 turn the picture a quarter: the shown width is the stored height.
bool turned_a_quarter(VipsImage* image) {
    int orientation = 1;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0 &&
        vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) != 0) {
        vips_error_clear();
        return false;
    }
    return orientation >= 5 && orientation <= 8;
}

void probe_image(MediaFacts& facts) {
    if (!start_image_library()) {
        facts.unreadable = "cannot read the image: the image library could not start";
        return;
    }
    const char* loader = vips_foreign_find_load(facts.path.c_str());
    if (loader == nullptr) {
        vips_error_clear();
        facts.unreadable = "cannot read the image: not an image file this program knows";
        return;
    }
    // A new image reads only the header: the pixels would be decoded on first use, which never comes.
    VipsImage* image = vips_image_new_from_file(facts.path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (image == nullptr) {
        facts.unreadable = "cannot read the image: " + first_line(vips_error_buffer(), "damaged header");
        vips_error_clear();
        return;
    }
    facts.format = image_format(loader);
    facts.width = vips_image_get_width(image);
    facts.height = vips_image_get_height(image);
    if (turned_a_quarter(image)) std::swap(facts.width, facts.height);
    g_object_unref(image);
}

std::string video_error(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return "cannot read the video: " + first_line(text, "damaged container");
}

// The container's name as a user knows it: libavformat names the whole family "mov,mp4,m4a,...".
std::string container_format(const AVFormatContext& context) {
    const char* name = context.iformat ? context.iformat->name : "";
    if (std::strstr(name, "mp4") == nullptr) return name;
    const AVDictionaryEntry* brand = av_dict_get(context.metadata, "major_brand", nullptr, 0);
    return brand != nullptr && std::strncmp(brand->value, "qt", 2) == 0 ? "mov" : "mp4";
}

// A quarter turn in the display matrix swaps the shown width and height.
bool video_turned_a_quarter(const AVStream& stream) {
    const auto* matrix =
        reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (matrix == nullptr) return false;
    const double angle = std::fabs(av_display_rotation_get(matrix));
    return std::fabs(angle - 90.0) < 1.0 || std::fabs(angle - 270.0) < 1.0;
}

void read_streams(const AVFormatContext& context, MediaFacts& facts) {
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& stream = *context.streams[i];
        const AVCodecParameters& codec = *stream.codecpar;
        if (codec.codec_type == AVMEDIA_TYPE_VIDEO && facts.video_codec.empty() &&
            (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
            facts.video_codec = avcodec_get_name(codec.codec_id);
            facts.width = codec.width;
            facts.height = codec.height;
            if (video_turned_a_quarter(stream)) std::swap(facts.width, facts.height);
            if (stream.avg_frame_rate.den > 0) facts.frame_rate = av_q2d(stream.avg_frame_rate);
            if (context.duration <= 0 && stream.duration > 0)
                facts.seconds = stream.duration * av_q2d(stream.time_base);
        } else if (codec.codec_type == AVMEDIA_TYPE_AUDIO && facts.audio_codec.empty()) {
            facts.audio_codec = avcodec_get_name(codec.codec_id);
        }
    }
}

void probe_video(MediaFacts& facts) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    AVFormatContext* context = nullptr;
    // Only the container's header is read (no stream-info pass, which would decode frames).
    if (const int code = avformat_open_input(&context, facts.path.c_str(), nullptr, nullptr); code < 0) {
        facts.unreadable = video_error(code);
        return;
    }
    facts.format = container_format(*context);
    if (context->duration > 0) facts.seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    read_streams(*context, facts);
    avformat_close_input(&context);
    if (facts.video_codec.empty()) facts.unreadable = "cannot read the video: it holds no picture";
    else if (facts.width <= 0 || facts.height <= 0)
        facts.unreadable = "cannot read the video: its picture size is missing";
}

}  // namespace
}  // namespace quintaro

extern "C" __attribute__((visibility("default"))) void quintaro_probe_media(quintaro::MediaFacts* facts) {
    // Networks publish side by side and each reads the header of the file it sends. The loaders
    // behind libvips (ImageMagick's among them) set themselves up on first use without a lock, so
    // one header is read at a time; a header read is short beside any upload.
    static std::mutex one_at_a_time;
    const std::lock_guard lock(one_at_a_time);
    try {
        if (facts->is_video) {
            quintaro::probe_video(*facts);
        } else {
            quintaro::probe_image(*facts);
        }
    } catch (const std::exception& error) {
        facts->unreadable = std::string("cannot read the file: ") + error.what();
    } catch (...) {
        facts->unreadable = "cannot read the file";
    }
}

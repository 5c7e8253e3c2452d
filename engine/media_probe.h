#pragma once
// What a media file is, read from its header alone: an image's size from the image header, a
// video's length, size and codecs from its container. Nothing is decoded, so a folder of
// thousands of files is read in moments and in the same memory whatever its size.
//
// The readers (libvips, FFmpeg's libavformat) live in a module opened on the first probe
// (engine/module.h), so starting the window loads none of them.
#include <cstdint>
#include <string>

namespace quintaro {

inline constexpr const char* PROBE_MODULE_FILE = "libquintaro_probe.so";
inline constexpr const char* PROBE_MODULE_ENTRY = "quintaro_probe_media";
// What cannot be done without the module, in its error's first words.
inline constexpr const char* PROBE_MODULE_TASK = "read media headers";

struct MediaFacts {
    std::string path;
    bool is_video = false;  // from the extension, as the queue decides it
    std::uintmax_t bytes = 0;
    std::string unreadable;  // why the file cannot be read ("cannot read the video: ..."); empty when it can
    std::string format;      // "jpeg", "png", "webp" (what the header says, whatever the extension); "mp4", "mov"
    int width = 0;           // pixels as shown: an image's EXIF turn and a video's rotation applied
    int height = 0;
    double seconds = 0;       // a video's length
    double frame_rate = 0;    // a video's average frames per second; 0 when the container does not say
    std::string video_codec;  // "h264", "hevc", ...
    std::string audio_codec;  // empty: no sound

    bool readable() const { return unreadable.empty(); }
    // Width over height; 0 when the size is unknown.
    double aspect() const { return height > 0 ? static_cast<double>(width) / height : 0.0; }
};

// The facts of `path`. Never throws for a bad file: a file that cannot be read comes back with
// `unreadable` set. Throws AppError only when the probe module itself cannot be loaded (a broken
// installation, kind LocalFile): "Cannot read media headers: the module libquintaro_probe.so is
// missing or broken (<the loader's reason>). Reinstall Quintaro."
MediaFacts probe_media(const std::string& path);

// The media type a file is sent as: the one its header names (an .m4v, a .mov or an .mp4 of the
// MP4 family is "video/mp4", of QuickTime's own brand "video/quicktime"; a PNG named .jpg is
// "image/png"), else the type its extension stands for (_guess_mime). The networks check the
// type they are told against what they receive, and some take a list of registered types only.
std::string media_type_of(const MediaFacts& facts);

// media_type_of the file's header, read now; the extension's type when the header cannot be read
// (or the probe module is missing). What every client sends as a file's media type.
std::string probed_media_type(const std::string& path);

}  // namespace quintaro

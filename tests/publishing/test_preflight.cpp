#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/media_probe.h"
#include "engine/module.h"
#include "engine/text.h"
#include "publishing/limits.h"
#include "publishing/preflight.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {
namespace fs = std::filesystem;
using testing::ScratchFolder;

const std::string CLIP = std::string(QUINTARO_FIXTURES) + "/clip_2s.mp4";

// A grey image of `width` x `height` written by libvips in the format its name asks for.
std::string write_image(const ScratchFolder& folder, const std::string& name, int width, int height,
                        int orientation = 0) {
    EXPECT_EQ(vips_init("engine_tests"), 0);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height, 128);
    VipsImage* image =
        vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 1, VIPS_FORMAT_UCHAR);
    if (orientation) vips_image_set_int(image, "orientation", orientation);
    const std::string path = (folder.path() / name).string();
    EXPECT_EQ(vips_image_write_to_file(image, path.c_str(), nullptr), 0) << vips_error_buffer();
    g_object_unref(image);
    return path;
}

TEST(MediaProbe, ReadsImageHeaders) {
    ScratchFolder folder;
    const MediaFacts panorama = probe_media(write_image(folder, "wide.png", 200, 100));
    EXPECT_TRUE(panorama.readable()) << panorama.unreadable;
    EXPECT_EQ(panorama.format, "png");
    EXPECT_EQ(panorama.width, 200);
    EXPECT_EQ(panorama.height, 100);
    EXPECT_FALSE(panorama.is_video);
    EXPECT_EQ(panorama.bytes, fs::file_size(panorama.path));

    // An EXIF quarter turn shows the picture upright: the shown width is the stored height.
    const MediaFacts turned = probe_media(write_image(folder, "turned.jpg", 300, 100, 6));
    EXPECT_EQ(turned.format, "jpeg");
    EXPECT_EQ(turned.width, 100);
    EXPECT_EQ(turned.height, 300);

    // The header decides the format, not the name.
    fs::copy_file(panorama.path, folder.path() / "really_png.jpg");
    EXPECT_EQ(probe_media((folder.path() / "really_png.jpg").string()).format, "png");
}

TEST(MediaProbe, ReadsAVideoFromItsContainerAlone) {
    const MediaFacts clip = probe_media(CLIP);
    ASSERT_TRUE(clip.readable()) << clip.unreadable;
    EXPECT_TRUE(clip.is_video);
    EXPECT_EQ(clip.format, "mp4");
    EXPECT_EQ(clip.width, 64);
    EXPECT_EQ(clip.height, 36);
    EXPECT_NEAR(clip.seconds, 2.0, 0.1);
    EXPECT_NEAR(clip.frame_rate, 10.0, 0.01);
    EXPECT_EQ(clip.video_codec, "h264");
    EXPECT_EQ(clip.audio_codec, "aac");
}

// Every broken file gives its reason; none crashes the probe.
TEST(MediaProbe, BrokenFilesGiveAReason) {
    ScratchFolder folder;
    std::ifstream source(CLIP, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    const struct {
        std::string path;
        std::string reason_start;
    } cases[] = {
        {folder.file("truncated.mp4", bytes.substr(0, bytes.size() / 2)), "cannot read the video: "},
        {folder.file("empty.mov", ""), "cannot read the video: "},
        {folder.file("text.mp4", "just some text, not a film"), "cannot read the video: "},
        {folder.file("noise.jpg", std::string(64, '\x07')), "cannot read the image: "},
        {folder.file("cut.png", std::string("\x89PNG\r\n\x1a\n", 8)), "cannot read the image: "},
        {(folder.path() / "missing.png").string(), "cannot read the image: "},
    };
    for (const auto& c : cases) {
        const MediaFacts facts = probe_media(c.path);
        EXPECT_FALSE(facts.readable()) << c.path;
        EXPECT_TRUE(facts.unreadable.starts_with(c.reason_start)) << c.path << ": " << facts.unreadable;
        EXPECT_GT(facts.unreadable.size(), c.reason_start.size()) << c.path;
    }
}

// The type sent is the one the header names, whatever the extension; the extension's when the
// header cannot be read.
TEST(MediaProbe, TheMediaTypeComesFromTheHeader) {
    ScratchFolder folder;
    const std::string png = write_image(folder, "real.png", 20, 10);
    fs::copy_file(png, folder.path() / "png_named.jpg");
    fs::copy_file(CLIP, folder.path() / "phone.m4v");
    fs::copy_file(CLIP, folder.path() / "phone.mov");
    const struct {
        std::string path;
        const char* type;
    } cases[] = {
        {CLIP, "video/mp4"},
        {(folder.path() / "phone.m4v").string(), "video/mp4"},
        {(folder.path() / "phone.mov").string(), "video/mp4"},  // an MP4 whatever its name says
        {(folder.path() / "png_named.jpg").string(), "image/png"},
        {folder.file("not_a_film.m4v", "text"), "video/mp4"},
        {folder.file("not_a_film.mov", "text"), "video/quicktime"},
        {(folder.path() / "missing.jpeg").string(), "image/jpeg"},
    };
    for (const auto& c : cases) EXPECT_EQ(probed_media_type(c.path), c.type) << c.path;

    MediaFacts quicktime{.path = "/m/clip.mp4", .is_video = true, .format = "mov"};
    EXPECT_EQ(media_type_of(quicktime), "video/quicktime");
    MediaFacts unknown{.path = "/m/clip.m4v", .is_video = true, .format = "matroska,webm"};
    EXPECT_EQ(media_type_of(unknown), "video/mp4");
}

MediaFacts image(int width, int height, std::uint64_t bytes = 1000, const char* format = "jpeg") {
    return {
        .path = "/m/photo.jpg", .is_video = false, .bytes = bytes, .format = format, .width = width, .height = height};
}
MediaFacts video(double seconds, int width = 1080, int height = 1920, std::uint64_t bytes = 1'000'000, double fps = 30,
                 const char* format = "mp4") {
    return {.path = "/m/clip.mp4",
            .is_video = true,
            .bytes = bytes,
            .format = format,
            .width = width,
            .height = height,
            .seconds = seconds,
            .frame_rate = fps,
            .video_codec = "h264"};
}

RunSettings settings_in(ContentMode mode = ContentMode::Post) {
    RunSettings settings;
    settings.mode = mode;
    return settings;
}

struct LimitCase {
    const char* name;
    Network network;
    ContentMode mode;
    MediaFacts facts;
    std::string caption;
    Verdict verdict;
    const char* reason = "";  // the refusal or warning; "" for ok
};

std::string repeated(std::size_t count, const std::string& piece) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// At each limit and one past it.
const LimitCase LIMIT_CASES[] = {
    {"telegram photo 10 MB", Network::Telegram, ContentMode::Post, image(100, 100, 10'000'000), "", Verdict::Ok},
    {"telegram photo past 10 MB", Network::Telegram, ContentMode::Post, image(100, 100, 10'000'001), "",
     Verdict::Refused, "the image is 10 MB; Telegram takes at most 10 MB"},
    {"telegram sides 10000", Network::Telegram, ContentMode::Post, image(5000, 5000), "", Verdict::Ok},
    {"telegram sides past 10000", Network::Telegram, ContentMode::Post, image(5001, 5000), "", Verdict::Refused,
     "the image is 5001\u00d75000 px; Telegram takes width and height of at most 10000 together"},
    {"telegram ratio 20", Network::Telegram, ContentMode::Post, image(4000, 200), "", Verdict::Ok},
    {"telegram ratio past 20", Network::Telegram, ContentMode::Post, image(4001, 200), "", Verdict::Refused,
     "the image is 4001\u00d7200 px, shape 20.01:1; Telegram takes 1:20 to 20:1"},
    {"telegram video 50 MB", Network::Telegram, ContentMode::Post, video(60, 1080, 1920, 50'000'000), "", Verdict::Ok},
    {"telegram video past 50 MB", Network::Telegram, ContentMode::Post, video(60, 1080, 1920, 50'000'001), "",
     Verdict::Refused, "the video is 50 MB; Telegram takes at most 50 MB"},
    {"telegram caption 1024", Network::Telegram, ContentMode::Post, image(10, 10), std::string(1024, 'a'), Verdict::Ok},
    {"telegram caption cut", Network::Telegram, ContentMode::Post, image(10, 10), std::string(1025, 'a'),
     Verdict::Warning, "the caption will be cut to 1,024 characters"},
    {"x half a second", Network::X, ContentMode::Post, video(0.5, 720, 1280), "", Verdict::Ok},
    {"x under half a second", Network::X, ContentMode::Post, video(0.4, 720, 1280), "", Verdict::Refused,
     "the video is 0.4 s long; X takes at least 0.5 s"},
    {"x 1280x1024", Network::X, ContentMode::Post, video(10, 1280, 1024), "", Verdict::Ok},
    // A phone's video: X documents 1280x1024, yet subscribers upload 1080p and X converts the rest.
    {"x phone 1080p", Network::X, ContentMode::Post, video(10, 1080, 1920), "", Verdict::Warning,
     "the video is 1080\u00d71920 px; X takes at most 1280\u00d71024 px (either way up) from an account without "
     "Premium"},
    {"x landscape 1080p", Network::X, ContentMode::Reel, video(10, 1920, 1080), "", Verdict::Warning},
    {"x 4k", Network::X, ContentMode::Post, video(10, 3840, 2160), "", Verdict::Warning},
    {"x 20 minutes from any account", Network::X, ContentMode::Post, video(1200, 720, 1280), "", Verdict::Ok},
    {"x past 20 minutes", Network::X, ContentMode::Post, video(1201, 720, 1280), "", Verdict::Warning,
     "the video is 20:01 long; X takes at most 20:00 from an account without Premium"},
    {"x 125 minutes", Network::X, ContentMode::Post, video(7500, 720, 1280), "", Verdict::Warning},
    {"x past 125 minutes", Network::X, ContentMode::Post, video(7501, 720, 1280), "", Verdict::Refused,
     "the video is 2:05:01 long; X takes at most 2:05:00"},
    {"x 512 MB", Network::X, ContentMode::Post, video(10, 720, 1280, 512'000'000), "", Verdict::Ok},
    {"x past 512 MB", Network::X, ContentMode::Post, video(10, 720, 1280, 512'000'001), "", Verdict::Warning,
     "the video is 512 MB; X takes at most 512 MB from an account without Premium"},
    {"x past 16 GB", Network::X, ContentMode::Post, video(10, 720, 1280, 16'000'000'001), "", Verdict::Refused,
     "the video is 16 GB; X takes at most 16 GB"},
    {"x under 32 px", Network::X, ContentMode::Post, video(10, 31, 64), "", Verdict::Refused,
     "the video is 31\u00d764 px; X takes at least 32\u00d732 px (either way up)"},
    {"x warnings together", Network::X, ContentMode::Post, video(10, 1080, 1920), std::string(281, 'a'),
     Verdict::Warning,
     "the video is 1080\u00d71920 px; X takes at most 1280\u00d71024 px (either way up) from an account without "
     "Premium; also the text will be cut to 280 weighted characters"},
    {"x 60 fps", Network::X, ContentMode::Post, video(10, 720, 1280, 1000, 60), "", Verdict::Ok},
    {"x past 60 fps", Network::X, ContentMode::Post, video(10, 720, 1280, 1000, 120), "", Verdict::Refused,
     "the video has 120 frames a second; X takes at most 60"},
    {"x image 5 MB", Network::X, ContentMode::Post, image(10, 10, 5'000'000), "", Verdict::Ok},
    {"x image past 5 MB", Network::X, ContentMode::Post, image(10, 10, 5'000'001), "", Verdict::Refused,
     "the image is 5 MB; X takes at most 5 MB"},
    {"x text cut", Network::X, ContentMode::Post, image(10, 10), std::string(281, 'a'), Verdict::Warning,
     "the text will be cut to 280 weighted characters"},
    {"x bare link weighs 23", Network::X, ContentMode::Post, image(10, 10), std::string(257, 'a') + " shop.com/sale",
     Verdict::Warning, "the text will be cut to 280 weighted characters"},
    {"x link to an unknown domain weighs its letters", Network::X, ContentMode::Post, image(10, 10),
     std::string(255, 'a') + " https://build.local/notes", Verdict::Warning,
     "the text will be cut to 280 weighted characters"},
    {"instagram 4:5", Network::Instagram, ContentMode::Post, image(800, 1000), "", Verdict::Ok},
    {"instagram taller than 4:5", Network::Instagram, ContentMode::Post, image(799, 1000), "", Verdict::Refused,
     "the image is 799\u00d71000 px, shape 1:1.25; Instagram takes 1:1.25 to 1.91:1"},
    {"instagram 1.91:1", Network::Instagram, ContentMode::Post, image(1910, 1000), "", Verdict::Ok},
    {"instagram panorama", Network::Instagram, ContentMode::Post, image(2000, 1000), "", Verdict::Refused,
     "the image is 2000\u00d71000 px, shape 2:1; Instagram takes 1:1.25 to 1.91:1"},
    {"instagram reel 3 s", Network::Instagram, ContentMode::Reel, video(3), "", Verdict::Ok},
    {"instagram reel under 3 s", Network::Instagram, ContentMode::Reel, video(2.9), "", Verdict::Refused,
     "the video is 2.9 s long; Instagram takes at least 3 s"},
    {"instagram reel 15 min", Network::Instagram, ContentMode::Post, video(900), "", Verdict::Ok},
    {"instagram reel past 15 min", Network::Instagram, ContentMode::Post, video(901), "", Verdict::Refused,
     "the video is 15:01 long; Instagram takes at most 15:00"},
    {"instagram reel 1920 across", Network::Instagram, ContentMode::Reel, video(30, 1920, 1080), "", Verdict::Ok},
    {"instagram reel phone", Network::Instagram, ContentMode::Reel, video(30, 1080, 1920), "", Verdict::Ok},
    {"instagram reel 4k", Network::Instagram, ContentMode::Reel, video(30, 3840, 2160), "", Verdict::Refused,
     "the video is 3840\u00d72160 px; Instagram takes at most 1920 px across"},
    {"instagram reel 4k tall", Network::Instagram, ContentMode::Post, video(30, 2160, 3840), "", Verdict::Refused,
     "the video is 2160\u00d73840 px; Instagram takes at most 1920 px across"},
    {"instagram reel 23.976 fps", Network::Instagram, ContentMode::Reel, video(30, 1080, 1920, 1000, 24000.0 / 1001),
     "", Verdict::Ok},
    {"instagram reel 23 fps", Network::Instagram, ContentMode::Reel, video(30, 1080, 1920, 1000, 23), "", Verdict::Ok},
    {"instagram reel 15 fps", Network::Instagram, ContentMode::Reel, video(30, 1080, 1920, 1000, 15), "",
     Verdict::Refused, "the video has 15 frames a second; Instagram takes at least 23"},
    {"instagram reel 60 fps", Network::Instagram, ContentMode::Reel, video(30, 1080, 1920, 1000, 60), "", Verdict::Ok},
    {"instagram reel 120 fps", Network::Instagram, ContentMode::Reel, video(30, 1080, 1920, 1000, 120), "",
     Verdict::Refused, "the video has 120 frames a second; Instagram takes at most 60"},
    {"instagram reel rate unknown", Network::Instagram, ContentMode::Reel, video(30, 1080, 1920, 1000, 0), "",
     Verdict::Ok},
    {"instagram 2200", Network::Instagram, ContentMode::Post, image(1000, 1000), repeated(2200, "\u00e9"), Verdict::Ok},
    {"instagram past 2200", Network::Instagram, ContentMode::Post, image(1000, 1000), repeated(2201, "\u00e9"),
     Verdict::Refused, "the caption is 2201 characters; Instagram takes at most 2,200"},
    {"instagram 30 tags", Network::Instagram, ContentMode::Post, image(1000, 1000), repeated(30, "#tag "), Verdict::Ok},
    {"instagram 31 tags", Network::Instagram, ContentMode::Post, image(1000, 1000), repeated(31, "#tag "),
     Verdict::Refused, "the caption has 31 hashtags; Instagram takes at most 30"},
    {"facebook reel 90 s", Network::Facebook, ContentMode::Reel, video(90, 540, 960), "", Verdict::Ok},
    {"facebook reel past 90 s", Network::Facebook, ContentMode::Reel, video(91), "", Verdict::Refused,
     "the video is 1:31 long; Facebook takes at most 1:30"},
    {"facebook reel too small", Network::Facebook, ContentMode::Reel, video(30, 504, 896), "", Verdict::Refused,
     "the video is 504\u00d7896 px; Facebook takes at least 960\u00d7540 px (either way up)"},
    {"facebook reel lying", Network::Facebook, ContentMode::Reel, video(30, 1920, 1080), "", Verdict::Refused,
     "the video is 1920\u00d71080 px, shape 1.78:1; Facebook takes 1:1.81 to 1:1.74"},
    {"facebook post video any length", Network::Facebook, ContentMode::Post, video(3600, 1920, 1080), "", Verdict::Ok},
    {"facebook post video mov", Network::Facebook, ContentMode::Post, video(10, 1920, 1080, 100'000, 30, "mov"), "",
     Verdict::Refused, "the video is MOV; Facebook takes MP4"},
    {"facebook reel 23.976 fps", Network::Facebook, ContentMode::Reel, video(30, 1080, 1920, 1000, 24000.0 / 1001), "",
     Verdict::Ok},
    {"facebook reel 20 fps", Network::Facebook, ContentMode::Reel, video(30, 1080, 1920, 1000, 20), "",
     Verdict::Refused, "the video has 20 frames a second; Facebook takes at least 24"},
    {"facebook post video 20 minutes", Network::Facebook, ContentMode::Post, video(1200, 1920, 1080), "", Verdict::Ok},
    {"facebook reel has no caution", Network::Facebook, ContentMode::Reel, video(90, 1080, 1920, 2'000'000'000), "",
     Verdict::Ok},
    {"youtube short 3 min", Network::YouTube, ContentMode::Reel, video(180), "", Verdict::Ok},
    {"youtube short past 3 min", Network::YouTube, ContentMode::Reel, video(181), "", Verdict::Refused,
     "the video is 3:01 long; YouTube takes at most 3:00"},
    {"youtube short wide", Network::YouTube, ContentMode::Reel, video(30, 1920, 1080), "", Verdict::Refused},
    {"youtube 15 minutes from any channel", Network::YouTube, ContentMode::Post, video(900), "", Verdict::Ok},
    {"youtube long, channel unknown", Network::YouTube, ContentMode::Post, video(901), "", Verdict::Warning,
     "the video is 15:01 long; YouTube takes videos over 15:00 only from a verified channel"},
    {"youtube past 12 hours", Network::YouTube, ContentMode::Post, video(12 * 3600 + 1), "", Verdict::Refused,
     "the video is 12:00:01 long; YouTube takes at most 12:00:00"},
    {"youtube description 5000 bytes", Network::YouTube, ContentMode::Post, video(60), std::string(5000, 'a'),
     Verdict::Ok},
    // The client sends each '<' as '\u2039', three bytes: the byte count is taken after that.
    {"youtube description with brackets", Network::YouTube, ContentMode::Post, video(60), "<" + std::string(4998, 'a'),
     Verdict::Warning, "the description will be cut to 5,000 bytes"},
    {"youtube image", Network::YouTube, ContentMode::Post, image(10, 10), "", Verdict::Warning,
     "YouTube takes videos only: images are not sent there"},
    {"linkedin 75 KB", Network::LinkedIn, ContentMode::Post, video(10, 1080, 1920, 75'000), "", Verdict::Ok},
    {"linkedin under 75 KB", Network::LinkedIn, ContentMode::Post, video(10, 1080, 1920, 74'999), "", Verdict::Refused,
     "the video is 74.9 KB; LinkedIn takes at least 75 KB"},
    {"linkedin mov", Network::LinkedIn, ContentMode::Post, video(10, 1080, 1920, 100'000, 30, "mov"), "",
     Verdict::Refused, "the video is MOV; LinkedIn takes MP4"},
    {"linkedin pixels", Network::LinkedIn, ContentMode::Post, image(7061, 5120), "", Verdict::Ok},
    {"linkedin past pixels", Network::LinkedIn, ContentMode::Post, image(7062, 5120), "", Verdict::Refused,
     "the image is 7062\u00d75120 px (36157440 pixels); LinkedIn takes at most 36152320 pixels"},
    {"linkedin webp", Network::LinkedIn, ContentMode::Post, image(10, 10, 100, "webp"), "", Verdict::Refused,
     "the image is WebP; LinkedIn takes JPEG, PNG, GIF"},
    {"pinterest 4 s", Network::Pinterest, ContentMode::Post, video(4), "", Verdict::Ok},
    {"pinterest under 4 s", Network::Pinterest, ContentMode::Post, video(3.9), "", Verdict::Refused},
    {"pinterest 1:2", Network::Pinterest, ContentMode::Post, video(10, 1000, 2000), "", Verdict::Ok},
    {"pinterest taller than 1:2", Network::Pinterest, ContentMode::Post, video(10, 999, 2000), "", Verdict::Refused},
    // Current Mastodon's own defaults, for an instance that did not tell its figures.
    {"mastodon image 16 MiB", Network::Mastodon, ContentMode::Post, image(7680, 4320, 16'777'216), "", Verdict::Ok},
    {"mastodon image past 16 MiB", Network::Mastodon, ContentMode::Post, image(10, 10, 16'777'217), "",
     Verdict::Refused, "the image is 16.7 MB; Mastodon takes at most 16.7 MB"},
    {"mastodon image past 7680x4320", Network::Mastodon, ContentMode::Post, image(7681, 4320), "", Verdict::Refused},
    {"mastodon 4k video at 120 fps", Network::Mastodon, ContentMode::Post, video(60, 3840, 2160, 103'809'024, 120), "",
     Verdict::Ok},
    {"mastodon video past 99 MiB", Network::Mastodon, ContentMode::Post, video(60, 1080, 1920, 103'809'025), "",
     Verdict::Refused, "the video is 103.8 MB; Mastodon takes at most 103.8 MB"},
    {"mastodon video past 3840x2160", Network::Mastodon, ContentMode::Post, video(60, 3840, 2161), "",
     Verdict::Refused},
    {"mastodon 500", Network::Mastodon, ContentMode::Post, image(10, 10), std::string(500, 'a'), Verdict::Ok},
    {"mastodon past 500", Network::Mastodon, ContentMode::Post, image(10, 10), std::string(501, 'a'), Verdict::Refused,
     "the caption counts 501 characters; the instance takes at most 500"},
    {"mastodon link counts 23", Network::Mastodon, ContentMode::Post, image(10, 10),
     std::string(476, 'a') + " https://example.com/" + std::string(300, 'p'), Verdict::Ok},
    {"caption not UTF-8", Network::Telegram, ContentMode::Post, image(10, 10), "caf\xE9 au lait", Verdict::Refused,
     "the caption is not valid UTF-8 text (byte 3)"},
    {"unreadable", Network::Telegram, ContentMode::Post,
     MediaFacts{.path = "/m/x.mp4", .is_video = true, .unreadable = "cannot read the video: moov atom not found"}, "",
     Verdict::Refused, "cannot read the video: moov atom not found"},
};

TEST(NetworkLimits, EachLimitHoldsAtItsFigureAndRefusesOnePast) {
    for (const LimitCase& c : LIMIT_CASES) {
        const PairCheck check = check_pair(c.network, c.facts, c.caption, settings_in(c.mode));
        EXPECT_EQ(check.verdict, c.verdict) << c.name << ": " << check.reason;
        if (*c.reason != '\0' || c.verdict == Verdict::Ok) {
            EXPECT_EQ(check.reason, c.reason) << c.name;
        }
    }
}

// Over 15 minutes, the channel's status.longUploadsStatus decides; in reel mode a Short is 3
// minutes at most anyway.
TEST(NetworkLimits, YouTubeTakesLongVideosFromVerifiedChannels) {
    const struct {
        const char* status;
        Verdict verdict;
        const char* reason;
    } cases[] = {
        {"allowed", Verdict::Ok, ""},
        {"eligible", Verdict::Warning,
         "the video is 20:00 long; YouTube takes videos over 15:00 once the channel is verified at "
         "https://www.youtube.com/verify"},
        {"disallowed", Verdict::Refused,
         "the video is 20:00 long; this YouTube channel may not upload videos over 15:00"},
        {"longUploadsUnspecified", Verdict::Warning,
         "the video is 20:00 long; YouTube takes videos over 15:00 only from a verified channel"},
        {"", Verdict::Warning, "the video is 20:00 long; YouTube takes videos over 15:00 only from a verified channel"},
    };
    for (const auto& c : cases) {
        RunSettings settings = settings_in();
        settings.youtube.long_uploads_status = c.status;
        const PairCheck check = check_pair(Network::YouTube, video(1200), "", settings);
        EXPECT_EQ(check.verdict, c.verdict) << c.status;
        EXPECT_EQ(check.reason, c.reason) << c.status;
        EXPECT_EQ(check_pair(Network::YouTube, video(900), "", settings).verdict, Verdict::Ok) << c.status;
    }
}

// A caption read from a file in another encoding is refused on every network, by the file's name
// and the offset of its first bad byte in that file.
TEST(NetworkLimits, ACaptionThatIsNotUtf8IsRefusedByItsFile) {
    ScratchFolder folder;
    folder.file("clip.txt",
                "\xEF\xBB\xBF"
                "Caf\xE9");
    MediaFacts facts = video(30);
    facts.path = (folder.path() / "clip.mp4").string();
    for (const Network network : ALL_NETWORKS) {
        const PairCheck check = check_pair(network, facts, caption_beside(facts.path), settings_in());
        EXPECT_EQ(check.verdict, Verdict::Refused) << network_label(network);
        EXPECT_EQ(check.reason, "clip.txt is not valid UTF-8 text (byte 6); save it as UTF-8")
            << network_label(network);
    }
    EXPECT_EQ(caption_refusal(facts.path, "Caf\xC3\xA9"), "");
}

TEST(NetworkLimits, MastodonUsesTheInstanceFigures) {
    RunSettings settings = settings_in();
    MastodonLimits limits;
    limits.max_characters = 1000;
    limits.image_size_limit = 2'000'000;
    limits.supported_mime_types = {"image/jpeg", "video/mp4"};
    settings.mastodon.profile = MastodonProfile{.username = "me", .instance = "social.example", .limits = limits};

    EXPECT_EQ(check_pair(Network::Mastodon, image(10, 10), std::string(1000, 'a'), settings).verdict, Verdict::Ok);
    EXPECT_EQ(check_pair(Network::Mastodon, image(10, 10), std::string(1001, 'a'), settings).verdict, Verdict::Refused);
    EXPECT_EQ(check_pair(Network::Mastodon, image(10, 10, 2'000'001), "", settings).reason,
              "the image is 2 MB; Mastodon takes at most 2 MB");
    EXPECT_EQ(check_pair(Network::Mastodon, image(10, 10, 100, "png"), "", settings).reason,
              "the instance does not take image/png files");
    EXPECT_EQ(check_pair(Network::Mastodon, video(10, 720, 1280, 1000, 30, "mov"), "", settings).reason,
              "the instance does not take video/quicktime files");
}

TEST(NetworkLimits, MastodonCountsLinksAndMentionsItsOwnWay) {
    const struct {
        std::string text;
        std::size_t length;
    } cases[] = {
        {"hello", 5},
        {"\u00e9t\u00e9 \U0001F600", 5},
        {"see https://example.com/a/very/long/path?q=1", 4 + 23},
        {"HTTP://EXAMPLE.COM", 23},
        {"@alice@mastodon.social hi", 6 + 3},
        {"cc @bob@example.org.", 3 + 4 + 1},
        {"mail me@example.org", 19},  // not a mention: no blank before "@"
        {"http:// alone", 13},
    };
    for (const auto& c : cases) EXPECT_EQ(mastodon_status_length(c.text), c.length) << c.text;
    EXPECT_EQ(mastodon_status_length("https://example.com", 30), 30u);
    EXPECT_EQ(hashtag_count("#one two#three #4 # #_x"), 3u);
}

// A batch of three files on Telegram and X: lines per file, counts per network, the question's text.
TEST(Preflight, ChecksEveryFileOnEveryTickedNetwork) {
    RunSettings settings = settings_in();
    settings.platforms.tick(Network::Telegram);
    settings.platforms.tick(Network::X);
    settings.dry_run = true;
    const std::vector<MediaJob> jobs = {
        {"/m/a.mp4", "a"}, {"/m/b.mp4", std::string(300, 'b')}, {"/m/c.mp4", "c"}, {"/m/d.mp4", "d"}};
    const std::map<std::string, MediaFacts> facts = {
        {"/m/a.mp4", video(10, 720, 1280)},
        {"/m/b.mp4", video(7600, 720, 1280)},
        {"/m/c.mp4", video(7600, 720, 1280, 60'000'000)},
        {"/m/d.mp4", video(7600, 720, 1280)},
    };
    std::vector<std::size_t> progress;
    std::vector<std::vector<std::string>> lines;  // each file's, as it was checked
    const PreflightReport report =
        run_preflight(jobs, settings,
                      {.progress = [&](std::size_t done, std::size_t total) { progress.push_back(done * 10 + total); },
                       .cancelled = {},
                       .probe =
                           [&](const std::string& path) {
                               MediaFacts found = facts.at(path);
                               found.path = path;
                               return found;
                           },
                       .checked =
                           [&](std::size_t index, const FileCheck& file) {
                               EXPECT_EQ(index, lines.size());
                               lines.push_back(preflight_lines(file));
                           }});

    EXPECT_EQ(report.files, 4u);
    EXPECT_EQ(report.pairs, 8u);
    EXPECT_EQ(progress, (std::vector<std::size_t>{14, 24, 34, 44}));
    EXPECT_EQ(report.refused_count(), 4u);
    EXPECT_EQ(report.reasons.size(), 2u);  // three files share one reason, kept once
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"  X: ok", "  Telegram: ok"}));
    EXPECT_EQ(lines[1], (std::vector<std::string>{"  X: refused: the video is 2:06:40 long; X takes at most 2:05:00",
                                                  "  Telegram: ok"}));
    EXPECT_EQ(report.notes, lines);  // a dry run keeps them for the run's log
    EXPECT_EQ(preflight_counts(report),
              (std::vector<std::string>{"  X: 1 ok, 3 refused", "  Telegram: 3 ok, 1 refused"}));
    EXPECT_EQ(refusal_text(report, jobs, 2),
              "X would refuse 3 files:\n"
              "  \u2022 b.mp4: the video is 2:06:40 long; X takes at most 2:05:00\n"
              "  \u2022 c.mp4: the video is 2:06:40 long; X takes at most 2:05:00\n"
              "  \u2026 and 1 more\n"
              "\n"
              "Telegram would refuse 1 file:\n"
              "  \u2022 c.mp4: the video is 60 MB; Telegram takes at most 50 MB");

    RunPlan plan{.platforms = {Network::X, Network::Telegram}, .dry_run = true};
    apply_preflight(plan, report, jobs);
    ASSERT_EQ(plan.settled.size(), 3u);
    ASSERT_EQ(plan.settled.at("/m/c.mp4").size(), 2u);
    EXPECT_EQ(plan.settled.at("/m/c.mp4")[1].reason, "the video is 60 MB; Telegram takes at most 50 MB");
    EXPECT_EQ(plan.file_notes.at("/m/a.mp4"), lines[0]);
    EXPECT_FALSE(nothing_allowed(report));
    EXPECT_EQ(plan.summary_notes.front(), "Check of every file on every selected platform:");

    int probed = 0;
    const PreflightReport cancelled = run_preflight(jobs, settings,
                                                    {.progress = {},
                                                     .cancelled = [&] { return probed == 2; },
                                                     .probe =
                                                         [&](const std::string& path) {
                                                             ++probed;
                                                             MediaFacts found = facts.at(path);
                                                             found.path = path;
                                                             return found;
                                                         }});
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.files, 2u);

    // A live run keeps no verdict lines; when every pair is refused, nothing is allowed.
    settings.dry_run = false;
    const PreflightReport refused_all = run_preflight({jobs[2]}, settings, {.probe = [&](const std::string& path) {
                                                          MediaFacts found = facts.at(path);
                                                          found.path = path;
                                                          return found;
                                                      }});
    EXPECT_TRUE(refused_all.notes.empty());
    EXPECT_TRUE(nothing_allowed(refused_all));
    EXPECT_TRUE(nothing_allowed_text(refused_all, {jobs[2]})
                    .starts_with("Nothing can be sent: every file would be refused on every selected platform.\n\nX "
                                 "would refuse 1 file:"));
}

// A broken install (the header reader's module missing): the check ends with the reader's own
// words instead of throwing out of the worker that runs it.
TEST(Preflight, AReaderThatCannotLoadEndsTheCheckWithItsReason) {
    RunSettings settings;
    settings.platforms.tick(Network::Telegram);
    const std::vector<MediaJob> jobs = {{"/m/a.jpg", "a"}, {"/m/b.jpg", "b"}, {"/m/c.jpg", "c"}};
    int probed = 0;
    PreflightReport report;
    EXPECT_NO_THROW(
        report = run_preflight(jobs, settings, {.progress = {}, .cancelled = {}, .probe = [&](const std::string& path) {
                                                    if (++probed == 2) {
                                                        module_symbol("libquintaro_missing.so", PROBE_MODULE_ENTRY,
                                                                      PROBE_MODULE_TASK);
                                                    }
                                                    return MediaFacts{.path = path, .format = "jpeg"};
                                                }}));
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_EQ(report.failure->kind(), FailureKind::LocalFile);
    const std::string message = report.failure->what();
    EXPECT_EQ(message.rfind("Cannot read media headers: the module libquintaro_missing.so is missing or broken (", 0),
              0u)
        << message;
    EXPECT_TRUE(message.ends_with("). Reinstall Quintaro.")) << message;
    EXPECT_EQ(probed, 2);
    EXPECT_EQ(report.files, 1u);
    EXPECT_FALSE(report.cancelled);
}

}  // namespace
}  // namespace quintaro

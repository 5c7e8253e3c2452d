#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "engine/errors.h"
#include "engine/timing.h"
#include "platforms/instagram/client.h"
#include "publishing/publisher.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::attempt_failure_of;
using testing::ClientTest;
using testing::expect_stopped_before_sending;
using testing::failure_of;
using testing::FakeService;
using testing::Pairs;
using testing::RecordedRequest;
using testing::Reply;
using testing::ScratchFolder;

// ---------------------------------------------------------------------------------------------
// The JPEG copy

using Rgb = std::array<int, 3>;

constexpr int WIDTH = 32;
constexpr int HEIGHT = 16;
// Quadrant colours of the fixtures: top left, top right, bottom left, bottom right.
constexpr Rgb RED{200, 30, 30}, GREEN{30, 200, 30}, BLUE{30, 30, 200}, YELLOW{220, 220, 40};

Rgb quadrant_colour(int x, int y) {
    const bool right = x >= WIDTH / 2, bottom = y >= HEIGHT / 2;
    return bottom ? (right ? YELLOW : BLUE) : (right ? GREEN : RED);
}

// A WIDTH x HEIGHT image of four coloured quadrants with `bands` channels: 1 is the red channel as
// grey, 4 adds a half-transparent alpha. `name` may carry saver options ("a.png[palette]").
void write_fixture(const std::filesystem::path& folder, const std::string& name, int bands, int orientation = 0) {
    std::vector<unsigned char> pixels;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const Rgb colour = quadrant_colour(x, y);
            for (int b = 0; b < bands; ++b) pixels.push_back(static_cast<unsigned char>(b < 3 ? colour[b] : 128));
        }
    }
    ASSERT_EQ(vips_init("engine_tests"), 0);
    VipsImage* image =
        vips_image_new_from_memory_copy(pixels.data(), pixels.size(), WIDTH, HEIGHT, bands, VIPS_FORMAT_UCHAR);
    ASSERT_NE(image, nullptr);
    if (orientation) vips_image_set_int(image, "orientation", orientation);
    const int written = vips_image_write_to_file(image, (folder / name).string().c_str(), nullptr);
    g_object_unref(image);
    ASSERT_EQ(written, 0) << vips_error_buffer();
}

// What the JPEG's segments before its image data say.
struct JpegLayout {
    int width = 0;
    int height = 0;
    int components = 0;
    bool exif = false;
    bool colour_profile = false;
    std::vector<int> sampling;    // per component, horizontal factor * 16 + vertical, as coded
    std::vector<int> luma_table;  // quantisation table 0 in the file's zigzag order
};

JpegLayout read_jpeg_layout(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    JpegLayout layout;
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return layout;
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
        const unsigned marker = bytes[at + 1];
        if (marker == 0xDA) break;  // start of scan: no more metadata
        const std::size_t length = (bytes[at + 2] << 8) | bytes[at + 3];
        const std::string head(bytes.begin() + at + 4, bytes.begin() + std::min(bytes.size(), at + 4 + 12));
        if (marker == 0xE1 && head.starts_with(std::string("Exif\0", 5))) layout.exif = true;
        if (marker == 0xE2 && head.starts_with("ICC_PROFILE")) layout.colour_profile = true;
        if (marker >= 0xC0 && marker <= 0xC2) {
            layout.height = (bytes[at + 5] << 8) | bytes[at + 6];
            layout.width = (bytes[at + 7] << 8) | bytes[at + 8];
            layout.components = bytes[at + 9];
            for (int c = 0; c < layout.components; ++c) layout.sampling.push_back(bytes[at + 10 + 3 * c + 1]);
        }
        if (marker == 0xDB) {
            for (std::size_t table = at + 4; table < at + 2 + length;) {
                const bool wide = (bytes[table] >> 4) != 0;
                const bool first = (bytes[table] & 0x0F) == 0;
                for (std::size_t i = 0; i < 64; ++i) {
                    const int value =
                        wide ? (bytes[table + 1 + 2 * i] << 8) | bytes[table + 2 + 2 * i] : bytes[table + 1 + i];
                    if (first) layout.luma_table.push_back(value);
                }
                table += 1 + (wide ? 128 : 64);
            }
        }
        at += 2 + length;
    }
    return layout;
}

// The luminance table that quality 95 gives: the example table of the JPEG standard (Annex K.1),
// scaled by 10% as the IJG encoder scales it for qualities of 50 and above, in zigzag order.
std::vector<int> quality_95_luma_table() {
    constexpr std::array<int, 64> annex_k = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                             14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                             18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    constexpr std::array<int, 64> zigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::vector<int> table;
    for (const int natural : zigzag) table.push_back(std::clamp((annex_k[natural] * 10 + 50) / 100, 1, 255));
    return table;
}

std::vector<int> sorted(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// The decoded pixels of a JPEG, and whether libvips finds an orientation in it.
struct Decoded {
    int width = 0;
    int height = 0;
    int bands = 0;
    bool orientation_tag = false;
    std::vector<unsigned char> pixels;

    Rgb at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * bands;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
};

// `upright` applies the EXIF orientation as the decoding path does: the reference for a copy.
Decoded decode(const std::string& path, bool upright = false) {
    Decoded decoded;
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    if (!image) return decoded;
    if (VipsImage* turned = nullptr; upright && vips_autorot(image, &turned, nullptr) == 0) {
        g_object_unref(image);
        image = turned;
    }
    decoded.width = vips_image_get_width(image);
    decoded.height = vips_image_get_height(image);
    decoded.bands = vips_image_get_bands(image);
    decoded.orientation_tag = vips_image_get_typeof(image, "orientation") != 0;
    std::size_t size = 0;
    auto* memory = static_cast<unsigned char*>(vips_image_write_to_memory(image, &size));
    decoded.pixels.assign(memory, memory + size);
    g_free(memory);
    g_object_unref(image);
    return decoded;
}

// How far an RGB copy is from its reference, per channel value; a grey reference stands for
// all three channels.
struct Difference {
    double mean = 0;
    int max = 0;
};

Difference difference(const Decoded& copy, const Decoded& reference) {
    if (copy.width != reference.width || copy.height != reference.height || copy.pixels.empty()) return {255, 255};
    Difference d;
    double total = 0;
    for (int y = 0; y < copy.height; ++y) {
        for (int x = 0; x < copy.width; ++x) {
            const Rgb seen = copy.at(x, y);
            const std::size_t at = (static_cast<std::size_t>(y) * reference.width + x) * reference.bands;
            for (int c = 0; c < 3; ++c) {
                const int gap = std::abs(seen[c] - reference.pixels[at + std::min(c, reference.bands - 1)]);
                total += gap;
                d.max = std::max(d.max, gap);
            }
        }
    }
    d.mean = total / (3.0 * copy.width * copy.height);
    return d;
}

// A picture whose every turn and mirror looks different: red grows to the right, green downwards,
// blue by quadrant; `noisy` adds noise that no encoder compresses well.
void write_picture(const std::filesystem::path& folder, const std::string& name, int width, int height, int bands,
                   int orientation, bool colour_profile, bool noisy = false) {
    std::vector<unsigned char> pixels;
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = noisy ? static_cast<int>(state % 96) - 48 : 0;
            const int quadrant = (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0);
            const std::array<int, 3> rgb = {x * 255 / width, y * 255 / height, 40 + 60 * quadrant};
            for (int b = 0; b < bands; ++b)
                pixels.push_back(static_cast<unsigned char>(std::clamp(rgb[b] + noise, 0, 255)));
        }
    }
    ASSERT_EQ(vips_init("engine_tests"), 0);
    VipsImage* image =
        vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands, VIPS_FORMAT_UCHAR);
    ASSERT_NE(image, nullptr);
    if (orientation) vips_image_set_int(image, "orientation", orientation);
    if (colour_profile) {
        VipsBlob* profile = nullptr;
        ASSERT_EQ(vips_profile_load("sRGB", &profile, nullptr), 0) << vips_error_buffer();
        vips_image_set_blob_copy(image, "icc-profile-data", VIPS_AREA(profile)->data, VIPS_AREA(profile)->length);
        vips_area_unref(VIPS_AREA(profile));
    }
    const int written = vips_image_write_to_file(image, (folder / name).string().c_str(), nullptr);
    g_object_unref(image);
    ASSERT_EQ(written, 0) << vips_error_buffer();
}

std::vector<unsigned char> from_base64(const std::string& text) {
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    bytes.resize(static_cast<std::size_t>(std::max(length, 0)) -
                 static_cast<std::size_t>(std::count(text.begin(), text.end(), '=')));
    return bytes;
}

const std::vector<int> CHROMA_420 = {0x22, 0x11, 0x11};

bool near(const Rgb& seen, const Rgb& wanted) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(seen[i] - wanted[i]) > 12) return false;
    }
    return true;
}

std::string describe(const Rgb& c) {
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

TEST(InstagramJpeg, UprightRgbCopyWithoutMetadata) {
    struct Case {
        const char* label;
        const char* written_as;  // fixture name with saver options
        const char* source;
        int bands;
        int orientation;
        int width, height;
        std::array<Rgb, 4> quadrants;  // top left, top right, bottom left, bottom right of the copy
    };
    const Rgb grey_red{200, 200, 200}, grey_blue{30, 30, 30}, grey_yellow{220, 220, 220};
    const std::vector<Case> cases = {
        {"PNG with alpha", "alpha.png", "alpha.png", 4, 0, WIDTH, HEIGHT, {RED, GREEN, BLUE, YELLOW}},
        {"WebP with alpha", "alpha.webp[lossless]", "alpha.webp", 4, 0, WIDTH, HEIGHT, {RED, GREEN, BLUE, YELLOW}},
        {"palette PNG", "palette.png[palette]", "palette.png", 3, 0, WIDTH, HEIGHT, {RED, GREEN, BLUE, YELLOW}},
        {"grey PNG", "grey.png", "grey.png", 1, 0, WIDTH, HEIGHT, {grey_red, grey_blue, grey_blue, grey_yellow}},
        // Stored sideways: turned a quarter clockwise, the stored top left lands top right.
        {"JPEG with orientation 6", "turned.jpg[Q=100]", "turned.jpg", 3, 6, HEIGHT, WIDTH, {BLUE, RED, YELLOW, GREEN}},
        {"WebP with orientation 6",
         "turned.webp[lossless]",
         "turned.webp",
         3,
         6,
         HEIGHT,
         WIDTH,
         {BLUE, RED, YELLOW, GREEN}},
        {"JPEG with orientation 3", "upside.jpg[Q=100]", "upside.jpg", 3, 3, WIDTH, HEIGHT, {YELLOW, BLUE, GREEN, RED}},
    };
    // A lambda per case, so that a failed ASSERT ends only its own case.
    const auto check = [](const Case& c) {
        ScratchFolder sources, output;
        write_fixture(sources.path(), c.written_as, c.bands, c.orientation);
        const std::string source = (sources.path() / c.source).string();

        const std::string copy = prepare_instagram_jpeg(source, output.path().string());

        EXPECT_EQ(copy, (output.path() / ("ig_" + std::filesystem::path(c.source).stem().string() + ".jpg")).string());
        const JpegLayout layout = read_jpeg_layout(copy);
        EXPECT_EQ(layout.components, 3);
        EXPECT_FALSE(layout.exif);
        EXPECT_FALSE(layout.colour_profile);
        const Decoded pixels = decode(copy);
        ASSERT_EQ(pixels.bands, 3);
        EXPECT_FALSE(pixels.orientation_tag);
        ASSERT_EQ(pixels.width, c.width);
        ASSERT_EQ(pixels.height, c.height);
        const int w = pixels.width, h = pixels.height;
        const std::array<std::pair<int, int>, 4> centres = {
            {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}}};
        for (std::size_t q = 0; q < 4; ++q) {
            const Rgb seen = pixels.at(centres[q].first, centres[q].second);
            EXPECT_TRUE(near(seen, c.quadrants[q]))
                << "quadrant " << q << ": " << describe(seen) << " instead of " << describe(c.quadrants[q]);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        check(c);
    }
}

TEST(InstagramJpeg, SameNameReplacesTheEarlierCopy) {
    ScratchFolder sources, output;
    write_fixture(sources.path(), "day.one.png", 3);
    write_fixture(sources.path(), "day.one.jpg", 3, 6);
    const std::string out = output.path().string();
    const std::string first = prepare_instagram_jpeg((sources.path() / "day.one.png").string(), out);
    const std::string second = prepare_instagram_jpeg((sources.path() / "day.one.jpg").string(), out);
    EXPECT_EQ(first, (output.path() / "ig_day.one.jpg").string());
    EXPECT_EQ(second, first);
    EXPECT_EQ(decode(second).width, HEIGHT);  // the turned one
}

TEST(InstagramJpeg, UnreadableImageIsAnAppErrorNamingTheFile) {
    ScratchFolder sources, output;
    const std::string text = sources.file("notes.png", "this is not an image");
    const std::string missing = (sources.path() / "missing.jpg").string();
    write_fixture(sources.path(), "whole.png", 3);
    std::string png;
    {
        std::ifstream in(sources.path() / "whole.png", std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cut = sources.file("cut.png", png.substr(0, png.size() / 2));
    write_picture(sources.path(), "whole.jpg", 48, 32, 3, 6, false);
    std::string jpeg;
    {
        std::ifstream in(sources.path() / "whole.jpg", std::ios::binary);
        jpeg.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cut_jpeg = sources.file("cut.jpg", jpeg.substr(0, jpeg.size() / 2));

    for (const std::string& path : {text, missing, cut, cut_jpeg}) {
        const std::string message = failure_of([&] { prepare_instagram_jpeg(path, output.path().string()); });
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_TRUE(message.starts_with("Cannot open the image ") ||
                    message.starts_with("Could not make the Instagram JPEG copy of "))
            << message;
    }
}

TEST(InstagramJpeg, JpegIsTurnedWithoutDecodingWhenTheTurnIsPerfect) {
    struct Case {
        std::string label;
        int width, height, bands, orientation;
        bool lossless;
        std::string saved_as = "photo.jpg[Q=80,subsample_mode=on]";  // 4:2:0: MCUs of 16x16 pixels
    };
    std::vector<Case> cases;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        cases.push_back({"orientation " + std::to_string(orientation), 48, 32, 3, orientation, true});
    }
    cases.push_back({"transpose of partial MCUs", 40, 24, 3, 5, true});
    cases.push_back({"quarter turn of partial MCUs", 40, 24, 3, 6, false});
    cases.push_back({"mirror of partial MCUs", 40, 24, 3, 2, false});
    cases.push_back({"4:4:4, MCUs of 8x8", 40, 24, 3, 7, true, "photo.jpg[Q=95]"});
    cases.push_back({"progressive", 48, 32, 3, 8, true, "photo.jpg[Q=80,subsample_mode=on,interlace]"});
    cases.push_back({"grey JPEG", 48, 32, 1, 6, false});

    const auto check = [](const Case& c) {
        ScratchFolder sources, output;
        write_picture(sources.path(), c.saved_as, c.width, c.height, c.bands, c.orientation, c.bands == 3);
        const std::string source = (sources.path() / "photo.jpg").string();
        const JpegLayout before = read_jpeg_layout(source);
        ASSERT_TRUE(before.exif);
        ASSERT_EQ(before.colour_profile, c.bands == 3);

        const JpegLayout after = read_jpeg_layout(prepare_instagram_jpeg(source, output.path().string()));

        EXPECT_EQ(after.components, 3);
        EXPECT_FALSE(after.exif);
        EXPECT_FALSE(after.colour_profile);
        if (c.lossless) {
            // The source's own coding, unchanged: the same quantisation (transposed with the image
            // for orientations 5 to 8) and chroma subsampling.
            EXPECT_EQ(sorted(after.luma_table), sorted(before.luma_table));
            EXPECT_NE(after.luma_table, quality_95_luma_table());
            EXPECT_EQ(after.sampling, before.sampling);
        } else {
            EXPECT_EQ(after.luma_table, quality_95_luma_table());
            EXPECT_EQ(after.sampling, CHROMA_420);
        }
        const Decoded reference = decode(source, /*upright=*/true);
        const Decoded copy = decode((output.path() / "ig_photo.jpg").string());
        EXPECT_FALSE(copy.orientation_tag);
        ASSERT_EQ(std::make_pair(copy.width, copy.height), std::make_pair(reference.width, reference.height));
        const Difference gap = difference(copy, reference);
        // The lossless turn only meets the rounding of the inverse DCT taken the other way round.
        EXPECT_LE(gap.mean, c.lossless ? 0.5 : 3.0);
        if (c.lossless) {
            EXPECT_LE(gap.max, 4);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        check(c);
    }
}

TEST(InstagramJpeg, DecodedCopyIsQuality95With420ChromaAndNoMetadata) {
    // Both sources carry a colour profile and the orientation 6; the image library applies the
    // orientation of a WebP and not that of a PNG.
    for (const auto& [name, width, height] : {std::tuple{"photo.png", 48, 32}, std::tuple{"photo.webp", 32, 48}}) {
        SCOPED_TRACE(name);
        ScratchFolder sources, output;
        write_picture(sources.path(), name, 48, 32, 3, 6, true);
        const std::string source = (sources.path() / name).string();

        const JpegLayout layout = read_jpeg_layout(prepare_instagram_jpeg(source, output.path().string()));

        EXPECT_EQ(layout.sampling, CHROMA_420);
        EXPECT_EQ(layout.luma_table, quality_95_luma_table());
        EXPECT_FALSE(layout.exif);
        EXPECT_FALSE(layout.colour_profile);
        EXPECT_EQ(std::make_pair(layout.width, layout.height), std::make_pair(width, height));
    }
}

TEST(InstagramJpeg, CopyOverTheLimitIsScaledDownAndSaysSo) {
    ScratchFolder sources, output;
    write_picture(sources.path(), "noise.png", 96, 64, 3, 0, false, /*noisy=*/true);
    const std::string source = (sources.path() / "noise.png").string();
    const std::uintmax_t full = std::filesystem::file_size(prepare_instagram_jpeg(source, output.path().string()));
    std::vector<std::string> lines;
    const LogCallback log = [&](const std::string& line) { lines.push_back(line); };

    const std::string copy = prepare_instagram_jpeg(source, output.path().string(), log, full / 2);

    EXPECT_LE(std::filesystem::file_size(copy), full / 2);
    const JpegLayout layout = read_jpeg_layout(copy);
    EXPECT_LT(layout.width, 96);
    EXPECT_NEAR(static_cast<double>(layout.width) / layout.height, 1.5, 0.1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("  Instagram copy scaled down to " + std::to_string(layout.width) + "×" +
                                     std::to_string(layout.height) + " pixels to stay within "))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" MB.")) << lines[0];
}

TEST(InstagramJpeg, LosslessTurnOverTheLimitIsDecodedInstead) {
    ScratchFolder sources, output;
    write_picture(sources.path(), "noise.jpg[Q=100]", 48, 32, 3, 6, false, /*noisy=*/true);
    const std::string source = (sources.path() / "noise.jpg").string();
    const std::string lossless = prepare_instagram_jpeg(source, output.path().string());
    ASSERT_NE(read_jpeg_layout(lossless).luma_table, quality_95_luma_table());
    const std::uintmax_t limit = std::filesystem::file_size(lossless) - 1;
    std::vector<std::string> lines;

    const std::string copy = prepare_instagram_jpeg(
        source, output.path().string(), [&](const std::string& line) { lines.push_back(line); }, limit);

    EXPECT_LE(std::filesystem::file_size(copy), limit);
    const JpegLayout layout = read_jpeg_layout(copy);
    EXPECT_EQ(layout.luma_table, quality_95_luma_table());
    EXPECT_EQ(std::make_pair(layout.width, layout.height), std::make_pair(32, 48));
    EXPECT_TRUE(lines.empty());
}

// A GIF (named .jpg) whose 2x2 frame sits at 15917 x 12032 on its logical screen.
const std::string GIF_BOMB = "R0lGODlhAgACAPAAAP8AAAAAACH5BAAAAAAALAAAAC0tPgACAAIAAAIChFEAOw==";

// A GIF with one 12000 x 9000 frame (108 megapixels) and almost no image data, padded with a
// comment to a size that could hold that many pixels.
std::string large_frame_gif() {
    std::string gif("GIF89a\x02\x00\x02\x00\xF0\x00\x00\xFF\x00\x00\x00\x00\x00", 19);
    gif += "\x21\xFE";
    for (int i = 0; i < 10; ++i) gif += '\xFF' + std::string(255, 'x');
    gif += '\x00';
    // The frame at 0,0 of 12000 x 9000 (little-endian), then two bytes of image data.
    gif += std::string("\x2C\x00\x00\x00\x00\xE0\x2E\x28\x23\x00\x02\x02\x84\x51\x00\x3B", 16);
    return gif;
}

TEST(InstagramJpeg, ImplausibleSizeIsRefusedBeforeDecoding) {
    ScratchFolder sources, output;
    const std::vector<unsigned char> bomb = from_base64(GIF_BOMB);
    ASSERT_EQ(bomb.size(), 46u);
    const std::string bomb_path = sources.file("bomb.jpg", std::string(bomb.begin(), bomb.end()));
    const std::string large_path = sources.file("large.gif", large_frame_gif());

    EXPECT_EQ(failure_of([&] { prepare_instagram_jpeg(bomb_path, output.path().string()); }),
              "Cannot open the image " + bomb_path +
                  ": it declares 15917×12032 pixels in a 46-byte file; refusing to decode it.");
    EXPECT_EQ(failure_of([&] { prepare_instagram_jpeg(large_path, output.path().string()); }),
              "Cannot open the image " + large_path +
                  ": it declares 12000×9000 pixels, more than 100 megapixels; refusing to decode it.");
    EXPECT_TRUE(std::filesystem::is_empty(output.path()));
}

// ---------------------------------------------------------------------------------------------
// Containers

const std::string PAGE_TOKEN = "EAAB-page-token-ig-123456";
const std::string VERSION = "v26.0";
const ManagedMetaAccount PAGE{"111", "Bakery", PAGE_TOKEN, "17841", "bakery.ig"};
// PAGE found and chosen; Instagram needs no user token.
const MetaAccount ACCOUNT{"", VERSION, {PAGE}, PAGE.display_name()};
const std::string IMAGE_URL = "https://res.cloudinary.example/demo/image/upload/ig_loaf.jpg";

Reply status_code(const std::string& status) { return {200, R"({"status_code":")" + status + R"(","id":"c1"})"}; }

class InstagramClient : public ClientTest {
protected:
    InstagramClient() : ClientTest({{&Endpoints::graph}}) {}

    timing::VirtualClock clock;
    std::vector<double> poll_times;
    double start = clock.now();

    static std::string at(const std::string& object_path) { return "/" + VERSION + "/" + object_path; }

    void answer(Reply create, std::vector<Reply> statuses, Reply detail = {200, "{}"},
                Reply publish = {200, R"({"id":"m1"})"}) {
        fake.reply("POST", at("17841/media"), std::move(create));
        fake.reply("POST", at("17841/media_publish"), std::move(publish));
        fake.reply("GET", at("m1"), {200, R"({"permalink":"https://www.instagram.com/p/ABC123/","id":"m1"})"});
        fake.handle("GET", at("c1"), [this, statuses, detail](const RecordedRequest& sent) {
            if (sent.query_value("fields") == "status") return detail;
            poll_times.push_back(clock.now() - start);
            return statuses.at(std::min(poll_times.size(), statuses.size()) - 1);
        });
    }
    std::string post(const std::string& caption, bool video, const StopPredicate& stop = {}) {
        CallContext stoppable = call;
        stoppable.stop = stop;
        return post_instagram_media(ACCOUNT, IMAGE_URL, caption, video, stoppable).id;
    }
};

const Reply CREATED{200, R"({"id":"c1"})"};

TEST_F(InstagramClient, ContainerIsCreatedPolledEveryEightSecondsAndPublished) {
    answer(CREATED, {{200, "{}"}, status_code("IN_PROGRESS"), status_code("IN_PROGRESS"), status_code("FINISHED")});

    EXPECT_EQ(post("Fresh bread", false), "m1");

    EXPECT_EQ(fake.requests("POST", at("17841/media")).at(0).form(),
              (Pairs{{"access_token", PAGE_TOKEN}, {"image_url", IMAGE_URL}, {"caption", "Fresh bread"}}));
    EXPECT_EQ(fake.requests("GET", at("c1")).at(0).query,
              (Pairs{{"fields", "status_code"}, {"access_token", PAGE_TOKEN}}));
    EXPECT_EQ(fake.requests("POST", at("17841/media_publish")).at(0).form(),
              (Pairs{{"creation_id", "c1"}, {"access_token", PAGE_TOKEN}}));
    EXPECT_EQ(poll_times, (std::vector<double>{8, 16, 24, 32}));
    EXPECT_EQ(lines, (std::vector<std::string>{"  Instagram media container created; waiting for processing ...",
                                               "  Instagram media status: IN_PROGRESS",
                                               "  Instagram media status: FINISHED"}));
}

TEST_F(InstagramClient, ContainerFieldsByKindAndCaption) {
    struct Case {
        const char* label;
        const char* caption;
        bool video;
        Pairs expected;
    };
    const std::vector<Case> cases = {
        {"image with caption",
         "Hi",
         false,
         {{"access_token", PAGE_TOKEN}, {"image_url", IMAGE_URL}, {"caption", "Hi"}}},
        {"image without caption", "", false, {{"access_token", PAGE_TOKEN}, {"image_url", IMAGE_URL}}},
        {"video is always a Reel",
         "Hi",
         true,
         {{"access_token", PAGE_TOKEN}, {"video_url", IMAGE_URL}, {"media_type", "REELS"}, {"caption", "Hi"}}},
    };
    answer(CREATED, {status_code("PUBLISHED")});
    for (const auto& c : cases) {
        fake.clear();
        post(c.caption, c.video);
        EXPECT_EQ(fake.requests("POST", at("17841/media")).at(0).form(), c.expected) << c.label;
    }
}

TEST_F(InstagramClient, StatusIsLoggedOncePerChangeAndABackToEmptyToo) {
    answer(CREATED, {status_code("IN_PROGRESS"), status_code(""), status_code(""), status_code("FINISHED")});
    post("", false);
    EXPECT_EQ(lines, (std::vector<std::string>{"  Instagram media container created; waiting for processing ...",
                                               "  Instagram media status: IN_PROGRESS",
                                               "  Instagram media status: ", "  Instagram media status: FINISHED"}));
}

TEST_F(InstagramClient, PublishAnswerWithoutIdGivesTheContainerId) {
    answer(CREATED, {status_code("FINISHED")}, {}, {200, R"({"success":true})"});
    EXPECT_EQ(post("", false), "c1");
}

// The post is out before its address is read: a failed read keeps the id, says so in one line and
// fails nothing.
TEST_F(InstagramClient, AddressIsThePermalinkAndAFailedReadKeepsTheId) {
    struct Case {
        const char* name;
        Reply permalink;
        const char* address;
        const char* last_line;
    };
    const std::vector<Case> cases = {
        {"permalink",
         {200, R"({"permalink":"https://www.instagram.com/p/ABC123/","id":"m1"})"},
         "https://www.instagram.com/p/ABC123/",
         "  Instagram media status: FINISHED"},
        {"refused",
         {400, R"({"error":{"message":"Unsupported get request","code":100}})"},
         "",
         "  Instagram address not read: Instagram address lookup failed (HTTP 400): Unsupported get request"},
        {"no permalink", {200, R"({"id":"m1"})"}, "", "  Instagram address not read: the answer has no permalink"},
    };
    for (const auto& c : cases) {
        fake.clear();
        lines.clear();
        answer(CREATED, {status_code("FINISHED")});
        fake.reply("GET", at("m1"), c.permalink);
        const PostRef media = post_instagram_media(ACCOUNT, IMAGE_URL, "x", false, call);
        EXPECT_EQ(media.id, "m1") << c.name;
        EXPECT_EQ(media.address, c.address) << c.name;
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), c.last_line) << c.name;
        EXPECT_EQ(fake.requests("GET", at("m1")).at(0).query,
                  (Pairs{{"fields", "permalink"}, {"access_token", PAGE_TOKEN}}))
            << c.name;
    }
}

// STOP pressed once the media is published leaves the post done, without its address.
TEST_F(InstagramClient, StopAfterPublishingKeepsTheId) {
    answer(CREATED, {status_code("FINISHED")});
    CallContext stoppable = call;
    stoppable.stop = [this] { return fake.count("POST", at("17841/media_publish")) > 0; };
    const PostRef media = post_instagram_media(ACCOUNT, IMAGE_URL, "x", false, stoppable);
    EXPECT_EQ(media.id, "m1");
    EXPECT_EQ(media.address, "");
    EXPECT_EQ(lines.back(), "  Instagram address not read: Stopped.");
    EXPECT_EQ(fake.count("GET", at("m1")), 0u);
}

TEST_F(InstagramClient, EachFailure) {
    struct Case {
        const char* label;
        Reply create;
        std::vector<Reply> statuses;
        Reply detail;
        Reply publish;
        const char* expected;
        std::size_t status_requests;
    };
    const Reply published{200, R"({"id":"m1"})"};
    const Reply no_detail{200, "{}"};
    const std::vector<Case> cases = {
        {"error with detail",
         CREATED,
         {status_code("IN_PROGRESS"), status_code("ERROR")},
         {200, R"({"status":"Error: Media ID is not available","id":"c1"})"},
         published,
         "Instagram rejected this media (ERROR): Error: Media ID is not available",
         2},
        {"expired, detail refused",
         CREATED,
         {status_code("EXPIRED")},
         {500, R"({"status":"Expired in 24 h"})"},
         published,
         "Instagram rejected this media (EXPIRED): Expired in 24 h",
         1},
        {"error without detail",
         CREATED,
         {status_code("ERROR")},
         no_detail,
         published,
         "Instagram rejected this media (ERROR): no detail",
         1},
        {"never finished",
         CREATED,
         {status_code("IN_PROGRESS")},
         no_detail,
         published,
         "Instagram media did not finish processing in time. It may publish later; check the Instagram app.",
         75},
        {"status refused",
         CREATED,
         {{400, R"({"error":{"message":"Invalid container"}})"}},
         no_detail,
         published,
         "Instagram container status failed (HTTP 400): Invalid container",
         1},
        {"creation refused",
         {400, R"({"error":{"message":"Only photo or video can be accepted as media type."}})"},
         {},
         no_detail,
         published,
         "Instagram media creation failed (HTTP 400): Only photo or video can be accepted as media type.",
         0},
        {"creation not JSON",
         {200, "<html/>", "text/html"},
         {},
         no_detail,
         published,
         "Instagram media creation failed (HTTP 200): <html/>",
         0},
        {"no container id",
         {200, R"({"id":""})"},
         {},
         no_detail,
         published,
         "Instagram did not return a media container id.",
         0},
        {"publish refused",
         CREATED,
         {status_code("FINISHED")},
         no_detail,
         {500, R"({"error":{"message":"An unknown error occurred"}})"},
         "Instagram publish failed (HTTP 500): An unknown error occurred",
         1},
        {"token echoed",
         {400, R"({"error":{"message":"Bad token EAAB-page-token-ig-123456"}})"},
         {},
         no_detail,
         published,
         "Instagram media creation failed (HTTP 400): Bad token <hidden>",
         0},
    };
    for (const auto& c : cases) {
        fake.clear();
        poll_times.clear();
        start = clock.now();
        answer(c.create, c.statuses.empty() ? std::vector<Reply>{status_code("FINISHED")} : c.statuses, c.detail,
               c.publish);
        EXPECT_EQ(failure_of([&] { post("x", false); }), c.expected) << c.label;
        EXPECT_EQ(poll_times.size(), c.status_requests) << c.label;
    }
}

TEST_F(InstagramClient, PageWithoutInstagramSendsNothing) {
    MetaAccount account = ACCOUNT;
    account.pages.at(0).ig_id.clear();
    EXPECT_EQ(failure_of([&] { post_instagram_media(account, IMAGE_URL, "x", false, call); }),
              "This Page has no linked Instagram account. Link one in the Facebook Page settings first.");
    account.page_choice.clear();
    EXPECT_EQ(failure_of([&] { post_instagram_media(account, IMAGE_URL, "x", false, call); }),
              "Selected Page not found \u2014 click 'Find My Pages' again.");
    EXPECT_TRUE(fake.requests().empty());
}

// Once STOP is set the container is not even created: nothing reaches Graph.
TEST_F(InstagramClient, PostAfterStopSendsNothing) {
    answer(CREATED, {status_code("FINISHED")});
    CallContext stopped = call;
    stopped.stop = [] { return true; };
    expect_stopped_before_sending({{"post", [&] { post_instagram_media(ACCOUNT, IMAGE_URL, "x", false, stopped); }}},
                                  fake);
}

TEST_F(InstagramClient, StopEndsTheWaitWithinAQuarterSecond) {
    answer(CREATED, {status_code("IN_PROGRESS")});
    double stopped_at = 0;
    const StopPredicate stop = [&] { return clock.now() - start >= 9.6; };
    EXPECT_EQ(failure_of([&] {
                  try {
                      post("x", false, stop);
                  } catch (...) {
                      stopped_at = clock.now() - start;  // when the call gave up, not when it noticed
                      throw;
                  }
              }),
              "Stopped while waiting for Instagram.");
    EXPECT_EQ(poll_times, (std::vector<double>{8}));
    EXPECT_LE(stopped_at, 9.6 + 0.25);
    EXPECT_EQ(fake.count("POST", at("17841/media_publish")), 0u);
}

// ---------------------------------------------------------------------------------------------
// A run to Facebook and Instagram through the per-file publisher

class InstagramRun : public ::testing::Test {
protected:
    timing::VirtualClock clock;
    FakeService fake;
    ScratchFolder media, temp;
    std::vector<std::string> lines;
    LogCallback log = [this](const std::string& line) { lines.push_back(line); };
    // The call context of one publishing attempt: the log above, `stop`, the fake's addresses.
    CallContext call_with(const StopPredicate& stop = {}) const {
        Endpoints endpoints;
        endpoints.graph = fake.url();
        endpoints.cloudinary = fake.url() + "/v1_1";
        return {.log = log, .stop = stop, .endpoints = endpoints};
    }
    int uploads = 0;

    void SetUp() override {
        const auto& steps = publishing_steps();
        if (std::none_of(steps.begin(), steps.end(),
                         [](const PublishStep& step) { return step.network == Network::Instagram; })) {
            GTEST_SKIP() << "the publisher has no instagram row";
        }
        fake.handle("POST", "/v1_1/demo/image/upload", [this](const RecordedRequest&) {
            const std::string id = "staged-" + std::to_string(++uploads);
            return Reply{200,
                         R"({"secure_url":"https://res.example/demo/)" + id + R"(.jpg","public_id":")" + id + "\"}"};
        });
        fake.reply("POST", "/v1_1/demo/image/destroy", {200, R"({"result":"ok"})"});
        fake.reply("POST", "/" + VERSION + "/111/photos", {200, R"({"id":"p1","post_id":"111_p1"})"});
        fake.reply("POST", "/" + VERSION + "/17841/media", {200, R"({"id":"c1"})"});
        fake.reply("POST", "/" + VERSION + "/17841/media_publish", {200, R"({"id":"m1"})"});
    }

    RunSettings settings() const {
        RunSettings settings;
        settings.platforms.tick(Network::Facebook);
        settings.platforms.tick(Network::Instagram);
        settings.meta.pages = {PAGE};
        settings.meta.page_choice = PAGE.display_name();
        settings.meta.graph_version = VERSION;
        settings.cloud = {"demo", "key1", "secret1"};
        settings.dry_run = false;
        settings.networks_at_once = 1;  // Facebook, then Instagram
        return settings;
    }

    std::vector<std::string> values_of(const std::string& method, const std::string& path, const std::string& field) {
        std::vector<std::string> values;
        for (const auto& sent : fake.requests(method, path)) {
            for (const auto& [name, value] : sent.form()) {
                if (name == field) values.push_back(value);
            }
            if (const auto* part = sent.part(field)) values.push_back(part->file_name);
        }
        return values;
    }
};

TEST_F(InstagramRun, EachImageIsStagedOnceAsItsUprightJpegCopyAndDeleted) {
    write_fixture(media.path(), "logo.png", 4);
    write_fixture(media.path(), "portrait.jpg[Q=100]", 3, 6);
    fake.reply("GET", "/" + VERSION + "/c1", status_code("FINISHED"));

    for (const char* file : {"logo.png", "portrait.jpg"}) {
        DoneSet done;
        _publish_one(MediaJob{(media.path() / file).string(), "Caption"}, settings(), temp.path().string(), done,
                     call_with());
        EXPECT_EQ(done, (DoneSet{Network::Facebook, Network::Instagram})) << file;
    }

    EXPECT_EQ(values_of("POST", "/v1_1/demo/image/upload", "file"),
              (std::vector<std::string>{"ig_logo.jpg", "ig_portrait.jpg"}));
    EXPECT_EQ(values_of("POST", "/" + VERSION + "/111/photos", "source"),
              (std::vector<std::string>{"logo.png", "portrait.jpg"}));  // Facebook takes the files themselves
    EXPECT_EQ(
        values_of("POST", "/" + VERSION + "/17841/media", "image_url"),
        (std::vector<std::string>{"https://res.example/demo/staged-1.jpg", "https://res.example/demo/staged-2.jpg"}));
    EXPECT_EQ(values_of("POST", "/v1_1/demo/image/destroy", "public_id"),
              (std::vector<std::string>{"staged-1", "staged-2"}));
    const Decoded turned = decode((temp.path() / "ig_portrait.jpg").string());
    EXPECT_EQ(std::make_pair(turned.width, turned.height), std::make_pair(HEIGHT, WIDTH));
    EXPECT_EQ(decode((temp.path() / "ig_logo.jpg").string()).bands, 3);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "  Instagram published: m1"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "  Facebook published: 111_p1 — https://www.facebook.com/photo.php?fbid=p1"),
              2);
}

TEST_F(InstagramRun, FailedContainerOrStopLeavesFacebookDoneAndDeletesTheCopy) {
    struct Case {
        const char* label;
        Reply status;
        StopPredicate stop;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"container in ERROR", status_code("ERROR"), {}, "Instagram rejected this media (ERROR): no detail"},
        // STOP is pressed once the container exists: no request of the attempt is refused before.
        {"stop during the wait", status_code("IN_PROGRESS"),
         [this] { return fake.count("POST", "/" + VERSION + "/17841/media") > 0; },
         "Stopped while waiting for Instagram."},
    };
    write_fixture(media.path(), "logo.png", 4);
    for (const auto& c : cases) {
        fake.clear();
        fake.reply("GET", "/" + VERSION + "/c1", c.status);
        DoneSet done;
        EXPECT_EQ(attempt_failure_of([&] {
                      return _publish_one(MediaJob{(media.path() / "logo.png").string(), "Caption"}, settings(),
                                          temp.path().string(), done, call_with(c.stop));
                  }),
                  c.expected)
            << c.label;
        EXPECT_EQ(done, (DoneSet{Network::Facebook})) << c.label;
        EXPECT_EQ(fake.count("POST", "/v1_1/demo/image/destroy"), 1u) << c.label;
        EXPECT_EQ(fake.count("POST", "/" + VERSION + "/17841/media_publish"), 0u) << c.label;
    }
}

}  // namespace
}  // namespace quintaro

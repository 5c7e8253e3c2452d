#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/errors.h"
#include "engine/timing.h"
#include "platforms/instagram/client.h"
#include "publishing/publisher.h"
#include "tests/engine/client_fixtures.h"

namespace quintaro {
namespace {

using testing::EnvOverride;
using testing::FakeService;
using testing::failure_of;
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
        }
        at += 2 + length;
    }
    return layout;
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

Decoded decode(const std::string& path) {
    Decoded decoded;
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    if (!image) return decoded;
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
        {"JPEG with orientation 6", "turned.jpg[Q=100]", "turned.jpg", 3, 6, HEIGHT, WIDTH,
         {BLUE, RED, YELLOW, GREEN}},
        {"WebP with orientation 6", "turned.webp[lossless]", "turned.webp", 3, 6, HEIGHT, WIDTH,
         {BLUE, RED, YELLOW, GREEN}},
        {"JPEG with orientation 3", "upside.jpg[Q=100]", "upside.jpg", 3, 3, WIDTH, HEIGHT,
         {YELLOW, BLUE, GREEN, RED}},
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
            EXPECT_TRUE(near(seen, c.quadrants[q])) << "quadrant " << q << ": " << describe(seen) << " instead of "
                                                    << describe(c.quadrants[q]);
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

    for (const std::string& path : {text, missing, cut}) {
        const std::string message = failure_of([&] { prepare_instagram_jpeg(path, output.path().string()); });
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_TRUE(message.starts_with("Cannot open the image ") ||
                    message.starts_with("Could not make the Instagram JPEG copy of "))
            << message;
    }
}

// ---------------------------------------------------------------------------------------------
// Containers

const std::string PAGE_TOKEN = "EAAB-page-token-ig-123456";
const std::string VERSION = "v26.0";
const ManagedMetaAccount PAGE{"111", "Bakery", PAGE_TOKEN, "17841", "bakery.ig"};
const std::string IMAGE_URL = "https://res.cloudinary.example/demo/image/upload/ig_loaf.jpg";

Reply status_code(const std::string& status) { return {200, R"({"status_code":")" + status + R"(","id":"c1"})"}; }

class InstagramClient : public ::testing::Test {
protected:
    timing::VirtualClock clock;
    FakeService fake;
    EnvOverride graph{"QUINTARO_GRAPH_API", fake.url()};
    std::vector<std::string> lines;
    LogCallback log = [this](const std::string& line) { lines.push_back(line); };
    std::vector<double> poll_times;
    double start = clock.now();

    static std::string at(const std::string& object_path) { return "/" + VERSION + "/" + object_path; }

    void answer(Reply create, std::vector<Reply> statuses, Reply detail = {200, "{}"},
                Reply publish = {200, R"({"id":"m1"})"}) {
        fake.reply("POST", at("17841/media"), std::move(create));
        fake.reply("POST", at("17841/media_publish"), std::move(publish));
        fake.handle("GET", at("c1"), [this, statuses, detail](const RecordedRequest& sent) {
            if (sent.query_value("fields") == "status") return detail;
            poll_times.push_back(clock.now() - start);
            return statuses.at(std::min(poll_times.size(), statuses.size()) - 1);
        });
    }
    std::string post(const std::string& caption, bool video, const StopPredicate& stop = {}) {
        return post_instagram_media(IMAGE_URL, caption, video, PAGE, VERSION, log, stop);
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
        {"image with caption", "Hi", false,
         {{"access_token", PAGE_TOKEN}, {"image_url", IMAGE_URL}, {"caption", "Hi"}}},
        {"image without caption", "", false, {{"access_token", PAGE_TOKEN}, {"image_url", IMAGE_URL}}},
        {"video is always a Reel", "Hi", true,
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
                                               "  Instagram media status: IN_PROGRESS", "  Instagram media status: ",
                                               "  Instagram media status: FINISHED"}));
}

TEST_F(InstagramClient, PublishAnswerWithoutIdGivesTheContainerId) {
    answer(CREATED, {status_code("FINISHED")}, {}, {200, R"({"success":true})"});
    EXPECT_EQ(post("", false), "c1");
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
        {"error with detail", CREATED, {status_code("IN_PROGRESS"), status_code("ERROR")},
         {200, R"({"status":"Error: Media ID is not available","id":"c1"})"}, published,
         "Instagram rejected this media (ERROR): Error: Media ID is not available", 2},
        {"expired, detail refused", CREATED, {status_code("EXPIRED")}, {500, R"({"status":"Expired in 24 h"})"},
         published, "Instagram rejected this media (EXPIRED): Expired in 24 h", 1},
        {"error without detail", CREATED, {status_code("ERROR")}, no_detail, published,
         "Instagram rejected this media (ERROR): no detail", 1},
        {"never finished", CREATED, {status_code("IN_PROGRESS")}, no_detail, published,
         "Instagram media did not finish processing in time. It may publish later; check the Instagram app.", 75},
        {"status refused", CREATED, {{400, R"({"error":{"message":"Invalid container"}})"}}, no_detail, published,
         "Instagram container status failed (HTTP 400): Invalid container", 1},
        {"creation refused", {400, R"({"error":{"message":"Only photo or video can be accepted as media type."}})"},
         {}, no_detail, published,
         "Instagram media creation failed (HTTP 400): Only photo or video can be accepted as media type.", 0},
        {"creation not JSON", {200, "<html/>", "text/html"}, {}, no_detail, published,
         "Instagram media creation failed (HTTP 200): <html/>", 0},
        {"no container id", {200, R"({"id":""})"}, {}, no_detail, published,
         "Instagram did not return a media container id.", 0},
        {"publish refused", CREATED, {status_code("FINISHED")}, no_detail,
         {500, R"({"error":{"message":"An unknown error occurred"}})"},
         "Instagram publish failed (HTTP 500): An unknown error occurred", 1},
        {"token echoed", {400, R"({"error":{"message":"Bad token EAAB-page-token-ig-123456"}})"}, {}, no_detail,
         published, "Instagram media creation failed (HTTP 400): Bad token <hidden>", 0},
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
    ManagedMetaAccount page = PAGE;
    page.ig_id.clear();
    EXPECT_EQ(failure_of([&] { post_instagram_media(IMAGE_URL, "x", false, page, VERSION, log); }),
              "This Page has no linked Instagram account. Link one in the Facebook Page settings first.");
    EXPECT_TRUE(fake.requests().empty());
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
    EnvOverride graph{"QUINTARO_GRAPH_API", fake.url()};
    EnvOverride cloudinary{"QUINTARO_CLOUDINARY_API", fake.url() + "/v1_1"};
    ScratchFolder media, temp;
    std::vector<std::string> lines;
    LogCallback log = [this](const std::string& line) { lines.push_back(line); };
    int uploads = 0;

    void SetUp() override {
        const auto& steps = publishing_steps();
        if (std::none_of(steps.begin(), steps.end(), [](const PublishStep& step) { return step.key == "instagram"; })) {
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
        settings.platforms.tick("facebook");
        settings.platforms.tick("instagram");
        settings.meta_account = PAGE;
        settings.graph_version = VERSION;
        settings.cloud = {"demo", "key1", "secret1"};
        settings.dry_run = false;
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
        _publish_one(MediaJob{(media.path() / file).string(), "Caption"}, settings(), temp.path().string(), done, log);
        EXPECT_EQ(done, (DoneSet{"facebook", "instagram"})) << file;
    }

    EXPECT_EQ(values_of("POST", "/v1_1/demo/image/upload", "file"),
              (std::vector<std::string>{"ig_logo.jpg", "ig_portrait.jpg"}));
    EXPECT_EQ(values_of("POST", "/" + VERSION + "/111/photos", "source"),
              (std::vector<std::string>{"logo.png", "portrait.jpg"}));  // Facebook takes the files themselves
    EXPECT_EQ(values_of("POST", "/" + VERSION + "/17841/media", "image_url"),
              (std::vector<std::string>{"https://res.example/demo/staged-1.jpg",
                                        "https://res.example/demo/staged-2.jpg"}));
    EXPECT_EQ(values_of("POST", "/v1_1/demo/image/destroy", "public_id"),
              (std::vector<std::string>{"staged-1", "staged-2"}));
    const Decoded turned = decode((temp.path() / "ig_portrait.jpg").string());
    EXPECT_EQ(std::make_pair(turned.width, turned.height), std::make_pair(HEIGHT, WIDTH));
    EXPECT_EQ(decode((temp.path() / "ig_logo.jpg").string()).bands, 3);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "  Instagram published: m1"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "  Facebook published: 111_p1"), 2);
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
        {"stop during the wait", status_code("IN_PROGRESS"), [] { return true; },
         "Stopped while waiting for Instagram."},
    };
    write_fixture(media.path(), "logo.png", 4);
    for (const auto& c : cases) {
        fake.clear();
        fake.reply("GET", "/" + VERSION + "/c1", c.status);
        DoneSet done;
        EXPECT_EQ(failure_of([&] {
                      _publish_one(MediaJob{(media.path() / "logo.png").string(), "Caption"}, settings(),
                                   temp.path().string(), done, log, c.stop);
                  }),
                  c.expected)
            << c.label;
        EXPECT_EQ(done, (DoneSet{"facebook"})) << c.label;
        EXPECT_EQ(fake.count("POST", "/v1_1/demo/image/destroy"), 1u) << c.label;
        EXPECT_EQ(fake.count("POST", "/" + VERSION + "/17841/media_publish"), 0u) << c.label;
    }
}

}  // namespace
}  // namespace quintaro

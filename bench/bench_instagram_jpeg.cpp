// Time and peak memory of the Instagram JPEG copy (prepare_instagram_jpeg) of two large images,
// next to the same conversion by Pillow (open, EXIF transpose, convert to RGB, JPEG at quality
// 95) in the same run:
//   - a 6000x4000 RGBA PNG: decoded, streamed to a quality-95 4:2:0 JPEG, no rotation;
//   - a 6000x4000 JPEG (quality 90, so 4:4:4 as libvips writes it) with EXIF orientation 6;
//   - the same as a camera writes it: 4:2:0 chroma at quality 90, orientation 6.
// A JPEG that only needs turning is turned losslessly, its coefficients kept in a temporary file,
// nothing decoded, as long as the turned copy fits Instagram's 8 MB; otherwise it is decoded and
// written again.
// The bench writes both images itself. Each conversion runs in a child process of its own, which
// reports the conversion time without its start-up and its peak RSS (VmHWM: the rusage of a
// spawned child would also count the pages of this parent, whose image buffers are large).
//
//   bench_instagram_jpeg [runs per conversion, default 3] [python, default /usr/bin/python3]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platforms/instagram/client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

const char* PILLOW_SCRIPT = R"(
import sys, time
from PIL import Image, ImageOps
source, target = sys.argv[1], sys.argv[2]
start = time.perf_counter()
image = Image.open(source)
image = ImageOps.exif_transpose(image)
image = image.convert("RGB")
image.save(target, "JPEG", quality=95)
seconds = time.perf_counter() - start
peak = [line.split()[1] for line in open("/proc/self/status") if line.startswith("VmHWM:")][0]
print(seconds, peak)
)";

// Photo-like content: smooth gradients with a little noise, so that neither codec meets an
// unrealistically easy image.
std::vector<unsigned char> photo_pixels(int bands) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(WIDTH) * HEIGHT * bands);
    std::uint32_t state = 2463534242u;
    std::size_t i = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = static_cast<int>(state & 15) - 8;
            const int base[4] = {x * 255 / WIDTH, y * 255 / HEIGHT, ((x + y) / 40) % 256, 255 - (x * y) % 256};
            for (int b = 0; b < bands; ++b) {
                const int value = b == 3 ? 160 + noise : base[b] + noise;
                pixels[i++] = static_cast<unsigned char>(std::clamp(value, 0, 255));
            }
        }
    }
    return pixels;
}

// `save_options` in libvips' file name form, e.g. "[Q=90,subsample_mode=on]".
void write_input(const fs::path& path, int bands, int orientation, const std::string& save_options = "") {
    std::vector<unsigned char> pixels = photo_pixels(bands);
    VipsImage* image =
        vips_image_new_from_memory(pixels.data(), pixels.size(), WIDTH, HEIGHT, bands, VIPS_FORMAT_UCHAR);
    if (orientation) vips_image_set_int(image, "orientation", orientation);
    const std::string name = path.string() + save_options;
    const int written = vips_image_write_to_file(image, name.c_str(), nullptr);
    g_object_unref(image);
    if (written != 0) {
        std::fprintf(stderr, "Could not write %s: %s\n", path.c_str(), vips_error_buffer());
        std::exit(1);
    }
}

struct Measure {
    double wall_seconds = 0;     // the child process from start to exit
    double convert_seconds = 0;  // as the child reports it
    double peak_rss_mib = 0;     // as the child reports it
    double cpu_seconds = 0;      // user and system time of the child, start-up included
};

// "<seconds> <peak RSS in KiB>" as a child prints it.
void read_report(const std::string& reported, Measure& measure) {
    const char* end = reported.data() + reported.size();
    const auto [after, error] = std::from_chars(reported.data(), end, measure.convert_seconds);
    double kib = 0;
    if (error == std::errc{} && after < end) std::from_chars(after + 1, end, kib);
    measure.peak_rss_mib = kib / 1024.0;
}

double own_peak_rss_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = 0;
    while (status && std::fgets(line, sizeof line, status)) {
        if (std::string(line).starts_with("VmHWM:")) kib = std::atol(line + 6);
    }
    if (status) std::fclose(status);
    return static_cast<double>(kib);
}

Measure run_child(const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "Could not start %s\n", argv[0]);
        std::exit(1);
    }
    close(out[1]);
    std::string reported;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        reported.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed: %s\n", argv[0], reported.c_str());
        std::exit(1);
    }
    Measure measure;
    measure.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    read_report(reported, measure);
    measure.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return measure;
}

// The median of the times, the largest peak.
Measure summary(std::vector<Measure> runs) {
    const auto median = [&](double Measure::*field) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(run.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    Measure out{median(&Measure::wall_seconds), median(&Measure::convert_seconds), 0, median(&Measure::cpu_seconds)};
    for (const auto& run : runs) out.peak_rss_mib = std::max(out.peak_rss_mib, run.peak_rss_mib);
    return out;
}

void print(const char* what, const char* by, const Measure& m) {
    std::printf("%-28s %-8s %8.3f s %8.3f s %8.3f s %9.1f MiB\n", what, by, m.convert_seconds, m.wall_seconds,
                m.cpu_seconds, m.peak_rss_mib);
}

// "5.31 MB, 4000x6000": what a conversion wrote, so that a copy scaled to fit 8 MB shows.
std::string describe_output(const fs::path& path) {
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    if (!image) return "unreadable";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f MB, %dx%d", static_cast<double>(fs::file_size(path)) / 1e6,
                  vips_image_get_width(image), vips_image_get_height(image));
    g_object_unref(image);
    return text;
}

// Child mode: one conversion, its time on stdout.
int convert(const std::string& source, const std::string& folder) {
    const auto start = std::chrono::steady_clock::now();
    quintaro::prepare_instagram_jpeg(source, folder);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %.0f\n", seconds, own_peak_rss_kib());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--convert") return convert(argv[2], argv[3]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string python = argc > 2 ? argv[2] : "/usr/bin/python3";
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    const fs::path folder = fs::temp_directory_path() / ("bench_instagram_jpeg_" + std::to_string(getpid()));
    fs::create_directories(folder);
    if (vips_init(argv[0]) != 0) return 1;
    vips_cache_set_max(0);  // pillow.jpg is read again after it was rewritten
    struct Input {
        const char* label;
        fs::path path;
    };
    const std::vector<Input> inputs = {{"6000x4000 RGBA PNG", folder / "rgba.png"},
                                       {"6000x4000 JPEG, orient. 6", folder / "turned.jpg"},
                                       {"camera JPEG 4:2:0, orient. 6", folder / "camera.jpg"}};
    write_input(inputs[0].path, 4, 0);
    write_input(inputs[1].path, 3, 6, "[Q=90]");
    write_input(inputs[2].path, 3, 6, "[Q=90,subsample_mode=on]");

    std::printf("%-28s %-8s %10s %10s %10s %13s\n", "input", "by", "convert", "process", "CPU", "peak RSS");
    for (const auto& input : inputs) {
        std::printf("%-28s source %s\n", input.label, describe_output(input.path).c_str());
        std::vector<Measure> ours, pillow;
        for (int i = 0; i < runs; ++i) {
            ours.push_back(run_child({self, "--convert", input.path.string(), folder.string()}));
            pillow.push_back(
                run_child({python, "-c", PILLOW_SCRIPT, input.path.string(), (folder / "pillow.jpg").string()}));
        }
        const Measure a = summary(ours), b = summary(pillow);
        print(input.label, "ours", a);
        print(input.label, "Pillow", b);
        std::printf("%-28s %-8s %8.0f %% %8.0f %% %8.0f %% %11.0f %%\n", "", "ratio",
                    100 * a.convert_seconds / b.convert_seconds, 100 * a.wall_seconds / b.wall_seconds,
                    100 * a.cpu_seconds / b.cpu_seconds, 100 * a.peak_rss_mib / b.peak_rss_mib);
        const fs::path ours_copy = folder / ("ig_" + input.path.stem().string() + ".jpg");
        std::printf("%-28s copies: ours %s; Pillow %s\n", "", describe_output(ours_copy).c_str(),
                    describe_output(folder / "pillow.jpg").c_str());
    }
    const Measure idle =
        run_child({python, "-c",
                   "import PIL.Image, PIL.ImageOps\n"
                   "print(0, [l.split()[1] for l in open('/proc/self/status') if l.startswith('VmHWM:')][0])"});
    std::printf("(Python with Pillow imported and nothing converted: %.1f MiB peak RSS)\n", idle.peak_rss_mib);
    std::printf("(median of %d runs; peak RSS is the largest of the runs)\n", runs);
    fs::remove_all(folder);
    return 0;
}

// The check before a run on a large folder: every file's header read once and checked on all
// nine networks, next to what the usual command-line tools take for the same facts (ffprobe once
// per video, vipsheader once per image). Also the memory it adds at a tenth of the files and at
// all of them: it must not grow with the folder.
//
//   bench_preflight [files=10000] [--no-tools]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "publishing/preflight.h"

extern char** environ;

namespace quintaro::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Half images (a 1080x1350 JPEG), half short MP4s, each file a name of its own: a hard link to one
// of the two models, so that 100,000 files take no more disk than two (the check reads each
// file's header through its own path all the same).
std::vector<MediaJob> make_folder(const ScratchFolder& folder, std::size_t files) {
    const fs::path image = folder / "model.jpg";
    std::vector<unsigned char> pixels(1080 * 1350 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 7) & 0xFF);
    VipsImage* made = vips_image_new_from_memory_copy(pixels.data(), pixels.size(), 1080, 1350, 3, VIPS_FORMAT_UCHAR);
    if (made == nullptr || vips_image_write_to_file(made, image.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "cannot write the model image: %s\n", vips_error_buffer());
        std::exit(1);
    }
    g_object_unref(made);
    const fs::path video_model = folder / "model.mp4";  // in the same file system as the links
    fs::copy_file(fs::path(QUINTARO_FIXTURES) / "clip_2s.mp4", video_model);
    std::vector<MediaJob> jobs;
    for (std::size_t i = 0; i < files; ++i) {
        const bool is_video = i % 2 == 1;
        const fs::path path = folder / ("file_" + std::to_string(i) + (is_video ? ".mp4" : ".jpg"));
        fs::create_hard_link(is_video ? video_model : image, path);
        jobs.push_back({path.string(), "A caption with a #tag and https://example.com/link"});
    }
    return jobs;
}

RunSettings every_network() {
    RunSettings settings;
    for (const Network network : ALL_NETWORKS) settings.platforms.tick(network);
    settings.dry_run = false;  // a live run: a dry run also keeps every file's verdict lines for its log
    return settings;
}

int run_tool(const char* tool, const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(tool)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = -1;
    if (posix_spawnp(&child, tool, &actions, nullptr, argv.data(), environ) == 0) waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

}  // namespace
}  // namespace quintaro::bench

int main(int argc, char** argv) {
    using namespace quintaro;
    using namespace quintaro::bench;
    const std::size_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000;
    const bool tools = !(argc > 2 && std::strcmp(argv[2], "--no-tools") == 0);
    if (VIPS_INIT(argv[0]) != 0) return 1;

    const ScratchFolder folder;
    const std::vector<MediaJob> jobs = make_folder(folder, files);
    const RunSettings settings = every_network();
    std::printf("%zu files (%zu images, %zu MP4s), checked on all nine networks\n", files, files - files / 2,
                files / 2);

    // A first small check loads the probe module and the libraries, as the first START does.
    run_preflight({jobs.front(), jobs.back()}, settings);
    const double base_rss = peak_rss_mib();
    const std::vector<MediaJob> tenth(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(files / 10));
    run_preflight(tenth, settings);
    const double tenth_rss = peak_rss_mib();

    const auto start = Clock::now();
    const PreflightReport report = run_preflight(jobs, settings);
    const double ours = seconds_since(start);
    const double all_rss = peak_rss_mib();
    std::printf("check:      %.2f s (%.0f us a file), %zu refused pairs\n", ours, ours / files * 1e6,
                report.refused_count());
    std::printf("peak memory added: %.1f MiB after %zu files, %.1f MiB after %zu (base %.1f MiB)\n",
                tenth_rss - base_rss, tenth.size(), all_rss - base_rss, files, base_rss);

    if (!tools) return 0;
    const auto tools_start = Clock::now();
    for (const MediaJob& job : jobs) {
        if (job.is_video()) {
            run_tool("ffprobe", {"-v", "error", "-show_entries", "format=duration:stream=codec_name,width,height",
                                 "-of", "json", job.media_path});
        } else {
            run_tool("vipsheader", {job.media_path});
        }
    }
    const double theirs = seconds_since(tools_start);
    std::printf("ffprobe + vipsheader: %.2f s (%.0f us a file)\n", theirs, theirs / files * 1e6);
    std::printf("the check takes %.1f %% of their time\n", 100.0 * ours / theirs);
    return 0;
}

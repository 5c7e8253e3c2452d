// A large video (default 1 GiB) through the YouTube client to a fake API on 127.0.0.1 that
// counts the bytes without keeping them: one resumable session, the whole file in one request,
// with progress lines. Then the same PUT with the curl command line, for comparison. Prints
// throughput and this process's peak resident memory, which must stay far below the file size.
//
//   bench_youtube_upload [size in MiB, default 1024]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platforms/youtube/client.h"
#include "tests/support/fake_service.h"

namespace {

namespace fs = std::filesystem;
using quintaro::testing::FakeService;

constexpr std::size_t MIB = 1024 * 1024;
const std::string UPLOAD_PATH = "/upload/youtube/v3/videos";

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

// Real bytes on disk (a 1 MiB pattern repeated), not a sparse hole.
void write_media(const fs::path& path, std::size_t mib) {
    std::string block(MIB, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

double measure(const char* name, std::uint64_t bytes, const std::function<void()>& send) {
    const auto start = std::chrono::steady_clock::now();
    send();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-34s %8.2f s  %8.1f MB/s  peak RSS %7.1f MiB\n", name, seconds,
                static_cast<double>(bytes) / 1e6 / seconds, peak_rss_mib());
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::uint64_t bytes = std::uint64_t{mib} * MIB;
    const fs::path file = fs::temp_directory_path() / "quintaro_bench_youtube.mp4";
    write_media(file, mib);

    FakeService fake;
    fake.reply("POST", UPLOAD_PATH, {200, "", "text/plain", {{"Location", fake.url() + UPLOAD_PATH + "?upload_id=b1"}}});
    fake.sink("PUT", UPLOAD_PATH, {200, R"({"id":"bench-video"})"});
    ::setenv("QUINTARO_GOOGLE_API", fake.url().c_str(), 1);
    std::printf("file: %zu MiB, peak RSS before sending %.1f MiB\n", mib, peak_rss_mib());

    const auto service = quintaro::build_youtube_service(
        {"bench-client", "", "http://127.0.0.1:1/auth", "http://127.0.0.1:1/token"}, {"ya29.bench-token", "", {}});
    int progress_lines = 0;
    std::string last_line;
    const quintaro::LogCallback log = [&](const std::string& line) {
        ++progress_lines;
        last_line = line;
    };
    std::string id;
    const double engine = measure("YouTube client (session + PUT)", bytes, [&] {
        id = quintaro::upload_youtube_video(service, file.string(), "Bench", "", "private", log);
    });
    std::printf("  video id %s, %d progress lines, last \"%s\", %llu bytes received\n", id.c_str(), progress_lines,
                last_line.c_str(),
                static_cast<unsigned long long>(fake.requests("PUT", UPLOAD_PATH).at(0).body_size));

    const std::string curl = "curl -s -o /dev/null -H 'Content-Type: video/mp4' -H 'Authorization: Bearer x' -T " +
                             file.string() + " '" + fake.url() + UPLOAD_PATH + "?upload_id=curl'";
    const double cli = measure("whole file as one PUT (curl CLI)", bytes, [&] {
        if (std::system(curl.c_str()) != 0) std::printf("curl command failed\n");
    });
    std::printf("client throughput as a share of the curl CLI: %.0f%%\n", 100.0 * cli / engine);
    fs::remove(file);
    return 0;
}

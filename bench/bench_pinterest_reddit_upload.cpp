// Throughput and memory of a large video sent to Pinterest's upload address (registration,
// multipart upload, one status check) and to Reddit's storage form (lease, multipart upload,
// XML reply), both faked on 127.0.0.1 by a service that counts the bytes without keeping them,
// next to the curl command line sending the same file as the same kind of form. Memory must
// stay bounded by a transfer buffer, whatever the file size.
//
//   bench_pinterest_reddit_upload [size in MiB, default 1024]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/timing.h"
#include "platforms/pinterest/client.h"
#include "platforms/reddit/client.h"
#include "tests/support/fake_service.h"

namespace {

namespace fs = std::filesystem;
using quintaro::testing::FakeService;

constexpr std::size_t MIB = 1024 * 1024;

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
    std::printf("%-36s %8.2f s  %8.1f MB/s  peak RSS %7.1f MiB\n", name, seconds,
                static_cast<double>(bytes) / 1e6 / seconds, peak_rss_mib());
    return seconds;
}

void run_curl(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::printf("curl command failed\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    // The status check waits 6 s before asking; the virtual clock lets that pass at once, so
    // the figures are those of the transfer.
    quintaro::timing::VirtualClock clock;

    FakeService fake;
    fake.reply("POST", "/media",
               {201, R"({"media_id":"m1","upload_url":")" + fake.url() +
                         R"(/pinterest-upload","upload_parameters":{"key":"uploads/m1","policy":"p"}})"});
    fake.sink("POST", "/pinterest-upload", {204, ""});
    fake.reply("GET", "/media/m1", {200, R"({"status":"succeeded"})"});
    fake.reply("POST", "/api/media/asset.json",
               {200, R"({"args":{"action":")" + fake.url() +
                         R"(/reddit-storage","fields":[{"name":"key","value":"rte/large.mp4"},{"name":"acl","value":"private"}]}})"});
    fake.sink("POST", "/reddit-storage",
              {201, "<PostResponse><Location>https://cdn.example/rte%2Flarge.mp4</Location></PostResponse>",
               "application/xml"});
    fake.sink("POST", "/curl-form", {204, ""});
    ::setenv("QUINTARO_PINTEREST_API", fake.url().c_str(), 1);
    ::setenv("QUINTARO_REDDIT_API", fake.url().c_str(), 1);

    const fs::path folder = fs::temp_directory_path() / ("quintaro_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path media = folder / "large.mp4";
    write_media(media, mib);
    const std::uint64_t bytes = fs::file_size(media);
    std::printf("file %.0f MiB, peak RSS before sending %.1f MiB\n", static_cast<double>(bytes) / MIB, peak_rss_mib());

    int status = 0;
    try {
        const double pinterest = measure("Pinterest register + upload + status", bytes, [&] {
            quintaro::pinterest_upload_video("bench-token", media.string());
        });
        const double curl_pinterest = measure("same form (curl CLI)", bytes, [&] {
            run_curl("curl -s -o /dev/null -F key=uploads/m1 -F policy=p -F 'file=@" + media.string() +
                     ";type=video/mp4' " + fake.url() + "/curl-form");
        });
        std::string location;
        const double reddit = measure("Reddit lease + storage form", bytes, [&] {
            location = quintaro::reddit_upload_asset("bench-token", "bench-app", "bench", media.string());
        });
        const double curl_reddit = measure("same form (curl CLI)", bytes, [&] {
            run_curl("curl -s -o /dev/null -F key=rte/large.mp4 -F acl=private -F 'file=@" + media.string() +
                     ";type=video/mp4' " + fake.url() + "/curl-form");
        });
        std::printf("received by the fake: Pinterest %llu, Reddit %llu of %llu bytes; Reddit address %s\n",
                    static_cast<unsigned long long>(fake.requests("POST", "/pinterest-upload").at(0).body_size),
                    static_cast<unsigned long long>(fake.requests("POST", "/reddit-storage").at(0).body_size),
                    static_cast<unsigned long long>(bytes), location.c_str());
        std::printf("throughput as a share of the curl CLI: Pinterest %.0f%%, Reddit %.0f%%\n",
                    100.0 * curl_pinterest / pinterest, 100.0 * curl_reddit / reddit);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}

// Throughput and memory of large media uploads: one file sent through the Telegram and the
// Mastodon clients to a fake service on 127.0.0.1 that counts the bytes without keeping them.
// Memory must stay bounded by a transfer buffer, whatever the file size.
//
//   bench_media_upload [size in MiB, default 1024]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platforms/mastodon/client.h"
#include "platforms/telegram/client.h"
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

void measure(const char* name, std::uint64_t bytes, const std::function<void()>& send) {
    const auto start = std::chrono::steady_clock::now();
    send();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-28s %8.2f s  %8.1f MB/s  peak RSS %7.1f MiB\n", name, seconds,
                static_cast<double>(bytes) / 1e6 / seconds, peak_rss_mib());
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::string token = "123456:BENCH-token";

    FakeService fake;
    fake.sink("POST", "/bot" + token + "/sendVideo", {200, R"({"ok":true,"result":{"message_id":1}})"});
    fake.sink("POST", "/api/v2/media", {200, R"({"id":"m1"})"});
    fake.reply("POST", "/api/v1/statuses", {200, R"({"id":"s1"})"});
    ::setenv("QUINTARO_TELEGRAM_API", fake.url().c_str(), 1);

    const fs::path folder = fs::temp_directory_path() / ("quintaro_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path media = folder / "large.mp4";
    write_media(media, mib);
    const std::uint64_t bytes = fs::file_size(media);
    std::printf("file %.0f MiB, peak RSS before sending %.1f MiB\n", static_cast<double>(bytes) / MIB, peak_rss_mib());

    int status = 0;
    try {
        measure("Telegram sendVideo", bytes,
                [&] { quintaro::post_telegram_media(token, "1", media.string(), "bench", true); });
        measure("Mastodon media + status", bytes, [&] {
            quintaro::post_mastodon_status(fake.url(), "bench-token", "bench", media.string());
        });
        const auto received = fake.requests("POST", "/api/v2/media").at(0).body_size;
        std::printf("received by the fake: %llu of %llu bytes\n", static_cast<unsigned long long>(received),
                    static_cast<unsigned long long>(bytes));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}

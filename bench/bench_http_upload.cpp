// Streams a large file (default 1 GiB) to a 127.0.0.1 sink as one multipart file part and as
// byte ranges of 8 MiB, then does the same with the curl command line, and prints throughput and
// this process's peak resident memory. Usage: bench_http_upload [size-in-MiB]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/http.h"
#include "tests/support/fake_service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void write_file(const fs::path& path, std::uint64_t bytes) {
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) % 251);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t written = 0; written < bytes; written += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

template <typename F>
double seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* what, std::uint64_t bytes, double secs) {
    std::printf("%-34s %8.2f s  %8.1f MB/s  peak RSS %6.1f MB\n", what, secs,
                static_cast<double>(bytes) / 1e6 / secs, peak_rss_mb());
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::uint64_t size = mib << 20;
    const fs::path file = fs::temp_directory_path() / "quintaro_bench_upload.bin";
    write_file(file, size);
    std::printf("file: %llu MiB, peak RSS before sending %.1f MB\n", static_cast<unsigned long long>(mib), peak_rss_mb());

    quintaro::testing::FakeService sink;
    sink.sink("POST", "/multipart");
    sink.sink("PUT", "/range");
    sink.sink("POST", "/curl");
    sink.sink("PUT", "/curl-put");

    const double t_multipart = seconds([&] {
        quintaro::http::Request req{.method = "POST", .url = sink.url() + "/multipart"};
        req.body = quintaro::http::Multipart{{quintaro::http::Part::field("chat_id", "1"),
                                              quintaro::http::Part::file_part("video", file.string(), "clip.mp4", "video/mp4")}};
        quintaro::http::send(req);
    });
    report("multipart file part (engine)", size, t_multipart);

    constexpr std::uint64_t chunk = 8ull << 20;
    const double t_ranges = seconds([&] {
        for (std::uint64_t offset = 0; offset < size; offset += chunk) {
            quintaro::http::Request req{.method = "PUT", .url = sink.url() + "/range"};
            req.body = quintaro::http::FileRange{file.string(), offset, std::min(chunk, size - offset), "video/mp4"};
            quintaro::http::send(req);
        }
    });
    report("8 MiB byte ranges (engine)", size, t_ranges);

    const std::string curl_cmd = "curl -s -o /dev/null -F chat_id=1 -F 'video=@" + file.string() +
                                 ";type=video/mp4' " + sink.url() + "/curl";
    const double t_curl = seconds([&] {
        if (std::system(curl_cmd.c_str()) != 0) std::printf("curl command failed\n");
    });
    report("multipart file part (curl CLI)", size, t_curl);

    const std::string curl_put = "curl -s -o /dev/null -T " + file.string() + " " + sink.url() + "/curl-put";
    const double t_curl_put = seconds([&] {
        if (std::system(curl_put.c_str()) != 0) std::printf("curl command failed\n");
    });
    report("whole file as one PUT (curl CLI)", size, t_curl_put);

    std::printf("engine throughput as a share of the curl CLI: multipart %.0f%%, ranges %.0f%%\n",
                100.0 * t_curl / t_multipart, 100.0 * t_curl_put / t_ranges);
    fs::remove(file);
    return 0;
}

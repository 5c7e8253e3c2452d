// Streams a large file (default 1 GiB) to a 127.0.0.1 sink as one multipart file part and as
// byte ranges of 8 MiB, then does the same with the curl command line, and prints throughput and
// this process's peak resident memory. Usage: bench_http_upload [size-in-MiB]
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "engine/http.h"
#include "tests/support/fake_service.h"

using namespace quintaro::bench;

int main(int argc, char** argv) {
    const std::uint64_t mib = size_mib_argument(argc, argv);
    const ScratchFolder folder;
    const fs::path file = large_media(folder, mib, "upload.bin");
    const std::uint64_t size = fs::file_size(file);

    quintaro::testing::FakeService sink;
    sink.sink("POST", "/multipart");
    sink.sink("PUT", "/range");
    sink.sink("POST", "/curl");
    sink.sink("PUT", "/curl-put");

    const double t_multipart = measure("multipart file part (engine)", size, [&] {
        quintaro::http::Request req{.method = quintaro::http::Method::Post, .url = sink.url() + "/multipart"};
        req.body = quintaro::http::Multipart{
            {quintaro::http::Part::field("chat_id", "1"),
             quintaro::http::Part::file_part("video", file.string(), "clip.mp4", "video/mp4")}};
        quintaro::http::send(req);
    });

    constexpr std::uint64_t chunk = 8ull << 20;
    const double t_ranges = measure("8 MiB byte ranges (engine)", size, [&] {
        for (std::uint64_t offset = 0; offset < size; offset += chunk) {
            quintaro::http::Request req{.method = quintaro::http::Method::Put, .url = sink.url() + "/range"};
            req.body = quintaro::http::FileRange{file.string(), offset, std::min(chunk, size - offset), "video/mp4"};
            quintaro::http::send(req);
        }
    });

    const double t_curl = measure("multipart file part (curl CLI)", size, [&] {
        run_curl("curl -s -o /dev/null -F chat_id=1 -F 'video=@" + file.string() + ";type=video/mp4' " + sink.url() +
                 "/curl");
    });
    const double t_curl_put = measure("whole file as one PUT (curl CLI)", size, [&] {
        run_curl("curl -s -o /dev/null -T " + file.string() + " " + sink.url() + "/curl-put");
    });

    std::printf("engine throughput as a share of the curl CLI: multipart %.0f%%, ranges %.0f%%\n",
                100.0 * t_curl / t_multipart, 100.0 * t_curl_put / t_ranges);
    return 0;
}

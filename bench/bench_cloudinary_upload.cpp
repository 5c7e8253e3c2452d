// Throughput and memory of staging a large video on Cloudinary: a file above the single-request
// limit goes through the chunked upload (20 MiB chunks, each a byte range streamed from disk as
// the multipart "file" part) to a fake service on 127.0.0.1 that counts the bytes without keeping
// them, then the same bytes go as one multipart POST from the curl command line to the same
// service. Memory must stay bounded by a transfer buffer, whatever the file size.
//
//   bench_cloudinary_upload [size in MiB, default 1024]
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "platforms/cloudinary/client.h"
#include "tests/support/fake_service.h"

namespace {

using namespace quintaro::bench;
using quintaro::testing::FakeService;

constexpr const char* UPLOAD_PATH = "/v1_1/bench/video/upload";

struct Received {
    std::uint64_t file_bytes = 0;
    std::size_t requests = 0;
    std::string last_range;
};

Received received(const FakeService& fake, const std::string& path) {
    Received out;
    for (const auto& request : fake.requests("POST", path)) {
        ++out.requests;
        if (const auto* file = request.part("file")) out.file_bytes += file->size;
        out.last_range = request.header("Content-Range").value_or("(none)");
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = size_mib_argument(argc, argv);

    FakeService fake;
    // Every chunk gets the stored upload as its answer; the client reads only the last one's.
    fake.sink("POST", UPLOAD_PATH, {200, R"({"secure_url":"https://res.example/bench/large.mp4","public_id":"p1"})"});
    fake.sink("POST", "/curl-multipart");

    const ScratchFolder folder;
    const fs::path media = large_media(folder, mib);
    const std::uint64_t bytes = fs::file_size(media);
    if (bytes <= quintaro::CLOUDINARY_MAX_SINGLE_UPLOAD) {
        std::printf("note: %llu bytes is not above the single-request limit, so this is one request\n",
                    static_cast<unsigned long long>(bytes));
    }

    int status = 0;
    try {
        std::size_t progress_lines = 0;
        quintaro::CallContext call{.log = [&](const std::string&) { ++progress_lines; }};
        call.endpoints.cloudinary = fake.url() + "/v1_1";
        const double chunked = measure("Cloudinary chunked upload (20 MiB)", bytes, [&] {
            quintaro::cloudinary_upload_media({"bench", "bench-key", "bench-secret"}, media.string(),
                                              quintaro::CloudinaryResource::Video, call);
        });
        const double curl = measure("curl CLI: one multipart POST", bytes, [&] {
            run_curl("curl -s -o /dev/null -F 'file=@" + media.string() + ";type=video/mp4' " + fake.url() +
                     "/curl-multipart");
        });

        const Received ours = received(fake, UPLOAD_PATH);
        const Received theirs = received(fake, "/curl-multipart");
        std::printf(
            "received by the fake: chunked %llu bytes in %zu requests (last %s, %zu log lines), "
            "curl %llu, of %llu bytes\n",
            static_cast<unsigned long long>(ours.file_bytes), ours.requests, ours.last_range.c_str(), progress_lines,
            static_cast<unsigned long long>(theirs.file_bytes), static_cast<unsigned long long>(bytes));
        std::printf("throughput as a share of the curl CLI: %.0f%%\n", 100.0 * curl / chunked);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        status = 1;
    }
    return status;
}

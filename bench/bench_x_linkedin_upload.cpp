// Throughput and memory of the two chunked video uploads: one file sent through X's media upload
// (4 MiB append segments) and through LinkedIn's parts (4 MiB byte ranges) to a fake service on
// 127.0.0.1 that counts the bytes without keeping them, then the same bytes sent by the curl
// command line to the same service. Memory must stay bounded by one chunk, whatever the file size.
//
//   bench_x_linkedin_upload [size in MiB, default 1024]
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "engine/timing.h"
#include "platforms/linkedin/client.h"
#include "platforms/x/client.h"
#include "tests/support/fake_service.h"

namespace {

using namespace quintaro::bench;
using quintaro::testing::FakeService;

constexpr std::uint64_t LINKEDIN_PART = 4 * MIB;

// LinkedIn's registration answer: one 4 MiB part after another, the last one shorter.
std::string linkedin_registration(const std::string& base, std::uint64_t size) {
    std::string list;
    for (std::uint64_t first = 0; first < size; first += LINKEDIN_PART) {
        const std::uint64_t last = std::min(first + LINKEDIN_PART, size) - 1;
        if (!list.empty()) list += ',';
        list += R"({"firstByte":)" + std::to_string(first) + R"(,"lastByte":)" + std::to_string(last) +
                R"(,"uploadUrl":")" + base + "/part?n=" + std::to_string(first / LINKEDIN_PART) + R"("})";
    }
    return R"({"value":{"video":"urn:li:video:B","uploadToken":"","uploadInstructions":[)" + list + "]}}";
}

std::uint64_t received(const FakeService& fake, const std::string& method, const std::string& path) {
    std::uint64_t total = 0;
    for (const auto& request : fake.requests(method, path)) total += request.body_size;
    return total;
}

// The bytes of X's "media" parts alone, without the segment_index fields beside them.
std::uint64_t x_media_received(const FakeService& fake) {
    std::uint64_t total = 0;
    for (const auto& request : fake.requests("POST", "/2/media/upload/m1/append")) {
        if (const auto* media = request.part("media")) total += media->size;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = size_mib_argument(argc, argv);
    // LinkedIn's first status check comes 6 s after the finalization; those seconds are no upload.
    quintaro::timing::VirtualClock clock;

    FakeService fake;
    fake.sink("POST", "/2/media/upload/initialize", {200, R"({"data":{"id":"m1"}})"});
    fake.sink("POST", "/2/media/upload/m1/append", {200, R"({"data":{"expires_at":1}})"});
    fake.sink("POST", "/2/media/upload/m1/finalize", {200, R"({"data":{"id":"m1"}})"});
    fake.sink("PUT", "/part", {200, "", "text/plain", {{"ETag", "\"e\""}}});
    fake.reply("GET", "/rest/videos/urn:li:video:B", {200, R"({"status":"AVAILABLE"})"});
    fake.sink("POST", "/curl-multipart");
    fake.sink("PUT", "/curl-put");
    quintaro::CallContext x_call;
    x_call.endpoints.x = fake.url();
    quintaro::CallContext linkedin_call;
    linkedin_call.endpoints.linkedin = fake.url() + "/rest";
    const quintaro::LinkedInAccount linkedin_account{.token = "bench-token",
                                                     .version = "202608",
                                                     .organizations = {{"urn:li:organization:1", "Bench"}},
                                                     .org_choice = "Bench (urn:li:organization:1)"};

    const ScratchFolder folder;
    const fs::path media = large_media(folder, mib);
    const std::uint64_t bytes = fs::file_size(media);
    fake.reply("POST", "/rest/videos", {200, linkedin_registration(fake.url(), bytes)});

    int status = 0;
    try {
        const double x = measure("X chunked upload (4 MiB appends)", bytes, [&] {
            quintaro::x_upload_media(
                {"bench-consumer-key", "bench-consumer-secret", "bench-token", "bench-token-secret", std::nullopt},
                media.string(), true, x_call);
        });
        const double linkedin = measure("LinkedIn parts (4 MiB ranges)", bytes, [&] {
            quintaro::linkedin_upload_video(linkedin_account, media.string(), linkedin_call);
        });
        const double curl_post = measure("curl CLI: one multipart POST", bytes, [&] {
            run_curl("curl -s -o /dev/null -F 'media=@" + media.string() + ";type=application/octet-stream' " +
                     fake.url() + "/curl-multipart");
        });
        const double curl_put = measure("curl CLI: one PUT", bytes, [&] {
            run_curl("curl -s -o /dev/null -T " + media.string() + " " + fake.url() + "/curl-put");
        });

        std::printf("received by the fake: X %llu, LinkedIn %llu, curl %llu / %llu of %llu bytes\n",
                    static_cast<unsigned long long>(x_media_received(fake)),
                    static_cast<unsigned long long>(received(fake, "PUT", "/part")),
                    static_cast<unsigned long long>(received(fake, "POST", "/curl-multipart")),
                    static_cast<unsigned long long>(received(fake, "PUT", "/curl-put")),
                    static_cast<unsigned long long>(bytes));
        std::printf(
            "throughput as a share of the curl CLI: X %.0f%% (of the multipart POST), "
            "LinkedIn %.0f%% (of the PUT)\n",
            100.0 * curl_post / x, 100.0 * curl_put / linkedin);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        status = 1;
    }
    return status;
}
